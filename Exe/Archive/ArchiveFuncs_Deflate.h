// Services the handlers' decoding streams share: packed DOS date-times.
#pragma once

#include "Exe/Archive/MFDateTime.h"

#include <cstdint>
#include <ctime>

// The local date-time of a packed DOS value (date in the high word). 0 stands
// for 1980-01-01 00:01:00; a value that is no valid date or time gives the
// fixed 29221.000694 (1980-01-01 00:00:59.96).
TDateTime DosTimeToDateTime(uint32_t Packed);
// The packed DOS form of the local time of a UTC time.
uint32_t FileTimeToDosTime(std::time_t FileTime);
