// What the archive reader knows of one entry of a RAR archive, whichever of
// the two header formats (RAR 1.5-4 blocks, RAR 5 headers) it came from.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "Platform/UnRar/RarCrypto.h"

namespace UnRar {

// How an entry's data is enciphered.
enum class CipherKind {
  None,
  Rar15,   // RAR 1.5
  Rar20,   // RAR 2.0
  Aes128,  // RAR 2.9-4: AES-128, key from SHA-1 over the password and salt
  Aes256,  // RAR 5: AES-256, key from PBKDF2-HMAC-SHA256
  Unsupported
};

struct CipherInfo {
  CipherKind kind = CipherKind::None;
  bool hasSalt = false;   // Aes128
  Salt8 salt8{};          // Aes128
  Block16 salt16{};       // Aes256
  Block16 iv{};           // Aes256
  unsigned kdfCount = 0;  // Aes256: log2 of the iterations
  bool hasCheck = false;  // Aes256: a password check value is stored
  std::array<uint8_t, 8> check{};
  bool keyedChecksums = false;  // Aes256: the stored checksums are keyed
};

// A piece of an entry's packed data in one volume.
struct DataPart {
  size_t volume = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
};

// Where an entry's (first) header is, to read it again.
struct HeaderPlace {
  size_t volume = 0;
  uint64_t offset = 0;
};

enum class LinkKind {
  None,
  Symbolic,  // a symbolic link or junction: never created
  Copy       // a hard link or a file copy: the data of another entry
};

struct Entry {
  std::string name;  // UTF-8, "\" between folders, no trailing one
  bool directory = false;
  bool splitBefore = false;  // starts in a volume before the first one read
  bool complete = true;      // every part was found
  bool solid = false;        // continues the window of the entry before
  uint64_t unpackedSize = 0;
  bool sizeKnown = true;
  std::vector<DataPart> parts;
  unsigned version = 0;  // data format: 15, 20, 26, 29, 36 (RAR 1.5-4), 50, 70 (RAR 5)
  unsigned method = 0;   // 0 stored, 1 fastest .. 5 best
  uint64_t window = 0;   // dictionary size
  bool hasCrc = false;
  uint32_t crc = 0;
  bool crcLow16 = false;  // only the low half of the CRC-32 is kept (old comments)
  bool hasBlake = false;
  std::array<uint8_t, 32> blake{};
  CipherInfo cipher;
  uint32_t dosTime = 0;  // packed DOS date-time, local time
  std::time_t modified = 0;
  unsigned attributes = 0;  // the DOS form: 0x01 read-only, 0x10 folder, 0x20 file ...
  LinkKind link = LinkKind::None;
  std::string linkTarget;  // Copy: the entry's name whose data this is (as `name`)
  HeaderPlace place;

  uint64_t PackedSize() const {
    uint64_t total = 0;
    for (const DataPart& part : parts) total += part.size;
    return total;
  }
  bool Encrypted() const { return cipher.kind != CipherKind::None; }
  bool Stored() const { return method == 0; }
};

}  // namespace UnRar
