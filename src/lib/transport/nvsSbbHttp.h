// The HTTPS client of the SOAP and REST calls: one request at a time with the held client certificate on
// connections it keeps, a fixed set of TLS 1.2 cipher suites, and the client family's numeric error codes in
// its failures.
#pragma once

#include "base/nvsExceptions.h"
#include "base/nvsType.h"
#include "lib/core/nvsBase.h"
#include "platform/crypto/Certificate.h"
#include "platform/http/HttpTransport.h"

#include <cstdint>

namespace nvs {

/// The client library's own failure: a code from its error table and a message without digits (the code is
/// looked for in the message first, so a digit there would be taken for it).
class EnvsHttpsClientError : public Exception {
public:
  EnvsHttpsClientError(String aMessage, int32_t aErrorCode)
      : Exception(ClassNameTag{u"EnvsHttpsClientError"}, std::move(aMessage)), errorCode_(aErrorCode) {}
  int32_t ErrorCode() const noexcept { return errorCode_; }

private:
  int32_t errorCode_;
};

/// The host-and-path fragment of the e-invoice provider whose "text/xml" requests also get "Accept:
/// text/xml". Process-wide; empty by default, and an empty fragment matches no URL.
String SbbAcceptProviderFragment();
/// Test seam.
void SetSbbAcceptProviderFragment(StringView aFragment);

class TnvsSbbHttp : public TnvsLoggableObject {
public:
  TnvsSbbHttp() = default;

  /// The HTTP status of the last request.
  int32_t Status() const { return FStatus; }
  const String& URL() const { return FURL; }
  void SetURL(StringView aValue) { FURL = aValue; }
  /// The client certificate; not owned in the sense that it is the holder's (copies share it). Empty
  /// means no client certificate.
  const platform::crypto::Certificate& X509Certificate() const { return FX509Certificate; }
  void SetX509Certificate(const platform::crypto::Certificate& aValue) { FX509Certificate = aValue; }
  /// Milliseconds without traffic before a request is abandoned; 0 keeps the default of 60 seconds.
  int32_t Timeout() const { return FTimeout; }
  void SetTimeout(int32_t aValue) { FTimeout = aValue; }
  /// Two double quotation marks while empty.
  String SoapAction() const;
  void SetSoapAction(StringView aValue) { FSoapAction = aValue; }
  /// Two double quotation marks while empty.
  String Authorization() const;
  void SetAuthorization(StringView aValue) { FAuthorization = aValue; }
  const String& ContentType() const { return FContentType; }
  void SetContentType(StringView aValue) { FContentType = aValue; }
  /// Stored only.
  const String& CertificateName() const { return FCertificateName; }
  void SetCertificateName(StringView aValue) { FCertificateName = aValue; }
  const String& CertificatePassword() const { return FCertificatePassword; }
  void SetCertificatePassword(StringView aValue) { FCertificatePassword = aValue; }
  TCertificadoKind TipoCertificado() const { return FTipoCertificado; }
  void SetTipoCertificado(TCertificadoKind aValue) { FTipoCertificado = aValue; }
  /// False (the default): the server's chain and host name are verified against the system's trust anchors
  /// and the certificate store's ROOT folder. True is the host's explicit opt-out: any server is accepted.
  bool IgnoreInvalidCertificates() const { return FIgnoreInvalidCertificates; }
  void SetIgnoreInvalidCertificates(bool aValue) { FIgnoreInvalidCertificates = aValue; }

  /// One request: aMethod "" or "POST" posts aContent, "GET" ignores it, "POSTWEB" posts a multipart form
  /// (one field per "name=value" line of aContent and the file field "f1" from aFilename). Returns the
  /// reply body read in the ANSI code page; an HTTP error status is a reply like any other (see Status).
  /// Any other method raises "Método HTTP não suportado: <method>".
  String Send(BytesView aContent, StringView aMethod, StringView aFilename);
  /// The same with the content as text: UTF-8 when the content type in force declares charset UTF-8,
  /// otherwise the ANSI code page.
  String Send(StringView aContent, StringView aMethod, StringView aFilename);

  /// The content type a request carries: ContentType, or the default set at creation while it is empty.
  String ContentTypeInForce() const;

private:
  /// The request's URL, headers, time-outs, TLS settings and client certificate.
  platform::http::Request prepareRequest(bool aForm, bool aGet) const;
  /// Sends it, keeping status and body; failures become the client's error text unless told otherwise.
  void perform(platform::http::Request& aRequest, bool aConvertFailures);

  String FRetorno;
  int32_t FErrorCode = 0;
  int32_t FStatus = 0;
  String FURL;
  platform::crypto::Certificate FX509Certificate;
  int32_t FTimeout = 0;
  String FSoapAction;
  String FAuthorization;
  String FContentType;
  String FCertificateName;
  String FCertificatePassword;
  TCertificadoKind FTipoCertificado = TCertificadoKind::ckMemory;
  bool FIgnoreInvalidCertificates = false;
  /// One client reused for every request: its connections stay open for the next one.
  platform::http::Session connections_;
};

} // namespace nvs
