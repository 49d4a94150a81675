/*
 * Runs Qt's pending events on request, with a throttled form for tight loops.
 */
#include "Platform/MessagePump.h"

#include <QCoreApplication>

#include <chrono>

namespace Platform {

void ProcessMessages() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

void ProcessMessagesSometimes() {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point last;
  const Clock::time_point now = Clock::now();
  if (now - last < std::chrono::milliseconds(kSometimesIntervalMs)) return;
  // Set before the pass, so a handler calling back within the interval returns at once.
  last = now;
  ProcessMessages();
}

}  // namespace Platform
