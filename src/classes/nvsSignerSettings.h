// The host's view of the signer of one nvsGovX: which certificate signs and what is signed. Every property
// reads or writes the signer; the object keeps nothing of its own.
#pragma once

#include "classes/nvsSettingsObject.h"

#include "FendraGovX.h"

#include "lib/signing/nvsSigner.h"

namespace nvs {

class TSignerSettings : public TnvsSettingsObject<ISignerSettings, TnvsSigner> {
public:
  /// Made by a host through the class factory: views nothing.
  TSignerSettings();
  explicit TSignerSettings(std::weak_ptr<TnvsSigner> aSigner);

  HRESULT get_CertificateName(BSTR* Value) override;
  HRESULT put_CertificateName(BSTR Value) override;
  HRESULT get_IdTag(BSTR* Value) override;
  HRESULT put_IdTag(BSTR Value) override;
  HRESULT get_XmlElement(BSTR* Value) override;
  HRESULT put_XmlElement(BSTR Value) override;
  HRESULT get_XPathParentNodeSign(BSTR* Value) override;
  HRESULT put_XPathParentNodeSign(BSTR Value) override;
  HRESULT get_AdditionalData(TnvsAdditionalData* Value) override;
  HRESULT put_AdditionalData(TnvsAdditionalData Value) override;
  HRESULT get_AllowedTransformations(TnvsAllowedTransformations* Value) override;
  HRESULT put_AllowedTransformations(TnvsAllowedTransformations Value) override;
  HRESULT get_Pincode(BSTR* Value) override;
  HRESULT put_Pincode(BSTR Value) override;
  HRESULT get_CertificateType(TCertificateType* Value) override;
  HRESULT put_CertificateType(TCertificateType Value) override;
  /// An empty path is refused by the signer (which also logs it); the earlier path stays.
  HRESULT get_CertificatePath(BSTR* Value) override;
  HRESULT put_CertificatePath(BSTR Value) override;
  HRESULT get_CertificatePassword(BSTR* Value) override;
  HRESULT put_CertificatePassword(BSTR Value) override;
};

} // namespace nvs
