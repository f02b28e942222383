// Owning handles for the C objects of the shell layer: libzip archives and entries, file descriptors and
// directory streams. Each alias frees its object with the library's own release call.
#pragma once

#include <zip.h>

#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <utility>

namespace nvs::platform::shell::detail {

struct ZipReaderDeleter {
  // A reading archive has nothing to write back: discard instead of close.
  void operator()(zip_t* aArchive) const noexcept { zip_discard(aArchive); }
};
struct ZipFileDeleter {
  void operator()(zip_file_t* aFile) const noexcept { zip_fclose(aFile); }
};
struct DirDeleter {
  void operator()(DIR* aDir) const noexcept { closedir(aDir); }
};

using ZipReaderPtr = std::unique_ptr<zip_t, ZipReaderDeleter>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileDeleter>;
using DirPtr = std::unique_ptr<DIR, DirDeleter>;

/// An owned file descriptor, closed on destruction.
class FdHandle {
public:
  FdHandle() = default;
  explicit FdHandle(int aFd) : fd_(aFd) {}
  ~FdHandle() { reset(); }
  FdHandle(FdHandle&& aOther) noexcept : fd_(std::exchange(aOther.fd_, -1)) {}
  FdHandle& operator=(FdHandle&& aOther) noexcept {
    if (this != &aOther) {
      reset();
      fd_ = std::exchange(aOther.fd_, -1);
    }
    return *this;
  }
  FdHandle(const FdHandle&) = delete;
  FdHandle& operator=(const FdHandle&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  /// Closes now and reports whether the close succeeded (a late write error shows here).
  bool close() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }

private:
  void reset() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

} // namespace nvs::platform::shell::detail
