// The WinInet-style SOAP client: posts one envelope over HTTP or HTTPS, on a connection it keeps for the
// next post, and returns the reply or its result node, failing with the WinInet error texts the front end
// relies upon.
#pragma once

#include "base/nvsText.h"
#include "base/nvsType.h"
#include "lib/signing/nvsNorvaWS.h"
#include "platform/http/HttpTransport.h"

#include <cstdint>
#include <vector>

namespace nvs {

/// The invoke options, a set of bits.
enum TSOAPInvokeOption : uint32_t {
  soNoValueForEmptySOAPAction = 1,
  soIgnoreInvalidCerts = 2,
  soNoSOAPActionHeader = 4,
  soAutoCheckAccessPointViaUDDI = 8,
};
using TSOAPInvokeOptions = uint32_t;

/// The WinInet error numbers the client reports, and their texts.
namespace wininet {
inline constexpr uint32_t kTimeout = 12002;                // ERROR_INTERNET_TIMEOUT
inline constexpr uint32_t kInternalError = 12004;          // ERROR_INTERNET_INTERNAL_ERROR
inline constexpr uint32_t kInvalidUrl = 12005;             // ERROR_INTERNET_INVALID_URL
inline constexpr uint32_t kNameNotResolved = 12007;        // ERROR_INTERNET_NAME_NOT_RESOLVED
inline constexpr uint32_t kCannotConnect = 12029;          // ERROR_INTERNET_CANNOT_CONNECT
inline constexpr uint32_t kConnectionAborted = 12030;      // ERROR_INTERNET_CONNECTION_ABORTED
inline constexpr uint32_t kCertDateInvalid = 12037;        // ERROR_INTERNET_SEC_CERT_DATE_INVALID
inline constexpr uint32_t kCertCnInvalid = 12038;          // ERROR_INTERNET_SEC_CERT_CN_INVALID
inline constexpr uint32_t kInvalidCa = 12045;              // ERROR_INTERNET_INVALID_CA
inline constexpr uint32_t kInvalidServerResponse = 12152;  // ERROR_HTTP_INVALID_SERVER_RESPONSE
inline constexpr uint32_t kSecureFailure = 12157;          // ERROR_INTERNET_SECURITY_CHANNEL_ERROR

/// Request flags and security flags, with WinInet's values.
inline constexpr uint32_t kFlagSecure = 0x00800000;             // INTERNET_FLAG_SECURE
inline constexpr uint32_t kFlagKeepConnection = 0x00400000;     // INTERNET_FLAG_KEEP_CONNECTION
inline constexpr uint32_t kFlagNoCacheWrite = 0x04000000;       // INTERNET_FLAG_NO_CACHE_WRITE
inline constexpr uint32_t kIgnoreRevocation = 0x00000080;       // SECURITY_FLAG_IGNORE_REVOCATION
inline constexpr uint32_t kIgnoreUnknownCa = 0x00000100;        // SECURITY_FLAG_IGNORE_UNKNOWN_CA
inline constexpr uint32_t kIgnoreWrongUsage = 0x00000200;       // SECURITY_FLAG_IGNORE_WRONG_USAGE
inline constexpr uint32_t kIgnoreCertCnInvalid = 0x00001000;    // SECURITY_FLAG_IGNORE_CERT_CN_INVALID
inline constexpr uint32_t kIgnoreCertDateInvalid = 0x00002000;  // SECURITY_FLAG_IGNORE_CERT_DATE_INVALID
/// Every certificate check of the server switched off, as a host's explicit opt-out asks.
inline constexpr uint32_t kIgnoreCertificateErrors =
    kIgnoreCertDateInvalid | kIgnoreCertCnInvalid | kIgnoreUnknownCa | kIgnoreRevocation;

/// The text of an error number ("" for a number outside the list above).
String ErrorText(uint32_t aError);
/// The error number standing for a failed transfer.
uint32_t ErrorOf(const platform::http::HttpError& aError);
} // namespace wininet

/// The host-name fragment of the outside e-invoice provider whose failed single send goes out once more;
/// empty (the default) matches no URL.
String SoapProviderHostFragment();
void SetSoapProviderHostFragment(StringView aValue);

/// One request being prepared, as the certificate callback receives it (its Data argument): time-outs,
/// security flags and the client certificate, as WinInet request options.
class TnvsWinInetRequest : public ClientCertificateRequest {
public:
  explicit TnvsWinInetRequest(uint32_t aSecurityFlags) : securityFlags_(aSecurityFlags) {}
  /// Overwrites the key bytes it was given.
  ~TnvsWinInetRequest() override;
  TnvsWinInetRequest(const TnvsWinInetRequest&) = delete;
  TnvsWinInetRequest& operator=(const TnvsWinInetRequest&) = delete;

  /// Milliseconds; 0 or less leaves the value as it is.
  void SetConnectTimeout(int32_t aValue);
  void SetSendTimeout(int32_t aValue);
  void SetReceiveTimeout(int32_t aValue);
  uint32_t SecurityFlags() const { return securityFlags_; }
  void SetSecurityFlags(uint32_t aValue) { securityFlags_ = aValue; }
  uint32_t setClientCertificate(platform::crypto::ClientCertificate aCertificate) override;

  /// The request-layer form: time-outs (60 seconds where none was given), trust, client certificate.
  void applyTo(platform::http::Request& aRequest) const;

private:
  int32_t connectTimeout_ = 0;
  int32_t sendTimeout_ = 0;
  int32_t receiveTimeout_ = 0;
  uint32_t securityFlags_;
  platform::http::ClientCertificate clientCertificate_;
};

class TnvsSOAPClient {
public:
  TnvsSOAPClient() = default;
  virtual ~TnvsSOAPClient() = default;
  TnvsSOAPClient(const TnvsSOAPClient&) = delete;
  TnvsSOAPClient& operator=(const TnvsSOAPClient&) = delete;

  /// Two double quotation marks while empty, unless soNoValueForEmptySOAPAction is set.
  virtual String SoapAction() const;
  virtual void SetSoapAction(const String& aValue) { FSoapAction = aValue; }
  virtual TSOAPInvokeOptions InvokeOptions() const { return FInvokeOptions; }
  virtual void SetInvokeOptions(TSOAPInvokeOptions aValue) { FInvokeOptions = aValue; }
  /// Called with no request object and the TnvsWinInetRequest being prepared, before anything is sent.
  virtual const TOnGetValidCertificate& OnGetCertificate() const { return FOnGetCertificate; }
  virtual void SetOnGetCertificate(TOnGetValidCertificate aValue) { FOnGetCertificate = std::move(aValue); }
  virtual const String& URL() const { return FURL; }
  /// Parses the URL at once; only http and https are accepted.
  virtual void SetURL(const String& aValue) { ParseURL(aValue); }
  virtual const String& ResultTag() const { return FResultTag; }
  virtual void SetResultTag(const String& aValue) { FResultTag = aValue; }
  virtual const String& TargetNamespace() const { return FTargetNamespace; }
  virtual void SetTargetNamespace(const String& aValue) { FTargetNamespace = aValue; }
  const String& ContentTypeUTF8() const { return FContentTypeUTF8; }
  virtual void SetContentTypeUTF8(const String& aValue) { FContentTypeUTF8 = aValue; }
  virtual const String& LastResponse() const { return FLastResponse; }
  virtual void SetLastResponse(const String& aValue) { FLastResponse = aValue; }
  virtual bool RemoveBOM() const { return FRemoveBOM; }
  virtual void SetRemoveBOM(bool aValue) { FRemoveBOM = aValue; }
  int32_t ConnectTimeout() const { return FConnectTimeout; }
  void SetConnectTimeout(int32_t aValue) { FConnectTimeout = aValue; }
  int32_t SendTimeout() const { return FSendTimeout; }
  void SetSendTimeout(int32_t aValue) { FSendTimeout = aValue; }
  int32_t ReceiveTimeout() const { return FReceiveTimeout; }
  void SetReceiveTimeout(int32_t aValue) { FReceiveTimeout = aValue; }
  const String& Encoding() const { return FEncoding; }
  void SetEncoding(const String& aValue) { FEncoding = aValue; }
  bool IgnoreWrongUsage() const { return FIgnoreWrongUsage; }
  void SetIgnoreWrongUsage(bool aValue) { FIgnoreWrongUsage = aValue; }
  /// The Content-Type of the last reply.
  const String& ContentType() const { return FContentType; }

  /// Encodes aXML (UTF-8 when Encoding says so, else the ANSI code page), posts it and returns the result
  /// node, or the whole reply when ResultTag is empty.
  virtual String Post(const String& aXML);
  /// Post(aXML); when that fails and aRetry is true, one more whole attempt whose failure is passed on.
  virtual String Post(const String& aXML, bool aRetry);
  /// The SOAP result extraction with this client's RemoveBOM, TargetNamespace and ResultTag.
  virtual String ExtractResult(const String& aReply);

protected:
  virtual void ParseURL(const String& aURL);
  virtual String GetSOAPActionHeader() const;
  /// One HTTP POST of aBody; returns the reply decoded in the ANSI code page.
  virtual String Send(const Bytes& aBody);
  /// Raises the failure of a transfer with WinInet's text, the URL and the SOAPAction.
  [[noreturn]] virtual void Check(uint32_t aError) const;
  /// The status rules, the content type and the reply's bytes.
  virtual Bytes Receive(platform::http::Response& aResponse, bool aSkipContentTypeCheck);
  virtual void CheckContentType() const;

private:
  friend struct SOAPClientTestAccess;

  /// The POST with its headers, not yet prepared.
  platform::http::Request buildRequest() const;
  platform::http::Response perform(platform::http::Request& aRequest);

  TSOAPInvokeOptions FInvokeOptions = soAutoCheckAccessPointViaUDDI;
  int32_t FURLPort = 443;
  String FURL;
  String FURLHost;
  String FContentType;
  const String FAgent = u"Norvalis SOAP Connector 1.2";
  String FURLSite;
  String FURLScheme = u"https";
  String FSoapAction;
  size_t FMaxSinglePostSize = 0x8000;
  int32_t FReceiveTimeout = 0;
  int32_t FSendTimeout = 0;
  int32_t FConnectTimeout = 0;
  TOnGetValidCertificate FOnGetCertificate;
  String FResultTag = u".//soap:Body/*/*";
  String FTargetNamespace;
  String FContentTypeUTF8 = u"application/soap+xml; charset=\"utf-8\"";
  String FLastResponse;
  bool FRemoveBOM = false;
  String FEncoding;
  bool FIgnoreWrongUsage = false;
  /// The sizes of the body pieces written by the last send (one piece for a single send).
  std::vector<size_t> sentPieces_;
  /// The connections kept between posts, as WinInet keeps them (the requests ask for kept connections).
  platform::http::Session connections_;
};

/// The SOAP result extraction: the first child element of the element named aResultTag in
/// aTargetNamespace, else the serialised SOAP 1.1 faultstring element, else the reply itself (after the
/// UTF-8 byte-order mark when aRemoveBOM). A reply that is not XML raises EnvsException
/// "Não foi possível carregar o XML: " + the reply.
String ExtractSoapResult(const String& aReply, bool aRemoveBOM, const String& aTargetNamespace,
                         const String& aResultTag);

} // namespace nvs
