// TUnRar: RAR archives read through the outside RAR library (libunrar35.so),
// which parses and decodes the data. The library is bound by name once, with
// substitute functions when it is missing (opening then fails and a flag says
// so); the lister hands RAR archives to ListArchive, which fires the lister's
// OnRead for every wanted entry. Extract and Test run through the same walk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Exe/Archive/Engine/dozBaseExtract.h"
#include "Exe/Archive/Engine/dozUnRarLibrary.h"


struct RarHeaderDataEx;

class TUnRar : public TUnBase {
 public:
  // Modes of the library callback.
  static constexpr uint8_t kModeTest = 1;
  static constexpr uint8_t kModeExtract = 2;
  static constexpr uint8_t kModeList = 3;

  TUnRar();
  ~TUnRar() override;

  // The listing step: walks every header, reports wanted entries through the
  // lister's OnRead and adds them to the totals. Answers the wanted entries;
  // raises 25260 when the library is missing.
  int32_t ListArchive();
  void ExtractExternalArchive() override;

  // The component whose OnRead fires and whose entry fields are set (the
  // lister that handed the archive over); this one when null.
  TZipCommon* Lister = nullptr;
  // Offsets handed to OnRead are estimates: the library gives no positions.
  int64_t EstimatedHeaderPosition = 0;

  // The library callback's work (public for the callback trampoline).
  int OnLibraryMessage(unsigned message, intptr_t p1, intptr_t p2);

 private:
  void* OpenForRun(unsigned openMode);
  void ReportEntry(TZipCommon& target, int64_t packedGathered);
  std::string EntryName() const;
  bool Wanted(const std::string& name);
  void ExtractEntries(void* handle);
  // Reports a library result (table of UnRarResultMessage) with a name.
  void ReportResult(int code, const std::string& name);

  uint8_t FMode = kModeList;
  int64_t FEntryBytesDone = 0;
  std::unique_ptr<RarHeaderDataEx> FHeader;
};

// The lister's hand-over: lists the lister's RAR archive with its file patterns,
// password and volume events and ShowEmptyDirs, firing its OnRead, and takes
// the counts and totals back. Without the library nothing is listed and no
// error reaches the lister.
void ListRarForLister(TZipCommon& lister);
