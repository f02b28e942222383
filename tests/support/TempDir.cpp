// Temporary folders and whole-file helpers for tests.
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace nvs::test {

// mkdtemp overwrites the trailing XXXXXX in place, so the pattern is copied into a writable,
// NUL-terminated buffer. The folder it creates is readable only by its owner (mode 0700).
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nvs-test-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data()))
    throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;  // a test that left a read-only file behind must not fail in clean-up
  // Only the top folder's own permissions are reset here. Both calls report errors into ignored,
  // so the destructor never throws.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

// The path goes through UTF-8 into String. The trailing slash lets callers append a file name by
// plain concatenation.
String TempDir::text() const { return Utf8ToString(path_.string() + "/"); }

// trunc replaces any existing content. The stream state is checked once, after the write, so a
// failed open also ends in the throw.
void WriteFileBytes(const std::filesystem::path& aPath, const Bytes& aBytes) {
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  out.write(aBytes.data(), static_cast<std::streamsize>(aBytes.size()));
  if (!out)
    throw std::runtime_error("cannot write " + aPath.string());
}

Bytes ReadFileBytes(const std::filesystem::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + aPath.string());
  // Reads up to end of stream; an empty file gives empty Bytes.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path TestDataDir() { return std::filesystem::path(NVS_TESTDATA_DIR); }

} // namespace nvs::test
