// A template file's bytes, read the one way both the reader and the designer's model read them.
#pragma once

#include <filesystem>
#include <string>

namespace nvs::platform::report::detail {

/// The whole file; throws ReportError(Io) naming it when it cannot be read.
std::string ReadTemplateFile(const std::filesystem::path& aPath);

} // namespace nvs::platform::report::detail
