// Folder copy over std::filesystem, the one-level delete over readdir/lstat/unlink/rmdir, and staged
// files made with O_EXCL under a random name in the target's own folder (so the rename is atomic).
#include "platform/shell/ShellFiles.h"

#include "platform/shell/detail/handles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

namespace nvs::platform::shell {

namespace fs = std::filesystem;

namespace {

fs::path withoutTrailingSeparators(const fs::path& aPath) {
  std::string text = aPath.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/')
    text.pop_back();
  return text;
}

bool isInside(const fs::path& aInner, const fs::path& aOuter) {
  auto inner = aInner.begin();
  for (auto outer = aOuter.begin(); outer != aOuter.end(); ++outer, ++inner) {
    if (outer->empty())
      continue;  // the empty last element of a path ending in "/"
    if (inner == aInner.end() || *inner != *outer)
      return false;
  }
  return true;
}

std::string randomSuffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kAlphabet) - 2);
  std::string suffix(10, 'x');
  for (char& c : suffix)
    c = kAlphabet[pick(device)];
  return suffix;
}

} // namespace

std::error_code CopyFolderTree(const fs::path& aSource, const fs::path& aDest) {
  std::error_code error;
  const fs::path source = withoutTrailingSeparators(aSource);
  const fs::path dest = withoutTrailingSeparators(aDest);
  fs::path target = dest;
  if (fs::exists(dest, error)) {
    if (!fs::is_directory(dest, error))
      return error ? error : std::make_error_code(std::errc::not_a_directory);
    target = dest / source.filename();
  } else if (error) {
    return error;
  }
  const fs::path realSource = fs::weakly_canonical(source, error);
  if (error)
    return error;
  const fs::path realTarget = fs::weakly_canonical(target, error);
  if (error)
    return error;
  // Copying a folder into itself would never end.
  if (isInside(realTarget, realSource))
    return std::make_error_code(std::errc::invalid_argument);
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), error);
    if (error)
      return error;
  }
  // From the resolved source: a link naming the folder copies the folder, not the link.
  fs::copy(realSource, target,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks,
           error);
  return error;
}

void DeleteFolderOneLevel(const fs::path& aPath) noexcept {
  const std::string folder = aPath.string();
  if (detail::DirPtr dir{::opendir(folder.c_str())}) {
    while (const dirent* entry = ::readdir(dir.get())) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
        continue;
      const std::string path = folder + "/" + entry->d_name;
      struct stat info {};
      if (::lstat(path.c_str(), &info) != 0)
        continue;  // gone meanwhile: deliberately ignored
      // A link to a folder is removed as the link it is; rmdir only succeeds on an empty folder.
      if (S_ISDIR(info.st_mode))
        (void)::rmdir(path.c_str());  // failure deliberately ignored: a folder with content stays
      else
        (void)::unlink(path.c_str());  // failure deliberately ignored
    }
  }
  (void)::rmdir(folder.c_str());  // fails, deliberately silently, when something is left inside
}

StagedFile::StagedFile(const fs::path& aTarget) : target_(aTarget) {
  const fs::path folder = aTarget.has_parent_path() ? aTarget.parent_path() : fs::path(".");
  const std::string base = "." + aTarget.filename().string() + ".";
  for (int attempt = 0; attempt < 16; ++attempt) {
    staged_ = folder / (base + randomSuffix() + ".part");
    fd_ = ::open(staged_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ >= 0 || errno != EEXIST)
      break;
  }
  if (fd_ < 0)
    throw std::system_error(errno, std::generic_category(), "staged file");
}

StagedFile::~StagedFile() {
  if (fd_ >= 0)
    ::close(fd_);
  if (!committed_)
    (void)::unlink(staged_.c_str());  // the partial file must not stay; nothing more to do if it cannot go
}

void StagedFile::write(std::string_view aBytes) {
  while (!aBytes.empty()) {
    const ssize_t written = ::write(fd_, aBytes.data(), aBytes.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written < 0)
      throw std::system_error(errno, std::generic_category(), "staged file");
    aBytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void StagedFile::commit() {
  if (::fsync(fd_) != 0 || ::close(std::exchange(fd_, -1)) != 0)
    throw std::system_error(errno, std::generic_category(), "staged file");
  if (::rename(staged_.c_str(), target_.c_str()) != 0)
    throw std::system_error(errno, std::generic_category(), "staged file");
  committed_ = true;
}

} // namespace nvs::platform::shell
