// Writes small EGG archives for the handler tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ALZTestArchive.h"
#include "Platform/UnEgg/EggArchive.h"
#include "TestKit/TestKit.h"

namespace EggTest {

// A small EGG archive written byte by byte, its entries stored or packed
// as raw deflate streams.
inline std::string EggOf(const std::vector<std::pair<std::string, std::string>>& entries,
                         uint8_t method = Egg::kStore) {
  std::string egg;
  const auto u16 = [&](uint16_t v) { egg += char(v & 0xFF), egg += char(v >> 8); };
  const auto u32 = [&](uint32_t v) { u16(uint16_t(v)), u16(uint16_t(v >> 16)); };
  const uint32_t end = 0x08E28222;
  egg += "EGGA";
  u16(0x0100), u32(0x1234), u32(0), u32(end);
  uint32_t id = 0;
  for (const auto& [name, data] : entries) {
    u32(0x0A8590E3), u32(id++), u32(uint32_t(data.size())), u32(0);
    u32(0x0A8591AC), egg += '\0', u16(uint16_t(name.size())), egg += name;
    u32(end);
    const std::string packed = method == Egg::kDeflate ? ALZTest::RawDeflate(data) : data;
    u32(0x02B50C13), egg += char(method), egg += '\0', u32(uint32_t(data.size())), u32(uint32_t(packed.size()));
    u32(TestKit::Crc32Of(data)), u32(end);
    egg += packed;
  }
  u32(end);
  return egg;
}

}  // namespace EggTest
