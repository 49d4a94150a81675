// The model's date-time value: days since 1899-12-30 with the time of day as
// the fraction, in local time. A negative value counts the days backwards and
// keeps the time of day as a positive fraction (-1.25 is 1899-12-29 06:00).
#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "Platform/FileSystem.h"

using TDateTime = double;

inline constexpr int64_t kDateTimeEpochJulianDay = 2415019;  // 1899-12-30
inline constexpr int64_t kMSecsPerDay = 86400000;
// The representable span: 0001-01-01 00:00 to 9999-12-31 23:59:59.999.
inline constexpr double kMinDateTime = -693593.0;
inline constexpr double kMaxDateTime = 2958465.99999999;

struct TDateTimeParts {
  QDate Date;
  QTime Time;
};

// The calendar date and the time of day, rounded to the millisecond; both
// invalid for a value outside the representable span (a damaged entry).
inline TDateTimeParts SplitDateTime(TDateTime Value) {
  // The bound keeps the millisecond count far inside 64 bits; NaN fails it too.
  if (!(std::fabs(Value) <= 2 * kMaxDateTime)) return {};
  const int64_t msecs = std::llround(Value * double(kMSecsPerDay));
  const int64_t days = msecs / kMSecsPerDay;  // toward zero
  if (days < int64_t(kMinDateTime) || days > int64_t(kMaxDateTime)) return {};
  const int64_t timeOfDay = std::llabs(msecs) % kMSecsPerDay;
  return {QDate::fromJulianDay(kDateTimeEpochJulianDay + days),
          QTime::fromMSecsSinceStartOfDay(int(timeOfDay))};
}

// An invalid date gives 0, the value that means "no date".
inline TDateTime ComposeDateTime(QDate Date, QTime Time) {
  if (!Date.isValid()) return 0;
  const double days = double(Date.toJulianDay() - kDateTimeEpochJulianDay);
  const double fraction = Time.isValid() ? Time.msecsSinceStartOfDay() / double(kMSecsPerDay) : 0.0;
  return days < 0 ? days - fraction : days + fraction;
}

// The value as a local QDateTime, and back (read in the QDateTime's own zone).
inline QDateTime DateTimeToQDateTime(TDateTime Value) {
  const TDateTimeParts parts = SplitDateTime(Value);
  return QDateTime(parts.Date, parts.Time);
}

// The value as seconds since 1970 (its milliseconds dropped), read in the
// local zone as QDateTime reads it, without a look at the zone file each
// time; 0 for a value outside the representable span.
inline std::time_t DateTimeToUnixSeconds(TDateTime Value) {
  const TDateTimeParts parts = SplitDateTime(Value);
  if (!parts.Date.isValid()) return 0;
  std::tm local{};
  local.tm_year = parts.Date.year() - 1900;
  local.tm_mon = parts.Date.month() - 1;
  local.tm_mday = parts.Date.day();
  local.tm_hour = parts.Time.hour();
  local.tm_min = parts.Time.minute();
  local.tm_sec = parts.Time.second();
  return Platform::LocalTimeToUnix(local);
}

inline TDateTime QDateTimeToDateTime(const QDateTime& Value) {
  return ComposeDateTime(Value.date(), Value.time());
}
