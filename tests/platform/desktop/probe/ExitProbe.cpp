// A host that uses FendraGovX the way hosts do (activation through a registry, late-bound calls) and then
// exits, to see the process end cleanly whatever the desktop's GTK thread is doing at that moment.
//   nvs_desktop_exit_probe <registry folder> register <FendraGovX.ocx>
//   nvs_desktop_exit_probe <registry folder> [starting- | running-]exit | [starting- | running-]unload
// "register" registers the server for the current user in a registry kept in the folder. The others create
// FendraGovX.nvsGovUtils, call IsValidXml("<a/>") and print its answer, then, with
//   starting-  ask for a window on another thread, and go on as soon as that has begun GTK's start;
//   running-   ask for a window and wait for its answer (GTK then idles in its loop);
// and last
//   exit       exit at once, the object alive and the server loaded;
//   unload     release the object and free the unused server, then exit.
// The exit status is the host's own (0), whatever the GTK thread was doing.
#include "platform/com/ComPtr.h"
#include "platform/com/Registry.h"
#include "platform/com/UiServices.h"

#include <dlfcn.h>
#include <dirent.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

// GTK and fontconfig keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libgtk-3.so\nleak:libgdk-3.so\nleak:libX11.so\nleak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\nleak:libcairo.so\n";
}

namespace {

using nvs::platform::com::BstrPtr;
using nvs::platform::com::ComPtr;
using nvs::platform::com::RegistryRoot;

// The object of an "exit" run: still referenced when the process ends, as a host's global would hold it.
IDispatch* gObject = nullptr;
// Whether the window call of a "starting" run has returned (GTK could not start, say).
std::atomic<bool> gWindowCallReturned{false};

int registerServer(const char* aModule) {
  void* handle = ::dlopen(aModule, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "%s\n", ::dlerror());
    return 1;
  }
  using InstallFunction = HRESULT (*)(BOOL, LPCOLESTR);
  const auto install = reinterpret_cast<InstallFunction>(::dlsym(handle, "DllInstall"));
  const HRESULT hr = install ? install(1, u"user") : E_FAIL;
  ::dlclose(handle);
  return hr == S_OK ? 0 : 1;
}

// IsValidXml("<a/>") on a new FendraGovX.nvsGovUtils; the object in *aObject.
bool callServer(IDispatch** aObject) {
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(u"FendraGovX.nvsGovUtils", &clsid)) ||
      FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(aObject))))
    return false;
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"IsValidXml")};
  DISPID id = 0;
  if (FAILED((*aObject)->GetIDsOfNames(IID_NULL, names, 1, 0, &id)))
    return false;
  BstrPtr text(u"<a/>");
  VARIANT argument;
  VariantInit(&argument);
  argument.vt = VT_BSTR;
  argument.bstrVal = text.get();
  DISPPARAMS params{&argument, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr = (*aObject)->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
  std::printf("IsValidXml=%s\n", SUCCEEDED(hr) && result.vt == VT_BOOL && result.boolVal ? "true" : "false");
  std::fflush(stdout);
  VariantClear(&result);
  return SUCCEEDED(hr);
}

// A window call: the preview of a document that cannot be read opens no window, but starts GTK and waits
// for it first.
void askForWindow() {
  try {
    nvs::platform::com::CurrentUiServices()->showPreview(u"", u"/nonexistent/report.pdf");
  } catch (...) { // expected on a desktop: the document cannot be read
  }
  gWindowCallReturned = true;
}

// Whether the process has a thread named aName (the GTK thread names itself).
bool hasThread(const std::string& aName) {
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks)
    return false;
  bool found = false;
  while (dirent* entry = ::readdir(tasks)) {
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == aName)
      found = true;
  }
  ::closedir(tasks);
  return found;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <registry folder> register <FendraGovX.ocx> | MODE\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  nvs::platform::com::SetRegistryFile(RegistryRoot::CurrentUser, folder / "user.reg");
  nvs::platform::com::SetRegistryFile(RegistryRoot::LocalMachine, folder / "machine.reg");
  const std::string mode = argv[2];
  if (mode == "register")
    return argc > 3 ? registerServer(argv[3]) : 2;

  if (!callServer(&gObject))
    return 1;
  std::string ending = mode;
  if (mode.starts_with("starting-")) {
    std::thread(askForWindow).detach();
    while (!hasThread("nvs-gtk") && !gWindowCallReturned)
      std::this_thread::yield();
    ending = mode.substr(std::strlen("starting-"));
  } else if (mode.starts_with("running-")) {
    askForWindow();
    ending = mode.substr(std::strlen("running-"));
  }
  if (ending == "unload") {
    gObject->Release();
    gObject = nullptr;
    CoFreeUnusedLibraries();
  } else if (ending != "exit") {
    return 2;
  }
  return 0;
}
