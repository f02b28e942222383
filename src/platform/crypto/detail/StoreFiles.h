// File plumbing of the certificate store: an owned descriptor, the flock guard, atomic owner-only writes.
// Each write goes to a temporary name and is renamed, so a reader never sees half a file.
#pragma once

#include "platform/crypto/SecretBytes.h"

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <utility>

namespace nvs::platform::crypto::detail {

class FileDescriptor {
public:
  explicit FileDescriptor(int aFd = -1) : fd_(aFd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& aOther) noexcept : fd_(aOther.fd_) { aOther.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& aOther) noexcept {
    std::swap(fd_, aOther.fd_);
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

private:
  int fd_;
};

enum class LockMode { Shared, Exclusive };

/// Holds flock on <root>/.lock until destroyed. For Shared, a store that does not exist yet gives no lock
/// (nothing to read) and never creates anything.
class StoreLock {
public:
  StoreLock(const std::filesystem::path& aRoot, LockMode aMode);
  bool held() const { return static_cast<bool>(fd_); }

private:
  FileDescriptor fd_;
};

/// Creates the folder (and its parents) when missing and sets it to owner-only access.
void ensurePrivateDirectory(const std::filesystem::path& aPath);
/// The file's bytes, or nothing when it does not exist. Secret, since store entries hold keys.
std::optional<SecretBytes> readFileSecret(const std::filesystem::path& aPath);
/// The same for a file the host names (a PFX), where a symbolic link is as good as the file it names.
std::optional<SecretBytes> readHostFileSecret(const std::filesystem::path& aPath);
/// Writes the pieces, in order, to a new file of mode 0600 and renames it over aPath.
void writeFileAtomically(const std::filesystem::path& aPath, std::initializer_list<BytesView> aPieces);

/// Throws CryptoError(Store) with the operation, the path and errno's text.
[[noreturn]] void throwStoreError(std::string_view aWhat, const std::filesystem::path& aPath, int aErrno);

} // namespace nvs::platform::crypto::detail
