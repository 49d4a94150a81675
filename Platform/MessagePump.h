// Lets long work on the GUI thread keep the window alive: processes pending
// events when an application object exists, otherwise does nothing.
#pragma once

namespace Platform {

void ProcessMessages();

}  // namespace Platform
