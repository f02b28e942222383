// The WinInet-style SOAP client over the request layer: kept connections (as WinInet keeps them), the body
// sent from one buffer or streamed in pieces, and every transport failure reported with a WinInet code's text.
#include "lib/transport/nvsSOAPClient.h"

#include "base/nvsExceptions.h"
#include "base/nvsFormat.h"
#include "lib/core/nvsXml.h"
#include "lib/transport/detail/ClientRequest.h"

#include <openssl/crypto.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <mutex>

namespace nvs {

namespace http = platform::http;

namespace {

constexpr int32_t kDefaultTimeoutMs = 60000;

std::mutex& settingsLock() {
  static std::mutex lock;
  return lock;
}

String& providerHostFragment() {
  static String fragment;
  return fragment;
}

// A reason phrase for a status line that came without one.
String standardReason(long aStatus) {
  switch (aStatus) {
  case 300: return u"Multiple Choices";
  case 301: return u"Moved Permanently";
  case 302: return u"Found";
  case 303: return u"See Other";
  case 304: return u"Not Modified";
  case 307: return u"Temporary Redirect";
  case 308: return u"Permanent Redirect";
  case 400: return u"Bad Request";
  case 401: return u"Unauthorized";
  case 403: return u"Forbidden";
  case 404: return u"Not Found";
  case 405: return u"Method Not Allowed";
  case 408: return u"Request Timeout";
  case 413: return u"Payload Too Large";
  case 415: return u"Unsupported Media Type";
  case 501: return u"Not Implemented";
  case 502: return u"Bad Gateway";
  case 503: return u"Service Unavailable";
  case 504: return u"Gateway Timeout";
  default: return u"HTTP " + IntToStr(aStatus);
  }
}

// The target namespace is a URI, and a declaration reads references in its value: '&' and the quote are
// written as references, so the declaration names that URI and no other.
String declaredNamespace(const String& aPrefix, const String& aUri) {
  String value;
  value.reserve(aUri.size());
  for (char16_t c : aUri)
    if (c == u'&')
      value += u"&amp;";
    else if (c == u'"')
      value += u"&quot;";
    else
      value += c;
  return u"xmlns:" + aPrefix + u"=\"" + value + u"\"";
}

bool isUtf8Encoding(const String& aEncoding) {
  return SameText(aEncoding, u"UTF-8") || SameText(aEncoding, u"UTF8");
}

// Hands a large body to the transfer in pieces of at most aMaxPiece bytes, straight from the caller's
// buffer, and records each piece.
class PieceSource : public http::BodySource {
public:
  PieceSource(const Bytes& aBody, size_t aMaxPiece, std::vector<size_t>& aPieces)
      : body_(aBody), maxPiece_(aMaxPiece), pieces_(aPieces) {}
  uint64_t size() const override { return body_.size(); }
  size_t read(char* aBuffer, size_t aMax) override {
    const size_t n = std::min({maxPiece_, aMax, body_.size() - offset_});
    if (n == 0 && offset_ < body_.size())
      throw Exception(u"Invalid HTTP Request: Length is 0");
    body_.copy(aBuffer, n, offset_);
    offset_ += n;
    if (n > 0)
      pieces_.push_back(n);
    return n;
  }

private:
  const Bytes& body_;
  size_t maxPiece_;
  size_t offset_ = 0;
  std::vector<size_t>& pieces_;
};

} // namespace

namespace wininet {

String ErrorText(uint32_t aError) {
  switch (aError) {
  case kTimeout: return u"A operação excedeu o tempo limite";
  case kInternalError: return u"Ocorreu um erro interno";
  case kInvalidUrl: return u"A URL é inválida";
  case kNameNotResolved: return u"O nome ou o endereço do servidor não pôde ser resolvido";
  case kCannotConnect: return u"Uma conexão com o servidor não pôde ser estabelecida";
  case kConnectionAborted: return u"A conexão com o servidor foi encerrada de forma anormal";
  case kCertDateInvalid: return u"A data do certificado do servidor é inválida ou expirou";
  case kCertCnInvalid: return u"O nome do certificado do servidor não confere com o nome do servidor";
  case kInvalidCa: return u"A autoridade certificadora do certificado do servidor é inválida ou desconhecida";
  case kInvalidServerResponse: return u"A resposta do servidor é inválida ou não pôde ser reconhecida";
  case kSecureFailure: return u"Erro no suporte a canais seguros";
  default: return {};
  }
}

uint32_t ErrorOf(const http::HttpError& aError) {
  using http::ErrorKind;
  switch (aError.kind()) {
  case ErrorKind::InvalidUrl:
  case ErrorKind::UnsupportedProtocol: return kInvalidUrl;
  case ErrorKind::Resolve: return kNameNotResolved;
  case ErrorKind::Connect: return kCannotConnect;
  case ErrorKind::Timeout: return kTimeout;
  case ErrorKind::TlsHandshake:
  case ErrorKind::ClientCertificate: return kSecureFailure;
  case ErrorKind::PeerUntrusted:
    switch (aError.verifyResult()) {
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED: return kCertDateInvalid;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return kCertCnInvalid;
    default: return kInvalidCa;
    }
  case ErrorKind::SendFailed:
  case ErrorKind::ReceiveFailed: return kConnectionAborted;
  case ErrorKind::BadResponse:
  case ErrorKind::TooManyRedirects: return kInvalidServerResponse;
  case ErrorKind::ReplyTooLarge: return kInternalError; // WinInet has no word for it; the client says so itself
  case ErrorKind::Other: return kInternalError;
  }
  return kInternalError;
}

} // namespace wininet

String SoapProviderHostFragment() {
  std::lock_guard guard(settingsLock());
  return providerHostFragment();
}

void SetSoapProviderHostFragment(StringView aValue) {
  std::lock_guard guard(settingsLock());
  providerHostFragment() = String(aValue);
}

// --- TnvsWinInetRequest ---------------------------------------------------------------------------------

void TnvsWinInetRequest::SetConnectTimeout(int32_t aValue) {
  if (aValue > 0)
    connectTimeout_ = aValue;
}

void TnvsWinInetRequest::SetSendTimeout(int32_t aValue) {
  if (aValue > 0)
    sendTimeout_ = aValue;
}

void TnvsWinInetRequest::SetReceiveTimeout(int32_t aValue) {
  if (aValue > 0)
    receiveTimeout_ = aValue;
}

TnvsWinInetRequest::~TnvsWinInetRequest() {
  OPENSSL_cleanse(clientCertificate_.privateKey.data(), clientCertificate_.privateKey.size());
}

uint32_t TnvsWinInetRequest::setClientCertificate(platform::crypto::ClientCertificate aCertificate) {
  // A smart-card key never leaves its token: the certificate goes onto the TLS context, where the handshake's
  // signature runs on the card.
  if (aCertificate.certificate.tokenKey()) {
    clientCertificate_ = transport::detail::clientCertificateOf(aCertificate.certificate);
    return 0;
  }
  if (aCertificate.certificatePem.empty() || aCertificate.keyPem.empty())
    return kInvalidClientCertificate;
  clientCertificate_.certificate = aCertificate.certificatePem;
  clientCertificate_.certificateType = "PEM";
  clientCertificate_.privateKey.assign(aCertificate.keyPem.data(), aCertificate.keyPem.size());
  clientCertificate_.privateKeyType = "PEM";
  return 0;
}

void TnvsWinInetRequest::applyTo(http::Request& aRequest) const {
  using std::chrono::milliseconds;
  aRequest.connectTimeout = milliseconds(connectTimeout_ > 0 ? connectTimeout_ : kDefaultTimeoutMs);
  // One inactivity limit stands for both waits: the longer of the two, so that neither is cut short.
  const int32_t send = sendTimeout_ > 0 ? sendTimeout_ : kDefaultTimeoutMs;
  const int32_t receive = receiveTimeout_ > 0 ? receiveTimeout_ : kDefaultTimeoutMs;
  aRequest.inactivityTimeout = milliseconds(std::max(send, receive));
  // Only the host's explicit opt-out turns the server's certificate checks off.
  aRequest.trust.verifyPeer = (securityFlags_ & wininet::kIgnoreUnknownCa) == 0;
  aRequest.clientCertificate = clientCertificate_;
}

// --- TnvsSOAPClient -------------------------------------------------------------------------------------

String TnvsSOAPClient::SoapAction() const {
  if (FSoapAction.empty() && (FInvokeOptions & soNoValueForEmptySOAPAction) == 0)
    return u"\"\"";
  return FSoapAction;
}

void TnvsSOAPClient::ParseURL(const String& aURL) {
  if (aURL.empty()) {
    FURLPort = 0;
    FURLHost.clear();
    FURLSite.clear();
    FURLScheme.clear();
    FURL.clear();
    return;
  }
  http::UrlParts parts;
  if (!http::SplitUrl(StringToUtf8(aURL), parts) || (parts.scheme != "http" && parts.scheme != "https"))
    throw Exception::CreateFmt(u"Invalid url '%s' - only supports 'http' and 'https' schemes", {aURL});
  FURLScheme = Utf8ToString(parts.scheme);
  FURLPort = parts.port;
  FURLHost = Utf8ToString(parts.host);
  FURLSite = Utf8ToString(parts.pathAndQuery);
  FURL = aURL;
}

String TnvsSOAPClient::GetSOAPActionHeader() const {
  const String action = SoapAction();
  if (action.empty())
    return u"SOAPAction:";
  if (action == u"\"\"")
    return u"SOAPAction: " + action;
  return u"SOAPAction: \"" + action + u"\"";
}

void TnvsSOAPClient::Check(uint32_t aError) const {
  throw Exception::CreateFmt(u"%s - URL:%s - SOAPAction:%s", {wininet::ErrorText(aError), FURL, SoapAction()});
}

http::Request TnvsSOAPClient::buildRequest() const {
  http::Request request;
  request.method = "POST";
  request.url = StringToUtf8(FURL);
  request.proxy = http::ProxyMode::Environment;  // the system's preconfigured proxy
  request.omittedHeaders = {"Accept"};
  request.headers.emplace_back("User-Agent", StringToAnsi(FAgent));
  auto addHeader = [this, &request](const String& aLine) {
    // A line break inside a value would put further header lines (or a second request) on the wire.
    if (aLine.find_first_of(u"\r\n") != String::npos)
      throw Exception::CreateFmt(u"%s - URL:%s - SOAPAction:%s",
                                 {String(u"Cabeçalho HTTP inválido"), FURL, SoapAction()});
    const auto colon = aLine.find(u':');
    request.headers.emplace_back(StringToAnsi(aLine.substr(0, colon)), StringToAnsi(Trim(aLine.substr(colon + 1))));
  };
  if ((FInvokeOptions & soNoSOAPActionHeader) == 0)
    addHeader(GetSOAPActionHeader());
  addHeader(u"Content-Type: " + FContentTypeUTF8);
  return request;
}

http::Response TnvsSOAPClient::perform(http::Request& aRequest) {
  try {
    return connections_.Perform(aRequest);
  } catch (const http::HttpError& e) {
    if (e.kind() == http::ErrorKind::ReplyTooLarge)
      throw Exception::CreateFmt(u"%s - URL:%s - SOAPAction:%s",
                                 {transport::detail::replyTooLargeText(), FURL, SoapAction()});
    Check(wininet::ErrorOf(e));
    throw;  // only when an override of Check let the failure pass
  }
}

String TnvsSOAPClient::Send(const Bytes& aBody) {
  const bool secure = FURLScheme == u"https";
  const bool lax = (FInvokeOptions & soIgnoreInvalidCerts) != 0;
  TnvsWinInetRequest prepared(lax ? wininet::kIgnoreCertificateErrors : 0);
  prepared.SetConnectTimeout(FConnectTimeout);
  prepared.SetSendTimeout(FSendTimeout);
  prepared.SetReceiveTimeout(FReceiveTimeout);
  http::Request request = buildRequest();
  if (FOnGetCertificate)
    FOnGetCertificate(nullptr, &prepared);
  if (secure && (prepared.SecurityFlags() & wininet::kIgnoreUnknownCa) != 0 && FIgnoreWrongUsage)
    prepared.SetSecurityFlags(prepared.SecurityFlags() | wininet::kIgnoreWrongUsage);
  prepared.applyTo(request);
  // The key's copy in the request is overwritten on every way out.
  struct KeyWiper {
    Bytes& key;
    ~KeyWiper() { OPENSSL_cleanse(key.data(), key.size()); }
  } wiper{request.clientCertificate.privateKey};

  sentPieces_.clear();
  http::Response response;
  if (aBody.size() > FMaxSinglePostSize) {
    PieceSource source(aBody, FMaxSinglePostSize, sentPieces_);
    request.bodySource = &source;
    response = perform(request);
  } else {
    request.body = aBody;
    sentPieces_.push_back(aBody.size());
    try {
      response = perform(request);
    } catch (const Exception&) {
      const String fragment = SoapProviderHostFragment();
      if (fragment.empty() || !ContainsText(FURL, fragment))
        throw;
      sentPieces_.push_back(aBody.size());
      response = perform(request);
    }
  }
  // The reply bytes are released as soon as their text exists.
  FLastResponse = AnsiToString(Receive(response, false));
  return FLastResponse;
}

Bytes TnvsSOAPClient::Receive(http::Response& aResponse, bool aSkipContentTypeCheck) {
  if (aResponse.status >= 300 && aResponse.status != 500) {
    const String reason =
        aResponse.reason.empty() ? standardReason(aResponse.status) : AnsiToString(aResponse.reason);
    throw Exception::CreateFmt(u"%s (%d) - '%s'", {reason, aResponse.status, FURL});
  }
  FContentType.clear();
  for (const auto& [name, value] : aResponse.headers) {
    if (SameText(AnsiToString(name), u"Content-Type")) {
      FContentType = AnsiToString(value);
      break;
    }
  }
  if (!aSkipContentTypeCheck)
    CheckContentType();
  return std::move(aResponse.body);
}

void TnvsSOAPClient::CheckContentType() const {
  if (SameText(FContentType, u"text/plain") || SameText(FContentType, u"text/html"))
    throw Exception::CreateFmt(u"Received content of invalid Content-Type setting: %s - SOAP expects \"text/xml\"",
                               {FContentType});
}

String TnvsSOAPClient::Post(const String& aXML) {
  const Bytes body = isUtf8Encoding(FEncoding) ? StringToUtf8(aXML) : StringToAnsi(aXML);
  const String reply = Send(body);
  if (FResultTag.empty())
    return reply;
  return ExtractResult(reply);
}

String TnvsSOAPClient::Post(const String& aXML, bool aRetry) {
  if (!aRetry)
    return Post(aXML);
  try {
    return Post(aXML);
  } catch (const std::exception&) {
    // A repeated submission is what the caller asked for: every failure earns one more whole attempt.
  }
  return Post(aXML);
}

String ExtractSoapResult(const String& aReply, bool aRemoveBOM, const String& aTargetNamespace,
                         const String& aResultTag) {
  // The UTF-8 byte-order mark as it reads once its bytes are taken for characters.
  static constexpr StringView kBomAsText = u"\u00EF\u00BB\u00BF";
  // A message quotes this much of a reply at most: a reply may be many megabytes.
  static constexpr std::size_t kQuotedLength = 4096;
  // The reply is read in place; only a reply with a mark to remove is copied without it.
  String withoutBom;
  const bool hasBom = aRemoveBOM && StringView(aReply).starts_with(kBomAsText);
  if (hasBom)
    withoutBom = aReply.substr(kBomAsText.size());
  const String& text = hasBom ? withoutBom : aReply;
  try {
    TnvsXPath xpath;
    xpath.SetXml(text);
    xpath.AddNameSpace(declaredNamespace(u"tns", aTargetNamespace));
    if (xpath.SelectSingleNode(u".//tns:" + aResultTag + u"/*"))
      return NodeXml(xpath.SelectedNode());
    xpath.AddNameSpace(u"xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"");
    if (xpath.SelectSingleNode(u".//soap:Fault/faultstring"))
      return NodeXml(xpath.SelectedNode());
    return text;
  } catch (const std::exception&) {
    // Whatever went wrong (no XML, a declaration or a path refused) is reported as one failure.
    const bool cut = text.size() > kQuotedLength;
    throw EnvsException(u"Não foi possível carregar o XML: " + text.substr(0, kQuotedLength) + (cut ? u"..." : u""));
  }
}

String TnvsSOAPClient::ExtractResult(const String& aReply) {
  return ExtractSoapResult(aReply, FRemoveBOM, FTargetNamespace, FResultTag);
}

} // namespace nvs
