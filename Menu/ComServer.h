// The component server frame of libMenu.so: the counts of live objects and
// server locks, the base of every component object, the class factories with
// their registry entries, and the factory list that the exports walk.
#pragma once

#include "Platform/ComObjects.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// Live objects and server locks; DllCanUnloadNow reads both.
struct TComServerCounts {
  std::atomic<int> Objects{0};
  std::atomic<int> Locks{0};
};
TComServerCounts& ComServerCounts();

// The base of every component object: its reference count and its place in
// the server's object count. Derived classes answer QueryInterface and route
// AddRef and Release here.
class TComObject {
 public:
  TComObject();
  virtual ~TComObject();
  TComObject(const TComObject&) = delete;
  TComObject& operator=(const TComObject&) = delete;

  uint32_t ObjAddRef();
  // Frees the object when the count reaches 0.
  uint32_t ObjRelease();
  // Called by the factory right after construction.
  virtual void Initialize() {}
  // The interface pointer for iid, or nullptr.
  virtual void* InterfaceFor(const GUID& iid) = 0;

 private:
  std::atomic<uint32_t> refCount_{0};
};

// Answers QueryInterface, AddRef and Release of a component class from its
// TComObject base.
#define MOFRA_COM_OBJECT_METHODS                                               \
  HRESULT QueryInterface(const GUID& iid, void** out) override {               \
    if (!out) return E_POINTER;                                                \
    *out = InterfaceFor(iid);                                                  \
    if (!*out) return E_NOINTERFACE;                                           \
    ObjAddRef();                                                               \
    return S_OK;                                                               \
  }                                                                            \
  uint32_t AddRef() override { return ObjAddRef(); }                           \
  uint32_t Release() override { return ObjRelease(); }

// A class factory: one new object per CreateInstance (multi-instance),
// apartment threading, class name = the class identifier's text, empty
// description. The factories live until the process ends.
class TComObjectFactory : public IClassFactory {
 public:
  using TCreator = std::function<TComObject*()>;
  // An empty creator makes a factory whose class is not served by this build:
  // its registration runs, CreateInstance answers CLASS_E_CLASSNOTAVAILABLE.
  TComObjectFactory(const GUID& classId, TCreator creator);
  virtual ~TComObjectFactory() = default;

  const GUID& ClassID() const { return classId_; }
  QString ClassName() const { return classId_.ToText(); }
  QString Description() const { return QString(); }
  // The ProgID: the library's file name without extension, a dot and the class name.
  QString ProgID() const;

  // Writes (Register) or removes the class keys; factories add their own
  // keys around it. Throws std::runtime_error when a class key cannot be written.
  virtual void UpdateRegistry(bool Register);

  HRESULT QueryInterface(const GUID& iid, void** out) override;
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** out) override;
  HRESULT LockServer(bool lock) override;

 private:
  GUID classId_;
  TCreator creator_;
};

// The factories, newest first (the order registration visits them).
std::vector<std::unique_ptr<TComObjectFactory>>& ComClassFactories();
// Adds a factory at the front of the list; the list owns it.
void AddComClassFactory(TComObjectFactory* factory);

// The exports' work, callable without the shared library.
HRESULT ComGetClassObject(const GUID& classId, const GUID& iid, void** out);
HRESULT ComCanUnloadNow();
// Every factory's UpdateRegistry in list order; E_FAIL at the first that throws.
HRESULT ComUpdateRegistry(bool Register);
