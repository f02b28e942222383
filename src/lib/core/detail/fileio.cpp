// Whole-file reads and writes over POSIX descriptors. Files are opened without blocking (a FIFO cannot
// hang a read) and written in place, as the run-time's file streams do.
#include "lib/core/detail/fileio.h"

#include "base/nvsExceptions.h"

#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace nvs::detail {

namespace {

// Owns one descriptor and closes it on destruction unless it is negative. release() returns it and
// leaves -1, so the destructor then does nothing.
class Descriptor {
public:
  explicit Descriptor(int aFd) : fd_(aFd) {}
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

private:
  int fd_;
};

[[noreturn]] void throwOpen(StringView aFileName, int aErrno) {
  throw EFOpenError::CreateFmt(u"Cannot open file \"%s\". %s", {String(aFileName), systemErrorText(aErrno)});
}

[[noreturn]] void throwCreate(StringView aFileName, int aErrno) {
  throw EFCreateError::CreateFmt(u"Cannot create file \"%s\". %s",
                                 {String(aFileName), systemErrorText(aErrno)});
}

} // namespace

// A name such as "a\0b" yields nullopt, because the C string passed to open would stop at the NUL;
// the callers report that case as EINVAL.
std::optional<std::string> nativePath(StringView aFileName) {
  std::string native = StringToUtf8(aFileName);
  if (native.find('\0') != std::string::npos)
    return std::nullopt;
  return native;
}

String systemErrorText(int aErrno) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in buffer.
  const char* text = strerror_r(aErrno, buffer, sizeof buffer);
  return Utf8ToString(text);
}

// Reads 64 KiB at a time until read returns 0. EINTR retries the read; any other read error,
// EAGAIN included, raises the same EFOpenError as a failed open.
Bytes readWholeFile(StringView aFileName) {
  const std::optional<std::string> native = nativePath(aFileName);
  if (!native)
    throwOpen(aFileName, EINVAL);
  Descriptor fd(::open(native->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0)
    throwOpen(aFileName, errno);
  Bytes bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throwOpen(aFileName, errno);
    if (n == 0)
      break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

void writeWholeFile(StringView aFileName, BytesView aBytes) {
  FileWriter file(aFileName);
  file.write(aBytes);
  file.close();
}

// O_TRUNC empties an existing file as soon as the writer is constructed, before any byte is
// written. Mode 0666 is then narrowed by the process umask.
FileWriter::FileWriter(StringView aFileName) : name_(aFileName) {
  const std::optional<std::string> native = nativePath(aFileName);
  if (!native)
    throwCreate(aFileName, EINVAL);
  fd_ = ::open(native->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd_ < 0)
    throwCreate(aFileName, errno);
}

FileWriter::~FileWriter() {
  if (fd_ >= 0)
    ::close(fd_);
}

// Loops because write may accept fewer bytes than asked: each pass drops the n bytes written. An
// empty view writes nothing.
void FileWriter::write(BytesView aBytes) {
  while (!aBytes.empty()) {
    const ssize_t n = ::write(fd_, aBytes.data(), aBytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throwCreate(name_, errno);
    aBytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// fd_ becomes -1 before close runs, so the destructor never closes the descriptor a second time,
// even when this throws. EINTR is taken as closed.
void FileWriter::close() {
  // A delayed write error (a full disk, a lost network file system) shows only here.
  if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR)
    throwCreate(name_, errno);
}

// Zeroes the whole capacity, not just the size, so leftovers of earlier, longer contents are
// cleared as well. clear() then keeps the storage.
void wipe(String& aText) {
  explicit_bzero(aText.data(), aText.capacity() * sizeof(char16_t));
  aText.clear();
}

void wipe(Bytes& aBytes) {
  explicit_bzero(aBytes.data(), aBytes.capacity());
  aBytes.clear();
}

} // namespace nvs::detail
