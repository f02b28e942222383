// The UI services of a desktop session: GTK windows for the preview, the designer and the file, folder and
// print dialogs, and a message box for errors. Built into a module of its own that the server loads only when
// a display is there, so that a headless host never loads GTK.
#pragma once

#include "platform/com/UiServices.h"

#include <memory>

namespace nvs::platform::desktop {

/// Starts the GTK thread, without waiting for it, and gives the desktop's services. Safe inside a library's
/// constructor. Their calls wait for the thread to have opened the display; when it could not, they give the
/// headless answers.
std::shared_ptr<com::UiServices> StartDesktopUiServices();

} // namespace nvs::platform::desktop

/// The module's one entry point, found with dlsym by the server: the desktop's services in *aServices, or
/// false when they could not be made.
#define NVS_DESKTOP_ENTRY "NvsStartDesktopUi"
using NvsStartDesktopUiFunction = bool (*)(std::shared_ptr<nvs::platform::com::UiServices>* aServices);
