// The service engine's e-mail, reports, resource update, local update service, kv5 conversion and telemetry.
// The resource update works in the user's private temporary folder and replaces the target by a rename; the
// update service is reached with one plain GET through the HTTP request layer.
#include "lib/service/nvsGovMain.h"

#include "base/nvsFormat.h"
#include "lib/core/detail/Lines.h"
#include "lib/core/detail/fileio.h"
#include "lib/core/nvsFiles.h"
#include "lib/core/nvsKv5Json.h"
#include "lib/core/nvsShellUtils.h"
#include "platform/http/HttpTransport.h"
#include "platform/shell/ShellFiles.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace nvs {

namespace {

namespace fs = std::filesystem;
namespace http = platform::http;

constexpr char16_t kDownloadFailed[] = u"Erro ao realizar download do arquivo: ";
constexpr char16_t kUnzipFailed[] = u"Erro ao descompactar arquivo: ";
constexpr char16_t kCopyFailed[] = u"Erro ao gravar o arquivo no diretório: ";

// --- Resource update ------------------------------------------------------------------------------------

/// The file-name part of a path: after the last "/" or "\", or after a drive "X:" at the start.
String fileNamePart(StringView aPath) {
  std::size_t start = aPath.find_last_of(u"/\\");
  if (start != StringView::npos)
    return String(aPath.substr(start + 1));
  const bool drive = aPath.size() >= 2 && aPath[1] == u':' &&
                     ((aPath[0] >= u'A' && aPath[0] <= u'Z') || (aPath[0] >= u'a' && aPath[0] <= u'z'));
  return String(aPath.substr(drive ? 2 : 0));
}

/// aText with the first occurrence of aOld (ignoring the case of a..z) replaced by aNew.
String replaceFirstText(const String& aText, StringView aOld, StringView aNew) {
  const std::size_t at = Pos(LowerCase(aOld), LowerCase(aText));
  if (at == 0)
    return aText;
  return aText.substr(0, at - 1) + String(aNew) + aText.substr(at - 1 + aOld.size());
}

/// The archive's name: the first occurrence of the name's extension (from its last full stop on) replaced
/// by ".zip"; a name without a full stop stays as it is.
String archiveNameFor(const String& aName) {
  const std::size_t dot = aName.rfind(u'.');
  return dot == String::npos ? aName : replaceFirstText(aName, StringView(aName).substr(dot), u".zip");
}

/// A path made from text; a text no file name can hold (a NUL) gives an empty path, which every file
/// operation refuses.
fs::path nativeOf(StringView aPath) {
  return fs::path(detail::nativePath(aPath).value_or(std::string()));
}

/// A name that stands for an entry of the temporary folder; "", "." and ".." stand for the folder itself
/// or its parent, which the update never clears or deletes.
bool isEntryName(const String& aName) {
  return !aName.empty() && aName != u"." && aName != u"..";
}

/// Removes a file or folder tree left in the temporary folder by an earlier run, so that nothing planted or
/// stale there can be taken for this run's download. Links are removed, never followed.
void clearTemporary(const String& aTempFolder, const String& aName) {
  if (!isEntryName(aName))
    return;
  std::error_code ignored; // what cannot go makes the download or the extraction fail later
  fs::remove_all(nativeOf(aTempFolder + aName), ignored);
}

/// Deletes the temporary file when the update ends, whichever way it ends.
class TemporaryFile {
public:
  TemporaryFile(const String& aTempFolder, const String& aName)
      : path_(isEntryName(aName) ? nativeOf(aTempFolder + aName) : fs::path()) {}
  ~TemporaryFile() {
    std::error_code ignored; // deliberate: a leftover in the private folder is cleared by the next run
    if (!path_.empty() && !fs::is_directory(fs::symlink_status(path_, ignored)))
      fs::remove(path_, ignored);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

private:
  fs::path path_;
};

/// Copies aSource over aTarget through a file beside the target that is renamed over it: a failure at any
/// step leaves the target as it was.
bool replaceWithCopy(const String& aSource, const String& aTarget) {
  try {
    const Bytes content = detail::readWholeFile(aSource);
    platform::shell::StagedFile staged(nativeOf(aTarget));
    staged.write(content);
    staged.commit();
    return true;
  } catch (const std::exception&) { // unreadable source, missing folder, full disk: all a failed copy
    return false;
  }
}

void updateFromArchive(const String& aUrl, const String& aTarget, const String& aTempFolder,
                       const String& aName) {
  const String archiveName = archiveNameFor(aName);
  const String archive = aTempFolder + archiveName;
  const String folderName = replaceFirstText(archiveName, u".zip", u"");
  const String folder = aTempFolder + folderName;
  const TemporaryFile archiveGuard(aTempFolder, archiveName);
  clearTemporary(aTempFolder, archiveName);
  clearTemporary(aTempFolder, folderName);

  if (!DownloadUrlToFile(aUrl, archive))
    throw EnvsException(kDownloadFailed + aUrl);
  if (!UnzipAll(archive, folder))
    throw EnvsException(kUnzipFailed + folder);
  if (!DirectoryExists(folder))
    return;
  const String extracted = folder + u"/" + aName;
  // A failed copy leaves the extracted folder where it is.
  if (!replaceWithCopy(extracted, aTarget))
    throw EnvsException(kCopyFailed + aTarget);
  // Deliberately unchecked: only an empty folder goes, the way RemoveDir does; one holding other entries
  // stays.
  std::error_code ignored;
  fs::remove(nativeOf(extracted), ignored);
  ::rmdir(nativeOf(folder).c_str());
}

void updateFromFile(const String& aUrl, const String& aTarget, const String& aTempFolder,
                    const String& aName) {
  const TemporaryFile guard(aTempFolder, aName);
  clearTemporary(aTempFolder, aName);
  // A failed download is silent: hosts update their resources at start-up, also when offline, and keep
  // the file they have.
  if (!DownloadUrlToFile(aUrl, aTempFolder + aName))
    return;
  if (!replaceWithCopy(aTempFolder + aName, aTarget))
    throw EnvsException(kCopyFailed + aTarget);
}

// --- The local update service -----------------------------------------------------------------------------

/// Characters a URL cannot carry as they are: controls, the blank, everything beyond ASCII and the
/// characters RFC 3986 excludes or keeps for delimiting fragments and escapes.
bool mustEscape(unsigned char aByte) {
  static constexpr std::string_view kUnsafe = "*<>#%\"{}|\\^[]`";
  return aByte <= 0x20 || aByte >= 0x7F || kUnsafe.find(static_cast<char>(aByte)) != std::string_view::npos;
}

/// The UTF-8 bytes of aText with every unsafe byte as "%XX" (upper-case hexadecimal).
std::string percentEncode(StringView aText) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : StringToUtf8(aText)) {
    const auto byte = static_cast<unsigned char>(c);
    if (mustEscape(byte)) {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    } else {
      encoded += c;
    }
  }
  return encoded;
}

/// The caller's URL with its path and query encoded; the scheme and the host stay as given.
std::string encodeUrl(StringView aUrl) {
  std::size_t pathStart = 0;
  if (const std::size_t scheme = aUrl.find(u"://"); scheme != StringView::npos) {
    pathStart = aUrl.find_first_of(u"/?", scheme + 3);
    if (pathStart == StringView::npos)
      pathStart = aUrl.size();
  }
  return StringToUtf8(aUrl.substr(0, pathStart)) + percentEncode(aUrl.substr(pathStart));
}

String updateQuery(const String& aVersao, const String& aDocumento, const String& aContent, int32_t aPid) {
  String query = u"versao=" + aVersao + u"&produto=" + aDocumento + u"&pid=" + IntToStr(aPid);
  // An empty content is one empty line: the query then ends in "&", as the service has always received it.
  for (const StringView line : detail::SplitLines(aContent))
    query += u"&" + String(line);
  return StringReplace(query, u"\"", u"");
}

/// The charset parameter of the reply's Content-Type, lower case, or "".
std::string charsetOf(const http::HeaderList& aHeaders) {
  for (const auto& [name, value] : aHeaders) {
    if (!SameText(Utf8ToString(name), u"Content-Type"))
      continue;
    std::string lower;
    for (const char c : value)
      lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const std::size_t at = lower.find("charset=");
    if (at == std::string::npos)
      return {};
    std::string charset = lower.substr(at + 8, lower.find_first_of("; ", at + 8) - (at + 8));
    std::erase(charset, '"');
    return charset;
  }
  return {};
}

/// The body as text: in the charset the reply names (Latin-1 read as its superset Windows-1252, as
/// browsers do), else UTF-8 when the bytes are UTF-8, else Windows-1252.
String bodyText(const http::Response& aResponse) {
  const std::string charset = charsetOf(aResponse.headers);
  if (charset == "utf-8" || charset == "utf8")
    return Utf8ToString(aResponse.body);
  if (charset == "windows-1252" || charset == "cp1252" || charset == "iso-8859-1" || charset == "latin1")
    return AnsiToString(aResponse.body);
  const bool utf8 = IsValidUtf8Bytes(aResponse.body);
  return utf8 ? Utf8ToString(aResponse.body) : AnsiToString(aResponse.body);
}

http::Request updateRequest(std::string aAddress, int32_t aTimeout) {
  http::Request request;
  request.method = "GET";
  request.url = std::move(aAddress);
  request.followRedirects = true;
  request.maxRedirects = 15;
  request.proxy = http::ProxyMode::None; // a local service: always direct
  request.inactivityTimeout = std::chrono::milliseconds(aTimeout > 0 ? aTimeout : 0);
  return request;
}

} // namespace

void TnvsGovMain::SendEmail(TnvsEmail& aEmail, const String& aEmailAddress, const String& aAttachments) {
  aEmail.Enviar(aEmailAddress, aAttachments);
}

void TnvsGovMain::UpdateResource(const String& aUrlResource, const String& aResourceFilename) {
  const String name = fileNamePart(aResourceFilename);
  const String tempFolder = GetTempDirectory();
  if (ContainsText(aUrlResource, u".zip"))
    updateFromArchive(aUrlResource, aResourceFilename, tempFolder, name);
  else
    updateFromFile(aUrlResource, aResourceFilename, tempFolder, name);
}

String TnvsGovMain::RequestAutoUpdaterLocal(const String& aVersao, const String& aDocumento,
                                            const String& aContent, const String& aMethod, const String& aURL,
                                            int32_t aTimeout, int32_t aPid) {
  if (aMethod != u"GET")
    throw Exception(Format(u"Método %s não implementado, métodos aceitos [GET]", {aMethod}));
  const std::string address =
      encodeUrl(aURL) + "?" + percentEncode(updateQuery(aVersao, aDocumento, aContent, aPid));
  http::Response response;
  try {
    response = http::Perform(updateRequest(address, aTimeout));
  } catch (const http::HttpError& e) {
    throw Exception(Utf8ToString(e.detail()));
  }
  if (response.status == 200)
    return bodyText(response);
  if (response.status < 200 || response.status > 299)
    throw Exception(Utf8ToString(response.statusLine));
  String body = bodyText(response);
  if (!body.empty())
    throw Exception(body);
  return body;
}

String TnvsGovMain::JsonToKv5(const String& jsonString) {
  return ConvertJsonToKv5(jsonString);
}

void TnvsGovMain::PrintReport(TnvsCustomGovPrint& aPrint) {
  aPrint.Imprimir();
}

void TnvsGovMain::PreviewReport(TnvsCustomGovPrint& aPrint) {
  aPrint.Visualizar();
}

void TnvsGovMain::EditReport(TnvsCustomGovPrint& aPrint) {
  aPrint.Editar();
}

void TnvsGovMain::ExportReport(TnvsCustomGovPrint& aPrint) {
  aPrint.Exportar();
}

String TnvsGovMain::Kv5ToJson(const String& Kv5String) {
  return ConvertKv5ToJson(Kv5String);
}

// --- Telemetry: the members stay for the hosts that call them; nothing is collected or sent --------------

void TnvsGovMain::TelemetryPageView(const String&, const String&, const String&, const String&, const String&,
                                    const String&) {}

void TnvsGovMain::TelemetryEvent(const String&, const String&, const String&, const String&, const String&,
                                 const String&, const String&) {}

void TnvsGovMain::TelemetryPing(const String&, const String&, const String&, const String&, const String&,
                                const String&, const String&, const String&, const String&) {}

void TnvsGovMain::TelemetryTiming(const String&, const String&, const String&, const String&, const String&,
                                  const String&, const String&, const String&, const String&, const String&,
                                  const String&) {}

void TnvsGovMain::TelemetryTimingObs(const String&, const String&, const String&, const String&,
                                     const String&, const String&, const String&, const String&,
                                     const String&, const String&, const String&, const String&) {}

void TnvsGovMain::TelemetryCommunicationResult(const String&, const String&, const String&, const String&,
                                               const String&, const String&, const String&, const String&,
                                               const String&, const String&, const String&) {}

void TnvsGovMain::TelemetryCommunicationResultXpath(const String&, const String&, const String&,
                                                    const String&, const String&, const String&,
                                                    const String&, const String&, const String&,
                                                    const String&, const String&) {}

void TnvsGovMain::TelemetryException(const String&, const String&, const String&, const String&,
                                     const String&, const String&, const String&, const String&,
                                     const String&, const String&, const String&) {}

void TnvsGovMain::TelemetryGenericHit(const String&, const String&, const String&, const String&,
                                      const String&, const String&, const String&, const String&,
                                      const String&, const String&, const String&, const String&,
                                      const String&) {}

void TnvsGovMain::TelemetrySystemMachine(const String&, const String&, const String&, const String&,
                                         const String&) {}

void TnvsGovMain::TelemetryDataBaseInfo(const String&, const String&, const String&, const String&,
                                        const String&, const String&, const String&, const String&,
                                        const String&) {}

} // namespace nvs
