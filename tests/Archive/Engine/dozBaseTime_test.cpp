// Unix times through the engine's own time-zone arithmetic, octal fields and
// the stopwatch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Exe/Archive/Engine/dozBase.h"
#include "Platform/FileSystem.h"

namespace {

// Checks the conversions between Unix seconds, TDateTime values and local time, along with month
// steps, octal text fields, a stopwatch that can pause and quiet library loading. The zone tests
// call UseZone first, which builds a rule record for a named zone and makes it the engine's
// current one; the conversions then read it from there. That record outlives a test, so the
// fixture resets the engine context before and after. Dates are mostly compared as text from
// Format, which keeps failures readable.
class UnixTimeTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEngineContext(); }
  void TearDown() override { ResetEngineContext(); }
  // The year selects whose switch rules go into the record; they are then applied to dates in
  // other years too.
  void UseZone(const char* name, int year = 2024) { SetEngineTimeZone(TimeZoneRecordFor(name, year)); }
};

std::string Format(TDateTime value) {
  int y, mo, d, h, mi, s;
  DecodeDateTime(value, y, mo, d, h, mi, s);
  // A date with a four-digit year takes 19 characters and the terminator, so 32 bytes leave room.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  return text;
}

TEST_F(UnixTimeTest, ZeroIsTheFirstDosDateInEveryZone) {
  for (const char* zone : {"UTC", "Asia/Seoul", "Europe/Berlin", "Australia/Sydney"}) {
    UseZone(zone);
    // The text is the same for all four zones, so no offset is applied to zero, and it does not
    // come out as 1970.
    EXPECT_EQ(Format(UnixTimeToDateTime(0)), "1980-01-01 00:01:00") << zone;
  }
}

TEST_F(UnixTimeTest, WholeDaysGiveTheNextDayAtOneSecond) {
  UseZone("UTC");
  // An exact multiple of 86400 lands one second after midnight, while 86399, one second less, is
  // converted unchanged.
  EXPECT_EQ(Format(UnixTimeToDateTime(86400)), "1970-01-02 00:00:01");
  EXPECT_EQ(Format(UnixTimeToDateTime(86399)), "1970-01-01 23:59:59");
  // The sign is dropped: a negative count gives the same date as its absolute value.
  EXPECT_EQ(Format(UnixTimeToDateTime(-86399)), Format(UnixTimeToDateTime(86399)));
  // The last day of a month and of a year roll over too.
  EXPECT_EQ(Format(UnixTimeToDateTime(31 * 86400)), "1970-02-01 00:00:01");
  EXPECT_EQ(Format(UnixTimeToDateTime(365 * 86400)), "1971-01-01 00:00:01");
}

TEST_F(UnixTimeTest, DateTimeToUnixTimeCountsLeapDays) {
  UseZone("UTC");
  EXPECT_EQ(DateTimeToUnixTime(EncodeDateTime(1970, 1, 1, 0, 0, 0)), 0u);
  // 11017 days of 86400 seconds: 30 years with 7 leap days make 10957, then 31 for January and 29
  // for February 2000.
  EXPECT_EQ(DateTimeToUnixTime(EncodeDateTime(2000, 3, 1, 0, 0, 0)), 951868800u);
  EXPECT_EQ(DateTimeToUnixTime(EncodeDateTime(2024, 2, 29, 12, 34, 56)), 1709210096u);
  // 2100 is no leap year: February has 28 days.
  EXPECT_EQ(DateTimeToUnixTime(EncodeDateTime(2100, 3, 1, 12, 34, 56)), 4107587696u);
}

// Round trips against the system's own conversion of the same instants.
struct ZoneCase {
  const char* zone;
  // Signed here, while DateTimeToUnixTime returns an unsigned value, hence the cast in the loop.
  int32_t unixTime;
  const char* local;
};

TEST_F(UnixTimeTest, ConvertsIntoInjectedZones) {
  const ZoneCase cases[] = {
      {"UTC", 1700000000, "2023-11-14 22:13:20"},
      {"Asia/Seoul", 1700000000, "2023-11-15 07:13:20"},
      {"Europe/Berlin", 1700000000, "2023-11-14 23:13:20"},   // winter: +1
      {"Europe/Berlin", 1690000000, "2023-07-22 06:26:40"},   // summer: +2
      {"Australia/Sydney", 1690000000, "2023-07-22 14:26:40"},  // southern winter: +10
      {"Australia/Sydney", 1700000000, "2023-11-15 09:13:20"},  // southern summer: +11
      {"Australia/Sydney", 1672534800, "2023-01-01 12:00:00"},  // January: still summer
  };
  for (const ZoneCase& c : cases) {
    // The rules of 2023 serve all rows, since each instant falls in that year in its zone.
    UseZone(c.zone, 2023);
    const TDateTime local = UnixTimeToDateTime(c.unixTime);
    EXPECT_EQ(Format(local), c.local) << c.zone << " " << c.unixTime;
    // The way back has to undo the offset chosen on the way out, so both directions must agree on
    // daylight time. For Berlin, 1690000000 gains two hours going out and must lose two again.
    EXPECT_EQ(DateTimeToUnixTime(local), static_cast<uint32_t>(c.unixTime)) << c.zone;
  }
}

TEST_F(UnixTimeTest, ZoneRecordsFromTheSystemData) {
  const TTimeZoneRecord seoul = TimeZoneRecordFor("Asia/Seoul", 2024);
  // Bias is the number of minutes to add to local time to reach UTC, so a zone nine hours ahead
  // has -540.
  EXPECT_EQ(seoul.Bias, -540);
  // Month 0 marks a zone that does not switch.
  EXPECT_EQ(seoul.DaylightDate.Month, 0);

  const TTimeZoneRecord berlin = TimeZoneRecordFor("Europe/Berlin", 2024);
  EXPECT_EQ(berlin.Bias, -60);
  // Added on top of Bias while daylight time is in force: -60 and -60 make -120, two hours ahead
  // of UTC.
  EXPECT_EQ(berlin.DaylightBias, -60);
  EXPECT_EQ(berlin.DaylightDate.Month, 3);
  EXPECT_EQ(berlin.DaylightDate.Day, 5);  // last Sunday
  EXPECT_EQ(berlin.DaylightDate.DayOfWeek, 0);
  EXPECT_EQ(berlin.DaylightDate.Hour, 2);
  EXPECT_EQ(berlin.StandardDate.Month, 10);
  // Both switch hours are read on the clock in force before the switch: 2:00 winter time starts
  // summer, 3:00 summer time ends it.
  EXPECT_EQ(berlin.StandardDate.Hour, 3);

  const TTimeZoneRecord sydney = TimeZoneRecordFor("Australia/Sydney", 2024);
  EXPECT_EQ(sydney.Bias, -600);
  // Daylight time starts in a later month than it ends, so in the south its span runs across the
  // new year.
  EXPECT_EQ(sydney.DaylightDate.Month, 10);
  EXPECT_EQ(sydney.DaylightDate.Day, 1);  // first Sunday
  EXPECT_EQ(sydney.StandardDate.Month, 4);
}

TEST_F(UnixTimeTest, ZoneWithoutDaylightTimeUsesBiasAllYear) {
  UseZone("Asia/Seoul");
  const TDateTime winter = EncodeDateTime(2024, 1, 15, 12, 0, 0);
  const TDateTime summer = EncodeDateTime(2024, 7, 15, 12, 0, 0);
  EXPECT_FALSE(IsDaylightTime(summer));
  // Nine hours are 0.375 of a day. The tolerance of 1e-9 days is below a tenth of a millisecond
  // and only absorbs floating-point rounding.
  EXPECT_NEAR(LocalToUniversal(winter), winter - 9.0 / 24, 1e-9);
  EXPECT_NEAR(LocalToUniversal(summer), summer - 9.0 / 24, 1e-9);
  EXPECT_NEAR(UniversalToLocal(summer), summer + 9.0 / 24, 1e-9);
}

TEST_F(UnixTimeTest, DaylightTimeNorthAndSouth) {
  UseZone("Europe/Berlin");
  // The start minute belongs to daylight time and the end minute does not. The 2024 record stores
  // "last Sunday", which has to be worked out again for 2021: 28 March and 31 October.
  EXPECT_FALSE(IsDaylightTime(EncodeDateTime(2021, 3, 28, 1, 59, 0)));
  EXPECT_TRUE(IsDaylightTime(EncodeDateTime(2021, 3, 28, 2, 0, 0)));  // rule holds in other years
  EXPECT_TRUE(IsDaylightTime(EncodeDateTime(2021, 10, 31, 2, 59, 0)));
  EXPECT_FALSE(IsDaylightTime(EncodeDateTime(2021, 10, 31, 3, 0, 0)));
  UseZone("Australia/Sydney");
  // January and December both count as summer here, which a plain start-before-end comparison
  // would miss.
  EXPECT_TRUE(IsDaylightTime(EncodeDateTime(2024, 1, 10, 12, 0, 0)));
  EXPECT_FALSE(IsDaylightTime(EncodeDateTime(2024, 6, 10, 12, 0, 0)));
  EXPECT_TRUE(IsDaylightTime(EncodeDateTime(2024, 12, 10, 12, 0, 0)));
}

// A negative value counts its days toward zero and keeps the time of day as
// the absolute fraction (-1.25 is 1899-12-29 06:00), as the model reads it;
// positive values count forward from 1899-12-30.
struct SignCase {
  TDateTime value;
  const char* text;
  int year, month, day, hour, minute, second;
};

TEST(DateSignTest, NegativeAndPositiveValuesRoundTrip) {
  const SignCase cases[] = {
      {-693593.0, "0001-01-01 00:00:00", 1, 1, 1, 0, 0, 0},
      {-36522.5, "1800-01-01 12:00:00", 1800, 1, 1, 12, 0, 0},
      {-10.0 - 1.0 / 86400.0, "1899-12-20 00:00:01", 1899, 12, 20, 0, 0, 1},
      {-2.75, "1899-12-28 18:00:00", 1899, 12, 28, 18, 0, 0},
      {-1.25, "1899-12-29 06:00:00", 1899, 12, 29, 6, 0, 0},
      {-1.0, "1899-12-29 00:00:00", 1899, 12, 29, 0, 0, 0},
      {0.0, "1899-12-30 00:00:00", 1899, 12, 30, 0, 0, 0},
      {0.25, "1899-12-30 06:00:00", 1899, 12, 30, 6, 0, 0},
      {1.75, "1899-12-31 18:00:00", 1899, 12, 31, 18, 0, 0},
      {29221.0 + 60.0 / 86400.0, "1980-01-01 00:01:00", 1980, 1, 1, 0, 1, 0},
      {45351.5, "2024-02-29 12:00:00", 2024, 2, 29, 12, 0, 0},
      {2958465.0 + 86399.0 / 86400.0, "9999-12-31 23:59:59", 9999, 12, 31, 23, 59, 59},
  };
  for (const SignCase& c : cases) {
    EXPECT_EQ(Format(c.value), c.text) << c.value;
    // Compared without a tolerance: encoding has to give exactly the same double as the table, on
    // both sides of zero.
    EXPECT_EQ(EncodeDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second), c.value) << c.text;
  }
  // Between -1 and 0 the day counts toward zero: 1899-12-30 itself.
  EXPECT_EQ(Format(-0.5), "1899-12-30 12:00:00");
  // A month step keeps the time of day on either side of 1899-12-30.
  EXPECT_EQ(Format(IncMonths(1, -1.25)), "1900-01-29 06:00:00");
  // 1.75 is 31 December 1899, 18:00; November has no 31st, so the day is cut to 30.
  EXPECT_EQ(Format(IncMonths(-1, 1.75)), "1899-11-30 18:00:00");
}

TEST(DateArithmeticTest, LeapYearsAndMonthSteps) {
  EXPECT_TRUE(IsLeapYear(2000));
  // Divisible by 100 but not by 400, unlike 2000.
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(2023));
  const TDateTime jan31 = EncodeDateTime(2024, 1, 31, 6, 30, 0);
  // The day is limited to the length of the target month: 31 January becomes 29 February in 2024,
  // and 28 February when 13 months lead into 2025.
  EXPECT_EQ(Format(IncMonths(1, jan31)), "2024-02-29 06:30:00");
  EXPECT_EQ(Format(IncMonths(-2, jan31)), "2023-11-30 06:30:00");
  EXPECT_EQ(Format(IncMonths(13, jan31)), "2025-02-28 06:30:00");
}

TEST(OctalFieldTest, ReadsDigitsAndSkipsOtherCharacters) {
  // 6*64 + 4*8 + 4 = 420; blanks on both sides are passed over.
  EXPECT_EQ(OctalStrToInt("  0000644 "), 420u);
  EXPECT_EQ(OctalStrToInt(""), 0u);
  EXPECT_EQ(OctalStrToInt("17777777777"), 0x7FFFFFFFu);
  // The 8 is skipped without shifting the digits before it: octal 123 is 64 + 16 + 3 = 83.
  EXPECT_EQ(OctalStrToInt("1238"), 83u);  // 8 is not an octal digit
}

TEST(OctalFieldTest, WritesRightAlignedFixedWidthFields) {
  struct Case {
    uint32_t value;
    int width;
    bool zeroEnd;
    uint8_t fill;
    std::string expected;
  };
  // The last byte is taken by the end mark, a NUL with zeroEnd and a space in the other rows, so
  // width - 1 places remain for digits: 8 is octal 10 and becomes 010 plus NUL in four bytes. With
  // width 1 only the mark is written. The explicit string lengths keep the NUL in the expected
  // text.
  const Case cases[] = {
      {8, 4, true, '0', std::string("010\0", 4)},
      {511, 3, false, ' ', "77 "},  // the leading 7 does not fit
      {0, 4, false, ' ', "  0 "},
      {420, 8, true, '0', std::string("0000644\0", 8)},
      {5, 1, true, '0', std::string("\0", 1)},
  };
  for (const Case& c : cases) {
    // Prefilled with 'x' so that a byte left unwritten shows up in the comparison.
    std::string field(static_cast<size_t>(c.width), 'x');
    IntToOctalField(c.value, c.width, c.zeroEnd, c.fill, reinterpret_cast<uint8_t*>(field.data()));
    EXPECT_EQ(field, c.expected) << c.value << "/" << c.width;
  }
}

TEST(DateRangeTest, ValuesBeyondTheCalendarAreTakenAsItsEnds) {
  // No fixture here, so the test has to reset the shared zone itself, before and after.
  ResetEngineContext();
  SetEngineTimeZone(TTimeZoneRecord{});
  struct Case {
    TDateTime value;
    const char* expected;
  } const cases[] = {
      {std::nan(""), "1899-12-30 00:00:00"},
      {1e300, "9999-12-31 23:59:59"},
      {-1e300, "0001-01-01 00:00:00"},
      {HUGE_VAL, "9999-12-31 23:59:59"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Format(c.value), c.expected) << c.value;
    // 19 characters mean the year still has four digits, even after a month step from December
    // 9999.
    EXPECT_EQ(Format(IncMonths(1, c.value)).size(), 19u) << c.value;
    DateTimeToUnixTime(c.value);  // no conversion out of range (sanitizer build)
  }
  ResetEngineContext();
}

TEST(ZipTimerTest, PausedTimeDoesNotCount) {
  uint32_t now = 1000;
  // The timer reads this variable through the reference, so the test moves time by changing it.
  Platform::SetTickSource([&] { return now; });
  TZipTimer timer;
  timer.Start();
  now += 500;
  timer.Pause();
  now += 10000;  // time in an error handler
  timer.Resume();
  now += 1500;
  timer.Stop();
  // 500 ms before the pause and 1500 ms after it give 2.0 seconds; the 10000 ms between are left
  // out.
  EXPECT_FLOAT_EQ(timer.ElapsedSeconds, 2.0f);
  // Pause and Resume of a stopped timer change nothing.
  timer.Pause();
  now += 100;
  timer.Resume();
  EXPECT_FLOAT_EQ(timer.ElapsedSeconds, 2.0f);
  // The installed source refers to the local variable now, so it must be removed before that goes
  // out of scope.
  Platform::SetTickSource({});
}

TEST(LoadLibraryQuietTest, MissingLibraryAnswersNull) {
  EXPECT_EQ(LoadLibraryQuiet("libmofra-no-such-library.so"), nullptr);
  // Needs a zlib that the system's loader can find under this name.
  void* zlib = LoadLibraryQuiet("libz.so.1");
  EXPECT_NE(zlib, nullptr);
}

}  // namespace
