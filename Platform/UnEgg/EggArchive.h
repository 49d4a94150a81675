// The EGG archive reader of our EGG library: the archive's records (archive
// header, file headers with their extra fields, blocks, comments) and the
// decoding of an entry's blocks (stored, deflate, bzip2, LZMA, and the block
// stream of ALZ entries read by AlzArchive.h), deciphered with traditional ZIP
// encryption or AES-256 (PBKDF2-HMAC-SHA1 keys, CTR mode, HMAC-SHA1 check)
// when the entry is encrypted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Egg {

enum class Cipher : uint8_t { None, Zip, Aes128, Aes256, Other };

// Block methods: those of EGG, and ALZ's method 1 (the block stream of
// Quillet/QuilletStream.h, or a plain bzip2 stream as some archivers store
// it). Others are not read.
enum : uint8_t { kStore = 0, kDeflate = 1, kBzip2 = 2, kLzma = 4, kAlzBlockStream = 0x81, kUnknownMethod = 0xFF };

// A stretch of a block's packed bytes in a file of its own (an ALZ entry's
// data running across the volumes of a set).
struct Piece {
  std::string file;
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct Block {
  uint8_t method = kStore;
  uint64_t size = 0;
  uint64_t packedSize = 0;
  uint32_t crc = 0;
  uint64_t dataOffset = 0;
  // Empty: the packed bytes are at dataOffset of the archive; otherwise they
  // are these, one after another.
  std::vector<Piece> pieces;
};

struct Entry {
  uint32_t id = 0;
  std::string name;     // UTF-8, "\" between folders, parents joined in
  std::string comment;  // as stored
  uint64_t size = 0;
  uint64_t packedSize = 0;
  uint32_t attributes = 0;  // DOS bits; 0x10 for a folder
  uint32_t crc = 0;         // of the first block; the blocks check themselves
  int64_t unixTime = 0;
  Cipher cipher = Cipher::None;
  std::string cipherHeader;  // ZIP: 12-byte header and 4-byte check; AES: salt and verifier
  std::string cipherFooter;  // AES: the HMAC's first 10 bytes
  std::vector<Block> blocks;
};

struct Archive {
  std::vector<Entry> entries;
  std::string comment;
  // The archive ends, or holds bytes of no record, before its end record:
  // the entries are those read before that point, the last one perhaps
  // with its data cut off.
  bool damaged = false;
};

// The archive starts with the EGG signature.
bool HasEggSignature(const std::string& path);
// Reads every record; nothing when the file is not an EGG archive, its
// archive header is damaged or cut, or it uses split or solid storage (not
// read by this library). An archive cut short or damaged after its header
// gives the entries read before, marked damaged.
std::optional<Archive> ReadArchive(const std::string& path);

enum class DecodeResult { Ok, BadPassword, BadData, Unsupported, Stopped };
// Decodes the entry's data into Output (which answers false to stop), checking
// each block's CRC; Password is used for an encrypted entry.
DecodeResult DecodeEntry(const std::string& path, const Entry& entry, const std::string& password,
                         const std::function<bool(const char* data, size_t length)>& output);
// True when Password opens the entry (its check bytes match).
bool PasswordMatches(const Entry& entry, const std::string& password);

}  // namespace Egg
