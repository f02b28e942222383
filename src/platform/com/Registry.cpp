// The registry files: a small ".reg"-like text per root, rewritten whole under an advisory lock and replaced
// by rename, so a crash or a concurrent reader never sees half a tree.
#include "platform/com/Registry.h"

#include "platform/com/ErrorInfo.h"

#include "base/nvsFormat.h"
#include "base/nvsText.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace nvs::platform::com {
namespace {

constexpr std::string_view kHeader = "FendraGovX registry 1";

struct FileOverrides {
  std::mutex lock;
  std::filesystem::path user;
  std::filesystem::path machine;
};

FileOverrides& overrides() {
  static FileOverrides instance;
  return instance;
}

std::filesystem::path userConfigFolder() {
  // The XDG base-directory rule: XDG_CONFIG_HOME only when absolute, else ~/.config.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
    return xdg;
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return std::filesystem::path(home) / ".config";
  return {};
}

// Key and value names compare through nvs::SameText, so "CLSID" and "Clsid" name the same key.
bool sameName(std::u16string_view aLeft, std::u16string_view aRight) {
  return nvs::SameText(aLeft, aRight);
}

// Splits "A\B\C" into its first name and the rest.
std::pair<std::u16string_view, std::u16string_view> splitFirst(std::u16string_view aPath) {
  // For "CLSID\{x}\InprocServer32" this yields "CLSID" and "{x}\InprocServer32". A path without a
  // backslash is its own first name with an empty rest, which ends the walks of find and create.
  const std::size_t slash = aPath.find(u'\\');
  if (slash == std::u16string_view::npos)
    return {aPath, {}};
  return {aPath.substr(0, slash), aPath.substr(slash + 1)};
}

// Reports through ReportFailure, with the file's path in the description whenever there is one.
HRESULT fail(const std::filesystem::path& aFile, std::u16string_view aWhat) {
  if (aFile.empty())
    return ReportFailure(u"Falha no registro: " + String(aWhat));
  return ReportFailure(
      nvs::Format(u"Falha no registro %s: %s", {nvs::Utf8ToString(aFile.string()), String(aWhat)}));
}

// Must run right after the failing call, before close or any other call can overwrite errno.
std::u16string systemError() {
  return nvs::Utf8ToString(std::strerror(errno));
}

// ---- text form ----

void writeQuoted(std::string& aOut, std::u16string_view aText) {
  // Escapes exactly the four characters that readQuoted decodes. Every other byte, UTF-8 sequences
  // included, goes out as it is, so a text comes back unchanged when the file is read.
  aOut += '"';
  for (char c : nvs::StringToUtf8(aText)) {
    switch (c) {
    case '\\':
      aOut += "\\\\";
      break;
    case '"':
      aOut += "\\\"";
      break;
    case '\n':
      aOut += "\\n";
      break;
    case '\r':
      aOut += "\\r";
      break;
    default:
      aOut += c;
    }
  }
  aOut += '"';
}

// Writes aKey's section, then those of its subkeys depth first, each under its full path, e.g.
// "[CLSID\{x}\InprocServer32]". The root is called with an empty path, so it gets no section and
// its subkeys' paths start with their bare names. A key without values still gets its header line,
// so an empty key survives a rewrite.
void writeKey(std::string& aOut, const RegistryKey& aKey, const std::u16string& aPath) {
  if (!aPath.empty()) {
    aOut += '[';
    aOut += nvs::StringToUtf8(aPath);
    aOut += "]\n";
    for (const auto& value : aKey.values()) {
      // The default value is written as a bare @, and parseTree maps @ back to the empty name.
      if (value.name.empty())
        aOut += '@';
      else
        writeQuoted(aOut, value.name);
      aOut += '=';
      writeQuoted(aOut, value.data);
      aOut += '\n';
    }
  }
  for (const auto& sub : aKey.subKeys())
    writeKey(aOut, *sub, aPath.empty() ? sub->name() : aPath + u"\\" + sub->name());
}

// Reads a quoted text at aPos; advances aPos past the closing quote.
std::optional<std::u16string> readQuoted(const std::string& aLine, std::size_t& aPos) {
  // Returns nullopt for a missing opening quote, an unknown escape, a backslash at the end of the
  // line or an unclosed text. parseTree counts each of these as a bad line.
  if (aPos >= aLine.size() || aLine[aPos] != '"')
    return std::nullopt;
  std::string bytes;
  for (++aPos; aPos < aLine.size(); ++aPos) {
    char c = aLine[aPos];
    if (c == '"') {
      ++aPos;
      return nvs::Utf8ToString(bytes);
    }
    if (c == '\\') {
      if (++aPos >= aLine.size())
        return std::nullopt;
      switch (aLine[aPos]) {
      case '\\':
        c = '\\';
        break;
      case '"':
        c = '"';
        break;
      case 'n':
        c = '\n';
        break;
      case 'r':
        c = '\r';
        break;
      default:
        return std::nullopt;
      }
    }
    bytes += c;
  }
  return std::nullopt;
}

// Parses the text of a file into aTree; returns the number of the first bad line, or 0.
std::size_t parseTree(const std::string& aText, RegistryKey& aTree) {
  std::size_t number = 0;
  RegistryKey* current = nullptr;
  for (std::size_t start = 0; start < aText.size();) {
    std::size_t end = aText.find('\n', start);
    if (end == std::string::npos)
      end = aText.size();
    std::string line = aText.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back(); // a file edited with CR LF line ends reads the same
    start = end + 1;
    ++number;
    if (number == 1) {
      if (line != kHeader)
        return 1;
      continue;
    }
    if (line.empty())
      continue;
    if (line.front() == '[') {
      // A section needs at least one character between the brackets, so "[]" is bad. create also
      // refuses a path with an empty name, such as one with a doubled backslash, or one with a
      // control character, and such a line is reported too.
      if (line.back() != ']' || line.size() < 3)
        return number;
      // Sections may repeat or come in any order: create finds an existing key, and later values
      // are added to it.
      current = aTree.create(nvs::Utf8ToString(line.substr(1, line.size() - 2)));
      if (!current)
        return number;
      continue;
    }
    // A value line before the first section has no key to go to.
    if (!current)
      return number;
    std::size_t pos = 0;
    std::u16string name;
    if (line[0] == '@') {
      pos = 1;
    } else {
      auto quoted = readQuoted(line, pos);
      // A quoted empty name is refused because the default value is only ever written as @.
      if (!quoted || quoted->empty())
        return number;
      name = *quoted;
    }
    if (pos >= line.size() || line[pos] != '=')
      return number;
    ++pos;
    auto data = readQuoted(line, pos);
    // Nothing may follow the closing quote of the data.
    if (!data || pos != line.size())
      return number;
    // A name repeated within one section replaces the earlier data through setValue.
    current->setValue(name, *data);
  }
  return 0;
}

HRESULT readFile(const std::filesystem::path& aFile, RegistryKey& aTree) {
  // Cleared first, so every return leaves either the parsed tree or an empty one, never a stale or
  // partial tree.
  aTree = RegistryKey();
  const int fd = ::open(aFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT)
      return S_OK; // a root nobody wrote yet is empty
    return fail(aFile, systemError());
  }
  std::string text;
  char buffer[16384];
  ssize_t n;
  // Reads until read returns 0 at end of file. An interrupted read is retried; any other error
  // fails after the descriptor is closed.
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      const std::u16string why = systemError();
      ::close(fd);
      return fail(aFile, why);
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // An empty file reads like a missing one, as an empty tree. Any other content must begin with
  // the header.
  if (text.empty())
    return S_OK;
  if (const std::size_t bad = parseTree(text, aTree); bad != 0) {
    aTree = RegistryKey();
    return fail(aFile, nvs::Format(u"conteúdo inválido na linha %d", {static_cast<int64_t>(bad)}));
  }
  return S_OK;
}

// Loops because write may take fewer bytes than asked. A return of 0 counts as failure, so the
// loop cannot spin without progress.
bool writeAll(int aFd, const std::string& aText) {
  std::size_t done = 0;
  while (done < aText.size()) {
    const ssize_t n = ::write(aFd, aText.data() + done, aText.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

} // namespace

// ---- file locations ----

std::filesystem::path RegistryFile(RegistryRoot aRoot) {
  // An override wins. Otherwise the user root lies under the XDG config folder, and its path is
  // empty when no such folder is known.
  auto& o = overrides();
  std::lock_guard guard(o.lock);
  if (aRoot == RegistryRoot::CurrentUser) {
    if (!o.user.empty())
      return o.user;
    const std::filesystem::path config = userConfigFolder();
    return config.empty() ? config : config / "FendraGovX" / "registry" / "HKEY_CURRENT_USER.reg";
  }
  if (!o.machine.empty())
    return o.machine;
  return "/etc/FendraGovX/registry/HKEY_LOCAL_MACHINE.reg";
}

void SetRegistryFile(RegistryRoot aRoot, const std::filesystem::path& aFile) {
  auto& o = overrides();
  std::lock_guard guard(o.lock);
  (aRoot == RegistryRoot::CurrentUser ? o.user : o.machine) = aFile;
}

// ---- keys ----

RegistryKey::RegistryKey(std::u16string aName) : name_(std::move(aName)) {}

// Linear scan in insertion order. create, and through it parseTree, never add a second key whose
// name matches an existing one.
RegistryKey* RegistryKey::child(std::u16string_view aName) const {
  for (const auto& sub : subKeys_)
    if (sameName(sub->name_, aName))
      return sub.get();
  return nullptr;
}

const RegistryKey* RegistryKey::find(std::u16string_view aPath) const {
  // The non-const find changes nothing, so casting away const only reuses it.
  return const_cast<RegistryKey*>(this)->find(aPath);
}

RegistryKey* RegistryKey::find(std::u16string_view aPath) {
  RegistryKey* key = this;
  // Once a name is missing, key becomes null and the loop ends. An empty path returns this key
  // itself.
  while (key && !aPath.empty()) {
    auto [first, rest] = splitFirst(aPath);
    key = key->child(first);
    aPath = rest;
  }
  return key;
}

// Walks like find but adds each missing key with the case it is given. Example: on an empty tree,
// create("A\b") adds A and then b under it, and a second create("a\B") returns that same b.
RegistryKey* RegistryKey::create(std::u16string_view aPath) {
  RegistryKey* key = this;
  while (!aPath.empty()) {
    auto [first, rest] = splitFirst(aPath);
    // A control character in a key name would break the line-based file.
    if (first.empty() || std::any_of(first.begin(), first.end(), [](char16_t c) { return c < u' '; }))
      return nullptr;
    RegistryKey* next = key->child(first);
    if (!next) {
      key->subKeys_.push_back(std::make_unique<RegistryKey>(std::u16string(first)));
      next = key->subKeys_.back().get();
    }
    key = next;
    aPath = rest;
  }
  return key;
}

// Splits at the last backslash: for "A\B\C" the parent is find("A\B") and the name is "C". A path
// ending in a backslash has an empty last name and removes nothing. Erasing the unique_ptr frees
// the whole subtree.
bool RegistryKey::remove(std::u16string_view aPath) {
  const std::size_t slash = aPath.rfind(u'\\');
  RegistryKey* parent = slash == std::u16string_view::npos ? this : find(aPath.substr(0, slash));
  const std::u16string_view last = slash == std::u16string_view::npos ? aPath : aPath.substr(slash + 1);
  if (!parent || last.empty())
    return false;
  for (auto it = parent->subKeys_.begin(); it != parent->subKeys_.end(); ++it) {
    if (sameName((*it)->name_, last)) {
      parent->subKeys_.erase(it);
      return true;
    }
  }
  return false;
}

std::optional<std::u16string> RegistryKey::value(std::u16string_view aName) const {
  for (const auto& value : values_)
    if (sameName(value.name, aName))
      return value.data;
  return std::nullopt;
}

// Replaces the data in place, keeping the name's first-written case and its position, so a rewrite
// keeps the order of values. A new name goes at the end.
void RegistryKey::setValue(std::u16string_view aName, std::u16string_view aData) {
  for (auto& value : values_) {
    if (sameName(value.name, aName)) {
      value.data = aData;
      return;
    }
  }
  values_.push_back({std::u16string(aName), std::u16string(aData)});
}

bool RegistryKey::removeValue(std::u16string_view aName) {
  for (auto it = values_.begin(); it != values_.end(); ++it) {
    if (sameName(it->name, aName)) {
      values_.erase(it);
      return true;
    }
  }
  return false;
}

// ---- reading and editing ----

HRESULT ReadRegistry(RegistryRoot aRoot, RegistryKey& aTree) {
  // A user root with no known folder reads as an empty tree rather than failing.
  const std::filesystem::path file = RegistryFile(aRoot);
  if (file.empty()) {
    aTree = RegistryKey();
    return S_OK;
  }
  // Path conversions and string building can throw; the handler turns that into a reported
  // failure.
  try {
    return readFile(file, aTree);
  } catch (const std::exception& e) {
    return fail(file, nvs::Utf8ToString(e.what()));
  }
}

// The file is resolved once here, so an override set later does not move an edit already made.
RegistryEdit::RegistryEdit(RegistryRoot aRoot) : root_(aRoot), file_(RegistryFile(aRoot)) {}

RegistryEdit::~RegistryEdit() {
  if (lockFd_ >= 0)
    ::close(lockFd_); // closing releases the flock
}

// Order matters. The folder must exist before the lock file can be made, and the lock is taken
// before the read, so two edits of one root run one after the other and neither loses the other's
// changes. The lock sits on a separate ".lock" file because commit replaces the registry file by
// rename, and a lock held on the old file would not cover the new one.
HRESULT RegistryEdit::open() {
  if (file_.empty())
    return fail(file_, u"pasta de configuração do usuário indeterminada (nem XDG_CONFIG_HOME nem HOME indicam "
                       u"uma pasta absoluta)");
  try {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    if (ec)
      return fail(file_, nvs::Format(u"não foi possível criar a pasta %s: %s",
                                     {nvs::Utf8ToString(file_.parent_path().string()),
                                      nvs::Utf8ToString(ec.message())}));
    const std::string lockName = file_.string() + ".lock";
    lockFd_ = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd_ < 0)
      return fail(file_, systemError());
    // Blocks until every other holder has closed its lock descriptor; only an interruption by a
    // signal is retried.
    while (::flock(lockFd_, LOCK_EX) != 0) {
      if (errno != EINTR)
        return fail(file_, systemError());
    }
    return readFile(file_, tree_);
  } catch (const std::exception& e) {
    return fail(file_, nvs::Utf8ToString(e.what()));
  }
}

HRESULT RegistryEdit::commit() {
  // The whole tree is rewritten, so a commit without a successful open would replace the file with
  // whatever tree_ holds; this check refuses that.
  if (lockFd_ < 0)
    return fail(file_, u"edição não aberta");
  std::string text(kHeader);
  text += '\n';
  try {
    writeKey(text, tree_, {});
  } catch (const std::exception& e) {
    return fail(file_, nvs::Utf8ToString(e.what()));
  }
  // The temporary file sits in the same folder, so rename stays within one file system and
  // replaces the old file in one step. mkstemp replaces the X characters to make a unique name.
  std::string temp = file_.string() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0)
    return fail(file_, systemError());
  // The machine root is read by every user; a user's root stays private to them.
  const bool ok = ::fchmod(fd, root_ == RegistryRoot::LocalMachine ? 0644 : 0600) == 0 &&
                  writeAll(fd, text) && ::fsync(fd) == 0;
  // The error text is taken now because close may change errno.
  const std::u16string error = ok ? std::u16string() : systemError();
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), file_.c_str()) != 0) {
    // When the writes succeeded, the failure belongs to rename, whose errno is still current. The
    // temporary file is removed in both cases.
    const std::u16string why = ok ? systemError() : error;
    ::unlink(temp.c_str());
    return fail(file_, why);
  }
  return S_OK;
}

// The user root is tried first. A key found there hides the machine's key even when it lacks the
// value. Example: if the user root has CLSID\{x}\InprocServer32 but no ThreadingModel value there,
// the result is nullopt even when the machine root has one. Only when the user root has no such
// key at all is the machine root consulted.
std::optional<std::u16string> ReadClassesValue(std::u16string_view aKey, std::u16string_view aName) {
  const std::u16string path = std::u16string(kClassesKey) + u"\\" + std::u16string(aKey);
  for (RegistryRoot root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine}) {
    RegistryKey tree;
    if (FAILED(ReadRegistry(root, tree)))
      continue; // an unreadable root hides nothing of the other one; its error info stays for the caller
    if (const RegistryKey* key = tree.find(path))
      return key->value(aName);
  }
  return std::nullopt;
}

} // namespace nvs::platform::com
