// The ZIP writer at the normal level on a 64 MiB generated corpus against
// `zip -6` on the same files (both on zlib): prints the time ratio and the
// size ratio (ours / zip's).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Exe/Archive/Engine/dozZip.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kCorpusSize = size_t(64) << 20;

// Text-like files with some incompressible ones among them.
void MakeCorpus(const fs::path& root) {
  fs::create_directories(root);
  // The fixed seed gives every run the same bytes, so ratios from different runs can be compared.
  uint32_t seed = 1;
  size_t written = 0;
  for (int file = 0; written < kCorpusSize; ++file) {
    std::string data;
    // Sizes cycle from 1 MiB up to 1 MiB + 384 KiB (6 * 65536).
    const size_t size = (size_t(1) << 20) + static_cast<size_t>(file % 7) * 65536;
    const bool noise = file % 5 == 4;
    while (data.size() < size) {
      // Unsigned overflow is the generator's modulus. Noise takes the top byte because the low
      // bits of such a generator repeat with short periods.
      seed = seed * 1103515245u + 12345u;
      if (noise)
        data += static_cast<char>(seed >> 24);
      else
        data += "record " + std::to_string(seed % 5000) + " value " + std::to_string((seed >> 8) % 97) + "\n";
    }
    std::ofstream(root / ("file" + std::to_string(file) + ".dat"), std::ios::binary) << data;
    written += data.size();
  }
}

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const fs::path root = fs::temp_directory_path() / ("mofra-zipbench-" + std::to_string(::getpid()));
  MakeCorpus(root / "corpus");

  auto start = std::chrono::steady_clock::now();
  TZip zip;
  zip.SetArchiveFile((root / "ours.zip").string());
  zip.SetTempDir(root.string());
  zip.SetFileSpec({(root / "corpus" / "*").string()});
  zip.DeflateType = dtDeflateN;
  const int32_t files = zip.Compress();
  const double ours = Seconds(start);

  // This timing also covers starting the process and waiting for its exit, while ours runs inside
  // this process.
  start = std::chrono::steady_clock::now();
  // The child enters the corpus so names are stored relative to it, and ../theirs.zip keeps zip
  // from packing its own output. If exec fails, _exit ends the child without flushing stdio
  // buffers copied from the parent.
  const pid_t child = ::fork();
  if (child == 0) {
    ::chdir((root / "corpus").c_str());
    ::execlp("zip", "zip", "-q", "-6", "-r", "../theirs.zip", ".", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  const double theirs = Seconds(start);

  const double sizeOurs = static_cast<double>(fs::file_size(root / "ours.zip"));
  // A missing theirs.zip counts as 0, which prints a size ratio of 0 instead of dividing by it.
  const double sizeTheirs = fs::exists(root / "theirs.zip") ? static_cast<double>(fs::file_size(root / "theirs.zip")) : 0;
  std::printf("files %d  ours %.2f s  zip -6 %.2f s  time ratio %.3f  size ratio %.4f\n", files, ours, theirs,
              theirs > 0 ? ours / theirs : 0.0, sizeTheirs > 0 ? sizeOurs / sizeTheirs : 0.0);
  fs::remove_all(root);
  // The exit code tells only whether both archivers ran, with 127 from the child meaning zip could
  // not be started; the ratios do not affect it.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && files > 0 ? 0 : 1;
}
