/*
 * Holds the engine's single context in a function-local static, built on the first call, and runs
 * its optional callbacks, falling back to a no-op, the question's default answer or standard
 * error.
 */
#include "Exe/Archive/Engine/EngineContext.h"

#include <cstdio>

namespace {
TEngineContext& Instance() {
  static TEngineContext context;
  return context;
}
}  // namespace

TEngineContext& EngineContext() { return Instance(); }

// Assigns into the same object, so references callers already hold stay valid and see the
// defaults.
void ResetEngineContext() { Instance() = TEngineContext{}; }

void PumpMessages() {
  const std::function<void()>& pump = Instance().MessagePump;
  if (pump) pump();
}

int AskEngineQuestion(const TEngineQuestion& question) {
  if (Instance().AskUser) return Instance().AskUser(question);
  return question.DefaultAnswer;
}

void ReportUnseenError(const std::string& message) {
  if (Instance().UnseenError)
    Instance().UnseenError(message);
  else
    std::fprintf(stderr, "%s\n", message.c_str());
}
