// A private temporary folder for one test, removed with everything in it when the test ends.
#pragma once

#include "base/nvsText.h"

#include <filesystem>
#include <string>

namespace nvs::test {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// The folder as text, with a trailing "/".
  String text() const;
  /// A path inside the folder.
  std::filesystem::path operator/(const std::string& aName) const { return path_ / aName; }

private:
  std::filesystem::path path_;
};

/// Writes and reads whole files as bytes.
void WriteFileBytes(const std::filesystem::path& aPath, const Bytes& aBytes);
Bytes ReadFileBytes(const std::filesystem::path& aPath);

/// The project's shared test data folder (../shared/testdata beside the checkout).
std::filesystem::path TestDataDir();

} // namespace nvs::test
