// The report preview: a window that shows the pages of a rendered report.
#pragma once

#include <filesystem>
#include <string>

namespace nvs::platform::desktop {

/// Shows the PDF aDocument in a modal preview window titled aTitle, with page navigation (buttons, Page
/// Up/Down, Home/End) and zoom (buttons, +/-, fit); returns when the window closes (Escape or the window's
/// close). Throws when the document cannot be read.
void ShowPreviewWindow(const std::string& aTitle, const std::filesystem::path& aDocument);

} // namespace nvs::platform::desktop
