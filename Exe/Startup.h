// The start of the program: the run mode read from the command line, the
// explicit initialisation in the order the program's parts depend on each
// other (and its reverse at exit), and the dispatch on the run mode.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>

enum TRunMode : uint8_t {
  rmNormal = 0,
  rmOpenArchive = 1,
  rmRunScript = 2,
  rmConfig = 3,
  rmInstallConfig = 4,
  rmInstallConfigAuto = 5,
  rmInstallWidget = 6,
};

// The mode from the first argument (Arguments without the program name):
// the keywords "config", "installconfig", "installconfigauto" in any case
// before any file test; then for an existing file (not a folder): ".mfw" a
// widget package, a name a lister accepts an archive, ".mfs" a job script;
// everything else the plain main window.
TRunMode GetRunMode(const QStringList& Arguments);

// The run modes served by parts that join the program later. An empty hook
// leaves its mode without a form: the run ends normally (the install modes
// that end at once still end at once).
struct TStartupHooks {
  // Answers true when the run is to end at once.
  std::function<bool(const QString& ScriptFile, const QStringList& Arguments)> RunScript;
  // InstallMode / SilentInstall: the options dialog as the main form; answers
  // whether a form was made.
  std::function<bool(bool InstallMode, bool SilentInstall)> RunOptions;
  std::function<void(const QString& PackageFile)> InstallWidget;
};
TStartupHooks& StartupHooks();

// How a run continues after RunStartup.
enum class TStartupEnd { MessageLoop, NormalExit, TerminateNow };

// The progress window of job-script and widget-install runs, made before any
// archive work: the skinned one when the option Widget names a usable skin,
// else the classic dialog; the main window's runs always get the classic dialog.
void CreateProgressWindow();

// Dispatches on the run mode; the main window opens in the modes 0 and 1.
TStartupEnd RunStartup(const QStringList& Arguments);

// Settings, column sets, the archive-extension table, the handler classes in
// their order, the open-dialog filter, the document, the question dialogs and
// the program's message boxes. FinalizeProgram undoes them at a normal exit.
void InitializeProgram();
void FinalizeProgram();

// On a platform whose windows nobody sees (offscreen, minimal) the program's
// windows keep their state, timers and input but are never drawn, so a job run
// there loads no fonts and paints nothing. Elsewhere it does nothing.
void LeaveUnseenWindowsUndrawn(QApplication& App);

// A run ended by a signal (the session logging out, kill, Ctrl+C) removes
// its work folder first, with the copies of entries opened in their programs
// and unpacked archives in it, gives an archive that a running compression
// replaces its name back and removes the TAR a running TGZ compression has
// not yet packed, then ends as the signal asks. A signal the
// program was started to ignore stays ignored.
void RemoveWorkFolderOnTerminationSignals(QApplication& App);

// Ends the process at once with exit code 0. Nothing is finalised but the
// work folder, which would otherwise stay behind in the temporary folder.
[[noreturn]] void TerminateSelf();

// The application object: an exception that reaches the event dispatch is
// shown as an information box with its text and the program goes on.
class TMofraApplication : public QApplication {
  Q_OBJECT
 public:
  TMofraApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Shows the text of the exception being handled as an information box.
void ApplicationEventsException(const std::exception& Error);
