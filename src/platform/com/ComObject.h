// Reference counting and QueryInterface for the small COM objects of the runtime, the server and the host:
// each class names the interfaces it answers for once, and its count frees it at zero.
#pragma once

#include "platform/com/ComApi.h"

#include <atomic>
#include <initializer_list>

namespace nvs::platform::com {

/// One interface an object answers for: its IID and the object seen as that interface.
struct InterfaceEntry {
  const IID* iid;
  IUnknown* object;
};

/// QueryInterface over the interfaces an object answers for; IUnknown is answered with the first entry, so
/// that every IUnknown the object gives out is the same pointer (COM's identity rule).
inline HRESULT QueryInterfaceOf(REFIID riid, void** ppv, std::initializer_list<InterfaceEntry> aEntries) {
  if (!ppv)
    return E_POINTER;
  for (const InterfaceEntry& entry : aEntries) {
    if (riid == *entry.iid || (riid == IID_IUnknown && &entry == aEntries.begin())) {
      *ppv = entry.object;
      entry.object->AddRef();
      return S_OK;
    }
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

/// The count behind AddRef and Release. It starts at one: the creator holds the first reference.
class RefCount {
public:
  ULONG add() { return ++refs_; }
  /// Drops one reference and deletes aOwner with the last one.
  template <class Owner> ULONG release(Owner* aOwner) {
    const ULONG left = --refs_;
    if (left == 0)
      delete aOwner;
    return left;
  }

private:
  std::atomic<ULONG> refs_{1};
};

} // namespace nvs::platform::com
