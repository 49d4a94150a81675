// Conversions between the legacy Korean code page (CP949) and Unicode, and the
// rules by which names, comments and passwords stored inside archives are read
// and written. Local file names on Linux are UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace Platform {

// The legacy code page used for names stored without a Unicode marker.
// Both the OEM and the ANSI role default to it.
inline constexpr const char* kDefaultLegacyCodePage = "CP949";

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool IsValidUtf8(std::string_view bytes);
// True when any byte is 0x80 or above.
bool HasNonAscii(std::string_view bytes);

// Legacy bytes to UTF-8. Bytes that do not decode become U+FFFD; *lossless
// (when given) is set to false if that happened.
std::string LegacyToUtf8(std::string_view bytes, bool* lossless = nullptr,
                         const char* codePage = kDefaultLegacyCodePage);
// UTF-8 to legacy bytes. Characters the code page cannot hold become '?';
// *lossless (when given) is set to false if that happened. Invalid UTF-8 input
// counts as unrepresentable.
std::string Utf8ToLegacy(std::string_view utf8, bool* lossless = nullptr,
                         const char* codePage = kDefaultLegacyCodePage);

// The same pair over UTF-16 text.
std::u16string LegacyToUtf16(std::string_view bytes, bool* lossless = nullptr,
                             const char* codePage = kDefaultLegacyCodePage);
std::string Utf16ToLegacy(std::u16string_view text, bool* lossless = nullptr,
                          const char* codePage = kDefaultLegacyCodePage);

// UTF-8 <-> UTF-16 and UTF-32; invalid input gives U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8, bool* lossless = nullptr);
std::string Utf16ToUtf8(std::u16string_view text, bool* lossless = nullptr);
std::u32string Utf8ToUtf32(std::string_view utf8, bool* lossless = nullptr);
std::string Utf32ToUtf8(std::u32string_view text, bool* lossless = nullptr);

// Bytes as UTF-16 that gives every byte back (Utf16ToBytes): each
// well-formed UTF-8 sequence as its character, each other byte b as the lone
// surrogate U+DC00 + b, which no decoding of text makes. A name that is not
// UTF-8 (made on a system with another code page) keeps its bytes this way
// while it travels as text.
std::u16string BytesToUtf16(std::string_view bytes);
std::string Utf16ToBytes(std::u16string_view text);

// How a stored name was marked by the archive that holds it.
struct StoredNameOrigin {
  bool markedUtf8 = false;         // ZIP flag bit 11 or a Unicode-path field
  bool preferValidUtf8 = false;    // Unix host or a format without a marker:
                                   // valid UTF-8 with non-ASCII bytes is UTF-8
};

// Reads a stored name, comment or password into UTF-8.
// markedUtf8 -> UTF-8; else preferValidUtf8 and valid UTF-8 -> UTF-8;
// else the legacy code page, except that bytes the code page cannot read are
// kept as they are (a local name that is not UTF-8, see EncodeStoredText).
std::string DecodeStoredText(std::string_view raw, StoredNameOrigin origin,
                             const char* codePage = kDefaultLegacyCodePage);

struct EncodedStoredText {
  std::string bytes;
  bool utf8 = false;  // true: bytes are UTF-8 and the record must say so (ZIP flag bit 11)
};

// Writes a UTF-8 name or comment for storing: the legacy code page when it can
// hold every character, otherwise UTF-8 with utf8 = true, so nothing is lost.
// A local name that is not valid UTF-8 is stored as its own bytes, unmarked.
EncodedStoredText EncodeStoredText(std::string_view utf8,
                                   const char* codePage = kDefaultLegacyCodePage);

// Password bytes as archives made on Korean systems key them: the legacy code
// page bytes of the text. A text the code page cannot hold whole is keyed
// with its UTF-8 bytes, as the peers here key it: turning its characters
// into '?' would let other passwords open the archive.
std::string PasswordBytes(std::string_view utf8, const char* codePage = kDefaultLegacyCodePage);

}  // namespace Platform
