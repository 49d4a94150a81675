// TMakeCab: writes cabinets through the writing half of the cabinet library.
// The update engine collects the files; each is handed to the library, which
// compresses it and lays the cabinet out; the finished cabinet replaces the
// archive. A cabinet is always written afresh: entries of an existing one are
// not kept.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Exe/Archive/Engine/dozBaseCompress.h"
#include "Exe/Archive/Engine/dozCabGbls.h"
#include "Platform/Cabinet/Cabinet.h"

// The compression the writer uses under cmQuantum.
enum TCompressionType : uint8_t { ctStore, ctMsZip, ctLzx };

using TOnGetNextCabinet = std::function<void(TZipCommon& sender, CCAB& cabParameters, std::string& newCabFileName,
                                             uint32_t previousCabEstimatedSize, bool& abortCreation)>;

class TMakeCab : public TCompressClass {
 public:
  TMakeCab();
  ~TMakeCab() override;

  void SetArcType(TArcType value) override;
  // cmStore, cmMsZip, cmLzx and cmQuantum; any other method keeps the one set.
  void SetCompressMethod(TCompressMethod method) override;
  int32_t LzxLevel() const { return FLzxLevel; }
  void SetLzxLevel(int32_t value);          // kept within 15..21
  int32_t QuantumLevel() const { return FQuantumLevel; }
  void SetQuantumLevel(int32_t value);      // kept within 1..7
  int32_t QuantumMemory() const { return FQuantumMemory; }
  void SetQuantumMemory(int32_t value);     // kept within 10..21
  TCompressionType QuantumType = ctMsZip;
  bool FailOnIncompressible = true;
  TOnGetNextCabinet OnGetNextCabinet;

  // The library's compression value for the method set, and its name.
  TCOMP CompressionType() const;
  std::string MethodText() const;

  // ---- what the library's callbacks reach --------------------------------------
  intptr_t FileOpen(const std::string& name, int flags, int mode, int& err);
  uint32_t FileRead(intptr_t handle, void* buffer, uint32_t count, int& err);
  uint32_t FileWrite(intptr_t handle, const void* buffer, uint32_t count, int& err);
  int FileClose(intptr_t handle, int& err);
  long FileSeek(intptr_t handle, long distance, int origin, int& err);
  int FileDelete(const std::string& name, int& err);
  bool TempFileName(char* buffer, int size);
  // Status of the cabinet write: the file bytes the library compressed since
  // its last report move the progress; -1 stops the library once cancelled.
  long WriteStatus(unsigned type, int64_t fileBytes);
  intptr_t OpenInfo(const std::string& name, uint16_t& date, uint16_t& time, uint16_t& attributes, int& err);
  bool NextCabinet(CCAB& parameters, uint32_t previousSize);

 protected:
  void UpdateArchive() override;
  int32_t GetHeadSize() const override { return kCabHeadSize; }
  bool ReadArchiveHeaders(TStream32& archive) override;
  void PutFileInfo(std::vector<uint8_t>& headerCopy, const TEntryFileInfo& info) override;
  TEntryFileInfo GetFileInfo(int32_t index) override;
  void CopyOldEntry(int32_t) override {}
  void CopyRenamedEntry(int32_t) override {}
  bool CompressEntry(int32_t index) override;
  void WriteEmptyArchive(TStream32&) override {}
  bool WriteCentralDirectory() override;
  void PrepareTempArchive() override;

 private:
  static constexpr int32_t kCabHeadSize = 36;
  void DestroyContext();
  void ReportLibraryFailure(const std::string& name);
  uint32_t SourceEndedEarly(int& err);
  void BeginWriteProgress();
  void ShowWriteProgress(int64_t fileBytes);

  TStreamCabinetFileHandler FHandler;
  void* FContext = nullptr;
  ERF FError{};
  CCAB FParameters{};
  std::string FLibraryCabinetName;  // the cabinet as the library names it in FileOpen
  int32_t FLzxLevel = 21;
  int32_t FQuantumLevel = 7;
  int32_t FQuantumMemory = 21;
  intptr_t FSourceHandle = -1;  // the source file being read
  int64_t FEntryRemaining = 0;
  bool FEntryReported = false;  // the entry's failure was reported by a callback
  bool FWriteFailed = false;    // a write of the run failed (a full disk, a size limit)
  std::vector<int64_t> FTakenSizes;  // bytes of each file the library took, in order
  int64_t FWriteTotal = 0;
  size_t FWritingEntry = 0;  // the file being compressed, an index into FTakenSizes
  int64_t FWrittenOfEntry = 0;
};
