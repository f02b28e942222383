// The service engine behind nvsGovX: certificate dates, checks, names, lists and removal, XML and message
// signing, SOAP and REST posting, the choice of HTTP stacks, the certificate hash as text, e-mail, reports,
// resource updates, the local update service, kv5 conversion and telemetry. It keeps no state: every
// operation works on the signer, HTTP front end, e-mail sender, report printer and list its caller owns.
#pragma once

#include "lib/reports/nvsPrintRB.h"
#include "lib/service/nvsMainAutoObject.h"
#include "lib/signing/nvsSigner.h"
#include "lib/transport/nvsHttp.h"
#include "lib/transport/nvsMailer.h"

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

  // === Mail, reports, resources, the local update service, kv5 and telemetry (nvsGovMainServices.cpp) ===
  // SendEmail, the reports and UpdateResource are reporting operations (trimmed texts);
  // RequestAutoUpdaterLocal, JsonToKv5 and Kv5ToJson are plain ones (texts unchanged).

  /// The sender's Enviar with both texts as given.
  void SendEmail(TnvsEmail& aEmail, const String& aEmailAddress, const String& aAttachments);
  /// The printer's Imprimir, Visualizar, Editar and Exportar; their failures pass as they are.
  void PrintReport(TnvsCustomGovPrint& aPrint);
  void PreviewReport(TnvsCustomGovPrint& aPrint);
  void EditReport(TnvsCustomGovPrint& aPrint);
  void ExportReport(TnvsCustomGovPrint& aPrint);
  /// Replaces aResourceFilename with the file at aUrlResource, or with the file of the same name inside the
  /// ZIP archive there when the URL holds ".zip" (any case). Works in the private temporary folder and
  /// replaces the target in one rename, so it holds the old file or the whole new one. A failed download of
  /// a plain file is silent and leaves the target as it was; everything else that fails raises
  /// EnvsException.
  void UpdateResource(const String& aUrlResource, const String& aResourceFilename);
  /// A GET to the local update service at aURL with the query "versao", "produto" (aDocumento), "pid" and
  /// the lines of aContent, no proxy, redirects followed, aTimeout ms of silence at most (none when <= 0).
  /// Status 200 gives the body; another 2xx fails with its body, or gives "" when it has none; any other
  /// status fails with its status line, a transport failure with its own text.
  String RequestAutoUpdaterLocal(const String& aVersao, const String& aDocumento, const String& aContent,
                                 const String& aMethod, const String& aURL, int32_t aTimeout, int32_t aPid);
  String JsonToKv5(const String& jsonString);
  String Kv5ToJson(const String& Kv5String);

  /// Telemetry: accepted and ignored; they always succeed.
  void TelemetryPageView(const String& aVersion, const String& aTrakingId, const String& aAnonymousClientId,
                         const String& aDocumentHostName, const String& aPage, const String& aTitle);
  void TelemetryEvent(const String& aVersion, const String& aTrakingId, const String& aAnonymouseClientId,
                      const String& aEventCategory, const String& aEventAction, const String& aEventLabel,
                      const String& aEventValue);
  void TelemetryPing(const String& aCNPJSH, const String& aCNPJEM, const String& aDocumento,
                     const String& aProduto, const String& aAcao, const String& aUF, const String& aKey,
                     const String& aVersaoProduto, const String& aVersaoManual);
  void TelemetryTiming(const String& aCNPJSH, const String& aCNPJEM, const String& aDocumento,
                       const String& aProduto, const String& aAcao, const String& aUF, const String& aKey,
                       const String& aTempoDuracao, const String& aOrigemTempo, const String& aVersaoProduto,
                       const String& aVersaoManual);
  void TelemetryTimingObs(const String& aCNPJSH, const String& aCNPJEM, const String& aDocumento,
                          const String& aProduto, const String& aAcao, const String& aUF, const String& aKey,
                          const String& aTempoDuracao, const String& aOrigemTempo,
                          const String& aVersaoProduto, const String& aVersaoManual,
                          const String& aObservacao);
  void TelemetryCommunicationResult(const String& aCNPJSH, const String& aCNPJEM, const String& aDocumento,
                                    const String& aProduto, const String& aAcao, const String& aUF,
                                    const String& aKey, const String& aCstat, const String& aMensagem,
                                    const String& aVersaoProduto, const String& aVersaoManual);
  void TelemetryCommunicationResultXpath(const String& aCNPJSH, const String& aCNPJEM,
                                         const String& aDocumento, const String& aProduto,
                                         const String& aAcao, const String& aUF, const String& aKey,
                                         const String& aXml, const String& aXpath,
                                         const String& aVersaoProduto, const String& aVersaoManual);
  void TelemetryException(const String& aCNPJSH, const String& aCNPJEM, const String& aDocumento,
                          const String& aProduto, const String& aAcao, const String& aUF, const String& aKey,
                          const String& aClasseExcecao, const String& aMensagem, const String& aVersaoProduto,
                          const String& aVersaoManual);
  void TelemetryGenericHit(const String& aHit, const String& aCNPJSH, const String& aCNPJEM,
                           const String& aDocumento, const String& aProduto, const String& aMetodo,
                           const String& aKey, const String& aTempoDuracao, const String& aVersaoProduto,
                           const String& aCidade, const String& aPadrao, const String& aClasseExcecao,
                           const String& aMsgException);
  void TelemetrySystemMachine(const String& aCNPJSH, const String& aCNPJEM, const String& aProduto,
                              const String& aKey, const String& aVersaoProduto);
  void TelemetryDataBaseInfo(const String& aCNPJEM, const String& aProduto, const String& aKey,
                             const String& aVersaoProduto, const String& aVersaoBD, const String& aTabelas,
                             const String& aIndexes, const String& aViews, const String& aTamanhoBD);
  // === end of mail, reports, resources, the local update service, kv5 and telemetry =====================
};

} // namespace nvs
