// Points the handlers' outside-library folder at another folder (an empty
// one: every library is missing) for the guard's lifetime.
#pragma once

#include <cstdlib>
#include <string>

struct TOutsideLibraryGuard {
  explicit TOutsideLibraryGuard(const std::string& Folder) {
    const char* old = std::getenv("MOFRA_LIBRARY_DIR");
    hadOld = old != nullptr;
    if (hadOld) oldValue = old;
    setenv("MOFRA_LIBRARY_DIR", Folder.c_str(), 1);
  }
  ~TOutsideLibraryGuard() {
    if (hadOld)
      setenv("MOFRA_LIBRARY_DIR", oldValue.c_str(), 1);
    else
      unsetenv("MOFRA_LIBRARY_DIR");
  }
  bool hadOld = false;
  std::string oldValue;
};
