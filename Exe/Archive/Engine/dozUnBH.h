// TUnBh, the BH extractor: entries of 37-byte headers, stored, LZH (methods 1
// and 3), deflated (2 and 8) and bzip2 (12), with traditional ZIP encryption.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Exe/Archive/Engine/dozBaseExtract.h"

// The fixed header of a BH entry.
struct TBhHeader {
  static constexpr int kSize = 37;
  static constexpr uint8_t kEncrypted = 0x01;
  static constexpr uint8_t kCheckByTime = 0x08;

  uint16_t HeaderLength = 0;
  uint8_t Version = 0;
  uint8_t Flags = 0;
  uint8_t Method = 0;
  uint32_t DosDate = 0;
  uint32_t PackedSize = 0;  // the 12-byte encryption header included
  uint32_t UnpackedSize = 0;
  uint32_t Crc32 = 0;
  uint16_t Attributes = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;

  bool Encrypted() const { return (Flags & kEncrypted) != 0; }
  // From the header's start to the next one.
  int64_t EntrySize() const { return kSize + int64_t{NameLength} + ExtraLength + PackedSize; }
};

// Reads the fixed header and the name at `position`; false where there is no
// entry (no signature, a header length of 0, or the file ends).
bool ReadBhHeader(TStream32& stream, int64_t position, TBhHeader& header, std::string& rawName);
// The format has no end marker: a walk ends where no header begins. A header
// that begins at `position` but is cut off by the end of the file (its fixed
// part or its name) is damage, not that end.
bool BhHeaderCutShortAt(TStream32& stream, int64_t position);
// The entry's name as text, read right after ReadBhHeader: the stored bytes
// in the legacy code page, unless the extra area that follows them holds a
// Unicode path block for these bytes (what the BH writer adds to a name it
// stores in UTF-8, since the format has no mark for UTF-8 names).
std::string ReadBhEntryName(TZipCommon& reader, TStream32& stream, const TBhHeader& header,
                            const std::string& rawName);

class TUnBh : public TUnBase {
 public:
  void ExtractArchive(TStream32& archive) override;
  // The password's 12-byte check: the last deciphered byte is the high byte
  // of the CRC as stored, or of the time with flag bit 3.
  bool TestPasswordHeader(const std::array<uint8_t, 12>& header) override;

  TSeedKeys SeedDataKeys{TKeySetKind::Data};
  TSeedKeys SeedHeaderKeys{TKeySetKind::Header};

 private:
  struct TListed {
    int64_t Offset = 0;
    uint16_t Attributes = 0;
  };
  void ExtractEntry(TStream32& archive, const TBhHeader& header, int64_t dataStart);
  // The decoder of the entry's method; the CRC-32 register holds the register
  // of the decoded bytes afterwards.
  void Decode(TStream32& archive, const TBhHeader& header, TStream32*& output, bool decrypt);

  std::vector<TListed> FListed;
  TBhHeader FHeader;
};
