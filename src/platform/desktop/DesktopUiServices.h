// The UI services of a desktop session: GTK windows for the preview, the designer and the file, folder and
// print dialogs, and a message box for errors. Built into a module of its own that the server loads only when
// a display is there, so that a headless host never loads GTK.
#pragma once

#include "platform/com/UiServices.h"

#include <memory>

namespace nvs::platform::desktop {

/// The desktop's services. Safe inside a library's constructor: GTK starts on its own thread at the first
/// call, which waits for it to have opened the display; when it could not, the calls give the headless
/// answers. A process that never asks for a window never starts GTK.
std::shared_ptr<com::UiServices> StartDesktopUiServices();
/// Ends the services' GTK thread (their open windows close), waiting for it within a bound; a later call
/// starts it again. Safe in a library's destructor: a thread still starting GTK ends by itself once the
/// start returns, and the process's exit waits for it. False when it did not end in time: the module must
/// then stay loaded.
bool StopDesktopUiServices();

} // namespace nvs::platform::desktop

/// The module's entry points, found with dlsym by the server. At its load: the desktop's services in
/// *aServices, or false when they could not be made.
#define NVS_DESKTOP_ENTRY "NvsStartDesktopUi"
using NvsStartDesktopUiFunction = bool (*)(std::shared_ptr<nvs::platform::com::UiServices>* aServices);
/// Its counterpart at the server's unload: StopDesktopUiServices.
#define NVS_DESKTOP_STOP "NvsStopDesktopUi"
using NvsStopDesktopUiFunction = bool (*)();
