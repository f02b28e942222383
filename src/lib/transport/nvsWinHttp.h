// The third HTTP stack of the SOAP front end: one synchronous POST of an envelope, with the held client
// certificate, failing with the WinHTTP-style texts on which the front end's fallback between stacks depends.
#pragma once

#include "base/nvsExceptions.h"
#include "lib/core/nvsBase.h"
#include "platform/crypto/Certificate.h"
#include "platform/http/HttpTransport.h"

#include <cstdint>
#include <memory>

namespace nvs {

/// A failure reported by the request object: the automation error ("EOleException") with the WinHTTP text
/// as its message and the WinHTTP error number as an HRESULT (facility Win32) in ErrorCode.
class EWinHttpRequestError : public Exception {
public:
  EWinHttpRequestError(String aMessage, int32_t aErrorCode)
      : Exception(ClassNameTag{u"EOleException"}, std::move(aMessage)), errorCode_(aErrorCode) {}
  int32_t ErrorCode() const noexcept { return errorCode_; }

private:
  int32_t errorCode_;
};

/// The WinHTTP error numbers the stack reports, and their texts.
namespace winhttp {
inline constexpr int32_t kTimeout = 12002;               // ERROR_WINHTTP_TIMEOUT
inline constexpr int32_t kInternalError = 12004;         // ERROR_WINHTTP_INTERNAL_ERROR
inline constexpr int32_t kInvalidUrl = 12005;            // ERROR_WINHTTP_INVALID_URL
inline constexpr int32_t kUnrecognizedScheme = 12006;    // ERROR_WINHTTP_UNRECOGNIZED_SCHEME
inline constexpr int32_t kNameNotResolved = 12007;       // ERROR_WINHTTP_NAME_NOT_RESOLVED
inline constexpr int32_t kCannotConnect = 12029;         // ERROR_WINHTTP_CANNOT_CONNECT
inline constexpr int32_t kConnectionError = 12030;       // ERROR_WINHTTP_CONNECTION_ERROR
inline constexpr int32_t kCertDateInvalid = 12037;       // ERROR_WINHTTP_SECURE_CERT_DATE_INVALID
inline constexpr int32_t kCertCnInvalid = 12038;         // ERROR_WINHTTP_SECURE_CERT_CN_INVALID
inline constexpr int32_t kInvalidCa = 12045;             // ERROR_WINHTTP_SECURE_INVALID_CA
inline constexpr int32_t kInvalidServerResponse = 12152; // ERROR_WINHTTP_INVALID_SERVER_RESPONSE
inline constexpr int32_t kRedirectFailed = 12156;        // ERROR_WINHTTP_REDIRECT_FAILED
inline constexpr int32_t kSecureFailure = 12157;         // ERROR_WINHTTP_SECURE_CHANNEL_ERROR
inline constexpr int32_t kResponseTooLarge = 12184;      // ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW
/// The text of an error number ("" for a number outside the list above).
String ErrorText(int32_t aError);
} // namespace winhttp

class TnvsWinHttp : public TnvsLoggableObject {
public:
  TnvsWinHttp() = default;

  const String& URL() const { return FURL; }
  void SetURL(StringView aValue) { FURL = aValue; }
  /// The client certificate (the holder's); empty means none.
  const platform::crypto::Certificate& X509Certificate() const { return FX509Certificate; }
  void SetX509Certificate(const platform::crypto::Certificate& aValue) { FX509Certificate = aValue; }
  /// Milliseconds for connecting and for each wait on the server; 0 or less keeps 60 seconds, so that a
  /// silent server cannot hold the host's thread for ever.
  int32_t Timeout() const { return FTimeout; }
  void SetTimeout(int32_t aValue) { FTimeout = aValue; }
  /// Two double quotation marks while empty.
  String SoapAction() const;
  void SetSoapAction(StringView aValue) { FSoapAction = aValue; }
  /// "", "UTF-8" or "UTF8" (any case): the reply's bytes are decoded as UTF-8; else read in the code page.
  const String& Encoding() const { return FEncoding; }
  void SetEncoding(StringView aValue) { FEncoding = aValue; }
  /// False (the default): https servers are verified (chain, name, dates) against the system's anchors and
  /// the certificate store's ROOT folder. True is the host's explicit opt-out: no https server is refused.
  bool IgnoreInvalidCertificates() const { return FIgnoreInvalidCertificates; }
  void SetIgnoreInvalidCertificates(bool aValue) { FIgnoreInvalidCertificates = aValue; }

  /// The connections the object sends on: its own unless it is given others; the front end gives each
  /// object it makes the session it keeps for this stack, so that connections outlive the object.
  void SetSession(std::shared_ptr<platform::http::Session> aSession) { session_ = std::move(aSession); }

  /// POSTs aContent (UTF-8) to URL and returns the reply text, whatever the HTTP status.
  String Send(StringView aContent);

private:
  String FURL;
  platform::crypto::Certificate FX509Certificate;
  int32_t FTimeout = 10000;
  String FSoapAction;
  String FEncoding;
  bool FIgnoreInvalidCertificates = false;
  std::shared_ptr<platform::http::Session> session_; // made on the first Send when none was given
};

} // namespace nvs
