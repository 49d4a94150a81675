/*
 * Defines the FCI and FDI functions under their own names and hands each call to a pointer found
 * in the library at run time. The two create functions load the library through
 * CabinetLibraryLoaded; the remaining wrappers take a non-null context as proof that this
 * succeeded and go straight to the table. The handle and the table are process-wide, filled
 * together under one mutex, and not closed or changed here afterwards.
 */
#include "Exe/Archive/Engine/dozCabinetLibrary.h"

#include <dlfcn.h>

#include <mutex>

#include "Exe/Archive/Engine/EngineContext.h"
#include "Exe/Archive/Engine/dozBase.h"
#include "Platform/Cabinet/Cabinet.h"
#include "Platform/OutsideLibraries.h"

namespace {

// Each type comes from the declaration in Cabinet.h, so a changed signature there changes the
// pointer and the forwarding call stops compiling if it no longer fits.
struct TCabinetFunctions {
  decltype(&FCICreate) Create = nullptr;
  decltype(&FCIAddFile) AddFile = nullptr;
  decltype(&FCIFlushCabinet) FlushCabinet = nullptr;
  decltype(&FCIFlushFolder) FlushFolder = nullptr;
  decltype(&FCIDestroy) Destroy = nullptr;
  decltype(&FDICreate) FdiCreate = nullptr;
  decltype(&FDIIsCabinet) IsCabinet = nullptr;
  decltype(&FDICopy) Copy = nullptr;
  decltype(&FDIDestroy) FdiDestroy = nullptr;
  decltype(&FDISetBlockInflater) SetBlockInflater = nullptr;
};

// A non-null Handle means that F is completely filled: both are set together under Lock, after
// every name was found.
struct TCabinetLibrary {
  std::mutex Lock;
  void* Handle = nullptr;
  TCabinetFunctions F;
};

// A local static is constructed at its first use, and the language makes that construction
// thread-safe, so the mutex exists before anyone locks it.
TCabinetLibrary& Library() {
  static TCabinetLibrary library;
  return library;
}

// Stops at the first name that is not found, which leaves f partly filled; the caller must discard
// it on false.
bool BindAll(void* handle, TCabinetFunctions& f) {
  return BindOutsideFunction(handle, f.Create, "FCICreate") && BindOutsideFunction(handle, f.AddFile, "FCIAddFile") &&
         BindOutsideFunction(handle, f.FlushCabinet, "FCIFlushCabinet") &&
         BindOutsideFunction(handle, f.FlushFolder, "FCIFlushFolder") &&
         BindOutsideFunction(handle, f.Destroy, "FCIDestroy") &&
         BindOutsideFunction(handle, f.FdiCreate, "FDICreate") &&
         BindOutsideFunction(handle, f.IsCabinet, "FDIIsCabinet") && BindOutsideFunction(handle, f.Copy, "FDICopy") &&
         BindOutsideFunction(handle, f.FdiDestroy, "FDIDestroy") &&
         BindOutsideFunction(handle, f.SetBlockInflater, "FDISetBlockInflater");
}

// The bound functions; a context or handle reaching them was made by the
// library, so it is loaded.
const TCabinetFunctions& Bound() { return Library().F; }

// Fills the record the way a failing library call would, with no system error number (type 0). A
// null record is allowed and leaves only the null context to report the failure.
void SetError(ERF* erf, int oper) {
  if (erf == nullptr) return;
  erf->erfOper = oper;
  erf->erfType = 0;
  erf->fError = 1;
}

}  // namespace

bool CabinetLibraryLoaded() {
  // Tested before the handle, so clearing the flag refuses new contexts even when the library is
  // already loaded.
  if (!EngineContext().CabinetLibraryPresent) return false;
  TCabinetLibrary& library = Library();
  // Held through loading and binding, so two threads starting their first cabinet job cannot both
  // load the library.
  std::lock_guard<std::mutex> hold(library.Lock);
  if (library.Handle != nullptr) return true;
  void* handle = LoadOutsideLibrary(Platform::kCabinetLibraryFile);
  if (handle == nullptr) return false;
  // Bound into a local table, so that a failure halfway leaves the shared one untouched for the
  // next try.
  TCabinetFunctions bound;
  if (!BindAll(handle, bound)) {
    // A library without every function is no library.
    dlclose(handle);
    return false;
  }
  library.F = bound;
  library.Handle = handle;
  return true;
}

// ---- the library's functions, passed on ----------------------------------------

HFCI FCICreate(ERF* erf, PFNFCIFILEPLACED filePlaced, PFNALLOC alloc, PFNFREE free, PFNFCIOPEN open, PFNFCIREAD read,
               PFNFCIWRITE write, PFNFCICLOSE close, PFNFCISEEK seek, PFNFCIDELETE remove, PFNFCIGETTEMPFILE tempFile,
               CCAB* ccab, void* pv) {
  if (!CabinetLibraryLoaded()) {
    // The caller sees a library that cannot be loaded as an allocation failure.
    SetError(erf, FCIERR_ALLOC_FAIL);
    return nullptr;
  }
  // The table is read without the lock. That works because it was written before
  // CabinetLibraryLoaded first returned true and is not written again.
  return Bound().Create(erf, filePlaced, alloc, free, open, read, write, close, seek, remove, tempFile, ccab, pv);
}

BOOL FCIAddFile(HFCI hfci, char* sourceFile, char* nameInCab, BOOL execute, PFNFCIGETNEXTCABINET nextCabinet,
                PFNFCISTATUS status, PFNFCIGETOPENINFO openInfo, TCOMP compression) {
  // Null is what a failed FCICreate returned, and the table may then still hold null pointers;
  // answering 0 (FALSE) reports failure without calling through them.
  return hfci == nullptr
             ? 0
             : Bound().AddFile(hfci, sourceFile, nameInCab, execute, nextCabinet, status, openInfo, compression);
}

BOOL FCIFlushCabinet(HFCI hfci, BOOL getNextCab, PFNFCIGETNEXTCABINET nextCabinet, PFNFCISTATUS status) {
  return hfci == nullptr ? 0 : Bound().FlushCabinet(hfci, getNextCab, nextCabinet, status);
}

BOOL FCIFlushFolder(HFCI hfci, PFNFCIGETNEXTCABINET nextCabinet, PFNFCISTATUS status) {
  return hfci == nullptr ? 0 : Bound().FlushFolder(hfci, nextCabinet, status);
}

BOOL FCIDestroy(HFCI hfci) { return hfci == nullptr ? 0 : Bound().Destroy(hfci); }

HFDI FDICreate(PFNALLOC alloc, PFNFREE free, PFNOPEN open, PFNREAD read, PFNWRITE write, PFNCLOSE close, PFNSEEK seek,
               int cpuType, ERF* erf) {
  if (!CabinetLibraryLoaded()) {
    SetError(erf, FDIERROR_ALLOC_FAIL);
    return nullptr;
  }
  // The file operations passed here are stored by the library's context and called back during
  // FDIIsCabinet and FDICopy.
  return Bound().FdiCreate(alloc, free, open, read, write, close, seek, cpuType, erf);
}

BOOL FDIIsCabinet(HFDI hfdi, intptr_t hf, FDICABINETINFO* info) {
  return hfdi == nullptr ? 0 : Bound().IsCabinet(hfdi, hf, info);
}

BOOL FDICopy(HFDI hfdi, char* cabinetName, char* cabinetPath, int flags, PFNFDINOTIFY notify, PFNFDIDECRYPT decrypt,
             void* pvUser) {
  return hfdi == nullptr ? 0 : Bound().Copy(hfdi, cabinetName, cabinetPath, flags, notify, decrypt, pvUser);
}

// Destroying a context that was never made answers FALSE and touches nothing, so cleanup code may
// call it after a failed create.
BOOL FDIDestroy(HFDI hfdi) { return hfdi == nullptr ? 0 : Bound().FdiDestroy(hfdi); }

void FDISetBlockInflater(HFDI hfdi, CabinetBlockInflater* inflater) {
  // There is no result to report a null context with, so the call is simply dropped.
  if (hfdi != nullptr) Bound().SetBlockInflater(hfdi, inflater);
}
