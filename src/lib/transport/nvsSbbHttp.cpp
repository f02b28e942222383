// The HTTPS client over the shared request layer: the request it builds for each method, and the failures
// turned into the client family's codes and the "Erro de HTTP [%s]: Código %s" text.
#include "lib/transport/nvsSbbHttp.h"

#include "lib/core/detail/fileio.h"
#include "lib/transport/detail/ClientRequest.h"
#include "lib/transport/nvsSbbHttpUtils.h"
#include "platform/http/HttpTransport.h"

#include <openssl/x509_vfy.h>

#include <filesystem>
#include <mutex>
#include <optional>

namespace nvs {

namespace http = platform::http;

namespace {

constexpr char16_t kDefaultContentType[] = u"application/soap+xml;charset=UTF-8;";
// The six suites the client offers. DES-CBC3-SHA is not built into OpenSSL 3 as shipped; OpenSSL skips
// names it does not know, so the list still works without it.
constexpr char kCipherList[] =
    "AES128-SHA:DHE-RSA-AES128-SHA:AES256-SHA:ECDHE-ECDSA-AES128-SHA:AES128-SHA256:DES-CBC3-SHA";
constexpr std::chrono::milliseconds kDefaultTimeout{60000};

// The client's error codes for the failures of a transfer.
constexpr int32_t kConnectFailed = 100353;        // SB_HTTP_ERROR_CONNECT_FAILED
constexpr int32_t kRequestNotCompleted = 100354;  // SB_HTTP_ERROR_REQUEST_NOT_COMPLETED
constexpr int32_t kInvalidProtocolInUri = 100355; // SB_HTTP_ERROR_INVALID_PROTOCOL_IN_URI
constexpr int32_t kCantParseResponse = 100359;    // SB_HTTP_ERROR_CANT_PARSE_RESPONSE
constexpr int32_t kSocketTimeout = 96270;         // SB_SOCKET_ERROR_TIMEOUT
constexpr int32_t kHandshakeFailure = 75782;      // ERROR_SSL_HANDSHAKE_FAILURE
constexpr int32_t kBadCertificate = 75784;        // ERROR_SSL_BAD_CERTIFICATE
constexpr int32_t kCertificateExpired = 75787;    // ERROR_SSL_CERTIFICATE_EXPIRED
constexpr int32_t kUnknownCa = 75790;             // ERROR_SSL_UNKNOWN_CA
constexpr int32_t kPrivateKeyOperation = 73735;   // ERROR_SSL_PRIVATE_KEY_OPERATION_FAILED

enum class SbbMethod { Post, Get, PostWeb };

std::optional<SbbMethod> lookUpMethod(StringView aMethod) {
  if (aMethod.empty() || SameText(aMethod, u"POST"))
    return SbbMethod::Post;
  if (SameText(aMethod, u"GET"))
    return SbbMethod::Get;
  if (SameText(aMethod, u"POSTWEB"))
    return SbbMethod::PostWeb;
  return std::nullopt;
}

std::mutex& fragmentLock() {
  static std::mutex lock;
  return lock;
}

String& fragment() {
  static String value;
  return value;
}

// A "charset=utf-8" (or "utf8") parameter among the content type's parameters, ignoring case and quotes.
bool declaresUtf8(StringView aContentType) {
  std::size_t start = aContentType.find(u';');
  while (start != StringView::npos) {
    const std::size_t end = aContentType.find(u';', start + 1);
    const StringView parameter =
        aContentType.substr(start + 1, end == StringView::npos ? end : end - start - 1);
    const std::size_t equals = parameter.find(u'=');
    if (equals != StringView::npos && SameText(Trim(parameter.substr(0, equals)), u"charset")) {
      String value = Trim(parameter.substr(equals + 1));
      if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"')
        value = value.substr(1, value.size() - 2);
      if (SameText(value, u"UTF-8") || SameText(value, u"UTF8"))
        return true;
    }
    start = end;
  }
  return false;
}

// The form fields: one per line (CR LF, CR or LF), the name before the first "=", the value after it.
// Empty lines carry no field.
std::vector<http::FormPart> formFields(BytesView aContent) {
  std::vector<http::FormPart> fields;
  std::size_t start = 0;
  while (start < aContent.size()) {
    std::size_t end = aContent.find_first_of("\r\n", start);
    if (end == BytesView::npos)
      end = aContent.size();
    const BytesView line = aContent.substr(start, end - start);
    if (!line.empty()) {
      const std::size_t equals = line.find('=');
      http::FormPart field;
      field.name = std::string(line.substr(0, equals));
      if (equals != BytesView::npos)
        field.data = std::string(line.substr(equals + 1));
      fields.push_back(std::move(field));
    }
    start = end + (end + 1 < aContent.size() && aContent[end] == '\r' && aContent[end + 1] == '\n' ? 2 : 1);
  }
  return fields;
}

http::FormPart filePart(StringView aFilename, Bytes aData, StringView aContentType) {
  http::FormPart part;
  part.name = "f1";
  part.fileName = StringToUtf8(aFilename);
  part.data = std::move(aData);
  part.contentType = StringToUtf8(aContentType);
  return part;
}

// The client family's code for a failed transfer, and a message for it without digits.
int32_t errorCodeOf(const http::HttpError& aError) {
  switch (aError.kind()) {
  case http::ErrorKind::Resolve:
  case http::ErrorKind::Connect:
    return kConnectFailed;
  case http::ErrorKind::Timeout:
    return kSocketTimeout;
  case http::ErrorKind::TlsHandshake:
    return kHandshakeFailure;
  case http::ErrorKind::PeerUntrusted:
    switch (aError.verifyResult()) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return kCertificateExpired;
    case X509_V_OK: // the chain was fine: libcurl's own host-name check refused the name
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return kBadCertificate;
    default:
      return kUnknownCa;
    }
  case http::ErrorKind::ClientCertificate:
    return kPrivateKeyOperation;
  case http::ErrorKind::SendFailed:
  case http::ErrorKind::ReceiveFailed:
    return kRequestNotCompleted;
  case http::ErrorKind::BadResponse:
    return kCantParseResponse;
  case http::ErrorKind::InvalidUrl:
  case http::ErrorKind::UnsupportedProtocol:
    return kInvalidProtocolInUri;
  case http::ErrorKind::TooManyRedirects:
  case http::ErrorKind::ReplyTooLarge:
  case http::ErrorKind::Other:
    return 0;
  }
  return 0;
}

String messageOf(const http::HttpError& aError) {
  switch (aError.kind()) {
  case http::ErrorKind::InvalidUrl:
    return u"Invalid URL";
  case http::ErrorKind::UnsupportedProtocol:
    return u"Unsupported protocol in URL";
  case http::ErrorKind::Resolve:
    return u"Host name could not be resolved";
  case http::ErrorKind::Connect:
    return u"Connection to the remote host failed";
  case http::ErrorKind::Timeout:
    return u"Socket timeout";
  case http::ErrorKind::TlsHandshake:
    return u"TLS handshake failed";
  case http::ErrorKind::PeerUntrusted:
    return u"Server certificate is not valid";
  case http::ErrorKind::ClientCertificate:
    return u"Client certificate or key could not be used";
  case http::ErrorKind::SendFailed:
    return u"Sending the request failed";
  case http::ErrorKind::ReceiveFailed:
    return u"Receiving the response failed";
  case http::ErrorKind::BadResponse:
    return u"Response could not be parsed";
  case http::ErrorKind::TooManyRedirects:
    return u"Too many redirects";
  case http::ErrorKind::ReplyTooLarge:
    return transport::detail::replyTooLargeText();
  case http::ErrorKind::Other:
    break;
  }
  // Whatever libcurl said, minus its digits, which would read as an error code.
  String detail = Utf8ToString(aError.detail());
  std::erase_if(detail, [](char16_t aChar) { return aChar >= u'0' && aChar <= u'9'; });
  return u"HTTP transfer failed: " + detail;
}

// Puts the form fields and the file field "f1" into aRequest. The file "null" is an empty part typed with
// aContentType. A file that cannot be opened makes the form go out with the file name itself (nothing, for
// an empty name) as the file's content, outside the error conversion; true tells the caller so. A
// directory stays a failure.
bool addForm(http::Request& aRequest, BytesView aContent, StringView aFilename, StringView aContentType) {
  aRequest.form = formFields(aContent);
  if (aFilename == u"null") {
    aRequest.form.push_back(filePart(aFilename, {}, aContentType));
    return false;
  }
  bool unreadable = false;
  Bytes file;
  try {
    file = nvs::detail::readWholeFile(aFilename);
  } catch (const EFOpenError& e) {
    if (!ContainsText(e.Message(), u"Cannot open file"))
      throw;
    std::error_code ignored; // a name that cannot even be examined is no directory
    if (!aFilename.empty() && std::filesystem::is_directory(StringToUtf8(aFilename), ignored))
      throw;
    unreadable = true;
    file = StringToAnsi(aFilename);
  }
  aRequest.form.push_back(filePart(aFilename, std::move(file), u"text/xml"));
  return unreadable;
}

} // namespace

String SbbAcceptProviderFragment() {
  std::lock_guard guard(fragmentLock());
  return fragment();
}

void SetSbbAcceptProviderFragment(StringView aFragment) {
  std::lock_guard guard(fragmentLock());
  fragment() = aFragment;
}

String TnvsSbbHttp::SoapAction() const {
  return FSoapAction.empty() ? String(u"\"\"") : FSoapAction;
}

String TnvsSbbHttp::Authorization() const {
  return FAuthorization.empty() ? String(u"\"\"") : FAuthorization;
}

String TnvsSbbHttp::ContentTypeInForce() const {
  return FContentType.empty() ? String(kDefaultContentType) : FContentType;
}

String TnvsSbbHttp::Send(StringView aContent, StringView aMethod, StringView aFilename) {
  // Sending the text in the code page while the header declares UTF-8 would corrupt every accented letter.
  const Bytes content = declaresUtf8(ContentTypeInForce()) ? StringToUtf8(aContent) : StringToAnsi(aContent);
  return Send(BytesView(content), aMethod, aFilename);
}

String TnvsSbbHttp::Send(BytesView aContent, StringView aMethod, StringView aFilename) {
  FRetorno.clear();
  FErrorCode = 0;
  const std::optional<SbbMethod> method = lookUpMethod(aMethod);
  // Sending nothing and returning an empty reply would report a request that never went out as a success.
  if (!method)
    throw Exception(u"Método HTTP não suportado: " + String(aMethod));

  http::Request request = prepareRequest(*method == SbbMethod::PostWeb, *method == SbbMethod::Get);
  bool unreadableFile = false;
  switch (*method) {
  case SbbMethod::Post:
    request.method = "POST";
    request.body = Bytes(aContent);
    break;
  case SbbMethod::Get:
    request.method = "GET";
    break;
  case SbbMethod::PostWeb:
    request.method = "POST";
    unreadableFile = addForm(request, aContent, aFilename, FContentType);
    break;
  }
  perform(request, /*aConvertFailures=*/!unreadableFile);
  return FRetorno;
}

http::Request TnvsSbbHttp::prepareRequest(bool aForm, bool aGet) const {
  http::Request request;
  request.url = StringToUtf8(FURL);
  request.headers.emplace_back("SOAPAction", transport::detail::headerValue(u"SOAPAction", SoapAction()));
  request.headers.emplace_back("AUTHORIZATION",
                               transport::detail::headerValue(u"AUTHORIZATION", Authorization()));
  // A form post carries its own multipart type; the others the content type in force (a GET only an
  // explicit one, since it has no body to describe).
  if (!aForm && (!aGet || !FContentType.empty()))
    request.headers.emplace_back("Content-Type",
                                 transport::detail::headerValue(u"Content-Type", ContentTypeInForce()));
  if (LowerCase(FContentType) == u"text/xml" && ContainsText(FURL, SbbAcceptProviderFragment()))
    request.headers.emplace_back("Accept", "text/xml");
  const std::chrono::milliseconds timeout =
      FTimeout > 0 ? std::chrono::milliseconds(FTimeout) : kDefaultTimeout;
  request.connectTimeout = timeout;
  request.inactivityTimeout = timeout;
  request.maxTlsVersion = http::TlsVersion::Tls12;
  request.cipherList = kCipherList;
  request.proxy = http::ProxyMode::None;
  request.trust.verifyPeer = !FIgnoreInvalidCertificates;
  request.clientCertificate = transport::detail::clientCertificateOf(FX509Certificate);
  return request;
}

void TnvsSbbHttp::perform(http::Request& aRequest, bool aConvertFailures) {
  struct SecretGuard {
    http::Request& request;
    ~SecretGuard() { transport::detail::wipeSecrets(request); }
  } guard{aRequest};
  bool tooLarge = false;
  try {
    http::Response response;
    try {
      response = connections_.Perform(aRequest);
    } catch (const http::HttpError& e) {
      // What the client's error event reports, then its exception.
      FErrorCode = errorCodeOf(e);
      tooLarge = e.kind() == http::ErrorKind::ReplyTooLarge;
      throw EnvsHttpsClientError(messageOf(e), FErrorCode);
    }
    FStatus = static_cast<int32_t>(response.status);
    FRetorno = AnsiToString(response.body);
  } catch (const EnvsHttpsClientError& e) {
    // The ceiling's text carries a number that the conversion below would take for an error code.
    if (!aConvertFailures || tooLarge)
      throw;
    int32_t code = TnvsSbbHttpUtils::GetErrorCodeFromExceptionMsg(e.Message());
    if (code == 0)
      code = FErrorCode;
    if (code == 0)
      code = e.ErrorCode();
    if (code == 0)
      throw;
    throw Exception(Format(u"Erro de HTTP [%s]: Código %s",
                           {e.ClassName(), TnvsSbbHttpUtils::ErrorCodeDescription(code)}));
  }
}

} // namespace nvs
