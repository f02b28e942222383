// Temporary and special folders from the platform's conventions (TMPDIR, HOME, XDG base directories and
// user-dirs.dirs), and the browse hook with its cancelled default.
#include "platform/shell/ShellFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

namespace nvs::platform::shell {

namespace {

// An unset and an empty variable both give "", so callers treat the two alike through isAbsolute.
std::string environment(const char* aName) {
  const char* value = std::getenv(aName);
  return value ? std::string(value) : std::string();
}

bool isAbsolute(const std::string& aPath) { return !aPath.empty() && aPath.front() == '/'; }

// A lone "/" is kept so the root stays a path; "/tmp//" becomes "/tmp".
std::string withoutTrailingSlashes(std::string aPath) {
  while (aPath.size() > 1 && aPath.back() == '/')
    aPath.pop_back();
  return aPath;
}

// Makes every missing folder of an absolute path, private to the user. Returns 0 or the errno.
int makeFolders(const std::string& aPath) {
  // Makes each prefix that ends before a slash, starting after the leading one, then the whole
  // string on the npos round: for "/a/b" it tries "/a", then "/a/b". EEXIST is accepted, so
  // parents that already exist pass.
  for (std::size_t slash = aPath.find('/', 1);; slash = aPath.find('/', slash + 1)) {
    const std::string prefix = aPath.substr(0, slash);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
      return errno;
    if (slash == std::string::npos)
      return 0;
  }
}

// The per-user folder under aBase: made when missing, else it must be ours and not a link.
// Returns 0 or the errno that explains why it cannot be used.
int preparePrivateFolder(const std::string& aBase, const std::string& aFolder) {
  // The base is made first because it may be a TMPDIR that does not exist yet.
  if (int error = makeFolders(aBase))
    return error;
  if (::mkdir(aFolder.c_str(), 0700) != 0 && errno != EEXIST)
    return errno;
  struct stat info {};
  // lstat rather than stat, so a symbolic link at the name is seen as the link and not as the
  // folder it points to.
  if (::lstat(aFolder.c_str(), &info) != 0)
    return errno;
  if (!S_ISDIR(info.st_mode))
    return ENOTDIR;  // a file or a link planted under the name
  if (info.st_uid != ::geteuid())
    return EACCES;  // someone else's folder: never write into it
  // chmod runs only when the permission bits differ from 0700; a folder left at 0755, for example,
  // is narrowed.
  if ((info.st_mode & 07777) != 0700 && ::chmod(aFolder.c_str(), 0700) != 0)
    return errno;
  return 0;
}

std::string passwordDatabaseHome() {
  // getpwuid_r stores the entry's strings in this buffer; a failed lookup or no entry gives "",
  // which HomeFolder passes on.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
    return {};
  return found->pw_dir;
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: a quoted value that is "$HOME/..." or an absolute path.
std::string userDirsDocuments(const std::string& aHome) {
  // A relative or unset XDG_CONFIG_HOME falls back to ~/.config, by the same rule
  // localAppDataFolder applies to XDG_DATA_HOME.
  std::string config = environment("XDG_CONFIG_HOME");
  if (!isAbsolute(config))
    config = aHome + "/.config";
  std::ifstream file(config + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  // Only the first line that starts with the key after leading blanks decides; a malformed value
  // there ends the search with "" instead of reading further lines.
  while (std::getline(file, line)) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0)
      continue;
    std::string value = line.substr(start + key.size());
    // Trailing blanks and the CR of a CRLF line are cut before the quotes are checked.
    const auto end = value.find_last_not_of(" \t\r");
    value = end == std::string::npos ? std::string() : value.substr(0, end + 1);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
      return {};
    value = value.substr(1, value.size() - 2);
    // Only a leading "$HOME" is expanded: with home "/home/u", "$HOME/Docs" gives "/home/u/Docs";
    // any other variable makes the value relative and so rejected.
    if (value.compare(0, 5, "$HOME") == 0)
      return withoutTrailingSlashes(aHome + value.substr(5));
    return isAbsolute(value) ? withoutTrailingSlashes(value) : std::string();
  }
  return {};
}

std::string documentsFolder() {
  const std::string home = HomeFolder();
  if (home.empty())
    return {};
  // A configured documents folder is returned without checking that it exists.
  if (std::string configured = userDirsDocuments(home); !configured.empty())
    return configured;
  const std::string documents = home + "/Documents";
  struct stat info {};
  // stat follows links, so a ~/Documents that is a link to a folder counts as the folder.
  if (::stat(documents.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    return documents;
  return home;
}

std::string localAppDataFolder() {
  const std::string dataHome = environment("XDG_DATA_HOME");
  if (isAbsolute(dataHome))  // the XDG rule: a relative value is ignored
    return withoutTrailingSlashes(dataHome);
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.local/share";
}

// The default hook ignores the title and flags and gives "", the result of a cancelled dialog.
std::string cancelledBrowse(const std::string&, int) { return {}; }

std::atomic<BrowseForFolderHook>& browseHook() {
  // A function-local static exists from its first use, whatever the order of static
  // initialisation; being atomic, the pointer can be swapped on one thread while another calls
  // through it.
  static std::atomic<BrowseForFolderHook> hook{&cancelledBrowse};
  return hook;
}

} // namespace

std::string PrivateTempFolder() {
  // TMPDIR is tried first when it is absolute; /tmp is always the last candidate.
  std::vector<std::string> bases;
  if (std::string tmpdir = environment("TMPDIR"); isAbsolute(tmpdir))
    bases.push_back(withoutTrailingSlashes(tmpdir));
  bases.emplace_back("/tmp");
  const std::string name = "fendragovx-" + std::to_string(::geteuid());
  int error = 0;
  for (const std::string& base : bases) {
    // For base "/" the folder is "/name" and not "//name".
    const std::string folder = (base == "/" ? std::string() : base) + "/" + name;
    // error keeps each failure, so the exception carries the reason the last candidate failed.
    error = preparePrivateFolder(base, folder);
    if (error == 0)
      return folder + "/";
  }
  throw std::system_error(error, std::generic_category(), "temporary folder");
}

std::string HomeFolder() {
  const std::string home = environment("HOME");
  if (isAbsolute(home))
    return withoutTrailingSlashes(home);
  // Reached when HOME is unset, empty or relative.
  return withoutTrailingSlashes(passwordDatabaseHome());
}

std::string SpecialFolderPath(SpecialFolder aFolder) {
  switch (aFolder) {
  case SpecialFolder::Documents:
    return documentsFolder();
  case SpecialFolder::CommonAppData:
    return "/var/lib";
  case SpecialFolder::LocalAppData:
    return localAppDataFolder();
  case SpecialFolder::ProgramFiles:
    return "/opt";
  case SpecialFolder::CommonDocuments:
    return "/srv";
  }
  // Reached only by a value outside the enumerators, such as one cast from an int.
  return {};
}

std::optional<SpecialFolder> SpecialFolderFromCsidl(int aCsidl) {
  switch (aCsidl) {
  case 0x05:  // CSIDL_PERSONAL
    return SpecialFolder::Documents;
  case 0x23:  // CSIDL_COMMON_APPDATA
    return SpecialFolder::CommonAppData;
  case 0x1C:  // CSIDL_LOCAL_APPDATA
    return SpecialFolder::LocalAppData;
  case 0x26:  // CSIDL_PROGRAM_FILES
    return SpecialFolder::ProgramFiles;
  case 0x2E:  // CSIDL_COMMON_DOCUMENTS
    return SpecialFolder::CommonDocuments;
  default:
    return std::nullopt;
  }
}

BrowseForFolderHook SetBrowseForFolderHook(BrowseForFolderHook aHook) {
  // A nullptr request installs the default; the default is reported as nullptr, so a caller never
  // sees the internal function and can hand the returned value back to restore the previous state.
  BrowseForFolderHook previous = browseHook().exchange(aHook ? aHook : &cancelledBrowse);
  return previous == &cancelledBrowse ? nullptr : previous;
}

// Never calls a null pointer, because SetBrowseForFolderHook replaces nullptr with the default.
std::string BrowseForFolder(const std::string& aTitle, int aFlags) { return browseHook().load()(aTitle, aFlags); }

} // namespace nvs::platform::shell
