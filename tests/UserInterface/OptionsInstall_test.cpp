// The extension installer: the swap of the staging library, its registration,
// the marked folders' icon set, the deferral to the next logon when the swap
// cannot be done, and the install run modes around the options dialog.
#include "Exe/Archive/DesktopIntegration.h"
#include "Exe/Archive/FileAssociations.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/Form_Options.h"
#include "Exe/UserInterface/MFClassesUIBond.h"
#include "Exe/UserInterface/Options_Install.h"
#include "TestKit/UiTestKit.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QListWidgetItem>
#include <QMap>
#include <QMessageBox>
#include <QResource>
#include <QSet>
#include <QTabWidget>

#include <sys/stat.h>

using namespace UiTestKit;

namespace {

const QString kNotInstalled = QStringLiteral("탐색기 메뉴를 설치할 수 없습니다.");
const QString kPromise = kNotInstalled + QStringLiteral("\n\n시스템을 재부팅하면 탐색기 메뉴가 설치됩니다.");

QString Q(const std::string& text) { return QString::fromStdString(text); }

class Installer : public UiTest {
 protected:
  TestKit::DesktopFoldersGuard desktop;
  TestKit::TempDir program;
  TestKit::TempDir logDir;
  FakeClock clock;
  QList<uint32_t> sleeps;
  QStringList messages;
  int notices = 0;

  Installer() {
    InstallerHooks().ProgramFolder = Q(program.path()) + u'/';
    InstallerHooks().Sleep = [this](uint32_t ms) {
      sleeps << ms;
      clock.Advance(ms);
    };
    InstallerHooks().ShowMessage = [this](const QString& text) { messages << text; };
    SetAssociationChangeNotice([this] { ++notices; });
    qputenv("MOFRA_TEST_REGISTER_LOG", logDir.file("registered").c_str());
    chmod(logDir.path().c_str(), 0777);  // the stand-in may be called by an ordinary user
    TestKit::WriteFile(program.file("Mofra"), "#!/bin/sh\n");
    chmod(program.file("Mofra").c_str(), 0755);
    SetAssociationProgram(InProgram("Mofra"));
  }
  ~Installer() override {
    InstallerHooks() = {};
    SetAssociationChangeNotice(nullptr);
    qunsetenv("MOFRA_TEST_REGISTER_LOG");
    SetAssociationProgram(QString());
    InstallMode = false;
    SilentInstall = false;
  }

  // Puts the "old" or "new" build of the stand-in library into the program
  // folder under Name.
  void Deliver(const char* build, const char* name) {
    const QString source = QLatin1String(std::string_view(build) == "old" ? MENU_STAND_IN_OLD : MENU_STAND_IN_NEW);
    ASSERT_TRUE(QFile::copy(source, InProgram(name)));
  }
  QString InProgram(const char* name) const { return Q(program.file(name)); }
  // "old PATH" / "new PATH" for every DllRegisterServer call, in order.
  QStringList Registered() const {
    QFile log(Q(logDir.file("registered")));
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
  }
  QString RegisteredAs(const char* build) const { return QLatin1String(build) + u' ' + GetMenuDllPath(); }
  static QString RunOnceEntry() { return UserAutostartFolder() + QString::fromUtf16(kRunOnceEntryName); }
};

TEST_F(Installer, WithoutAStagingLibraryTheLibraryInServiceIsRegisteredAgain) {
  Deliver("old", "libMenu.so");
  InstallExplorerMenu(false);
  EXPECT_EQ(Registered(), QStringList{RegisteredAs("old")});
  EXPECT_EQ(notices, 1);  // the desktop hears that associations changed
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_TRUE(sleeps.isEmpty());
  EXPECT_FALSE(QFile::exists(RunOnceEntry()));
}

// The staging library takes the name of the one in service, whether there is
// one (even read-only) or not, and is what gets registered.
TEST_F(Installer, StagingLibraryIsSwappedInAndRegistered) {
  for (const char* existing : {"none", "writable", "read-only"}) {
    SCOPED_TRACE(existing);
    QFile::remove(GetMenuDllPath());
    QFile::remove(Q(logDir.file("registered")));
    if (std::string_view(existing) != "none") Deliver("old", "libMenu.so");
    if (std::string_view(existing) == "read-only") chmod(program.file("libMenu.so").c_str(), 0444);
    Deliver("new", "libMenuTemp.so");
    InstallExplorerMenu(false);
    EXPECT_EQ(Registered(), QStringList{RegisteredAs("new")});
    EXPECT_FALSE(QFile::exists(InProgram("libMenuTemp.so")));
    EXPECT_TRUE(messages.isEmpty());
  }
}

TEST_F(Installer, FilesOfEarlierVersionsAreDeleted) {
  Deliver("old", "libMenu.so");
  TestKit::WriteFile(program.file("SetupMenu.exe"), "x");
  TestKit::WriteFile(program.file("UnRar3.dll"), "x");
  chmod(program.file("UnRar3.dll").c_str(), 0444);
  TestKit::WriteFile(program.file("Other.dll"), "x");
  InstallExplorerMenu(true);
  EXPECT_FALSE(QFile::exists(InProgram("SetupMenu.exe")));
  EXPECT_FALSE(QFile::exists(InProgram("UnRar3.dll")));
  EXPECT_TRUE(QFile::exists(InProgram("Other.dll")));
}

// A library without the export, or a file that is no library, is skipped;
// the desktop still hears of the change.
TEST_F(Installer, LibraryThatCannotRegisterIsSkipped) {
  TestKit::WriteFile(program.file("libMenu.so"), "not a library");
  InstallExplorerMenu(false);
  EXPECT_TRUE(Registered().isEmpty());
  EXPECT_EQ(notices, 1);
  EXPECT_TRUE(messages.isEmpty());
}

// The swap cannot be done when the program folder is closed to the user: the
// library in service stays, the silent mode is scheduled for the next logon
// and the message promises that only when the entry could be written. Run as
// an ordinary user, for whom the folder's rights hold.
TEST_F(Installer, FailedSwapSchedulesTheNextLogonAndSaysSo) {
  Deliver("old", "libMenu.so");
  Deliver("new", "libMenuTemp.so");
  TestKit::TempDir userConfig;
  chmod(program.path().c_str(), 0555);
  const bool ran = TestKit::RunAsOrdinaryUser(
      [&] {
        qputenv("XDG_CONFIG_HOME", userConfig.path().c_str());
        InstallExplorerMenu(false);
        EXPECT_EQ(messages, QStringList{kPromise});
        EXPECT_TRUE(Registered().isEmpty());
        EXPECT_TRUE(QFile::exists(InProgram("libMenuTemp.so")));
        const QString entry = QString::fromStdString(TestKit::ReadFile(RunOnceEntry().toStdString()));
        EXPECT_TRUE(entry.contains(QStringLiteral("Exec=") + InProgram("Mofra") + QStringLiteral(" installconfigauto\n"))) << entry.toStdString();
        // The retries waited 50 ms each, for half a second.
        EXPECT_GE(sleeps.size(), 10);
        for (uint32_t ms : sleeps) EXPECT_EQ(ms, 50u);

        // The silent mode schedules just the same and shows nothing.
        QFile::remove(RunOnceEntry());
        messages.clear();
        InstallExplorerMenu(true);
        EXPECT_TRUE(messages.isEmpty());
        EXPECT_TRUE(QFile::exists(RunOnceEntry()));

        // With the autostart folder closed too, nothing is promised.
        QFile::remove(RunOnceEntry());
        chmod(UserAutostartFolder().toLocal8Bit().constData(), 0555);
        InstallExplorerMenu(false);
        EXPECT_EQ(messages, QStringList{kNotInstalled});
        EXPECT_FALSE(QFile::exists(RunOnceEntry()));
        chmod(UserAutostartFolder().toLocal8Bit().constData(), 0755);
      },
      {userConfig.path()});
  chmod(program.path().c_str(), 0700);
  EXPECT_TRUE(ran);
}

// The message box itself: captioned "Mofra 설치"; a swap that fails for any
// user (a folder where the library should be) goes the same way.
TEST_F(Installer, SetupMessageIsAnInformationBoxCaptionedWithTheInstall) {
  InstallerHooks().ShowMessage = nullptr;
  QDir().mkpath(InProgram("libMenu.so/inside"));
  Deliver("new", "libMenuTemp.so");
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  ModalAnswerer answer([&](QWidget* box) {
    text = MessageBoxText(box);
    if (auto* messageBox = qobject_cast<QMessageBox*>(box)) icon = messageBox->icon();
    box->close();
  });
  InstallExplorerMenu(false);
  EXPECT_TRUE(answer.Answered());
  EXPECT_EQ(answer.SeenTitle(), QStringLiteral("Mofra 설치"));
  EXPECT_EQ(text, kPromise);
  EXPECT_EQ(icon, QMessageBox::Information);
  EXPECT_TRUE(QFile::exists(RunOnceEntry()));
}

// An autostart folder that cannot be made (a file in its place) keeps the
// promise out of the message for any user.
TEST_F(Installer, NoPromiseWhenTheAutostartEntryCannotBeWritten) {
  QDir().mkpath(InProgram("libMenu.so/inside"));
  Deliver("new", "libMenuTemp.so");
  TestKit::WriteFile(desktop.configHome() + "/autostart", "a file, not a folder");
  InstallExplorerMenu(false);
  EXPECT_EQ(messages, QStringList{kNotInstalled});
}

TEST_F(Installer, RetryDeleteFileWaitsBeforeItsFirstTry) {
  TestKit::WriteFile(program.file("locked"), "x");
  EXPECT_TRUE(RetryDeleteFile(InProgram("locked")));
  EXPECT_EQ(sleeps, QList<uint32_t>{50});
  EXPECT_FALSE(QFile::exists(InProgram("locked")));

  sleeps.clear();
  QDir().mkpath(InProgram("never/inside"));  // never deletable as a file
  EXPECT_FALSE(RetryDeleteFile(InProgram("never")));
  EXPECT_EQ(sleeps.size(), 11);  // tries at 50 ... 550 ms, the last one after the half second
}

// The icon set goes into the user's data folder, replacing a read-only copy
// there, and stays in the program folder for the other users.
TEST_F(Installer, IconSetReplacesAReadOnlyCopyAndStaysForOtherUsers) {
  ASSERT_TRUE(QFile::copy(QStringLiteral(MOFRA_FOLDER_ICON_SET), InProgram("MfIconsXP.rcc")));
  const QString target = MarkedFolderIconsPath();
  TestKit::WriteFile(target.toStdString(), "an older set");
  chmod(target.toLocal8Bit().constData(), 0444);
  InstallExplorerMenu(true);
  EXPECT_EQ(TestKit::ReadFile(target.toStdString()), TestKit::ReadFile(MOFRA_FOLDER_ICON_SET));
  EXPECT_TRUE(QFile::exists(InProgram("MfIconsXP.rcc")));

  QFile::remove(InProgram("MfIconsXP.rcc"));
  QFile::remove(target);
  InstallExplorerMenu(true);  // not delivered: nothing to copy
  EXPECT_FALSE(QFile::exists(target));
}

// The generated set as the marked folders read it: strings 60001 and 60002
// give the first and last icon number, and for each number n an icon
// "FOLDER" + n (two digits at least) and its caption, string 60000 + n.
TEST(FolderIconSet, NumbersEveryIconWithACaption) {
  ASSERT_TRUE(QResource::registerResource(QStringLiteral(MOFRA_FOLDER_ICON_SET), QStringLiteral("/set")));
  QFile stringsFile(QStringLiteral(":/set/Strings.txt"));
  ASSERT_TRUE(stringsFile.open(QIODevice::ReadOnly));
  QMap<int, QString> strings;
  for (const QString& line : QString::fromUtf8(stringsFile.readAll()).split(u'\n', Qt::SkipEmptyParts))
    strings[line.section(u'=', 0, 0).toInt()] = line.section(u'=', 1);
  const int first = strings.value(60001).toInt();
  const int last = strings.value(60002).toInt();
  EXPECT_GE(first, 3);  // 60001 and 60002 are no captions
  EXPECT_GE(last - first, 4);
  QSet<QString> captions;
  for (int n = first; n <= last; ++n) {
    const QImage icon(QStringLiteral(":/set/FOLDER%1.png").arg(n, 2, 10, QLatin1Char('0')));
    EXPECT_EQ(icon.size(), QSize(32, 32)) << n;
    EXPECT_FALSE(strings.value(60000 + n).isEmpty()) << n;
    captions << strings.value(60000 + n);
  }
  EXPECT_EQ(captions.size(), last - first + 1);  // every folder named differently
  QResource::unregisterResource(QStringLiteral(MOFRA_FOLDER_ICON_SET), QStringLiteral("/set"));
}

// "installconfig": the swap and registration come first, then the options
// dialog opens on its widget page with every extension checked.
TEST_F(Installer, InstallConfigInstallsThenOpensTheDialogOnTheWidgetPage) {
  Deliver("new", "libMenuTemp.so");
  ASSERT_TRUE(RunOptionsMode(true, false));
  EXPECT_EQ(Registered(), QStringList{RegisteredAs("new")});
  auto* form = dynamic_cast<TOptions_Form*>(MainForm());
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->PageControl->currentIndex(), opWidget);
  EXPECT_EQ(form->PageControl->tabText(opWidget), QStringLiteral("위젯"));
  auto* icons = form->findChild<QListWidget*>(QStringLiteral("ListView_Icons"));
  ASSERT_NE(icons, nullptr);
  ASSERT_EQ(icons->count(), 39);
  for (int row = 0; row < icons->count(); ++row) EXPECT_EQ(icons->item(row)->checkState(), Qt::Checked) << row;
  form->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// "installconfigauto": the entry that started the run goes, the options are
// applied and the library installed; no form is made.
TEST_F(Installer, InstallConfigAutoAppliesInstallsAndRemovesItsEntry) {
  Deliver("new", "libMenuTemp.so");
  ASSERT_TRUE(AddRunOnceSetup());
  EXPECT_FALSE(RunOptionsMode(true, true));
  EXPECT_EQ(MainForm(), nullptr);
  EXPECT_EQ(Registered(), QStringList{RegisteredAs("new")});
  EXPECT_FALSE(QFile::exists(RunOnceEntry()));
  EXPECT_TRUE(IsAssociated(QStringLiteral(".zip")));
  EXPECT_TRUE(messages.isEmpty());
}

}  // namespace
