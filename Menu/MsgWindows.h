// The extension's message window and the window of the last menu command.
//
// The main program's progress windows ask the message window where the file
// manager shows an item, to animate toward it. File managers here offer no
// view of their items to other processes, so no position is ever known and
// the answer would always be 0 ("no position"); the extension therefore keeps
// no endpoint, its handle is 0, and the progress windows keep their own
// start point.
#pragma once

#include <cstdint>

struct TMsgWindowState {
  intptr_t MsgWindowHandle = 0;
  // The window token of the last InvokeCommand of this process; 0 before.
  intptr_t InvokingWindow = 0;
};
TMsgWindowState& MsgWindowState();
