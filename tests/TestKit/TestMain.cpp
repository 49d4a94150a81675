// The main function of every test program. It pins the locale, the time zone
// and the settings folder before any test runs, so texts and dates do not
// depend on the machine and the toolkit keeps its own settings (file-dialog
// history) in the build folder, not in the user's configuration; programs the
// tests start inherit the same.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
  setenv("LANG", "C.UTF-8", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("TZ", "UTC", 1);
  setenv("XDG_CONFIG_HOME", MOFRA_TEST_CONFIG_DIR, 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::setlocale(LC_ALL, "");
  tzset();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
