// The engine side of the handler adapter: the engine's lister and extractor
// components behind small interfaces of plain data. The handler classes
// (ArchiveClass_Dozview10) see only these, never the engine's stream
// declarations, whose names the model's own streams share.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Exe/Archive/Engine/dozConsts.h"
#include "Exe/Archive/Engine/dozGbls.h"
#include "Platform/CodePage.h"

class TDozView;
class TDecompressClass;
class TMakeSFX;

// ---- probes ------------------------------------------------------------------

// The engine's type detection of a file; atUnknown when it raises.
TArcType GetArchiveType(const std::string& FileName);
// Byte 20 of the 24 bytes at the start of the file's first header (the LHA
// header level); 0 when they cannot be read.
uint8_t ReadLhaHeaderLevel(const std::string& FileName);
// The size of the self-extractor stub resource; 0 when none is registered.
int32_t GetSfxStubSize();

// ---- self-extractors -------------------------------------------------------------

// Gives the engine a program the main program carries (the stub "ZIPSFX"
// among them) as its resource Name of type "EXE"; Data stays valid for the
// whole run.
void RegisterEngineProgram(const std::string& Name, const void* Data, size_t Size);
// Registrar runs when the engine first asks for a program (most runs never do).
void RegisterEngineProgramsOnDemand(std::function<void()> Registrar);

// The ZIP writer put the stub in front of the archive FileName: its offsets
// are moved by the stub's size so that they count from the start of the file.
void SlideOffsetsBehindStub(const std::string& FileName);

struct TEngineSfxEvents {
  std::function<void(const std::string& FileName, int32_t ECode)> OnError;
  // The bytes of the target written so far.
  std::function<void(int32_t Written)> OnProgress;
  // A file already under the target's name is replaced once the new program
  // is complete (else the run fails on it).
  bool ReplaceExisting = false;
};

// The engine's self-extractor maker (TMakeSFX).
class TEngineSfxMaker {
 public:
  TEngineSfxMaker();
  ~TEngineSfxMaker();

  // Writes the stub and ArchiveFile behind it to TargetFile; see
  // TMakeSFX::MakeSFX.
  bool Make(const std::string& ArchiveFile, const std::string& TargetFile, const TEngineSfxEvents& Events);
  // Stops a run between chunks; Make clears it when it starts.
  void Cancel();
  bool Cancelled() const;

 private:
  std::unique_ptr<TMakeSFX> maker_;
};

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
  // be listed at all. A listing writes no file: it needs no temporary folder.
  bool List(const std::string& ArchiveFile);
  // Asks the listing to stop before its next entry. Any thread may ask; the
  // listing's own thread passes the request on to the walk, whose state
  // stays its own.
  void Cancel();
  // On the listing's thread: a cancel was asked for, or the walk gave up
  // (a piece of the set that nobody gave).
  bool Cancelled() const;
  TArcType ArcType() const;
  // The walk stopped on damage before the archive's end.
  bool Damaged() const;
  // The archive listed is one volume of a set cut into several files.
  bool VolumeOfASet() const;
  // The archive comment up to its first NUL.
  std::string Comment();

 private:
  // On the listing's thread: stops the walk once a cancel was asked for.
  bool PassOnCancel();

  std::unique_ptr<TDozView> view_;
  std::atomic<bool> cancelRequested_{false};
};

// ---- extraction ----------------------------------------------------------------------

struct TEngineExtractSettings {
  std::string ArchiveFile;
  std::string ExtractDir;
  // Names the temporary folder when the run first needs one (a test or an
  // extraction of plain entries never does).
  std::function<std::string()> TempDir;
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
  TDateTime Date = 0;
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
  // The password that last opened an encrypted entry of this run; empty
  // when none did.
  std::string AcceptedPassword() const;
  const std::string& ArchiveFile() const;
  TEngineEntryFacts CurrentEntryFacts() const;
  // The current entry's name inside the archive, as its reader gives it.
  const std::string& CurrentStoredName() const;
  // The current entry is encrypted.
  bool CurrentEntryEncrypted() const;

 private:
  std::unique_ptr<TDecompressClass> engine_;
  bool skipRequested_ = false;
};

// ---- writing -------------------------------------------------------------------------

class TCompressClass;

// The writers a target name can select. A name whose extension has no
// writer of ours (.zoo, .gz, none) selects none.
enum class TEngineWriterKind { None, Zip, Tar, GZip, Bh, Cab, Lha };

// The writer of the target's extension ("." included, any case) by the
// writer table; a leading part of a listed extension selects the first
// entry that begins with it.
TEngineWriterKind WriterKindForExtension(const std::string& Extension);
// The extension is found in the writer table at all (a writer of ours or
// not).
bool WriterTableListsExtension(const std::string& Extension);
// A method name the writer of the target's extension takes (ZIP and the
// others: store, deflate, bzip2, ppmd; a self-extractor, ".exe": store,
// deflate; BH: store, deflate, bzip2, fuse; CAB: store, mszip); empty names
// the writer's default.
bool IsKnownWriteMethod(const std::string& Extension, const std::string& Name);

struct TEngineWriteSettings {
  std::string ArchiveFile;
  std::string RootPath;  // stored names are relative to it
  std::string TempDir;
  uint8_t Level = 2;  // 0 store, 1 fast, 2 normal, 3 extra
  std::string Method;  // IsKnownWriteMethod; empty: the writer's default
  std::string Password;
  std::vector<std::string> FileSpec;  // files to add, or entry names to delete
  bool Delete = false;
  bool Afresh = false;  // an archive under the name is replaced whole, not read
  bool UseFileScan = false;  // false: every FileSpec line is one file, taken literally
  bool RecurseDirs = true;
  bool StoreEmptySubDirs = true;
  std::string DefaultExt;  // GZIP: the extension that replaces the source's
};

struct TEngineWriteEvents {
  std::function<void(const std::string& FileName)> OnBegin;
  std::function<void(uint8_t ByFile, uint8_t ByArchive)> OnProgress;
  // FileName is the entry in the archive, NewFileName the file on disk.
  std::function<void(const std::string& FileName, const std::string& NewFileName, TDateTime Date, TDateTime NewDate,
                     int64_t FileSize, int64_t NewFileSize, bool& Replace)>
      OnReplaceFile;
  // Empty: errors are not reported.
  std::function<void(const std::string& FileName, int32_t Code)> OnError;
};

// One run of an engine writer (the update engine) on a target.
class TEngineWriter {
 public:
  explicit TEngineWriter(TEngineWriterKind Kind);
  ~TEngineWriter();

  // Answers the number of files written (entries deleted), 0 when cancelled
  // or failed.
  int32_t Run(const TEngineWriteSettings& Settings, const TEngineWriteEvents& Events);
  void Cancel();
  bool Cancelled() const;

 private:
  TEngineWriterKind kind_;
  std::unique_ptr<TCompressClass> engine_;
};

// The bytes written so far to the temporary archive the update engine
// reported through its hook.
int64_t TempArchivePosition(TStream32* TempArchive);

// ---- comments ----------------------------------------------------------------------

// In-place comment editing of a ZIP archive by the ZIP writer; nothing is
// recompressed. The archive comment is read and written as the archive's
// 8-bit bytes; an entry comment is given as UTF-8 text.
// The archive comment up to its first zero byte; empty for none, for a file
// that is no ZIP archive or cannot be opened.
std::string ReadZipArchiveComment(const std::string& ArchiveFile);
// What went wrong while a comment was written: the file and the engine's
// message number.
using TEngineCommentError = std::function<void(const std::string& FileName, int32_t Code)>;
// Replaces the archive comment with Stored (a zero byte the caller wants
// stored is part of its bytes); false, with the reason given to OnError and
// the archive unchanged, when it cannot be read as a ZIP archive, the bytes
// are longer than the format holds (said in the bytes a Hangul syllable
// takes in Stored's encoding), or the new archive could not be written (a
// read-only archive is not).
bool WriteZipArchiveComment(const std::string& ArchiveFile, const Platform::EncodedStoredText& Stored,
                            const TEngineCommentError& OnError);
// The bytes a comment (UTF-8 text) is stored as: the Korean code page when it
// holds the whole text, as Korean tools read it; otherwise UTF-8 (utf8 set),
// which the listing reads back as it was written, so that no character turns
// into '?'.
Platform::EncodedStoredText ZipCommentBytes(const std::string& Text);
// Replaces the comment of the entry at EntryNumber in the central directory
// with Text (UTF-8), stored as ZipCommentBytes gives it, or in UTF-8 for an
// entry marked as UTF-8; a number outside the directory changes nothing.
// False, with the reason given to OnError, in the cases of
// WriteZipArchiveComment.
bool WriteZipEntryComment(const std::string& ArchiveFile, int32_t EntryNumber, const std::string& Text,
                          const TEngineCommentError& OnError);
