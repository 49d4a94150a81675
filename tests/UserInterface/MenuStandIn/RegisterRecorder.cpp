// A stand-in for the file-manager extension library: its DllRegisterServer
// appends one line to the file named by MOFRA_TEST_REGISTER_LOG, the build's
// mark (which of two builds was registered) and the path the library was
// loaded from, so that tests see which library the installer registered.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int32_t DllRegisterServer() {
  const char* log = std::getenv("MOFRA_TEST_REGISTER_LOG");
  if (log == nullptr || *log == '\0') return 0;
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info);
  if (std::FILE* file = std::fopen(log, "a")) {
    std::fprintf(file, "%s %s\n", MENU_STAND_IN_MARK, info.dli_fname != nullptr ? info.dli_fname : "?");
    std::fclose(file);
  }
  return 0;
}
