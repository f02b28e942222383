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

/// How the designer draws a template on its page view (the widget named "page"), for whoever points at it:
/// pixels per point, the grey inset around the page and the height of the caption strip above each band, in
/// pixels. The first band's caption starts at the page's top margin.
struct DesignerGeometry {
  static constexpr double kPixelsPerPoint = 1.5;
  static constexpr double kPageInset = 16;
  static constexpr double kCaptionHeight = 16;
};

/// The designer window's title for a template file: "<file name> - Designer de relatórios".
std::string DesignerWindowTitle(const std::filesystem::path& aTemplateFile);

} // namespace nvs::platform::desktop
