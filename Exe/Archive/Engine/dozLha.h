// TLha, the LHA writer: new entries are written with level-0 headers (level
// 1 when the name is too long for level 0) as -lh5-, -lh6- or -lh0-; the
// entries of an existing archive are copied whole, header included, so
// entries of any level another program wrote reach the new archive intact.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Exe/Archive/Engine/dozBaseCompress.h"
#include "Exe/Archive/Engine/dozLzh.h"

class TLha : public TCompressClass {
 public:
  TLha();

  void SetArcType(TArcType value) override;

 protected:
  // The header copy: the 22 fixed bytes and the CRC-16.
  int32_t GetHeadSize() const override { return kLzhFixedSize + 2; }
  bool ReadArchiveHeaders(TStream32& archive) override;
  void PutFileInfo(std::vector<uint8_t>& headerCopy, const TEntryFileInfo& info) override;
  TEntryFileInfo GetFileInfo(int32_t index) override;
  void CopyOldEntry(int32_t index) override;
  void CopyRenamedEntry(int32_t index) override;
  bool CompressEntry(int32_t index) override;
  void WriteEmptyArchive(TStream32& /*stream*/) override {}
  bool WriteCentralDirectory() override;

 private:
  // Where an old entry lies in the old archive.
  struct TOldSpan {
    int64_t Start = 0;
    int64_t Length = 0;
    int64_t DataPos = 0;
    int64_t DataSize = 0;
  };
  TLzhHeaderInfo InfoOf(int32_t index) const;
  // Writes the header of info at the output's position; its length.
  int64_t WriteHeader(const TLzhHeaderInfo& info);
  void RecordHeader(int32_t index, const TLzhHeaderInfo& info);
  // Encodes the source after the header; false when it must be stored.
  bool Encode(TStream32& source, int64_t size, TLzhHeaderInfo& info, int64_t headerLength);
  bool Store(TStream32& source, int64_t size, TLzhHeaderInfo& info);
  bool WriteFileEntry(int32_t index, const std::string& name);

  std::vector<TOldSpan> FOldSpans;  // by header-list index, old entries only
};
