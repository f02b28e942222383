// FendraGovXDesktop.so: the desktop's UI services as a module the server loads with dlopen, so that GTK is
// loaded only into processes that have a display. Its two exports hand the services over and, at the server's
// unload, end their GTK thread.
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

extern "C" __attribute__((visibility("default"))) bool NvsStopDesktopUi() {
  static_assert(std::is_same_v<decltype(&NvsStopDesktopUi), NvsStopDesktopUiFunction>);
  try {
    return nvs::platform::desktop::StopDesktopUiServices();
  } catch (...) { // nothing unwinds into the server's unload
    return false;
  }
}
