// The main window over a document with the program's own handlers
// registered, shown as the program shows it: for tests that open real
// archives in the window. The window's questions and messages go through
// the dialog notifier, so the tests answer them as a user would.
#pragma once

#include "Exe/Archive/HandlerRegistration.h"
#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/UserInterface_Shell.h"
#include "Exe/UserInterface/Form_Main.h"
#include "Platform/WorkFolder.h"
#include "TestKit/UiTestKit.h"

class MainWindowWithHandlers : public UiTestKit::UiTest {
 protected:
  MainWindowWithHandlers() {
    ResetHandlerRegistries();
    RegisterHandlers();
    SetNotifier(&DialogNotifier());
    SetDriveKindProbe([](const QString&) { return TDriveKind::Fixed; });
    form.show();
    form.FormShow(false);
  }
  ~MainWindowWithHandlers() override {
    document.Close(crPlain);
    SetDriveKindProbe({});
    ResetNotifications();
    ResetHandlerRegistries();
    Platform::RemoveWorkFolder();
  }

  TestKit::TempDir dir;
  TMofra document;
  TMain_Form form{document};
};
