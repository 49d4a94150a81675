// Helpers for the user-interface suites: one application object, a fresh
// config folder and default options per test, answering modal dialogs, a
// clock the test moves, and finding and pressing named controls.
#pragma once

#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "TestKit/TestKit.h"

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QTreeView;

#include <QLineEdit>
#include <QTest>

namespace UiTestKit {

// The process's QApplication, made on first use (offscreen under ctest), with
// XDG_CONFIG_HOME pointing at a folder of the test process.
QApplication& EnsureApplication();

// Base fixture: an application object, a fresh config folder and the built-in
// option defaults for every test; no main form is set.
class UiTest : public ::testing::Test {
 protected:
  UiTest();
  ~UiTest() override;
  const std::string& ConfigDir() const { return config_.path(); }

 private:
  TestKit::ConfigDirGuard config_;
};

// Answers the next modal dialog that becomes active while this object lives:
// Answer runs once on it from the event loop. A dialog that Answer leaves
// open is rejected after a grace time, so a wrong answer fails the test
// instead of hanging it.
class ModalAnswerer {
 public:
  explicit ModalAnswerer(std::function<void(QWidget*)> Answer);
  ~ModalAnswerer();
  ModalAnswerer(const ModalAnswerer&) = delete;
  ModalAnswerer& operator=(const ModalAnswerer&) = delete;

  bool Answered() const { return answered_; }
  // True when the dialog had to be closed because Answer left it open.
  bool ForcedClose() const { return forced_; }
  QString SeenTitle() const { return title_; }

 private:
  void Poll();
  std::function<void(QWidget*)> answer_;
  QTimer timer_;
  QPointer<QWidget> answeredWidget_;
  int pollsSinceAnswer_ = 0;
  bool answered_ = false;
  bool forced_ = false;
  QString title_;
};

// Answers the modal dialogs that become active while this object lives, in
// order, one answer each: for a run that asks several questions. A dialog
// beyond the answers, or one that its answer left open, fails the test and
// is closed.
class ModalScript {
 public:
  explicit ModalScript(std::vector<std::function<void(QWidget*)>> Answers);
  ~ModalScript();
  ModalScript(const ModalScript&) = delete;
  ModalScript& operator=(const ModalScript&) = delete;

  int Answered() const { return next_; }
  // The window titles of the dialogs answered, in order.
  const QStringList& Titles() const { return titles_; }

 private:
  void Poll();
  std::vector<std::function<void(QWidget*)>> answers_;
  QTimer timer_;
  QPointer<QWidget> current_;
  int pollsSinceAnswer_ = 0;
  int next_ = 0;
  QStringList titles_;
};

// The text of a message box (empty for any other widget).
QString MessageBoxText(QWidget* dialog);

// The child of root with that object name and type; fails the test (and
// returns nullptr) when there is none.
template <typename T>
T* Child(QWidget* root, const QString& name) {
  T* child = root->findChild<T*>(name);
  EXPECT_NE(child, nullptr) << "no control named " << name.toStdString();
  return child;
}

// Clicks the push button with that object name.
void Click(QWidget* root, const QString& name);

// Picks Path in a file dialog (one of Qt's own widgets) as a user would: the
// dialog shows Path's folder and gets the name typed into its name box, which
// the dialog leaves alone on a selection while the box has the focus.
void ChooseFile(QWidget* fileDialog, const QString& path);

// The tick count under the test's control for the lifetime of the object.
class FakeClock {
 public:
  explicit FakeClock(uint32_t start = 100000);
  ~FakeClock();
  void Advance(uint32_t ms) { now_ += ms; }
  uint32_t Now() const { return now_; }

 private:
  uint32_t now_;
};

// Takes the local files the program hands to the desktop's opener, for the
// object's lifetime, instead of opening them: through the desktop services
// and through a stand-in "xdg-open" first on the PATH, which ends with
// OpenerExitCode (3: no program found for the file).
class OpenedUrls : public QObject {
  Q_OBJECT
 public:
  explicit OpenedUrls(int OpenerExitCode = 0);
  ~OpenedUrls() override;
  // Every file handed over so far, in order within each route.
  QStringList Paths() const;
  void Clear();
 public slots:
  void Open(const QUrl& url) { urls_ << url.toLocalFile(); }

 private:
  TestKit::TempDir opener_;
  QByteArray oldPath_;
  QStringList urls_;
};

// Makes Folder when it is missing and removes it again (when still empty)
// at the end of the object's life: the desktop folder of a test user.
class FolderIfMissing {
 public:
  explicit FolderIfMissing(const QString& Folder);
  ~FolderIfMissing();
  FolderIfMissing(const FolderIfMissing&) = delete;
  FolderIfMissing& operator=(const FolderIfMissing&) = delete;

 private:
  QString folder_;
  bool made_ = false;
};

// The widget drawn as it would appear on screen.
QImage Render(QWidget* widget);

// TestKit::RunAsOrdinaryUser for a step that drives the windows already open:
// they draw nothing in the child. A forked child has none of this process's
// drawing threads, and a large fill there waits on them forever.
bool RunAsOrdinaryUserUndrawn(const std::function<void()>& Step, const std::vector<std::string>& OwnedPaths = {});

// Shows the archive folder Path ("docs\\sub\\"; "" for the top) in the main
// window's folder tree (its Folder page showing), as a click on its node does,
// and waits until the entry list follows. False when the tree has no such node.
bool ShowArchiveFolder(QTreeView* FolderTree, const QString& Path);

// Sends the message window Handle two extract-here messages, First and then
// Second (each a UTF-16 folder, a null and junk after it), from two other
// threads so that both arrive within one turn of the event loop; serves the
// event loop until both were answered. True when both were.
bool SendTwoPasteToMessages(intptr_t Handle, const QString& First, const QString& Second);

// Handler classes for archives named "*.fake" (and any extension added to
// Extensions), registered first in fresh registries for the lifetime of a
// FakeHandlers object. What a listing answers is up to the test.
struct FakeArchives {
  static inline QStringList Extensions{QStringLiteral(".fake")};
  // The answer of List for a name; by default every name lists.
  static inline std::function<uint8_t(const QString& Name)> ResultFor;
  // Entries a successful listing adds, with this size each: EntryNames
  // (archive paths, "\\" between parts) when set, else EntryCount entries
  // "file0.txt", "file1.txt" ... An archive with EntryNames extracts its
  // chosen entries (each holding its path) in place of the inner file.
  static inline QStringList EntryNames;
  static inline int EntryCount = 3;
  static inline int64_t EntrySize = 1000;
  // What a single-file wrapper names as its inner file, and whether the
  // extracter writes it (a file holding "inner") into its destination.
  static inline QString InnerFileName = QStringLiteral("inner.fake");
  static inline bool ExtractSucceeds = true;
  static inline QStringList ExtractedInto;  // DestPath of every extraction
  // "compress ARCHIVE FILE..." and "delete ARCHIVE NAME..." for every call.
  static inline QStringList CompressorCalls;
  // What the compressor does besides recording: after its preparation, and
  // in Compress (write the archive, abort, throw...). By default nothing.
  static inline std::function<void(TCompressor& Compressor)> OnPrepare;
  static inline std::function<void(TCompressor& Compressor)> OnCompress;
  // Whether an existing archive can be changed; a writer that can only write
  // an archive afresh says no.
  static inline bool Modifiable = true;
  // Whether the compressor can replace an existing archive whole (Afresh).
  static inline bool WritesAfresh = false;
};

class FakeLister : public TLister {
 public:
  static bool CanList(const QString& FileName);
  static const TExtracterClass* ExtracterClass();
  uint8_t List() override;
};

class FakeExtracter : public TExtracter {
 public:
  static bool CanExtract(const QString& FileName) { return FakeLister::CanList(FileName); }
  static bool CanTest(const QString& FileName) { return FakeLister::CanList(FileName); }
  uint8_t SelectionMode() override { return smByNumber; }
  bool Extract(bool TestOnly) override;

 private:
  bool ExtractEntries();
};

class FakeCompressor : public TCompressor {
 public:
  static bool CanCompress(const QString& FileName) { return FakeLister::CanList(FileName); }
  static bool CanModify(const QString& FileName) { return FakeArchives::Modifiable && FakeLister::CanList(FileName); }
  bool CanWriteAfresh() const override { return FakeArchives::WritesAfresh; }
  void Prepare() override;
  void Compress() override;
  void Delete() override;
  void Abort() override { Aborted = true; }
};

class FakeHandlers {
 public:
  FakeHandlers();
  ~FakeHandlers();
};

// Records what the model tells the user and answers the questions from the
// test's list (No when the list is used up), for the object's lifetime.
class RecordingNotifier : public TNotifier {
 public:
  RecordingNotifier();
  ~RecordingNotifier() override;
  void ShowInformation(const QString& Text) override { Informations << Text; }
  bool AskYesNo(const QString& Text) override;
  int32_t AskAbortRetryIgnore(const QString& Text) override;
  bool AskYesNoPlain(const QString& Text) override { return AskYesNo(Text); }
  void ShowErrorWindow(const TErrorList& List) override { ErrorWindows << List.Lines(); }
  void CloseErrorWindow() override {}

  QStringList Informations;
  QStringList Questions;
  QList<bool> Answers;
  QList<QStringList> ErrorWindows;
};

// Types Text into the edit as a user does, after clearing it.
inline void TypeInto(QLineEdit* Edit, const QString& Text) {
  Edit->clear();
  QTest::keyClicks(Edit, Text);
}

}  // namespace UiTestKit
