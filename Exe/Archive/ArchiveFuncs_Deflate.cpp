#include "Exe/Archive/ArchiveFuncs_Deflate.h"

#include <algorithm>

namespace {

constexpr uint32_t kDefaultDosTime = 0x00210020;           // 1980-01-01 00:01:00
constexpr TDateTime kInvalidDosDateTime = 29221.000694;  // just short of it

}  // namespace

TDateTime DosTimeToDateTime(uint32_t Packed) {
  if (Packed == 0) Packed = kDefaultDosTime;
  const uint32_t date = Packed >> 16;
  const uint32_t time = Packed & 0xFFFF;
  const QDate day(int(1980 + (date >> 9)), int((date >> 5) & 0x0F), int(date & 0x1F));
  const QTime clock(int(time >> 11), int((time >> 5) & 0x3F), int((time & 0x1F) * 2));
  if (!day.isValid() || !clock.isValid()) return kInvalidDosDateTime;
  return ComposeDateTime(day, clock);
}

uint32_t FileTimeToDosTime(std::time_t FileTime) {
  const QDateTime local = QDateTime::fromSecsSinceEpoch(FileTime).toLocalTime();
  const QDate day = local.date();
  const QTime clock = local.time();
  const uint32_t date = (uint32_t(std::clamp(day.year(), 1980, 2107) - 1980) << 9) | (uint32_t(day.month()) << 5) | uint32_t(day.day());
  const uint32_t time = (uint32_t(clock.hour()) << 11) | (uint32_t(clock.minute()) << 5) | uint32_t(clock.second() / 2);
  return (date << 16) | time;
}
