/*
 * Implements the two COM views of the HTTP front end. Each property forwards through the base
 * helpers getText, getBool, getValue or set to a TnvsHttp reached by the weak link, so a view
 * never keeps the front end alive. THttpSettings::Initialize builds the TInvokeOptions child over
 * that same link, so both objects read and write one front end. Retry alone lives in the settings
 * object itself. TInvokeOptions splits the front end's option set into four switches: each get
 * tests one bit and each put rewrites one bit.
 */
#include "classes/nvsHttpSettings.h"

#include "FendraGovX_tables.h"

namespace nvs {

// --- TInvokeOptions -----------------------------------------------------------------------------------

TInvokeOptions::TInvokeOptions() : TInvokeOptions(std::weak_ptr<TnvsHttp>()) {}

// Passes the class id from the type library tables and moves the link into the base; the default
// constructor supplies an empty link here.
TInvokeOptions::TInvokeOptions(std::weak_ptr<TnvsHttp> aHttp)
    : TnvsSettingsObject(tlb::FendraGovX::kClass_InvokeOptions, std::move(aHttp)) {}

HRESULT TInvokeOptions::getOption(VARIANT_BOOL* aValue, TSOAPInvokeOption aOption) {
  // Reads the whole option set and tests one member, so the answer does not depend on the other
  // three switches.
  return getBool(aValue, [&](TnvsHttp& aHttp) { return (aHttp.InvokeOptions() & aOption) != 0; });
}

HRESULT TInvokeOptions::putOption(VARIANT_BOOL aValue, TSOAPInvokeOption aOption) {
  return set([&](TnvsHttp& aHttp) {
    // The set is fetched fresh on each put, so bits changed through another path are kept. For
    // example, with IgnoreInvalidCerts and NoSOAPActionHeader both on, writing false to
    // IgnoreInvalidCerts leaves only NoSOAPActionHeader on.
    const TSOAPInvokeOptions options = aHttp.InvokeOptions();
    // The single option is lifted into a set before it is complemented, so the mask clears that
    // member alone.
    aHttp.SetInvokeOptions(boolOf(aValue) ? options | aOption : options & ~TSOAPInvokeOptions(aOption));
  });
}

HRESULT TInvokeOptions::get_NoValueForEmptySOAPAction(VARIANT_BOOL* Value) {
  return getOption(Value, soNoValueForEmptySOAPAction);
}
HRESULT TInvokeOptions::put_NoValueForEmptySOAPAction(VARIANT_BOOL Value) {
  return putOption(Value, soNoValueForEmptySOAPAction);
}
HRESULT TInvokeOptions::get_IgnoreInvalidCerts(VARIANT_BOOL* Value) {
  return getOption(Value, soIgnoreInvalidCerts);
}
HRESULT TInvokeOptions::put_IgnoreInvalidCerts(VARIANT_BOOL Value) {
  return putOption(Value, soIgnoreInvalidCerts);
}
HRESULT TInvokeOptions::get_NoSOAPActionHeader(VARIANT_BOOL* Value) {
  return getOption(Value, soNoSOAPActionHeader);
}
HRESULT TInvokeOptions::put_NoSOAPActionHeader(VARIANT_BOOL Value) {
  return putOption(Value, soNoSOAPActionHeader);
}
HRESULT TInvokeOptions::get_AutoCheckAccessPointViaUDDI(VARIANT_BOOL* Value) {
  return getOption(Value, soAutoCheckAccessPointViaUDDI);
}
HRESULT TInvokeOptions::put_AutoCheckAccessPointViaUDDI(VARIANT_BOOL Value) {
  return putOption(Value, soAutoCheckAccessPointViaUDDI);
}

// --- THttpSettings ------------------------------------------------------------------------------------

THttpSettings::THttpSettings() : THttpSettings(std::weak_ptr<TnvsHttp>()) {}

THttpSettings::THttpSettings(std::weak_ptr<TnvsHttp> aHttp)
    : TnvsSettingsObject(tlb::FendraGovX::kClass_HttpSettings, std::move(aHttp)) {}

void THttpSettings::Initialize() {
  // The child shares this object's link and does not own the front end; get_InvokeOptions hands
  // out this one object, so every call returns the same view.
  FInvokeOptions = MakeAutoObject<TInvokeOptions>(link());
  // The UTF-8 default is written only while the front end is alive; with an empty link nothing is
  // written.
  if (const std::shared_ptr<TnvsHttp> http = link().lock())
    http->SetEncoding(u"UTF-8");
}

HRESULT THttpSettings::get_ContentTypeUTF8(BSTR* Value) {
  return getText(Value, [](TnvsHttp& aHttp) { return aHttp.ContentTypeUTF8(); });
}
HRESULT THttpSettings::put_ContentTypeUTF8(BSTR Value) {
  return set([&](TnvsHttp& aHttp) { aHttp.SetContentTypeUTF8(textOf(Value)); });
}
HRESULT THttpSettings::get_LastResponse(BSTR* Value) {
  return getText(Value, [](TnvsHttp& aHttp) { return aHttp.LastResponse(); });
}
// For example, a stored 3000000000 reads back as -1294967296, and 4294972296 reads back as 5000.
// put_Timeout widens a LONG with its sign, so values written there, negatives included, round-trip
// unchanged.
HRESULT THttpSettings::get_Timeout(LONG* Value) {
  // The low 32 bits of the front end's wider value.
  return getValue(Value,
                  [](TnvsHttp& aHttp) { return static_cast<LONG>(static_cast<uint32_t>(aHttp.TimeOut())); });
}
HRESULT THttpSettings::put_Timeout(LONG Value) {
  return set([&](TnvsHttp& aHttp) { aHttp.SetTimeOut(static_cast<int64_t>(Value)); });
}
HRESULT THttpSettings::get_RemoveBOM(VARIANT_BOOL* Value) {
  return getBool(Value, [](TnvsHttp& aHttp) { return aHttp.RemoveBOM(); });
}
HRESULT THttpSettings::put_RemoveBOM(VARIANT_BOOL Value) {
  return set([&](TnvsHttp& aHttp) { aHttp.SetRemoveBOM(boolOf(Value)); });
}
HRESULT THttpSettings::get_IgnoreInvalidCertificates(VARIANT_BOOL* Value) {
  return getBool(Value, [](TnvsHttp& aHttp) { return aHttp.IgnoreInvalidCertificates(); });
}
HRESULT THttpSettings::put_IgnoreInvalidCertificates(VARIANT_BOOL Value) {
  return set([&](TnvsHttp& aHttp) { aHttp.SetIgnoreInvalidCertificates(boolOf(Value)); });
}
// CertificateName, ProxyUser, ProxyPassword and SecuredConnection map onto the front end's
// NomeCertificado, Usuario, Senha and ConexaoSegura members.
HRESULT THttpSettings::get_CertificateName(BSTR* Value) {
  return getText(Value, [](TnvsHttp& aHttp) { return aHttp.NomeCertificado(); });
}
HRESULT THttpSettings::put_CertificateName(BSTR Value) {
  return set([&](TnvsHttp& aHttp) { aHttp.SetNomeCertificado(textOf(Value)); });
}
HRESULT THttpSettings::get_InvokeOptions(IInvokeOptions** Value) {
  return SafeCall([&] {
    // The AddRef gives the caller its own reference to the shared child, which the caller
    // releases; this object keeps its ComPtr reference.
    FInvokeOptions->AddRef();
    *Value = FInvokeOptions.get();
  });
}
HRESULT THttpSettings::get_Pincode(BSTR* Value) {
  return getText(Value, [](TnvsHttp& aHttp) { return aHttp.PinCode(); });
}
HRESULT THttpSettings::put_Pincode(BSTR Value) {
  return set([&](TnvsHttp& aHttp) { aHttp.SetPinCode(textOf(Value)); });
}
HRESULT THttpSettings::get_Retry(VARIANT_BOOL* Value) {
  // Retry is this object's own field, not the front end's, so it answers even with an empty link.
  return SafeCall([&] { *Value = FRetry; });
}
HRESULT THttpSettings::put_Retry(VARIANT_BOOL Value) {
  // The raw VARIANT_BOOL is kept without normalising, and Retry() hands it to nvsGovX exactly as
  // written.
  return SafeCall([&] { FRetry = Value; });
}
HRESULT THttpSettings::get_Proxy(BSTR* Value) {
  return getText(Value, [](TnvsHttp& aHttp) { return aHttp.Proxy(); });
}
HRESULT THttpSettings::put_Proxy(BSTR Value) {
  return set([&](TnvsHttp& aHttp) { aHttp.SetProxy(textOf(Value)); });
}
HRESULT THttpSettings::get_ProxyUser(BSTR* Value) {
  return getText(Value, [](TnvsHttp& aHttp) { return aHttp.Usuario(); });
}
HRESULT THttpSettings::put_ProxyUser(BSTR Value) {
  return set([&](TnvsHttp& aHttp) { aHttp.SetUsuario(textOf(Value)); });
}
HRESULT THttpSettings::get_ProxyPassword(BSTR* Value) {
  return getText(Value, [](TnvsHttp& aHttp) { return aHttp.Senha(); });
}
HRESULT THttpSettings::put_ProxyPassword(BSTR Value) {
  return set([&](TnvsHttp& aHttp) { aHttp.SetSenha(textOf(Value)); });
}
HRESULT THttpSettings::get_SecuredConnection(VARIANT_BOOL* Value) {
  return getBool(Value, [](TnvsHttp& aHttp) { return aHttp.ConexaoSegura(); });
}
HRESULT THttpSettings::put_SecuredConnection(VARIANT_BOOL Value) {
  return set([&](TnvsHttp& aHttp) { aHttp.SetConexaoSegura(boolOf(Value)); });
}
HRESULT THttpSettings::get_CertificateType(TCertificateType* Value) {
  // The read casts the front end's kind straight to the interface enum. The write goes through
  // ordinalOf against kCertificateKinds instead of a cast, passing the property name along.
  return getValue(Value,
                  [](TnvsHttp& aHttp) { return static_cast<TCertificateType>(aHttp.TipoCertificado()); });
}
HRESULT THttpSettings::put_CertificateType(TCertificateType Value) {
  return set([&](TnvsHttp& aHttp) {
    aHttp.SetTipoCertificado(ordinalOf<TCertificadoKind>(Value, kCertificateKinds, u"CertificateType"));
  });
}
HRESULT THttpSettings::get_CertificatePath(BSTR* Value) {
  return getText(Value, [](TnvsHttp& aHttp) { return aHttp.FilePathCertificate(); });
}
HRESULT THttpSettings::put_CertificatePath(BSTR Value) {
  return set([&](TnvsHttp& aHttp) { aHttp.SetFilePathCertificate(textOf(Value)); });
}
HRESULT THttpSettings::get_CertificatePassword(BSTR* Value) {
  return getText(Value, [](TnvsHttp& aHttp) { return aHttp.PasswordCertificate(); });
}
HRESULT THttpSettings::put_CertificatePassword(BSTR Value) {
  return set([&](TnvsHttp& aHttp) { aHttp.SetPasswordCertificate(textOf(Value)); });
}
HRESULT THttpSettings::get_Encoding(BSTR* Value) {
  return getText(Value, [](TnvsHttp& aHttp) { return aHttp.Encoding(); });
}
HRESULT THttpSettings::put_Encoding(BSTR Value) {
  return set([&](TnvsHttp& aHttp) { aHttp.SetEncoding(textOf(Value)); });
}

} // namespace nvs
