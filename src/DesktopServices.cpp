// Loads the desktop's UI services on demand. GTK is linked by FendraGovXDesktop.so alone, so a headless host
// never maps it; the module is looked for beside this one, as both are installed in the same folder.
#include "DesktopServices.h"

#include "platform/com/UiServices.h"
#include "platform/desktop/DesktopUiServices.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

namespace nvs {
namespace {

constexpr const char* kDesktopModule = "FendraGovXDesktop.so";

bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value)
      return true;
  }
  return false;
}

// GTK is driven from one thread: a host that runs GTK itself owns it, and brings its own UI services.
bool hostRunsGtk() {
  void* gtk = ::dlopen("libgtk-3.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (!gtk)
    return false;
  ::dlclose(gtk); // only the reference RTLD_NOLOAD took
  return true;
}

std::filesystem::path thisModuleFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&LoadDesktopUiServices), &info) == 0 || !info.dli_fname)
    return {};
  return std::filesystem::path(info.dli_fname).parent_path();
}

} // namespace

void LoadDesktopUiServices() {
  if (platform::com::HostUiServicesInstalled() || !hasDisplay())
    return;
  const std::filesystem::path module = thisModuleFolder() / kDesktopModule;
  // Still loaded means an earlier load of this server brought GTK in, and it is ours to serve again after
  // the server was unloaded and loaded back; otherwise GTK already mapped is the host's.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!handle && hostRunsGtk())
    return;
  // Never closed (and marked so: it stays even when a host closes it): GLib and GTK cannot be unloaded from a
  // process once initialised, and a GTK thread that did not stop in time still runs its code.
  if (!handle)
    handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle)
    return;
  const auto start = reinterpret_cast<NvsStartDesktopUiFunction>(::dlsym(handle, NVS_DESKTOP_ENTRY));
  std::shared_ptr<platform::com::UiServices> services;
  if (start && start(&services) && services)
    platform::com::SetDefaultUiServices(std::move(services));
}

void UnloadDesktopUiServices() {
  platform::com::SetDefaultUiServices(nullptr);
  // The module stays (it cannot go: see above), but its GTK thread must not run on into the process's exit
  // or past this server; a later load starts it again at its first window.
  const std::filesystem::path module = thisModuleFolder() / kDesktopModule;
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!handle)
    return;
  if (const auto stop = reinterpret_cast<NvsStopDesktopUiFunction>(::dlsym(handle, NVS_DESKTOP_STOP)))
    stop();
  ::dlclose(handle); // only the reference RTLD_NOLOAD took
}

} // namespace nvs
