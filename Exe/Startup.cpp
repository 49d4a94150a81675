#include "Exe/Startup.h"

#include "Exe/Archive/ArchiveClass_ALZ.h"
#include "Exe/Archive/Engine/ArchiveClass_Dozview10.h"
#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/Engine/dozGbls.h"
#include "Exe/Archive/Engine/dozUnRarLibrary.h"
#include "Exe/Archive/HandlerRegistration.h"
#include "Exe/Archive/MFArchiveExtList.h"
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/MFCommonConsts.h"
#include "Exe/Archive/Options_Columns.h"
#include "Exe/Archive/Options_Main.h"
#include "Exe/Archive/UserInterface_MsgDlg.h"
#include "Exe/Archive/UserInterface_Shell.h"
#include "Exe/Archive/Utils.h"
#include "Exe/UserInterface/ArchiveOperations.h"
#include "Exe/UserInterface/Form_Error.h"
#include "Exe/UserInterface/Form_Main.h"
#include "Exe/UserInterface/Form_Options.h"
#include "Exe/UserInterface/Form_Progress.h"
#include "Exe/UserInterface/Form_ProgressWidget.h"
#include "Exe/UserInterface/JobScriptRunner.h"
#include "Exe/UserInterface/QueryDialogs.h"
#include "Platform/FileSystem.h"
#include "Platform/KoreanTexts.h"
#include "Platform/MessagePump.h"
#include "Platform/Registry.h"
#include "Platform/WorkFolder.h"

#include <QFileInfo>
#include <QSocketNotifier>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace {

// The name ends in one of the archive extensions the program is associated
// with: the file manager hands such a file over to be opened.
bool HasArchiveExtension(const QString& name) {
  return std::any_of(ExtInfos.begin(), ExtInfos.end(),
                     [&](const TExtInfo& info) { return HasExt(name, info.Ext); });
}

bool AcceptedByALister(const QString& name) {
  try {
    return IsArchiveFile(name);
  } catch (...) {
    return false;
  }
}

// Installs a widget package named on the command line; a package that cannot
// be read is told with the reason.
void RunWidgetInstall(const QString& packageFile) {
  try {
    InstallWidget(packageFile, false);
  } catch (const std::exception& error) {
    ShowInformation(QString::fromUtf8(error.what()));
  }
}

// The window opens, then the archive named on the command line: what goes
// wrong while opening it is told as for an archive opened from the window,
// and the window stays.
void OpenMainFormTelling(const QString& FileName) {
  try {
    OpenMainForm(FileName);
  } catch (const std::exception& error) {
    ApplicationEventsException(error);
  }
}

// The message loop runs while the main window is open. The user may close
// it before the loop starts (the listing of the archive named lets the
// window's events run), and the close could then end no loop: the run ends.
TStartupEnd LoopWhileTheMainWindowIsOpen() {
  const auto* window = qobject_cast<const QWidget*>(MainForm());
  return window && window->isVisible() ? TStartupEnd::MessageLoop : TStartupEnd::NormalExit;
}

QString FirstArgument(const QStringList& arguments) {
  return arguments.isEmpty() ? QString() : arguments.first();
}

bool WindowsAreSeen() {
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// Turns drawing off for every window as it is shown; its child widgets follow.
class TUndrawnWindows : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      if (widget->isWindow() && widget->updatesEnabled()) widget->setUpdatesEnabled(false);
    }
    return false;
  }
};

}  // namespace

TRunMode GetRunMode(const QStringList& Arguments) {
  const QString first = FirstArgument(Arguments);
  const QString keyword = first.toLower();
  if (keyword == QLatin1String("config")) return rmConfig;
  if (keyword == QLatin1String("installconfig")) return rmInstallConfig;
  if (keyword == QLatin1String("installconfigauto")) return rmInstallConfigAuto;
  if (first.isEmpty() || !QFileInfo(first).isFile()) return rmNormal;
  if (IsWidgetFile(first)) return rmInstallWidget;
  if (AcceptedByALister(first)) return rmOpenArchive;
  if (IsScriptFile(first)) return rmRunScript;
  // One that no lister takes is still opened, so that the window says why
  // it shows nothing.
  if (HasArchiveExtension(first)) return rmOpenArchive;
  return rmNormal;
}

void CreateProgressWindow() {
  if (IsWidgetAvailable())
    SetProgressWindow(std::make_unique<TProgressWidget>());
  else
    SetProgressWindow(std::make_unique<TProgressForm>());
}

TStartupHooks& StartupHooks() {
  static TStartupHooks hooks;
  return hooks;
}

TStartupEnd RunStartup(const QStringList& Arguments) {
  const QString first = FirstArgument(Arguments);
  TStartupHooks& hooks = StartupHooks();
  const auto afterForms = [] { return MainForm() ? TStartupEnd::MessageLoop : TStartupEnd::NormalExit; };
  switch (GetRunMode(Arguments)) {
    case rmNormal:
      SetProgressWindow(std::make_unique<TProgressForm>());
      OpenMainForm(QString());
      return LoopWhileTheMainWindowIsOpen();
    case rmOpenArchive:
      SetProgressWindow(std::make_unique<TProgressForm>());
      if (!QFileInfo(first).isFile()) return TStartupEnd::TerminateNow;  // vanished meanwhile
      // A name relative to the shell's folder: every later step (the
      // extract folder proposed beside it among them) needs the full path.
      OpenMainFormTelling(QFileInfo(first).absoluteFilePath());
      return LoopWhileTheMainWindowIsOpen();
    case rmRunScript:
      CreateProgressWindow();
      if (hooks.RunScript && hooks.RunScript(first, Arguments)) return TStartupEnd::TerminateNow;
      return afterForms();
    case rmConfig:
      if (hooks.RunOptions && hooks.RunOptions(false, false)) return TStartupEnd::MessageLoop;
      return afterForms();
    case rmInstallConfig:
      if (hooks.RunOptions && hooks.RunOptions(true, false)) return TStartupEnd::MessageLoop;
      return afterForms();
    case rmInstallConfigAuto:
      if (hooks.RunOptions) hooks.RunOptions(true, true);
      return TStartupEnd::TerminateNow;
    case rmInstallWidget:
      CreateProgressWindow();
      if (hooks.InstallWidget) hooks.InstallWidget(first);
      return TStartupEnd::TerminateNow;
  }
  return TStartupEnd::NormalExit;
}

void InitializeProgram() {
  Platform::UseKoreanTexts();
  StartupHooks().RunScript = RunScript;
  StartupHooks().InstallWidget = RunWidgetInstall;
  StartupHooks().RunOptions = RunOptionsMode;
  InitializeCommonConsts();
  {
    // The settings file is opened and read once for all that loads from it.
    const Platform::RegistryBatch settingsOnce;
    LoadOptions();
    LoadColumnSets();
  }
  RegisterHandlers();
  BuildArchiveFilter();
  InitializeMFClasses();
  // The engine's long loops keep the progress window alive: its remaining
  // time, its repaints and its cancel button.
  EngineContext().MessagePump = Platform::ProcessMessagesSometimes;
  InstallQueryDialogs();
  SetNotifier(&DialogNotifier());
}

void FinalizeProgram() {
  CloseMainForm();
  ResetNotifications();
  SaveColumnSets();
  FinalizeProgress();
  FinalizeMFClasses();
  ReleaseQuilletLibrary();
  ReleaseUnRarLibrary();
  FreeExtInfoObjects();
  FreeShellCaches();
  Platform::RemoveWorkFolder();
}

void LeaveUnseenWindowsUndrawn(QApplication& App) {
  if (!WindowsAreSeen()) App.installEventFilter(new TUndrawnWindows(&App));
}

namespace {

int terminationPipe[2] = {-1, -1};
constexpr unsigned kTerminationGraceSeconds = 5;

// The signal handler: only hands the signal's number to the message loop.
// Should the loop not come to it soon (the program waits on something
// without pumping messages), the alarm ends the process as before.
void PassTerminationSignal(int Signal) {
  const int savedErrno = errno;
  const auto number = static_cast<unsigned char>(Signal);
  if (::write(terminationPipe[1], &number, 1) != 1) {
    ::signal(Signal, SIG_DFL);
    ::raise(Signal);
  }
  ::alarm(kTerminationGraceSeconds);
  errno = savedErrno;
}

}  // namespace

void RemoveWorkFolderOnTerminationSignals(QApplication& App) {
  if (::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, &App);
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    unsigned char number = 0;
    if (::read(terminationPipe[0], &number, 1) != 1) return;
    PutBackReplacedArchive();
    TTGZCompressor::RemoveTarUnderWay();
    RemoveUnfinishedRewriteFiles();
    Platform::RemoveUnfinishedOutputs();
    Platform::RemoveWorkFolder();
    ::signal(number, SIG_DFL);
    ::raise(number);
  });
  struct sigaction action {};
  action.sa_handler = PassTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
      ::sigaction(signal, &action, nullptr);
  }
}

void TerminateSelf() {
  Platform::RemoveWorkFolder();
  std::_Exit(0);
}

void ApplicationEventsException(const std::exception& Error) {
  ShowInformation(QString::fromUtf8(Error.what()));
}

TMofraApplication::TMofraApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TMofraApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ApplicationEventsException(error);
  } catch (...) {
    ShowInformation(QStringLiteral("알 수 없는 오류가 발생했습니다."));
  }
  return false;
}
