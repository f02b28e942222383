// The host's view of the HTTP front end of one nvsGovX: time-out, content type, certificates, proxy values,
// encoding, the Retry switch nvsGovX reads when it posts, and the SOAP invoke options as four switches.
#pragma once

#include "classes/nvsSettingsObject.h"

#include "FendraGovX.h"

#include "lib/transport/nvsHttp.h"

namespace nvs {

/// The four members of the front end's invoke-option set; each write changes its own bit alone.
class TInvokeOptions : public TnvsSettingsObject<IInvokeOptions, TnvsHttp> {
public:
  /// Made by a host through the class factory: views nothing.
  TInvokeOptions();
  explicit TInvokeOptions(std::weak_ptr<TnvsHttp> aHttp);

  HRESULT get_NoValueForEmptySOAPAction(VARIANT_BOOL* Value) override;
  HRESULT put_NoValueForEmptySOAPAction(VARIANT_BOOL Value) override;
  HRESULT get_IgnoreInvalidCerts(VARIANT_BOOL* Value) override;
  HRESULT put_IgnoreInvalidCerts(VARIANT_BOOL Value) override;
  HRESULT get_NoSOAPActionHeader(VARIANT_BOOL* Value) override;
  HRESULT put_NoSOAPActionHeader(VARIANT_BOOL Value) override;
  HRESULT get_AutoCheckAccessPointViaUDDI(VARIANT_BOOL* Value) override;
  HRESULT put_AutoCheckAccessPointViaUDDI(VARIANT_BOOL Value) override;

private:
  HRESULT getOption(VARIANT_BOOL* aValue, TSOAPInvokeOption aOption);
  HRESULT putOption(VARIANT_BOOL aValue, TSOAPInvokeOption aOption);
};

class THttpSettings : public TnvsSettingsObject<IHttpSettings, TnvsHttp> {
public:
  /// Made by a host through the class factory: views nothing; only Retry and InvokeOptions answer.
  THttpSettings();
  /// Over the front end of an nvsGovX, whose Encoding becomes "UTF-8".
  explicit THttpSettings(std::weak_ptr<TnvsHttp> aHttp);

  HRESULT get_ContentTypeUTF8(BSTR* Value) override;
  HRESULT put_ContentTypeUTF8(BSTR Value) override;
  HRESULT get_LastResponse(BSTR* Value) override;
  HRESULT get_Timeout(LONG* Value) override;
  HRESULT put_Timeout(LONG Value) override;
  HRESULT get_RemoveBOM(VARIANT_BOOL* Value) override;
  HRESULT put_RemoveBOM(VARIANT_BOOL Value) override;
  HRESULT get_IgnoreInvalidCertificates(VARIANT_BOOL* Value) override;
  HRESULT put_IgnoreInvalidCertificates(VARIANT_BOOL Value) override;
  HRESULT get_CertificateName(BSTR* Value) override;
  HRESULT put_CertificateName(BSTR Value) override;
  HRESULT get_InvokeOptions(IInvokeOptions** Value) override;
  HRESULT get_Pincode(BSTR* Value) override;
  HRESULT put_Pincode(BSTR Value) override;
  HRESULT get_Retry(VARIANT_BOOL* Value) override;
  HRESULT put_Retry(VARIANT_BOOL Value) override;
  HRESULT get_Proxy(BSTR* Value) override;
  HRESULT put_Proxy(BSTR Value) override;
  HRESULT get_ProxyUser(BSTR* Value) override;
  HRESULT put_ProxyUser(BSTR Value) override;
  HRESULT get_ProxyPassword(BSTR* Value) override;
  HRESULT put_ProxyPassword(BSTR Value) override;
  HRESULT get_SecuredConnection(VARIANT_BOOL* Value) override;
  HRESULT put_SecuredConnection(VARIANT_BOOL Value) override;
  HRESULT get_CertificateType(TCertificateType* Value) override;
  HRESULT put_CertificateType(TCertificateType Value) override;
  HRESULT get_CertificatePath(BSTR* Value) override;
  HRESULT put_CertificatePath(BSTR Value) override;
  HRESULT get_CertificatePassword(BSTR* Value) override;
  HRESULT put_CertificatePassword(BSTR Value) override;
  HRESULT get_Encoding(BSTR* Value) override;
  HRESULT put_Encoding(BSTR Value) override;

  /// Retry as the host wrote it, for nvsGovX's posts.
  VARIANT_BOOL Retry() const { return FRetry; }

protected:
  /// Makes the InvokeOptions object over the same front end.
  void Initialize() override;

private:
  /// Stored exactly as written: 1 reads back as 1.
  VARIANT_BOOL FRetry = 0;
  platform::com::ComPtr<TInvokeOptions> FInvokeOptions;
};

} // namespace nvs
