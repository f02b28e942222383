// Text files: decoding with byte-order marks and the code-page repair, saving with the bounded in-use wait,
// and the application folder that relative names resolve against.
#include "lib/core/nvsFiles.h"

#include "base/nvsClock.h"
#include "base/nvsExceptions.h"
#include "lib/core/detail/fileio.h"
#include "lib/core/nvsRede.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>

namespace nvs {

namespace {

using namespace std::chrono_literals;

constexpr auto kWaitLimit = 29999ms; // "more than 29,999 ms": the 30-second waits
constexpr auto kPause = 100ms;

Bytes zerosToBlanks(BytesView aBytes) {
  Bytes bytes(aBytes);
  for (char& b : bytes)
    if (b == '\0')
      b = ' ';
  return bytes;
}

std::optional<struct stat> statOf(StringView aName, int& aErrno) {
  const std::optional<std::string> native = detail::nativePath(aName);
  if (!native) {
    aErrno = EINVAL;
    return std::nullopt;
  }
  struct stat info {};
  if (::stat(native->c_str(), &info) != 0) {
    aErrno = errno;
    return std::nullopt;
  }
  return info;
}

bool beginsWithTwoBackslashes(StringView aName) {
  return aName.size() >= 2 && aName[0] == u'\\' && aName[1] == u'\\';
}

bool hasDrivePart(StringView aName) {
  return (!aName.empty() && aName[0] == u'/') || beginsWithTwoBackslashes(aName);
}

class ProbeFd {
public:
  explicit ProbeFd(int aFd) : fd_(aFd) {}
  ~ProbeFd() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  ProbeFd(const ProbeFd&) = delete;
  ProbeFd& operator=(const ProbeFd&) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

// Linux has no share modes; what keeps a Windows program from opening a file exclusively shows here as a
// lock someone holds on it or a busy executable or device.
bool lockedByOther(int aFd) {
  if (::flock(aFd, LOCK_EX | LOCK_NB) != 0)
    return errno == EWOULDBLOCK;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  if (::fcntl(aFd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK)
    return true;
  return false; // closing the descriptor drops the probe's own flock
}

void waitWhileInUse(StringView aFileName) {
  Clock& clock = CurrentClock();
  const auto start = clock.Monotonic();
  while (IsFileInUse(aFileName)) {
    if (clock.Monotonic() - start > kWaitLimit)
      throw EnvsException::CreateFmt(u"Timeout(30s)! O arquivo %s está em uso por outro processo.",
                                     {String(aFileName)});
    clock.Sleep(kPause);
  }
}

struct AppDirSlot {
  std::mutex lock;
  String folder;
  bool known = false;
};

AppDirSlot& appDirSlot() {
  static AppDirSlot slot;
  return slot;
}

String executableFolder() {
  std::string buffer(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size())
    return {};
  buffer.resize(static_cast<std::size_t>(n));
  const std::size_t slash = buffer.rfind('/');
  if (slash == std::string::npos)
    return {};
  return Utf8ToString(buffer.substr(0, slash + 1));
}

} // namespace

String ReadStreamText(BytesView aStream) {
  const std::size_t n = aStream.size();
  if (n >= 2 && aStream[0] == '\xFF' && aStream[1] == '\xFE') {
    String text = TEncoding::Unicode()->GetString(aStream.substr(2, (n / 2 - 1) * 2));
    for (char16_t& c : text)
      if (c == 0)
        c = u' ';
    return text;
  }
  if (n >= 3 && aStream.substr(0, 3) == "\xEF\xBB\xBF")
    return Utf8ToString(zerosToBlanks(aStream.substr(3)));
  // The code page is lossless, so testing the raw bytes is the same as decoding them, encoding the text back
  // and testing that.
  const Bytes bytes = zerosToBlanks(aStream);
  return IsValidUtf8Bytes(bytes) ? Utf8ToString(bytes) : AnsiToString(bytes);
}

String ReadFileAsWideString(StringView aFileName) {
  if (!FileExists(aFileName))
    return {};
  return ReadStreamText(detail::readWholeFile(aFileName));
}

String ReadFileShared(StringView aFileName) {
  return ReadFileAsWideString(aFileName);
}

String LoadTextFile(StringView aFileName, bool aRemoveBom) {
  String text = ReadFileAsWideString(aFileName);
  return aRemoveBom ? RemoveUtf8Bom(text) : text;
}

bool IsFileInUse(StringView aFileName) {
  const std::optional<std::string> native = detail::nativePath(aFileName);
  if (!native || !FileExists(aFileName))
    return false;
  constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = ::open(native->c_str(), O_RDWR | kFlags);
  if (fd < 0) {
    if (errno == ETXTBSY || errno == EBUSY)
      return true;
    // Not writable for us (permissions, a read-only file system): not "in use". The save fails at once with
    // the platform's error instead of waiting. A lock may still be probed through a reading descriptor.
    fd = ::open(native->c_str(), O_RDONLY | kFlags);
    if (fd < 0)
      return false;
  }
  const ProbeFd probe(fd);
  return lockedByOther(probe.get());
}

void SaveTextToFile(StringView aContent, StringView aFileName) {
  waitWhileInUse(aFileName);
  TnvsStringList list;
  list.SetText(aContent);
  list.SaveToFile(aFileName);
}

void SaveTextToFileEncoded(StringView aContent, StringView aFileName, const TEncoding* aEncoding) {
  waitWhileInUse(aFileName);
  if (!aEncoding)
    throw EnvsException(u"Encode do arquivo não definido");
  TnvsStringList list;
  list.SetText(aContent);
  list.SetWriteBOM(false);
  list.SaveToFile(aFileName, aEncoding); // the encoding form: no network-drive wait
}

void WaitForNetworkDrive() {
  TnvsRede rede;
  rede.LoadConfig();
  if (rede.Unidade().empty() || rede.Path().empty() || rede.CheckarUnidade())
    return;
  rede.Conectar();
  Clock& clock = CurrentClock();
  const auto start = clock.Monotonic();
  while (!rede.CheckarUnidade()) {
    if (clock.Monotonic() - start > kWaitLimit)
      throw EnvsRedeException(u"Timeout(30s)! A conexão de rede ainda não foi reestabelecida.");
    clock.Sleep(kPause); // a pause between tests instead of a 30-second busy loop
  }
}

Bytes TBOMPreamble::GetUTF8() {
  return Bytes("\xEF\xBB\xBF");
}

bool StartsWithPreamble(StringView aText, BytesView aPreamble, int32_t& aStart) {
  if (aPreamble.empty() || aText.size() < aPreamble.size())
    return false;
  for (std::size_t i = 0; i < aPreamble.size(); ++i)
    if (aText[i] != static_cast<unsigned char>(aPreamble[i]))
      return false;
  aStart = static_cast<int32_t>(aPreamble.size()) + 1;
  return true;
}

String RemoveUtf8Bom(StringView aText) {
  int32_t start = 0;
  if (StartsWithPreamble(aText, TBOMPreamble::GetUTF8(), start))
    return String(aText.substr(static_cast<std::size_t>(start) - 1));
  return String(aText);
}

String ApplicationFolder() {
  AppDirSlot& slot = appDirSlot();
  std::lock_guard guard(slot.lock);
  if (!slot.known) {
    slot.folder = executableFolder();
    slot.known = true;
  }
  return slot.folder;
}

void SetAppDir(StringView aFolder) {
  AppDirSlot& slot = appDirSlot();
  std::lock_guard guard(slot.lock);
  if (aFolder.empty()) {
    slot.folder = executableFolder();
  } else {
    slot.folder = String(aFolder);
    AddTrailingBackslash(slot.folder);
  }
  slot.known = true;
}

String GetAppDir() {
  String folder = ApplicationFolder();
  if (!DirectoryExistsEx(folder))
    throw EnvsDirNotFoundException::CreateFmt(u"Não foi possível encontrar o Diretório Atual: %s", {folder});
  return folder;
}

void AddTrailingBackslash(String& aPath) {
  if (!aPath.empty() && aPath.back() != u'/')
    aPath += u'/';
}

bool FileExists(StringView aFileName) {
  int error = 0;
  const std::optional<struct stat> info = statOf(aFileName, error);
  return info && !S_ISDIR(info->st_mode);
}

bool DirectoryExists(StringView aPath) {
  int error = 0;
  const std::optional<struct stat> info = statOf(aPath, error);
  return info && S_ISDIR(info->st_mode);
}

bool DirectoryExistsEx(StringView aPath) {
  int error = 0;
  const std::optional<struct stat> info = statOf(aPath, error);
  if (info)
    return S_ISDIR(info->st_mode); // stat follows links, so a dangling link is missing (ENOENT)
  switch (error) {
  case ENOENT:
  case ENOTDIR:
  case ENAMETOOLONG:
  case ELOOP:
  case EINVAL:
    return false;
  default:
    return true; // the folder may well be there; we only may not look (EACCES, EIO ...)
  }
}

String ExpandAppPath(StringView aName) {
  const String folder = GetAppDir();
  String result(aName);
  // An absolute name is never joined: "/app/" + "/x" would name "/x" under a wrong spelling.
  if (!hasDrivePart(aName)) {
    String joined = folder + String(aName);
    if (FileExists(joined) || DirectoryExistsEx(joined))
      result = std::move(joined);
  }
  if (DirectoryExists(result))
    AddTrailingBackslash(result);
  return result;
}

String ResolveAppPath(StringView aName) {
  if (hasDrivePart(aName))
    return String(aName);
  return GetAppDir() + String(aName);
}

} // namespace nvs
