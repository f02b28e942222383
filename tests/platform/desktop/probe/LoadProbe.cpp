// A host that loads FendraGovX.ocx the way hosts do (dlopen) and tells whether the server's start-up mapped
// GTK and made the desktop's windows the UI services in force: "gtk=<0|1> desktop=<0|1> host=<0|1>".
//   nvs_desktop_probe <FendraGovX.ocx> [--host-services | --browse | --reload]
// With --host-services it installs UI services of its own first, as a host with its own windows does; with
// --browse it then asks for a folder and adds " browse=cancelled" when the answer is the headless one; with
// --reload it unloads the server once and loads it again first, as freeing unused libraries does, and adds
// " reloaded=1" when the server was really gone in between and " loader=<0|1>", whether the unload put
// libxml2's entity loader back as it found it.
#include "platform/com/UiServices.h"

#include <dlfcn.h>
#include <libxml/parser.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <typeinfo>

// GTK and fontconfig keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libgtk-3.so\nleak:libgdk-3.so\nleak:libX11.so\nleak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\nleak:libcairo.so\n";
}

namespace {

struct HostServices : nvs::platform::com::UiServices {};

bool gtkMapped() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("libgtk-3.so") != std::string::npos)
      return true;
  }
  return false;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <FendraGovX.ocx> [--host-services]\n", argv[0]);
    return 2;
  }
  const bool browse = argc > 2 && std::strcmp(argv[2], "--browse") == 0;
  const bool reload = argc > 2 && std::strcmp(argv[2], "--reload") == 0;
  if (argc > 2 && std::strcmp(argv[2], "--host-services") == 0)
    nvs::platform::com::SetUiServices(std::make_shared<HostServices>());
  bool reloaded = false;
  bool loaderRestored = false;
  if (reload) {
    const xmlExternalEntityLoader before = xmlGetExternalEntityLoader();
    void* first = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!first) {
      std::fprintf(stderr, "%s\n", ::dlerror());
      return 1;
    }
    ::dlclose(first);
    reloaded = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD) == nullptr;
    loaderRestored = xmlGetExternalEntityLoader() == before;
  }
  // The module stays loaded to the end, as a host's server does.
  if (!::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL)) {
    std::fprintf(stderr, "%s\n", ::dlerror());
    return 1;
  }
  const auto services = nvs::platform::com::CurrentUiServices();
  const nvs::platform::com::UiServices& inForce = *services;
  const bool desktop = std::string(typeid(inForce).name()).find("GtkUiServices") != std::string::npos;
  std::printf("gtk=%d desktop=%d host=%d", gtkMapped() ? 1 : 0, desktop ? 1 : 0,
              dynamic_cast<HostServices*>(services.get()) ? 1 : 0);
  if (browse && !services->browseForFolder(u"Pasta", 0))
    std::printf(" browse=cancelled");
  if (reloaded)
    std::printf(" reloaded=1 loader=%d", loaderRestored ? 1 : 0);
  std::printf("\n");
  // A preview of a document that does not exist opens no window, but waits for the GTK thread to be up: the
  // probe then exits with GTK at rest, not in the middle of its start.
  try {
    services->showPreview(u"", u"/nonexistent/report.pdf");
  } catch (...) { // expected on a desktop: the document cannot be read
  }
  return 0;
}
