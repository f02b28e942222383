// The host's service object: certificates, XML and message signing, SOAP and REST posts, e-mail, reports,
// resource updates and kv5 conversion. It owns the engine objects (signer, HTTP front end, e-mail sender,
// report printer), hands the host the four settings objects over them and forwards every service member to
// the service engine with them. Every log line of the signer, the HTTP front end and the e-mail sender
// reaches the host as OnProgress.
#pragma once

#include "server/nvsComServer.h"

#include "FendraGovX.h"

#include "classes/nvsEmailSettings.h"
#include "classes/nvsHttpSettings.h"
#include "classes/nvsPrintSettings.h"
#include "classes/nvsSettingsObject.h"
#include "classes/nvsSignerSettings.h"

#include "lib/service/nvsGovMain.h"

#include "platform/com/ComPtr.h"

#include <memory>

namespace nvs {

/// The text of Version.
inline constexpr const char16_t* kGovXVersion = u"3.0.0.0001";

class TnvsGovX : public TnvsAutoObject<InvsGovX> {
public:
  TnvsGovX();
  /// The engine objects go first (the settings objects and certificate-list view the host still holds are
  /// detached from then on), then the list and the engine.
  ~TnvsGovX() override;

  HRESULT SignXmlById(BSTR aXml, BSTR aId, BSTR* Value) override;
  HRESULT get_SignerSettings(ISignerSettings** Value) override;
  HRESULT get_PrintSettings(IPrintSettings** Value) override;
  HRESULT get_HttpSettings(IHttpSettings** Value) override;
  HRESULT SignXml(BSTR aXml, BSTR* Value) override;
  HRESULT get_EmailSettings(IEmailSettings** Value) override;
  HRESULT SignXmlNfse(BSTR aXml, BSTR aId, BSTR* Value) override;
  HRESULT SignMessage(BSTR aMessage, BSTR* Value) override;
  HRESULT SendEmail(BSTR aEmailAddress, BSTR aAttachments) override;
  HRESULT ListCertificates(IStrings** Value) override;
  HRESULT PostSOAP(BSTR aURL, BSTR aContent, BSTR aSoapAction, BSTR aResultTag, BSTR aTargetNamespace,
                   BSTR* Value) override;
  HRESULT CertificateExpiration(DATE* Value) override;
  HRESULT CheckCertificate() override;
  HRESULT PrintReport() override;
  HRESULT PreviewReport() override;
  HRESULT EditReport() override;
  HRESULT ExportReport() override;
  HRESULT RemoveCertificate(BSTR aName, VARIANT_BOOL* Value) override;
  HRESULT ListCertificatesWithSerial(BSTR aDelimiter, IStrings** Value) override;
  HRESULT get_Componente(BSTR* Value) override;
  HRESULT put_Componente(BSTR Value) override;
  HRESULT SignMessageSAT(BSTR aMessage, BSTR* Value) override;
  HRESULT get_CertificateHash(BSTR* Value) override;
  HRESULT put_CertificateHash(BSTR Value) override;
  HRESULT SignXmlByIdSHA256(BSTR aXml, BSTR aId, BSTR* Value) override;
  HRESULT TelemetryPageView(BSTR aVersion, BSTR aTrakingId, BSTR aAnonymousClientId, BSTR aDocumentHostName,
                            BSTR aPage, BSTR aTitle) override;
  HRESULT TelemetryEvent(BSTR aVersion, BSTR aTrakingId, BSTR aAnonymouseClientId, BSTR aEventCategory,
                         BSTR aEventAction, BSTR aEventLabel, BSTR aEventValue) override;
  HRESULT TelemetryPing(BSTR aCNPJSH, BSTR aCNPJEM, BSTR aDocumento, BSTR aProduto, BSTR aAcao, BSTR aUF,
                        BSTR aKey, BSTR aVersaoProduto, BSTR aVersaoManual) override;
  HRESULT TelemetryTiming(BSTR aCNPJSH, BSTR aCNPJEM, BSTR aDocumento, BSTR aProduto, BSTR aAcao, BSTR aUF,
                          BSTR aKey, BSTR aTempoDuracao, BSTR aOrigemTempo, BSTR aVersaoProduto,
                          BSTR aVersaoManual) override;
  HRESULT TelemetryCommunicationResult(BSTR aCNPJSH, BSTR aCNPJEM, BSTR aDocumento, BSTR aProduto, BSTR aAcao,
                                       BSTR aUF, BSTR aKey, BSTR aCstat, BSTR aMensagem, BSTR aVersaoProduto,
                                       BSTR aVersaoManual) override;
  HRESULT TelemetryException(BSTR aCNPJSH, BSTR aCNPJEM, BSTR aDocumento, BSTR aProduto, BSTR aAcao, BSTR aUF,
                             BSTR aKey, BSTR aClasseExcecao, BSTR aMensagem, BSTR aVersaoProduto,
                             BSTR aVersaoManual) override;
  HRESULT TelemetryCommunicationResultXpath(BSTR aCNPJSH, BSTR aCNPJEM, BSTR aDocumento, BSTR aProduto,
                                            BSTR aAcao, BSTR aUF, BSTR aKey, BSTR aXml, BSTR aXpath,
                                            BSTR aVersaoProduto, BSTR aVersaoManual) override;
  HRESULT UpdateResource(BSTR aUrlResource, BSTR aResourceFilename) override;
  HRESULT TelemetryGenericHit(BSTR aHit, BSTR aCNPJSH, BSTR aCNPJEM, BSTR aDocumento, BSTR aProduto,
                              BSTR aMetodo, BSTR aKey, BSTR aTempoDuracao, BSTR aVersaoProduto, BSTR aCidade,
                              BSTR aPadrao, BSTR aClasseExcecao, BSTR aMsgException) override;
  HRESULT CertificateValidFrom(DATE* Value) override;
  HRESULT TelemetrySystemMachine(BSTR aCNPJSH, BSTR aCNPJEM, BSTR aProduto, BSTR aKey,
                                 BSTR aVersaoProduto) override;
  HRESULT TelemetryDataBaseInfo(BSTR aCNPJEM, BSTR aProduto, BSTR aKey, BSTR aVersaoProduto, BSTR aVersaoBD,
                                BSTR aTabelas, BSTR aIndexes, BSTR aViews, BSTR aTamanhoBD) override;
  HRESULT TelemetryTimingObs(BSTR aCNPJSH, BSTR aCNPJEM, BSTR aDocumento, BSTR aProduto, BSTR aAcao, BSTR aUF,
                             BSTR aKey, BSTR aTempoDuracao, BSTR aOrigemTempo, BSTR aVersaoProduto,
                             BSTR aVersaoManual, BSTR aObservacao) override;
  HRESULT get_DiagnosticMode(VARIANT_BOOL* Value) override;
  HRESULT put_DiagnosticMode(VARIANT_BOOL Value) override;
  HRESULT get_Version(BSTR* Value) override;
  HRESULT SignMessageRsaSha1Base64(BSTR aMessage, BSTR* Value) override;
  HRESULT Configure(BSTR aPropertyName, BSTR aValue, BSTR* Result) override;
  HRESULT CertificateNameByPath(BSTR aPath, BSTR aPassword, BSTR* Value) override;
  HRESULT RestAPI(BSTR aMethod, BSTR aURL, BSTR aContent, BSTR aResultTag, BSTR aTargetNamespace,
                  BSTR* Value) override;
  HRESULT RequestAutoUpdaterLocal(BSTR aVersao, BSTR aDocumento, BSTR aContent, BSTR aMethod, BSTR aURL,
                                  LONG aTimeout, LONG aPid, BSTR* Value) override;
  HRESULT GerarJsonParaKv5(BSTR aJSONContent, BSTR* Value) override;
  HRESULT GerarKv5ParaJson(BSTR aKv5Content, BSTR* Value) override;

protected:
  /// Makes the settings objects over the engine objects and hands the engine objects the callbacks.
  void Initialize() override;

private:
  class TCertificateList;

  // The callbacks the engine objects get: each raises its event when a sink is connected.
  void DoProgress(const String& aMessage);
  void DoCheckCertificate(String& aName);
  void DoAfterLoadDataReport();

  /// A text member: the result null until the operation gives it.
  template <class Operation> HRESULT text(BSTR* aValue, Operation&& aOperation);
  /// A text member through the engine's reporting road (failure texts trimmed).
  template <class Operation> HRESULT reported(BSTR* aValue, Operation&& aOperation);
  template <class Value, class Operation> HRESULT value(Value* aValue, Operation&& aOperation);
  template <class Operation> HRESULT run(Operation&& aOperation);
  template <class Operation> decltype(auto) engineCall(Operation&& aOperation) {
    return EngineCall(*FnvsGovMain, [&]() -> decltype(auto) { return aOperation(*FnvsGovMain); });
  }
  /// The certificate list refilled by aFill, then a new reference to its one view.
  template <class Fill> HRESULT certificateList(IStrings** aValue, Fill&& aFill);
  template <class Settings, class Interface>
  static HRESULT settingsOf(const platform::com::ComPtr<Settings>& aSettings, Interface** aValue);

  // Declared in the order they are made; the destructor frees them explicitly in its own order.
  std::unique_ptr<TnvsGovMain> FnvsGovMain;
  VARIANT_BOOL FDiagnosticMode = VARIANT_TRUE;
  TnvsEngineOwner<TnvsSigner> FSigner;
  TnvsEngineOwner<TnvsHttp> FHttp;
  TnvsEngineOwner<TnvsEmail> FEmail;
  TnvsEngineOwner<TnvsCustomGovPrint> FPrintRB;
  String FComponente;
  platform::com::ComPtr<THttpSettings> FHttpSettings;
  platform::com::ComPtr<TSignerSettings> FSignerSettings;
  platform::com::ComPtr<TEmailSettings> FEmailSettings;
  platform::com::ComPtr<TPrintSettings> FPrintSettings;
  std::shared_ptr<TCertificateList> FListarCertificados;
  platform::com::ComPtr<IStrings> FCertificatesView;
};

} // namespace nvs
