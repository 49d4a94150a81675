// Lets long work on the GUI thread keep the window alive: processes pending
// events when an application object exists, otherwise does nothing.
#pragma once

namespace Platform {

void ProcessMessages();
// For loops that run many times a second (the archive engine's copy and
// compress loops): processes pending events at most once in
// kSometimesIntervalMs, so that timers fire, the window repaints and its
// cancel button answers without the loop paying for a pass each round.
constexpr int kSometimesIntervalMs = 20;
void ProcessMessagesSometimes();

}  // namespace Platform
