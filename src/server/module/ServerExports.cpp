// The five exports of an in-process server and the one load/unload pair of its module. Compiled into each
// server module (never into a library), so that these five are all the module shows its hosts.
#include "server/module/ServerModule.h"

#include "platform/com/UiServices.h"

#include "base/nvsExceptions.h"

#include <cstdlib>
#include <new>

#define NVS_SERVER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The module's server, from load to unload: the one piece of process-wide state the exports need.
nvs::ComServer* gServer = nullptr;

void unloadServer();

__attribute__((constructor)) void loadServer() {
  gServer = new (std::nothrow) nvs::ComServer(nvs::ServerTypeLibrary());
  if (!gServer)
    return;
  try {
    nvs::StartUpServer(*gServer);
  } catch (...) { // nothing may unwind out of the loader; the failure is kept and shown at each activation
    const nvs::String message = nvs::DescribeException(std::current_exception()).message;
    gServer->failStartUp(message.empty() ? nvs::String(u"Falha ao iniciar o servidor") : message);
    nvs::platform::com::CurrentUiServices()->showError(nvs::ServerTypeLibrary().name, message);
  }
  // A host that exits without unloading the module: the unload then runs among the exit handlers, after
  // those of the libraries the start-up initialised (OpenSSL frees its providers in its own), as the reverse
  // order requires. Registered from a module, the handler also runs, and is dropped, when the module is
  // unloaded earlier.
  std::atexit(unloadServer);
}

// Runs once: at the module's unload, or among the exit handlers, whichever comes first.
__attribute__((destructor)) void unloadServer() {
  if (!gServer)
    return;
  try {
    nvs::ShutDownServer(*gServer);
  } catch (...) { // the unload goes on; there is no caller left to tell
  }
  delete gServer;
  gServer = nullptr;
}

} // namespace

nvs::ComServer& nvs::ThisServer() {
  return *gServer;
}

NVS_SERVER_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!gServer) {
    if (ppv)
      *ppv = nullptr;
    return E_OUTOFMEMORY;
  }
  return gServer->GetClassObject(rclsid, riid, ppv);
}

NVS_SERVER_EXPORT HRESULT DllCanUnloadNow() {
  return gServer ? gServer->CanUnloadNow() : S_OK;
}

NVS_SERVER_EXPORT HRESULT DllRegisterServer() {
  return gServer ? gServer->RegisterServer(nvs::platform::com::RegistryRoot::LocalMachine) : E_FAIL;
}

NVS_SERVER_EXPORT HRESULT DllUnregisterServer() {
  return gServer ? gServer->UnregisterServer(nvs::platform::com::RegistryRoot::LocalMachine) : E_FAIL;
}

NVS_SERVER_EXPORT HRESULT DllInstall(BOOL bInstall, LPCOLESTR pszCmdLine) {
  return gServer ? gServer->Install(bInstall != 0, pszCmdLine) : E_FAIL;
}
