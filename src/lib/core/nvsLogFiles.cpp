// Log-file names from the injectable clock, the line append under the process-wide lock, and the readers.
// A line goes out in one write(2) on an O_APPEND descriptor, so it lands whole at the end of the file.
#include "lib/core/nvsLogFiles.h"

#include "base/nvsDateTime.h"
#include "base/nvsExceptions.h"
#include "lib/core/nvsFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace nvs {

namespace {

std::mutex& appendLock() {
  static std::mutex lock; // made on first use; C++ makes that first use race-free
  return lock;
}

[[noreturn]] void throwLogFailure(StringView aPattern, StringView aFileName) {
  throw EnvsLogException::CreateFmt(aPattern, {String(aFileName)});
}

// -1 when the name cannot name a file at all (a NUL would cut it short and open another file).
int openForAppend(StringView aFileName) {
  const Bytes name = StringToUtf8(aFileName);
  if (name.empty() || name.find('\0') != Bytes::npos)
    return -1;
  int fd;
  do {
    fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool writeAll(int aFd, BytesView aBytes) {
  while (!aBytes.empty()) {
    const ssize_t written = ::write(aFd, aBytes.data(), aBytes.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    aBytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The same "drive part" as ResolveAppPath's: an absolute name, or a share name that is never joined.
bool hasDrivePart(StringView aName) {
  return aName.starts_with(u'/') || aName.starts_with(u"\\\\");
}

} // namespace

String MakeLogFileName(StringView aSufix, StringView aId) {
  const String stamp = FormatDateTime(u"yyyy-mm-dd-hh-nn-ss-z", Now());
  const String id = aId.empty() ? String() : u"-" + String(aId);
  return Format(u"%s%s-%s.xml", {stamp, id, String(aSufix)});
}

void AppendLineToFile(StringView aText, StringView aFileName) {
  std::lock_guard guard(appendLock());
  Bytes line = StringToAnsi(aText);
  line += "\r\n";
  const int fd = openForAppend(aFileName);
  const bool written = fd >= 0 && writeAll(fd, line);
  // close(2) is not retried after EINTR on Linux: the descriptor is gone either way.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
    throwLogFailure(u"Não foi possível fechar o arquivo %s.", aFileName);
  if (!written)
    throwLogFailure(u"Não foi possível gravar o arquivo %s.", aFileName);
}

String LoadLogText(StringView aFileName) {
  return RepairUtf8(LoadTextFile(aFileName, /*aRemoveBom=*/true));
}

String LoadLogFile(StringView aLog) {
  if (hasDrivePart(aLog)) {
    if (!FileExists(aLog))
      throw EnvsFileNotFoundException::CreateFmt(u"Arquivo de Log %s não existe.", {String(aLog)});
    return LoadLogText(aLog);
  }
  // The existence test is safe for any text: callers pass whole XML documents here.
  const String inAppFolder = ResolveAppPath(aLog);
  if (FileExists(inAppFolder))
    return LoadLogText(inAppFolder);
  return RemoveUtf8Bom(aLog);
}

} // namespace nvs
