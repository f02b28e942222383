// What the fuzz targets share: the input as bytes or text, and a scratch folder that lives as long as the
// process and is removed at its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace nvs::fuzz {

inline std::string_view bytesOf(const uint8_t* aData, size_t aSize) {
  return {reinterpret_cast<const char*>(aData), aSize};
}

/// A private folder under the temporary directory, made on first use.
class ScratchFolder {
public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nvs-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      std::abort();
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

inline const ScratchFolder& scratch() {
  static const ScratchFolder folder;
  return folder;
}

} // namespace nvs::fuzz
