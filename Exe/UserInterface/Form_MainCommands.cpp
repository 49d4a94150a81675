// The main window's commands on the open archive: extract, test, add, delete,
// save a copy, make a self-extractor, open an entry in its program and put it
// back when it changed, run the archive's setup program, and edit comments.
#include "Exe/Archive/Engine/Err_Msgs.h"
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/MFFileList.h"
#include "Exe/Archive/MFFolders.h"
#include "Exe/Archive/MFUnicode.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/ArchiveOperations.h"
#include "Exe/UserInterface/DialogSupport.h"
#include "Exe/UserInterface/Dialog_Extract.h"
#include "Exe/UserInterface/Form_Comment.h"
#include "Exe/UserInterface/Form_FileAdd.h"
#include "Exe/UserInterface/Form_Main.h"
#include "Exe/UserInterface/MFClassesUIBond.h"
#include "Exe/UserInterface/UserInterface_Clipboard.h"
#include "Exe/UserInterface/UserInterface_Explorer.h"
#include "Platform/FileSystem.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoopLocker>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabBar>
#include <QTreeView>
#include <QUrl>

#include <sys/stat.h>

#include <cstdlib>

namespace {

// Copies source to target through a hidden work file beside target, which
// takes target's name only once the copy is complete: a failed copy leaves a
// file of that name as it was, and no other file beside it is touched. The
// copy keeps the source's permission bits (a private archive stays private).
bool CopyWhole(const QString& source, const QString& target) {
  QFile in(source);
  Platform::PendingFile out;
  struct stat status {};
  if (!in.open(QIODevice::ReadOnly) || ::fstat(in.handle(), &status) != 0 ||
      !out.Open(QFile::encodeName(target).toStdString()))
    return false;
  constexpr qint64 kChunk = qint64(1) << 20;
  for (QByteArray chunk = in.read(kChunk); !chunk.isEmpty(); chunk = in.read(kChunk))
    if (!out.Write(chunk.constData(), static_cast<size_t>(chunk.size()))) return false;
  return in.error() == QFileDevice::NoError && out.Close(status.st_mode) && out.Rename();
}

// Minimises every window of the program while an outside program runs on
// one of its files, and shows them again afterwards as they were (a
// maximised window comes back maximised).
class TMinimisedScope {
 public:
  TMinimisedScope() {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isVisible() && !window->isMinimized()) {
        minimised_.append({window, window->windowState()});
        window->showMinimized();
      }
  }
  ~TMinimisedScope() {
    for (const auto& [window, state] : minimised_)
      if (window) window->setWindowState(state);
  }
  TMinimisedScope(const TMinimisedScope&) = delete;
  TMinimisedScope& operator=(const TMinimisedScope&) = delete;

 private:
  QList<std::pair<QPointer<QWidget>, Qt::WindowStates>> minimised_;
};

const char16_t kNothingToExtractText[] = u"압축을 풀 파일을 선택하십시오";

QString ArchiveFolderOf(const QString& FullName) {
  const qsizetype slash = FullName.lastIndexOf(u'\\');
  return slash < 0 ? QString() : FullName.left(slash + 1);
}

// The delete line that names exactly this file: the characters of a name
// mask stand for themselves, in its folders too ("a[1].txt" is no set that
// names "a1.txt"), and a file in the archive's root is anchored there, since
// a line without a folder names the file in every folder. A name whose text
// lost bytes that are no UTF-8 is named by the bytes stored, so that the
// line finds it, and it alone where others show alike.
QString DeleteLineFor(const TFileItem& File) {
  const QString name = File.StoredName().isEmpty() ? File.Path + File.Name : BytesToName(File.StoredName());
  return (File.Path.isEmpty() ? QStringLiteral("/") : QString()) + LiteralNameMask(name);
}

// The name an entry is stored under, as text that keeps its bytes.
QString StoredNameOf(const TFileItem& File) {
  return File.StoredName().isEmpty() ? File.FullName : BytesToName(File.StoredName());
}

// Said instead of copying one volume of a set (%s: its file name).
const char16_t kVolumeOfASetText[] =
    u"%s 파일은 여러 볼륨으로 나뉜 압축 파일의 한 볼륨이라 다른 이름으로 저장할 수 없습니다. "
    u"볼륨 파일을 모두 함께 복사하십시오.";

}  // namespace

// Entries whose names would leave the work folder are not extracted there;
// the error window names them, as an extraction names each entry it
// refuses, so that the command does not end without a word.
void TMain_Form::ReportRefusedEntries(const QStringList& FullNames) {
  CloseErrorList();
  for (const QString& name : FullNames) TExtracter::ReportError(reCannotCreate, name);
  ShowErrorList();
}

bool TMain_Form::KeepFolders() const { return PageIndex() == vkFolder; }

QString TMain_Form::CurrentFolderPath() const {
  return document_.CurrentFolder ? document_.CurrentFolder->Path : QString();
}

QString TMain_Form::CurrentArchivePath() const {
  return document_.IsOpen() && PageIndex() == vkFolder ? CurrentFolderPath() : QString();
}

const TExtracterClass* TMain_Form::OpenArchiveExtracterClass() const {
  if (!document_.IsOpen()) return nullptr;
  const TExtracterClass* extracterClass = document_.ListerClass ? document_.ListerClass->ExtracterClass() : nullptr;
  return extracterClass ? extracterClass : FindExtracterClass(document_.GetArchiveName());
}

bool TMain_Form::CanExtractSelection() const {
  const TExtracterClass* extracterClass = OpenArchiveExtracterClass();
  return extracterClass && extracterClass->Create()->SelectionMode() != smWholeArchive;
}

bool TMain_Form::Extract(const QString& DestPath, const QString& SubPath, int SelectionMode, int FolderMode,
                         const TIndex* Index, const QStringList* Names) {
  TBusyScope busy(*this);
  const QString archive = document_.GetArchiveName();
  const TExtracterClass* extracterClass = OpenArchiveExtracterClass();
  if (!extracterClass) return false;
  std::unique_ptr<TExtracter> extracter = extracterClass->Create();
  extracter->SetArchiveFile(archive);
  bool allFiles = SelectionMode == 1;
  if (SelectionMode == 2) allFiles = ActivePane() == paneArchive && SelectedRowCount() == 0;
  // The ".." row alone picks nothing: no empty destination is made for it.
  if (!allFiles && !Index && !Names && SelectedRowCount() == 0) {
    ShowInformation(QString::fromUtf16(kNothingToExtractText));
    return false;
  }
  extracter->AllFiles = allFiles;
  // Everything comes out as the archive's tree whichever page is shown: the
  // flat pages flatten only what the user picked from them.
  extracter->KeepFolders = FolderMode == 2 ? allFiles || KeepFolders() : FolderMode == 1;
  extracter->DestPath = DestPath;
  if (DestPath.isEmpty() && !ShowExtractDialog(*extracter, NameOutsideWorkFolder())) return false;
  if (!ArchiveStillListed()) return false;
  // The dialog may turn a selection into everything. Everything comes out as
  // the archive's whole tree: the folder shown is cut only from a selection.
  allFiles = extracter->AllFiles;
  extracter->SubPath = allFiles ? QString() : SubPath;
  extracter->FileList = &document_.FileList;
  extracter->EntryCount = document_.FileList.Count();
  extracter->Selection.Clear();
  extracter->Names.clear();
  if (extracter->SelectionMode() == smByNumber) {
    if (Index)
      extracter->Selection.Assign(*Index);
    else
      CollectSelection(allFiles, &extracter->Selection, nullptr);
  } else {
    if (Names)
      extracter->Names = *Names;
    else
      CollectSelection(allFiles, nullptr, &extracter->Names);
  }
  const bool extracted = extracter->Extract(false);
  // The password typed for the archive is kept while it is open: files put
  // into it, a changed entry among them, are encrypted with it. It is no
  // password of an archive opened in its place meanwhile.
  if (!extracter->AcceptedPassword.isEmpty() && document_.GetArchiveName() == archive)
    document_.Password = extracter->AcceptedPassword;
  if (extracted && extracter->OpenFolder) QDesktopServices::openUrl(QUrl::fromLocalFile(extracter->DestPath));
  const bool aborted = extracter->Aborted;
  extracter.reset();
  // The window refuses to close while busy: it closes once this extraction's
  // guards, and those of the command that called it, have ended.
  if (MainOptions().CloseAfterDownload && IsInInternetCache(LocalFolderPart(archive)) && !aborted)
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
  return true;
}

void TMain_Form::CollectSelection(bool AllFiles, TIndex* Index, QStringList* Names, TSelectionNames Form) {
  if (AllFiles) {
    if (Index) document_.IndexAll(*Index);
    if (Names) *Names << QStringLiteral("*.*");
    return;
  }
  const QList<int> rows = ListBond->SelectedRows();
  if (rows.isEmpty()) return;
  ListBond->DisableData();
  struct TEnableData {
    TFileListBondForListView& bond;
    ~TEnableData() { bond.EnableData(); }
  } enableData{*ListBond};
  TArchiveListModel& model = *ListBond->Model;
  for (int row : rows) {
    if (TFolder* folder = model.SubFolderAt(row)) {
      if (row == 0 && folder->Name == QLatin1String("..")) continue;
      if (Index) Index->AddIndex(folder->AllEntries);
      if (Names) *Names << WholeFolderNames(*folder, Form);
    } else if (TFileItem* file = model.FileAt(row)) {
      if (Index) Index->Add(file->Index);
      if (Names) *Names << (Form == TSelectionNames::AsDeleteLines ? DeleteLineFor(*file) : file->Path + file->Name);
    }
  }
}

QStringList TMain_Form::WholeFolderNames(const TFolder& Folder, TSelectionNames Form) {
  QStringList names;
  const bool deleteLines = Form == TSelectionNames::AsDeleteLines;
  for (const QString& path : Folder.StoredPaths(deleteLines))
    names << (deleteLines ? LiteralNameMask(path) : path) + QStringLiteral("*.*");
  return names;
}

void TMain_Form::Test(const QString& FileName) {
  TBusyScope busy(*this);
  // An archive moved or deleted since it was opened (or no file any more)
  // has no test class: it is said to be missing, as for the other commands,
  // so that the test does not end without a word.
  if (!QFileInfo(FileName).isFile()) return ReportMissingArchive(FileName);
  TestArchive(FileName, QByteArray());
}

void TMain_Form::AddFiles() {
  TBusyScope busy(*this);
  TFileAdd_Form dialog(false, this);
  dialog.ArchiveName = document_.GetArchiveName();
  dialog.Password = document_.Password;
  if (dialog.exec() != QDialog::Accepted) return;
  QStringList files;
  dialog.GetSelectedFiles(files);
  const QString subPath = CurrentArchivePath();
  const TSourceMove move;
  if (AddOrCompress(true, files, subPath, false, dialog.GetCompressionLevel(), dialog.Password) &&
      dialog.RecyclesSources())
    move.RecycleAddedTo(dialog.ArchiveName, files, subPath);
}

void TMain_Form::Action_NewExecute() {
  TBusyScope busy(*this);
  QStringList files;
  if (!MainOptions().FileExplorerShow || document_.IsOpen()) {
    TFileAdd_Form dialog(true, this);
    if (dialog.exec() != QDialog::Accepted) return;
    dialog.GetSelectedFiles(files);
  } else {
    ExplorerList->GetSelectedPaths(files, false);
    if (files.isEmpty()) return ShowInformation(QStringLiteral("탐색창에서 압축할 파일을 선택하십시오"));
  }
  // A new archive has nothing to do with the folder shown of the one open:
  // its files go to its root.
  AddOrCompress(false, files, QString(), false, 2, QByteArray());
}

void TMain_Form::DeleteFiles() {
  if (!document_.IsOpen()) return;
  TBusyScope busy(*this);
  // The selection names entries as they were listed: a folder of an archive
  // another program changed since may hold entries the user has not seen.
  if (!ArchiveStillListed()) return;
  const QString archive = document_.GetArchiveName();
  const TCompressorClass* compressorClass = FindCompressorClass(archive);
  if (!compressorClass) return;
  {
    std::unique_ptr<TCompressor> compressor = compressorClass->Create();
    CollectSelection(false, nullptr, &compressor->Files, TSelectionNames::AsDeleteLines);
    if (!compressor->Files.isEmpty()) compressor->RootPath = ArchiveFolderOf(compressor->Files.first());
    compressor->ArchiveFile = archive;
    compressor->TargetFolder.clear();
    compressor->Password.clear();
    compressor->Level = 2;
    compressor->Delete();
  }
  OpenArchive(archive);
}

void TMain_Form::SaveAs() {
  const QString archive = document_.GetArchiveName();
  if (archive.isEmpty()) return;
  // A copy is a copy of the one file: of a volume alone it would be an
  // incomplete archive.
  if (document_.IsVolumeOfASet())
    return ShowInformation(FormatWithString(QString::fromUtf16(kVolumeOfASetText), LocalNamePart(archive)));
  const QString ext = QFileInfo(archive).suffix().toLower();
  const QString filter = QStringLiteral("%1 파일|*.%1|").arg(ext);
  QString name =
      QFileDialog::getSaveFileName(this, QString(), NameOutsideWorkFolder(), FilterToQtFilter(filter), nullptr,
                                   QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
  if (name.isEmpty()) return;
  // Gone meanwhile: no copy can be made, and the copy's name is not at fault.
  if (!QFileInfo(archive).isFile()) return ReportMissingArchive(archive);
  // The copy keeps the archive's extension; an archive without one leaves the
  // typed name as it is, rather than ending it in a bare dot.
  if (!ext.isEmpty()) name = LocalPathWithoutExtension(name) + u'.' + ext;
  const QFileInfo target(name);
  // Saving onto the open archive itself would copy a file over itself.
  if (target.exists() && target.canonicalFilePath() == QFileInfo(archive).canonicalFilePath()) return;
  if (target.exists() &&
      !AskYesNo(QStringLiteral("다음 파일이 이미 있습니다.\r파일을 덮어 쓰시겠습니까?\r\r") + name))
    return;
  if (!CopyWhole(archive, name)) {
    ShowInformation(QStringLiteral("<%1> 파일에 쓸 수 없습니다.").arg(QDir::toNativeSeparators(name)));
    return;
  }
  OpenArchive(name);
}

QString TMain_Form::NameOutsideWorkFolder() const {
  const QString archive = document_.GetArchiveName();
  if (document_.UnpackedFrom.isEmpty()) return archive;
  return LocalFolderPart(document_.UnpackedFrom) + LocalNamePart(archive);
}

void TMain_Form::MakeSFX() {
  TBusyScope busy(*this);
  const QString archive = document_.GetArchiveName();
  const TSFXClass* sfxClass = FindSFXClass(archive);
  if (!sfxClass) return;
  sfxClass->Create()->MakeSFX(archive, NameOutsideWorkFolder());
}

// Where an entry extracted with its folders lands in Folder, through the safe
// join; empty for a name that would leave it.
QString TMain_Form::EntryTarget(const QString& Folder, const QString& EntryName) const {
  return WrittenPath(Folder, OpenArchiveExtracterClass(), EntryName);
}

// The entries of each archive are opened from a folder of their own in the
// work folder: an entry of another archive under the same name, open at the
// same time, is another file, and a save made to one goes back only into its
// own archive. Without such a folder the work folder itself is used.
QString TMain_Form::OpenedEntriesFolder(const QString& Archive) {
  const QString work = GetSessionTempFolder();
  const QString known = openedEntriesFolders_.value(Archive);
  if (!known.isEmpty() && known.startsWith(work) && QFileInfo(known).isDir()) return known;
  QByteArray pattern = QFile::encodeName(work + QStringLiteral("open-XXXXXX"));
  if (!::mkdtemp(pattern.data())) return work;
  const QString folder = QFile::decodeName(pattern) + u'/';
  openedEntriesFolders_.insert(Archive, folder);
  return folder;
}

void TMain_Form::OpenEntry() {
  if (busyCount_ > 0) return;
  if (!document_.CanExtractEntries)
    return ShowInformation(QStringLiteral("이 압축 형식은 이 기능을 지원하지 않습니다."));
  const QList<int> rows = ListBond->SelectedRows();
  TFileItem* entry = rows.size() == 1 ? ListBond->Model->FileAt(rows.first()) : nullptr;
  if (!entry) return;
  const QString fullName = entry->FullName;
  const QString storedName = StoredNameOf(*entry);
  const QString folder = OpenedEntriesFolder(document_.GetArchiveName());
  // A stored name that is no UTF-8 is written under its bytes, which no
  // program can be handed as text: the copy is opened under the name shown.
  const QString target = EntryTarget(folder, fullName);
  const QString written = EntryTarget(folder, storedName);
  if (target.isEmpty() || written.isEmpty()) return ReportRefusedEntries({fullName});
  // A copy changed by the program an earlier opening started, which still
  // runs, is opened again as it stands: a new copy in its place would throw
  // away changes not yet offered back into the archive.
  if (!CopyChangedSinceOffered(target) && !CopyEntryToOpen(folder, fullName, storedName, target, written)) return;
  OpenEntryCopy(target);
}

bool TMain_Form::CopyChangedSinceOffered(const QString& Target) const {
  const auto opened = openedEntries_.constFind(Target);
  if (opened == openedEntries_.cend()) return false;
  const auto copy = IdentityOf(Target);
  return copy && copy != opened->Copy;
}

// Extracts the selected entry into Folder for its program and watches the
// copy. False when no copy came of it.
bool TMain_Form::CopyEntryToOpen(const QString& Folder, const QString& FullName, const QString& StoredName,
                                 const QString& Target, const QString& Written) {
  // A copy that an earlier opening left there goes first: when this
  // extraction fails, nothing is opened in its place or offered back into
  // the archive.
  RemoveWorkCopies({Target, Written});
  {
    TBusyScope busy(*this);
    if (!Extract(Folder, QString(), 0, 1)) return false;
  }
  if (Written != Target && Platform::FileIdentityAt(NameToBytes(Written).toStdString()) &&
      !MoveWorkCopy(Written, Target)) {
    ReportRefusedEntries({FullName});
    return false;
  }
  if (!QFileInfo(Target).isFile()) return false;
  // A change is offered back only to an archive the window can modify (not
  // to a copy unpacked from a single-file wrapper, which goes with the work
  // folder).
  const QString archive = document_.CanModifyArchive() ? document_.GetArchiveName() : QString();
  const TOpenedEntry opened{IdentityOf(Target), archive, ArchiveFolderOf(StoredName), document_.Password,
                            Written == Target ? QString() : Written};
  // The file is watched from now on, as the copy just made: the desktop's
  // opener returns at once, and a linked program may hand the file to one of
  // its kind already running and end at once, as most editors do.
  WatchOpenedEntry(Target, opened);
  return true;
}

void TMain_Form::OpenEntryCopy(const QString& Target) {
  // The run goes on while the program runs, though the main window closes
  // meanwhile, and ends once what it changed was offered back: the copy it
  // works on lives in the work folder, which goes with the run.
  const QEventLoopLocker runGoesOn;
  const QString viewer = GetViewer(Target);
  if (viewer.isEmpty()) {
    // The opener ends once it has handed the file on (or, on some desktops,
    // once the program it started ends); a file it found no program for is
    // named to the user rather than left unopened in silence.
    if (!OpenWithDesktopAndWait(Target))
      return ShowInformation(
          FormatWithString(QStringLiteral("%s 파일을 열 수 있는 프로그램이 없습니다."), LocalNamePart(Target)));
    // A save the program made as it ended is offered before the run can end.
    return OpenedEntryChanged(Target);
  }
  bool started = false;
  {
    // Saves made while the linked program runs wait for it to end, as a
    // save waits for the question open about an earlier one; with the copy
    // opened again meanwhile, they wait for the program started first.
    const bool waitedOn = askedEntries_.contains(Target);
    askedEntries_.insert(Target);
    TMinimisedScope minimised;
    started = ShellExecuteAndWait(Target, viewer);
    if (!waitedOn) askedEntries_.remove(Target);
  }
  // Told once the window is back: a linked program that was moved or removed.
  if (!started)
    return ShowInformation(QStringLiteral("프로그램을 실행할 수 없습니다.\r\r") + QDir::toNativeSeparators(viewer));
  OpenedEntryChanged(Target);
}

// The change goes into the archive the entry came from, encrypted with the
// password entered for it, and never into another archive. Answers the copy
// that went back; none when nothing was taken.
std::optional<Platform::TFileIdentity> TMain_Form::AskWriteBack(const QString& Target, const TOpenedEntry& Entry) {
  if (!CanModifyArchiveFile(Entry.Archive)) return {};
  const QString question =
      FormatWithString(QStringLiteral("%s 파일이 업데이트 되었습니다.\r\n"), LocalNamePart(Target)) +
      FormatWithString(QStringLiteral("%s 압축 파일에 적용하시겠습니까?"), LocalNamePart(Entry.Archive));
  if (!AskYesNo(question)) return {};
  const auto written = IdentityOf(Target);
  TBusyScope busy(*this);
  CloseErrorList();
  // An entry stored under bytes that are no UTF-8 goes back under those
  // bytes, so that it replaces that entry.
  const bool underStoredName = !Entry.StoredCopy.isEmpty();
  if (underStoredName && !LinkWorkCopy(Target, Entry.StoredCopy)) {
    ReportRefusedEntries({LocalNamePart(Target)});
    return {};
  }
  AddToArchive(Entry.Archive, {underStoredName ? Entry.StoredCopy : Target}, Entry.ArchiveFolder, true, 2,
               Entry.Password);
  if (underStoredName) RemoveWorkCopies({Entry.StoredCopy});
  return written;
}

// The window closes while programs opened on entries still run: what they
// changed so far is offered now, before the copies go with the work folder,
// rather than once they end.
void TMain_Form::OfferChangedCopies() {
  for (const QString& target : openedEntries_.keys()) {
    if (!CopyChangedSinceOffered(target)) continue;
    askedEntries_.remove(target);
    OpenedEntryChanged(target);
  }
}

void TMain_Form::WatchOpenedEntry(const QString& Target, const TOpenedEntry& Entry) {
  if (!entryWatcher_) {
    entryWatcher_ = std::make_unique<QFileSystemWatcher>();
    connect(entryWatcher_.get(), &QFileSystemWatcher::fileChanged, this, &TMain_Form::OpenedEntryChanged);
  }
  openedEntries_[Target] = Entry;
  entryWatcher_->addPath(Target);
}

void TMain_Form::OpenedEntryChanged(const QString& Target) {
  const auto found = openedEntries_.find(Target);
  if (found == openedEntries_.end()) return;
  const QFileInfo info(Target);
  // Editors that save by replacing the file drop it from the watch.
  if (info.isFile() && !entryWatcher_->files().contains(Target)) entryWatcher_->addPath(Target);
  // One question at a time for a file: saves made while it is open are
  // looked at once it is answered.
  const auto copy = IdentityOf(Target);
  if (!copy || copy == found->Copy || busyCount_ > 0 || askedEntries_.contains(Target)) return;
  found->Copy = copy;
  // A copy: the watch list may change while the question is open.
  const TOpenedEntry entry = *found;
  askedEntries_.insert(Target);
  const auto written = AskWriteBack(Target, entry);
  askedEntries_.remove(Target);
  const auto answered = openedEntries_.find(Target);
  if (answered == openedEntries_.end()) return;
  // Yes took the file as it was then, saves made during the question with it.
  if (written) answered->Copy = written;
  OpenedEntryChanged(Target);
}

void TMain_Form::Action_SetupExecute() {
  const QString work = GetSessionTempFolder();
  const QString target = EntryTarget(work, document_.SetupFile);
  if (target.isEmpty()) return ReportRefusedEntries({document_.SetupFile});
  if (!Extract(work, QString(), 1, 1)) return;
  // Names stored in another code page come out under their bytes: the copies
  // go to the names shown, where the setup program is looked for, so that
  // it finds the files it comes with beside it.
  TIndex everything;
  document_.IndexAll(everything);
  MoveCopiesToShownNames(everything, QString(), true);
  QCoreApplication::processEvents();
  // A Windows setup program cannot run here: the desktop decides what opens it.
  if (QFileInfo(target).isFile()) QDesktopServices::openUrl(QUrl::fromLocalFile(target));
}

// An archive moved or deleted since it was opened is said to be missing, so
// that the command does not end without a word. A changed one is listed
// again after the command, outside the calls that led here (the clipboard's
// request for the files, a drop), which a new listing would pull away.
bool TMain_Form::ArchiveStillListed() {
  const QString archive = document_.GetArchiveName();
  const TListing listing = SayWhenNotAsListed(archive, kArchiveChangedText);
  if (listing != TListing::Changed) return listing == TListing::AsListed;
  QMetaObject::invokeMethod(
      this,
      [this, archive, unpackedFrom = document_.UnpackedFrom] {
        if (busyCount_ != 0 || document_.GetArchiveName() != archive) return;
        OpenArchive(archive);
        if (document_.IsOpen()) document_.UnpackedFrom = unpackedFrom;
      },
      Qt::QueuedConnection);
  return false;
}

TMain_Form::TListing TMain_Form::SayWhenNotAsListed(const QString& Archive, const char16_t* ChangedText) {
  if (!QFileInfo(Archive).isFile()) {
    ReportMissingArchive(Archive);
    return TListing::Missing;
  }
  if (document_.IsOpen() && document_.ArchiveIsAsListed()) return TListing::AsListed;
  ShowInformation(FormatWithString(QString::fromUtf16(ChangedText), LocalNamePart(Archive)));
  return TListing::Changed;
}

const TCommentClass* TMain_Form::OpenArchiveCommentClass() {
  return ArchiveStillListed() ? FindCommentClass(document_.GetArchiveName()) : nullptr;
}

// A text that could not be written (too long, the archive read-only, the
// disk full) is offered again in the form once the error window has said
// why, so that what was typed is never lost: it can be shortened, written
// again once the cause is mended, or given up with cancel. Each write's error
// window holds that write's problems alone. The archive may have changed
// while the form was open; it is written only as listed, so that nothing is
// written into an archive the user has not seen as it now is: one moved away
// is reported missing (it may come back), and one that another program
// changed or replaced is listed again before the form comes back, so that OK
// there writes into the archive as it now stands.
bool TMain_Form::WriteCommentFromForm(const QString& Caption, const QString& FileName, bool SkipUnchanged,
                                      QString& Text, TComment& Comment, const std::function<bool()>& Write) {
  const QString archive = document_.GetArchiveName();
  const QString before = Text;
  for (;;) {
    if (!ShowCommentForm(Caption, Text, FileName) || (SkipUnchanged && Text == before)) return false;
    CloseErrorList();
    const TListing listing = SayWhenNotAsListed(archive, kArchiveChangedCommentText);
    if (listing == TListing::Changed) OpenArchive(archive);
    if (listing != TListing::AsListed) continue;
    Comment.ArchiveFile = archive;
    if (Write()) return true;
    ShowErrorList();
  }
}

namespace {

// The listed entry named FullName; of several so named, the one still
// numbered Number. nullptr when the list holds none.
TFileItem* ListedEntryNamed(const TFileList& List, const QString& FullName, int32_t Number) {
  TFileItem* named = nullptr;
  for (int32_t i = 0; i < List.Count(); ++i) {
    TFileItem* item = List.Items(i);
    if (item->FullName != FullName) continue;
    if (item->Number == Number) return item;
    if (!named) named = item;
  }
  return named;
}

}  // namespace

void TMain_Form::EditFileComment() {
  if (!document_.IsOpen()) return;
  TBusyScope busy(*this);
  if (!OnlyFileRowSelected()) return;
  TFileItem* entry = ListBond->Model->FileAt(ListBond->SelectedRows().first());
  const TCommentClass* commentClass = OpenArchiveCommentClass();
  if (!commentClass) return;
  std::unique_ptr<TComment> comment = commentClass->Create();
  QString text = AnsiToWide(entry->Comment());
  // The archive may be listed again while the form is open: the entry is
  // found again by its name for each write.
  const QString fullName = entry->FullName;
  const int32_t number = entry->Number;
  const auto write = [&] {
    entry = ListedEntryNamed(document_.FileList, fullName, number);
    if (entry) return comment->SetFileComment(entry->Number, text);
    AddErrorLine(NamedErrorLine(fullName, QString::fromUtf8(MessageText(E_FILE_NOT_FOUND))));
    return false;
  };
  if (!WriteCommentFromForm(QStringLiteral("선택된 파일 설명 편집"), QString(entry->Name), false, text, *comment,
                            write))
    return;
  document_.TakeArchiveAsListed();
  entry->SetComment(text.toUtf8());
  QString shown = text;
  WideReplaceChars(shown, u'\r', u'\n', u' ');
  entry->Strings->CommentText = shown;
  ListView->viewport()->update();
}

void TMain_Form::EditArchiveComment() {
  if (!document_.IsOpen()) return;
  TBusyScope busy(*this);
  const TCommentClass* commentClass = OpenArchiveCommentClass();
  if (!commentClass) return;
  QString text = document_.FileList.Comment;
  std::unique_ptr<TComment> comment = commentClass->Create();
  if (!WriteCommentFromForm(QStringLiteral("압축 파일 설명 편집"), QString(), true, text, *comment,
                            [&] { return comment->SetComment(text); }))
    return;
  document_.TakeArchiveAsListed();
  document_.FileList.Comment = text;
  Memo->setPlainText(text);
  ShowCommentPane(!text.isEmpty());
}

void TMain_Form::ConnectCommands() {
  ListBond->OnSelectionChange = [this] { UpdateSelectionActions(); };
  ListBond->OnOpenFile = [this] { OpenEntry(); };
}
