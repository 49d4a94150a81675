#include "Platform/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace Platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr const char* kUtf8 = "UTF-8";
// The longest character of the legacy code pages, in bytes.
constexpr size_t kMaxLegacyCharacter = 4;

void MarkLossy(bool* lossless) {
  if (lossless) *lossless = false;
}

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when
// the bytes there are not one (bad lead byte, bad continuation, overlong form,
// surrogate, beyond U+10FFFF, cut short). *codePoint receives the character.
size_t Utf8SequenceLength(std::string_view bytes, char32_t* codePoint) {
  const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byteAt(0);
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byteAt(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byteAt(i) & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    out += static_cast<char16_t>(c);
  }
}

// A byte that is no part of UTF-8 (0x80 and above) travels in UTF-16 as
// the lone surrogate U+DC00 plus the byte: no decoding of text makes one.
constexpr char32_t kEscapedByteBase = 0xDC00;

bool IsEscapedByte(char16_t c) { return c >= kEscapedByteBase + 0x80 && c <= kEscapedByteBase + 0xFF; }

// UTF-16 to UTF-8; a surrogate without its partner goes to Lone, which
// writes what stands for it.
template <typename TLone>
std::string Utf16ToUtf8Keeping(std::u16string_view text, TLone Lone) {
  std::string out;
  out.reserve(text.size() * 3);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    const bool low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (high || low) {
      Lone(out, text[i]);
      continue;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// Valid UTF-8 stays as it is; every byte that does not belong to a
// well-formed sequence becomes U+FFFD.
std::string SanitizeUtf8(std::string_view bytes, bool* lossless) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t c = 0;
    size_t length = Utf8SequenceLength(bytes, &c);
    if (length == 0) {
      AppendUtf8(out, kReplacement);
      MarkLossy(lossless);
      length = 1;
    } else {
      out.append(bytes.substr(0, length));
    }
    bytes.remove_prefix(length);
  }
  return out;
}

// iconv descriptors are not safe to share between threads, and opening one
// for every call is slow: each thread keeps its own, closed when it ends.
class ConverterCache {
 public:
  ~ConverterCache() {
    for (auto& [key, cd] : converters_) iconv_close(cd);
  }

  // A descriptor reset to its initial state, or nullptr when iconv does not
  // know the pair.
  iconv_t Get(const char* to, const char* from) {
    auto key = std::make_pair(std::string(to), std::string(from));
    auto it = converters_.find(key);
    if (it == converters_.end()) {
      iconv_t cd = iconv_open(to, from);
      if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
      it = converters_.emplace(std::move(key), cd).first;
    }
    iconv(it->second, nullptr, nullptr, nullptr, nullptr);
    return it->second;
  }

 private:
  std::map<std::pair<std::string, std::string>, iconv_t> converters_;
};

iconv_t Converter(const char* to, const char* from) {
  thread_local ConverterCache cache;
  return cache.Get(to, from);
}

// Runs iconv over the whole of `in`, appending to `out`; false when it met a
// byte sequence it cannot convert (what was appended is then unreliable).
bool ConvertAll(iconv_t cd, std::string_view in, std::string& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char buffer[1024];
  for (;;) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t rc = iconv(cd, inLeft ? &inPtr : nullptr, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (rc != static_cast<size_t>(-1)) {
      if (inLeft == 0) return true;
      continue;
    }
    if (errno != E2BIG) return false;
  }
}

// Converts the one character at the start of `in`, trying lengths up to
// maxLength from a fresh converter state, and appends it; answers its length,
// or 0 when no prefix of `in` is a whole character the converter accepts.
size_t ConvertOneCharacter(iconv_t cd, std::string_view in, size_t maxLength, std::string& out) {
  for (size_t length = 1; length <= std::min(maxLength, in.size()); ++length) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = length;
    char buffer[32];
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    if (rc != static_cast<size_t>(-1) && inLeft == 0) {
      out.append(buffer, static_cast<size_t>(outPtr - buffer));
      return length;
    }
    if (rc == static_cast<size_t>(-1) && errno != EINVAL) return 0;  // not a character
  }
  return 0;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    char32_t c = 0;
    size_t length = Utf8SequenceLength(bytes, &c);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

bool HasNonAscii(std::string_view bytes) {
  // Eight bytes a step: the names of many thousand entries pass here.
  uint64_t highBits = 0;
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    highBits |= word;
  }
  for (; i < bytes.size(); ++i) highBits |= static_cast<unsigned char>(bytes[i]);
  return (highBits & 0x8080808080808080u) != 0;
}

std::string LegacyToUtf8(std::string_view bytes, bool* lossless, const char* codePage) {
  if (lossless) *lossless = true;
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  iconv_t cd = Converter(kUtf8, codePage);
  if (!cd) {
    // Unknown code page: ASCII is common to all of them, the rest is lost.
    for (char b : bytes) {
      if (static_cast<unsigned char>(b) < 0x80) {
        out += b;
      } else {
        AppendUtf8(out, kReplacement);
        MarkLossy(lossless);
      }
    }
    return out;
  }
  if (ConvertAll(cd, bytes, out)) return out;
  // Some converters swallow a bad sequence before they report it, so where the
  // failed run stopped says nothing reliable: start again one character at a
  // time. A byte that starts no character becomes U+FFFD and the next byte is
  // tried on its own, so the bytes after a bad one are kept.
  out.clear();
  while (!bytes.empty()) {
    const size_t length = ConvertOneCharacter(cd, bytes, kMaxLegacyCharacter, out);
    if (length == 0) {
      AppendUtf8(out, kReplacement);
      MarkLossy(lossless);
    }
    bytes.remove_prefix(length == 0 ? 1 : length);
  }
  return out;
}

std::string Utf8ToLegacy(std::string_view utf8, bool* lossless, const char* codePage) {
  if (lossless) *lossless = true;
  std::string out;
  out.reserve(utf8.size());
  iconv_t cd = Converter(codePage, kUtf8);
  if (cd && ConvertAll(cd, utf8, out)) return out;
  // One character at a time (see LegacyToUtf8): a character the code page
  // cannot hold, or a byte that is not UTF-8, becomes one '?'. Without a
  // converter only ASCII survives.
  out.clear();
  while (!utf8.empty()) {
    char32_t c = 0;
    const size_t length = Utf8SequenceLength(utf8, &c);
    const bool converted = length != 0 && (cd ? ConvertOneCharacter(cd, utf8.substr(0, length), length, out) == length
                                              : length == 1);
    if (!cd && converted) out += static_cast<char>(c);
    if (!converted) {
      out += '?';
      MarkLossy(lossless);
    }
    utf8.remove_prefix(length == 0 ? 1 : length);
  }
  return out;
}

std::u16string LegacyToUtf16(std::string_view bytes, bool* lossless, const char* codePage) {
  return Utf8ToUtf16(LegacyToUtf8(bytes, lossless, codePage));
}

std::string Utf16ToLegacy(std::u16string_view text, bool* lossless, const char* codePage) {
  bool surrogatesWhole = true;
  std::string utf8 = Utf16ToUtf8(text, &surrogatesWhole);
  std::string legacy = Utf8ToLegacy(utf8, lossless, codePage);
  if (!surrogatesWhole) MarkLossy(lossless);
  return legacy;
}

std::u16string Utf8ToUtf16(std::string_view utf8, bool* lossless) {
  const std::u32string characters = Utf8ToUtf32(utf8, lossless);
  std::u16string out;
  out.reserve(characters.size());
  for (const char32_t c : characters) AppendUtf16(out, c);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text, bool* lossless) {
  if (lossless) *lossless = true;
  return Utf16ToUtf8Keeping(text, [lossless](std::string& out, char16_t) {
    AppendUtf8(out, kReplacement);
    MarkLossy(lossless);
  });
}

std::u16string BytesToUtf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t c = 0;
    size_t length = Utf8SequenceLength(bytes, &c);
    if (length == 0) {
      c = kEscapedByteBase + static_cast<unsigned char>(bytes.front());
      length = 1;
    }
    AppendUtf16(out, c);
    bytes.remove_prefix(length);
  }
  return out;
}

std::string Utf16ToBytes(std::u16string_view text) {
  return Utf16ToUtf8Keeping(text, [](std::string& out, char16_t lone) {
    if (IsEscapedByte(lone))
      out += static_cast<char>(lone - kEscapedByteBase);
    else
      AppendUtf8(out, kReplacement);
  });
}

std::u32string Utf8ToUtf32(std::string_view utf8, bool* lossless) {
  if (lossless) *lossless = true;
  std::u32string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    char32_t c = 0;
    size_t length = Utf8SequenceLength(utf8, &c);
    if (length == 0) {
      c = kReplacement;
      MarkLossy(lossless);
      length = 1;
    }
    out += c;
    utf8.remove_prefix(length);
  }
  return out;
}

std::string Utf32ToUtf8(std::u32string_view text, bool* lossless) {
  if (lossless) *lossless = true;
  std::string out;
  out.reserve(text.size() * 3);
  for (char32_t c : text) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      c = kReplacement;
      MarkLossy(lossless);
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::string DecodeStoredText(std::string_view raw, StoredNameOrigin origin, const char* codePage) {
  if (origin.markedUtf8) return SanitizeUtf8(raw, nullptr);
  if (!HasNonAscii(raw)) return std::string(raw);
  if (origin.preferValidUtf8 && IsValidUtf8(raw)) return std::string(raw);
  bool lossless = true;
  std::string text = LegacyToUtf8(raw, &lossless, codePage);
  // Bytes the code page cannot read are a local name that is not UTF-8 (what
  // EncodeStoredText stores for one): keep them, so the name is not lost.
  return lossless ? text : std::string(raw);
}

EncodedStoredText EncodeStoredText(std::string_view utf8, const char* codePage) {
  EncodedStoredText result;
  if (!HasNonAscii(utf8)) {
    result.bytes = std::string(utf8);
    return result;
  }
  if (!IsValidUtf8(utf8)) {
    // A local name that is not UTF-8 keeps its bytes: marking it UTF-8 would
    // turn it into U+FFFD, so that two such names would become one.
    result.bytes = std::string(utf8);
    return result;
  }
  bool lossless = true;
  result.bytes = Utf8ToLegacy(utf8, &lossless, codePage);
  // Keep the legacy bytes only when reading them back gives the same text;
  // anything else is stored as UTF-8 and marked, so no name is lost.
  if (lossless && LegacyToUtf8(result.bytes, nullptr, codePage) == utf8) return result;
  result.bytes = std::string(utf8);
  result.utf8 = true;
  return result;
}

std::string PasswordBytes(std::string_view utf8, const char* codePage) {
  bool lossless = true;
  std::string legacy = Utf8ToLegacy(utf8, &lossless, codePage);
  return lossless ? legacy : std::string(utf8);
}

}  // namespace Platform
