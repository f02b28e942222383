// The WinHTTP stack over the shared request layer: the request it sends, the reply text it returns and the
// request layer's failures as WinHTTP error numbers with Portuguese texts.
#include "lib/transport/nvsWinHttp.h"

#include "lib/transport/detail/ClientRequest.h"
#include "platform/http/HttpTransport.h"

#include <openssl/x509_vfy.h>

namespace nvs {

namespace http = platform::http;

namespace {

constexpr std::chrono::milliseconds kDefaultTimeout{60000};

int32_t errorOf(const http::HttpError& aError) {
  switch (aError.kind()) {
  case http::ErrorKind::InvalidUrl:
    return winhttp::kInvalidUrl;
  case http::ErrorKind::UnsupportedProtocol:
    return winhttp::kUnrecognizedScheme;
  case http::ErrorKind::Resolve:
    return winhttp::kNameNotResolved;
  case http::ErrorKind::Connect:
    return winhttp::kCannotConnect;
  case http::ErrorKind::Timeout:
    return winhttp::kTimeout;
  // A refused client certificate (an alert, under TLS 1.3 only after the handshake) and an unusable one
  // are secure-channel failures: the front end then tries its next stack.
  case http::ErrorKind::TlsHandshake:
  case http::ErrorKind::ClientCertificate:
    return winhttp::kSecureFailure;
  case http::ErrorKind::PeerUntrusted:
    switch (aError.verifyResult()) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return winhttp::kCertDateInvalid;
    case X509_V_OK: // the chain was fine: libcurl's own host-name check refused the name
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return winhttp::kCertCnInvalid;
    default:
      return winhttp::kInvalidCa;
    }
  case http::ErrorKind::SendFailed:
  case http::ErrorKind::ReceiveFailed:
    return winhttp::kConnectionError;
  case http::ErrorKind::BadResponse:
    return winhttp::kInvalidServerResponse;
  case http::ErrorKind::TooManyRedirects:
    return winhttp::kRedirectFailed;
  case http::ErrorKind::ReplyTooLarge:
    return winhttp::kResponseTooLarge;
  case http::ErrorKind::Other:
    return winhttp::kInternalError;
  }
  return winhttp::kInternalError;
}

// HRESULT_FROM_WIN32: severity error, facility Win32 (7).
int32_t hresultOf(int32_t aError) {
  return static_cast<int32_t>(0x80070000u | (static_cast<uint32_t>(aError) & 0xFFFFu));
}

} // namespace

String winhttp::ErrorText(int32_t aError) {
  switch (aError) {
  case kTimeout:
    return u"A operação excedeu o tempo limite";
  case kInternalError:
    return u"Ocorreu um erro interno";
  case kInvalidUrl:
    return u"A URL é inválida";
  case kUnrecognizedScheme:
    return u"A URL não usa um protocolo reconhecido";
  case kNameNotResolved:
    return u"O nome ou o endereço do servidor não pôde ser resolvido";
  case kCannotConnect:
    return u"Uma conexão com o servidor não pôde ser estabelecida";
  case kConnectionError:
    return u"A conexão com o servidor foi encerrada de forma anormal";
  case kCertDateInvalid:
    return u"O certificado do servidor expirou ou ainda não é válido";
  case kCertCnInvalid:
    return u"O nome no certificado do servidor não corresponde ao endereço do servidor";
  case kInvalidCa:
    return u"O certificado do servidor não foi emitido por uma autoridade de certificação confiável";
  case kInvalidServerResponse:
    return u"A resposta do servidor é inválida ou não pôde ser reconhecida";
  case kRedirectFailed:
    return u"O redirecionamento falhou";
  case kSecureFailure:
    return u"Erro no suporte a canais seguros";
  case kResponseTooLarge:
    return transport::detail::replyTooLargeText();
  default:
    return {};
  }
}

String TnvsWinHttp::SoapAction() const {
  return FSoapAction.empty() ? String(u"\"\"") : FSoapAction;
}

String TnvsWinHttp::Send(StringView aContent) {
  http::Request request;
  request.method = "POST";
  request.url = StringToUtf8(FURL);
  request.headers.emplace_back("Content-Type", "application/soap+xml; charset=\"utf-8\"");
  request.headers.emplace_back("SOAPAction", transport::detail::headerValue(u"SOAPAction", SoapAction()));
  request.body = StringToUtf8(aContent);
  const std::chrono::milliseconds timeout =
      FTimeout > 0 ? std::chrono::milliseconds(FTimeout) : kDefaultTimeout;
  request.connectTimeout = timeout;
  request.inactivityTimeout = timeout;
  request.proxy = http::ProxyMode::None;
  // The opt-out matters for https only; a plain http request has no certificate to check.
  request.trust.verifyPeer = !(FIgnoreInvalidCertificates && StartsText(u"https", FURL));
  request.clientCertificate = transport::detail::clientCertificateOf(FX509Certificate);

  if (!session_)
    session_ = std::make_shared<http::Session>();
  http::Response response;
  try {
    response = session_->Perform(request);
  } catch (const http::HttpError& e) {
    transport::detail::wipeSecrets(request);
    const int32_t error = errorOf(e);
    throw EWinHttpRequestError(winhttp::ErrorText(error), hresultOf(error));
  }
  transport::detail::wipeSecrets(request);
  // The reply text as the request object gives it (each byte one character of the code page), then, for a
  // UTF-8 encoding, those bytes decoded as UTF-8 only when they are UTF-8: decoding anything else would turn
  // every accent of a correct reply into U+FFFD.
  const bool wantsUtf8 = FEncoding.empty() || SameText(FEncoding, u"UTF-8") || SameText(FEncoding, u"UTF8");
  if (wantsUtf8 && IsValidUtf8Bytes(response.body))
    return Utf8ToString(response.body);
  return AnsiToString(response.body);
}

} // namespace nvs
