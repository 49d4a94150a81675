// `Mofra installconfigauto` as a setup runs it: into a new user's empty
// folders, and again over an installation already there. Prints the wall
// time and the processor time of each run (the program's and the desktop
// tools' it waited for) and, for the first install, the median of several;
// then asks xdg-mime whether the desktop now opens ZIP archives with us.
#include "MeasuredRun.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 5;

// The private folders of one user: home, config and data.
void SetUser(const fs::path& home) {
  fs::create_directories(home / ".config");
  fs::create_directories(home / ".local/share");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
}

void Print(const char* name, const TRun& run) {
  std::printf("%-28s %6.3f s  (processor %6.3f s)  %s\n", name, run.Seconds, run.ProcessorSeconds,
              run.Ok ? "ok" : "FAILED");
}

std::string DefaultFor(const char* mimeType) {
  const std::string command = std::string("xdg-mime query default ") + mimeType + " 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::array<char, 256> line{};
  std::string answer = std::fgets(line.data(), line.size(), pipe) ? line.data() : "";
  ::pclose(pipe);
  if (!answer.empty() && answer.back() == '\n') answer.pop_back();
  return answer;
}

}  // namespace

int main() {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const fs::path root = fs::temp_directory_path() / ("mofra-installbench-" + std::to_string(::getpid()));
  std::vector<TRun> first;
  bool ok = true;
  for (int i = 0; i < kRuns; ++i) {
    SetUser(root / ("user" + std::to_string(i)));
    first.push_back(Measure({MOFRA_PROGRAM_PATH, "installconfigauto"}));
    ok &= first.back().Ok;
    Print(("first install, user " + std::to_string(i)).c_str(), first.back());
  }
  const TRun again = Measure({MOFRA_PROGRAM_PATH, "installconfigauto"});
  Print("again over the installation", again);
  std::sort(first.begin(), first.end(), [](const TRun& a, const TRun& b) { return a.Seconds < b.Seconds; });
  std::printf("first install, median        %6.3f s\n", first[kRuns / 2].Seconds);
  const std::string zip = DefaultFor("application/zip");
  std::printf("xdg-mime query default application/zip: %s\n", zip.c_str());
  fs::remove_all(root);
  return ok && again.Ok && zip == "mofra.desktop" ? 0 : 1;
}
