// Class factories, the object count and registration of an in-process server. The factory list is written
// only by the start-up and unload sequences, so the calls in between read it without a lock.
#include "server/nvsComServer.h"

#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Registration.h"
#include "platform/com/UiServices.h"

#include "base/nvsText.h"

#include <new>

namespace nvs {

using platform::com::CoclassDesc;
using platform::com::ComPtr;
using platform::com::QueryInterfaceOf;
using platform::com::RefCount;
using platform::com::RegistryRoot;
using platform::com::TypeLibDesc;

/// One automation class factory: makes a new object per creation, bound to the server and initialised.
class TnvsAutoObjectFactory final : public IClassFactory {
public:
  TnvsAutoObjectFactory(ComServer& aServer, const CoclassDesc& aClass, ComServer::ObjectMaker aMaker)
      : server_(aServer), class_(aClass), maker_(aMaker) {}

  const CoclassDesc& coclass() const { return class_; }

  HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
    return QueryInterfaceOf(riid, ppvObject, {{&IID_IClassFactory, this}});
  }
  ULONG AddRef() override { return refs_.add(); }
  ULONG Release() override { return refs_.release(this); }

  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
    if (!ppvObject)
      return E_POINTER;
    *ppvObject = nullptr;
    // An outer object may only hold the inner object's own IUnknown; anything else would be half aggregated.
    if (pUnkOuter && !(riid == IID_IUnknown))
      return CLASS_E_NOAGGREGATION;
    AutoObjectCore* object = nullptr;
    try {
      object = maker_();
      object->bindTo(server_, pUnkOuter);
      object->initializeObject();
    } catch (...) {
      if (object)
        object->releaseInner();
      return creationFailed(std::current_exception());
    }
    const HRESULT hr = object->queryInner(riid, ppvObject);
    object->releaseInner(); // the query's reference is the caller's; a failed query frees the object
    return hr;
  }

  HRESULT LockServer(BOOL fLock) override {
    server_.lock(fLock != 0);
    return S_OK;
  }

private:
  // A host without a window must not hang on a message box: the message goes through the UI services
  // (headless: the system log and the thread's error info).
  HRESULT creationFailed(std::exception_ptr aError) noexcept {
    try {
      const String message = DescribeException(aError).message;
      platform::com::CurrentUiServices()->showError(server_.library().name, message);
      return platform::com::ReportFailure(message);
    } catch (...) { // the report itself failed: the status alone still tells the host
      return E_UNEXPECTED;
    }
  }

  RefCount refs_;
  ComServer& server_;
  const CoclassDesc& class_;
  ComServer::ObjectMaker maker_;
};

ComServer::ComServer(const TypeLibDesc& aLibrary) : library_(aLibrary) {}

ComServer::~ComServer() {
  RemoveFactories();
}

void ComServer::addFactory(const CoclassDesc& aClass, ObjectMaker aMaker) {
  factories_.push_back(
      ComPtr<TnvsAutoObjectFactory>::adopt(new TnvsAutoObjectFactory(*this, aClass, aMaker)));
}

void ComServer::RemoveFactories() {
  while (!factories_.empty())
    factories_.pop_back();
}

void ComServer::failStartUp(std::u16string aMessage) {
  startUpFailure_ = std::move(aMessage);
}

HRESULT ComServer::GetClassObject(REFCLSID aClsid, REFIID aIid, void** aObject) {
  if (!aObject)
    return E_POINTER;
  *aObject = nullptr;
  if (!startUpFailure_.empty())
    return platform::com::ReportFailure(startUpFailure_);
  for (const auto& factory : factories_)
    if (*factory->coclass().clsid == aClsid)
      return factory->QueryInterface(aIid, aObject);
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ComServer::CanUnloadNow() const {
  return objects_ > 0 || locks_ > 0 ? S_FALSE : S_OK;
}

void ComServer::lock(bool aLock) {
  if (aLock)
    ++locks_;
  else if (locks_ > 0)
    --locks_;
}

// The library as registration sees it: its coclasses are those that have a factory, as the host can only
// activate those.
TypeLibDesc ComServer::registeredLibrary(std::vector<CoclassDesc>& aClasses) const {
  aClasses.clear();
  for (const auto& factory : factories_)
    aClasses.push_back(factory->coclass());
  TypeLibDesc library = library_;
  library.coclasses = aClasses.data();
  library.coclassCount = static_cast<uint16_t>(aClasses.size());
  return library;
}

HRESULT ComServer::RegisterServer(RegistryRoot aRoot) {
  try {
    // The module's own path as the loader knows it; there is no short form to prefer on this platform.
    const std::u16string path = platform::com::ModuleFileOf(reinterpret_cast<const void*>(&ThisServer));
    if (path.empty())
      return E_FAIL;
    std::vector<CoclassDesc> classes;
    const TypeLibDesc library = registeredLibrary(classes);
    return SUCCEEDED(platform::com::RegisterServerEntries(library, aRoot, path, u"Both")) ? S_OK : E_FAIL;
  } catch (...) { // registration reports E_FAIL for any failure
    return E_FAIL;
  }
}

HRESULT ComServer::UnregisterServer(RegistryRoot aRoot) {
  try {
    std::vector<CoclassDesc> classes;
    const TypeLibDesc library = registeredLibrary(classes);
    return SUCCEEDED(platform::com::UnregisterServerEntries(library, aRoot)) ? S_OK : E_FAIL;
  } catch (...) { // unregistration reports E_FAIL for any failure
    return E_FAIL;
  }
}

HRESULT ComServer::Install(bool aInstall, const char16_t* aCommandLine) {
  const bool perUser = aCommandLine && SameText(aCommandLine, u"user");
  const RegistryRoot root = perUser ? RegistryRoot::CurrentUser : RegistryRoot::LocalMachine;
  if (!aInstall)
    return UnregisterServer(root);
  const HRESULT hr = RegisterServer(root);
  if (hr == E_FAIL)
    UnregisterServer(root); // deliberately ignored: the registration's E_FAIL is what the caller learns
  return hr;
}

} // namespace nvs
