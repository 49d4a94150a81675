// The two check sums of the engine's formats, on raw registers: CRC-32 (ZIP,
// GZIP, ARJ ...) starts at 0xFFFFFFFF and is inverted at the end; the CRC-16
// of the LZH family (reflected polynomial 0xA001) starts at 0 and is not
// inverted. Free of the engine's other declarations, so that code of the
// user interface can check a file against an entry's value.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t UpdateCrc32(uint32_t reg, const uint8_t* data, size_t length);
uint16_t UpdateCrc16(uint16_t reg, const uint8_t* data, size_t length);
