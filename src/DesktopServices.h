// The server's side of the desktop's windows: loading FendraGovXDesktop.so when the process has a display.
#pragma once

namespace nvs {

/// At start-up: when the process has a display (DISPLAY or WAYLAND_DISPLAY), no host installed UI services of
/// its own and GTK is not already the host's, loads FendraGovXDesktop.so from this module's folder and makes
/// its windows the default UI services. A missing module, or a display that cannot be opened, leaves the
/// headless default.
void LoadDesktopUiServices();
/// At unload: back to the headless default, the desktop's GTK thread ended (its windows closed).
void UnloadDesktopUiServices();

} // namespace nvs
