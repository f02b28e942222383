// The report designer's window: opens a template of our report format, lets the user change it, and saves it.
#pragma once

#include <filesystem>
#include <string>

namespace nvs::platform::desktop {

/// Shows the designer over aTemplateFile, modally: called on the caller's thread (any thread), it builds its
/// window on the GTK thread through RunModalWindow (GtkThread.h) and returns when the window has closed.
/// True once the designer has run; false when no designer is available (no GTK thread). A template that
/// cannot be opened throws the report layer's ReportError before any window opens.
bool RunDesignerWindow(const std::filesystem::path& aTemplateFile);

/// The designer window's title for a template file: "<file name> - Designer de relatórios".
std::string DesignerWindowTitle(const std::filesystem::path& aTemplateFile);

} // namespace nvs::platform::desktop
