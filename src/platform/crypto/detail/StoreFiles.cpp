// POSIX file operations behind the certificate store.
// O_NOFOLLOW and O_EXCL keep a planted link from redirecting where a key is written.
#include "platform/crypto/detail/StoreFiles.h"

#include "platform/crypto/CryptoError.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nvs::platform::crypto::detail {

// Only a non-negative descriptor is closed, so the -1 of an empty or moved-from holder is never
// passed to close. Move assignment swaps, so the descriptor this held before passes to the source
// and is closed when the source dies.
FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0)
    ::close(fd_);
}

// The text is the operation, the path in double quotes, then strerror's text for aErrno. Callers
// pass errno themselves, so they can save it before a later call such as unlink changes it.
void throwStoreError(std::string_view aWhat, const std::filesystem::path& aPath, int aErrno) {
  throw CryptoError(CryptoErrorKind::Store, Utf8ToString(std::string(aWhat) + " \"" + aPath.string() +
                                                         "\": " + std::strerror(aErrno)));
}

// Only Exclusive creates anything: the owner-only folder and a 0600 .lock file. Shared opens
// read-only and treats a missing .lock as an empty store, which leaves held() false. O_NOFOLLOW
// makes open fail when .lock is a symbolic link, so a link there cannot take the lock or the file
// somewhere else.
StoreLock::StoreLock(const std::filesystem::path& aRoot, LockMode aMode) {
  const std::filesystem::path path = aRoot / ".lock";
  if (aMode == LockMode::Exclusive) {
    ensurePrivateDirectory(aRoot);
    fd_ = FileDescriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  } else {
    fd_ = FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd_ && errno == ENOENT)
      return;  // an empty store: nothing to lock, nothing to read
  }
  if (!fd_)
    throwStoreError("não foi possível abrir o bloqueio do repositório", path, errno);
  const int operation = aMode == LockMode::Exclusive ? LOCK_EX : LOCK_SH;
  // flock blocks until it is granted. A signal that interrupts it (EINTR) retries the call instead
  // of failing the lock; any other error is thrown.
  while (::flock(fd_.get(), operation) != 0) {
    if (errno != EINTR)
      throwStoreError("não foi possível bloquear o repositório", path, errno);
  }
}

// chmod runs even when the folder already existed, so an existing folder is also narrowed to 0700.
// Parents made by create_directories keep their default mode; only aPath itself is changed.
void ensurePrivateDirectory(const std::filesystem::path& aPath) {
  std::error_code error;
  std::filesystem::create_directories(aPath, error);
  if (error)
    throwStoreError("não foi possível criar a pasta do repositório", aPath, error.value());
  if (::chmod(aPath.c_str(), 0700) != 0)
    throwStoreError("não foi possível restringir a pasta do repositório", aPath, errno);
}

namespace {

// A missing file (ENOENT) gives nullopt and every other open or fstat failure throws. The buffer
// is sized from fstat. If the file shrinks meanwhile, the loop stops at end of file and keeps only
// the done bytes. If it grows, the extra bytes are not read.
std::optional<SecretBytes> readSecret(const std::filesystem::path& aPath, int aFlags, std::string_view aWhat) {
  FileDescriptor fd(::open(aPath.c_str(), O_RDONLY | O_CLOEXEC | aFlags));
  if (!fd) {
    if (errno == ENOENT)
      return std::nullopt;
    throwStoreError(aWhat, aPath, errno);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0)
    throwStoreError(aWhat, aPath, errno);
  // Sized once from fstat and read into place, so no partial copy of a key is left in freed memory.
  Bytes buffer(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < buffer.size()) {
    // Short reads are normal, so the loop advances done and asks again for the remainder. A read
    // cut by a signal is retried.
    const ssize_t got = ::read(fd.get(), buffer.data() + done, buffer.size() - done);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      OPENSSL_cleanse(buffer.data(), buffer.size());
      throwStoreError(aWhat, aPath, errno);
    }
    if (got == 0)
      break;
    done += static_cast<std::size_t>(got);
  }
  // The bytes are copied into a SecretBytes, and the plain buffer is cleansed before it is freed.
  SecretBytes secret(BytesView(buffer.data(), done));
  OPENSSL_cleanse(buffer.data(), buffer.size());
  return secret;
}

} // namespace

// Store files are opened with O_NOFOLLOW, so a symbolic link planted in the store makes the read
// fail instead of reading through it.
std::optional<SecretBytes> readFileSecret(const std::filesystem::path& aPath) {
  return readSecret(aPath, O_NOFOLLOW, "não foi possível ler o arquivo do repositório");
}

std::optional<SecretBytes> readHostFileSecret(const std::filesystem::path& aPath) {
  return readSecret(aPath, 0, "não foi possível ler o arquivo");
}

namespace {

// write may take fewer bytes than asked, so the view is advanced by what was written until it is
// empty. EINTR retries the same bytes.
void writeAll(int aFd, BytesView aBytes, const std::filesystem::path& aPath) {
  while (!aBytes.empty()) {
    const ssize_t written = ::write(aFd, aBytes.data(), aBytes.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written < 0)
      throwStoreError("não foi possível gravar no repositório", aPath, errno);
    aBytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The temporary sits in the same folder as aPath, so the later rename stays within one file
// system. Its name starts with a dot and holds the pid and a random number, which makes clashes
// between writers unlikely. O_EXCL still refuses any clash.
std::filesystem::path temporaryName(const std::filesystem::path& aPath) {
  std::random_device random;
  return aPath.parent_path() /
         ("." + aPath.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
}

} // namespace

// Steps run in order: create the temporary exclusively with mode 0600, write every piece, fsync,
// close, then rename. A reader of aPath sees the old file or the whole new one. Any failure
// unlinks the temporary, so no stray file is left.
void writeFileAtomically(const std::filesystem::path& aPath, std::initializer_list<BytesView> aPieces) {
  const std::filesystem::path temporary = temporaryName(aPath);
  {
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
      throwStoreError("não foi possível gravar no repositório", temporary, errno);
    try {
      for (BytesView piece : aPieces)
        writeAll(fd.get(), piece, temporary);
      if (::fsync(fd.get()) != 0)
        throwStoreError("não foi possível gravar no repositório", temporary, errno);
    } catch (const CryptoError&) {
      ::unlink(temporary.c_str());
      throw;
    }
  }
  // errno is saved before unlink runs, because unlink can overwrite it and the reported cause must
  // be the rename's.
  if (::rename(temporary.c_str(), aPath.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throwStoreError("não foi possível gravar no repositório", aPath, error);
  }
}

} // namespace nvs::platform::crypto::detail
