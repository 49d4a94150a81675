// TUnCab: extracts and tests cabinets, plain or behind a program (atCabExe),
// through the reading half of the cabinet library. The library parses and
// decodes; TUnCab answers its callbacks: the files it reads (the first
// cabinet seen from its start offset, as if it began the file), the files
// it writes (the extraction engine's write path), the notifications that
// choose, name and finish each entry, and the requests for the next cabinet
// of a set.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <set>
#include <string>

#include "Exe/Archive/Engine/dozBaseExtract.h"
#include "Platform/Cabinet/Cabinet.h"

class TStreamCabinetFileHandler;

class TUnCab : public TUnBase {
 public:
  TUnCab();
  ~TUnCab() override;

  void ExtractExternalArchive() override;

  // ---- what the library's callbacks reach (the top extractor of the stack) ----
  intptr_t FileOpen(const std::string& name, int flags, int mode);
  uint32_t FileRead(intptr_t handle, void* buffer, uint32_t count);
  uint32_t FileWrite(const void* buffer, uint32_t count);
  int FileClose(intptr_t handle);
  long FileSeek(intptr_t handle, long distance, int origin);
  intptr_t CountNotify(int type, FDINOTIFICATION& notification);
  intptr_t ExtractNotify(int type, FDINOTIFICATION& notification);

 private:
  enum TAction : uint8_t { kActionNone = 0, kActionSkip = 1, kActionExtract = 2 };

  bool IsCabinetFile(const std::string& name);
  bool CopyCabinet(const std::string& cabinet, bool counting);
  void HandleLibraryError();
  void ReleaseLibrary();
  bool ExtractedWithEarlierCabinet(const FDINOTIFICATION& n) const;
  void RefusePartialEntry(const FDINOTIFICATION& n);
  bool PassedOnResumedCopy(const FDINOTIFICATION& n);
  intptr_t BeginCabEntry(FDINOTIFICATION& n);
  void EndCabEntry(bool completed);
  bool AskNextCabinet(FDINOTIFICATION& n);
  std::string EntryName(const char* raw) const;
  // Runs a step of a callback; an exception is kept for the caller of the
  // library (it cannot pass through the library) and the answer is `failed`.
  template <typename Step, typename Answer>
  Answer Guarded(Step step, Answer failed);

  // Lent to the library for MSZIP folders; outlives FContext.
  std::unique_ptr<CabinetBlockInflater> FBlockInflater;
  void* FContext = nullptr;
  ERF FError{};
  std::unique_ptr<TStreamCabinetFileHandler> FHandler;
  int64_t FStartOffset = 0;
  std::string FFirstCabinet;          // the archive file: seen from FStartOffset
  std::set<intptr_t> FOffsetHandles;  // its open handles
  std::exception_ptr FCallbackFailure;

  // The next cabinet as the current one announces it.
  std::string FNextCabinet;
  bool FTakeAnnouncement = false;
  bool FLaterCabinet = false;  // the run went on past the cabinet it began with

  // A copy of the current cabinet run again after damaged data: the files
  // the copy has been told of, those the copy before it reached, and the
  // folders whose data did not decode.
  int32_t FCopyIndex = 0;
  int32_t FResumeAfter = 0;
  std::set<uint16_t> FDamagedFolders;

  // The current entry.
  std::string FEntryStoredName;
  int64_t FEntrySize = 0;
  int64_t FEntryRemaining = 0;
  uint32_t FEntryDosDate = 0;
  uint32_t FEntryAttributes = 0;
  uint16_t FEntryFolder = 0;
  TAction FAction = kActionNone;
  TStream32* FOutput = nullptr;
  bool FStopAsked = false;
};
