// The service engine behind nvsGovX: certificate dates, checks, names, lists and removal, XML and message
// signing, SOAP and REST posting, the choice of HTTP stacks and the certificate hash as text. It keeps no
// state: every operation works on the signer, HTTP front end and list its caller owns.
#pragma once

#include "lib/service/nvsMainAutoObject.h"
#include "lib/signing/nvsSigner.h"
#include "lib/transport/nvsHttp.h"

namespace nvs {

/// The engine's own failure texts.
inline constexpr const char16_t* kCertificadoNaoConfigurado = u"Certificado não configurado!";
inline constexpr const char16_t* kVencimentoIlegivelSenha =
    u"Não foi possível carregar o vencimento do certificado, verifique a senha do certificado.";
inline constexpr const char16_t* kVencimentoIlegivel =
    u"Não foi possível carregar o vencimento do certificado.";

/// Operations raise; the COM class calls the reporting ones through EngineCall (texts trimmed on the way to
/// the host) and RestAPI directly (text unchanged).
class TnvsGovMain : public TnvsMainAutoObject {
public:
  TnvsGovMain() = default;

  // --- Certificates -----------------------------------------------------------------------------------
  /// Expiry / start of validity of the configured certificate: the signer's when it has a PFX path, a
  /// name or a hash, else the front end's when it has a name; 0 when that certificate cannot be read.
  TDateTime CertificateExpiration(TnvsSigner& aSigner, TnvsHttp& aHttp);
  TDateTime CertificateValidFrom(TnvsSigner& aSigner, TnvsHttp& aHttp);
  /// Fails when the signer's certificate cannot be read or has expired.
  void CheckCertificate(TnvsSigner& aSigner);
  /// The identity text of the PFX file aPath, or with no usable path and password, of the signer's own.
  String CertificateNameByPath(TnvsSigner& aSigner, const String& aPath, const String& aPassword);
  void ListCertificates(TnvsSigner& aSigner, TStringList& aList);
  void ListCertificatesWithSerial(TnvsSigner& aSigner, TStringList& aList, const String& aDelimiter);
  bool RemoveCertificate(TnvsSigner& aSigner, const String& aName);

  // --- Signing (a set PFX path makes the signer load from the file) ----------------------------------
  String SignXml(TnvsSigner& aSigner, const String& aXml);
  String SignXmlById(TnvsSigner& aSigner, const String& aXml, const String& aId);
  String SignXmlByIdSHA256(TnvsSigner& aSigner, const String& aXml, const String& aId);
  String SignXmlNfse(TnvsSigner& aSigner, const String& aXml, const String& aId);
  String SignMessage(TnvsSigner& aSigner, const String& aMessage);
  String SignMessageRsaSha1Base64(TnvsSigner& aSigner, const String& aMessage);
  String SignMessageSAT(TnvsSigner& aSigner, const String& aMessage);

  // --- Posting ----------------------------------------------------------------------------------------
  /// A SOAP post with the signer's hash certificate, if it uses one; the result repaired to UTF-8. Any
  /// failure leaves as a plain Exception with the same message.
  String PostSOAP(TnvsHttp& aHttp, TnvsSigner& aSigner, const String& aComponente, const String& aURL,
                  const String& aContent, const String& aSoapAction, const String& aResultTag,
                  const String& aTargetNamespace, bool aRetry);
  /// A REST call, the same way but without retry and keeping the SOAP action of the last post.
  String RestAPI(TnvsHttp& aHttp, TnvsSigner& aSigner, const String& aComponente, const String& aMethod,
                 const String& aURL, const String& aContent, const String& aResultTag,
                 const String& aTargetNamespace);
  /// "HttpLibs" (any case, blanks around) sets the front end's stacks; other names are ignored. Always "".
  String Configure(TnvsHttp& aHttp, const String& aPropertyName, const String& aValue);

  // --- The certificate hash as text -------------------------------------------------------------------
  /// 32 hexadecimal digits (either case) as 16 bytes; any other text gives the all-zero hash.
  static TnvsCertificateHash StrToDigest(StringView aText);
  /// 32 lower-case hexadecimal digits, byte 0 first.
  static String DigestToStr(const TnvsCertificateHash& aDigest);
};

} // namespace nvs
