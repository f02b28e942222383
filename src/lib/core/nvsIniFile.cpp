// The INI reader and writer. Writes keep the file's encoding where that loses nothing and go through a
// temporary file and a rename, so a reader never sees half a file and a failed write leaves the old one.
#include "lib/core/nvsIniFile.h"

#include "base/nvsExceptions.h"
#include "lib/core/detail/fileio.h"
#include "lib/core/nvsFiles.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace nvs {

namespace {

enum class FileEncoding { Ansi, Utf8, Utf8Bom, Utf16LEBom };

// The lines of one read of the file. They may hold secrets (passwords, enciphered PINs), so they are wiped
// when the document goes.
struct Document {
  std::vector<String> lines;
  FileEncoding encoding = FileEncoding::Ansi;
  bool exists = false;

  Document() = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document() {
    for (String& line : lines)
      detail::wipe(line);
  }
};

// Writes read, change and replace the whole file; two at once in this process would lose one of the changes.
std::mutex& writeLock() {
  static std::mutex lock;
  return lock;
}

struct Section {
  std::size_t header; // index of the "[name]" line
  std::size_t end;    // index of the next header, or the line count
};

struct KeyLine {
  String key;
  String value;
};

bool sameText(StringView aLeft, StringView aRight) {
  return aLeft.size() == aRight.size() && AnsiUpperCase(aLeft) == AnsiUpperCase(aRight);
}

String firstLine(StringView aText) {
  const std::size_t end = aText.find_first_of(StringView(u"\r\n\0", 3));
  return String(aText.substr(0, end));
}

std::optional<String> sectionName(StringView aLine) {
  const String line = Trim(aLine);
  if (line.empty() || line[0] != u'[')
    return std::nullopt;
  const std::size_t close = line.find(u']');
  return Trim(StringView(line).substr(1, close == String::npos ? String::npos : close - 1));
}

String unquote(String aValue) {
  if (aValue.size() >= 2 && (aValue.front() == u'"' || aValue.front() == u'\'') &&
      aValue.back() == aValue.front())
    return aValue.substr(1, aValue.size() - 2);
  return aValue;
}

std::optional<KeyLine> keyLine(StringView aLine) {
  const String line = TrimLeft(aLine);
  if (line.empty() || line[0] == u';' || line[0] == u'[')
    return std::nullopt;
  const std::size_t equals = line.find(u'=');
  if (equals == String::npos)
    return std::nullopt;
  return KeyLine{Trim(StringView(line).substr(0, equals)),
                 unquote(Trim(StringView(line).substr(equals + 1)))};
}

std::vector<Section> sections(const Document& aDocument) {
  std::vector<Section> found;
  for (std::size_t i = 0; i < aDocument.lines.size(); ++i) {
    if (!sectionName(aDocument.lines[i]))
      continue;
    if (!found.empty())
      found.back().end = i;
    found.push_back({i, aDocument.lines.size()});
  }
  return found;
}

std::optional<Section> findSection(const Document& aDocument, StringView aSection) {
  for (const Section& section : sections(aDocument))
    if (sameText(*sectionName(aDocument.lines[section.header]), aSection))
      return section;
  return std::nullopt;
}

std::optional<std::size_t> findKey(const Document& aDocument, const Section& aSection, StringView aIdent) {
  for (std::size_t i = aSection.header + 1; i < aSection.end; ++i) {
    const std::optional<KeyLine> key = keyLine(aDocument.lines[i]);
    if (key && sameText(key->key, aIdent))
      return i;
  }
  return std::nullopt;
}

FileEncoding detectEncoding(BytesView aBytes) {
  if (aBytes.substr(0, 2) == "\xFF\xFE")
    return FileEncoding::Utf16LEBom;
  if (aBytes.substr(0, 3) == "\xEF\xBB\xBF")
    return FileEncoding::Utf8Bom;
  return IsValidUtf8Bytes(aBytes) ? FileEncoding::Utf8 : FileEncoding::Ansi;
}

void splitLines(StringView aText, std::vector<String>& aLines) {
  std::size_t i = 0;
  while (i < aText.size()) {
    std::size_t end = i;
    while (end < aText.size() && aText[end] != u'\r' && aText[end] != u'\n')
      ++end;
    aLines.emplace_back(aText.substr(i, end - i));
    i = end;
    if (i < aText.size() && aText[i] == u'\r')
      ++i;
    if (i < aText.size() && aText[i] == u'\n')
      ++i;
  }
}

// Reads for a look-up never fail: a file that cannot be read gives the defaults, as the profile functions
// do. Reads before a write do fail, or the write would replace a file it could not read.
void loadDocument(StringView aFileName, bool aForWrite, Document& aDocument) {
  if (!FileExists(aFileName))
    return;
  Bytes bytes;
  if (aForWrite) {
    bytes = detail::readWholeFile(aFileName);
  } else {
    try {
      bytes = detail::readWholeFile(aFileName);
    } catch (const EFOpenError&) {
      return; // deliberate: an unreadable file reads as an empty one
    }
  }
  aDocument.exists = true;
  aDocument.encoding = detectEncoding(bytes);
  String text = ReadStreamText(bytes);
  detail::wipe(bytes);
  splitLines(text, aDocument.lines);
  detail::wipe(text);
}

// The file's own encoding when it holds the text and reads back the same; otherwise UTF-8, which the reader
// recognises without a mark. ANSI bytes that happen to be valid UTF-8 would read back as something else.
Bytes encodeDocument(StringView aText, FileEncoding aEncoding) {
  switch (aEncoding) {
  case FileEncoding::Utf16LEBom:
    return Bytes("\xFF\xFE") + TEncoding::Unicode()->GetBytes(aText);
  case FileEncoding::Utf8Bom:
    return Bytes("\xEF\xBB\xBF") + StringToUtf8(aText);
  case FileEncoding::Utf8:
    return StringToUtf8(aText);
  case FileEncoding::Ansi:
    break;
  }
  bool lossless = true;
  Bytes ansi = StringToAnsi(aText, &lossless);
  if (lossless && !IsValidUtf8Bytes(ansi))
    return ansi;
  detail::wipe(ansi);
  return StringToUtf8(aText);
}

[[noreturn]] void throwCreate(StringView aFileName, int aErrno) {
  throw EFCreateError::CreateFmt(u"Cannot create file \"%s\". %s",
                                 {String(aFileName), detail::systemErrorText(aErrno)});
}

struct FreeDeleter {
  void operator()(char* aText) const { ::free(aText); }
};

// A link is followed, so that the file it names is replaced and the link stays.
std::string replacementTarget(const std::string& aNative) {
  struct stat info {};
  if (::lstat(aNative.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    const std::unique_ptr<char, FreeDeleter> real(::realpath(aNative.c_str(), nullptr));
    if (real)
      return real.get();
  }
  return aNative;
}

bool writeAll(int aFd, BytesView aBytes) {
  while (!aBytes.empty()) {
    const ssize_t n = ::write(aFd, aBytes.data(), aBytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    aBytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void replaceFile(StringView aFileName, BytesView aBytes) {
  const std::optional<std::string> native = detail::nativePath(aFileName);
  if (!native)
    throwCreate(aFileName, EINVAL);
  const std::string target = replacementTarget(*native);
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  const std::size_t slash = target.rfind('/');
  std::string temporary = target.substr(0, slash == std::string::npos ? 0 : slash + 1) + "." +
                          target.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0)
    throwCreate(aFileName, errno);
  // New files are owner-only: they may come to hold enciphered PINs. A replaced file keeps its mode and
  // owner.
  bool ok = ::fchmod(fd, existed ? (old.st_mode & 07777) : (S_IRUSR | S_IWUSR)) == 0;
  if (ok && existed && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
    (void)::fchown(fd, old.st_uid, old.st_gid); // deliberate: only a privileged writer can keep the owner
  ok = ok && writeAll(fd, aBytes) && ::fsync(fd) == 0;
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    throwCreate(aFileName, error);
  }
}

void saveDocument(StringView aFileName, const Document& aDocument) {
  String text;
  for (const String& line : aDocument.lines) {
    text += line;
    text += u"\r\n";
  }
  struct WipedBytes {
    Bytes bytes;
    ~WipedBytes() { detail::wipe(bytes); }
  } encoded{encodeDocument(text, aDocument.encoding)};
  detail::wipe(text);
  replaceFile(aFileName, encoded.bytes);
}

} // namespace

String TnvsIniFile::ReadString(StringView aSection, StringView aIdent, StringView aDefault) const {
  Document document;
  loadDocument(fileName_, /*aForWrite=*/false, document);
  const std::optional<Section> section = findSection(document, aSection);
  if (!section)
    return String(aDefault);
  const std::optional<std::size_t> line = findKey(document, *section, aIdent);
  if (!line)
    return String(aDefault);
  return keyLine(document.lines[*line])->value;
}

void TnvsIniFile::WriteString(StringView aSection, StringView aIdent, StringView aValue) {
  const std::lock_guard guard(writeLock());
  Document document;
  loadDocument(fileName_, /*aForWrite=*/true, document);
  const String ident = firstLine(aIdent);
  String line = ident + u"=" + firstLine(aValue);
  if (const std::optional<Section> section = findSection(document, aSection)) {
    if (const std::optional<std::size_t> at = findKey(document, *section, ident)) {
      detail::wipe(document.lines[*at]);
      document.lines[*at] = std::move(line);
    } else {
      // After the section's last non-blank line, so that a blank line before the next section stays there.
      std::size_t insertAt = section->end;
      while (insertAt > section->header + 1 && Trim(document.lines[insertAt - 1]).empty())
        --insertAt;
      document.lines.insert(document.lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(line));
    }
  } else {
    if (!document.lines.empty() && !Trim(document.lines.back()).empty())
      document.lines.emplace_back();
    document.lines.push_back(u"[" + firstLine(aSection) + u"]");
    document.lines.push_back(std::move(line));
  }
  saveDocument(fileName_, document);
}

int32_t TnvsIniFile::ReadInteger(StringView aSection, StringView aIdent, int32_t aDefault) const {
  return StrToIntDef(ReadString(aSection, aIdent, u""), aDefault);
}

void TnvsIniFile::WriteInteger(StringView aSection, StringView aIdent, int32_t aValue) {
  WriteString(aSection, aIdent, IntToStr(aValue));
}

bool TnvsIniFile::ReadBool(StringView aSection, StringView aIdent, bool aDefault) const {
  return ReadInteger(aSection, aIdent, aDefault ? 1 : 0) != 0;
}

void TnvsIniFile::WriteBool(StringView aSection, StringView aIdent, bool aValue) {
  WriteString(aSection, aIdent, aValue ? u"1" : u"0");
}

bool TnvsIniFile::SectionExists(StringView aSection) const {
  Document document;
  loadDocument(fileName_, /*aForWrite=*/false, document);
  return findSection(document, aSection).has_value();
}

bool TnvsIniFile::ValueExists(StringView aSection, StringView aIdent) const {
  Document document;
  loadDocument(fileName_, /*aForWrite=*/false, document);
  const std::optional<Section> section = findSection(document, aSection);
  return section && findKey(document, *section, aIdent).has_value();
}

void TnvsIniFile::ReadSections(TStringList& aStrings) const {
  Document document;
  loadDocument(fileName_, /*aForWrite=*/false, document);
  aStrings.Clear();
  for (const Section& section : sections(document)) {
    const String name = *sectionName(document.lines[section.header]);
    if (aStrings.IndexOf(name) < 0)
      aStrings.Add(name);
  }
}

void TnvsIniFile::ReadSection(StringView aSection, TStringList& aStrings) const {
  Document document;
  loadDocument(fileName_, /*aForWrite=*/false, document);
  aStrings.Clear();
  const std::optional<Section> section = findSection(document, aSection);
  if (!section)
    return;
  for (std::size_t i = section->header + 1; i < section->end; ++i) {
    const std::optional<KeyLine> key = keyLine(document.lines[i]);
    if (key && aStrings.IndexOf(key->key) < 0)
      aStrings.Add(key->key);
  }
}

void TnvsIniFile::EraseSection(StringView aSection) {
  const std::lock_guard guard(writeLock());
  Document document;
  loadDocument(fileName_, /*aForWrite=*/true, document);
  bool changed = false;
  while (const std::optional<Section> section = findSection(document, aSection)) {
    document.lines.erase(document.lines.begin() + static_cast<std::ptrdiff_t>(section->header),
                         document.lines.begin() + static_cast<std::ptrdiff_t>(section->end));
    changed = true;
  }
  if (changed)
    saveDocument(fileName_, document);
}

void TnvsIniFile::DeleteKey(StringView aSection, StringView aIdent) {
  const std::lock_guard guard(writeLock());
  Document document;
  loadDocument(fileName_, /*aForWrite=*/true, document);
  const std::optional<Section> section = findSection(document, aSection);
  if (!section)
    return;
  const std::optional<std::size_t> line = findKey(document, *section, aIdent);
  if (!line)
    return;
  document.lines.erase(document.lines.begin() + static_cast<std::ptrdiff_t>(*line));
  saveDocument(fileName_, document);
}

} // namespace nvs
