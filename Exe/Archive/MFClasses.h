// The archive model's shared classes: the handler bases every format derives
// from with their class registries, the open-archive document, and the file
// streams that move progress bars as bytes pass.
#pragma once

#include "Exe/Archive/MFFileList.h"
#include "Exe/Archive/MFFolders.h"
#include "Exe/Archive/UserInterface_Progress.h"
#include "Platform/FileSystem.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace Platform {
class SafeJoiner;
}

// File-open modes of the streams.
enum : uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmCreate = 0xFF00,  // create, or empty an existing file
};

// A stream's file could not be opened or created.
class EFOpenError : public std::runtime_error {
 public:
  explicit EFOpenError(const QString& FileName, const QString& Reason);
};

// The largest output the stream pre-sizes to its expected length.
inline constexpr int64_t MaxMappedSize = 52428800;

// Where extracted entries are written. After every write, the bytes written
// since the last report are added to ProgressA and then ProgressB (either may
// be null). Without a file name the stream only counts (the sink of a test
// run). With UseMapping and a MappingSize up to MaxMappedSize the file is
// first given MappingSize bytes (zeros) and then written from its start, so
// it ends up that long even when fewer bytes arrive; bytes beyond MappingSize
// simply extend the file. Nothing is memory-mapped: a full disk then fails a
// write instead of killing the process.
class TWriteProgressFileStream : public QIODevice {
 public:
  TWriteProgressFileStream(const QString& FileName, uint16_t Mode, TProgress* ProgressA, TProgress* ProgressB,
                           bool UseMapping = false, int64_t MappingSize = 0);
  ~TWriteProgressFileStream() override;

  bool NullSink() const { return nullSink_; }
  bool Mapped() const { return mapped_; }
  // Bytes taken so far (in every mode).
  int64_t Written() const { return written_; }
  // Why the file refused a write (errno), 0 while every write was taken.
  int WriteError() const { return writeError_; }

  bool isSequential() const override { return false; }
  qint64 size() const override;
  bool seek(qint64 Position) override;

 protected:
  qint64 readData(char* Data, qint64 MaxSize) override;
  qint64 writeData(const char* Data, qint64 Size) override;

 private:
  void Report(int64_t Position);
  QFile file_;
  TProgress* progressA_;
  TProgress* progressB_;
  bool nullSink_;
  bool mapped_ = false;
  int64_t written_ = 0;
  int64_t lastReported_ = 0;
  int writeError_ = 0;
};

// A whole input file read with a bar: the bar's maximum is the file's size and
// its position follows every read.
class TReadProgressFileStream : public QIODevice {
 public:
  TReadProgressFileStream(const QString& FileName, uint16_t Mode, TProgress* Progress);

  bool isSequential() const override { return false; }
  qint64 size() const override { return file_.size(); }
  bool seek(qint64 Position) override;

 protected:
  qint64 readData(char* Data, qint64 MaxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QFile file_;
  TProgress* progress_;
};

// ---------------------------------------------------------------------------
// Handler bases

class TExtracterClass;
class TListerClass;

// Results of TLister::List (and, but for 5, of TMofra::Open).
enum : uint8_t {
  lrListed = 0,
  lrFailed = 1,
  lrSingleFile = 2,  // one inner file, named in InnerFileName, to unpack and open
  lrUnsupported = 3,
  lrCannotOpen = 4,
  lrTryNextClass = 5,  // this class cannot list the file: try NextClass
};

// The error window's line about a file (a damaged archive, a joined file
// of the wrong size): "<" its file name ">" TAB Text.
QString FileErrorLine(const QString& File, const QString& Text);
// The same line naming what Name says, a path included.
QString NamedErrorLine(const QString& Name, const QString& Text);

// The plain file FileName names now (following links) as the file system
// knows it; nothing when it is not a plain file.
std::optional<Platform::TFileIdentity> IdentityOf(const QString& FileName);

// An entry's name as a name mask that matches that name alone: the mask
// characters "[", "*" and "?" in it stand for themselves ("a[1].txt" no
// longer names "a1.txt").
QString LiteralNameMask(const QString& Name);

// Reads an archive's directory into FileList (or only names into Names).
class TLister {
 public:
  virtual ~TLister() = default;

  uint8_t OpenFlag = 0;
  bool CheckSetup = false;  // remember the first entry named "setup.exe"
  bool Preview = false;     // no message pumping, no message boxes
  TProgress* Progress = nullptr;
  QString ArchiveFile;
  TFileList* FileList = nullptr;  // borrowed
  QStringList* Names = nullptr;   // borrowed; names-only listing
  QString SetupFile;
  const TListerClass* NextClass = nullptr;
  QString InnerFileName;
  QString Comment;
  // The listing stopped on damage before the archive's end (what was read
  // before is listed); DamageLine is the error window's line that says so.
  bool Damaged = false;
  QString DamageLine;
  // The file listed is one volume of an archive cut into several files: the
  // set's other volumes hold the rest of it, so the file alone is no whole
  // archive.
  bool VolumeOfASet = false;

  virtual void SetArchiveFile(const QString& FileName) { ArchiveFile = FileName; }
  virtual bool CanExtractEntries() { return true; }
  virtual uint8_t List() = 0;
  // Asks a running List to stop.
  virtual void Abort() {}

  bool HasArchiveFile() const { return !ArchiveFile.isEmpty(); }
  // Remembers FullName (an archive path) when its file-name part is
  // "setup.exe" and no setup file is known yet, if CheckSetup is set.
  void CheckSetupFile(const QString& FullName);
  void ProcessMessages();
  // Marks the listing damaged; the line is "<" archive name ">" TAB Text.
  void MarkDamaged(const QString& Text);
};

// Selection modes of an extracter.
enum : uint8_t { smWholeArchive = 0, smByNumber = 1, smByName = 2 };

// Kinds of ReportError.
enum : int32_t { reExtractError = 2, reCannotCreate = 3, reUnsupportedMethod = 4, reBadOffset = 5 };

class TExtracter {
 public:
  virtual ~TExtracter() = default;

  bool KeepFolders = false;  // recreate the entries' folders below DestPath
  QString DestPath;          // local folder, ending in "/"
  uint8_t DateAttribute = 0;
  uint8_t OverwriteMode = 0;  // 0 ask, 1 overwrite, 2 skip
  QStringList Names;          // names or masks; "*.*" for everything
  TFileList* FileList = nullptr;  // the document's list when shared (borrowed)
  TIndex Selection;               // entry numbers to extract
  QString SubPath;                // archive folder ("\" separated) cut from paths with KeepFolders
  bool AllFiles = false;
  bool OpenFolder = false;
  int32_t EntryCount = -1;
  QByteArray Password;  // tried first for encrypted entries
  // After Extract: the password that opened its encrypted entries (the last
  // one typed at a prompt, or Password); empty when none opened any.
  QByteArray AcceptedPassword;
  QString ArchiveFile;
  bool Aborted = false;

  virtual void SetArchiveFile(const QString& FileName) { ArchiveFile = FileName; }
  // With a shared FileList: List is it and the answer is true. Otherwise the
  // archive is listed with a lister of ListerClass (and of its NextClass when
  // it answers 5) into a new list kept in Built, every entry is selected, and
  // the answer is false; a failed listing leaves List and Built null.
  virtual bool GetFileList(TFileList*& List, std::unique_ptr<TFileList>& Built, const TListerClass& ListerClass);
  // The sum of Size over the selected entries.
  virtual int64_t SelectedSize(const TFileList& List);
  virtual uint8_t SelectionMode() = 0;
  // True when testing or extracting the whole archive reads its directory
  // by itself, so that no listing need come first.
  virtual bool RunsWithoutListing() { return false; }
  // Extracts (or tests) and answers success.
  virtual bool Extract(bool TestOnly) = 0;
  virtual void Abort() { Aborted = true; }

  // Where an entry is written below DestPath, through the safe join: an entry
  // whose name would leave DestPath (or holds a NUL, or is absolute) is
  // refused, reported with kind 3 and answered with nothing.
  std::optional<QString> GetOutputFileName(const TFileItem& Entry);
  // The same through a joiner kept for the whole run, which checks each
  // folder below DestPath once (and holds the folder of the last joined
  // name open: Joiner.JoinedFolder()).
  std::optional<QString> GetOutputFileName(const TFileItem& Entry, Platform::SafeJoiner& Joiner);
  // After a file was written: its modification time, then its read-only
  // attribute, from the entry (in that order, so read-only files keep their
  // dates). Folders and links are left alone.
  void SetFileInfo(const TFileItem& Entry, const QString& FileName);
  // The error window's line "<Name> ..." for kinds 2 to 5; empty for other
  // kinds.
  static QString ErrorLine(int32_t Kind, const QString& Name);
  // Adds that line to the error window; other kinds add nothing.
  static void ReportError(int32_t Kind, const QString& Name);
  void ProcessMessages();
};

class TCompressor {
 public:
  TCompressor() = default;
  virtual ~TCompressor() = default;
  TCompressor(const TCompressor&) = delete;
  TCompressor& operator=(const TCompressor&) = delete;

  QString ArchiveFile;
  QString RootPath;  // its prefix is cut from file paths to make stored names
  QByteArray Password;
  uint8_t Level = 0;  // 0 store, 1 fast, 2 normal, 3 extra
  QStringList Files;  // files and folders to add, or entry names to delete
  int64_t VolumeSize = 0;  // 0: one piece
  QString Comment;
  bool ReplaceAll = false;
  bool OldVolumeNames = false;
  QString TargetFolder;  // archive folder the files go into; empty for the root
  bool Aborted = false;
  // An existing archive under the name is replaced whole, not added to: the
  // new archive takes its place with one rename once it is complete, so that
  // the name keeps the old archive until then. Only a compressor whose
  // CanWriteAfresh answers true may be asked to; it is asked once the
  // settings above are in place.
  bool Afresh = false;

  virtual bool CanWriteAfresh() const { return false; }
  virtual void Compress() = 0;
  virtual void Delete() = 0;
  virtual void Abort() = 0;
  // Shows the progress window in list mode with its cancel button bound to
  // Abort (until this compressor is freed), then expands the folders of Files.
  virtual void Prepare();
  void ProcessMessages();

 private:
  // Lets the progress window's cancel hook outlive this compressor harmlessly.
  std::shared_ptr<int> lifeToken_ = std::make_shared<int>(0);
};

// The text an outside program writes, one item per read of at most 1024
// bytes. A subclass may parse the items as they arrive instead of keeping them.
class TOutputLines {
 public:
  virtual ~TOutputLines() = default;
  virtual void Add(const QString& Text) { Lines.append(Text); }
  QStringList Lines;
};

// How the last run of an outside program ended.
enum class TRunStatus { NotRun, NotStarted, Exited, Crashed, Cancelled };

// A compressor that runs an outside command-line packer: the program, given
// an argument list (never a shell), writes to standard output and error,
// which are collected into Output while the application stays responsive; a
// cancel ends the program.
class TCmdLineCompressor : public TCompressor {
 public:
  // Largest piece of output read at once, so one item.
  static constexpr qint64 OutputChunkSize = 1024;

  void Compress() override;
  void Delete() override {}
  void Abort() override { Aborted = true; }

  // Output, made by CreateOutput on first use.
  TOutputLines& Output();
  TRunStatus RunStatus() const { return runStatus_; }
  int ExitCode() const { return exitCode_; }
  // The program exited by itself with code 0.
  bool Succeeded() const { return runStatus_ == TRunStatus::Exited && exitCode_ == 0; }

 protected:
  virtual QString GetProgram() = 0;
  virtual QStringList GetParameters() = 0;
  virtual std::unique_ptr<TOutputLines> CreateOutput() { return std::make_unique<TOutputLines>(); }
  // Written to the program's standard input once it has started (a password
  // the program reads there, never from its arguments); empty: nothing.
  virtual QByteArray GetStandardInput() { return QByteArray(); }
  // The folder the program runs in; empty: the program's own.
  virtual QString GetWorkingDirectory() { return QString(); }
  // Called once the program has ended (not when it could not start).
  virtual void AfterRun() {}
  // Runs the program to its end; the result is also kept in RunStatus.
  TRunStatus RunCommand();

 private:
  std::unique_ptr<TOutputLines> output_;
  TRunStatus runStatus_ = TRunStatus::NotRun;
  int exitCode_ = 0;
};

class TComment {
 public:
  virtual ~TComment() = default;
  QString ArchiveFile;
  virtual QString GetComment() = 0;
  // Both writes answer whether the archive now holds the new comment; a
  // refused one leaves the archive as it was and says why in the error list.
  virtual bool SetComment(const QString& Text) = 0;
  virtual bool SetFileComment(int32_t EntryNumber, const QString& Text) = 0;
};

class TSFX {
 public:
  virtual ~TSFX() = default;
  virtual void Abort() = 0;
  // Builds a self-extracting program from one archive, asking for its name.
  // The name offered lies beside PlaceName and is named after it (after
  // FileName when PlaceName is empty): an archive unpacked into the work
  // folder, which goes when the program ends, is named by the file it came
  // from.
  virtual void MakeSFX(const QString& FileName, const QString& PlaceName) = 0;
  // Builds one beside every archive of the list without asking.
  virtual void MakeSFXFiles(const QStringList& List) = 0;
};

// ---------------------------------------------------------------------------
// Class references: what can be asked of a handler class before any instance
// exists, and its virtual constructor. The registries keep them in
// registration order and compare them by identity.

class TListerClass {
 public:
  virtual ~TListerClass() = default;
  virtual bool CanList(const QString& FileName) const = 0;
  virtual const TExtracterClass* ExtracterClass() const { return nullptr; }
  virtual std::unique_ptr<TLister> Create(TFileList* List) const = 0;
  virtual std::unique_ptr<TLister> CreateForNames(QStringList* Names) const = 0;
};

class TExtracterClass {
 public:
  virtual ~TExtracterClass() = default;
  virtual bool CanExtract(const QString& FileName) const = 0;
  virtual bool CanTest(const QString& FileName) const = 0;
  // Where an extraction with folders writes the entry named Name ("\"
  // separated, a folder's name ends in "\"), below its destination; empty
  // when it writes none. The handlers write names as stored.
  virtual QString WrittenName(const QString& Name) const { return Name; }
  // Whether its extraction writes the entries' folders below the folder
  // being extracted whatever KeepFolders says.
  virtual bool KeepsFoldersAlways() const { return false; }
  virtual std::unique_ptr<TExtracter> Create() const = 0;
};

class TCompressorClass {
 public:
  virtual ~TCompressorClass() = default;
  virtual bool CanCompress(const QString& FileName) const = 0;
  virtual bool CanModify(const QString& FileName) const = 0;
  // The extension (without dot) this class adds to the creatable types.
  virtual QString CreatableExt() const { return QString(); }
  virtual std::unique_ptr<TCompressor> Create() const = 0;
};

class TCommentClass {
 public:
  virtual ~TCommentClass() = default;
  virtual bool CanComment(const QString& FileName) const = 0;
  virtual std::unique_ptr<TComment> Create() const = 0;
};

class TSFXClass {
 public:
  virtual ~TSFXClass() = default;
  virtual bool CanMakeSFX(const QString& FileName) const = 0;
  virtual std::unique_ptr<TSFX> Create() const = 0;
};

// The class reference of a handler class T, made from T's static class
// functions (CanList, CanTest, ...); optional ones (ExtracterClass,
// CreatableExt) answer none or empty when T has no such function. One object
// per class, so identities compare.
template <class T>
const TListerClass* ListerClassOf() {
  struct Reference final : TListerClass {
    bool CanList(const QString& FileName) const override { return T::CanList(FileName); }
    const TExtracterClass* ExtracterClass() const override {
      if constexpr (requires { T::ExtracterClass(); })
        return T::ExtracterClass();
      else
        return nullptr;
    }
    std::unique_ptr<TLister> Create(TFileList* List) const override {
      auto lister = std::make_unique<T>();
      lister->FileList = List;
      return lister;
    }
    std::unique_ptr<TLister> CreateForNames(QStringList* Names) const override {
      auto lister = std::make_unique<T>();
      lister->Names = Names;
      return lister;
    }
  };
  static const Reference reference;
  return &reference;
}

template <class T>
const TExtracterClass* ExtracterClassOf() {
  struct Reference final : TExtracterClass {
    bool CanExtract(const QString& FileName) const override { return T::CanExtract(FileName); }
    bool CanTest(const QString& FileName) const override { return T::CanTest(FileName); }
    QString WrittenName(const QString& Name) const override {
      if constexpr (requires { T::WrittenName(Name); })
        return T::WrittenName(Name);
      else
        return Name;
    }
    bool KeepsFoldersAlways() const override {
      if constexpr (requires { T::KeepsFoldersAlways(); })
        return T::KeepsFoldersAlways();
      else
        return false;
    }
    std::unique_ptr<TExtracter> Create() const override { return std::make_unique<T>(); }
  };
  static const Reference reference;
  return &reference;
}

template <class T>
const TCompressorClass* CompressorClassOf() {
  struct Reference final : TCompressorClass {
    bool CanCompress(const QString& FileName) const override { return T::CanCompress(FileName); }
    bool CanModify(const QString& FileName) const override { return T::CanModify(FileName); }
    QString CreatableExt() const override {
      if constexpr (requires { T::CreatableExt(); })
        return T::CreatableExt();
      else
        return QString();
    }
    std::unique_ptr<TCompressor> Create() const override { return std::make_unique<T>(); }
  };
  static const Reference reference;
  return &reference;
}

template <class T>
const TCommentClass* CommentClassOf() {
  struct Reference final : TCommentClass {
    bool CanComment(const QString& FileName) const override { return T::CanComment(FileName); }
    std::unique_ptr<TComment> Create() const override { return std::make_unique<T>(); }
  };
  static const Reference reference;
  return &reference;
}

template <class T>
const TSFXClass* SFXClassOf() {
  struct Reference final : TSFXClass {
    bool CanMakeSFX(const QString& FileName) const override { return T::CanMakeSFX(FileName); }
    std::unique_ptr<TSFX> Create() const override { return std::make_unique<T>(); }
  };
  static const Reference reference;
  return &reference;
}

// An ordered list of class references.
template <class C>
class TClassList {
 public:
  void Add(const C* Class) { classes_.push_back(Class); }
  void Insert(int32_t Position, const C* Class) { classes_.insert(classes_.begin() + Position, Class); }
  int32_t Count() const { return int32_t(classes_.size()); }
  const C* Items(int32_t Position) const { return classes_.at(size_t(Position)); }
  // The position of the first class Accepts answers true for; -1 for none.
  int32_t IndexOf(const std::function<bool(const C&)>& Accepts) const {
    for (size_t i = 0; i < classes_.size(); ++i)
      if (Accepts(*classes_[i])) return int32_t(i);
    return -1;
  }

 private:
  std::vector<const C*> classes_;
};

using TListerClassList = TClassList<TListerClass>;
using TExtracterClassList = TClassList<TExtracterClass>;
using TCompressorClassList = TClassList<TCompressorClass>;
using TCommentClassList = TClassList<TCommentClass>;
using TSFXClassList = TClassList<TSFXClass>;

// The five registries; each is made by its first registration (null before).
struct THandlerRegistries {
  std::unique_ptr<TListerClassList> Listers;
  std::unique_ptr<TExtracterClassList> Extracters;
  std::unique_ptr<TCompressorClassList> Compressors;
  std::unique_ptr<TCommentClassList> Comments;
  std::unique_ptr<TSFXClassList> SFXs;
};
THandlerRegistries& HandlerRegistries();
// Frees the five registries (shutdown and tests).
void ResetHandlerRegistries();

void RegisterLister(const TListerClass* ListerClass, bool InsertFirst = false);
void RegisterExtracter(const TExtracterClass* ExtracterClass);
// Also adds the class's non-empty CreatableExt to the creatable types.
void RegisterCompressor(const TCompressorClass* CompressorClass);
void RegisterComment(const TCommentClass* CommentClass);
void RegisterSFX(const TSFXClass* SFXClass);

// Lookups: the first class in registration order whose class test accepts
// the name, or null. An exception from a class test passes to the caller.
const TListerClass* FindListerClass(const QString& FileName);
// The ExtracterClass of the lister class that accepts the name; the extracter
// registry is not asked.
const TExtracterClass* FindExtracterClass(const QString& FileName);
const TExtracterClass* FindTestClass(const QString& FileName);
const TCompressorClass* FindCompressorClass(const QString& FileName);
const TCommentClass* FindCommentClass(const QString& FileName);
const TSFXClass* FindSFXClass(const QString& FileName);
// The name is a regular file that a lister class accepts; an exception while
// asking counts as no.
bool IsArchiveFile(const QString& FileName);
// A compressor class can change the existing archive of that name.
bool CanModifyArchiveFile(const QString& FileName);
// The name is an existing file that this user may not read: no class can
// tell its format, and it is told as a file that cannot be opened.
bool IsUnreadableFile(const QString& FileName);

// Replaces every existing folder of List (local paths) by the files below it;
// a folder without files of its own stays as a name of its own, so empty
// folders remain entries. Symlinked folders below a named folder are walked
// too, except one that leads back to a folder being walked (a link loop).
// Pumps messages after each name; when AbortFlag becomes set the walk stops
// and List stays unchanged.
void ExpandFolders(QStringList& List, const bool& AbortFlag);
void ExpandFolder(const QString& Folder, QStringList& Target, const bool& AbortFlag);
// The names in Folder that a QString cannot hold (bytes that are not UTF-8),
// as the file system spells them; QDir leaves such names out of its listings.
QList<QByteArray> NamesOutOfReach(const QString& Folder);

// ---------------------------------------------------------------------------
// The open-archive document

// Close reasons.
enum : uint8_t { crPlain = 0, crBeforeOpen = 1, crKeepExplorer = 2 };

class TMofra {
 public:
  TMofra();
  ~TMofra();
  TMofra(const TMofra&) = delete;
  TMofra& operator=(const TMofra&) = delete;

  std::unique_ptr<TLister> Lister;  // the lister of the current archive, also after a failed listing
  TFileList FileList;
  TAllFolder AllFolder;
  TDirectoryFolder DirectoryFolder;
  TFileTypeFolder FileTypeFolder;
  TFileDateFolder FileDateFolder;
  TSearchFolder SearchFolder;
  TFolder* CurrentFolder = nullptr;  // not owned
  std::function<void(TMofra* Sender)> OnBeforeClose;
  std::function<void(TMofra* Sender)> OnAfterClose;
  bool Busy = false;  // Open is running
  QString ArchiveName;
  QByteArray Password;
  QString SetupFile;
  bool UseSetup = false;
  QString InnerFileName;
  // The wrapper whose single file the open archive was unpacked from into
  // the work folder; empty for an archive opened as it is. Changes to such a
  // copy would go with the work folder and never reach the wrapper, so the
  // copy counts as not modifiable, and a copy saved under another name goes
  // beside the wrapper. Open and Close clear it.
  QString UnpackedFrom;
  uint8_t CloseReason = crPlain;  // valid while the close events run
  bool CanExtractEntries = false;
  bool Aborted = false;
  TProgress* Progress = nullptr;  // handed to each lister; not owned
  const TListerClass* ListerClass = nullptr;

  // 0 listed, 1 other failure (also: an Open while one is running, which
  // leaves the running lister alone), 2 single-file wrapper, 3 no lister
  // accepts the file or it is unsupported or damaged, 4 cannot be opened
  // (also: a file this user may not read).
  // Exceptions of the lister pass to the caller.
  uint8_t Open(const QString& FileName, uint8_t Flag);
  // While Open runs, only asks the lister to stop.
  void Close(uint8_t Reason);
  bool IsOpen() const;
  QString GetArchiveName() const;
  // The open archive is one volume of a set cut into several files (as its
  // lister found it): the file alone is no whole archive.
  bool IsVolumeOfASet() const;
  // Lower-cased, with its dot (".zip"); empty when nothing is open.
  QString GetArchiveExt() const;
  void Clear();
  void IndexAll(TIndex& Index) const;
  void SetCurrentFolder(TFolder* Folder) { CurrentFolder = Folder; }
  void Abort() { Aborted = true; }
  // Before files are added to an existing archive: expands the folders of
  // Files into their files with the progress window's auxiliary bar.
  void CheckUpdatedFiles(const QString& RootPath, const QString& ArchivePath, QStringList& Files);

  bool CanCompressArchive() const;
  bool CanExtractArchive() const;
  bool CanTestArchive() const;
  bool CanModifyArchive() const;
  bool CanMakeSFXArchive() const;

  // The archive file is still the one listed (the same file, size and
  // modification time), so that entry numbers taken from the listing name
  // the entries shown; false when it is gone or another program changed it.
  bool ArchiveIsAsListed() const;
  // The archive as it is now counts as listed: the program's own change (a
  // comment written into it) left the listing true.
  void TakeArchiveAsListed();

 private:
  uint8_t ListWith(const TListerClass* First, const QString& FileName, uint8_t Flag);

  // The archive file as it was when its listing began.
  std::optional<Platform::TFileIdentity> listedArchive_;
};

// The document of the main window, made by InitializeMFClasses.
extern std::unique_ptr<TMofra> Mofra;
void InitializeMFClasses();
// Frees the document and the five registries.
void FinalizeMFClasses();
