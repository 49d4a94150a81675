// Unix times, the engine's time-zone arithmetic, octal text fields, the
// stopwatch and quiet library loading.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>

#include "Exe/Archive/Engine/dozBase.h"
#include "Platform/FileSystem.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// A date-time's day serial and time of day. A negative value counts its days
// toward zero and keeps the time of day as the absolute fraction: -1.25 is
// day -1 (1899-12-29) at 06:00.
struct TDayAndTime {
  int64_t Serial;
  double Fraction;  // 0 <= Fraction < 1
};

// The dates a date-time can name: 0001-01-01 to 9999-12-31. A value beyond
// them (a damaged field, NaN) is taken as the nearest end (NaN as day 0), so
// that no conversion to an integer goes out of range.
constexpr double kFirstSerial = -693593.0;
constexpr double kLastSerial = 2958465.0 + 86399.0 / 86400.0;

TDateTime ClampDateTime(TDateTime value) {
  if (std::isnan(value)) return 0;
  return std::clamp(value, kFirstSerial, kLastSerial);
}

TDayAndTime DayAndTimeOf(TDateTime value) {
  value = ClampDateTime(value);
  const double magnitude = std::fabs(value);
  const double dayPart = std::floor(magnitude);
  const int64_t days = static_cast<int64_t>(dayPart);
  return {value < 0 ? -days : days, magnitude - dayPart};
}

// The inverse: the fraction is subtracted from a negative serial.
TDateTime DateTimeOf(int64_t serial, double fraction) {
  const TDateTime day = static_cast<TDateTime>(serial);
  return serial < 0 ? day - fraction : day + fraction;
}

struct TSplitDateTime {
  int Year, Month, Day, Hour, Minute, Second;
};

// Splits a date-time to whole seconds, the time of day rounded to milliseconds
// first so that values built from whole seconds come back exactly.
TSplitDateTime Split(TDateTime value) {
  const TDayAndTime parts = DayAndTimeOf(value);
  int64_t serial = parts.Serial;
  int64_t ms = std::llround(parts.Fraction * 86400000.0);
  if (ms >= 86400000) {  // rounds up to the next day, away from 1899-12-30
    serial += value < 0 ? -1 : 1;
    ms -= 86400000;
  }
  const TCivilDate date = DateOfSerial(serial);
  const int64_t seconds = ms / 1000;
  return {date.Year, date.Month, date.Day, static_cast<int>(seconds / 3600),
          static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60)};
}

TDateTime Compose(int year, int month, int day, int hour, int minute, int second) {
  return DateTimeOf(SerialOfDate(year, month, day),
                    static_cast<TDateTime>(hour * 3600 + minute * 60 + second) / 86400.0);
}

int DayOfWeekOf(TDateTime value) {  // 0 = Sunday
  const int64_t serial = DayAndTimeOf(value).Serial;
  return static_cast<int>(((serial + 6) % 7 + 7) % 7);
}

// The instant of a switch in the given year (rule form) or its own (absolute form).
TDateTime SwitchInstant(const TZoneSwitchDate& date, int year, bool absolute) {
  if (absolute) return Compose(date.Year, date.Month, date.Day, date.Hour, date.Minute, 0);
  TDateTime day = Compose(year, date.Month, 1, 0, 0, 0);
  if (date.Day >= 1 && date.Day <= 4) {
    while (DayOfWeekOf(day) != date.DayOfWeek) day += 1;
    day += 7.0 * (date.Day - 1);
  } else if (date.Day == 5) {
    day = IncMonths(1, day) - 1;
    while (DayOfWeekOf(day) != date.DayOfWeek) day -= 1;
  } else {
    return day;
  }
  return day + static_cast<TDateTime>(date.Hour * 60 + date.Minute) / 1440.0;
}

const TTimeZoneRecord& ZoneRecord() {
  TEngineContext& context = EngineContext();
  if (!context.TimeZoneLoaded) {
    context.TimeZone = CurrentTimeZoneRecord();
    context.TimeZoneLoaded = true;
  }
  return context.TimeZone;
}

int32_t BiasMinutesAt(TDateTime value) {
  const TTimeZoneRecord& zone = ZoneRecord();
  return zone.Bias + (IsDaylightTime(value) ? zone.DaylightBias : zone.StandardBias);
}

// --- Building the zone record from the system's time-zone data ---

struct TOffsetAt {
  long GmtOffset;
  bool Daylight;
};

TOffsetAt OffsetAt(std::time_t t) {
  std::tm parts{};
  localtime_r(&t, &parts);
  return {parts.tm_gmtoff, parts.tm_isdst > 0};
}

// First second after `before` (exclusive) up to `after` where the offset differs
// from the one at `before`.
std::time_t FindTransition(std::time_t before, std::time_t after) {
  const TOffsetAt start = OffsetAt(before);
  while (after - before > 1) {
    const std::time_t middle = before + (after - before) / 2;
    const TOffsetAt probe = OffsetAt(middle);
    if (probe.GmtOffset == start.GmtOffset && probe.Daylight == start.Daylight)
      before = middle;
    else
      after = middle;
  }
  return after;
}

// A switch as a rule of its month: the n-th weekday, or the last one (5).
TZoneSwitchDate RuleOf(std::time_t transition, long offsetBefore) {
  const std::time_t wall = transition + offsetBefore;  // the clock reading just before the switch
  std::tm parts{};
  gmtime_r(&wall, &parts);
  TZoneSwitchDate date;
  date.Month = static_cast<uint16_t>(parts.tm_mon + 1);
  date.DayOfWeek = static_cast<uint16_t>(parts.tm_wday);
  const int year = parts.tm_year + 1900;
  const bool last = parts.tm_mday + 7 > DaysInMonth(year, date.Month);
  date.Day = static_cast<uint16_t>(last ? 5 : (parts.tm_mday - 1) / 7 + 1);
  date.Hour = static_cast<uint16_t>(parts.tm_hour);
  date.Minute = static_cast<uint16_t>(parts.tm_min);
  return date;
}

// The record of the zone in effect (TZ as set now) for one year.
TTimeZoneRecord RecordForYear(int year) {
  const std::time_t begin = static_cast<std::time_t>((SerialOfDate(year, 1, 1) - 25569) * kSecondsPerDay);
  const std::time_t end = static_cast<std::time_t>((SerialOfDate(year + 1, 1, 1) - 25569) * kSecondsPerDay);
  std::optional<long> standardOffset, daylightOffset;
  std::optional<TZoneSwitchDate> toDaylight, toStandard;
  TOffsetAt previous = OffsetAt(begin);
  (previous.Daylight ? daylightOffset : standardOffset) = previous.GmtOffset;
  // A day at a time: zones switch at most a few times a year, never twice in
  // one day, and the switch's second is then searched within its day.
  for (std::time_t t = begin + kSecondsPerDay; t <= end; t += kSecondsPerDay) {
    const TOffsetAt now = OffsetAt(t);
    if (now.GmtOffset != previous.GmtOffset || now.Daylight != previous.Daylight) {
      const std::time_t at = FindTransition(t - kSecondsPerDay, t);
      if (now.Daylight && !previous.Daylight) toDaylight = RuleOf(at, previous.GmtOffset);
      if (!now.Daylight && previous.Daylight) toStandard = RuleOf(at, previous.GmtOffset);
    }
    (now.Daylight ? daylightOffset : standardOffset) = now.GmtOffset;
    previous = now;
  }
  TTimeZoneRecord record;
  const long standard = standardOffset.value_or(daylightOffset.value_or(0));
  record.Bias = static_cast<int32_t>(-standard / 60);
  if (daylightOffset && toDaylight && toStandard) {
    record.DaylightBias = static_cast<int32_t>(-(*daylightOffset - standard) / 60);
    record.DaylightDate = *toDaylight;
    record.StandardDate = *toStandard;
  }
  return record;
}

int CurrentYear() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  return parts.tm_year + 1900;
}

std::mutex& TzMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

// ---------------------------------------------------------------------------
// Time zones

TTimeZoneRecord CurrentTimeZoneRecord() {
  std::lock_guard lock(TzMutex());
  tzset();
  return RecordForYear(CurrentYear());
}

TTimeZoneRecord TimeZoneRecordFor(const std::string& zoneName, int year) {
  std::lock_guard lock(TzMutex());
  const char* old = std::getenv("TZ");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("TZ", zoneName.c_str(), 1);
  tzset();
  const TTimeZoneRecord record = RecordForYear(year == 0 ? CurrentYear() : year);
  if (saved)
    setenv("TZ", saved->c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  return record;
}

void SetEngineTimeZone(const TTimeZoneRecord& zone) {
  EngineContext().TimeZone = zone;
  EngineContext().TimeZoneLoaded = true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second) {
  return Compose(year, month, day, hour, minute, second);
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second) {
  const TSplitDateTime parts = Split(value);
  year = parts.Year;
  month = parts.Month;
  day = parts.Day;
  hour = parts.Hour;
  minute = parts.Minute;
  second = parts.Second;
}

TDateTime IncMonths(int months, TDateTime value) {
  const TDayAndTime parts = DayAndTimeOf(value);
  const TCivilDate date = DateOfSerial(parts.Serial);
  int64_t monthIndex = static_cast<int64_t>(date.Year) * 12 + (date.Month - 1) + months;
  const int year = static_cast<int>(monthIndex >= 0 ? monthIndex / 12 : (monthIndex - 11) / 12);
  const int month = static_cast<int>(monthIndex - static_cast<int64_t>(year) * 12) + 1;
  const int day = std::min(date.Day, DaysInMonth(year, month));
  return DateTimeOf(SerialOfDate(year, month, day), parts.Fraction);
}

bool IsDaylightTime(TDateTime value) {
  const TTimeZoneRecord& zone = ZoneRecord();
  if (zone.DaylightDate.Month == 0) return false;
  const int year = Split(value).Year;
  const bool absolute = zone.StandardDate.Year != 0;
  const TDateTime daylightStart = SwitchInstant(zone.DaylightDate, year, absolute);
  const TDateTime standardStart = SwitchInstant(zone.StandardDate, year, absolute);
  if (zone.DaylightDate.Month < zone.StandardDate.Month)
    return daylightStart <= value && value < standardStart;
  return value < standardStart || value >= daylightStart;
}

TDateTime LocalToUniversal(TDateTime value) {
  return value + static_cast<TDateTime>(BiasMinutesAt(value)) / 1440.0;
}

TDateTime UniversalToLocal(TDateTime value) {
  return value - static_cast<TDateTime>(BiasMinutesAt(value)) / 1440.0;
}

// ---------------------------------------------------------------------------
// Unix times

// A negative time counts as far after 1970 as it is before it; 0 is taken as
// 1980-01-01 00:01:00 local, with no zone shift. The seconds are 64-bit, so
// that times the formats store unsigned or wider (2038 and later) stay after
// 1970.
TDateTime UnixTimeToDateTime(int64_t seconds) {
  if (seconds == 0) return kInvalidDosDateTime;
  const int64_t s = seconds < 0 ? -seconds : seconds;
  const int64_t day = 25569 + s / kSecondsPerDay;  // 25569 is 1970-01-01
  const int64_t timeOfDay = s % kSecondsPerDay;
  TDateTime utc;
  if (timeOfDay == 0)  // a whole number of days: that day, one second in
    utc = static_cast<TDateTime>(day) + 1.0 / 86400.0;
  else
    utc = static_cast<TDateTime>(day) + static_cast<TDateTime>(timeOfDay) / 86400.0;
  return UniversalToLocal(utc);
}

TDateTime ExactUnixTimeToDateTime(int64_t seconds) {
  int64_t days = seconds / kSecondsPerDay;
  int64_t timeOfDay = seconds % kSecondsPerDay;
  if (timeOfDay < 0) {
    timeOfDay += kSecondsPerDay;
    --days;
  }
  return UniversalToLocal(static_cast<TDateTime>(25569 + days) + static_cast<TDateTime>(timeOfDay) / 86400.0);
}

uint32_t DateTimeToUnixTime(TDateTime local) {
  const TSplitDateTime u = Split(LocalToUniversal(local));
  const int64_t days = SerialOfDate(u.Year, u.Month, u.Day) - 25569;
  const uint16_t days16 = static_cast<uint16_t>(days);
  return static_cast<uint32_t>(days16) * 86400u + static_cast<uint32_t>(u.Hour * 3600 + u.Minute * 60 + u.Second);
}

// ---------------------------------------------------------------------------
// Octal fields

uint32_t OctalStrToInt(std::string_view text) {
  uint32_t value = 0;
  for (char c : text)
    if (c >= '0' && c <= '7') value = value * 8 + static_cast<uint32_t>(c - '0');
  return value;
}

void IntToOctalField(uint32_t value, int width, bool zeroEnd, uint8_t fill, uint8_t* buffer) {
  if (width < 1) return;
  std::fill(buffer, buffer + width, fill);
  buffer[width - 1] = zeroEnd ? 0 : ' ';
  int position = width - 2;
  do {
    if (position < 0) break;
    buffer[position--] = static_cast<uint8_t>('0' + (value & 7));
    value >>= 3;
  } while (value != 0);
}

// ---------------------------------------------------------------------------
// Stopwatch

void TZipTimer::Start() {
  ElapsedSeconds = 0;
  startTick_ = Platform::TickCount();
  running_ = true;
  paused_ = false;
}

void TZipTimer::Stop() {
  if (!running_) return;
  stopTick_ = Platform::TickCount();
  ElapsedSeconds = static_cast<float>(stopTick_ - startTick_) / 1000.0f;
  running_ = false;
  paused_ = false;
}

void TZipTimer::Pause() {
  if (!running_) return;
  pauseTick_ = Platform::TickCount();
  paused_ = true;
}

void TZipTimer::Resume() {
  if (!running_ || !paused_) return;
  startTick_ += Platform::TickCount() - pauseTick_;
  paused_ = false;
}

// ---------------------------------------------------------------------------

void* LoadLibraryQuiet(const std::string& name) {
  // No error box to suppress here: a library that is missing answers nullptr.
  return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

std::string OutsideLibraryFolder() {
  std::string folder;
  if (const char* overridden = std::getenv("MOFRA_LIBRARY_DIR"); overridden && *overridden)
    folder = overridden;
  else if (!EngineContext().OutsideLibraryFolder.empty())
    folder = EngineContext().OutsideLibraryFolder;
  else
    folder = ExtractPath(Platform::RunningProgramFile());
  return RemoveSlash(folder) + "/";
}

std::string OutsideLibraryPath(const std::string& fileName) { return OutsideLibraryFolder() + fileName; }

void* LoadOutsideLibrary(const std::string& fileName) {
  void* handle = LoadLibraryQuiet(OutsideLibraryPath(fileName));
  std::vector<std::string>& missing = EngineContext().MissingOutsideLibraries;
  if (handle == nullptr && std::find(missing.begin(), missing.end(), fileName) == missing.end())
    missing.push_back(fileName);
  return handle;
}

void* OutsideLibrarySymbol(void* library, const char* name) {
  return library != nullptr ? dlsym(library, name) : nullptr;
}
