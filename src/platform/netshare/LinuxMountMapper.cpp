// Mapping a share on Linux: mount (argument list, clean environment, no shell) puts it with CIFS on its
// drive's folder; the credentials go in a 0600 file that is wiped and removed as soon as mount returns.
#include "platform/netshare/LinuxMountMapper.h"

#include "platform/netshare/detail/handles.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

namespace nvs::platform::netshare {

namespace {

using detail::UniqueFd;

constexpr std::size_t kMaxDiagnostics = 64 * 1024;

bool holdsLineBreakOrNul(const std::string& aText) {
  return aText.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

char lowerLetter(char aDrive) {
  return (aDrive >= 'A' && aDrive <= 'Z') ? static_cast<char>(aDrive + 32) : aDrive;
}

bool writeAll(int aFd, std::string_view aData) {
  while (!aData.empty()) {
    const ssize_t n = ::write(aFd, aData.data(), aData.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    aData.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The credentials file mount reads: owner-only, random name, overwritten and removed when it goes.
class CredentialsFile {
public:
  static std::optional<CredentialsFile> create(const std::string& aFolder, const Credentials& aCredentials) {
    std::string pattern = aFolder;
    if (pattern.empty() || pattern.back() != '/')
      pattern += '/';
    pattern += "nvs-cifs-XXXXXX";
    UniqueFd fd(mkostemp(pattern.data(), O_CLOEXEC)); // mkostemp creates the file 0600 and O_EXCL
    if (!fd)
      return std::nullopt;
    CredentialsFile file(std::move(fd), pattern);
    std::string contents = fileContents(aCredentials);
    file.size_ = contents.size();
    const bool written =
        ::fchmod(file.fd_.get(), S_IRUSR | S_IWUSR) == 0 && writeAll(file.fd_.get(), contents);
    explicit_bzero(contents.data(), contents.size());
    if (!written)
      return std::nullopt;
    return file;
  }

  CredentialsFile(CredentialsFile&& aOther) noexcept
      : fd_(std::move(aOther.fd_)), path_(std::move(aOther.path_)), size_(aOther.size_) {
    aOther.path_.clear();
  }
  CredentialsFile& operator=(CredentialsFile&&) = delete;
  ~CredentialsFile() {
    if (path_.empty())
      return;
    if (fd_) {
      const std::string zeros(size_, '\0');
      // Overwriting is best effort: the file is removed next whatever happens.
      if (::lseek(fd_.get(), 0, SEEK_SET) == 0 && writeAll(fd_.get(), zeros))
        ::fsync(fd_.get());
    }
    ::unlink(path_.c_str());
  }

  const std::string& path() const { return path_; }

private:
  CredentialsFile(UniqueFd aFd, std::string aPath) : fd_(std::move(aFd)), path_(std::move(aPath)) {}

  // A user written "DOMAIN\user" carries its domain, which mount takes on a line of its own.
  static std::string fileContents(const Credentials& aCredentials) {
    std::string user = aCredentials.user();
    std::string contents;
    const std::size_t slash = user.find('\\');
    if (slash != std::string::npos) {
      contents += "domain=" + user.substr(0, slash) + "\n";
      user.erase(0, slash + 1);
    }
    contents += "username=" + user + "\n";
    contents += "password=";
    contents += aCredentials.password();
    contents += "\n";
    return contents;
  }

  UniqueFd fd_;
  std::string path_;
  std::size_t size_ = 0;
};

std::string credentialsFolder(const std::string& aConfigured) {
  if (!aConfigured.empty())
    return aConfigured;
  // The file's path goes into a mount option, where a comma would end it.
  const char* tmp = std::getenv("TMPDIR");
  if (tmp && tmp[0] == '/' && std::string_view(tmp).find(',') == std::string_view::npos)
    return tmp;
  return "/tmp";
}

struct RunResult {
  int spawnError = 0;
  bool timedOut = false;
  int exitStatus = 0;
  std::string output;
};

void readUntilEnd(int aFd, pid_t aChild, std::chrono::milliseconds aTimeout, RunResult& aResult) {
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      aResult.timedOut = true;
      ::kill(-aChild, SIGKILL); // the child leads its own session, so this reaches only what it started
      return;
    }
    pollfd entry{aFd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      continue;
    const ssize_t n = ::read(aFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    if (aResult.output.size() < kMaxDiagnostics)
      aResult.output.append(buffer, static_cast<std::size_t>(n));
  }
}

// Runs aProgram with aArguments, no shell, no terminal, stdin from /dev/null and a fixed environment; what it
// writes on stdout and stderr is kept for classification, never logged.
RunResult runProgram(const std::string& aProgram, const std::vector<std::string>& aArguments,
                     std::chrono::milliseconds aTimeout) {
  RunResult result;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    result.spawnError = errno;
    return result;
  }
  UniqueFd readEnd(pipeFds[0]);
  UniqueFd writeEnd(pipeFds[1]);

  detail::SpawnFileActions actions;
  detail::SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok()) {
    result.spawnError = ENOMEM;
    return result;
  }
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 1);
  posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 2);
  sigset_t noSignals;
  sigset_t allSignals;
  sigemptyset(&noSignals);
  sigfillset(&allSignals);
  posix_spawnattr_setsigmask(attributes.get(), &noSignals);
  posix_spawnattr_setsigdefault(attributes.get(), &allSignals);
  // A session of its own: no controlling terminal, so nothing can stop to prompt for a password.
  posix_spawnattr_setflags(attributes.get(),
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const std::string& argument : aArguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::string path = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  std::string locale = "LC_ALL=C"; // the diagnostics are classified by their English texts
  char* envp[] = {path.data(), locale.data(), nullptr};

  pid_t child = 0;
  result.spawnError =
      posix_spawn(&child, aProgram.c_str(), actions.get(), attributes.get(), argv.data(), envp);
  if (result.spawnError != 0)
    return result;
  writeEnd.reset();
  readUntilEnd(readEnd.get(), child, aTimeout, result);

  int status = 0;
  pid_t reaped = -1;
  do {
    reaped = ::waitpid(child, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  if (reaped != child) {
    // A host that ignores SIGCHLD gets no status back; an unknown outcome must not read as success.
    result.exitStatus = -1;
    return result;
  }
  if (WIFEXITED(status))
    result.exitStatus = WEXITSTATUS(status);
  else
    result.exitStatus = 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return result;
}

bool containsNoCase(std::string_view aText, std::string_view aNeedle) {
  return std::search(aText.begin(), aText.end(), aNeedle.begin(), aNeedle.end(),
                     [](char a, char b) { return lowerLetter(a) == lowerLetter(b); }) != aText.end();
}

// mount.cifs reports the kernel's errno as "mount error(N)".
std::optional<int> kernelError(std::string_view aDiagnostics) {
  constexpr std::string_view kMarker = "mount error(";
  const std::size_t at = aDiagnostics.find(kMarker);
  if (at == std::string_view::npos)
    return std::nullopt;
  int value = 0;
  bool digits = false;
  for (std::size_t i = at + kMarker.size();
       i < aDiagnostics.size() && aDiagnostics[i] >= '0' && aDiagnostics[i] <= '9'; ++i) {
    value = value * 10 + (aDiagnostics[i] - '0');
    digits = true;
    if (value > 100000)
      return std::nullopt;
  }
  if (!digits)
    return std::nullopt;
  return value;
}

int codeOfKernelError(int aErrno) {
  switch (aErrno) {
  case EACCES: // the server refused the user or the password
    return wnet::kLogonFailure;
  case EPERM:
    return wnet::kAccessDenied;
  case ENOENT:
  case ENXIO:
  case ENETUNREACH:
  case ETIMEDOUT:
  case ECONNREFUSED:
  case EHOSTDOWN:
  case EHOSTUNREACH:
    return wnet::kBadNetPath;
  case EBUSY:
    return wnet::kBusy;
  default:
    return wnet::kExtendedError;
  }
}

int mountFolderMode(const std::string& aFolder) {
  struct stat info {};
  return ::stat(aFolder.c_str(), &info) == 0 ? static_cast<int>(info.st_mode) : 0;
}

} // namespace

LinuxMountMapper::LinuxMountMapper() : LinuxMountMapper(Options{}) {}

LinuxMountMapper::LinuxMountMapper(Options aOptions) : options_(std::move(aOptions)) {}

void LinuxMountMapper::setDriveFolder(char aDrive, std::string aFolder) {
  if (!IsDriveLetter(aDrive))
    return;
  std::lock_guard guard(lock_);
  folders_[lowerLetter(aDrive)] = std::move(aFolder);
}

std::string LinuxMountMapper::driveFolder(char aDrive) const {
  if (!IsDriveLetter(aDrive))
    return {};
  std::lock_guard guard(lock_);
  const auto found = folders_.find(lowerLetter(aDrive));
  if (found != folders_.end())
    return found->second;
  std::string folder = options_.mountRoot;
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  return folder + lowerLetter(aDrive);
}

std::vector<std::string> LinuxMountMapper::mountArguments(const std::string& aSource,
                                                          const std::string& aFolder,
                                                          const std::string& aCredentialsFile) const {
  // Without a user and password the process's own identity is the closest thing to the logged-on user:
  // its Kerberos ticket. Asking for a password is never an option here.
  const std::string options = aCredentialsFile.empty() ? "sec=krb5" : "credentials=" + aCredentialsFile;
  return {"mount", "-t", "cifs", aSource, aFolder, "-o", options};
}

int LinuxMountMapper::addConnection(const std::string& aRemote, char aDrive,
                                    const Credentials* aCredentials) {
  if (!IsDriveLetter(aDrive))
    return wnet::kBadDevice;
  const std::optional<std::string> source = UncToMountSource(aRemote);
  if (!source)
    return wnet::kBadNetName;
  const std::string folder = driveFolder(aDrive);
  if (!S_ISDIR(mountFolderMode(folder)))
    return wnet::kBadDevice;
  if (IsMountPoint(folder))
    return wnet::kAlreadyAssigned;

  // A line break would start another line of the credentials file; such a password cannot be passed.
  if (aCredentials &&
      (holdsLineBreakOrNul(aCredentials->user()) || holdsLineBreakOrNul(aCredentials->password())))
    return wnet::kLogonFailure;
  const std::optional<CredentialsFile> credentials =
      aCredentials ? CredentialsFile::create(credentialsFolder(options_.credentialsFolder), *aCredentials)
                   : std::optional<CredentialsFile>();
  if (aCredentials && !credentials)
    return wnet::kExtendedError;
  const RunResult run =
      runProgram(options_.mountProgram,
                 mountArguments(*source, folder, credentials ? credentials->path() : ""), options_.timeout);
  if (run.spawnError == ENOENT || run.spawnError == EACCES || run.spawnError == ENOEXEC)
    return wnet::kBadProvider;
  if (run.spawnError != 0)
    return wnet::kExtendedError;
  if (run.timedOut)
    return wnet::kBadNetPath;
  if (run.exitStatus == 0)
    return wnet::kNoError;
  if (run.exitStatus < 0)
    return wnet::kUnexpectedNetError; // the mount may have worked: the caller's test of the drive tells
  return ClassifyMountFailure(run.exitStatus, run.output);
}

int LinuxMountMapper::cancelConnection(char aDrive, bool aForce) {
  if (!IsDriveLetter(aDrive))
    return wnet::kBadDevice;
  const std::string folder = driveFolder(aDrive);
  if (::umount2(folder.c_str(), aForce ? MNT_FORCE : 0) == 0)
    return wnet::kNoError;
  switch (errno) {
  case EPERM:
    return wnet::kAccessDenied;
  case EINVAL:
  case ENOENT:
    return wnet::kNotConnected;
  case EBUSY:
    return wnet::kDeviceInUse;
  default:
    return wnet::kExtendedError;
  }
}

bool LinuxMountMapper::driveRootExists(char aDrive) {
  if (!IsDriveLetter(aDrive))
    return false;
  return IsMountPoint(driveFolder(aDrive));
}

int ClassifyMountFailure(int aExitStatus, std::string_view aDiagnostics) {
  if (const std::optional<int> error = kernelError(aDiagnostics))
    return codeOfKernelError(*error);
  if (containsNoCase(aDiagnostics, "only root") || containsNoCase(aDiagnostics, "permission denied"))
    return wnet::kAccessDenied;
  if (containsNoCase(aDiagnostics, "could not resolve") || containsNoCase(aDiagnostics, "resolve address"))
    return wnet::kBadNetPath;
  if (containsNoCase(aDiagnostics, "busy"))
    return wnet::kBusy;
  if (containsNoCase(aDiagnostics, "mount point does not exist"))
    return wnet::kBadDevice;
  (void)aExitStatus; // mount's exit codes do not tell these cases apart; the text does
  return wnet::kExtendedError;
}

bool IsMountPoint(const std::string& aFolder) {
  if (aFolder.empty() || aFolder.find('\0') != std::string::npos)
    return false;
#ifdef STATX_ATTR_MOUNT_ROOT
  struct statx info {};
  if (::statx(AT_FDCWD, aFolder.c_str(), 0, STATX_TYPE, &info) != 0 || !S_ISDIR(info.stx_mode))
    return false;
  if (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
    return (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
  struct stat self {};
  struct stat parent {};
  if (::stat(aFolder.c_str(), &self) != 0 || !S_ISDIR(self.st_mode))
    return false;
  if (::stat((aFolder + "/..").c_str(), &parent) != 0)
    return false;
  return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

} // namespace nvs::platform::netshare
