// The utility engine's files, folders and logs: each a thin step over core's readers, writers and folder
// services, with the UTF-8 repair, the path expansion and the log-name pause added here.
#include "lib/service/nvsGovMainUtils.h"

#include "base/nvsExceptions.h"
#include "base/nvsFormat.h"
#include "lib/core/nvsCachedStrings.h"
#include "lib/core/nvsFiles.h"
#include "lib/core/nvsLogFiles.h"
#include "lib/core/nvsShellUtils.h"
#include "lib/core/nvsStringList.h"

#include <chrono>
#include <thread>

namespace nvs {

namespace {

// A log name is joined to the host's log folder: a part holding a separator would put the file elsewhere.
void checkLogNamePart(const String& aPart) {
  if (aPart.find_first_of(StringView(u"/\0", 2)) != String::npos)
    throw EnvsException(Format(u"Nome de arquivo de log inválido: %s", {aPart}));
}

} // namespace

String TnvsGovMainUtils::LoadFromFile(const String& aFilename) {
  return RepairUtf8(LoadTextFile(aFilename, /*aRemoveBom=*/true));
}

// The cache keeps the text as read; the repair runs on every call.
String TnvsGovMainUtils::LoadFromFileCached(const String& aFilename) {
  return RepairUtf8(LoadTextFileCached(aFilename, /*aRemoveBom=*/true, /*aUseCache=*/true));
}

String TnvsGovMainUtils::LoadFromFileShared(const String& aFilename) {
  return RepairUtf8(ReadFileShared(aFilename));
}

// Loading through the stream keeps the bytes as they are: cp1252 maps every byte to a character and back.
String TnvsGovMainUtils::LoadFromFileUTF8(const String& aFilename) {
  TnvsStringStream stream;
  stream.LoadFromFile(aFilename);
  return Utf8ToString(stream.DataBytes());
}

void TnvsGovMainUtils::SaveToFile(const String& aContent, const String& aFilename) {
  SaveTextToFile(aContent, aFilename);
}

void TnvsGovMainUtils::SaveToFileUtf8(const String& aContent, const String& aFilename) {
  SaveTextToFileEncoded(aContent, aFilename, TEncoding::UTF8());
}

void TnvsGovMainUtils::AppendToFile(const String& aContent, const String& aFilename) {
  AppendLineToFile(aContent, aFilename);
}

String TnvsGovMainUtils::LoadLog(const String& aLog) {
  return RepairUtf8(LoadLogFile(aLog));
}

// The pause keeps two names made one right after the other from reading the same millisecond.
String TnvsGovMainUtils::GetLogFileName(const String& aSufix, const String& aId) {
  checkLogNamePart(aSufix);
  checkLogNamePart(aId);
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return MakeLogFileName(aSufix, aId);
}

String TnvsGovMainUtils::GetActualDir() {
  return GetAppDir();
}

// Not normalised (".." stays), and a folder that does not exist yet gets no trailing "/".
String TnvsGovMainUtils::ExpandPath(const String& aPath) {
  if (aPath.empty())
    return {};
  return ExpandAppPath(aPath.starts_with(u'/') ? aPath : GetAppDir() + aPath);
}

String TnvsGovMainUtils::FixSlash(const String& aPath) {
  String path = aPath;
  AddTrailingBackslash(path);
  return path;
}

String TnvsGovMainUtils::GetTempDir() {
  return GetTempDirectory();
}

String TnvsGovMainUtils::GetSpecialDirectories(int32_t aFolder) {
  return GetSpecialFolder(aFolder);
}

String TnvsGovMainUtils::BrowseDialog(const String& aTitle, int32_t aFlag) {
  return BrowseForFolder(aTitle, aFlag);
}

String TnvsGovMainUtils::RemoveBOM(const String& aXml) {
  return RemoveUtf8Bom(aXml);
}

} // namespace nvs
