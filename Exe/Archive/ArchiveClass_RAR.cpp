/*
 * Lists and extracts RAR archives through a library bound at run time, and packs them by running
 * the external rar program. Listing and extraction both open the archive, register RarCallback and
 * walk the headers in order. Extraction finds its entries by the numbers the listing counted, so
 * both walks must count alike. One password memory serves every open. Packing writes a list file,
 * turns the program's console text into progress events, and either lets the program write the
 * archive under its own name or has it make a work file that takes the old archive's place once
 * complete.
 */
#include "Exe/Archive/ArchiveClass_RAR.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/Engine/dozGbls.h"
#include "Exe/Archive/HandlerProgress.h"
#include "Exe/Archive/MFCommonConsts.h"
#include "Exe/Archive/MFFolders.h"
#include "Exe/Archive/MFUnicode.h"
#include "Exe/Archive/OutsideLibrary.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/UserInterface_Progress.h"
#include "Exe/Archive/Utils.h"
#include "Platform/FileSystem.h"
#include "Platform/OutsideLibraries.h"
#include "Platform/SafePath.h"
#include "Platform/UnRar/RarSignature.h"
#include "Platform/UnRar/UnRarApi.h"

namespace {

// ---- library binding and password memory ------------------------------------

struct TUnrarBinding {
  // Failed is kept apart from NotTried so that a load that went wrong is not repeated for each
  // further file; FreeUnrarLibrary puts the state back to NotTried.
  enum class TState { NotTried, Loaded, Failed };
  TOutsideLibrary Library{Platform::kUnRarLibraryFile};
  TState State = TState::NotTried;
  decltype(&RAROpenArchiveEx) OpenArchiveEx = nullptr;
  decltype(&RARCloseArchive) CloseArchive = nullptr;
  decltype(&RARReadHeaderEx) ReadHeaderEx = nullptr;
  decltype(&RARProcessFile) ProcessFile = nullptr;
  decltype(&RARProcessFileW) ProcessFileW = nullptr;
  decltype(&RARSetCallback) SetCallback = nullptr;
  decltype(&RARSetPassword) SetPassword = nullptr;
  decltype(&RARSetChangeVolProc) SetChangeVolProc = nullptr;
  decltype(&RARSetProcessDataProc) SetProcessDataProc = nullptr;
};

// The last password answer, kept for the whole process so that an extraction after a listing need
// not ask again. ArchiveName ties the password to one archive: RarCallback offers it unasked only
// when the names match. Cancelled tells the code after a failed library call whether the user gave
// up or the password was wrong.
struct TRarPasswordMemory {
  QString ArchiveName;
  QByteArray Password;
  bool Cancelled = false;
};

TUnrarBinding& Unrar() {
  static TUnrarBinding binding;
  return binding;
}

TRarPasswordMemory& PasswordMemory() {
  static TRarPasswordMemory memory;
  return memory;
}

// The constructor of TRarArchive tells the library this size for whatever buffer it is given, so a
// buffer for an archive comment must be at least this long.
constexpr unsigned kCommentBufferSize = 16384;

// The bytes of Text up to its first zero.
QByteArray UpToZero(const char* Text, size_t Size) {
  // The bound matters when the text fills its buffer and has no zero: then all Size bytes are
  // taken and nothing past them is read.
  return QByteArray(Text, qsizetype(strnlen(Text, Size)));
}

// Copies Password and its terminating zero into a buffer of Size bytes; a
// longer password is cut to fit.
void CopyPassword(const QByteArray& Password, char* Buffer, intptr_t Size) {
  if (Size <= 0) return;
  // One byte is kept for the zero: with a Size of 8, a password of 10 bytes gives 7 bytes and the
  // zero. An empty password writes the zero alone, which is how RarCallback refuses a request.
  const size_t length = std::min(size_t(Password.size()), size_t(Size - 1));
  std::memcpy(Buffer, Password.constData(), length);
  Buffer[length] = '\0';
}

}  // namespace

// The library's callbacks (named apart from the library's own type names).
namespace RarHandler {

// Answers the library's password requests; P1 is the address of the buffer to fill and P2 its
// size. The first request of an open is met from the memory when it holds a password for this
// archive. A second request in the same open finds PasswordGiven set, so it passes over the memory
// and asks the user.
int RarCallback(unsigned Message, intptr_t UserData, intptr_t P1, intptr_t P2) {
  if (Message != RAR_MSG_NEED_PASSWORD) return 0;
  TRarPasswordMemory& memory = PasswordMemory();
  auto* open = reinterpret_cast<TRarCallbackData*>(UserData);
  auto* buffer = reinterpret_cast<char*>(P1);
  // A request after a password went to the library in this open says that
  // password was wrong: the user is asked again.
  const bool firstRequest = open == nullptr || !open->PasswordGiven;
  if (open != nullptr) open->PasswordGiven = true;
  if (firstRequest && open != nullptr && open->ArchiveName == memory.ArchiveName && !memory.Password.isEmpty()) {
    CopyPassword(memory.Password, buffer, P2);
    return 0;
  }
  // The name is stored before the question, so that whatever the user answers is remembered for
  // this archive and not for the one before it.
  memory.ArchiveName = open != nullptr ? open->ArchiveName : QString();
  // The answer comes back in memory.Password, which is copied to the library below. With no
  // PasswordQueryProc set, the request counts as cancelled.
  const uint8_t answer =
      PasswordQueryProc ? PasswordQueryProc(QStringLiteral("패스워드"), QStringLiteral("패스워드를 입력하세요."),
                                            memory.Password, QChar(7), false)
                        : uint8_t(pqCancel);
  if (answer == pqCancel) {
    memory.Cancelled = true;
    memory.Password.clear();
    // Leaving the buffer empty refuses the request.
    CopyPassword(QByteArray(), buffer, P2);
    return 0;
  }
  CopyPassword(memory.Password, buffer, P2);
  memory.Cancelled = false;
  return 0;
}

// Size is the length of the block just unpacked, not a running total, so it is added to both bars.
// Extract resets the file bar for each entry and the overall bar once per run. Returning 1 lets
// the library go on.
int RarProcessDataProc(unsigned char*, int Size) {
  TProgressWindow* window = ProgressWindow();
  window->FileProgress().SetPosition(window->FileProgress().GetPosition() + Size);
  window->AllProgress().SetPosition(window->AllProgress().GetPosition() + Size);
  return 1;
}

}  // namespace RarHandler

namespace {

// An archive opened through the library, closed when this goes.
class TRarArchive {
 public:
  // ArcNameW points into name_, so the name is held as a member for as long as data_ is. Copying
  // is deleted because two objects with one handle would close it twice.
  TRarArchive(const QString& FileName, unsigned Mode, char* CommentBuffer = nullptr)
      : name_(FileName.toStdWString()) {
    data_.ArcNameW = name_.c_str();
    data_.OpenMode = Mode;
    data_.CmtBuf = CommentBuffer;
    data_.CmtBufSize = CommentBuffer != nullptr ? kCommentBufferSize : 0;
    handle_ = Unrar().OpenArchiveEx(&data_);
  }
  ~TRarArchive() {
    // This also closes a handle whose OpenResult was an error, a case in which Opened answers
    // false.
    if (handle_ != nullptr) Unrar().CloseArchive(handle_);
  }
  TRarArchive(const TRarArchive&) = delete;
  TRarArchive& operator=(const TRarArchive&) = delete;

  // Both tests are needed: the library can give a handle and still report an error in OpenResult.
  bool Opened() const { return handle_ != nullptr && data_.OpenResult == RAR_SUCCESS; }
  const RarOpenArchiveDataEx& Data() const { return data_; }
  void* Handle() const { return handle_; }

 private:
  std::wstring name_;
  RarOpenArchiveDataEx data_{};
  void* handle_ = nullptr;
};

// A size the library gives in two 32-bit halves.
int64_t JoinHalves(unsigned Low, unsigned High) { return int64_t((uint64_t{High} << 32) | Low); }

std::unique_ptr<TFileItem> MakeRarItem(const RarHeaderDataEx& Header, int32_t Number) {
  auto item = std::make_unique<TFileItem>();
  item->Number = Number;
  item->FullName = QString::fromWCharArray(Header.FileNameW);
  item->Size = JoinHalves(Header.UnpSize, Header.UnpSizeHigh);
  item->PackedSize = JoinHalves(Header.PackSize, Header.PackSizeHigh);
  item->Ratio = PackingRatio(item->PackedSize, item->Size);
  item->DateTime = DosTimeToDateTime(Header.FileTime);
  item->Attributes = int32_t(Header.FileAttr);
  // State 1 means that the comment was read whole. CmtBuf is the lister's single buffer, filled
  // again for each header, so UpToZero makes a copy for the item.
  if (Header.CmtState == 1 && Header.CmtBuf != nullptr) item->SetComment(UpToZero(Header.CmtBuf, Header.CmtBufSize));
  item->Encrypted = (Header.Flags & RAR_ENTRY_ENCRYPTED) != 0;
  item->CRC = Header.FileCRC;
  SetNameAndPath(*item);
  return item;
}

// A header walk that ended neither at the archive's end nor on a refused
// password stopped at a header that could not be read (damaged, cut short, or
// in a volume that is not there): every entry from there on is lost.
bool StoppedOnDamage(int Result) {
  return Result != RAR_SUCCESS && Result != RAR_END_ARCHIVE && Result != RAR_MISSING_PASSWORD;
}

}  // namespace

// ---- the library ------------------------------------------------------------

QString GetUnrarLibraryPath() { return Unrar().Library.Path(); }

bool LoadUnrarLibrary() {
  TUnrarBinding& rar = Unrar();
  // The outcome of the first try stands, good or bad, until FreeUnrarLibrary. Every function that
  // calls through the binding relies on this having answered true first.
  if (rar.State != TUnrarBinding::TState::NotTried) return rar.State == TUnrarBinding::TState::Loaded;
  const bool loaded = rar.Library.Load(
      std::pair{&rar.OpenArchiveEx, "RAROpenArchiveEx"}, std::pair{&rar.CloseArchive, "RARCloseArchive"},
      std::pair{&rar.ReadHeaderEx, "RARReadHeaderEx"}, std::pair{&rar.ProcessFile, "RARProcessFile"},
      std::pair{&rar.ProcessFileW, "RARProcessFileW"}, std::pair{&rar.SetCallback, "RARSetCallback"},
      std::pair{&rar.SetPassword, "RARSetPassword"}, std::pair{&rar.SetChangeVolProc, "RARSetChangeVolProc"},
      std::pair{&rar.SetProcessDataProc, "RARSetProcessDataProc"});
  rar.State = loaded ? TUnrarBinding::TState::Loaded : TUnrarBinding::TState::Failed;
  return loaded;
}

// No TRarArchive may be alive at this point, since its destructor calls the library. The function
// pointers keep their old values; only the NotTried state makes the next user bind them again. The
// remembered password goes too.
void FreeUnrarLibrary() {
  Unrar().Library.Free();
  Unrar().State = TUnrarBinding::TState::NotTried;
  PasswordMemory() = TRarPasswordMemory{};
}

namespace {

constexpr qint64 kRarSearchChunk = qint64(1) << 16;

// A RAR signature starts at one of the file's first UnRar::kSignatureSearch
// bytes, where the library looks for it. Each read reaches a signature's
// length into the next chunk, for a signature across the two.
bool HasRarSignature(const QString& FileName) {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArrayView mark(UnRar::kSignatureMark, sizeof UnRar::kSignatureMark);
  for (qint64 start = 0; start < qint64(UnRar::kSignatureSearch); start += kRarSearchChunk) {
    if (!file.seek(start)) break;
    const QByteArray chunk = file.read(kRarSearchChunk + qint64(UnRar::kLongestSignature));
    const auto* bytes = reinterpret_cast<const uint8_t*>(chunk.constData());
    // A mark at or past kRarSearchChunk lies in the overlap and is left to the next read, which
    // starts there. With chunks of 65536 bytes, a mark at 65534 is tested in this read with the
    // overlap supplying its remaining bytes, and one at 65536 is found at position 0 of the next.
    for (qsizetype at = chunk.indexOf(mark); at >= 0 && at < kRarSearchChunk; at = chunk.indexOf(mark, at + 1))
      if (UnRar::SignatureAt(bytes + at, size_t(chunk.size() - at)) != UnRar::Signature::None) return true;
    // A read that brought nothing of the overlap reached the end of the file, so no further chunk
    // can hold a signature.
    if (chunk.size() <= kRarSearchChunk) break;
  }
  return false;
}

}  // namespace

bool IsRARFile(const QString& FileName) {
  const QFileInfo info(FileName);
  // A disc image can hold the bytes of a RAR archive within the searched range and would pass the
  // signature test, so it is turned away by its extension first.
  if (!info.isFile() || HasExt(FileName, QStringLiteral(".iso"))) return false;
  // The library is loaded only for a file that it could take.
  if (!HasRarSignature(FileName) || !LoadUnrarLibrary()) return false;
  return TRarArchive(FileName, RAR_OPEN_LIST).Opened();
}

// ---- lister -----------------------------------------------------------------

const TExtracterClass* TRARLister::ExtracterClass() { return ExtracterClassOf<TRARExtracter>(); }

// Fills FileList, Names or both from one walk over the headers. The answer depends on whether any
// entry was read: a walk that stops at damage after some entries still gives lrListed and is
// marked damaged, while one without entries gives lrFailed, with a message unless this is a
// preview.
uint8_t TRARLister::List() {
  if (!LoadUnrarLibrary()) return lrFailed;
  if (FileList != nullptr) FileList->Clear();
  if (Names != nullptr) Names->clear();
  Aborted = false;
  std::vector<char> comment(kCommentBufferSize, '\0');
  // The comment buffer has to be handed over at opening, as the library reads the archive's
  // comment then.
  TRarArchive archive(ArchiveFile, RAR_OPEN_LIST, comment.data());
  if (!archive.Opened()) return lrCannotOpen;
  // The library hands this address back to RarCallback with each request, so the object must stay
  // in place during the whole walk. It starts with no password given, which lets a remembered one
  // be tried once.
  TRarCallbackData callbackData{ArchiveFile};
  Unrar().SetCallback(archive.Handle(), RarHandler::RarCallback, reinterpret_cast<intptr_t>(&callbackData));
  const bool encryptedHeaders = (archive.Data().Flags & RAR_ARCHIVE_ENCRYPTED_HEADERS) != 0;
  VolumeOfASet = (archive.Data().Flags & RAR_ARCHIVE_VOLUME) != 0;
  // A names-only listing returns here before the first header is read, because reading encrypted
  // headers would put the password question to the user.
  if (FileList == nullptr && Names != nullptr && encryptedHeaders) {
    *Names << QString() << QStringLiteral("암호화된 목록이므로..") << QStringLiteral("미리보기를 지원하지")
           << QStringLiteral("않습니다");
    return lrListed;
  }
  if (archive.Data().CmtState == 1) {
    Comment = AnsiToWide(UpToZero(comment.data(), comment.size()));
    if (FileList != nullptr) FileList->Comment = Comment;
  }
  auto header = std::make_unique<RarHeaderDataEx>();
  std::vector<char> entryComment(kCommentBufferSize, '\0');
  int32_t count = 0;
  int walk = RAR_SUCCESS;
  for (;;) {
    *header = RarHeaderDataEx{};
    // Resetting the header above also wiped the buffer's address and size, so they are set again
    // for every entry.
    header->CmtBuf = entryComment.data();
    header->CmtBufSize = kCommentBufferSize;
    walk = Unrar().ReadHeaderEx(archive.Handle(), header.get());
    if (walk != RAR_SUCCESS) break;
    ProcessMessages();
    if (Aborted) break;
    // A file continued from an earlier volume gets no item and no number. Extract leaves it out of
    // its count in the same way; if only one of them did, every later number would point to the
    // wrong entry.
    if ((header->Flags & RAR_ENTRY_SPLIT_BEFORE) == 0) {
      auto item = MakeRarItem(*header, count);
      CheckSetupFile(item->FullName);
      if (Names != nullptr) Names->append(item->FullName);
      if (FileList != nullptr) FileList->Add(std::move(item));
      ++count;
    }
    // The library wants each header followed by a processing call before the next can be read, so
    // entries are skipped explicitly even though only their headers are of interest.
    walk = Unrar().ProcessFile(archive.Handle(), RAR_OP_SKIP, nullptr, nullptr);
    if (walk != RAR_SUCCESS) break;
  }
  // The entries read before the damage stay listed.
  if (StoppedOnDamage(walk)) MarkDamaged(EngineText(E_HEADER_DAMAGED));
  const bool empty = count == 0;
  if (!empty) return lrListed;
  if (!Preview) {
    if (encryptedHeaders) {
      // Cancelled is read before the memory is wiped, as wiping resets it. The wipe keeps a wrong
      // password from being offered again at the next open, and a user who cancelled gets no
      // message about a wrong one.
      const bool cancelled = PasswordMemory().Cancelled;
      PasswordMemory() = TRarPasswordMemory{};
      if (!cancelled) ShowInformation(QStringLiteral("패스워드가 올바르지 않습니다"));
    } else {
      ShowInformation(QStringLiteral("압축 파일이 아니거나 파일이 들어있지 않습니다"));
    }
  }
  return lrFailed;
}

// ---- extracter --------------------------------------------------------------

namespace {

// The library's errors end the walk, but for an entry that a missing volume
// left incomplete (the header read after it then fails, and says so) and for
// one whose data failed its check: that data was read to its end, so the
// entries after it are read as the others, and each comes out or fails on
// its own.
bool EndsTheWalk(int Result) {
  // The range leans on the numeric order of the library's result codes. Codes outside it, such as
  // RAR_BAD_DATA itself, let the walk go on.
  return Result > RAR_BAD_DATA && Result <= RAR_WRITE_ERROR && Result != RAR_OPEN_ERROR;
}

// The entry's name below the destination: its archive name without the
// folder being extracted, as the entry spells that folder.
QString RelativeName(const QString& FullName, const TFileItem& Entry, const QString& SubPath) {
  // For the name Docs/a/b.txt and a spelling length of 5, a/b.txt remains. A negative length is
  // raised to 0, which keeps the whole name.
  return FullName.mid(std::max<qsizetype>(FolderSpellingLength(Entry.Path, SubPath), 0));
}

}  // namespace

// The write error's cause is taken from errno, so this has to be called straight after the library
// call that failed.
void TRARExtracter::ReportEntryFailure(int Result, const QString& Name) {
  if (Result == RAR_LINK_SKIPPED)
    AddErrorLine(NamedEngineLine(Name, E_CANNOT_EXTRACT));
  else if (Result == RAR_WRITE_ERROR)
    AddErrorLine(NamedEngineLine(Name, WriteFailureCode(errno)));  // the library leaves why in errno
  else
    ReportError(reExtractError, Name);
}

// Walks the archive once from front to back and extracts the selected entries as their headers
// come by. A failed entry is reported and makes the result false, but the run goes on unless
// EndsTheWalk says otherwise. Aborting, or cancelling the replace or password question, returns
// false at once.
bool TRARExtracter::Extract(bool) {
  if (!LoadUnrarLibrary()) return false;
  TRarArchive archive(ArchiveFile, RAR_OPEN_EXTRACT);
  if (!archive.Opened()) return false;
  TRarCallbackData callbackData{ArchiveFile};
  Unrar().SetCallback(archive.Handle(), RarHandler::RarCallback, reinterpret_cast<intptr_t>(&callbackData));
  Aborted = false;
  // Cleared so that a question cancelled in an earlier run does not stop this one at its first
  // missing password.
  PasswordMemory().Cancelled = false;

  TExtractProgressRun progress(*this, false);
  TProgressWindow* window = &progress.Window();

  TFileList* list = nullptr;
  std::unique_ptr<TFileList> built;
  GetFileList(list, built, *ListerClassOf<TRARLister>());
  if (list == nullptr) return false;
  if (list->Count() == 0) return true;

  window->AllProgress().SetPosition(0);
  window->AllProgress().SetMax(SelectedSize(*list));
  std::vector<int32_t> selected;
  for (int32_t i = 0; i < Selection.Count(); ++i) {
    // The selection holds positions in the list, which need not be in archive order; positions
    // outside the list are dropped. The entry's Number is what ties it to the archive.
    const int32_t position = Selection.Items(i);
    if (position >= 0 && position < list->Count()) selected.push_back(position);
  }
  // The walk cannot go back, so the selection is put in archive order: entries numbered 5 and 2
  // are awaited as 2, then 5. The index next always points to the one awaited.
  std::sort(selected.begin(), selected.end(), [list](int32_t a, int32_t b) {
    return list->Items(a)->Number < list->Items(b)->Number;
  });
  Unrar().SetProcessDataProc(archive.Handle(), RarHandler::RarProcessDataProc);

  const QString dest = DestPath.endsWith(QLatin1Char('/')) ? DestPath : DestPath + QLatin1Char('/');
  QDir().mkpath(dest);
  std::wstring destW = dest.toStdWString();
  auto header = std::make_unique<RarHeaderDataEx>();
  size_t next = 0;
  int32_t headerIndex = 0;
  bool failed = false;
  TRunOutputs outputs;
  int walk = RAR_SUCCESS;
  while ((walk = Unrar().ReadHeaderEx(archive.Handle(), header.get())) == RAR_SUCCESS) {
    ProcessMessages();
    if (Aborted) return false;
    int result = RAR_SUCCESS;
    // A piece of a file begun before the volume opened is not listed, so it
    // takes no entry number: it is passed over without counting.
    const bool listed = (header->Flags & RAR_ENTRY_SPLIT_BEFORE) == 0;
    if (listed && next < selected.size() && list->Items(selected[next])->Number == headerIndex) {
      const TFileItem& entry = *list->Items(selected[next]);
      const QString name = QString::fromWCharArray(header->FileNameW);
      const QString relative = RelativeName(name, entry, SubPath);
      window->Message().SetCaption(entry.Name.isEmpty() ? ExtractLastName(relative) : entry.Name);
      window->FileProgress().SetPosition(0);
      window->FileProgress().SetMax(header->UnpSize);
      const std::optional<std::string> target = Platform::SafeJoin(dest.toStdString(), relative.toStdString());
      const QString output = target ? QString::fromStdString(*target) : QString();
      // An entry without a target is treated as kept: it is reported and counted as failed below,
      // its data is skipped, and the entries after it still get their turn.
      const TReplaceAnswer answer = target ? MayWriteEntry(*this, entry, output) : TReplaceAnswer::Keep;
      if (answer == TReplaceAnswer::Stop) return false;
      if (!target) {
        ReportError(reCannotCreate, SlashedName(name));
        failed = true;
      }
      if (answer == TReplaceAnswer::Keep) {
        if (target) outputs.Kept(*target, entry, OverwriteMode);
        result = Unrar().ProcessFileW(archive.Handle(), RAR_OP_SKIP, destW.data(), nullptr);
      } else {
        // The entry's folders are made here because the selection need not include the folders
        // themselves.
        QDir().mkpath(QFileInfo(output).absolutePath());
        std::wstring outputW = output.toStdWString();
        result = Unrar().ProcessFileW(archive.Handle(), RAR_OP_EXTRACT, destW.data(), outputW.data());
        // A cancelled password question stops the run.
        if (result == RAR_MISSING_PASSWORD && PasswordMemory().Cancelled) return false;
        if (result != RAR_SUCCESS) {
          ReportEntryFailure(result, SlashedName(name));
          failed = true;
        } else {
          outputs.Written(*target, OverwriteMode);
        }
      }
      ++next;
      // After a failed extraction walk still holds RAR_SUCCESS, so the check behind the loop adds
      // no damage line to the one the entry already got.
      if (EndsTheWalk(result)) break;
    } else {
      walk = Unrar().ProcessFileW(archive.Handle(), RAR_OP_SKIP, destW.data(), nullptr);
      if (walk != RAR_SUCCESS) break;
    }
    if (listed) ++headerIndex;
  }
  if (StoppedOnDamage(walk)) {
    AddErrorLine(FileErrorLine(ArchiveFile, EngineText(E_HEADER_DAMAGED)));
    failed = true;
  }
  return !failed;
}

// ---- console progress parser ------------------------------------------------

namespace {

constexpr QChar kBackspace(8);
constexpr int kNamePrefixWidth = 10;      // "Adding    "
constexpr int kCreationPrefixWidth = 17;  // "Creating archive "

// Names start at a fixed column: "Adding    docs\a.txt  " with a width of 10 gives docs\a.txt, its
// trailing blanks removed. A line shorter than the width gives an empty text, for which the
// callers raise no event.
QString CutPrefix(const QString& Line, int Width) {
  QString text = Line.mid(Width);
  while (text.endsWith(QLatin1Char(' '))) text.chop(1);
  return text;
}

QString NamePart(const QString& Path) {
  // Without a separator each search gives -1, so the cut falls at 0 and the whole text is the
  // name.
  const qsizetype cut = std::max({Path.lastIndexOf(QLatin1Char('\\')), Path.lastIndexOf(QLatin1Char('/')),
                                  Path.lastIndexOf(QLatin1Char(':'))});
  return Path.mid(cut + 1);
}

}  // namespace

TProgressStrings::~TProgressStrings() {
  // This runs even when no text ever arrived, so OnFinish must not count on OnStart having been
  // called.
  if (OnFinish) OnFinish();
}

void TProgressStrings::Add(const QString& Text) {
  if (!Started) {
    Started = true;
    if (OnStart) OnStart();
  }
  ParseRarOutput(Text);
}

// Reads the text as a small state machine in which the first character of a line decides its kind:
// A or U a file name, C a created archive. A backspace ends a name and begins the percentages that
// the program overwrites in place. The state is local, so each call reads its text as beginning at
// a line start.
void TProgressStrings::ParseRarOutput(const QString& Text) {
  enum class TState { LineStart, OtherLine, PercentArea, NameLine, CreationLine };
  TState state = TState::LineStart;
  qsizetype mark = 0;
  const auto nameEvent = [&](qsizetype end) {
    const QString name = CutPrefix(Text.mid(mark, end - mark), kNamePrefixWidth);
    if (!name.isEmpty() && OnFileName) OnFileName(name);
  };
  const auto creationEvent = [&](qsizetype end) {
    const QString name = CutPrefix(Text.mid(mark, end - mark), kCreationPrefixWidth);
    if (name.isEmpty()) return;
    if (ReportedName != nullptr) *ReportedName = name;
    if (OnMessage) OnMessage(name);
  };
  // The number stands between the last blank and the percent sign. Padded output such as "  5%"
  // gives 5 directly; in " \b\b\b\b100%" the backspaces follow the blank, so the text after the
  // last of them, 100, is taken. Anything that is not a number raises no event.
  const auto percentEvent = [&](qsizetype at) {
    const qsizetype blank = Text.lastIndexOf(QLatin1Char(' '), at);
    if (blank < 0) return;
    QString number = Text.mid(blank + 1, at - blank - 1);
    number = number.mid(number.lastIndexOf(kBackspace) + 1);
    bool ok = false;
    const int value = number.toInt(&ok);
    if (ok && OnProgress) OnProgress(value, 100);
  };
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const QChar c = Text[i];
    const bool lineEnd = c == QLatin1Char('\r') || c == QLatin1Char('\n');
    switch (state) {
      case TState::LineStart:
        if (c == kBackspace) state = TState::PercentArea;
        else if (lineEnd) state = TState::LineStart;
        else if (c == QLatin1Char('A') || c == QLatin1Char('U')) mark = i, state = TState::NameLine;
        else if (c == QLatin1Char('C')) mark = i, state = TState::CreationLine;
        else state = TState::OtherLine;
        break;
      case TState::OtherLine:
        if (c == kBackspace) state = TState::PercentArea;
        else if (lineEnd) state = TState::LineStart;
        break;
      case TState::PercentArea:
        if (lineEnd) state = TState::LineStart;
        else if (c == QLatin1Char('%')) percentEvent(i);
        break;
      case TState::NameLine:
        if (c == kBackspace || lineEnd) {
          nameEvent(i);
          state = lineEnd ? TState::LineStart : TState::PercentArea;
        }
        break;
      case TState::CreationLine:
        if (c == kBackspace || lineEnd) {
          creationEvent(i);
          state = lineEnd ? TState::LineStart : TState::PercentArea;
        }
        break;
    }
  }
  // A name that ends with the text, without a line end or backspace, is still announced.
  if (state == TState::NameLine) nameEvent(Text.size());
}

// ---- compressor -------------------------------------------------------------

namespace {

// The method switch of each compression level.
const QString kRarMethodSwitches[] = {QStringLiteral("-m0"), QStringLiteral("-m1"), QStringLiteral("-m3"),
                                      QStringLiteral("-m5")};

}  // namespace

TRarCompressor::~TRarCompressor() {
  // AfterRun normally removes the list and clears its name; this catches a list left by a run that
  // did not get that far.
  if (!ListFile.isEmpty()) QFile::remove(ListFile);
}

bool TRarCompressor::CanCompress(const QString& FileName) { return HasExt(FileName, QStringLiteral(".rar")); }

QString TRarCompressor::GetProgram() {
  // Looked up once per compression, so a missing program is reported once.
  if (!Program.isEmpty()) return Program;
  // The search path comes first, then the application's own folder. The second path is returned
  // and remembered even when nothing is there, after the message.
  Program = QStandardPaths::findExecutable(QStringLiteral("rar"));
  if (Program.isEmpty()) Program = GetModulePath() + QStringLiteral("rar");
  if (!QFileInfo(Program).isFile())
    ShowInformation(QStringLiteral("rar.exe를 찾을 수 없습니다\r\nRAR로 압축하려면 WinRar가 설치되어 있거나 "
                                   "WinRar에 포함되어있는 rar.exe를 Mofra 경로에 복사해야합니다"));
  return Program;
}

QString TRarCompressor::NewRarListFileName(const QString& Folder) {
  QString name = Folder + QStringLiteral("filelist.lst");
  // exists() follows links and answers false for one whose target is gone, hence the separate link
  // test. With filelist.lst taken, the next name tried is filelist2.lst.
  for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
    name = Folder + QStringLiteral("filelist%1.lst").arg(n);
  return name;
}

void TRarCompressor::WriteListFile() {
  QByteArray lines;
  // An archive replaced inside a folder being packed stays under its name
  // while the new one is written, and is left out of it.
  const std::optional<Platform::TFileIdentity> replaced = Afresh ? IdentityOf(ArchiveFile) : std::nullopt;
  for (const QString& file : Files) {
    if (replaced && IdentityOf(file) == replaced) continue;
    // With the root /data/docs, /data/docs/a.txt becomes a.txt. The root itself leaves an empty
    // line and is not listed. The files must all lie below RootPath, since the cut goes by length
    // alone.
    QString line = file.mid(RootPath.size());
    if (line.startsWith(QLatin1Char('/'))) line.remove(0, 1);
    if (!line.isEmpty()) lines += line.toUtf8() + '\n';
  }
  ListFile = NewRarListFileName(GetSessionTempFolder());
  QFile list(ListFile);
  // A new file only: a name that appeared meanwhile is not written through.
  if (list.open(QIODevice::WriteOnly | QIODevice::NewOnly)) list.write(lines);
}

QStringList TRarCompressor::GetParameters() {
  // The list must be written first, as this sets the ListFile named in the last argument.
  WriteListFile();
  // Levels above 3 use the last switch: level 2 gives -m3, while 3 and anything higher give -m5.
  QStringList arguments{QStringLiteral("a"), kRarMethodSwitches[std::min<int>(Level, 3)]};
  if (VolumeSize != 0) arguments << QStringLiteral("-v%1b").arg(VolumeSize);
  if (OldVolumeNames) arguments << QStringLiteral("-vn");
  // The program asks for the password and reads it from standard input.
  if (!Password.isEmpty()) arguments << QStringLiteral("-p");
  arguments << (WorkFile.isEmpty() ? ArchiveFile : WorkFile) << QLatin1Char('@') + ListFile;
  return arguments;
}

// The list names the files from the root folder, where the packer runs.
QString TRarCompressor::GetWorkingDirectory() { return RootPath; }

// Has to agree with GetParameters: input is given exactly when -p is, and the newline ends the
// password as if it had been typed.
QByteArray TRarCompressor::GetStandardInput() { return Password.isEmpty() ? QByteArray() : Password + '\n'; }

std::unique_ptr<TOutputLines> TRarCompressor::CreateOutput() {
  auto output = std::make_unique<TProgressStrings>();
  // The parser writes the name of each created archive straight into the compressor, where
  // Compress compares it after the run.
  output->ReportedName = &ReportedName;
  // The output goes with the compressor, and OnFinish unhooks the cancel
  // button then.
  output->OnStart = [this] {
    TProgressWindow* window = ProgressWindow();
    window->Start(pmCompressOneBar, QString());
    window->OnAbort = [this](TProgressWindow*) { Abort(); };
    window->Show();
  };
  output->OnFinish = [] {
    ProgressWindow()->OnAbort = nullptr;
    ProgressWindow()->Finish();
  };
  output->OnFileName = [this](const QString& Name) {
    ProgressWindow()->Message().SetCaption(NamePart(Name));
    ProcessMessages();
  };
  output->OnMessage = [this](const QString& Name) {
    ProgressWindow()->SetFileName(Name);
    ProcessMessages();
  };
  output->OnProgress = [](int64_t Position, int64_t Max) {
    ProgressWindow()->AllProgress().SetMax(Max);
    ProgressWindow()->AllProgress().SetPosition(Position);
  };
  return output;
}

void TRarCompressor::AfterRun() {
  if (!ListFile.isEmpty()) QFile::remove(ListFile);
  ListFile.clear();
}

void TRarCompressor::Compress() {
  if (!LoadUnrarLibrary()) return;
  if (Afresh) {
    CompressAfresh();
    return;
  }
  // Starts as the expected name, so a difference after the run means the program announced another
  // one, as it does for volumes. ArchiveFile then becomes the first volume of that set.
  ReportedName = ArchiveFile;
  TCmdLineCompressor::Compress();
  if (ReportedName != ArchiveFile) ArchiveFile = FirstVolumeName(ReportedName);
}

namespace {

// A free work name beside the archive, of the kind a later run removes once
// the run that took it has ended. The program is given the name to make:
// a file standing there would be taken for an archive to add to.
QString FreeWorkNameBeside(const QString& ArchiveFile) {
  const std::string archive = QFile::encodeName(ArchiveFile).toStdString();
  std::string name;
  // Reserving creates the file, which settles that the name is free. On failure the empty answer
  // leaves errno for CompressAfresh to report.
  const int reserved = CreateRewriteFileFor(archive, ExtractPath(archive), name);
  if (reserved < 0) return QString();
  ::close(reserved);
  ::unlink(name.c_str());
  return QFile::decodeName(name.c_str());
}

}  // namespace

void TRarCompressor::CompressAfresh() {
  // While WorkFile is set, GetParameters names it in place of ArchiveFile, so the old archive
  // stays untouched during the run. It is cleared at the end, or a later run would still write to
  // the work name.
  WorkFile = FreeWorkNameBeside(ArchiveFile);
  if (WorkFile.isEmpty()) {
    AddErrorLine(NamedEngineLine(ArchiveFile, WriteFailureCode(errno)));
    return;
  }
  TCmdLineCompressor::Compress();
  // All three are needed: a run can end without an error yet be aborted, or leave no file at all.
  // In each such case the work file goes and the old archive remains.
  if (Succeeded() && !Aborted && QFileInfo(WorkFile).isFile())
    PutWorkFileInPlace();
  else
    QFile::remove(WorkFile);
  WorkFile.clear();
}

void TRarCompressor::PutWorkFileInPlace() {
  const std::string work = QFile::encodeName(WorkFile).toStdString();
  const std::string archive = QFile::encodeName(ArchiveFile).toStdString();
  ::chmod(work.c_str(), ModeForReplacement(archive));
  // The data is flushed to disk before the rename, so that a crash cannot leave the archive's name
  // on a half-written file. When the flush fails the rename is not tried and the old archive
  // stays.
  if (SyncFile(work) && Platform::RenameIntoPlace(work, archive, true) == 0) return;
  // The cause is read from errno before the unlink, which may change it.
  AddErrorLine(NamedEngineLine(ArchiveFile, WriteFailureCode(errno)));
  ::unlink(work.c_str());
}

// Turns the name of any volume into that of the first. For a.part03.rar the inner part is .part03:
// from index 5 on its digits become 0 and the last one 1, giving a.part01.rar. For a.r05 there is
// no inner part, so the answer is a.rar, the first volume in the old naming.
QString TRarCompressor::FirstVolumeName(const QString& ReportedName) {
  const QFileInfo reported(ReportedName);
  const QString folder = ReportedName.left(ReportedName.size() - reported.fileName().size());
  const QString name = reported.fileName();
  const qsizetype extAt = name.lastIndexOf(QLatin1Char('.'));
  const QString ext = extAt < 0 ? QString() : name.mid(extAt);
  const QString stem = extAt < 0 ? name : name.left(extAt);
  const qsizetype innerAt = stem.lastIndexOf(QLatin1Char('.'));
  QString inner = innerAt < 0 ? QString() : stem.mid(innerAt);
  const QString base = innerAt < 0 ? stem : stem.left(innerAt);
  if (inner.size() < 6) return folder + base + QStringLiteral(".rar");
  for (qsizetype i = 5; i < inner.size(); ++i) inner[i] = QLatin1Char('0');
  inner[inner.size() - 1] = QLatin1Char('1');
  return folder + base + inner + ext;
}
