#include "Platform/MessagePump.h"

#include <QCoreApplication>

namespace Platform {

void ProcessMessages() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

}  // namespace Platform
