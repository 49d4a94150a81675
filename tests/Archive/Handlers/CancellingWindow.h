// A progress window whose cancel button is pressed the first time its
// overall bar moves past 0, as a user cancels a run under way.
#pragma once

#include <memory>
#include <string>

#include "Exe/Archive/MFClasses.h"
#include "Exe/Archive/UserInterface_Progress.h"

class CancellingWindow : public TProgressWindow {
 public:
  struct Bar : TProgressForNull {
    CancellingWindow* owner = nullptr;
    void SetPosition(int64_t value) override {
      if (value > 0 && !owner->pressed) {
        owner->pressed = true;
        owner->DoAbort();
      }
    }
  };
  CancellingWindow() { all.owner = this; }
  TProgress& AllProgress() override { return all; }
  Bar all;
  bool pressed = false;
};

// Runs Extracter on Archive into Dest under a window whose cancel is
// pressed once the run is under way; answers what Extract answered.
inline bool ExtractCancelledPartWay(TExtracter& Extracter, const std::string& Archive, const std::string& Dest) {
  SetProgressWindow(std::make_unique<CancellingWindow>());
  Extracter.SetArchiveFile(QString::fromStdString(Archive));
  Extracter.DestPath = QString::fromStdString(Dest);
  const bool done = Extracter.Extract(false);
  SetProgressWindow(nullptr);
  return done;
}
