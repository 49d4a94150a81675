// The root of every engine component: the build date parsed once per process
// and the few fields the derived classes publish from here.
#pragma once

#include <cstdint>

#include "Exe/Archive/Engine/dozConsts.h"

// The engine's build date, split at "." into year, month and day.
inline constexpr const char* kEngineBuildDate = "2010.04.08";

class TRegisterDozView {
 public:
  TRegisterDozView();
  virtual ~TRegisterDozView() = default;
  TRegisterDozView(const TRegisterDozView&) = delete;
  TRegisterDozView& operator=(const TRegisterDozView&) = delete;

  bool EncryptHeaders = false;
};

// Splits kEngineBuildDate into the context's version numbers (first call only).
void ParseEngineVersionOnce();
