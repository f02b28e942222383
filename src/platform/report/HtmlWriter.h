// The report as one HTML file: every page a block of absolutely positioned texts, lines and rectangles,
// styles inline, no script; pictures and barcodes as PNG files at 72 dpi in the folder "img" beside the file.
#pragma once

#include "platform/report/ReportLayout.h"

#include <filesystem>

namespace nvs::platform::report {

/// Writes the report to aFile (and its pictures to img/ beside it); returns the number of pages.
/// On failure the HTML file is not left behind.
int RenderHtml(const ReportTemplate& aTemplate, const ReportInput& aInput, const std::filesystem::path& aFile);

} // namespace nvs::platform::report
