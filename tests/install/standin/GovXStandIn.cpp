// A stand-in for FendraGovX.ocx while its classes are being built: the FendraGovX type library with an
// nvsGovX that keeps Componente, reports its Version and, asked to sign, tells its sink and then fails as a
// signer without a certificate does. The install test registers it, so that the example host, built against
// the installed files only, meets a real activation, property, call, failure and event. Every other member
// answers E_NOTIMPL.
#include "server/module/ServerModule.h"

#include "FendraGovX_tables.h"

#include "base/nvsText.h"

namespace nvs {
namespace {

using platform::com::BstrPtr;
using platform::com::BstrToString;

// Implements InvsGovX under the nvsGovX class descriptor. Only Componente, Version and SignXml do
// any work.
class TGovXStandIn : public TnvsAutoObject<InvsGovX> {
public:
  TGovXStandIn() : TnvsAutoObject(tlb::FendraGovX::kClass_nvsGovX) {}

  // Returns a new BSTR copy of the stored text. detach hands ownership of it to the caller.
  HRESULT get_Componente(BSTR* Value) override {
    return SafeCall([&] { *Value = BstrPtr(componente_).detach(); });
  }
  // Keeps the text as a String. The next get_Componente returns it.
  HRESULT put_Componente(BSTR Value) override {
    return SafeCall([&] { componente_ = BstrToString(Value); });
  }
  // The version text is fixed and never changes.
  HRESULT get_Version(BSTR* Value) override {
    return SafeCall([&] { *Value = BstrPtr(u"3.0.0.0001").detach(); });
  }
  // Sets the out value to null first, so the caller never sees an unset pointer. It then sends
  // event 201 with one text argument to the sink and throws, and whatever SafeCall makes of that
  // exception is what the host receives.
  HRESULT SignXml(BSTR, BSTR* Value) override {
    return SafeCall([&] {
      *Value = nullptr;
      RaiseEvent(201, {u"Metodo de carregamento: Repositório"});
      throw EnvsException(u"Certificado não configurado!");
    });
  }

  // These members return E_NOTIMPL without touching their out parameters.
  HRESULT SignXmlById(BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT get_SignerSettings(ISignerSettings**) override { return E_NOTIMPL; }
  HRESULT get_PrintSettings(IPrintSettings**) override { return E_NOTIMPL; }
  HRESULT get_HttpSettings(IHttpSettings**) override { return E_NOTIMPL; }
  HRESULT get_EmailSettings(IEmailSettings**) override { return E_NOTIMPL; }
  HRESULT SignXmlNfse(BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT SignMessage(BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT SendEmail(BSTR, BSTR) override { return E_NOTIMPL; }
  HRESULT ListCertificates(IStrings**) override { return E_NOTIMPL; }
  HRESULT PostSOAP(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT CertificateExpiration(DATE*) override { return E_NOTIMPL; }
  HRESULT CheckCertificate() override { return E_NOTIMPL; }
  HRESULT PrintReport() override { return E_NOTIMPL; }
  HRESULT PreviewReport() override { return E_NOTIMPL; }
  HRESULT EditReport() override { return E_NOTIMPL; }
  HRESULT ExportReport() override { return E_NOTIMPL; }
  HRESULT RemoveCertificate(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT ListCertificatesWithSerial(BSTR, IStrings**) override { return E_NOTIMPL; }
  HRESULT SignMessageSAT(BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT get_CertificateHash(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_CertificateHash(BSTR) override { return E_NOTIMPL; }
  HRESULT SignXmlByIdSHA256(BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT TelemetryPageView(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR) override { return E_NOTIMPL; }
  HRESULT TelemetryEvent(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR) override { return E_NOTIMPL; }
  HRESULT TelemetryPing(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR) override { return E_NOTIMPL; }
  HRESULT TelemetryTiming(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR) override {
    return E_NOTIMPL;
  }
  HRESULT TelemetryCommunicationResult(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR,
                                       BSTR) override {
    return E_NOTIMPL;
  }
  HRESULT TelemetryException(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR) override {
    return E_NOTIMPL;
  }
  HRESULT TelemetryCommunicationResultXpath(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR,
                                            BSTR) override {
    return E_NOTIMPL;
  }
  HRESULT UpdateResource(BSTR, BSTR) override { return E_NOTIMPL; }
  HRESULT TelemetryGenericHit(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR,
                              BSTR) override {
    return E_NOTIMPL;
  }
  HRESULT CertificateValidFrom(DATE*) override { return E_NOTIMPL; }
  HRESULT TelemetrySystemMachine(BSTR, BSTR, BSTR, BSTR, BSTR) override { return E_NOTIMPL; }
  HRESULT TelemetryDataBaseInfo(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR) override {
    return E_NOTIMPL;
  }
  HRESULT TelemetryTimingObs(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR, BSTR,
                             BSTR) override {
    return E_NOTIMPL;
  }
  HRESULT get_DiagnosticMode(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT put_DiagnosticMode(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT SignMessageRsaSha1Base64(BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT Configure(BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT CertificateNameByPath(BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT RestAPI(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT RequestAutoUpdaterLocal(BSTR, BSTR, BSTR, BSTR, BSTR, LONG, LONG, BSTR*) override {
    return E_NOTIMPL;
  }
  HRESULT GerarJsonParaKv5(BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT GerarKv5ParaJson(BSTR, BSTR*) override { return E_NOTIMPL; }

private:
  // Starts empty and is shared only by get_Componente and put_Componente.
  String componente_;
};

} // namespace

// The server module takes its type library from here.
const platform::com::TypeLibDesc& ServerTypeLibrary() {
  return tlb::FendraGovX::kLibrary;
}

// Registers a factory for the single class this server offers.
void StartUpServer(ComServer& aServer) {
  aServer.AddFactory<TGovXStandIn>(tlb::FendraGovX::kClass_nvsGovX);
}

// Drops the factories registered at startup.
void ShutDownServer(ComServer& aServer) {
  aServer.RemoveFactories();
}

} // namespace nvs
