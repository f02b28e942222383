// ZIP extraction over libzip: open with consistency checks, validate every entry name and type first,
// then stream each entry to its file.
#include "platform/shell/ZipExtract.h"

#include "platform/shell/detail/handles.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace nvs::platform::shell {

namespace fs = std::filesystem;

namespace {

// One entry that passed the checks: its archive index, its cleaned path, and whether its name
// ended in "/".
struct PlannedEntry {
  zip_uint64_t index;
  std::string path;  // relative to the target
  bool folder;
};

bool isLinkEntry(zip_t* aArchive, zip_uint64_t aIndex) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  // An entry whose attributes cannot be read is treated as no link; only entries marked as
  // Unix-made are examined.
  if (zip_file_get_external_attributes(aArchive, aIndex, 0, &system, &attributes) != 0)
    return false;
  // Unix archivers keep the file mode in the high half of the external attributes.
  return system == ZIP_OPSYS_UNIX && S_ISLNK(static_cast<mode_t>(attributes >> 16));
}

// The checking pass: it throws on the first bad entry, before ExtractZip writes anything.
std::vector<PlannedEntry> planEntries(zip_t* aArchive) {
  const zip_int64_t count = zip_get_num_entries(aArchive, 0);
  if (count < 0)
    throw ZipError(ZipErrorKind::NotAnArchive, "cannot count the entries");
  std::vector<PlannedEntry> plan;
  plan.reserve(static_cast<std::size_t>(count));
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    // ZIP_FL_ENC_GUESS: UTF-8 when flagged or valid, else CP437, always handed back as UTF-8.
    const char* name = zip_get_name(aArchive, index, ZIP_FL_ENC_GUESS);
    if (!name)
      throw ZipError(ZipErrorKind::NotAnArchive, "entry without a name");
    // Backslashes become slashes before the folder test, so "a\b\" counts as a folder too.
    std::string normalised(name);
    for (char& c : normalised)
      if (c == '\\')
        c = '/';
    const bool folder = !normalised.empty() && normalised.back() == '/';
    const std::optional<std::string> path = SafeEntryPath(normalised);
    // A name that reduces to the target itself is accepted only as a folder: "a/../" passes, while
    // "a/.." would write a file over the target and is refused.
    if (!path || (path->empty() && !folder))
      throw ZipError(ZipErrorKind::UnsafeEntry, std::string("entry outside the target: ") + name);
    if (isLinkEntry(aArchive, index))
      throw ZipError(ZipErrorKind::UnsafeEntry, std::string("link entry: ") + name);
    // The cleaned path is stored, so extraction never uses the raw name.
    plan.push_back({index, *path, folder});
  }
  return plan;
}

void makeFolders(const fs::path& aFolder) {
  std::error_code error;
  // Folders that already exist are no error here.
  fs::create_directories(aFolder, error);
  if (error)
    throw ZipError(ZipErrorKind::Write, aFolder.string() + ": " + error.message());
}

void extractEntry(zip_t* aArchive, const PlannedEntry& aEntry, const fs::path& aTarget) {
  const fs::path destination = aTarget / aEntry.path;
  if (aEntry.folder) {
    makeFolders(destination);
    return;
  }
  // The parent is made even when the archive has no folder entry for it.
  makeFolders(destination.parent_path());
  detail::ZipFilePtr entry(zip_fopen_index(aArchive, aEntry.index, 0));
  if (!entry)
    throw ZipError(ZipErrorKind::Read, aEntry.path + ": " + zip_strerror(aArchive));
  // O_NOFOLLOW: a link already lying at that name is not written through.
  detail::FdHandle file(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!file)
    throw ZipError(ZipErrorKind::Write, destination.string() + ": " + std::strerror(errno));
  char buffer[65536];
  for (;;) {
    const zip_int64_t got = zip_fread(entry.get(), buffer, sizeof buffer);
    if (got < 0)  // also a CRC mismatch, reported at the end of the data
      throw ZipError(ZipErrorKind::Read, aEntry.path + ": " + zip_file_strerror(entry.get()));
    if (got == 0)
      break;
    // Retries interrupted writes and continues after short ones until the whole chunk is on disk.
    for (std::size_t done = 0; done < static_cast<std::size_t>(got);) {
      const ssize_t written = ::write(file.get(), buffer + done, static_cast<std::size_t>(got) - done);
      if (written < 0 && errno == EINTR)
        continue;
      if (written < 0)
        throw ZipError(ZipErrorKind::Write, destination.string() + ": " + std::strerror(errno));
      done += static_cast<std::size_t>(written);
    }
  }
  // The close is checked because a delayed write error can show only here; on an earlier throw,
  // FdHandle closes the file without reporting.
  if (!file.close())
    throw ZipError(ZipErrorKind::Write, destination.string() + ": " + std::strerror(errno));
}

} // namespace

// Example: "a/./b/../c" keeps the steps "a" and "c" and gives "a/c"; "../x" and "a/../../x" climb
// above the target and give nothing.
std::optional<std::string> SafeEntryPath(std::string_view aName) {
  std::string name(aName);
  for (char& c : name)
    if (c == '\\')
      c = '/';
  if (!name.empty() && name.front() == '/')
    return std::nullopt;
  // Rejects names such as "C:foo" or "c:\x".
  const bool driveLetter = name.size() >= 2 && name[1] == ':' &&
                           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (driveLetter)
    return std::nullopt;
  std::vector<std::string> steps;
  std::size_t start = 0;
  // The test is "<=" so the text after the last slash is read; a trailing slash gives one more
  // empty step, which is dropped.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos)
      end = name.size();
    const std::string step = name.substr(start, end - start);
    if (step == "..") {
      if (steps.empty())
        return std::nullopt;
      steps.pop_back();
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
    start = end + 1;
  }
  std::string path;
  for (const std::string& step : steps)
    path += (path.empty() ? "" : "/") + step;
  return path;
}

void ExtractZip(const std::string& aArchive, const std::string& aTarget) {
  int openError = 0;
  // ZIP_CHECKCONS asks libzip for extra consistency checks of the archive when opening it.
  detail::ZipReaderPtr archive(zip_open(aArchive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &openError));
  if (!archive) {
    zip_error_t error;
    // zip_open reports only an error code; wrapping it in a zip_error_t gives its message, and
    // zip_error_fini releases it afterwards.
    zip_error_init_with_code(&error, openError);
    const std::string detail = aArchive + ": " + zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ZipError(ZipErrorKind::NotAnArchive, detail);
  }
  // Every entry is checked before the first byte is written.
  const std::vector<PlannedEntry> plan = planEntries(archive.get());
  // An empty target means the current folder.
  const fs::path target = aTarget.empty() ? fs::path(".") : fs::path(aTarget);
  // The target is made before the loop, so even an archive with no entries leaves it in place.
  makeFolders(target);
  for (const PlannedEntry& entry : plan)
    extractEntry(archive.get(), entry, target);
}

} // namespace nvs::platform::shell
