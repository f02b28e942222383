// The folder, download, archive and picture routines over the shell and HTTP platform layers. The
// platform layers speak UTF-8 paths and throw their own errors; here they become the system's texts,
// exceptions and Boolean results.
#include "lib/core/nvsShellUtils.h"

#include "base/nvsExceptions.h"
#include "lib/core/detail/fileio.h"
#include "lib/core/nvsFiles.h"
#include "platform/http/HttpTransport.h"
#include "platform/shell/ImageDecode.h"
#include "platform/shell/ShellFiles.h"
#include "platform/shell/ShellFolders.h"
#include "platform/shell/ZipExtract.h"

#include <chrono>
#include <optional>
#include <system_error>

namespace nvs {

namespace shell = platform::shell;
namespace http = platform::http;

namespace {

http::Request downloadRequest(const std::string& aUrl) {
  http::Request request;
  request.url = aUrl;
  request.headers = {{"User-Agent", "DownloadResource"}};
  // As the Windows Internet client: redirects followed, the system's proxy, 60 s to connect and
  // 60 s of silence at most. Server certificates are always verified.
  request.followRedirects = true;
  request.maxRedirects = 10;
  request.proxy = http::ProxyMode::Environment;
  request.connectTimeout = std::chrono::seconds(60);
  request.inactivityTimeout = std::chrono::seconds(60);
  return request;
}

// Downloads keep their connections for the process, as the system's internet client does; each download
// holds a connection alone, so downloads on several threads do not wait for one another.
http::Session& downloadSession() {
  static http::Session session;
  return session;
}

} // namespace

String GetTempDirectory() {
  try {
    return Utf8ToString(shell::PrivateTempFolder());
  } catch (const std::system_error& e) {
    throw EnvsException(detail::systemErrorText(e.code().value()));
  }
}

String GetShellFolderPath(int32_t aCsidl) {
  const std::optional<shell::SpecialFolder> folder = shell::SpecialFolderFromCsidl(aCsidl);
  return folder ? Utf8ToString(shell::SpecialFolderPath(*folder)) : String();
}

String GetSpecialFolder(int32_t aFolder) {
  static constexpr int32_t kCsidls[] = {0x05, 0x23, 0x1C, 0x26, 0x2E};
  if (aFolder < 0 || aFolder > 4)
    throw EnvsException(Format(u"Valor inesperado %s. Utilize: %s", {IntToStr(aFolder), u"0,1,2,3 ou 4"}));
  return GetShellFolderPath(kCsidls[aFolder]);
}

String BrowseForFolder(StringView aTitle, int32_t aFlag) {
  return Utf8ToString(shell::BrowseForFolder(StringToUtf8(aTitle), aFlag));
}

bool CopyDirectory(StringView aSource, StringView aDest) {
  if (aSource.empty())
    throw EnvsDirNotFoundException(u"Diretório fonte não pode ficar em branco");
  if (aDest.empty())
    throw EnvsDirNotFoundException(u"Diretório destino não pode ficar em branco");
  if (!DirectoryExistsEx(aSource))
    throw EnvsDirNotFoundException(Format(u"Diretório \"%s\" é inexistente", {aSource}));
  return ShellCopyDirectory(aSource, aDest);
}

bool ShellCopyDirectory(StringView aSource, StringView aDest) {
  const std::optional<std::string> source = detail::nativePath(aSource);
  const std::optional<std::string> dest = detail::nativePath(aDest);
  if (!source || !dest || source->empty() || dest->empty())
    return false;
  try {
    return !shell::CopyFolderTree(*source, *dest);
  } catch (const std::exception&) {  // the shell's copy reports failure, never an exception
    return false;
  }
}

void DeleteDirectory(StringView aPath) {
  if (const std::optional<std::string> path = detail::nativePath(aPath); path && !path->empty())
    shell::DeleteFolderOneLevel(*path);
}

bool DownloadUrlToFile(StringView aUrl, StringView aFileName) {
  const std::optional<std::string> url = detail::nativePath(aUrl);
  const std::optional<std::string> target = detail::nativePath(aFileName);
  if (!url || !target || target->empty())
    return false;
  try {
    // The body goes to a file beside the target, which replaces the target only once it is complete.
    shell::StagedFile staged(*target);
    http::FileSink sink(staged.fd());
    const http::Response response = downloadSession().Perform(downloadRequest(*url), sink);
    if (response.status < 100 || response.status >= 400)
      return false;
    staged.commit();
    return true;
  } catch (const std::exception&) {  // transport, file and memory failures alike: the answer is false
    return false;
  }
}

bool UnzipAll(StringView aArchiveName, StringView aPath) {
  const std::optional<std::string> archive = detail::nativePath(aArchiveName);
  const std::optional<std::string> path = detail::nativePath(aPath);
  if (!archive || !path)
    return false;
  try {
    shell::ExtractZip(*archive, *path);
    return true;
  } catch (const std::exception&) {  // any failure is a false, never an exception
    return false;
  }
}

bool LoadJpegToBitmap(StringView aFileName, Bitmap& aBitmap) {
  const std::optional<std::string> name = detail::nativePath(aFileName);
  if (!name)
    return false;
  try {
    aBitmap = shell::LoadJpegFile(*name);
    return true;
  } catch (const std::exception&) {  // damaged pictures and exhausted memory alike: the answer is false
    return false;
  }
}

bool LoadPngToBitmap(StringView aFileName, Bitmap& aBitmap) {
  const std::optional<std::string> name = detail::nativePath(aFileName);
  if (!name)
    return false;
  try {
    aBitmap = shell::LoadPngFile(*name);
    return true;
  } catch (const std::exception&) {  // damaged pictures and exhausted memory alike: the answer is false
    return false;
  }
}

} // namespace nvs
