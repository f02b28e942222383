// The report designer's window: opens a template of our report format, lets the user change it, and saves it.
#pragma once

#include <filesystem>

namespace nvs::platform::desktop {

/// Shows the designer over aTemplateFile, modally: called on the caller's thread (any thread), it builds its
/// window on the GTK thread through RunModalWindow (GtkThread.h) and returns when the window has closed.
/// False when no designer is available.
bool RunDesignerWindow(const std::filesystem::path& aTemplateFile);

} // namespace nvs::platform::desktop
