// The process entry of Mofra: writes past the file-size limit made to fail
// as writes, the application object (drawing no window where nobody sees
// them), the work folder removed when a signal ends the run, the program's
// initialisation, the run mode, the message loop when a form exists, and the
// reverse of the initialisation at a normal exit.
#include "Exe/Startup.h"
#include "Platform/FileSystem.h"

int main(int argc, char** argv) {
  Platform::FailWritesPastTheFileSizeLimit();
  TMofraApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Mofra"));
  LeaveUnseenWindowsUndrawn(app);
  RemoveWorkFolderOnTerminationSignals(app);
  InitializeProgram();
  QStringList arguments = QCoreApplication::arguments();
  arguments.removeFirst();
  switch (RunStartup(arguments)) {
    case TStartupEnd::TerminateNow:
      TerminateSelf();
    case TStartupEnd::MessageLoop:
      QApplication::exec();
      break;
    case TStartupEnd::NormalExit:
      break;
  }
  FinalizeProgram();
  return 0;
}
