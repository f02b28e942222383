/*
 * Serves the signer settings object: each property hands a lambda to getText, getValue or set,
 * which resolve the weak link to the TnvsSigner for the length of one call and route any exception
 * through SafeCall. Texts cross as BSTRs converted by textOf. Enumeration reads cast the signer's
 * stored value straight to the type-library type. Enumeration writes go through ordinalOf first,
 * so an out-of-range value is refused before the signer is touched. An object with an empty link
 * fails every member with kSettingsNotBound.
 */
#include "classes/nvsSignerSettings.h"

#include "FendraGovX_tables.h"

namespace nvs {

namespace {

// The four values of the signer's key-information and transformation choices.
constexpr int32_t kSignerChoices = 4;

} // namespace

// Delegates with an empty weak_ptr, so engine() can never lock it and every property raises
// kSettingsNotBound.
TSignerSettings::TSignerSettings() : TSignerSettings(std::weak_ptr<TnvsSigner>()) {}

TSignerSettings::TSignerSettings(std::weak_ptr<TnvsSigner> aSigner)
    : TnvsSettingsObject(tlb::FendraGovX::kClass_SignerSettings, std::move(aSigner)) {}

HRESULT TSignerSettings::get_CertificateName(BSTR* Value) {
  return getText(Value, [](TnvsSigner& aSigner) { return aSigner.NomeCertificado(); });
}
// Capturing Value by reference is enough because set runs the lambda before it returns, while the
// caller's BSTR is still valid.
HRESULT TSignerSettings::put_CertificateName(BSTR Value) {
  return set([&](TnvsSigner& aSigner) { aSigner.SetNomeCertificado(textOf(Value)); });
}
HRESULT TSignerSettings::get_IdTag(BSTR* Value) {
  return getText(Value, [](TnvsSigner& aSigner) { return aSigner.IdTag(); });
}
HRESULT TSignerSettings::put_IdTag(BSTR Value) {
  return set([&](TnvsSigner& aSigner) { aSigner.SetIdTag(textOf(Value)); });
}
HRESULT TSignerSettings::get_XmlElement(BSTR* Value) {
  return getText(Value, [](TnvsSigner& aSigner) { return aSigner.ElementoXml(); });
}
HRESULT TSignerSettings::put_XmlElement(BSTR Value) {
  return set([&](TnvsSigner& aSigner) { aSigner.SetElementoXml(textOf(Value)); });
}
HRESULT TSignerSettings::get_XPathParentNodeSign(BSTR* Value) {
  return getText(Value, [](TnvsSigner& aSigner) { return aSigner.XPathNodePaiAssinatura(); });
}
HRESULT TSignerSettings::put_XPathParentNodeSign(BSTR Value) {
  return set([&](TnvsSigner& aSigner) { aSigner.SetXPathNodePaiAssinatura(textOf(Value)); });
}
// No range check on reads: whatever ordinal the signer holds is cast and returned as it is.
HRESULT TSignerSettings::get_AdditionalData(TnvsAdditionalData* Value) {
  return getValue(
      Value, [](TnvsSigner& aSigner) { return static_cast<TnvsAdditionalData>(aSigner.DadosAdicionais()); });
}
// kSignerChoices is 4, so 0 to 3 pass. A value of 4 raises "Valor inválido para AdditionalData: 4"
// before SetDadosAdicionais runs, and the signer keeps its earlier choice.
HRESULT TSignerSettings::put_AdditionalData(TnvsAdditionalData Value) {
  return set([&](TnvsSigner& aSigner) {
    aSigner.SetDadosAdicionais(ordinalOf<TnvsDadosAdicionais>(Value, kSignerChoices, u"AdditionalData"));
  });
}
HRESULT TSignerSettings::get_AllowedTransformations(TnvsAllowedTransformations* Value) {
  return getValue(Value, [](TnvsSigner& aSigner) {
    return static_cast<TnvsAllowedTransformations>(aSigner.TransformacoesPermitidas());
  });
}
// Same bound as AdditionalData: only 0 to 3 reach SetTransformacoesPermitidas.
HRESULT TSignerSettings::put_AllowedTransformations(TnvsAllowedTransformations Value) {
  return set([&](TnvsSigner& aSigner) {
    aSigner.SetTransformacoesPermitidas(
        ordinalOf<TnvsTransformacoesPermitidas>(Value, kSignerChoices, u"AllowedTransformations"));
  });
}
HRESULT TSignerSettings::get_Pincode(BSTR* Value) {
  return getText(Value, [](TnvsSigner& aSigner) { return aSigner.PinCode(); });
}
HRESULT TSignerSettings::put_Pincode(BSTR Value) {
  return set([&](TnvsSigner& aSigner) { aSigner.SetPinCode(textOf(Value)); });
}
HRESULT TSignerSettings::get_CertificateType(TCertificateType* Value) {
  return getValue(
      Value, [](TnvsSigner& aSigner) { return static_cast<TCertificateType>(aSigner.TipoCertificado()); });
}
// With kCertificateKinds at 5, values 0 to 4 are accepted; 5 or -1 raises "Valor inválido para
// CertificateType: …" and leaves the signer's type unchanged.
HRESULT TSignerSettings::put_CertificateType(TCertificateType Value) {
  return set([&](TnvsSigner& aSigner) {
    aSigner.SetTipoCertificado(ordinalOf<TCertificadoKind>(Value, kCertificateKinds, u"CertificateType"));
  });
}
HRESULT TSignerSettings::get_CertificatePath(BSTR* Value) {
  return getText(Value, [](TnvsSigner& aSigner) { return aSigner.CaminhoCertificado(); });
}
HRESULT TSignerSettings::put_CertificatePath(BSTR Value) {
  return set([&](TnvsSigner& aSigner) { aSigner.SetCaminhoCertificado(textOf(Value)); });
}
HRESULT TSignerSettings::get_CertificatePassword(BSTR* Value) {
  return getText(Value, [](TnvsSigner& aSigner) { return aSigner.SenhaCertificado(); });
}
HRESULT TSignerSettings::put_CertificatePassword(BSTR Value) {
  return set([&](TnvsSigner& aSigner) { aSigner.SetSenhaCertificado(textOf(Value)); });
}

} // namespace nvs
