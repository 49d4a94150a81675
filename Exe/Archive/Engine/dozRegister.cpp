/*
 * Splits the build date text at its dots into three numbers kept in the engine context, once, when
 * the first component is constructed.
 */
#include "Exe/Archive/Engine/dozRegister.h"

#include <cstdlib>
#include <string>

#include "Exe/Archive/Engine/EngineContext.h"

void ParseEngineVersionOnce() {
  TEngineContext& context = EngineContext();
  if (context.VersionParsed) return;
  const std::string date = kEngineBuildDate;
  int32_t parts[3] = {0, 0, 0};
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    // With "2010.04.08" the three passes give 2010, 4 and 8.
    const size_t dot = date.find('.', start);
    parts[i] = std::atoi(date.substr(start, dot == std::string::npos ? std::string::npos : dot - start).c_str());
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  context.VersionYear = parts[0];
  context.VersionMonth = parts[1];
  context.VersionDay = parts[2];
  context.VersionParsed = true;
}

TRegisterDozView::TRegisterDozView() { ParseEngineVersionOnce(); }
