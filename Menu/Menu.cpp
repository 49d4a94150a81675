// The four exports of libMenu.so. The library starts at the first call into
// it (static objects of the model it holds are ready only once loading has
// finished); nothing registers it but DllRegisterServer.
#include "Menu/ComServer.h"
#include "Menu/MenuLibrary.h"

namespace {

struct TLibraryLifetime {
  TLibraryLifetime() { StartMenuLibrary(); }
  ~TLibraryLifetime() { StopMenuLibrary(); }
};

void EnsureStarted() { static const TLibraryLifetime lifetime; }

}  // namespace

extern "C" {

HRESULT DllGetClassObject(const GUID& classId, const GUID& iid, void** out) {
  EnsureStarted();
  return ComGetClassObject(classId, iid, out);
}

HRESULT DllCanUnloadNow() {
  EnsureStarted();
  return ComCanUnloadNow();
}

HRESULT DllRegisterServer() {
  EnsureStarted();
  return ComUpdateRegistry(true);
}

HRESULT DllUnregisterServer() {
  EnsureStarted();
  return ComUpdateRegistry(false);
}

}  // extern "C"
