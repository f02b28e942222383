// The report as plain text: one line per printed band that holds text, the band's texts from left to right,
// each in double quotes (a quote inside doubled) and separated by commas. UTF-8 without a byte-order mark.
#pragma once

#include "platform/report/ReportLayout.h"

#include <filesystem>

namespace nvs::platform::report {

/// Writes the report to aFile; returns the number of pages. On failure no file is left behind.
int RenderText(const ReportTemplate& aTemplate, const ReportInput& aInput, const std::filesystem::path& aFile);

} // namespace nvs::platform::report
