#include "Exe/Archive/ArchiveClass_LHA32.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

#include "Exe/Archive/ArchiveClass_RzJoin.h"
#include "Exe/Archive/Engine/ArchiveClass_Dozview10.h"
#include "Exe/Archive/Engine/dozGbls.h"
#include "Exe/Archive/HandlerProgress.h"
#include "Exe/Archive/OutsideLibrary.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/UserInterface_Progress.h"
#include "Exe/Archive/Utils.h"
#include "Platform/MessagePump.h"
#include "Platform/OutsideLibraries.h"
#include "Platform/UnLha/UnLhaApi.h"

namespace {

constexpr int kCheckData = 4;
constexpr int kOutputBufferSize = 32768;

// The LHA library, loaded by name on the first level-3 archive: it brings
// libarchive and its compression libraries, which no other run needs.
struct TUnLhaBinding {
  TOutsideLibrary Library{Platform::kUnLhaLibraryFile};
  decltype(&UnlhaCheckArchive) CheckArchive = nullptr;
  decltype(&UnlhaOpenArchive) OpenArchive = nullptr;
  decltype(&UnlhaCloseArchive) CloseArchive = nullptr;
  decltype(&UnlhaFindFirst) FindFirst = nullptr;
  decltype(&UnlhaFindNext) FindNext = nullptr;
  decltype(&UnlhaSetCursorMode) SetCursorMode = nullptr;
  decltype(&UnlhaSetProgressCallback) SetProgressCallback = nullptr;
  decltype(&UnlhaSetOverwriteProc) SetOverwriteProc = nullptr;
  decltype(&UnlhaSetSettledCallback) SetSettledCallback = nullptr;
  decltype(&Unlha) Run = nullptr;
};

TUnLhaBinding& UnLha() {
  static TUnLhaBinding binding;
  return binding;
}

// The message that the library is missing, in the two lines a preview
// shows; the message box joins them.
QStringList MissingLibraryLines() {
  return {QString::fromLatin1(Platform::kUnLhaLibraryFile) + QStringLiteral(" 파일을"), QStringLiteral("찾을 수 없습니다")};
}

void ShowMissingLibrary() { ShowInformation(MissingLibraryLines().join(QLatin1Char(' '))); }

// Binds the library when that has not happened yet; a library that cannot be
// loaded is tried again by the next archive.
bool LoadUnLhaLibrary() {
  TUnLhaBinding& lha = UnLha();
  if (lha.Library.Loaded()) return true;
  const bool loaded = lha.Library.Load(
      std::pair{&lha.CheckArchive, "UnlhaCheckArchive"}, std::pair{&lha.OpenArchive, "UnlhaOpenArchive"},
      std::pair{&lha.CloseArchive, "UnlhaCloseArchive"}, std::pair{&lha.FindFirst, "UnlhaFindFirst"},
      std::pair{&lha.FindNext, "UnlhaFindNext"}, std::pair{&lha.SetCursorMode, "UnlhaSetCursorMode"},
      std::pair{&lha.SetProgressCallback, "UnlhaSetProgressCallback"},
      std::pair{&lha.SetOverwriteProc, "UnlhaSetOverwriteProc"},
      std::pair{&lha.SetSettledCallback, "UnlhaSetSettledCallback"}, std::pair{&lha.Run, "Unlha"});
  return loaded;
}

// Without the library a preview's names say that it is missing, as the
// message box says to a listing the user asked for.
uint8_t ListWithoutLibrary(const TLister& Lister) {
  if (Lister.FileList == nullptr && Lister.Names != nullptr) {
    *Lister.Names << QString() << MissingLibraryLines();
    return lrListed;
  }
  if (!Lister.Preview) ShowMissingLibrary();
  return lrFailed;
}

// The archive name as the library takes it.
QByteArray LibraryName(const QString& Archive) { return ('"' + Archive + '"').toUtf8(); }

// The extracter of the running command, for the library's progress callback.
TLHA32Extracter* g_running = nullptr;

int LhaProgress(uint64_t Done, uint64_t Total, const char* Name) {
  if (g_running == nullptr) return 1;
  TProgressWindow* window = ProgressWindow();
  const QString name = QString::fromUtf8(Name);
  window->Message().SetCaption(name.mid(name.lastIndexOf(QLatin1Char('/')) + 1));
  window->AllProgress().SetMax(int64_t(Total));
  window->AllProgress().SetPosition(int64_t(Done));
  Platform::ProcessMessages();
  return g_running->Aborted ? 0 : 1;
}

// The library's question before it replaces a file at the destination: the
// replace question, as the extraction's overwrite mode says, with the
// entry's date as the list shows it. Cancelling it aborts the extraction.
int LhaAskToReplace(const char* Path, uint64_t Size, uint16_t Date, uint16_t Time) {
  if (g_running == nullptr) return UNLHA_KEEP;
  switch (AskToReplace(QString::fromUtf8(Path), int64_t(Size), DosTimeToDateTime(uint32_t(Date) << 16 | Time),
                       g_running->OverwriteMode)) {
    case TReplaceAnswer::Replace: return UNLHA_REPLACE;
    case TReplaceAnswer::Keep: return UNLHA_KEEP;
    case TReplaceAnswer::Stop: break;
  }
  g_running->Aborted = true;
  return UNLHA_STOP;
}

// A file the library settled: written by the run, or kept as it was, which
// is named when the skip mode kept what an earlier entry of the run wrote.
void LhaSettled(const char* Path, const char* Name, int Kept) {
  if (g_running == nullptr) return;
  if (Kept != 0)
    g_running->Outputs.Kept(Path, QString::fromUtf8(Name), g_running->OverwriteMode);
  else
    g_running->Outputs.Written(Path, g_running->OverwriteMode);
}

std::unique_ptr<TFileItem> MakeLhaItem(const UnlhaIndividualInfo& Info, int32_t Number) {
  auto item = std::make_unique<TFileItem>();
  item->Number = Number;
  item->FullName = QString::fromUtf8(Info.FileName, qsizetype(strnlen(Info.FileName, sizeof Info.FileName)));
  item->FullName.replace(QLatin1Char('/'), QLatin1Char('\\'));
  item->Size = Info.OriginalSize;
  item->PackedSize = Info.CompressedSize;
  item->Ratio = (Info.OriginalSize == 0 || Info.CompressedSize == 0) ? 0 : Info.Ratio / 10;
  item->CRC = Info.Crc;
  item->DateTime = DosTimeToDateTime(uint32_t(Info.Date) << 16 | Info.Time);
  // A folder entry is a folder of the tree, not a file named like it.
  if (Info.Attribute[4] == 'D') item->Attributes = faDirectory;
  SetNameAndPath(*item);
  return item;
}

}  // namespace

void FreeUnLhaLibrary() { UnLha().Library.Free(); }

// ---- lister -----------------------------------------------------------------

bool TLHA32Lister::CanList(const QString& FileName) {
  return QFileInfo(FileName).isFile() && !IsPieceOfAVolumeSet(FileName) && GetLhaHeaderLevel(FileName) == 3;
}

const TExtracterClass* TLHA32Lister::ExtracterClass() { return ExtracterClassOf<TLHA32Extracter>(); }

uint8_t TLHA32Lister::List() {
  Aborted = false;
  if (!LoadUnLhaLibrary()) return ListWithoutLibrary(*this);
  const TUnLhaBinding& lha = UnLha();
  const QByteArray name = LibraryName(ArchiveFile);
  if (lha.CheckArchive(name.constData(), kCheckData) == 0) return lrCannotOpen;
  void* handle = lha.OpenArchive(nullptr, name.constData(), 1);
  if (handle == nullptr) return lrUnsupported;
  UnlhaIndividualInfo info{};
  int32_t count = 0;
  uint8_t result = lrListed;
  for (int found = lha.FindFirst(handle, "*.*", &info); found != -1; found = lha.FindNext(handle, &info)) {
    auto item = MakeLhaItem(info, count++);
    CheckSetupFile(item->FullName);
    if (FileList != nullptr)
      FileList->Add(std::move(item));
    else if (Names != nullptr)
      Names->append(item->FullName);
    ProcessMessages();
    if (Aborted) {
      result = lrFailed;
      break;
    }
  }
  lha.CloseArchive(handle);
  return result;
}

// ---- extracter --------------------------------------------------------------

QString TLHA32Extracter::Command(const TFileList& List) const {
  QString command =
      QStringLiteral("x -gn2 -gm1 ") + LibraryQuoted(ArchiveFile) + QLatin1Char(' ') + LibraryQuoted(DestPath);
  if (!AllFiles)
    for (int32_t i = 0; i < Selection.Count(); ++i)
      command += QLatin1Char(' ') + LibraryQuoted(List.Items(Selection.Items(i))->FullName);
  return command;
}

bool TLHA32Extracter::Extract(bool) {
  Aborted = false;
  if (!LoadUnLhaLibrary()) {
    ShowMissingLibrary();
    return false;
  }
  const TUnLhaBinding& lha = UnLha();
  if (lha.CheckArchive(LibraryName(ArchiveFile).constData(), kCheckData) == 0) return false;
  TExtractProgressRun progress(*this, true);
  TProgressWindow* window = &progress.Window();
  struct TUnhook {
    ~TUnhook() {
      g_running = nullptr;
      UnLha().SetProgressCallback(nullptr);
      UnLha().SetOverwriteProc(nullptr);
      UnLha().SetSettledCallback(nullptr);
    }
  } unhook;

  TFileList* list = nullptr;
  std::unique_ptr<TFileList> built;
  GetFileList(list, built, *ListerClassOf<TLHA32Lister>());
  if (list == nullptr) return false;
  window->AllProgress().SetPosition(0);
  window->AllProgress().SetMax(SelectedSize(*list));
  // Empty files and folders are made too, so a selection of size 0 still runs.
  if (Selection.Count() == 0) return true;
  g_running = this;
  Outputs = {};
  lha.SetCursorMode(0);
  lha.SetProgressCallback(LhaProgress);
  lha.SetOverwriteProc(LhaAskToReplace);
  lha.SetSettledCallback(LhaSettled);
  std::vector<char> output(kOutputBufferSize, '\0');
  const int result = lha.Run(nullptr, Command(*list).toUtf8().constData(), output.data(), kOutputBufferSize);
  for (const QString& line : LibraryErrorLines(QString::fromUtf8(output.data())))
    LogError(ErrorWindowLine(line, ArchiveFile));
  return result == 0 && !Aborted;
}
