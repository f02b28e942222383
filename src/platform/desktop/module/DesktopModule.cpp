// FendraGovXDesktop.so: the desktop's UI services as a module the server loads with dlopen, so that GTK is
// loaded only into processes that have a display. Its one export hands the services over.
#include "platform/desktop/DesktopUiServices.h"

extern "C" __attribute__((visibility("default"))) bool
NvsStartDesktopUi(std::shared_ptr<nvs::platform::com::UiServices>* aServices) {
  static_assert(std::is_same_v<decltype(&NvsStartDesktopUi), NvsStartDesktopUiFunction>);
  if (!aServices)
    return false;
  try {
    *aServices = nvs::platform::desktop::StartDesktopUiServices();
  } catch (...) { // nothing unwinds into the loader; the server stays headless
    aServices->reset();
  }
  return *aServices != nullptr;
}
