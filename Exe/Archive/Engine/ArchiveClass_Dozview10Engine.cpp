/*
 * Puts the engine's lister, extractors, archive writers, self-extractor maker and comment editor
 * behind small wrappers that take settings and callbacks and keep the engine's own types out of
 * their callers' hands. A type code picks an extractor row, and a file extension picks a writer by
 * its position in a string table. Each run copies its settings into the engine object, installs
 * lambdas that forward engine events to the caller, then starts the engine. Those lambdas hold the
 * caller's event structure by reference, so it has to live as long as the run. Cancelling sets a
 * flag, which the lister passes on only at certain points of its walk.
 */
#include "Exe/Archive/Engine/ArchiveClass_Dozview10Engine.h"

#include <algorithm>
#include <array>
#include <fstream>

#include "Exe/Archive/Engine/dozBlakHole.h"
#include "Exe/Archive/Engine/dozDozView.h"
#include "Exe/Archive/Engine/dozLha.h"
#include "Exe/Archive/Engine/dozMakeCab.h"
#include "Exe/Archive/Engine/dozMakeSfx.h"
#include "Exe/Archive/Engine/dozGZip.h"
#include "Exe/Archive/Engine/dozTar.h"
#include "Exe/Archive/Engine/dozUUDecode.h"
#include "Exe/Archive/Engine/dozUnACE2.h"
#include "Exe/Archive/Engine/dozUnArc.h"
#include "Exe/Archive/Engine/dozUnArj.h"
#include "Exe/Archive/Engine/dozUnBH.h"
#include "Exe/Archive/Engine/dozUnCab.h"
#include "Exe/Archive/Engine/dozUnGZip.h"
#include "Exe/Archive/Engine/dozUnJar.h"
#include "Exe/Archive/Engine/dozUnLha.h"
#include "Exe/Archive/Engine/dozUnTar.h"
#include "Exe/Archive/Engine/dozUnZIP.h"
#include "Exe/Archive/Engine/dozUnZoo.h"
#include "Exe/Archive/Engine/dozZip.h"
#include "Platform/CodePage.h"

namespace {

constexpr uint16_t kAesMethod = 99;

// The lister leaves a traditionally encrypted ZIP entry's 12-byte header out
// of its packed size; AES entries (method 99) have no such header.
bool LeftOutCryptoHeader(const TDozView& View) {
  // All three tests are needed: an encrypted deflated ZIP entry answers true, the same entry with
  // method 99 false, and an encrypted ARJ entry false because its type is not of the ZIP family.
  return View.EntryEncrypted && IsZipArcType(View.ArcType()) && View.EntryMethod != kAesMethod;
}

// The decoder looks for the begin line through every line of the part the
// lister read the name from (a line takes a byte at least), not only its
// first 100: a mail's header lines come before the line, and are more than
// 100 at times.
std::unique_ptr<TDecompressClass> MakeUUDecode() {
  auto decoder = std::make_unique<TUUDecode>();
  decoder->MaxHeaderLines = static_cast<int32_t>(TCustomDozView::kMailScanSize);
  return decoder;
}

// Gives both ZIP-family extractors the same comment buffer. The ZIP format keeps a comment's
// length in 16 bits, so 65535 bytes is the longest and 65536 holds it. The call goes through
// "this->" because Base is a template parameter: without it the compiler would not look for the
// method in Base.
template <class Base>
class TZipExtractor final : public Base {
 public:
  TZipExtractor() { this->SetZipCmntBufSize(65536); }
};

// One row per engine extractor: the types it serves and how it is made. A
// type without a row lists but does not extract.
struct TExtractorRow {
  std::vector<TArcType> Types;
  // A plain function pointer, so a row's lambda must capture nothing. Each call makes a new
  // extractor that belongs to the caller.
  std::unique_ptr<TDecompressClass> (*Create)();
};

// Built at the first call and kept until the program ends, so references to its rows stay valid.
// The types atBz2, atHA and atMsGZ pass EngineListsArcType but have no row here: they list and do
// not extract.
const std::vector<TExtractorRow>& ExtractorTable() {
  static const std::vector<TExtractorRow> table = {
      {{atZip, atZipExe, atZipMV}, []() -> std::unique_ptr<TDecompressClass> { return std::make_unique<TZipExtractor<TUnZip>>(); }},
      {{atJar, atJarExe}, []() -> std::unique_ptr<TDecompressClass> { return std::make_unique<TZipExtractor<TUnJar>>(); }},
      {{atTar}, []() -> std::unique_ptr<TDecompressClass> { return std::make_unique<TUnTar>(); }},
      {{atLha, atLhaExe, atLzh, atLzhExe}, []() -> std::unique_ptr<TDecompressClass> { return std::make_unique<TUnLha>(); }},
      {{atAce}, []() -> std::unique_ptr<TDecompressClass> { return std::make_unique<TUnACE>(); }},
      {{atCab, atCabExe}, []() -> std::unique_ptr<TDecompressClass> { return std::make_unique<TUnCab>(); }},
      {{atArj, atArjExe}, []() -> std::unique_ptr<TDecompressClass> { return std::make_unique<TUnARJ>(); }},
      {{atArc, atArcExe}, []() -> std::unique_ptr<TDecompressClass> { return std::make_unique<TUnArc>(); }},
      {{atZoo}, []() -> std::unique_ptr<TDecompressClass> { return std::make_unique<TUnZoo>(); }},
      {{atBh, atBhExe}, []() -> std::unique_ptr<TDecompressClass> { return std::make_unique<TUnBh>(); }},
      {{atUUE}, []() -> std::unique_ptr<TDecompressClass> { return MakeUUDecode(); }},
      {{atGZip, atTarGz}, []() -> std::unique_ptr<TDecompressClass> { return std::make_unique<TUnGZip>(); }},
  };
  return table;
}

}  // namespace

// ---------------------------------------------------------------------------
// Probes

TArcType GetArchiveType(const std::string& FileName) {
  // The type is found while the view takes the file name. An exception on the way becomes
  // atUnknown, so a caller cannot tell a file that failed to open from one of an unknown type.
  try {
    TDozView view;
    view.SetArchiveFile(FileName);
    return view.ArcType();
  } catch (...) {
    return atUnknown;
  }
}

// The view serves only to find where the archive starts, so that a stub in front of it is passed
// over. With an ArchiveOffset of 1000 the bytes 1000 to 1023 are read and the level is byte 1020.
// Fewer than 24 bytes from there on, or a file that does not open, give 0, which a caller cannot
// tell from a true level 0.
uint8_t ReadLhaHeaderLevel(const std::string& FileName) {
  try {
    TDozView view;
    view.SetArchiveFile(FileName);
    std::ifstream file(FileName, std::ios::binary);
    std::array<char, 24> header{};
    // A negative offset counts as the start of the file.
    file.seekg(std::max<int64_t>(view.ArchiveOffset, 0));
    if (!file.read(header.data(), header.size())) return 0;
    return static_cast<uint8_t>(header[20]);
  } catch (...) {
    return 0;
  }
}

// The stub is the resource "ZIPSFX" of type "EXE". When it is not registered the answer is 0,
// which SlideOffsetsBehindStub takes as nothing to move; other exceptions pass on to the caller.
int32_t GetSfxStubSize() {
  try {
    TResourceStream32 stub("ZIPSFX", "EXE");
    return static_cast<int32_t>(stub.Size());
  } catch (const EResNotFound&) {
    return 0;
  }
}

// ---------------------------------------------------------------------------
// Self-extractors

void RegisterEngineProgram(const std::string& Name, const void* Data, size_t Size) {
  // The type "EXE" must stay the one GetSfxStubSize asks for: the stub is found there only when it
  // is registered under the name "ZIPSFX".
  RegisterResource(Name, "EXE", Data, Size);
}

void RegisterEngineProgramsOnDemand(std::function<void()> Registrar) { SetResourceRegistrar(std::move(Registrar)); }

void SlideOffsetsBehindStub(const std::string& FileName) {
  const int32_t stubSize = GetSfxStubSize();
  // The stub's size is the distance the offsets move. Without a stub it is 0 and the file is not
  // touched.
  if (stubSize > 0) SlideZipOffsets(FileName, static_cast<uint32_t>(stubSize));
}

TEngineSfxMaker::TEngineSfxMaker() : maker_(std::make_unique<TMakeSFX>()) {}

TEngineSfxMaker::~TEngineSfxMaker() = default;

// Makes one self-extractor with the hooks of this call. The maker is kept between calls, so
// everything that depends on Events is set anew at the start and removed at the end.
bool TEngineSfxMaker::Make(const std::string& ArchiveFile, const std::string& TargetFile,
                           const TEngineSfxEvents& Events) {
  // Clears the cancel of an earlier run, which would otherwise still stand. A Cancel therefore
  // counts only when it comes after this line.
  maker_->Cancelled = false;
  maker_->OnError = [&Events](TZipCommon&, const std::string& fileName, const std::string&, const std::string&,
                              int32_t eCode) {
    if (Events.OnError) Events.OnError(fileName, eCode);
  };
  maker_->OnSfxProgress = [&Events](TZipCommon&, int32_t written) {
    if (Events.OnProgress) Events.OnProgress(written);
  };
  // With ReplaceExisting the engine's question about an existing target is answered at once,
  // without reaching the caller; otherwise a hook from an earlier run must not stay and answer it.
  if (Events.ReplaceExisting)
    maker_->OnFileExists = [](TZipCommon&, const std::string&, TDateTime, TOverwriteMode& mode) { mode = omOverwrite; };
  else
    maker_->OnFileExists = nullptr;
  maker_->SetTargetFile(TargetFile);
  maker_->SetArchiveFile(ArchiveFile);
  const bool made = maker_->MakeSFX();
  // The lambdas refer to Events, which may be gone once this call returns, while the maker lives
  // on.
  maker_->OnError = nullptr;
  maker_->OnSfxProgress = nullptr;
  maker_->OnFileExists = nullptr;
  return made;
}

void TEngineSfxMaker::Cancel() { maker_->Cancelled = true; }

bool TEngineSfxMaker::Cancelled() const { return maker_->Cancelled; }

// ---------------------------------------------------------------------------
// Listing

// The types TDozView::ReadHeaders walks; a walk that joins it joins here.
// Base64 mail files are listed by their own handler.
bool EngineListsArcType(TArcType Type) {
  return IsZipArcType(Type) || Type == atTar || Type == atAce || Type == atGZip || Type == atBz2 || Type == atCab ||
         Type == atUUE ||
         Type == atCabExe || Type == atArc || Type == atArcExe || Type == atBh || Type == atBhExe ||
         Type == atZoo || Type == atHA || Type == atMsGZ || IsArjArcType(Type) || IsLhaArcType(Type);
}

// Installs the view's hooks once for the lister's whole life. They hold this, so the object must
// stay at its address. OnEntry and OnNextVolume are looked up at the time of the event and may be
// set after construction.
TEngineLister::TEngineLister() : view_(std::make_unique<TDozView>()) {
  view_->RecurseDirs = true;
  view_->OnNextVolume = [this](TZipCommon&, std::string& volumeName, int32_t volumeID, bool exists, bool& cancel) {
    // Without a handler, or when it answers false, the walk is cancelled for want of the volume.
    cancel = !OnNextVolume || !OnNextVolume(volumeName, volumeID, exists);
  };
  view_->OnRead = [this](TZipCommon&, int64_t offset, int32_t) {
    // Once a cancel is requested, no further entry reaches OnEntry.
    if (PassOnCancel()) return;
    const TDozView& v = *view_;
    // A local copy of the view's current fields: OnEntry gets it by reference and must copy what
    // it wants to keep after returning.
    TEngineEntry entry;
    entry.Name = v.CurrentFileName;
    entry.Attributes = v.EntryAttr;
    entry.Date = v.EntryDate;
    entry.PackedSize = v.EntryPackedSize;
    entry.UnpackedSize = v.EntryUnpackedSize;
    entry.Ratio = v.EntryRatio;
    entry.Comment = v.EntryComment();
    entry.Encrypted = v.EntryEncrypted;
    entry.CryptoHeaderLeftOut = LeftOutCryptoHeader(v);
    entry.Crc = v.EntryCRC;
    entry.MethodName = v.EntryMethodName;
    if (OnEntry) OnEntry(entry, offset);
    // OnEntry may itself have called Cancel; passing it on here tells the view before it goes to
    // the next entry.
    PassOnCancel();
  };
}

TEngineLister::~TEngineLister() = default;

// Walks the archive and reports its entries through OnEntry before it returns. The cancel request
// is not reset here, so a Cancel made before the call counts too and is handed to the view just
// before the walk.
bool TEngineLister::List(const std::string& ArchiveFile) {
  view_->SetArchiveFile(ArchiveFile);
  view_->ShowEmptyDirs = true;
  view_->SetFileSpec({"*.*"});
  PassOnCancel();
  return view_->Activate();
}

// Only notes the wish; the view learns of it in PassOnCancel, at the start of List or around an
// entry.
void TEngineLister::Cancel() { cancelRequested_ = true; }
bool TEngineLister::Damaged() const { return view_->ListingDamaged(); }

bool TEngineLister::VolumeOfASet() const { return view_->VolumeOfASet(); }
// True as soon as a cancel is requested, even before the view has heard of it.
bool TEngineLister::Cancelled() const { return cancelRequested_ || view_->GetCancel(); }

// Answers whether a cancel is pending, handing it to the view on the way. Calling it repeatedly
// does no harm.
bool TEngineLister::PassOnCancel() {
  if (!cancelRequested_) return false;
  view_->SetCancel(true);
  return true;
}
TArcType TEngineLister::ArcType() const { return view_->ArcType(); }

std::string TEngineLister::Comment() {
  std::string text;
  view_->ArchiveComment().ReadComment(text);
  // Cuts at the first zero byte, so "abc" followed by a zero gives "abc". Without a zero byte find
  // answers npos and the whole text is kept.
  return text.substr(0, text.find('\0'));
}

// ---------------------------------------------------------------------------
// Extraction

std::unique_ptr<TEngineExtraction> TEngineExtraction::Create(TArcType Type) {
  // The first row that names the type makes the extractor. A type without a row gives nullptr, so
  // callers must test the result.
  for (const TExtractorRow& row : ExtractorTable())
    if (std::find(row.Types.begin(), row.Types.end(), Type) != row.Types.end())
      return std::make_unique<TEngineExtraction>(row.Create());
  return nullptr;
}

TEngineExtraction::TEngineExtraction(std::unique_ptr<TDecompressClass> Engine) : engine_(std::move(Engine)) {}
TEngineExtraction::~TEngineExtraction() = default;

// Tests or extracts the entries of FileSpec and returns the engine's count. Unlike in
// TEngineWriter::Run, the callbacks are called without a check, so the caller must set every one
// the run can reach.
int32_t TEngineExtraction::Run(bool TestOnly, const TEngineExtractSettings& Settings,
                               const TEngineExtractEvents& Events) {
  TDecompressClass& engine = *engine_;
  engine.SetArchiveFile(Settings.ArchiveFile);
  engine.SetExtractDir(Settings.ExtractDir);
  engine.UseStoredDirs = Settings.UseStoredDirs;
  engine.RecurseDirs = true;
  engine.CreateStoredDirs = true;
  engine.PasswordAttempts = 5;
  engine.DateAttribute = Settings.DateAttribute;
  engine.OverwriteMode = Settings.OverwriteMode;
  engine.ConfirmOverwrites = true;
  // The engine object can serve more than one run; a volume name left from the last one must not
  // carry over.
  engine.CurrentVolumeName.clear();
  engine.SetFileList(Settings.FileSpec);
  engine.OnBegin = [this, &Events](TZipCommon&, const std::string& fileName, int32_t, bool&) {
    // The engine stops asking for passwords once an entry went without one;
    // an entry the user skipped must leave the next ones their question.
    if (skipRequested_) engine_->SkipEncrypted = false;
    // Reset before the caller's OnBegin, because that handler may call SetSkipEntry for the entry
    // now starting. Resetting afterwards would lose its request.
    skipRequested_ = false;
    Events.OnBegin(fileName);
  };
  engine.OnProgress = [&Events](TZipCommon&, uint8_t byFile, uint8_t byArchive) { Events.OnProgress(byFile, byArchive); };
  engine.OnGetPassword = [&Events](TZipCommon&, const std::string& fileName, std::string& password, TSeedKeyRecord&,
                                   TSeedKeyRecord&, bool& tryAgain) { Events.OnGetPassword(fileName, password, tryAgain); };
  engine.OnUnBaseFileExists = [&Events](TZipCommon&, const std::string& fileName, std::string&, TOverwriteMode& mode) {
    Events.OnFileExists(fileName, mode);
  };
  engine.OnError = [&Events](TZipCommon&, const std::string& fileName, const std::string&, const std::string& volumeID,
                             int32_t code) { Events.OnError(fileName, volumeID, code); };
  engine.OnNextVolume = [&Events](TZipCommon&, std::string& volumeName, int32_t volumeID, bool exists, bool& cancel) {
    // The handler answers whether it has a volume, the engine asks whether to cancel: hence the
    // negation.
    cancel = !Events.OnNextVolume(volumeName, volumeID, exists);
  };
  // The model treats a compressed TAR as a wrapper of one file: the TAR is
  // the entry, written whole and opened afterwards as an archive of its own.
  engine.OnNestedTarFile = [](TZipCommon&, const std::string&, bool& doUnTar) { doUnTar = false; };
  engine.SetTempDirSource(Settings.TempDir);
  return TestOnly ? engine.Test() : engine.Extract();
}

int32_t TEngineExtraction::FailedEntries() const { return engine_->FailedEntries(); }
void TEngineExtraction::Cancel() { engine_->SetCancel(true); }
bool TEngineExtraction::Cancelled() const { return engine_->GetCancel(); }
const std::string& TEngineExtraction::ArchiveFile() const { return engine_->ArchiveFile(); }
const std::string& TEngineExtraction::CurrentStoredName() const { return engine_->StoredName; }
bool TEngineExtraction::CurrentEntryEncrypted() const { return engine_->Encrypted; }

// A password that opens an entry goes to the front of the engine's list.
std::string TEngineExtraction::AcceptedPassword() const {
  const std::vector<std::string>& accepted = engine_->Passwords();
  // The test for an empty list is needed, as front() of an empty vector is undefined.
  return accepted.empty() ? std::string() : accepted.front();
}

// The request is noted for every engine, and the next OnBegin uses it to let password questions go
// on. Only an extractor derived from TUnZip is also told to skip; for others the cast gives null.
void TEngineExtraction::SetSkipEntry(bool Skip) {
  skipRequested_ = Skip;
  if (auto* zip = dynamic_cast<TUnZip*>(engine_.get())) zip->SkipEntryRequested = Skip;
}

// Every extractor notes the size and date of an entry before it begins it.
TEngineEntryFacts TEngineExtraction::CurrentEntryFacts() const {
  // Filled by position: the order must match the members of TEngineEntryFacts.
  return {engine_->EntryUnpackedSize, engine_->EntryDate};
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// Nine four-character entries; the 1-based position of an extension in it
// selects the writer. ZOO targets are listed but have no writer here.
constexpr std::string_view kWriterTable = ".BH .CAB.LHA.LZH.ZIP.ZOO.TAR.JAR.EXE";

// Entries are four characters wide, so entry n (from 0) starts at 4n + 1: .BH at 1, .ZIP, the
// fifth, at 17, .EXE at 33. Inserting or reordering entries in kWriterTable shifts these numbers,
// and the cases must follow. .ZOO at 21 falls to None.
TEngineWriterKind WriterAtPosition(size_t Position) {
  switch (Position) {
    case 17:  // .ZIP
    case 29:  // .JAR
    case 33:  // .EXE: the writer puts the self-extractor stub first
      return TEngineWriterKind::Zip;
    case 25: return TEngineWriterKind::Tar;
    case 1: return TEngineWriterKind::Bh;
    case 5: return TEngineWriterKind::Cab;
    case 9:   // .LHA
    case 13:  // .LZH
      return TEngineWriterKind::Lha;
    default: return TEngineWriterKind::None;
  }
}

using TWriteMethods = std::vector<std::pair<std::string, TCompressMethod>>;

// The method names each writer takes; an empty name is the writer's default.
const TWriteMethods& WriteMethods(TEngineWriterKind Kind) {
  // The rows with an empty name make IsKnownWriteMethod accept an empty method. The lists are
  // static, so the returned reference stays valid.
  static const TWriteMethods zip = {
      {"", cmDeflate}, {"store", cmStore}, {"deflate", cmDeflate}, {"bzip2", cmBz2}, {"ppmd", cmPPMDi}};
  static const TWriteMethods bh = {
      {"", cmDeflate}, {"store", cmStore}, {"deflate", cmDeflate}, {"bzip2", cmBz2}, {"fuse", cmFuse}};
  static const TWriteMethods cab = {{"", cmMsZip}, {"store", cmStore}, {"mszip", cmMsZip}};
  static const TWriteMethods lha = {{"", cmFrozen6}, {"store", cmStore}, {"lh5", cmFrozen5}, {"lh6", cmFrozen6}};
  switch (Kind) {
    case TEngineWriterKind::Lha: return lha;
    case TEngineWriterKind::Bh: return bh;
    case TEngineWriterKind::Cab: return cab;
    // Kinds without a list of their own share the ZIP list.
    default: return zip;
  }
}

// The methods for a target of that name: a self-extractor (".exe") is read by
// its stub, which extracts stored and deflated entries only.
const TWriteMethods& WriteMethodsFor(TEngineWriterKind Kind, const std::string& ArchiveFile) {
  static const TWriteMethods selfExtractor = {{"", cmDeflate}, {"store", cmStore}, {"deflate", cmDeflate}};
  // The target's extension decides before the kind does: "bzip2" is known for a ".zip" target but
  // not for an ".exe" one, although the ZIP writer makes both.
  return ExtensionIn(ArchiveFile, {".exe"}) ? selfExtractor : WriteMethods(Kind);
}

// None gives nullptr, which TEngineWriter keeps and tests for. With no default label, a compiler
// can warn when a new kind lacks a case here.
std::unique_ptr<TCompressClass> CreateWriter(TEngineWriterKind Kind) {
  switch (Kind) {
    case TEngineWriterKind::Zip: return std::make_unique<TZip>();
    case TEngineWriterKind::Tar: return std::make_unique<TTar>();
    case TEngineWriterKind::GZip: return std::make_unique<TGZip>();
    case TEngineWriterKind::Bh: return std::make_unique<TBlakHole>();
    case TEngineWriterKind::Cab: return std::make_unique<TMakeCab>();
    case TEngineWriterKind::Lha: return std::make_unique<TLha>();
    case TEngineWriterKind::None: break;
  }
  return nullptr;
}

// Sets what only adding needs; a deleting run does not come through here.
void ApplyAddSettings(TCompressClass& Writer, TEngineWriterKind Kind, const TEngineWriteSettings& Settings) {
  Writer.DefaultDir = Settings.RootPath;
  Writer.SetRootDir(Settings.RootPath);
  // A Level above dtDeflateX is lowered to it, so the cast cannot give a value beyond it.
  Writer.DeflateType = static_cast<TDeflateType>(std::min<uint8_t>(Settings.Level, dtDeflateX));
  // An empty Method changes nothing and leaves the choice to the writer and its level. So does a
  // name the list lacks; IsKnownWriteMethod lets a caller check a name beforehand.
  for (const auto& [name, method] : WriteMethodsFor(Kind, Settings.ArchiveFile))
    if (!Settings.Method.empty() && name == Settings.Method) Writer.SetCompressMethod(method);
  Writer.RecurseDirs = Settings.RecurseDirs;
  Writer.StoredDirNames = sdExplorer_UserDefineDefaultDir;
  Writer.StoreEmptySubDirs = Settings.StoreEmptySubDirs;
  Writer.Switch = swAdd;
  Writer.UseFileScan = Settings.UseFileScan;
  Writer.WriteAfresh = Settings.Afresh;
  if (!Settings.DefaultExt.empty()) Writer.SetDefaultExt(Settings.DefaultExt);
  Writer.SetPassword(Settings.Password);
  // Encryption follows the password: none with an empty one, otherwise emZip_V2 whatever the
  // writer.
  Writer.SetEncryptionMethod(Settings.Password.empty() ? emNone : emZip_V2);
}

}  // namespace

TEngineWriterKind WriterKindForExtension(const std::string& Extension) {
  // Needed because find answers 0 for an empty text, which would become position 1 and pick the Bh
  // writer.
  if (Extension.empty()) return TEngineWriterKind::None;
  const size_t found = kWriterTable.find(UpperCaseText(Extension));
  // find counts from 0, WriterAtPosition from 1: ".tar" becomes ".TAR", is found at 24 and passed
  // as 25, the TAR writer. The extension must come with its dot; "ZIP" alone is found at 17,
  // passed as 18 and gives None.
  return found == std::string_view::npos ? TEngineWriterKind::None : WriterAtPosition(found + 1);
}

bool WriterTableListsExtension(const std::string& Extension) {
  // Being listed does not mean having a writer: ".zoo" is true here, yet WriterKindForExtension
  // answers None for it.
  return !Extension.empty() && kWriterTable.find(UpperCaseText(Extension)) != std::string_view::npos;
}

bool IsKnownWriteMethod(const std::string& Extension, const std::string& Name) {
  // The extension stands in for the file name, since WriteMethodsFor looks at nothing else of it.
  const TWriteMethods& methods = WriteMethodsFor(WriterKindForExtension(Extension), Extension);
  return std::any_of(methods.begin(), methods.end(), [&](const auto& row) { return row.first == Name; });
}

TEngineWriter::TEngineWriter(TEngineWriterKind Kind) : kind_(Kind), engine_(CreateWriter(Kind)) {}
TEngineWriter::~TEngineWriter() = default;

// Adds or deletes, as Settings.Delete says, and returns what the engine's Compress answers; both
// jobs run through that one call, told apart by Switch. A kind without a writer gives 0. Callbacks
// may be left unset here.
int32_t TEngineWriter::Run(const TEngineWriteSettings& Settings, const TEngineWriteEvents& Events) {
  if (!engine_) return 0;
  TCompressClass& writer = *engine_;
  writer.SetArchiveFile(Settings.ArchiveFile);
  writer.SetFileList(Settings.FileSpec);
  writer.DeleteOptions = doFinal;
  writer.SetZipCmntBufSize(65536);
  if (Settings.Delete) {
    // Empties the exclusions, so that none set earlier on this writer holds back an entry to be
    // deleted.
    writer.SetExcludeSpec({});
    writer.Switch = swDelete;
  } else {
    ApplyAddSettings(writer, kind_, Settings);
  }
  writer.OnBegin = [&Events](TZipCommon&, const std::string& fileName, int32_t, bool&) {
    if (Events.OnBegin) Events.OnBegin(fileName);
  };
  writer.OnProgress = [&Events](TZipCommon&, uint8_t byFile, uint8_t byArchive) {
    if (Events.OnProgress) Events.OnProgress(byFile, byArchive);
  };
  writer.OnReplaceFile = [&Events](TZipCommon&, const std::string& fileName, const std::string& newFileName,
                                   TDateTime date, TDateTime newDate, int64_t size, int64_t newSize, int32_t, int32_t,
                                   bool& replace) {
    if (Events.OnReplaceFile) Events.OnReplaceFile(fileName, newFileName, date, newDate, size, newSize, replace);
  };
  // Without a callback the writer's OnError is left as it was, rather than replaced by a lambda
  // that swallows the error.
  if (Events.OnError)
    writer.OnError = [&Events](TZipCommon&, const std::string& fileName, const std::string&, const std::string&,
                               int32_t code) { Events.OnError(fileName, code); };
  writer.SetTempDir(Settings.TempDir);
  return writer.Compress();
}

void TEngineWriter::Cancel() {
  if (engine_) engine_->SetCancel(true);
}
bool TEngineWriter::Cancelled() const { return engine_ && engine_->GetCancel(); }

// A null stream counts as position 0, so callers may ask when there is no temporary archive.
int64_t TempArchivePosition(TStream32* TempArchive) { return TempArchive != nullptr ? TempArchive->Position() : 0; }

// ---------------------------------------------------------------------------
// Comments

namespace {

// Opens the archive for comment editing, runs Edit when it is a ZIP archive
// and closes the edit, writing what changed when Commit and Edit accepted
// the change; problems go to OnError when one is given. False when the
// archive could not be read for the edit, Edit refused or the change could
// not be written.
bool EditZipComments(const std::string& ArchiveFile, bool Commit, const std::function<bool(TZip&)>& Edit,
                     const TEngineCommentError& OnError = {}) {
  TZip zip;
  if (OnError)
    zip.OnError = [&OnError](TZipCommon&, const std::string& fileName, const std::string&, const std::string&,
                             int32_t code) { OnError(fileName, code); };
  zip.SetArchiveFile(ArchiveFile);
  zip.OpenForComments();
  if (!zip.OpenedForComments()) {
    // The edit is closed without writing even when opening did not succeed.
    zip.CloseComments(false);
    return false;
  }
  bool accepted = false;
  try {
    accepted = Edit(zip);
  } catch (...) {
    zip.CloseComments(Commit);
    throw;
  }
  // CloseComments stands first so that it runs in either case; with accepted in front, a refused
  // edit would never be closed here. A refusal passes false, so nothing is written, and the result
  // is false.
  return zip.CloseComments(Commit && accepted) && accepted;
}

}  // namespace

// Reads with Commit false, so the archive is not written. An archive that cannot be read leaves
// the text empty, the same answer as for one without a comment. The text ends at the first zero
// byte, which drops the one stored after it.
std::string ReadZipArchiveComment(const std::string& ArchiveFile) {
  std::string text;
  EditZipComments(ArchiveFile, false, [&](TZip& zip) {
    text = zip.ArchiveComment();
    return true;
  });
  return text.substr(0, text.find('\0'));
}

bool WriteZipArchiveComment(const std::string& ArchiveFile, const Platform::EncodedStoredText& Stored,
                            const TEngineCommentError& OnError) {
  return EditZipComments(
      ArchiveFile, true, [&](TZip& zip) { return zip.SetArchiveComment(Stored.bytes, Stored.utf8); }, OnError);
}

// The result carries the bytes together with a flag for UTF-8; both must reach the engine
// together, or the bytes would be read in the wrong encoding.
Platform::EncodedStoredText ZipCommentBytes(const std::string& Text) {
  return Platform::EncodeStoredText(Text, EngineContext().AnsiCodePage.c_str());
}

// An entry marked as holding UTF-8 (flag bit 11) holds its comment in UTF-8
// as well, as the format says and as peers read it.
bool WriteZipEntryComment(const std::string& ArchiveFile, int32_t EntryNumber, const std::string& Text,
                          const TEngineCommentError& OnError) {
  return EditZipComments(ArchiveFile, true, [&](TZip& zip) {
    // Asked inside the edit because the entry's mark is known only once the archive is open. For
    // "é" a marked entry gets the two bytes C3 A9, while an unmarked one under code page 1252 gets
    // the single byte E9.
    const Platform::EncodedStoredText stored =
        zip.EntryMarkedUtf8(EntryNumber) ? Platform::EncodedStoredText{Text, true} : ZipCommentBytes(Text);
    return zip.SetFileComment(EntryNumber, stored.bytes, stored.utf8);
  }, OnError);
}
