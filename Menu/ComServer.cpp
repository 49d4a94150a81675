/*
 * Keeps a component server's books and hands out its objects. A class request walks the factory
 * list to the matching factory, whose CreateInstance makes the object, and the constructor and
 * destructor of TComObject keep the count that ComCanUnloadNow reads together with the lock count.
 * Registration walks the same list and turns an exception from a factory into an error code.
 */
#include "Menu/ComServer.h"

#include "Menu/DllConsts.h"
#include "Menu/MenuReg.h"
#include "Platform/Registry.h"

#include <exception>
#include <memory>
#include <stdexcept>

TComServerCounts& ComServerCounts() {
  static TComServerCounts counts;
  return counts;
}

TComObject::TComObject() { ++ComServerCounts().Objects; }
TComObject::~TComObject() { --ComServerCounts().Objects; }

uint32_t TComObject::ObjAddRef() { return ++refCount_; }

// The decrement is atomic, so just one caller can see 0 and delete. The count is kept in a local
// because the member is gone after the delete.
uint32_t TComObject::ObjRelease() {
  const uint32_t left = --refCount_;
  if (left == 0) delete this;
  return left;
}

TComObjectFactory::TComObjectFactory(const GUID& classId, TCreator creator)
    : classId_(classId), creator_(std::move(creator)) {}

QString TComObjectFactory::ProgID() const { return LibraryBaseName() + u'.' + ClassName(); }

namespace {

// A class key write that must succeed.
void WriteClassKey(const QString& key, const QString& name, const QString& value) {
  if (!WriteRegStringChecked(key, name, value)) {
    throw std::runtime_error("cannot write the class key " + key.toStdString());
  }
}

}  // namespace

// Removal goes from subkeys to the keys that hold them, the reverse of creation. A failed write
// throws at once, so the keys after it are not written.
void TComObjectFactory::UpdateRegistry(bool Register) {
  const QString classKey = u"CLSID\\"_qs + ClassName();
  const QString progId = ProgID();
  if (Register) {
    WriteClassKey(classKey, QString(), Description());
    WriteClassKey(classKey + u"\\InprocServer32"_qs, QString(), LibraryFilePath());
    WriteClassKey(classKey + u"\\InprocServer32"_qs, u"ThreadingModel"_qs, u"Apartment"_qs);
    WriteClassKey(progId, QString(), Description());
    WriteClassKey(progId + u"\\Clsid"_qs, QString(), ClassName());
    WriteClassKey(classKey + u"\\ProgID"_qs, QString(), progId);
    return;
  }
  RegDeleteKey(classKey + u"\\ProgID"_qs);
  RegDeleteKey(progId + u"\\Clsid"_qs);
  RegDeleteKey(progId);
  RegDeleteKey(classKey + u"\\InprocServer32"_qs);
  RegDeleteKey(classKey);
}

HRESULT TComObjectFactory::QueryInterface(const GUID& iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IClassFactory) {
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT TComObjectFactory::CreateInstance(IUnknown* outer, const GUID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (!creator_) return CLASS_E_CLASSNOTAVAILABLE;
  TComObject* object = creator_();
  // This temporary reference keeps the object alive through Initialize and InterfaceFor. With an
  // answer the count goes 1, 2, 1 and the caller owns the last one; without one it goes 1, 0 and
  // the release frees the object.
  object->ObjAddRef();
  object->Initialize();
  void* answer = object->InterfaceFor(iid);
  if (answer) {
    object->ObjAddRef();
    *out = answer;
  }
  object->ObjRelease();
  return answer ? S_OK : E_NOINTERFACE;
}

HRESULT TComObjectFactory::LockServer(bool lock) {
  if (lock) {
    ++ComServerCounts().Locks;
  } else {
    --ComServerCounts().Locks;
  }
  return S_OK;
}

std::vector<std::unique_ptr<TComObjectFactory>>& ComClassFactories() {
  static std::vector<std::unique_ptr<TComObjectFactory>> factories;
  return factories;
}

void AddComClassFactory(TComObjectFactory* factory) {
  auto& factories = ComClassFactories();
  factories.insert(factories.begin(), std::unique_ptr<TComObjectFactory>(factory));
}

HRESULT ComGetClassObject(const GUID& classId, const GUID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (const auto& factory : ComClassFactories()) {
    // The first match wins, so of two factories with one class identifier the one added later
    // answers.
    if (factory->ClassID() == classId) return factory->QueryInterface(iid, out);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ComCanUnloadNow() {
  const TComServerCounts& counts = ComServerCounts();
  return counts.Objects == 0 && counts.Locks == 0 ? S_OK : S_FALSE;
}

HRESULT ComUpdateRegistry(bool Register) {
  // Declared outside the try block, so the batch also ends after a factory has thrown.
  const Platform::RegistryBatch batch;  // every key written once at the end
  try {
    for (const auto& factory : ComClassFactories()) factory->UpdateRegistry(Register);
  } catch (const std::exception&) {
    return E_FAIL;
  }
  return S_OK;
}
