#include "Exe/Archive/ArchiveClass_7z.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

#include "Exe/Archive/ArchiveClass_RzJoin.h"
#include "Exe/Archive/Engine/dozGbls.h"
#include "Exe/Archive/HandlerProgress.h"
#include "Exe/Archive/MFDateTime.h"
#include "Exe/Archive/OutsideLibrary.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/UserInterface_Progress.h"
#include "Exe/Archive/Utils.h"
#include "Platform/MessagePump.h"
#include "Platform/OutsideLibraries.h"

namespace {

struct TSevenZipBinding {
  TOutsideLibrary Library{Platform::kSevenZipLibraryFile};
  bool Tried = false;
  decltype(&SevenZip) Run = nullptr;
  decltype(&SevenZipOpenArchive) OpenArchive = nullptr;
  decltype(&SevenZipCloseArchive) CloseArchive = nullptr;
  decltype(&SevenZipFindFirst) FindFirst = nullptr;
  decltype(&SevenZipFindNext) FindNext = nullptr;
  decltype(&SevenZipSetOwnerWindowEx) SetOwnerWindowEx = nullptr;
  decltype(&SevenZipGetArchiveType) GetArchiveType = nullptr;
  decltype(&SevenZipSetPasswordProc) SetPasswordProc = nullptr;
  decltype(&SevenZipSetOverwriteTimeProc) SetOverwriteTimeProc = nullptr;
};

TSevenZipBinding& SevenZipLibrary() {
  static TSevenZipBinding binding;
  return binding;
}

// What the progress callback and the replace question reach during one
// extraction.
struct TSevenZipProgressBinding {
  bool* Aborted = nullptr;
  TStatic* MessageLine = nullptr;
  TProgress* OverallBar = nullptr;
  uint8_t* OverwriteMode = nullptr;
  TRunOutputs* Outputs = nullptr;
};

TSevenZipProgressBinding& ProgressBinding() {
  static TSevenZipProgressBinding binding;
  return binding;
}

// The password that opened the list of an archive whose headers are
// encrypted; its extraction takes it unless it was given one.
struct TListingPassword {
  QString Archive;
  QByteArray Password;
  bool Refused = false;  // the question was cancelled (or could not be asked)
};

TListingPassword& ListingPassword() {
  static TListingPassword memory;
  return memory;
}

const QString kMissingLibrary = QString::fromLatin1(Platform::kSevenZipLibraryFile) + QStringLiteral(" 파일을 찾을 수 없습니다");
constexpr int kOutputBufferSize = 32768;

int32_t AttributesOf(const char* Text) {
  int32_t attributes = 0;
  if (Text[0] == 'A') attributes |= faArchive;
  if (Text[1] == 'S') attributes |= faSysFile;
  if (Text[2] == 'H') attributes |= faHidden;
  if (Text[3] == 'R') attributes |= faReadOnly;
  if (Text[4] == 'D') attributes |= faDirectory;
  return attributes;
}

// The time to the second where the library gives it, else its DOS form.
TDateTime EntryDateTime(uint16_t Date, uint16_t Time, int64_t ModifiedTime, uint32_t HasModifiedTime) {
  return HasModifiedTime ? QDateTimeToDateTime(QDateTime::fromSecsSinceEpoch(ModifiedTime))
                         : DosTimeToDateTime(uint32_t(Date) << 16 | Time);
}

std::unique_ptr<TFileItem> Make7zItem(const SevenZipIndividualInfo& Info, int32_t Number) {
  auto item = std::make_unique<TFileItem>();
  item->Number = Number;
  item->FullName = QString::fromUtf8(Info.FileName, qsizetype(strnlen(Info.FileName, sizeof Info.FileName)));
  if (Info.OSType != 0) item->FullName.replace(QLatin1Char('/'), QLatin1Char('\\'));
  item->Size = Info.OriginalSize;
  item->PackedSize = Info.CompressedSize;
  item->Ratio = Info.Ratio;
  item->DateTime = EntryDateTime(Info.Date, Info.Time, Info.ModifiedTime, Info.HasModifiedTime);
  item->Attributes = AttributesOf(Info.Attribute);
  item->CRC = Info.Crc;
  // A folder entry is a folder of the tree, not a file named like it.
  SetNameAndPath(*item);
  return item;
}

// The library's password question while it opens an archive whose headers
// are encrypted: the user's answer, remembered for the archive's extraction.
int AskListingPassword(void*, const char* Archive, char* Buffer, uint32_t Size) {
  QByteArray password;
  if (Size == 0 || !PasswordQueryProc ||
      PasswordQueryProc(QStringLiteral("패스워드"), QStringLiteral("패스워드를 입력하세요."), password, QChar(7), false) !=
          pqOK) {
    ListingPassword().Refused = true;
    return 0;
  }
  ListingPassword() = {QString::fromUtf8(Archive), password};
  const qsizetype length = std::min<qsizetype>(password.size(), qsizetype(Size) - 1);
  std::copy_n(password.constData(), length, Buffer);
  Buffer[length] = '\0';
  return 1;
}

// The library's question before it replaces a file at the destination: the
// replace question, as the extraction's overwrite mode says, with the
// entry's date as the list shows it. Cancelling it aborts the extraction.
int AskToReplaceExisting(void*, const char* Path, uint64_t Size, uint16_t Date, uint16_t Time, int64_t ModifiedTime,
                         uint32_t HasModifiedTime) {
  TSevenZipProgressBinding& binding = ProgressBinding();
  if (binding.OverwriteMode == nullptr) return SEVENZIP_KEEP;
  switch (AskToReplace(QString::fromUtf8(Path), int64_t(Size), EntryDateTime(Date, Time, ModifiedTime, HasModifiedTime),
                       *binding.OverwriteMode)) {
    case TReplaceAnswer::Replace: return SEVENZIP_REPLACE;
    case TReplaceAnswer::Keep: return SEVENZIP_KEEP;
    case TReplaceAnswer::Stop: break;
  }
  if (binding.Aborted != nullptr) *binding.Aborted = true;
  return SEVENZIP_STOP;
}

// The extracting program asks for a password, on a line of its own, where
// it meets encrypted data or headers. Entry names stand after "- ", "T " or
// " : " in its lines, so a name holding the word does not count.
bool ProgramAskedForPassword(const QString& Output) {
  const QStringList lines = Output.split(u'\n');
  return std::any_of(lines.cbegin(), lines.cend(),
                     [](const QString& line) { return line.startsWith(QLatin1String("Enter password")); });
}

// A file the library settled: written by the run, or kept as it was, which
// is named when the skip mode kept what an earlier entry of the run wrote.
void RecordSettledFile(unsigned State, const SevenZipExtractingInfo& Info, const TSevenZipProgressBinding& Binding) {
  if (State == SEVENZIP_END) Binding.Outputs->Written(Info.DestFileName, *Binding.OverwriteMode);
  if (State == SEVENZIP_KEPT)
    Binding.Outputs->Kept(Info.DestFileName, QString::fromUtf8(Info.SourceFileName), *Binding.OverwriteMode);
}

}  // namespace

// The library's progress callback (named apart from the library's own types).
namespace SevenZipHandler {

int SevenZipProgress(void*, unsigned, unsigned State, SevenZipExtractingInfo* Info) {
  TSevenZipProgressBinding& binding = ProgressBinding();
  if (Info != nullptr && binding.Outputs != nullptr) RecordSettledFile(State, *Info, binding);
  if (Info != nullptr) {
    const QString name = QString::fromUtf8(Info->SourceFileName);
    if (binding.MessageLine) binding.MessageLine->SetCaption(name.mid(name.lastIndexOf(QLatin1Char('/')) + 1));
    if (binding.OverallBar) {
      binding.OverallBar->SetMax(Info->FileSize);
      binding.OverallBar->SetPosition(Info->WriteSize);
    }
  }
  Platform::ProcessMessages();
  return binding.Aborted != nullptr && *binding.Aborted ? 0 : -1;
}

}  // namespace SevenZipHandler

bool Load7zLibrary() {
  TSevenZipBinding& sz = SevenZipLibrary();
  if (!sz.Tried) {
    sz.Tried = true;
    sz.Library.Load(std::pair{&sz.Run, "SevenZip"}, std::pair{&sz.OpenArchive, "SevenZipOpenArchive"},
                    std::pair{&sz.CloseArchive, "SevenZipCloseArchive"}, std::pair{&sz.FindFirst, "SevenZipFindFirst"},
                    std::pair{&sz.FindNext, "SevenZipFindNext"},
                    std::pair{&sz.SetOwnerWindowEx, "SevenZipSetOwnerWindowEx"},
                    std::pair{&sz.GetArchiveType, "SevenZipGetArchiveType"},
                    std::pair{&sz.SetPasswordProc, "SevenZipSetPasswordProc"},
                    std::pair{&sz.SetOverwriteTimeProc, "SevenZipSetOverwriteTimeProc"});
  }
  return sz.Library.Loaded();
}

void Free7zLibrary() {
  SevenZipLibrary().Library.Free();
  SevenZipLibrary().Tried = false;
}

bool Is7zFile(const QString& FileName) {
  return QFileInfo(FileName).isFile() && (HasExt(FileName, QStringLiteral(".7z")) ||
                                          HasExt(FileName, QStringLiteral(".7zip")) ||
                                          Is7zVolumeSetPiece(FileName.toStdString()));
}

QString Unquote7zName(const QString& Name) {
  if (Name.size() >= 2 && Name.startsWith(QLatin1Char('"')) && Name.endsWith(QLatin1Char('"')))
    return Name.mid(1, Name.size() - 2);
  return Name;
}

QString Format7zExtractCommand(const QString& Archive, const QString& Names, bool HasCallback, bool ShowDialog,
                               const QString& Destination, bool WithPaths, const QByteArray& Password,
                               bool Recursive, bool SkipExisting) {
  const QStringList names = Names.split(QLatin1Char(','));
  QString command = (WithPaths ? QStringLiteral("x ") : QStringLiteral("e ")) + LibraryQuoted(Archive) +
                    QStringLiteral(" -o") + LibraryQuoted(Destination) + QLatin1Char(' ') +
                    LibraryQuoted(Unquote7zName(names[0]));
  for (qsizetype i = 1; i < names.size(); ++i)
    command += QStringLiteral(" -i") + (Recursive ? QStringLiteral("r") : QString()) + QLatin1Char('!') +
               LibraryQuoted(Unquote7zName(names[i]));
  if (Recursive) command += QStringLiteral(" -r");
  if (SkipExisting) command += QStringLiteral(" -aos");
  if (!Password.isEmpty()) command += QStringLiteral(" -p") + LibraryQuoted(QString::fromUtf8(Password));
  if (HasCallback || !ShowDialog) command += QStringLiteral(" -hide");
  return command;
}

uint8_t Build7zExtractCommand(void* Owner, const QString& Archive, const QString& Names, SevenZipCallback Callback,
                              bool ShowDialog, const QString& Destination, bool WithPaths, const QByteArray& Password,
                              bool Recursive, QString* Output, bool SkipExisting) {
  TSevenZipBinding& sz = SevenZipLibrary();
  const QByteArray command = Format7zExtractCommand(Archive, Names, Callback != nullptr, ShowDialog, Destination,
                                                    WithPaths, Password, Recursive, SkipExisting).toUtf8();
  std::vector<char> output(kOutputBufferSize, '\0');
  sz.SetOwnerWindowEx(Owner, Callback);
  sz.Run(Owner, command.constData(), output.data(), kOutputBufferSize - 1);
  sz.SetOwnerWindowEx(Owner, nullptr);
  const QString text = QString::fromUtf8(output.data());
  if (Output != nullptr) *Output = text;
  const QString lower = text.toLower();
  if (lower.contains(QStringLiteral("operation aborted"))) return sz7Aborted;
  if (lower.contains(QStringLiteral("error:"))) return sz7Error;
  return sz7Done;
}

// ---- lister -----------------------------------------------------------------

const TExtracterClass* T7zLister::ExtracterClass() { return ExtracterClassOf<T7zExtracter>(); }

void T7zLister::SetArchiveFile(const QString& FileName) { TLister::SetArchiveFile(FirstPieceOrSelf(FileName)); }

uint8_t T7zLister::List() {
  if (FileList == nullptr && Names != nullptr) {
    *Names << QString() << QStringLiteral("7z은 미리보기를") << QStringLiteral("지원하지 않습니다.");
    return lrListed;
  }
  if (!Load7zLibrary()) {
    ShowInformation(kMissingLibrary);
    return lrFailed;
  }
  Aborted = false;
  TSevenZipBinding& sz = SevenZipLibrary();
  ListingPassword() = {};
  sz.SetPasswordProc(AskListingPassword);
  void* handle = sz.OpenArchive(nullptr, ArchiveFile.toUtf8().constData(), 0);
  sz.SetPasswordProc(nullptr);
  if (handle == nullptr) {
    // The library has no window of its own to say why: an archive it cannot
    // read is answered as the engine answers a damaged one, for the caller to
    // tell; a refused password question needs no word.
    const bool refused = ListingPassword().Refused;
    ListingPassword() = {};
    return refused ? lrFailed : lrUnsupported;
  }
  VolumeOfASet = Is7zVolumeSetPiece(ArchiveFile.toStdString());
  SevenZipIndividualInfo info{};
  int32_t count = 0;
  for (int found = sz.FindFirst(handle, "*.*", &info); found == 0; found = sz.FindNext(handle, &info)) {
    ProcessMessages();
    if (Aborted) {
      sz.CloseArchive(handle);
      return lrFailed;
    }
    auto item = Make7zItem(info, count);
    CheckSetupFile(item->FullName);
    if (Names != nullptr) Names->append(QString::fromUtf8(info.FileName));
    if (FileList != nullptr) FileList->Add(std::move(item));
    ++count;
  }
  sz.CloseArchive(handle);
  return lrListed;
}

// ---- extracter --------------------------------------------------------------

void T7zExtracter::SetArchiveFile(const QString& FileName) {
  TExtracter::SetArchiveFile(FirstPieceOrSelf(FileName));
}

bool T7zExtracter::Extract(bool) {
  if (!Load7zLibrary()) {
    ShowInformation(kMissingLibrary);
    return false;
  }
  Aborted = false;
  if (Password.isEmpty() && ListingPassword().Archive == ArchiveFile) Password = ListingPassword().Password;
  TExtractProgressRun progress(*this, true);
  TProgressWindow* window = &progress.Window();
  TRunOutputs outputs;
  // The callbacks reach this run's abort flag, bars, overwrite mode and
  // record of its outputs while it lasts.
  struct TBindProgress {
    explicit TBindProgress(const TSevenZipProgressBinding& Binding) {
      ProgressBinding() = Binding;
      SevenZipLibrary().SetOverwriteTimeProc(AskToReplaceExisting);
    }
    ~TBindProgress() {
      SevenZipLibrary().SetOverwriteTimeProc(nullptr);
      ProgressBinding() = {};
    }
  } bind({&Aborted, &window->Message(), &window->AllProgress(), &OverwriteMode, &outputs});

  QString output;
  // Files already at the destination stay when the user chose to skip them.
  const bool skipExisting = OverwriteMode == 2;
  uint8_t result = Build7zExtractCommand(nullptr, ArchiveFile, QStringLiteral("*.*"), SevenZipHandler::SevenZipProgress,
                                         false, DestPath, true, Password, true, &output, skipExisting);
  // An encrypted archive opened without a password: ask once and run again.
  if (result == sz7Error && Password.isEmpty() && ProgramAskedForPassword(output) &&
      PasswordQueryProc &&
      PasswordQueryProc(QStringLiteral("패스워드"), QStringLiteral("패스워드를 입력하세요."), Password, QChar(7), false) ==
          pqOK)
    result = Build7zExtractCommand(nullptr, ArchiveFile, QStringLiteral("*.*"), SevenZipHandler::SevenZipProgress, false,
                                   DestPath, true, Password, true, &output, skipExisting);
  if (result == sz7Error)
    for (const QString& line : LibraryErrorLines(output)) LogError(ErrorWindowLine(line, ArchiveFile));
  return result == sz7Done;
}
