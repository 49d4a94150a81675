// The archive engine seen as handler classes of the archive model: a lister
// over the engine's lister component TDozView and an extracter over the
// engine's extractors, asked before every other format's classes. The
// engine works on UTF-8 names; names are converted here, at the border.
//
// Every engine type reaches the model through these classes, in one place
// (ArchiveClass_Dozview10Engine.cpp): a type is offered once the lister
// walks it (EngineListsArcType) and extracts once its extractor has a row in
// the extractor table.
#pragma once

#include "Exe/Archive/Engine/ArchiveClass_Dozview10Engine.h"
#include "Exe/Archive/HandlerProgress.h"
#include "Exe/Archive/MFClasses.h"

#include <QString>
#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// ---- probes ------------------------------------------------------------------

// GetArchiveType and GetSfxStubSize: ArchiveClass_Dozview10Engine.h.

// The header level of an LHA archive (byte 20 of its first header); 0 for
// an ".iso" name or a file that cannot be read.
uint8_t GetLhaHeaderLevel(const QString& FileName);

// ---- split ZIP sets ------------------------------------------------------------

// The last piece of a split set whose first piece is Name itself (no ".z01"
// beside it): the highest of Name's ".z02", ".z03", ... in an unbroken run,
// or Name when there is no ".z02".
QString FindLastZipVolume(const QString& Name);

// How a lister or extracter names the pieces of a split ZIP set.
struct TZipVolumeNames {
  QString GivenName;                // the name the caller handed over (a numbered piece's .zip)
  bool ZipFirstVolumeMode = false;  // piece 1 is GivenName itself

  // Remembers Name and answers the file the engine opens: the last piece
  // (it holds the directory) when Name is the first piece of a set without
  // ".z01" or a numbered piece (".z01", ".z02" ...) of a set ending in
  // ".zip", else Name.
  QString Resolve(const QString& Name);
  // The file of piece VolumeNumber: GivenName for piece 1 in first-volume
  // mode, else GivenName with ".zNN" (two digits at least) when it exists.
  bool FindVolumeName(int32_t VolumeNumber, QString& FileName) const;
  // The engine asks for a piece (OnNextVolume): a piece that exists is
  // taken; otherwise a name of the set, else NextVolumeQueryProc when MayAsk;
  // False when nobody gives one, and that piece becomes MissingVolume.
  bool AnswerNextVolume(std::string& VolumeName, int32_t VolumeID, bool FExists, bool MayAsk);
  // The error window's line for MissingVolume: it cannot be opened.
  QString MissingVolumeLine() const;

  // The piece a run asked for that nobody gave; the run stopped short of
  // the entries in it. Empty while every piece asked for came.
  QString MissingVolume;
};

// ---- handler classes --------------------------------------------------------------

class TDozViewLister : public TLister {
 public:
  TDozViewLister();
  ~TDozViewLister() override;

  // An existing file (not ".iso", ".001", ".ai") of an engine type other
  // than Base64, bzip2 and RAR, and no level-3 LHA archive.
  static bool CanList(const QString& FileName);
  static const TExtracterClass* ExtracterClass();

  void SetArchiveFile(const QString& FileName) override;
  // 0 listed, 1 cancelled, 2 a gzip wrapper (InnerFileName set), 3 failed.
  uint8_t List() override;
  void Abort() override;

  // Every entry added to the file list keeps in Number its position among
  // the engine's entries, and in HandlerText the engine's method name.
  std::unique_ptr<TEngineLister> Engine;
  TZipVolumeNames Volumes;

 private:
  void ReadToFileList(const TEngineEntry& Entry);
  void ReadToReceiver(const TEngineEntry& Entry);
  void AdvanceProgress(int64_t Offset);
  void ReadArchiveComment();
  // The text of the last entry when it equals it, so that entries share
  // one copy of their method name and folder.
  static QString Shared(QString& last, QString text);
  int32_t entriesRead_ = 0;
  // One text per method name, shared by every entry of that method.
  std::map<std::string, TRareValue<QString>> methodTexts_;
  QString lastPath_;
};

class TDozViewExtracter : public TExtracter {
 public:
  TDozViewExtracter();
  ~TDozViewExtracter() override;

  // An existing file (not ".iso", ".001", ".ai") of a type the engine
  // extracts, other than Base64, bzip2 and RAR, and no level-3 LHA archive.
  static bool CanExtract(const QString& FileName);
  static bool CanTest(const QString& FileName) { return CanExtract(FileName); }
  // The engine trims the folders of the names it writes.
  static QString WrittenName(const QString& Name);

  void SetArchiveFile(const QString& FileName) override;
  // By entry number for the ZIP family, else by name.
  uint8_t SelectionMode() override;
  // A ZIP archive in one file (or behind a self-extractor): its tester and
  // its extracter walk the central directory themselves and report a
  // damaged one.
  bool RunsWithoutListing() override;
  // True when at least one file was processed, every entry succeeded and
  // the run was not cancelled. Per-entry problems reach the error window.
  bool Extract(bool TestOnly) override;
  void Abort() override;

  std::unique_ptr<TEngineExtraction> Engine;  // during Extract only
  QString LastPasswordFile;
  int32_t PasswordPrompts = 0;
  TArcType ArcType = atNA;
  bool OverwriteAll = false;
  bool ExtractCancelled = false;
  TZipVolumeNames Volumes;
  std::string CurrentFile;
  bool TestOnly = false;

 private:
  void SetHooks();
  TEngineExtractSettings EngineSettings() const;
  TEngineExtractEvents EngineEvents();
  void PrepareSelection();
  bool IsEntrySelected(int32_t Number) const;
  void EntryProgress(int32_t Number);
  void ExtractBegin();
  void EngineBegin(const std::string& FileName);
  void EngineProgress(uint8_t ByFile, uint8_t ByArchive);
  void EngineGetPassword(const std::string& FileName, std::string& Password, bool& TryAgain);
  void EngineFileExists(const std::string& FileName, TOverwriteMode& Mode);
  void OutputKept(const std::string& FileName);
  void EngineError(const std::string& FileName, const std::string& VolumeID, int32_t ECode);
  void EngineNextVolume(std::string& VolumeName, int32_t VolumeID, bool FExists, bool& Cancel);
  bool IsArchiveOpenReport(const std::string& FileName, const std::string& VolumeID) const;
  QString EntryPathOf(const std::string& FileName) const;
  // Names each entry of a selection by name that nothing in the archive
  // answered, when the run wrote nothing and said nothing.
  void ReportUnmatchedSelection(int32_t Processed, uint64_t ReportedBefore);
  int32_t ShownCode(int32_t ECode) const;

  std::vector<bool> selected_;  // by engine entry number; empty with AllFiles
  std::string unwrittenOutput_;  // the output of this entry that could not be made
  TRunOutputs outputs_;          // of the entries before the current one
  bool currentKept_ = false;     // the current entry's output was kept
};

// Creates archives, adds files to them and deletes entries through the
// engine's writers: ZIP, JAR and self-extracting ZIP (".exe") targets by the
// ZIP writer, TAR targets by the TAR writer.
class TDozViewCompressor : public TCompressor {
 public:
  TDozViewCompressor();
  ~TDozViewCompressor() override;

  // Not an ".iso", ".tgz" or ".rar" name; an existing file of a ZIP, CAB,
  // TAR, BH or LHA type (no level-3 LHA), or a GZIP file under a name whose
  // extension selects a writer; or a new name whose extension the writer
  // table lists.
  static bool CanCompress(const QString& FileName);
  // An existing ZIP or LHA archive (no level-3 LHA).
  static bool CanModify(const QString& FileName);

  bool CanWriteAfresh() const override { return true; }
  void Compress() override;
  void Delete() override;
  void Abort() override;

  // The writer's method name (store, deflate, bzip2, ppmd); empty: by Level.
  QString Method;
  // What the last run answered: files written, or entries deleted.
  int32_t Processed = 0;
  bool ReplaceAllAnswer = false;

 private:
  // The writer of that kind, or, for none, an error line that ends the run.
  bool CreateEngine(TEngineWriterKind Kind);
  TEngineWriteSettings Settings() const;
  // Every failure of adding and deleting reaches the error window.
  TEngineWriteEvents Events();
  void EngineReplaceFile(const std::string& NewFileName, TDateTime Date, TDateTime NewDate, int64_t FileSize,
                         int64_t NewFileSize, bool& Replace);
  void UpdateBegin();
  void TempArchiveStream(TStream32* Stream);
  void TimerTick();
  void FinishRun(bool Nudge);
  void ReportNamesTakingNothing() const;
  void SlideSelfExtractor() const;

  std::unique_ptr<TEngineWriter> Writer;
  TStream32* TempStream = nullptr;
  std::unique_ptr<QTimer> Timer;
};

// Makes ".tgz" archives in two steps: a TAR file beside the target, then
// that file packed with GZIP. It neither modifies nor deletes.
class TTGZCompressor : public TCompressor {
 public:
  static bool CanCompress(const QString& FileName);
  static bool CanModify(const QString&) { return false; }

  void Compress() override;
  void Delete() override {}
  void Abort() override;

  // The first free name of FolderOfArchive/Name.tar, Name (2).tar, ...; a
  // "\" of the archive's name becomes "_".
  QString MakeTempTarName() const;
  // Removes the TAR a running compression wrote as its first step and has
  // not yet packed: when the compression ends, and for a program that is
  // told to end.
  static void RemoveTarUnderWay();

  bool ReplaceAllAnswer = false;
  bool TarStep = false;

 private:
  // One step's run; its problems with the TAR (TarName, the engine's name of
  // the file between the steps) are told as problems with the archive, the
  // name the user gave.
  bool RunStep(TEngineWriterKind Kind, const TEngineWriteSettings& Settings, const std::string& TarName);
  std::unique_ptr<TEngineWriter> Writer;
  static inline QString tarUnderWay_;
};

// Reads and writes the archive comment of a ZIP archive and the comment of
// one entry, in place. Comments are stored in the system code page; the
// archive comment is stored with one zero byte after the text.
class TDozViewComment : public TComment {
 public:
  // A ZIP archive (plain, self-extracting, split); no JAR archive.
  static bool CanComment(const QString& FileName);

  QString GetComment() override;
  // False when the archive cannot be read as a ZIP archive, the text does not
  // fit the format's comment length, or the changed archive could not be
  // written.
  bool SetComment(const QString& Text) override;
  // EntryNumber is the entry's position in the central directory; a number
  // outside it changes nothing. False as for SetComment.
  bool SetFileComment(int32_t EntryNumber, const QString& Text) override;

 private:
  // Sends the engine's problems to the error list.
  static TEngineCommentError CommentErrorReport();
};

// Makes self-extracting programs of ZIP archives through the engine's maker:
// the stub followed by the archive, its offsets moved by the stub's size,
// executable. Problems reach the error window.
class TDozViewSFX : public TSFX {
 public:
  TDozViewSFX();
  ~TDozViewSFX() override;

  // An existing ZIP archive (not a self-extractor already, not a JAR).
  static bool CanMakeSFX(const QString& FileName);

  void Abort() override;
  // Asks for the target through SaveFileQueryProc (proposed: FileName with
  // ".exe"); the chosen name gets the extension ".exe" and replaces a file
  // of that name. Nothing happens when nobody answers.
  void MakeSFX(const QString& FileName, const QString& PlaceName) override;
  // Writes the self-extractor of FileName to TargetName exactly as named,
  // replacing a file of that name once the new one is complete: what MakeSFX
  // does once a name is chosen.
  void MakeSFXAs(const QString& FileName, const QString& TargetName);
  // One self-extractor beside every archive of the list, named by
  // MakeSfxTargetName; a cancel stops the list.
  void MakeSFXFiles(const QStringList& List) override;

  // Folder + name without extension + ".exe", or the first free
  // "name (n).exe" with n = 2, 3, ... when a file or folder has that name.
  static QString MakeSfxTargetName(const QString& ArchiveName);

  std::unique_ptr<TEngineSfxMaker> Maker;

 private:
  // ReplaceExisting: a file under TargetName is replaced (else the run fails
  // on it: the name was chosen free).
  void Run(const QString& ArchiveName, const QString& TargetName, bool ReplaceExisting);
};

// Registers the lister and the extracter (first in their registries: call
// before every other format's registration).
void RegisterDozViewHandlers();
// Registers the ZIP-family compressor, then the TGZ compressor.
void RegisterDozViewCompressors();
// Registers the comment class.
void RegisterDozViewComment();
// Registers the self-extractor class (the last of the adapter's classes).
void RegisterDozViewSFX();
