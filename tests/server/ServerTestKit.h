// Shared pieces of the server frame's tests: a private registry with the test server registered in it per
// user, the module's five exports as a host loader sees them, and an event sink that records what it gets.
#pragma once

#include "ServerTest.h"

#include "platform/com/ComPtr.h"
#include "platform/com/Registry.h"

#include "support/TempDir.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace nvs::test {

/// The five exports of a server module, loaded as a host loader loads it (the same handle CoCreateInstance
/// gets, as the loader counts references).
struct ServerExports {
  explicit ServerExports(const char* aPath) : handle(::dlopen(aPath, RTLD_NOW | RTLD_LOCAL)) {
    if (!handle)
      throw std::runtime_error(::dlerror());
    getClassObject = reinterpret_cast<decltype(getClassObject)>(::dlsym(handle, "DllGetClassObject"));
    canUnloadNow = reinterpret_cast<decltype(canUnloadNow)>(::dlsym(handle, "DllCanUnloadNow"));
    registerServer = reinterpret_cast<decltype(registerServer)>(::dlsym(handle, "DllRegisterServer"));
    unregisterServer = reinterpret_cast<decltype(unregisterServer)>(::dlsym(handle, "DllUnregisterServer"));
    install = reinterpret_cast<decltype(install)>(::dlsym(handle, "DllInstall"));
  }
  // The module stays loaded: objects of the test may still live in it.
  ServerExports(const ServerExports&) = delete;
  ServerExports& operator=(const ServerExports&) = delete;

  void* handle;
  HRESULT (*getClassObject)(REFCLSID, REFIID, void**) = nullptr;
  HRESULT (*canUnloadNow)() = nullptr;
  HRESULT (*registerServer)() = nullptr;
  HRESULT (*unregisterServer)() = nullptr;
  HRESULT (*install)(BOOL, LPCOLESTR) = nullptr;
};

inline ServerExports& TestServer() {
  static ServerExports exports(NVS_SERVER_TESTMODULE);
  return exports;
}

/// Both registry roots moved into a temporary folder for the test's lifetime.
class ScopedRegistry {
public:
  ScopedRegistry() {
    platform::com::SetRegistryFile(platform::com::RegistryRoot::CurrentUser, userFile());
    platform::com::SetRegistryFile(platform::com::RegistryRoot::LocalMachine, machineFile());
  }
  ~ScopedRegistry() {
    platform::com::SetRegistryFile(platform::com::RegistryRoot::CurrentUser, {});
    platform::com::SetRegistryFile(platform::com::RegistryRoot::LocalMachine, {});
  }
  ScopedRegistry(const ScopedRegistry&) = delete;
  ScopedRegistry& operator=(const ScopedRegistry&) = delete;

  std::filesystem::path userFile() const { return dir_ / "user.reg"; }
  std::filesystem::path machineFile() const { return dir_ / "machine.reg"; }
  const TempDir& dir() const { return dir_; }

  /// A value under "Software\Classes" of a root; nullopt when the key or value is missing.
  static std::optional<std::u16string> classesValue(platform::com::RegistryRoot aRoot,
                                                    const std::u16string& aKey,
                                                    const std::u16string& aName = u"") {
    platform::com::RegistryKey tree;
    if (FAILED(platform::com::ReadRegistry(aRoot, tree)))
      return std::nullopt;
    const platform::com::RegistryKey* key =
        tree.find(std::u16string(platform::com::kClassesKey) + u"\\" + aKey);
    return key ? key->value(aName) : std::nullopt;
  }

private:
  TempDir dir_;
};

/// A private registry with the test server registered for the current user, as "fendragovx --register" does.
class RegisteredServerTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(TestServer().install(1, u"user"), S_OK); }

  platform::com::ComPtr<IFrameTest> createFrame() {
    platform::com::ComPtr<IFrameTest> frame;
    EXPECT_EQ(
        CoCreateInstance(CLSID_FrameTest, nullptr, CLSCTX_INPROC_SERVER, IID_IFrameTest, frame.putVoid()),
        S_OK);
    return frame;
  }

  ScopedRegistry registry_;
};

/// The thread's error info, taken out of the slot: GUID, description, source, help file, help context.
struct TakenErrorInfo {
  bool present = false;
  GUID guid{};
  std::u16string description, source, helpFile;
  DWORD helpContext = 0;
};

inline TakenErrorInfo TakeErrorInfo() {
  TakenErrorInfo taken;
  platform::com::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info)
    return taken;
  taken.present = true;
  info->GetGUID(&taken.guid);
  platform::com::BstrPtr text;
  info->GetDescription(text.put());
  taken.description = text.text();
  info->GetSource(text.put());
  taken.source = text.text();
  info->GetHelpFile(text.put());
  taken.helpFile = text.text();
  info->GetHelpContext(&taken.helpContext);
  return taken;
}

/// A host's event sink for one event interface: records each event's DispID and texts; or fails, throws, or
/// refuses the event interface.
class RecordingSink final : public IDispatch {
public:
  enum class Mode { Record, ReturnFailure, Throw, RefuseEvents };
  struct Event {
    DISPID dispid;
    std::vector<std::u16string> args; // in declaration order
  };

  explicit RecordingSink(Mode aMode = Mode::Record, const IID& aEvents = IID_IFrameTestEvents)
      : mode_(aMode), events_(aEvents) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv)
      return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch ||
        (riid == events_ && mode_ != Mode::RefuseEvents)) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; } // lives on the test's stack
  HRESULT GetTypeInfoCount(UINT* pctinfo) override {
    *pctinfo = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS* pDispParams, VARIANT*,
                 EXCEPINFO*, UINT*) override {
    Event event{dispIdMember, {}};
    for (UINT i = pDispParams->cArgs; i > 0; --i)
      event.args.push_back(platform::com::BstrToString(pDispParams->rgvarg[i - 1].bstrVal));
    EXPECT_EQ(wFlags, DISPATCH_METHOD);
    events.push_back(std::move(event));
    if (mode_ == Mode::Throw)
      throw std::runtime_error("the host's handler failed");
    return mode_ == Mode::ReturnFailure ? E_FAIL : S_OK;
  }

  std::vector<Event> events;
  ULONG references() const { return refs_; }

private:
  Mode mode_;
  IID events_;
  std::atomic<ULONG> refs_{0};
};

} // namespace nvs::test
