// TGZip, the GZIP writer: every selected file is compressed into a GZIP file
// of its own (one member: header with the stored name, raw deflate data, the
// CRC-32 and the size). Each output is written in full under a temporary name
// beside it and only then takes the output's name, so an existing file is
// replaced only by a complete one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Exe/Archive/Engine/dozBaseCompress.h"
#include "Exe/Archive/Engine/dozFileScan.h"

// How an output name is made from the source's: its extension replaced by
// DefaultExt only when the output would be the source itself (exNone), always
// replaced (exAppendGZ), or its last character turned into "_" (exUnderScore).
enum TGZipExt : uint8_t { exNone, exAppendGZ, exUnderScore };

class TGZip : public TCompressClass {
 public:
  TGZip();

  // Answers the number of files written.
  int32_t Compress() override;
  void SetArcType(TArcType /*value*/) override { FArcType = atGZip; }

  TGZipExt Extension = exAppendGZ;

 protected:
  // The update engine's per-entry operations have no part in a GZIP run.
  int32_t GetHeadSize() const override { return 0; }
  bool ReadArchiveHeaders(TStream32&) override { return false; }
  void PutFileInfo(std::vector<uint8_t>&, const TEntryFileInfo&) override {}
  TEntryFileInfo GetFileInfo(int32_t) override { return {}; }
  void CopyOldEntry(int32_t) override {}
  void CopyRenamedEntry(int32_t) override {}
  bool CompressEntry(int32_t) override { return false; }
  void WriteEmptyArchive(TStream32&) override {}
  bool WriteCentralDirectory() override { return false; }

 private:
  struct TFound {
    std::string Path;
    std::string StoredName;
    TFindData Data;
  };
  std::string OutputNameFor(const TFound& file, const std::string& folder, size_t found) const;
  // False when the whole run must end.
  bool MayWrite(const std::string& output, const TFound& file, bool& skip);
  bool CompressFile(const TFound& file, const std::string& output);
  void ReportMember(const TFound& file, const std::string& output);
  bool WriteMember(TStream32& source, TStream32& target, const std::string& storedName, uint32_t unixTime,
                   int64_t size);
};
