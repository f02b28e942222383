// ZIP extraction for downloaded resources: every entry is checked before anything is written, so that an
// archive can never place a file outside the folder it is unpacked into.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nvs::platform::shell {

enum class ZipErrorKind {
  NotAnArchive,  // missing, unreadable or not a consistent ZIP file
  UnsafeEntry,   // an entry would leave the target folder, or is a link
  Read,          // an entry cannot be read (damaged, encrypted, unsupported method)
  Write,         // a folder or file cannot be made
};

class ZipError : public std::runtime_error {
public:
  ZipError(ZipErrorKind aKind, const std::string& aDetail) : std::runtime_error(aDetail), kind_(aKind) {}
  ZipErrorKind kind() const noexcept { return kind_; }

private:
  ZipErrorKind kind_;
};

/// The path an entry name stands for below the target folder: "\" read as "/", empty and "." steps
/// dropped, ".." allowed only while it stays inside. Empty when the name is absolute, starts with a drive
/// letter, or climbs out of the target. A name naming the target itself gives "".
std::optional<std::string> SafeEntryPath(std::string_view aName);

/// Extracts every entry of aArchive below aTarget (made when missing), making the entries' folders and
/// overwriting existing files. When any entry is unsafe, nothing at all is written. Throws ZipError.
void ExtractZip(const std::string& aArchive, const std::string& aTarget);

} // namespace nvs::platform::shell
