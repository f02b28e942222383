/*
 * Implements the host's main object, which signs, posts, lists certificates, sends e-mail and
 * prints reports by handing each call to the main engine along with the signer, HTTP, e-mail or
 * print object it needs. Initialize builds the four settings objects over those engine objects and
 * routes their callbacks into the progress, certificate-check and report-loaded events. The
 * destructor unhooks those callbacks before it frees anything. Members share a few patterns: text,
 * reported, value and run wrap the engine call in SafeCall, and certificateList refills one list
 * that the host sees through a single view.
 */
#include "classes/nvsGovX.h"

#include "FendraGovX_tables.h"

#include "lib/core/nvsStringList.h"

#include "platform/com/Strings.h"

namespace nvs {

namespace {

using platform::com::BstrPtr;

// Dispatch ids passed to RaiseEvent by the three Do members below; each callback wired in
// Initialize ends in one of them.
constexpr DISPID kOnProgress = 201;
constexpr DISPID kOnAfterLoadDataReport = 206;
constexpr DISPID kOnCheckCertificate = 207;

// Every BSTR argument reaches the engine through this conversion to String.
String textOf(BSTR aValue) {
  return platform::com::BstrToString(aValue);
}

} // namespace

/// The list behind ListCertificates: the engine fills it as a string list, the host reads it through a view.
class TnvsGovX::TCertificateList final : public TStringList, public platform::com::StringListSource {
public:
  // Each StringListSource operation maps one to one onto the TStringList member, so edits made
  // through the host's view change the same list the engine fills; index checks are left to
  // TStringList.
  int32_t count() const override { return Count(); }
  std::u16string get(int32_t aIndex) const override { return Strings(aIndex); }
  void put(int32_t aIndex, std::u16string aText) override { SetStrings(aIndex, aText); }
  void remove(int32_t aIndex) override { Delete(aIndex); }
  void clear() override { Clear(); }
  int32_t add(std::u16string aText) override { return Add(aText); }
};

// Only the main engine is made here; the settings objects, callbacks and certificate list come
// from Initialize, so the settings getters and certificate lists depend on it having run.
TnvsGovX::TnvsGovX()
    : TnvsAutoObject(tlb::FendraGovX::kClass_nvsGovX), FnvsGovMain(std::make_unique<TnvsGovMain>()) {}

void TnvsGovX::Initialize() {
  // The process-wide crypto provider needs no size setting here; every object starts in diagnostic mode.
  FDiagnosticMode = VARIANT_TRUE;
  // Addresses in the CC and BCC lists are split on commas.
  FEmail->CCList().SetDelimiter(u',');
  FEmail->BCCList().SetDelimiter(u',');
  // Each settings object gets a link to the engine object it configures, so changes made through
  // it reach the signer, HTTP client, mailer or report printer that later calls use.
  FHttpSettings = MakeAutoObject<THttpSettings>(FHttp.Link());
  FSignerSettings = MakeAutoObject<TSignerSettings>(FSigner.Link());
  FEmailSettings = MakeAutoObject<TEmailSettings>(FEmail.Link());
  FPrintSettings = MakeAutoObject<TPrintSettings>(FPrintRB.Link());

  // Signer and HTTP client both raise the same certificate-check event, and both log functions
  // feed OnProgress like the mailer's progress; every lambda captures this, so the destructor must
  // empty them first.
  FSigner->SetOnCheckCertificate([this](String& aName) { DoCheckCertificate(aName); });
  FHttp->SetOnCheckCertificate([this](String& aName) { DoCheckCertificate(aName); });
  FSigner->SetLogFunction([this](const String& aMessage) { DoProgress(aMessage); });
  FHttp->SetLogFunction([this](const String& aMessage) { DoProgress(aMessage); });
  FEmail->SetOnProgress([this](const String& aMessage) { DoProgress(aMessage); });
  FPrintRB->SetOnAfterCarregarDados([this](TnvsPrintRB&) { DoAfterLoadDataReport(); });
  // One list serves both certificate listings; its view is made later, on first use in
  // certificateList.
  FListarCertificados = std::make_shared<TCertificateList>();
}

TnvsGovX::~TnvsGovX() {
  // Nothing calls back into this object from here on, even an engine object a settings call still holds.
  FSigner->SetLogFunction({});
  FSigner->SetOnCheckCertificate({});
  FHttp->SetLogFunction({});
  FHttp->SetOnCheckCertificate({});
  FEmail->SetOnProgress({});
  FPrintRB->SetOnAfterCarregarDados({});
  // Engine objects are freed only after their callbacks are emptied above; the main engine goes
  // last.
  FSigner.Free();
  FHttp.Free();
  FEmail.Free();
  FPrintRB.Free();
  // Drops this object's reference to the list; the view made from it received its own shared_ptr.
  FListarCertificados.reset();
  FnvsGovMain.reset();
}

void TnvsGovX::DoProgress(const String& aMessage) {
  RaiseEvent(kOnProgress, {aMessage});
}

// aName goes out as the event's only argument.
void TnvsGovX::DoCheckCertificate(String& aName) {
  RaiseEvent(kOnCheckCertificate, {aName});
}

void TnvsGovX::DoAfterLoadDataReport() {
  RaiseEvent(kOnAfterLoadDataReport, {});
}

// ---- Member patterns

template <class Operation> HRESULT TnvsGovX::text(BSTR* aValue, Operation&& aOperation) {
  // The result is emptied before the call, so a failed operation leaves the host a null string and
  // the HRESULT from SafeCall.
  if (!aValue)
    return E_POINTER;
  *aValue = nullptr;
  // BstrPtr takes the new string and detach hands its ownership to the caller. This pattern calls
  // the operation directly, not through engineCall.
  return SafeCall([&] { *aValue = BstrPtr(aOperation(*FnvsGovMain)).detach(); });
}

template <class Operation> HRESULT TnvsGovX::reported(BSTR* aValue, Operation&& aOperation) {
  // Same as text except that the operation runs through engineCall.
  return text(aValue, [&](TnvsGovMain&) { return engineCall(aOperation); });
}

template <class Value, class Operation> HRESULT TnvsGovX::value(Value* aValue, Operation&& aOperation) {
  if (!aValue)
    return E_POINTER;
  *aValue = Value();
  // The output starts as Value(), for example 0 for a DATE or VARIANT_FALSE, and keeps that value
  // when the operation fails.
  return SafeCall([&] { *aValue = engineCall(aOperation); });
}

template <class Operation> HRESULT TnvsGovX::run(Operation&& aOperation) {
  return SafeCall([&] { engineCall(aOperation); });
}

// Each call refills the one certificate list and returns the one view over it, so a view the host
// got earlier shows the newest listing.
template <class Fill> HRESULT TnvsGovX::certificateList(IStrings** aValue, Fill&& aFill) {
  if (!aValue)
    return E_POINTER;
  *aValue = nullptr;
  return SafeCall([&] {
    // The fill runs before the view exists; if it fails, no view is made and *aValue stays null.
    engineCall(
        [&](TnvsGovMain& aEngine) { aFill(aEngine, static_cast<TStringList&>(*FListarCertificados)); });
    if (!FCertificatesView)
      OleCheck(platform::com::NewStringsView(
          std::static_pointer_cast<platform::com::StringListSource>(FListarCertificados),
          FCertificatesView.put()));
    // First call: the view is created with one reference, which FCertificatesView keeps, and
    // AddRef gives the host a second. A later call adds one more reference to that same view.
    FCertificatesView->AddRef();
    *aValue = FCertificatesView.get();
  });
}

template <class Settings, class Interface>
HRESULT TnvsGovX::settingsOf(const platform::com::ComPtr<Settings>& aSettings, Interface** aValue) {
  // No SafeCall is used here: the stored settings object goes out with one added reference, so
  // repeated gets hand the host the same object.
  if (!aValue)
    return E_POINTER;
  *aValue = static_cast<Interface*>(aSettings.get());
  (*aValue)->AddRef();
  return S_OK;
}

// ---- Settings objects and stored properties

HRESULT TnvsGovX::get_SignerSettings(ISignerSettings** Value) {
  return settingsOf(FSignerSettings, Value);
}
HRESULT TnvsGovX::get_PrintSettings(IPrintSettings** Value) {
  return settingsOf(FPrintSettings, Value);
}
HRESULT TnvsGovX::get_HttpSettings(IHttpSettings** Value) {
  return settingsOf(FHttpSettings, Value);
}
HRESULT TnvsGovX::get_EmailSettings(IEmailSettings** Value) {
  return settingsOf(FEmailSettings, Value);
}

HRESULT TnvsGovX::get_Componente(BSTR* Value) {
  // Returns the stored name; PostSOAP and RestAPI pass it to the engine.
  return text(Value, [&](TnvsGovMain&) { return FComponente; });
}
HRESULT TnvsGovX::put_Componente(BSTR Value) {
  return SafeCall([&] { FComponente = textOf(Value); });
}

HRESULT TnvsGovX::get_DiagnosticMode(VARIANT_BOOL* Value) {
  if (!Value)
    return E_POINTER;
  *Value = FDiagnosticMode;
  return S_OK;
}
HRESULT TnvsGovX::put_DiagnosticMode(VARIANT_BOOL Value) {
  // Any VARIANT_BOOL value is stored as given; none of the members shown reads it.
  FDiagnosticMode = Value;
  return S_OK;
}

HRESULT TnvsGovX::get_Version(BSTR* Value) {
  // A fixed text that needs no engine.
  return text(Value, [](TnvsGovMain&) { return String(kGovXVersion); });
}

// Any text other than 32 hexadecimal digits is the all-zero hash; either way the signer now selects by hash.
HRESULT TnvsGovX::get_CertificateHash(BSTR* Value) {
  // Reads the hash the signer holds now, converted back to text by DigestToStr.
  return text(Value, [&](TnvsGovMain&) { return TnvsGovMain::DigestToStr(FSigner->HashCertificado()); });
}
HRESULT TnvsGovX::put_CertificateHash(BSTR Value) {
  return SafeCall([&] { FSigner->SetHashCertificado(TnvsGovMain::StrToDigest(textOf(Value))); });
}

// ---- Certificates

HRESULT TnvsGovX::ListCertificates(IStrings** Value) {
  // Both listings fill the same list, so ListCertificatesWithSerial replaces what an earlier
  // ListCertificates view showed.
  return certificateList(
      Value, [&](TnvsGovMain& aEngine, TStringList& aList) { aEngine.ListCertificates(*FSigner, aList); });
}
HRESULT TnvsGovX::ListCertificatesWithSerial(BSTR aDelimiter, IStrings** Value) {
  return certificateList(Value, [&](TnvsGovMain& aEngine, TStringList& aList) {
    aEngine.ListCertificatesWithSerial(*FSigner, aList, textOf(aDelimiter));
  });
}
HRESULT TnvsGovX::CertificateExpiration(DATE* Value) {
  // Both dates use the signer and the HTTP client; on failure the host gets the DATE value 0.
  return value(Value, [&](TnvsGovMain& aEngine) { return aEngine.CertificateExpiration(*FSigner, *FHttp); });
}
HRESULT TnvsGovX::CertificateValidFrom(DATE* Value) {
  return value(Value, [&](TnvsGovMain& aEngine) { return aEngine.CertificateValidFrom(*FSigner, *FHttp); });
}
HRESULT TnvsGovX::CheckCertificate() {
  return run([&](TnvsGovMain& aEngine) { aEngine.CheckCertificate(*FSigner); });
}
HRESULT TnvsGovX::RemoveCertificate(BSTR aName, VARIANT_BOOL* Value) {
  return value(Value, [&](TnvsGovMain& aEngine) {
    // The engine's bool becomes VARIANT_TRUE or VARIANT_FALSE.
    return aEngine.RemoveCertificate(*FSigner, textOf(aName)) ? VARIANT_TRUE : VARIANT_FALSE;
  });
}
HRESULT TnvsGovX::CertificateNameByPath(BSTR aPath, BSTR aPassword, BSTR* Value) {
  return reported(Value, [&](TnvsGovMain& aEngine) {
    return aEngine.CertificateNameByPath(*FSigner, textOf(aPath), textOf(aPassword));
  });
}

// ---- Signing

HRESULT TnvsGovX::SignXml(BSTR aXml, BSTR* Value) {
  // Every signing member passes the signer, so the certificate chosen through the certificate hash
  // or signer settings applies.
  return reported(Value, [&](TnvsGovMain& aEngine) { return aEngine.SignXml(*FSigner, textOf(aXml)); });
}
HRESULT TnvsGovX::SignXmlById(BSTR aXml, BSTR aId, BSTR* Value) {
  return reported(
      Value, [&](TnvsGovMain& aEngine) { return aEngine.SignXmlById(*FSigner, textOf(aXml), textOf(aId)); });
}
HRESULT TnvsGovX::SignXmlByIdSHA256(BSTR aXml, BSTR aId, BSTR* Value) {
  return reported(Value, [&](TnvsGovMain& aEngine) {
    return aEngine.SignXmlByIdSHA256(*FSigner, textOf(aXml), textOf(aId));
  });
}
HRESULT TnvsGovX::SignXmlNfse(BSTR aXml, BSTR aId, BSTR* Value) {
  return reported(
      Value, [&](TnvsGovMain& aEngine) { return aEngine.SignXmlNfse(*FSigner, textOf(aXml), textOf(aId)); });
}
HRESULT TnvsGovX::SignMessage(BSTR aMessage, BSTR* Value) {
  return reported(Value,
                  [&](TnvsGovMain& aEngine) { return aEngine.SignMessage(*FSigner, textOf(aMessage)); });
}
HRESULT TnvsGovX::SignMessageSAT(BSTR aMessage, BSTR* Value) {
  return reported(Value,
                  [&](TnvsGovMain& aEngine) { return aEngine.SignMessageSAT(*FSigner, textOf(aMessage)); });
}
HRESULT TnvsGovX::SignMessageRsaSha1Base64(BSTR aMessage, BSTR* Value) {
  return reported(Value, [&](TnvsGovMain& aEngine) {
    return aEngine.SignMessageRsaSha1Base64(*FSigner, textOf(aMessage));
  });
}

// ---- Posting

HRESULT TnvsGovX::PostSOAP(BSTR aURL, BSTR aContent, BSTR aSoapAction, BSTR aResultTag, BSTR aTargetNamespace,
                           BSTR* Value) {
  return reported(Value, [&](TnvsGovMain& aEngine) {
    // Retry is passed as a flag: any nonzero value, such as 3, gives true, and 0 gives false.
    return aEngine.PostSOAP(*FHttp, *FSigner, FComponente, textOf(aURL), textOf(aContent), textOf(aSoapAction),
                            textOf(aResultTag), textOf(aTargetNamespace), FHttpSettings->Retry() != 0);
  });
}
// A plain engine operation: its failure text reaches the host unchanged.
HRESULT TnvsGovX::RestAPI(BSTR aMethod, BSTR aURL, BSTR aContent, BSTR aResultTag, BSTR aTargetNamespace,
                          BSTR* Value) {
  return text(Value, [&](TnvsGovMain& aEngine) {
    return aEngine.RestAPI(*FHttp, *FSigner, FComponente, textOf(aMethod), textOf(aURL), textOf(aContent),
                           textOf(aResultTag), textOf(aTargetNamespace));
  });
}
HRESULT TnvsGovX::Configure(BSTR aPropertyName, BSTR aValue, BSTR* Result) {
  return reported(Result, [&](TnvsGovMain& aEngine) {
    // The engine returns nothing here, so a successful call always hands the host an empty string.
    aEngine.Configure(*FHttp, textOf(aPropertyName), textOf(aValue));
    return String();
  });
}

// ---- E-mail, reports, resources, the local update service and kv5

HRESULT TnvsGovX::SendEmail(BSTR aEmailAddress, BSTR aAttachments) {
  // Progress from the mailer reaches the host as OnProgress through the callback set in
  // Initialize.
  return run(
      [&](TnvsGovMain& aEngine) { aEngine.SendEmail(*FEmail, textOf(aEmailAddress), textOf(aAttachments)); });
}
HRESULT TnvsGovX::PrintReport() {
  // The four report members share FPrintRB, whose after-load callback raises
  // OnAfterLoadDataReport.
  return run([&](TnvsGovMain& aEngine) { aEngine.PrintReport(*FPrintRB); });
}
HRESULT TnvsGovX::PreviewReport() {
  return run([&](TnvsGovMain& aEngine) { aEngine.PreviewReport(*FPrintRB); });
}
HRESULT TnvsGovX::EditReport() {
  return run([&](TnvsGovMain& aEngine) { aEngine.EditReport(*FPrintRB); });
}
HRESULT TnvsGovX::ExportReport() {
  return run([&](TnvsGovMain& aEngine) { aEngine.ExportReport(*FPrintRB); });
}
HRESULT TnvsGovX::UpdateResource(BSTR aUrlResource, BSTR aResourceFilename) {
  return run(
      [&](TnvsGovMain& aEngine) { aEngine.UpdateResource(textOf(aUrlResource), textOf(aResourceFilename)); });
}
HRESULT TnvsGovX::RequestAutoUpdaterLocal(BSTR aVersao, BSTR aDocumento, BSTR aContent, BSTR aMethod,
                                          BSTR aURL, LONG aTimeout, LONG aPid, BSTR* Value) {
  // Timeout and process id go to the engine as given, without checks here.
  return text(Value, [&](TnvsGovMain& aEngine) {
    return aEngine.RequestAutoUpdaterLocal(textOf(aVersao), textOf(aDocumento), textOf(aContent),
                                           textOf(aMethod), textOf(aURL), aTimeout, aPid);
  });
}
HRESULT TnvsGovX::GerarJsonParaKv5(BSTR aJSONContent, BSTR* Value) {
  // Both kv5 conversions use the plain text pattern, without engineCall.
  return text(Value, [&](TnvsGovMain& aEngine) { return aEngine.JsonToKv5(textOf(aJSONContent)); });
}
HRESULT TnvsGovX::GerarKv5ParaJson(BSTR aKv5Content, BSTR* Value) {
  return text(Value, [&](TnvsGovMain& aEngine) { return aEngine.Kv5ToJson(textOf(aKv5Content)); });
}

// ---- Telemetry: accepted and ignored, whatever DiagnosticMode holds

HRESULT TnvsGovX::TelemetryPageView(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR) {
  // No argument is read, so null or empty strings also return S_OK.
  return S_OK;
}
HRESULT TnvsGovX::TelemetryEvent(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR) {
  return S_OK;
}
HRESULT TnvsGovX::TelemetryPing(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR) {
  return S_OK;
}
HRESULT TnvsGovX::TelemetryTiming(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR) {
  return S_OK;
}
HRESULT TnvsGovX::TelemetryCommunicationResult(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR,
                                               BSTR) {
  return S_OK;
}
HRESULT TnvsGovX::TelemetryException(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR) {
  return S_OK;
}
HRESULT TnvsGovX::TelemetryCommunicationResultXpath(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR,
                                                    BSTR, BSTR) {
  return S_OK;
}
HRESULT TnvsGovX::TelemetryGenericHit(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR,
                                      BSTR) {
  return S_OK;
}
HRESULT TnvsGovX::TelemetrySystemMachine(BSTR, BSTR, BSTR, BSTR, BSTR) {
  return S_OK;
}
HRESULT TnvsGovX::TelemetryDataBaseInfo(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR) {
  return S_OK;
}
HRESULT TnvsGovX::TelemetryTimingObs(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR) {
  return S_OK;
}

} // namespace nvs
