// The engine side of the handler adapter: the engine's lister and extractor
// components behind small interfaces of plain data. The handler classes
// (ArchiveClass_Dozview10) see only these, never the engine's stream
// declarations, whose names the model's own streams share.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Exe/Archive/Engine/dozConsts.h"
#include "Exe/Archive/Engine/dozGbls.h"

class TDozView;
class TDecompressClass;

// ---- probes ------------------------------------------------------------------

// The engine's type detection of a file; atUnknown when it raises.
TArcType GetArchiveType(const std::string& FileName);
// Byte 20 of the 24 bytes at the start of the file's first header (the LHA
// header level); 0 when they cannot be read.
uint8_t ReadLhaHeaderLevel(const std::string& FileName);
// The size of the self-extractor stub resource; 0 when none is registered.
int32_t GetSfxStubSize();

// ---- listing -----------------------------------------------------------------------

// The lister walks archives of this type. Until it walks a type, the type's
// files are left to the other handlers.
bool EngineListsArcType(TArcType Type);

// One entry as the lister reports it.
struct TEngineEntry {
  std::string Name;  // UTF-8, as stored (folders end in "\")
  uint16_t Attributes = 0;
  TDateTime Date = 0;
  int64_t PackedSize = 0;  // without a traditional encryption header
  int64_t UnpackedSize = 0;
  uint8_t Ratio = 0;
  std::string Comment;
  bool Encrypted = false;
  bool CryptoHeaderLeftOut = false;  // PackedSize left out a 12-byte encryption header
  uint32_t Crc = 0;
  std::string MethodName;
};

// Asked for a piece of a set: VolumeName is the engine's guess and Exists
// tells whether that file exists; answers false to give up.
using TEngineNextVolume = std::function<bool(std::string& VolumeName, int32_t VolumeID, bool Exists)>;

class TEngineLister {
 public:
  TEngineLister();
  ~TEngineLister();

  std::function<void(const TEngineEntry& Entry, int64_t Offset)> OnEntry;
  TEngineNextVolume OnNextVolume;

  // Lists every entry, folders included; false when the archive could not
  // be listed at all.
  bool List(const std::string& ArchiveFile, const std::string& TempDir);
  void Cancel();
  bool Cancelled() const;
  TArcType ArcType() const;
  // The archive comment up to its first NUL.
  std::string Comment();

 private:
  std::unique_ptr<TDozView> view_;
};

// ---- extraction ----------------------------------------------------------------------

struct TEngineExtractSettings {
  std::string ArchiveFile;
  std::string ExtractDir;
  std::string TempDir;
  bool UseStoredDirs = true;
  TDateAttribute DateAttribute = daFileDate;
  TOverwriteMode OverwriteMode = omOverwrite;
  std::vector<std::string> FileSpec;
};

struct TEngineExtractEvents {
  std::function<void(const std::string& FileName)> OnBegin;
  std::function<void(uint8_t ByFile, uint8_t ByArchive)> OnProgress;
  std::function<void(const std::string& FileName, std::string& Password, bool& TryAgain)> OnGetPassword;
  // FileName is the output that exists; Mode comes preset.
  std::function<void(const std::string& FileName, TOverwriteMode& Mode)> OnFileExists;
  std::function<void(const std::string& FileName, const std::string& VolumeID, int32_t Code)> OnError;
  TEngineNextVolume OnNextVolume;
};

// The size and date of the entry about to be written, as the replace
// question shows them.
struct TEngineEntryFacts {
  int64_t Size = 0;
  uint32_t DosDateTime = kDefaultPackedDosTime;
};

// One run of the engine's extractor for an archive type.
class TEngineExtraction {
 public:
  // The extractor of the type; null for a type the engine lists but does
  // not extract.
  static std::unique_ptr<TEngineExtraction> Create(TArcType Type);
  explicit TEngineExtraction(std::unique_ptr<TDecompressClass> Engine);
  ~TEngineExtraction();

  // Answers the number of files processed.
  int32_t Run(bool TestOnly, const TEngineExtractSettings& Settings, const TEngineExtractEvents& Events);
  int32_t FailedEntries() const;
  void Cancel();
  bool Cancelled() const;
  // From a password question: end the current entry (ZIP), or let it go on.
  void SetSkipEntry(bool Skip);
  const std::string& ArchiveFile() const;
  TEngineEntryFacts CurrentEntryFacts() const;

 private:
  std::unique_ptr<TDecompressClass> engine_;
  bool skipRequested_ = false;
};
