// What the extension's tests share: a fresh settings store, temporary and
// data folders per test, the library started once, options set through the
// store (as the menu reads them again for every selection), a recorder in
// place of the main program, and a context menu run the way a file manager
// drives it.
#pragma once

#include "Archive/ScriptedNotifier.h"
#include "Exe/Archive/Options_Main.h"
#include "Menu/ComServer.h"
#include "Menu/MenuClassIds.h"
#include "Menu/MenuJobs.h"
#include "Menu/MenuLibrary.h"
#include "Platform/ShellInterfaces.h"
#include "TestKit/TestKit.h"
#include "TestKit/UiTestKit.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <memory>

// Failure messages show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace MenuTest {

// Sets an environment variable for the lifetime of the object.
class EnvGuard {
 public:
  EnvGuard(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    setenv(name, value.c_str(), 1);
  }
  ~EnvGuard() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// One filled context menu; the handler is released before the menu goes.
struct MenuRun {
  HMENU Menu = CreatePopupMenu();
  IShellExtInit* Init = nullptr;
  IContextMenu3* Handler = nullptr;
  HRESULT InitResult = S_OK;
  HRESULT QueryResult = S_OK;

  ~MenuRun() {
    ReleaseHandler();
    DestroyMenu(Menu);
  }
  void ReleaseHandler() {
    if (Handler) Handler->Release();
    if (Init) Init->Release();
    Handler = nullptr;
    Init = nullptr;
  }
  HRESULT Invoke(uint32_t offset) const {
    TCmInvokeCommandInfo info;
    info.Verb = offset;
    return Handler->InvokeCommand(info);
  }
};

inline std::unique_ptr<MenuRun> RunMenu(const QStringList& files, const QString& dropFolder = QString(),
                                        uint32_t flags = CMF_EXPLORE, int itemsBefore = 0) {
  auto run = std::make_unique<MenuRun>();
  for (int i = 0; i < itemsBefore; ++i) {
    run->Menu->InsertMenu(i, MF_BYPOSITION | MF_STRING, 9000 + i, nullptr, QStringLiteral("own %1").arg(i));
  }
  IClassFactory* factory = nullptr;
  EXPECT_EQ(ComGetClassObject(CLSID_ContextMenu, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&run->Init)), S_OK);
  TFileListDataObject data(files);
  const TItemIdList folder{dropFolder};
  run->InitResult = run->Init->Initialize(dropFolder.isEmpty() ? nullptr : &folder, &data, nullptr);
  EXPECT_EQ(run->Init->QueryInterface(IID_IContextMenu3, reinterpret_cast<void**>(&run->Handler)), S_OK);
  if (Succeeded(run->InitResult)) run->QueryResult = run->Handler->QueryContextMenu(run->Menu, 0, 1, 0x7FFF, flags);
  return run;
}

inline QString HelpOf(IContextMenu* handler, uint32_t offset) {
  char buffer[2048] = {};
  handler->GetCommandString(offset, GCS_HELPTEXTA, nullptr, buffer, sizeof buffer);
  return QString::fromUtf8(buffer);
}

// "offset caption | help | bitmap" per item; the cascade item as
// "> caption | bitmap" with its items indented by two blanks. Items that the
// test put there itself show as "own".
inline QStringList Lines(const MenuRun& run, HMENU menu = nullptr, const QString& indent = QString()) {
  if (!menu) menu = run.Menu;
  QStringList lines;
  for (int i = 0; i < menu->GetMenuItemCount(); ++i) {
    const TMenuItemInfo item = menu->GetMenuItem(i);
    const QString bitmap = item.CheckedBitmap ? item.CheckedBitmap->Name : QStringLiteral("-");
    if (item.SubMenu) {
      lines << indent + QStringLiteral("> ") + item.Caption + QStringLiteral(" | ") + bitmap;
      lines << Lines(run, item.SubMenu, indent + QStringLiteral("  "));
    } else if (item.CommandId >= 9000) {
      lines << indent + QStringLiteral("own");
    } else {
      const uint32_t offset = item.CommandId - 1;
      lines << indent + QString::number(offset) + u' ' + item.Caption + QStringLiteral(" | ") +
                   HelpOf(run.Handler, offset) + QStringLiteral(" | ") + bitmap;
    }
  }
  return lines;
}

// Captions only, in order, cascade items included.
inline QStringList Captions(const MenuRun& run) {
  QStringList captions;
  for (const QString& line : Lines(run)) {
    QString text = line.trimmed();
    if (text.startsWith(u"> ") || text == u"own") continue;
    text = text.section(u' ', 1);
    captions << text.section(QStringLiteral(" | "), 0, 0);
  }
  return captions;
}

// A fresh store, TMPDIR and data folders for each test; the library started
// once; options back at their defaults.
class MenuTestBase : public ::testing::Test {
 protected:
  MenuTestBase()
      : tmpGuard_("TMPDIR", tmp_.path()),
        dataGuard_("XDG_DATA_HOME", xdg_.file("data")),
        configGuard_("XDG_CONFIG_HOME", xdg_.file("config")),
        runtimeGuard_("XDG_RUNTIME_DIR", PrivateFolder(xdg_.file("runtime"))) {
    StartMenuLibrary();
    ResetMainOptions();
    SetJobProgramStarter([this](const QString& program, const QStringList& arguments) {
      started.append({program, arguments});
    });
  }
  ~MenuTestBase() override { SetJobProgramStarter(nullptr); }

  static void SetOption(const char* name, bool on) {
    OpenSettings()->WriteBool(QStringLiteral("Options"), QString::fromUtf8(name), on);
  }

  // A work folder with its own files.
  QString Path(const QString& relative) const { return QString::fromStdString(work_.path()) + u'/' + relative; }
  void MakeFile(const QString& relative, const QByteArray& data = "x") const {
    TestKit::WriteFile(Path(relative).toStdString(), data.toStdString());
  }
  void MakeFolder(const QString& relative) const { QDir().mkpath(Path(relative)); }
  // "big.zip" in the work folder, made by Python: Entries empty files in 40
  // folders of 7 sub-folders, enough for a listing to be caught running.
  // Answers whether it was made.
  bool MakeBigZip(int Entries) const {
    const auto made = TestKit::RunTool(
        {"python3", "-c",
         "import sys, zipfile\n"
         "with zipfile.ZipFile('big.zip', 'w') as z:\n"
         "    for n in range(int(sys.argv[1])): z.writestr('d%d/s%d/f%d.txt' % (n % 40, n % 7, n), '')\n",
         std::to_string(Entries)},
        Path(QString()).toStdString());
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return made.exitCode == 0;
  }

  // The text of the n-th script the main program was started with.
  QString ScriptText(int n = 0) const {
    QFile file(started.at(n).second.at(0));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
  }

  QList<std::pair<QString, QStringList>> started;
  TScriptedNotifier notifier;

 private:
  TestKit::ConfigDirGuard config_;
  TestKit::TempDir tmp_;
  TestKit::TempDir xdg_;
  TestKit::TempDir work_;
  EnvGuard tmpGuard_;
  EnvGuard dataGuard_;
  EnvGuard configGuard_;
  EnvGuard runtimeGuard_;

  // Made with mode 0700, as a session's runtime folder is.
  static std::string PrivateFolder(const std::string& path) {
    QDir().mkpath(QString::fromStdString(path));
    QFile::setPermissions(QString::fromStdString(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }
};

// For tests that draw or show windows: the application object is made once,
// before the fixture's folders.
class DrawingTest : public MenuTestBase {
 protected:
  static void SetUpTestSuite() { UiTestKit::EnsureApplication(); }
};

}  // namespace MenuTest
