// The report as a PDF file or as PNG pages, drawn with cairo and pango from the same laid-out pages.
#pragma once

#include "platform/report/ReportLayout.h"

#include <filesystem>
#include <vector>

namespace nvs::platform::report {

/// Writes the report as one PDF: the page size exactly the template's, fonts embedded as subsets, text
/// selectable and searchable, pictures at their own resolution (JPEG files embedded as they are). Pages are
/// written as they are laid out. On failure no file is left behind. Returns the number of pages.
int RenderPdf(const ReportTemplate& aTemplate, const ReportInput& aInput, const std::filesystem::path& aFile);

/// Writes one PNG per page, "<stem>-1.png", "<stem>-2.png", ... beside aStem, at aDpi pixels per inch, and
/// returns their paths in page order. A resolution giving a page of more than shell::kMaxImagePixels pixels
/// is refused (ReportError(Output)).
std::vector<std::filesystem::path> RenderPng(const ReportTemplate& aTemplate, const ReportInput& aInput,
                                             const std::filesystem::path& aStem, double aDpi = 96);

/// Keeps the drawing libraries in memory until the process ends, even when the module that loaded them is
/// unloaded: they keep process-wide tables they never free, so unloading and loading them again would lose
/// those tables each time.
void KeepDrawingLibrariesLoaded();

} // namespace nvs::platform::report
