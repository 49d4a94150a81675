/*
 * Lists, extracts and tests archives by driving a library whose functions are reached through one
 * process-wide binding, so LoadEggLibrary must have succeeded before anything here calls through
 * it. A file's first bytes and size decide whether the library is asked about it at all. List and
 * Extract each create a library object bound to a TEggCaller that names the lister or the
 * extracter, and the library's messages come back through EggCallback, which hands them to that
 * object. The library's entry number ties the two sides together: it is stored in
 * TFileItem::Number when listing and looked up by EntryOf when a message arrives. Failed and
 * Aborted gather what went wrong during a run and decide its result.
 */
#include "Exe/Archive/ArchiveClass_EGG.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <utility>

#include "Exe/Archive/ALZFormat.h"
#include "Exe/Archive/ArchiveClass_ALZ.h"
#include "Exe/Archive/ArchiveClass_RzJoin.h"
#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/HandlerProgress.h"
#include "Exe/Archive/OutsideLibrary.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/UserInterface_Progress.h"
#include "Exe/Archive/Utils.h"
#include "Platform/MessagePump.h"
#include "Platform/OutsideLibraries.h"

namespace {

constexpr int kAlzType = 1;
constexpr int kEggType = 2;
// The library's Overall and Current values go unscaled into bars with this maximum, so it has to
// match the range the library reports: 2500 shows as a quarter.
constexpr int kProgressScale = 10000;
// Days from 30 December 1899, the zero of TDateTime, to 1 January 1970.
constexpr double kUnixEpochDays = 25569.0;

// The pointers stay null until LoadEggLibrary fills them. Their types come from the API header, so
// calls are checked against its declarations, but nothing checks that a name bound there belongs
// to its pointer.
struct TEggBinding {
  TOutsideLibrary Library{Platform::kUnEggLibraryFile};
  decltype(&EGG_CreateEgg) CreateEgg = nullptr;
  decltype(&EGG_DestroyEgg) DestroyEgg = nullptr;
  decltype(&EGG_IsValidArchive) IsValidArchive = nullptr;
  decltype(&EGG_OpenArchive) OpenArchive = nullptr;
  decltype(&EGG_CloseArchive) CloseArchive = nullptr;
  decltype(&EGG_Extract) Extract = nullptr;
  decltype(&EGG_Test) Test = nullptr;
  decltype(&EGG_GetFileCount) GetFileCount = nullptr;
  decltype(&EGG_GetFileHeader) GetFileHeader = nullptr;
};

TEggBinding& Egg() {
  static TEggBinding binding;
  return binding;
}

// What a file's first bytes make of it. The library is loaded only for a file
// it could take: a lister or a test of every other file would pay for loading
// it (and what it links) for nothing.
enum class TEggCandidate { None, Egg, Alz };

TEggCandidate CandidateOf(const QString& FileName) {
  TALZFile file(FileName.toUtf8().toStdString());
  if (!file.IsOpen()) return TEggCandidate::None;
  char start[4] = {};
  if (file.Read(start, 4) == 4 && std::memcmp(start, "EGGA", 4) == 0)
    return TEggCandidate::Egg;
  // The archive header is checked only once a signature has been found. A file shorter than four
  // bytes also ends up here, as it cannot pass the EGG test.
  return LocateALZSignature(file) && CheckALZArchiveHeader(file) ? TEggCandidate::Alz : TEggCandidate::None;
}

// An EGG archive, or an ALZ archive too large for the ALZ handler; never a
// piece of a set, which holds a part of a file, whatever it starts with.
bool IsEggOrLargeAlz(const QString& FileName) {
  if (IsPieceOfAVolumeSet(FileName)) return false;
  switch (CandidateOf(FileName)) {
    case TEggCandidate::Egg: return true;
    // Strictly above the limit: a file of exactly kALZSizeLimit bytes stays with the ALZ handler.
    case TEggCandidate::Alz: return QFileInfo(FileName).size() > kALZSizeLimit;
    case TEggCandidate::None: break;
  }
  return false;
}

// The library's answer and type for a file.
int ValidArchive(const QString& FileName, int& Type) {
  Type = 0;
  return Egg().IsValidArchive(FileName.toUtf8().constData(), &Type);
}

// A library object for one run, destroyed on every way out.
class TEggObject {
 public:
  explicit TEggObject(TEggCaller* Caller) {
    // A failed creation leaves the handle null, which makes Open answer -1 and the destructor do
    // nothing.
    if (Egg().CreateEgg(&handle_, EggCallback, Caller) != 1) handle_ = nullptr;
  }
  ~TEggObject() {
    if (handle_ != nullptr) Egg().DestroyEgg(handle_);
  }
  TEggObject(const TEggObject&) = delete;
  TEggObject& operator=(const TEggObject&) = delete;
  void* Handle() const { return handle_; }
  // Opens the archive and counts its entries; -1 when either fails.
  int32_t Open(const QString& Archive) const {
    int count = 0;
    if (handle_ == nullptr || Egg().OpenArchive(handle_, Archive.toUtf8().constData()) != 1 ||
        Egg().GetFileCount(handle_, &count) != 1)
      return -1;
    return count;
  }

 private:
  void* handle_ = nullptr;
};

// Number is the library's index of the entry, not its place in the list; EntryOf relies on it to
// match callbacks to items.
std::unique_ptr<TFileItem> MakeEggItem(const EggFileHeader& Header, int32_t Number) {
  auto item = std::make_unique<TFileItem>();
  item->Number = Number;
  item->FullName = QString::fromUtf16(Header.Name);
  item->FullName.replace(QLatin1Char('/'), QLatin1Char('\\'));
  item->Size = int64_t(Header.Size);
  item->PackedSize = int64_t(Header.PackedSize);
  item->Ratio = PackingRatio(item->PackedSize, item->Size);
  // Seconds since 1970 become days with a fraction: 43200 gives 0.5 + 25569 = 25569.5, noon on 1
  // January 1970. No time zone is applied here.
  item->DateTime = double(Header.Time) / 86400.0 + kUnixEpochDays;
  item->Attributes = int32_t(Header.Attributes);
  if (Header.Comment != nullptr) item->SetComment(QByteArray(Header.Comment));
  item->Encrypted = Header.Encrypted > 0;
  item->CRC = Header.Crc;
  // A folder entry is a folder of the tree, not a file named like it.
  SetNameAndPath(*item);
  return item;
}

void CopyText(const QString& Text, EggCallbackData& Data) {
  // Lengths are in UTF-16 units. At most kEggTextSize - 1 are copied, so the closing zero always
  // fits in Data.Text.
  const qsizetype length = std::min<qsizetype>(Text.size(), kEggTextSize - 1);
  std::copy_n(reinterpret_cast<const char16_t*>(Text.utf16()), length, Data.Text);
  Data.Text[length] = u'\0';
}

}  // namespace

QString GetEggLibraryPath() { return Egg().Library.Path(); }

bool LoadEggLibrary() {
  TEggBinding& egg = Egg();
  if (egg.Library.Loaded()) return true;
  // Each pair ties a pointer to the exported name it is loaded from; a function added to
  // TEggBinding needs a pair here too, or its pointer stays null.
  return egg.Library.Load(
      std::pair{&egg.CreateEgg, "EGG_CreateEgg"}, std::pair{&egg.DestroyEgg, "EGG_DestroyEgg"},
      std::pair{&egg.IsValidArchive, "EGG_IsValidArchive"}, std::pair{&egg.OpenArchive, "EGG_OpenArchive"},
      std::pair{&egg.CloseArchive, "EGG_CloseArchive"}, std::pair{&egg.Extract, "EGG_Extract"},
      std::pair{&egg.Test, "EGG_Test"}, std::pair{&egg.GetFileCount, "EGG_GetFileCount"},
      std::pair{&egg.GetFileHeader, "EGG_GetFileHeader"});
}

// Not to be called while a TEggObject lives, as its destructor still calls into the library.
void FreeEggLibrary() { Egg().Library.Free(); }

// ---- lister -----------------------------------------------------------------

bool TEGGLister::CanList(const QString& FileName) {
  if (!IsEggOrLargeAlz(FileName) || !LoadEggLibrary()) return false;
  int type = 0;
  const int valid = ValidArchive(FileName, type);
  // Listing accepts the answers 1 and 2, while CanExtract and CanTest accept 1 alone, so an
  // archive answered with 2 can be listed but is not taken for extraction or testing.
  if (valid != 1 && valid != 2) return false;
  // The library's own type is held against the size again, since it need not agree with what the
  // first bytes suggested.
  return !(type == kAlzType && QFileInfo(FileName).size() <= kALZSizeLimit);
}

const TExtracterClass* TEGGLister::ExtracterClass() { return ExtracterClassOf<TEGGExtracter>(); }

uint8_t TEGGLister::List() {
  if (!LoadEggLibrary()) return lrFailed;
  TEggCaller caller{this, nullptr};
  TEggObject egg(&caller);
  Handle = egg.Handle();
  const int32_t count = egg.Open(ArchiveFile);
  if (count < 0) return lrCannotOpen;
  if (Progress != nullptr) {
    Progress->SetPosition(0);
    Progress->SetMax(kProgressScale);
    Progress->SetVisible(true);
    ProcessMessages();
  }
  EggFileHeader header{};
  if (FileList != nullptr)
    for (int32_t i = 0; i < count; ++i) {
      header = EggFileHeader{};
      // An entry whose header cannot be read is left out but keeps its number: if entry 1 of 0 to
      // 2 fails, the list holds the numbers 0 and 2 at positions 0 and 1.
      if (Egg().GetFileHeader(egg.Handle(), i, &header) != 1) continue;
      auto item = MakeEggItem(header, i);
      // Only a damaged name header leaves an entry without a name.
      if (item->FullName.isEmpty()) MarkDamaged(EngineText(E_HEADER_DAMAGED));
      // Has to come before Add, which takes the item away and leaves the pointer null.
      CheckSetupFile(item->FullName);
      FileList->Add(std::move(item));
    }
  if (Names != nullptr)
    for (int32_t i = 0; i < count; ++i) {
      header = EggFileHeader{};
      if (Egg().GetFileHeader(egg.Handle(), i, &header) == 1)
        Names->append(QString::fromUtf16(header.Name).replace(QLatin1Char('/'), QLatin1Char('\\')));
    }
  if (Progress != nullptr) Progress->SetVisible(false);
  Handle = nullptr;
  return lrListed;
}

// ---- extracter --------------------------------------------------------------

bool TEGGExtracter::CanExtract(const QString& FileName) {
  if (!IsEggOrLargeAlz(FileName) || !LoadEggLibrary()) return false;
  int type = 0;
  if (ValidArchive(FileName, type) != 1) return false;
  return type == kEggType || (type == kAlzType && QFileInfo(FileName).size() > kALZSizeLimit);
}

bool TEGGExtracter::CanTest(const QString& FileName) {
  // Size plays no part here, unlike in CanExtract: an ALZ archive the ALZ handler lists can still
  // be tested by this class, which is why Extract may have to list it anew.
  if (CandidateOf(FileName) == TEggCandidate::None || !LoadEggLibrary()) return false;
  int type = 0;
  return ValidArchive(FileName, type) == 1 && (type == kAlzType || type == kEggType);
}

// Searches by Number because list positions can differ from the library's numbers when List
// skipped an entry. Null is an ordinary answer, for a number not listed or while EntryList is not
// yet set, and callers must check for it.
const TFileItem* TEGGExtracter::EntryOf(int32_t Index) const {
  if (EntryList == nullptr) return nullptr;
  for (int32_t i = 0; i < EntryList->Count(); ++i)
    if (EntryList->Items(i)->Number == Index) return EntryList->Items(i);
  return nullptr;
}

// Decides what becomes of one entry: EGG_GO_ON with the path in Data.Text, EGG_SKIP to leave it
// out, or EGG_STOP to end the run. Data.Text is filled on the EGG_GO_ON path alone.
int TEGGExtracter::OutputName(EggCallbackData& Data) {
  if (Aborted) return EGG_STOP;
  const TFileItem* entry = EntryOf(Data.Index);
  // Selection holds the items' Index values, not the library's numbers, so Data.Index must be
  // turned into an item before it can be looked up there.
  if (entry == nullptr || (!AllFiles && !Selection.Contains(entry->Index))) return EGG_SKIP;
  // An entry whose name header is damaged has no name to be written under:
  // the damage is said, naming the archive.
  if (entry->FullName.isEmpty()) {
    ReportDamagedArchive();
    return EGG_SKIP;
  }
  const std::optional<QString> output = GetOutputFileName(*entry);
  if (!output) {
    Failed = true;  // refused and reported
    return EGG_SKIP;
  }
  // A file in the way is replaced as the overwrite mode says, or as the user
  // answers until yes to all; a folder entry goes on, to fail where a file
  // stands in its place.
  const TReplaceAnswer answer = MayWriteEntry(*this, *entry, *output);
  if (answer == TReplaceAnswer::Stop) {
    Abort();
    return EGG_STOP;
  }
  if (answer == TReplaceAnswer::Keep) {
    // Keeping an existing file is no failure: the entry is skipped and Failed stays as it was.
    Outputs.Kept(output->toStdString(), *entry, OverwriteMode);
    return EGG_SKIP;
  }
  // Noted as the path is handed over, before the library has reported how writing the entry went.
  Outputs.Written(output->toStdString(), OverwriteMode);
  CopyText(*output, Data);
  return EGG_GO_ON;
}

void TEGGExtracter::ReportDamagedArchive() {
  Failed = true;
  const QString line = FileErrorLine(ArchiveFile, EngineText(E_HEADER_DAMAGED));
  // Every nameless entry and every whole-archive error leads here, so the line is added only if
  // the error window does not hold it yet; Failed is set regardless.
  if (!ErrorList().Lines().contains(line)) AddErrorLine(line);
}

int TEGGExtracter::AskEggPassword(EggCallbackData& Data) {
  const TFileItem* entry = EntryOf(Data.Index);
  const QString name = entry != nullptr ? entry->FullName : QString();
  QByteArray password;
  if (!PasswordQueryProc ||
      PasswordQueryProc(QStringLiteral("패스워드"), QStringLiteral("패스워드를 입력하세요.\r\n\r\n<") + name + QLatin1Char('>'),
                        password, QChar(7), false) != pqOK)
    return EGG_STOP;
  // Remembered together with the entry it was typed for, so that a second request for that entry
  // shows it did not fit, while later entries can be offered it without a question.
  RememberedPassword = password;
  RememberedEntry = Data.Index;
  CopyText(QString::fromUtf8(password), Data);
  return EGG_GO_ON;
}

int EggCallback(void* UserData, int Message, EggCallbackData* Data) {
  const auto* caller = static_cast<const TEggCaller*>(UserData);
  TEGGExtracter* extracter = caller != nullptr ? caller->Extracter : nullptr;
  TEGGLister* lister = caller != nullptr ? caller->Lister : nullptr;
  switch (Message) {
    case EGG_MSG_OUTPUT_NAME:
      // With no extracter, as when listing, every entry is skipped, so nothing is written.
      return extracter != nullptr ? extracter->OutputName(*Data) : EGG_SKIP;
    case EGG_MSG_PROGRESS:
      if (lister != nullptr) {
        if (lister->Progress != nullptr) lister->Progress->SetPosition(Data->Overall);
        lister->ProcessMessages();
        return EGG_GO_ON;
      }
      if (extracter == nullptr) return EGG_STOP;
      ProgressWindow()->AllProgress().SetPosition(Data->Overall);
      ProgressWindow()->FileProgress().SetPosition(Data->Current);
      // Events are handled before Aborted is read: a click on cancel runs the window's OnAbort in
      // here, and the answer below then stops the library at once.
      Platform::ProcessMessages();
      return extracter->Aborted ? EGG_STOP : EGG_GO_ON;
    case EGG_MSG_ERROR:
      // kWholeArchive marks an error of the archive itself rather than of one entry. In both cases
      // the run goes on, and for an extracter Failed makes its result false in the end.
      if (Data->Index == kWholeArchive) {
        if (lister != nullptr) lister->MarkDamaged(EngineText(E_HEADER_DAMAGED));
        if (extracter != nullptr) extracter->ReportDamagedArchive();
      } else if (extracter != nullptr) {
        extracter->Failed = true;
        const TFileItem* entry = extracter->EntryOf(Data->Index);
        TExtracter::ReportError(reExtractError, entry != nullptr ? entry->FullName : QString());
      }
      return EGG_GO_ON;
    case EGG_MSG_DISK_FULL:
      // Said once: the library ends the run, as every later entry would fail
      // the same way.
      if (extracter == nullptr) return EGG_STOP;
      extracter->Failed = true;
      if (const TFileItem* entry = extracter->EntryOf(Data->Index))
        AddErrorLine(NamedEngineLine(SlashedName(entry->FullName), E_DISK_FULL));
      return EGG_STOP;
    case EGG_MSG_ENTRY_START:
      if (extracter != nullptr)
        if (const TFileItem* entry = extracter->EntryOf(Data->Index))
          ProgressWindow()->Message().SetCaption(entry->Name.isEmpty() ? entry->FullName : entry->Name);
      return EGG_GO_ON;
    case EGG_MSG_PASSWORD:
      if (extracter == nullptr) return EGG_STOP;
      // Say entry 3 asks first: nothing is remembered, so the user is asked. Entry 5 is then
      // offered that password silently and becomes OfferedEntry. If 5 asks again, the user is
      // asked and the new answer replaces the old one. An empty answer is never offered, so the
      // next entry asks again.
      if (Data->Index == extracter->RememberedEntry || Data->Index == extracter->OfferedEntry ||
          extracter->RememberedPassword.isEmpty())
        return extracter->AskEggPassword(*Data);
      extracter->OfferedEntry = Data->Index;
      CopyText(QString::fromUtf8(extracter->RememberedPassword), *Data);
      return EGG_GO_ON;
    case 8:
      return EGG_STOP;
    case EGG_MSG_IDLE:
      Platform::ProcessMessages();
      return extracter != nullptr && extracter->Aborted ? EGG_STOP : EGG_GO_ON;
    default:
      return EGG_GO_ON;
  }
}

bool TEGGExtracter::Extract(bool TestOnly) {
  if (!LoadEggLibrary()) return false;
  // No entry has the number -1, so the first request of a run cannot pass for a repeated one. The
  // password is cleared too, so one typed for an earlier run is not offered.
  RememberedEntry = OfferedEntry = -1;
  RememberedPassword.clear();
  Failed = false;
  Outputs = {};
  Aborted = false;
  TProgressWindow* window = ProgressWindow();
  const auto start = [&] {
    if (!TestOnly) window->SetFileName(ArchiveFile);
    window->Start(TestOnly ? pmTest : pmExtract, QString());
  };
  start();
  TEggCaller caller{nullptr, this};
  TEggObject egg(&caller);
  Handle = egg.Handle();
  EntryCount = egg.Open(ArchiveFile);
  // Runs on every return below. It is declared after egg, so Handle is cleared before the library
  // object is destroyed, and OnAbort, which captures this extracter, is dropped before the window
  // finishes.
  struct TFinish {
    TProgressWindow* Window;
    TEGGExtracter* Self;
    ~TFinish() {
      Self->Handle = nullptr;
      Self->EntryList = nullptr;
      Window->OnAbort = nullptr;
      Window->Finish();
      NudgeShellRefresh();
    }
  } finish{window, this};
  if (EntryCount < 0) return false;
  start();
  window->OnAbort = [this](TProgressWindow*) { Abort(); };
  window->Show();
  // Has to live as long as the callbacks use EntryList, which may point into it.
  std::unique_ptr<TFileList> built;
  // Entries are found by the library's numbers. An ALZ archive the ALZ
  // handler takes (tested here) was listed by that handler, without them and
  // without its folder entries: the library lists it again.
  TFileList* const shared = std::exchange(FileList, IsALZFile(ArchiveFile) ? nullptr : FileList);
  GetFileList(EntryList, built, *ListerClassOf<TEGGLister>());
  // The caller's list is put back before any return, as it was withdrawn only for the call above.
  FileList = shared;
  if (EntryList == nullptr) return false;
  // An archive without entries counts as a success, and the library is not asked to run.
  if (EntryList->Count() == 0) return true;
  window->AllProgress().SetPosition(0);
  window->AllProgress().SetMax(kProgressScale);
  window->FileProgress().SetMax(kProgressScale);
  const int result = TestOnly ? Egg().Test(egg.Handle()) : Egg().Extract(egg.Handle());
  // The library's 1 is not enough alone: EggCallback lets the run go on after an entry fails, and
  // only Failed records that.
  return result == 1 && !Failed && !Aborted;
}
