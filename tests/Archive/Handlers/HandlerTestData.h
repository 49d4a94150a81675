// Data the handler tests make: random bytes, random text and base64 text.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace HandlerTestData {

inline std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(gen());
  return bytes;
}

// Compressible but varied: words of random letters, some lines.
inline std::string RandomText(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string text;
  while (text.size() < size) {
    text += static_cast<char>('a' + gen() % 26);
    if (gen() % 7 == 0) text += gen() % 5 == 0 ? '\n' : ' ';
  }
  text.resize(size);
  return text;
}

// Base64 (RFC 2045) in lines of lineLength characters each ended by lineEnd;
// lineLength 0 gives one line without a line end.
inline std::string Base64(const std::string& data, size_t lineLength = 0, const char* lineEnd = "\r\n") {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < data.size(); i += 3) {
    const uint32_t v = uint32_t(uint8_t(data[i])) << 16 |
                       (i + 1 < data.size() ? uint32_t(uint8_t(data[i + 1])) << 8 : 0) |
                       (i + 2 < data.size() ? uint32_t(uint8_t(data[i + 2])) : 0);
    text += alphabet[v >> 18];
    text += alphabet[(v >> 12) & 63];
    text += i + 1 < data.size() ? alphabet[(v >> 6) & 63] : '=';
    text += i + 2 < data.size() ? alphabet[v & 63] : '=';
  }
  if (lineLength == 0) return text;
  std::string lines;
  for (size_t i = 0; i < text.size(); i += lineLength) lines += text.substr(i, lineLength) + lineEnd;
  return lines;
}

}  // namespace HandlerTestData

