// TBlakHole writes BH archives through the update engine: each entry a
// 37-byte header, the name and the data, stored, deflated, bzip2-packed or
// LZH-packed ("fuse"), with traditional ZIP encryption when a password is set.
// The header is written first with placeholder values and again once the
// data is out.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Exe/Archive/Engine/dozBaseCompress.h"
#include "Exe/Archive/Engine/dozUnBH.h"

class TBlakHole : public TCompressClass {
 public:
  TBlakHole();
  void SetArcType(TArcType value) override;
  // Store, deflate, fuse (LZH) or bzip2; any other method leaves it unchanged.
  void SetCompressMethod(TCompressMethod value) override;

  TSeedKeys SeedDataKeys{TKeySetKind::Data};
  TSeedKeys SeedHeaderKeys{TKeySetKind::Header};

 protected:
  int32_t GetHeadSize() const override { return TBhHeader::kSize; }
  bool ReadArchiveHeaders(TStream32& archive) override;
  void PutFileInfo(std::vector<uint8_t>& headerCopy, const TEntryFileInfo& info) override;
  TEntryFileInfo GetFileInfo(int32_t index) override;
  void CopyOldEntry(int32_t index) override;
  void CopyRenamedEntry(int32_t index) override;
  bool CompressEntry(int32_t index) override;
  void WriteEmptyArchive(TStream32& /*stream*/) override {}
  // BH has no directory: the run is committed when something was written.
  bool WriteCentralDirectory() override { return !GetCancel(); }
  // The new archive is read back: a moved file goes only when its entry
  // passes its check there.
  std::vector<bool> VerifyMovedFiles() override;

 private:
  struct TNewEntry {
    std::array<uint8_t, TBhHeader::kSize> Header{};
    std::string Name;
    std::string Extra;  // the extra area after the name
    int64_t Size = 0;
    bool Encrypted = false;
    uint8_t Method = 0;
    uint32_t Crc = 0;
  };
  void InitHeader(TNewEntry& entry, const TEntryFileInfo& info);
  void SetHeaderSizes(TNewEntry& entry, int64_t packed);
  // The data by method; answers the bytes written (encryption header included).
  int64_t WriteData(TNewEntry& entry, TStream32& source);
  int64_t StoreData(TNewEntry& entry, TStream32& source, const TEncryptionHeader& encryption);
  int64_t DeflateData(TNewEntry& entry, TStream32& source);
  int64_t BZip2Data(TNewEntry& entry, TStream32& source);
  int64_t FuseData(TNewEntry& entry, TStream32& source);
  void DropEntryFrom(int64_t headerStart);
  int64_t OldEntrySize(int32_t index, TBhHeader& header);
  // The stored names of the new archive's entries that pass their check.
  std::set<std::string> EntriesPassingTheirCheck();

  // The deflate memory every new entry of the run reuses.
  TDeflateWorkspace FDeflateWork;
};
