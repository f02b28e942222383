// The in-process server: its class factories, the count of living objects that keeps it loaded, and what
// registration writes. Each server module has one, made and filled by the module's start-up sequence.
#pragma once

#include "server/nvsAutoObject.h"

#include "platform/com/ComPtr.h"
#include "platform/com/Registry.h"
#include "platform/com/TypeTables.h"

#include <atomic>
#include <string>
#include <vector>

namespace nvs {

class TnvsAutoObjectFactory;

/// The server of the module this code is linked into; defined by the module's exports, valid from load to
/// unload.
ComServer& ThisServer();

class ComServer {
public:
  /// Makes one object of a class, unbound and uninitialised, with one reference for the maker.
  using ObjectMaker = AutoObjectCore* (*)();

  explicit ComServer(const platform::com::TypeLibDesc& aLibrary);
  ~ComServer();
  ComServer(const ComServer&) = delete;
  ComServer& operator=(const ComServer&) = delete;

  const platform::com::TypeLibDesc& library() const { return library_; }

  /// Adds the class factory of a coclass of the library: multi-instance (every creation makes a new object),
  /// threading model "Both". One line per class in the start-up sequence, in its order.
  template <class T> void AddFactory(const platform::com::CoclassDesc& aClass) {
    addFactory(aClass, [] { return static_cast<AutoObjectCore*>(new T()); });
  }
  void addFactory(const platform::com::CoclassDesc& aClass, ObjectMaker aMaker);
  /// Frees the factories (the unload, in reverse order of the start-up).
  void RemoveFactories();

  /// Remembers why the start-up failed: every activation then fails with that message.
  void failStartUp(std::u16string aMessage);

  // The five exports.
  HRESULT GetClassObject(REFCLSID aClsid, REFIID aIid, void** aObject);
  HRESULT CanUnloadNow() const;
  /// Registers the type library and the coclass of every factory under the classes root of aRoot: S_OK, or
  /// E_FAIL on any failure.
  HRESULT RegisterServer(platform::com::RegistryRoot aRoot);
  /// Removes what RegisterServer wrote: S_OK, or E_FAIL.
  HRESULT UnregisterServer(platform::com::RegistryRoot aRoot);
  /// The command line "user" (any case) selects the current user's root, anything else (null included) the
  /// machine's. Install registers, and undoes the registration when it fails; uninstall unregisters.
  HRESULT Install(bool aInstall, const char16_t* aCommandLine);

  // The count behind CanUnloadNow.
  void objectMade() { ++objects_; }
  void objectFreed() { --objects_; }
  void lock(bool aLock);

private:
  platform::com::TypeLibDesc registeredLibrary(std::vector<platform::com::CoclassDesc>& aClasses) const;

  const platform::com::TypeLibDesc& library_;
  std::vector<platform::com::ComPtr<TnvsAutoObjectFactory>> factories_;
  std::u16string startUpFailure_;
  std::atomic<long> objects_{0};
  std::atomic<long> locks_{0};
};

/// Makes an object the way its factory would, for the objects that the server's own objects make themselves:
/// bound to the server (so it counts as alive and keeps the server loaded) and initialised. The result holds
/// the one reference.
template <class T, class... Args> platform::com::ComPtr<T> MakeAutoObject(Args&&... aArgs) {
  auto object = platform::com::ComPtr<T>::adopt(new T(std::forward<Args>(aArgs)...));
  object->bindTo(ThisServer(), nullptr);
  object->initializeObject();
  return object;
}

} // namespace nvs
