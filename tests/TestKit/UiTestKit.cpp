#include "TestKit/UiTestKit.h"

#include "Exe/Archive/Options_Columns.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/MFFolders.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/MFClassesUIBond.h"
#include "Platform/FileSystem.h"
#include "Platform/MessageWindow.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace UiTestKit {

namespace {
// Polls for the modal dialog this often; a dialog still open this many polls
// after its answer is closed by force.
constexpr int kPollMs = 10;
// At 10 ms a poll, 300 polls give a dialog about three seconds to close.
constexpr int kGracePolls = 300;
}  // namespace

QApplication& EnsureApplication() {
  // An application that already exists is returned as it is, with XDG_CONFIG_HOME untouched.
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
  // Qt's own dialogs keep their state under the user's config folder: give
  // the test process a folder of its own (kept to the end of the process).
  static TestKit::TempDir qtConfig;
  setenv("XDG_CONFIG_HOME", qtConfig.path().c_str(), 1);
  // QApplication keeps referring to argc and argv, so they must live as long as it does.
  static int argc = 1;
  static char name[] = "mofra-ui-tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: tearing Qt down among the static destructors crashes.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// config_ is built before this body runs, so the resets already happen with the fresh config
// folder in place.
UiTest::UiTest() {
  EnsureApplication();
  ResetMainOptions();
  ResetColumnSets();
  ForgetUIFontSettings();
  SetMainForm(nullptr);
}

// The body runs before config_ is destroyed, so the options are reset while the private folder is
// still set.
UiTest::~UiTest() {
  SetMainForm(nullptr);
  ResetMainOptions();
  ResetColumnSets();
}

ModalAnswerer::ModalAnswerer(std::function<void(QWidget*)> Answer) : answer_(std::move(Answer)) {
  timer_.setInterval(kPollMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start();
}

ModalAnswerer::~ModalAnswerer() { timer_.stop(); }

// Works in two phases: until answered_ is set it waits for a dialog, afterwards it watches that
// one until it has gone. With no modal dialog left the timer stops, so later dialogs are not
// watched.
void ModalAnswerer::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!answered_) {
    if (!modal) return;
    // Set before the answer runs, so that one object answers one dialog.
    answered_ = true;
    answeredWidget_ = modal;
    title_ = modal->windowTitle();
    answer_(modal);
    return;
  }
  if (!modal) {
    timer_.stop();
    return;
  }
  // answeredWidget_ turns null when the dialog is deleted, so a new dialog at the same address is
  // not mistaken for it.
  if (modal != answeredWidget_) {
    // A dialog nobody expected (a warning raised by the answer, say) would
    // wait forever: close it and fail.
    ADD_FAILURE() << "unexpected dialog '" << modal->windowTitle().toStdString() << "' closed";
    modal->close();
    return;
  }
  // The first 299 polls after the answer return here; the 300th closes the dialog.
  if (++pollsSinceAnswer_ < kGracePolls) return;
  forced_ = true;
  timer_.stop();
  modal->close();
  ADD_FAILURE() << "the answer left the dialog '" << title_.toStdString() << "' open";
}

ModalScript::ModalScript(std::vector<std::function<void(QWidget*)>> Answers) : answers_(std::move(Answers)) {
  timer_.setInterval(kPollMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start();
}

ModalScript::~ModalScript() { timer_.stop(); }

// Unlike ModalAnswerer, the timer runs until destruction, since another dialog may follow a pause.
// Dialogs are told apart by widget, so each answer needs a dialog object of its own.
void ModalScript::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) return;
  if (modal == current_) {
    if (++pollsSinceAnswer_ < kGracePolls) return;
    ADD_FAILURE() << "the answer left the dialog '" << modal->windowTitle().toStdString() << "' open";
    modal->close();
    return;
  }
  if (next_ >= static_cast<int>(answers_.size())) {
    ADD_FAILURE() << "unexpected dialog '" << modal->windowTitle().toStdString() << "' closed";
    modal->close();
    return;
  }
  current_ = modal;
  pollsSinceAnswer_ = 0;
  titles_ << modal->windowTitle();
  // next_ moves on before the answer is called, so Answered() already counts the one in progress.
  answers_[static_cast<size_t>(next_++)](modal);
}

QString MessageBoxText(QWidget* dialog) {
  const auto* box = qobject_cast<QMessageBox*>(dialog);
  return box ? box->text() : QString();
}

void Click(QWidget* root, const QString& name) {
  // Child has recorded the failure when the button is missing; the test then carries on without a
  // click.
  if (auto* button = Child<QPushButton>(root, name)) button->click();
}

OpenedUrls::OpenedUrls(int OpenerExitCode) : oldPath_(qgetenv("PATH")) {
  QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open");
  const std::string script = opener_.file("xdg-open");
  // The script appends its first argument as one line to the file "opened", which Paths() reads
  // back.
  TestKit::WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opener_.file("opened") + "'\nexit " +
                                 std::to_string(OpenerExitCode) + "\n");
  // Without the execute permission the PATH search would pass over the script.
  QFile::setPermissions(QString::fromStdString(script),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // The old PATH stays behind the private folder, so other tools are still found.
  qputenv("PATH", QByteArray::fromStdString(opener_.path()) + ':' + oldPath_);
}

OpenedUrls::~OpenedUrls() {
  qputenv("PATH", oldPath_);
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

QStringList OpenedUrls::Paths() const {
  QStringList paths = urls_;
  QFile log(QString::fromStdString(opener_.file("opened")));
  // The log does not exist until the script has run once; only the first route's paths are
  // returned then.
  if (log.open(QIODevice::ReadOnly))
    paths += QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
  return paths;
}

void OpenedUrls::Clear() {
  urls_.clear();
  QFile::remove(QString::fromStdString(opener_.file("opened")));
}

FakeClock::FakeClock(uint32_t start) : now_(start) {
  // The source reads now_ at each call, so Advance shows at once. It holds this, hence the
  // destructor must replace it.
  Platform::SetTickSource([this] { return now_; });
}

FakeClock::~FakeClock() { Platform::SetTickSource({}); }

void ChooseFile(QWidget* fileDialog, const QString& path) {
  auto* files = qobject_cast<QFileDialog*>(fileDialog);
  // A failed assertion leaves this function only; the caller goes on.
  ASSERT_NE(files, nullptr) << "not a file dialog";
  files->selectFile(path);
  auto* nameBox = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(nameBox, nullptr);
  // selectFile has set the folder, so the name alone is enough: "/tmp/x/a.zip" becomes "a.zip".
  nameBox->setText(QFileInfo(path).fileName());
}

FolderIfMissing::FolderIfMissing(const QString& Folder) : folder_(Folder) {
  // Must be asked before mkpath, after which the folder exists either way.
  made_ = !QFileInfo(Folder).isDir();
  EXPECT_TRUE(QDir().mkpath(Folder)) << Folder.toStdString();
}

FolderIfMissing::~FolderIfMissing() {
  // rmdir removes the last folder alone; parents that mkpath made stay.
  if (made_) QDir().rmdir(folder_);
}

QImage Render(QWidget* widget) {
  widget->ensurePolished();
  // A widget not yet shown has had no layout pass, so it gets its preferred size; a visible one
  // keeps its own.
  if (!widget->isVisible()) widget->adjustSize();
  return widget->grab().toImage();
}

bool RunAsOrdinaryUserUndrawn(const std::function<void()>& Step, const std::vector<std::string>& OwnedPaths) {
  return TestKit::RunAsOrdinaryUser(
      [&] {
        // This runs in the child, so the parent's windows go on drawing. Windows that Step opens
        // itself are not covered.
        for (QWidget* window : QApplication::topLevelWidgets()) window->setUpdatesEnabled(false);
        Step();
      },
      OwnedPaths);
}

bool SendTwoPasteToMessages(intptr_t Handle, const QString& First, const QString& Second) {
  auto message = [](const QString& folder) {
    // The size is in UTF-16 units of two bytes: "/a" gives 4 bytes, then the 2-byte null, then the
    // junk a receiver must ignore.
    QByteArray bytes(reinterpret_cast<const char*>(folder.utf16()), folder.size() * 2);
    return bytes + QByteArray(2, '\0') + QByteArray("junk after the null");
  };
  auto send = [&](const QString& folder) {
    // A real thread is required: a deferred call would run inside get() and block the thread that
    // has to serve the window.
    return std::async(std::launch::async,
                      [Handle, bytes = message(folder)] { return Platform::SendCopyData(Handle, 0, bytes, 3000); });
  };
  // Both senders write while the window is not served yet.
  std::future<bool> first = send(First);
  // Plain sleeps serve no events. This one lets First arrive ahead of Second, the next lets Second
  // arrive before the loop starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::future<bool> second = send(Second);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  auto ready = [](std::future<bool>& answer) {
    return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
  };
  QElapsedTimer clock;
  clock.start();
  while ((!ready(first) || !ready(second)) && clock.elapsed() < 5000) QCoreApplication::processEvents();
  // Both futures are read before the results are combined, so a failed first answer does not skip
  // the second.
  const bool firstAnswered = first.get();
  return second.get() && firstAnswered;
}

bool FakeLister::CanList(const QString& FileName) {
  return std::any_of(FakeArchives::Extensions.begin(), FakeArchives::Extensions.end(),
                     [&](const QString& ext) { return FileName.endsWith(ext, Qt::CaseInsensitive); });
}

const TExtracterClass* FakeLister::ExtracterClass() { return ExtracterClassOf<FakeExtracter>(); }

uint8_t FakeLister::List() {
  const uint8_t result = FakeArchives::ResultFor ? FakeArchives::ResultFor(ArchiveFile) : uint8_t(lrListed);
  if (result == lrSingleFile) InnerFileName = FakeArchives::InnerFileName;
  // A single-file or refused archive adds no entries, nor does a listing without a FileList.
  if (result != lrListed || !FileList) return result;
  QStringList names = FakeArchives::EntryNames;
  if (names.isEmpty())
    for (int i = 0; i < FakeArchives::EntryCount; ++i) names << QStringLiteral("file%1.txt").arg(i);
  for (const QString& name : names) {
    auto item = std::make_unique<TFileItem>();
    // For "docs\sub\a.txt" slash is 8, giving Path "docs\sub\" and Name "a.txt". Without a
    // backslash it is -1, so Path is empty and Name is the whole string.
    const qsizetype slash = name.lastIndexOf(u'\\');
    item->FullName = name;
    item->Path = name.left(slash + 1);
    item->Name = name.mid(slash + 1);
    item->Size = FakeArchives::EntrySize;
    FileList->Add(std::move(item));
  }
  return result;
}

bool FakeExtracter::Extract(bool) {
  // Recorded before the outcome is decided, so failed extractions are listed too.
  FakeArchives::ExtractedInto << DestPath;
  if (!FakeArchives::ExtractSucceeds) return false;
  if (!FakeArchives::EntryNames.isEmpty()) return ExtractEntries();
  const auto target = GetOutputFileName([] {
    TFileItem inner;
    inner.Name = FakeArchives::InnerFileName;
    return inner;
  }());
  if (!target) return false;
  TestKit::WriteFile(target->toStdString(), "inner");
  return true;
}

bool FakeExtracter::ExtractEntries() {
  bool written = true;
  for (int32_t i = 0; FileList && i < FileList->Count(); ++i) {
    const TFileItem& entry = *FileList->Items(i);
    // Selection holds entry numbers, as SelectionMode announces, so i must be the position in
    // FileList.
    if (!AllFiles && !Selection.Contains(i)) continue;
    // An entry without a target name makes the result false, but the remaining entries are still
    // written.
    const auto target = GetOutputFileName(entry);
    if (target)
      TestKit::WriteFile(target->toStdString(), entry.FullName.toStdString());
    else
      written = false;
  }
  return written;
}

void FakeCompressor::Prepare() {
  // The base class prepares first, so OnPrepare sees the finished state and can change it.
  TCompressor::Prepare();
  if (FakeArchives::OnPrepare) FakeArchives::OnPrepare(*this);
}

void FakeCompressor::Compress() {
  // Logged before the hook, so the call is on record even if OnCompress throws. Files x and y into
  // a.fake give "compress a.fake x y".
  FakeArchives::CompressorCalls << (QStringList{QStringLiteral("compress"), ArchiveFile} + Files).join(u' ');
  if (FakeArchives::OnCompress) FakeArchives::OnCompress(*this);
}

void FakeCompressor::Delete() {
  FakeArchives::CompressorCalls << (QStringList{QStringLiteral("delete"), ArchiveFile} + Files).join(u' ');
}

FakeHandlers::FakeHandlers() {
  ResetHandlerRegistries();
  RegisterLister(ListerClassOf<FakeLister>());
  RegisterExtracter(ExtracterClassOf<FakeExtracter>());
  RegisterCompressor(CompressorClassOf<FakeCompressor>());
}

// The fields are static and would carry over into the next test. The values here must match the
// initial ones in FakeArchives, and a new field needs its line here.
FakeHandlers::~FakeHandlers() {
  ResetHandlerRegistries();
  FakeArchives::Extensions = {QStringLiteral(".fake")};
  FakeArchives::ResultFor = nullptr;
  FakeArchives::EntryNames.clear();
  FakeArchives::EntryCount = 3;
  FakeArchives::EntrySize = 1000;
  FakeArchives::InnerFileName = QStringLiteral("inner.fake");
  FakeArchives::ExtractSucceeds = true;
  FakeArchives::ExtractedInto.clear();
  FakeArchives::CompressorCalls.clear();
  FakeArchives::OnPrepare = nullptr;
  FakeArchives::OnCompress = nullptr;
  FakeArchives::Modifiable = true;
  FakeArchives::WritesAfresh = false;
}

RecordingNotifier::RecordingNotifier() { SetNotifier(this); }

// Leaves no notifier set, rather than the one before, so these objects do not nest.
RecordingNotifier::~RecordingNotifier() { SetNotifier(nullptr); }

// Walks down from the top node, at each level taking the child whose path begins Path: "docs\sub\"
// goes through "docs\". The closing backslash keeps "docs\" from matching "docs2\".
bool ShowArchiveFolder(QTreeView* FolderTree, const QString& Path) {
  QAbstractItemModel* tree = FolderTree->model();
  QModelIndex node = tree->index(0, 0);
  while (TFolderTreeModel::FolderOf(node)->Path != Path) {
    // Children are loaded on demand, so rowCount would miss those not fetched yet.
    if (tree->canFetchMore(node)) tree->fetchMore(node);
    QModelIndex next;
    for (int row = 0; row < tree->rowCount(node) && !next.isValid(); ++row) {
      const QModelIndex child = tree->index(row, 0, node);
      if (Path.startsWith(TFolderTreeModel::FolderOf(child)->Path)) next = child;
    }
    if (!next.isValid()) return false;
    node = next;
  }
  FolderTree->setCurrentIndex(node);
  // The list follows once the tree's selection has settled; a loaded machine
  // may take much longer than the delay for that.
  const auto* bond = qobject_cast<const TFolderBondForTreeView*>(tree->parent());
  // qWaitFor runs the event loop, which ChangeTimer needs in order to fire; after ten seconds the
  // answer is false.
  return bond && QTest::qWaitFor([bond] { return !bond->ChangeTimer.isActive(); }, 10000);
}

bool RecordingNotifier::AskYesNo(const QString& Text) {
  Questions << Text;
  // Answers are used up from the front, and the question is recorded even when none is left.
  return Answers.isEmpty() ? false : Answers.takeFirst();
}

int32_t RecordingNotifier::AskAbortRetryIgnore(const QString& Text) {
  // Aborts whatever Answers holds and takes nothing from it.
  Questions << Text;
  return idAbort;
}

}  // namespace UiTestKit
