// The header blocks of the two RAR formats, read one at a time from a
// volume: RAR 1.5-4 ("Rar!\x1A\x07\x00": CRC16, type, flags, size) and RAR 5
// ("Rar!\x1A\x07\x01\x00": CRC32, size and fields as variable-length
// numbers, extra records). Each format reads its blocks, deciphering them
// when the archive's headers are encrypted, into one common Block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UnRar/RarCrypto.h"
#include "Platform/UnRar/RarEntry.h"
#include "Platform/UnRar/UnRarApi.h"

namespace UnRar {

class VolumeSet;

struct Position {
  size_t volume = 0;
  uint64_t offset = 0;
};

struct Block {
  enum class Kind {
    File,     // a file or folder entry (`entry`, with this volume's part)
    Service,  // an archive comment, quick-open data, streams ... (`entry`)
    Main,     // the archive header (`archiveFlags`, `newNaming`)
    Crypt,    // RAR 5: the headers after this one are enciphered
    End,      // the end of a volume (`moreVolumes`)
    Other
  };
  Kind kind = Kind::Other;
  Entry entry;
  bool splitAfter = false;
  bool moreVolumes = false;
  unsigned archiveFlags = 0;  // RAR_ARCHIVE_* of UnRarApi.h
  bool newNaming = true;      // volumes named ".partNN.rar"
  Position next;              // where the next block starts
};

// Header bytes and where the data after them starts.
struct HeaderBytes {
  std::vector<uint8_t> bytes;
  uint64_t dataStart = 0;
};

class BlockFormat {
 public:
  virtual ~BlockFormat() = default;
  // The signature's length; blocks start right after it.
  virtual size_t SignatureSize() const = 0;
  // Reads the block at `at`: RAR_SUCCESS; RAR_END_ARCHIVE when the volume
  // ends there; RAR_BAD_DATA for a damaged or cut block; RAR_MISSING_PASSWORD
  // when enciphered headers got no right password (the keys ask for it).
  int ReadBlock(const Position& at, Block& block);
  // Whether the headers after the current point are enciphered.
  bool HeadersEncrypted() const { return encrypted_; }
  // A volume starts: its first headers are plain until it says otherwise.
  void StartVolume() { encrypted_ = false; }

 protected:
  // The header's bytes, plain or deciphered.
  virtual int ReadPlain(const Position& at, HeaderBytes& header) = 0;
  virtual int ReadEncrypted(const Position& at, HeaderBytes& header) = 0;
  // The block those bytes make (the block starts empty).
  virtual int Parse(const Position& at, const HeaderBytes& header, Block& block) = 0;

  bool encrypted_ = false;
};

std::unique_ptr<BlockFormat> MakeRar4Blocks(VolumeSet& volumes, KeyRing& keys, const std::string& charset);
std::unique_ptr<BlockFormat> MakeRar5Blocks(VolumeSet& volumes, KeyRing& keys);

// Little-endian fields and RAR 5 numbers, read in order from a header; a read
// past the end gives 0 and makes Ok() false.
class FieldReader {
 public:
  FieldReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t U8() { return static_cast<uint32_t>(Take(1)); }
  uint32_t U16() { return static_cast<uint32_t>(Take(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Take(4)); }
  uint64_t U64() { return Take(8); }
  // RAR 5: seven bits a byte, low first, the high bit saying more follow.
  uint64_t Number();
  // The next `length` bytes (null, and Ok() false, when they are not there).
  const uint8_t* Bytes(size_t length);
  void Skip(size_t length) { Bytes(length); }
  size_t Position() const { return position_; }
  size_t Left() const { return size_ - position_; }
  bool Ok() const { return ok_; }

 private:
  uint64_t Take(size_t length);
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  bool ok_ = true;
};

// The DOS form of attributes that a Unix mode stands for.
unsigned DosAttributesOfMode(uint32_t mode, bool directory);

// Whether a block can start at `at`: RAR_SUCCESS, RAR_END_ARCHIVE at the end
// of the volume, RAR_BAD_DATA past it.
int BlockStart(VolumeSet& volumes, const Position& at);

// The first bytes of an enciphered header: `leadSize` bytes before its
// blocks (its salt or vector), then its first block. RAR_SUCCESS, or what
// BlockStart answers, or RAR_BAD_DATA when they are not there.
int ReadEncryptedLead(VolumeSet& volumes, const Position& at, uint8_t* lead, size_t leadSize, uint8_t* firstBlock);

// How a try at deciphering a header with the current password went.
enum class HeaderTry { Sound, WrongPassword, Damaged };
// Deciphers a header with the password, asked for when there is none and
// again while `attempt` finds it wrong: RAR_SUCCESS, RAR_BAD_DATA (damaged)
// or RAR_MISSING_PASSWORD (refused, or the same wrong one given again).
template <typename Attempt>
int DecipherWithPassword(KeyRing& keys, Attempt attempt);

template <typename Attempt>
int DecipherWithPassword(KeyRing& keys, Attempt attempt) {
  keys.Begin();
  for (;;) {
    if (!keys.HavePassword()) return RAR_MISSING_PASSWORD;
    switch (attempt()) {
      case HeaderTry::Sound:
        return RAR_SUCCESS;
      case HeaderTry::Damaged:
        return RAR_BAD_DATA;
      case HeaderTry::WrongPassword:
        if (!keys.RejectPassword()) return RAR_MISSING_PASSWORD;
        break;
    }
  }
}

}  // namespace UnRar
