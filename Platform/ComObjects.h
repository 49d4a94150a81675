// The component-object conventions that the file-manager extension and its
// host share: result codes, class and interface identifiers, the reference-
// counted base interface and the class factory. Objects cross the boundary
// between the host program and libMenu.so only through these abstract
// classes, so each side keeps its own code and the other calls it through
// the virtual tables.
#pragma once

#include <QString>

#include <cstdint>

using HRESULT = int32_t;

inline constexpr HRESULT MakeResult(uint32_t severity, uint32_t facility, uint32_t code) {
  return static_cast<HRESULT>((severity << 31) | (facility << 16) | code);
}
inline constexpr bool Succeeded(HRESULT result) { return result >= 0; }
// The code part of a result: the item count of a menu query.
inline constexpr uint32_t ResultCode(HRESULT result) { return static_cast<uint32_t>(result) & 0xFFFFu; }

inline constexpr uint32_t SEVERITY_SUCCESS = 0;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);

// A 128-bit identifier of a class or an interface.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  friend bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i) {
      if (a.Data4[i] != b.Data4[i]) return false;
    }
    return true;
  }

  // The braced text form with upper-case digits: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
  QString ToText() const {
    QString text = QStringLiteral("{%1-%2-%3-").arg(Data1, 8, 16, QChar(u'0')).arg(Data2, 4, 16, QChar(u'0')).arg(Data3, 4, 16, QChar(u'0'));
    for (int i = 0; i < 8; ++i) {
      if (i == 2) text += u'-';
      text += QStringLiteral("%1").arg(Data4[i], 2, 16, QChar(u'0'));
    }
    return text.toUpper() + u'}';
  }
};

// Interface identifiers of the interfaces declared by us.
inline constexpr GUID IID_IUnknown{0x4D6F0000u, 0x0000, 0x0000, {0x4D, 0x46, 0x43, 0x4F, 0x4D, 0x00, 0x00, 0x00}};
inline constexpr GUID IID_IClassFactory{0x4D6F0000u, 0x0000, 0x0000, {0x4D, 0x46, 0x43, 0x4F, 0x4D, 0x00, 0x00, 0x01}};

// The reference-counted base of every interface. Release frees the object
// when the last reference goes; the destructor is never called from outside.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
 public:
  virtual HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** out) = 0;
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// The four functions a component library exports, as the host binds them.
using DllGetClassObjectProc = HRESULT (*)(const GUID& classId, const GUID& iid, void** out);
using DllCanUnloadNowProc = HRESULT (*)();
using DllRegisterServerProc = HRESULT (*)();
using DllUnregisterServerProc = HRESULT (*)();
