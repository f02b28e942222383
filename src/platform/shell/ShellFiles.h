// The shell's directory operations on Linux: copying a folder tree the way the shell's copy does, and
// the one-level delete; plus the file that is written beside its target and renamed over it when done.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace nvs::platform::shell {

/// Copies the folder aSource with everything in it, overwriting without asking and copying links as
/// links. As with the shell's copy: a missing aDest becomes the copy of aSource (its parents are made);
/// an existing folder aDest receives it as aDest/<name of aSource>. A destination inside the source is
/// refused (EINVAL) rather than copied into itself. Returns the first error, or none.
std::error_code CopyFolderTree(const std::filesystem::path& aSource, const std::filesystem::path& aDest);

/// Deletes the files (links included, never followed) and the empty subfolders directly inside aPath,
/// then aPath itself when it is empty by then. Failures are ignored: what cannot go stays.
void DeleteFolderOneLevel(const std::filesystem::path& aPath) noexcept;

/// A new file beside aTarget under a unique hidden name, renamed over aTarget by commit(); removed again
/// when it is destroyed uncommitted. So a reader of aTarget sees the old file or the whole new one, never a
/// part. The file is made with mode 0666 less the umask, as a plain create would.
class StagedFile {
public:
  /// Throws std::system_error when the file cannot be made.
  explicit StagedFile(const std::filesystem::path& aTarget);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return staged_; }
  /// Appends every byte of aBytes, retrying short writes. Throws std::system_error.
  void write(std::string_view aBytes);
  /// Flushes the data to disk, closes the file and renames it over the target. Throws std::system_error.
  void commit();

private:
  std::filesystem::path target_;
  std::filesystem::path staged_;
  int fd_ = -1;
  bool committed_ = false;
};

} // namespace nvs::platform::shell
