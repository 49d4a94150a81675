// The main function of every test program. It pins the locale, the time zone
// and the settings folder before any test runs, so texts and dates do not
// depend on the machine and the toolkit keeps its own settings (file-dialog
// history) in the build folder, not in the user's configuration; programs the
// tests start inherit the same. Each test program works in a temporary folder
// of its own, removed when it ends, so that nothing a test or the program
// leaves behind (work folders, scratch trees) piles up in /tmp.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace {

// A fresh folder under the current temporary folder, made the one every
// temporary file of this process and its children goes to.
std::string UseOwnTemporaryFolder() {
  const char* parent = std::getenv("TMPDIR");
  std::string pattern = std::string(parent && *parent ? parent : "/tmp") + "/mofra-run-XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  chmod(pattern.c_str(), 01777);  // like /tmp: steps run as an ordinary user write there too
  setenv("TMPDIR", pattern.c_str(), 1);
  return pattern;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("LANG", "C.UTF-8", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("TZ", "UTC", 1);
  setenv("XDG_CONFIG_HOME", MOFRA_TEST_CONFIG_DIR, 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::setlocale(LC_ALL, "");
  tzset();
  const std::string temporary = UseOwnTemporaryFolder();
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  if (!temporary.empty()) std::filesystem::remove_all(temporary, ignored);
  return result;
}
