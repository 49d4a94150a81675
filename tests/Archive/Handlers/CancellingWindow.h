// A progress window whose cancel button is pressed the first time its
// overall bar moves past 0, as a user cancels a run under way.
#pragma once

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
