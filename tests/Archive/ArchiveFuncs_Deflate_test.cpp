#include "Exe/Archive/ArchiveFuncs_Deflate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

constexpr uint32_t Dos(int year, int month, int day, int hour, int minute, int second) {
  return (uint32_t(year - 1980) << 25) | (uint32_t(month) << 21) | (uint32_t(day) << 16) | (uint32_t(hour) << 11) |
         (uint32_t(minute) << 5) | uint32_t(second / 2);
}

TEST(DosTimeTest, ValidZeroAndInvalidValues) {
  EXPECT_EQ(DosTimeToDateTime(Dos(2024, 1, 5, 15, 7, 30)),
            ComposeDateTime(QDate(2024, 1, 5), QTime(15, 7, 30)));
  EXPECT_EQ(DosTimeToDateTime(0), ComposeDateTime(QDate(1980, 1, 1), QTime(0, 1)));
  const uint32_t invalid[] = {Dos(2000, 13, 1, 0, 0, 0), Dos(2000, 0, 1, 0, 0, 0), Dos(2000, 1, 0, 0, 0, 0),
                              Dos(2000, 2, 30, 0, 0, 0), Dos(2000, 1, 1, 24, 0, 0), Dos(2000, 1, 1, 0, 60, 0),
                              Dos(2000, 1, 1, 0, 0, 62)};
  for (const uint32_t packed : invalid) EXPECT_DOUBLE_EQ(DosTimeToDateTime(packed), 29221.000694) << packed;
}

// The DOS form is local time: the same moment packs differently by zone.
TEST(DosTimeTest, FileTimeIsPackedInLocalTime) {
  const std::time_t moment = 1718454896;  // 2024-06-15 12:34:56 UTC
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  const struct {
    const char* zone;
    uint32_t expected;
  } cases[] = {{"UTC", Dos(2024, 6, 15, 12, 34, 56)}, {"Asia/Seoul", Dos(2024, 6, 15, 21, 34, 56)}};
  for (const auto& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    EXPECT_EQ(FileTimeToDosTime(moment), c.expected) << c.zone;
  }
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
