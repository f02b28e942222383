// Error info objects, the per-thread error-info slot and the texts of failing statuses.
// The slot lives here, in the one shared runtime, so that what the server sets is what the host reads.
#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"

#include "platform/com/ComPtr.h"

#include "base/nvsFormat.h"

#include <atomic>
#include <new>

namespace nvs::platform::com {
namespace {

class ErrorInfoObject final : public ICreateErrorInfo, public IErrorInfo {
public:
  // IUnknown (shared by both interfaces)
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return QueryInterfaceOf(riid, ppv, {{&IID_ICreateErrorInfo, static_cast<ICreateErrorInfo*>(this)},
                                        {&IID_IErrorInfo, static_cast<IErrorInfo*>(this)}});
  }
  ULONG AddRef() override { return refs_.add(); }
  ULONG Release() override { return refs_.release(this); }

  // ICreateErrorInfo
  HRESULT SetGUID(REFGUID rguid) override {
    guid_ = rguid;
    return S_OK;
  }
  HRESULT SetSource(LPOLESTR szSource) override { return assign(source_, szSource); }
  HRESULT SetDescription(LPOLESTR szDescription) override { return assign(description_, szDescription); }
  HRESULT SetHelpFile(LPOLESTR szHelpFile) override { return assign(helpFile_, szHelpFile); }
  HRESULT SetHelpContext(DWORD dwHelpContext) override {
    helpContext_ = dwHelpContext;
    return S_OK;
  }

  // IErrorInfo
  HRESULT GetGUID(GUID* pGUID) override {
    if (!pGUID)
      return E_POINTER;
    *pGUID = guid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* pBstr) override { return copyOut(source_, pBstr); }
  HRESULT GetDescription(BSTR* pBstr) override { return copyOut(description_, pBstr); }
  HRESULT GetHelpFile(BSTR* pBstr) override { return copyOut(helpFile_, pBstr); }
  HRESULT GetHelpContext(DWORD* pdw) override {
    if (!pdw)
      return E_POINTER;
    *pdw = helpContext_;
    return S_OK;
  }

private:
  static HRESULT assign(BstrPtr& aField, LPOLESTR aText) {
    BstrPtr copy;
    if (aText) {
      copy.reset(SysAllocString(aText));
      if (!copy.get())
        return E_OUTOFMEMORY;
    }
    aField = std::move(copy);
    return S_OK;
  }
  static HRESULT copyOut(const BstrPtr& aField, BSTR* aOut) {
    if (!aOut)
      return E_POINTER;
    *aOut = aField.get() ? SysAllocStringLen(aField.get(), SysStringLen(aField.get())) : nullptr;
    return S_OK;
  }

  RefCount refs_;
  GUID guid_ = GUID_NULL;
  BstrPtr source_;
  BstrPtr description_;
  BstrPtr helpFile_;
  DWORD helpContext_ = 0;
};

// The thread's error info; released when the thread ends.
struct ErrorSlot {
  ComPtr<IErrorInfo> info;
};
thread_local ErrorSlot tErrorSlot;

} // namespace

HRESULT ReportFailure(std::u16string_view aMessage) noexcept {
  ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.put())))
    return E_UNEXPECTED;
  BstrPtr description(aMessage);
  if (!description.get() && !aMessage.empty())
    return E_UNEXPECTED;
  create->SetGUID(IID_IUnknown);
  create->SetDescription(description.get());
  create->SetHelpContext(0);
  if (auto info = ComPtr<IErrorInfo>::queryFrom(create.get(), IID_IErrorInfo))
    SetErrorInfo(0, info.get());
  return E_UNEXPECTED;
}

std::u16string TakeErrorDescription() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info)
    return {};
  BstrPtr description;
  info->GetDescription(description.put());
  return description.text();
}

std::u16string SystemStatusText(HRESULT aStatus) {
  switch (aStatus) {
  case E_UNEXPECTED:
    return u"Falha catastrófica";
  default:
    return {};
  }
}

std::u16string TrimmedFailureText(HRESULT aStatus, std::u16string_view aDescription) {
  std::size_t end = aDescription.size();
  while (end > 0 && (aDescription[end - 1] <= u' ' || aDescription[end - 1] == u'.'))
    --end;
  if (end > 0)
    return std::u16string(aDescription.substr(0, end));
  std::u16string text = SystemStatusText(aStatus);
  if (!text.empty())
    return text;
  return nvs::Format(u"OLE error %.8X", {static_cast<int64_t>(static_cast<uint32_t>(aStatus))});
}

std::u16string FailureTextOf(HRESULT aStatus) {
  return TrimmedFailureText(aStatus, TakeErrorDescription());
}

} // namespace nvs::platform::com

using nvs::platform::com::ComPtr;

extern "C" {

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
  if (!pperrinfo)
    return E_POINTER;
  *pperrinfo = new (std::nothrow) nvs::platform::com::ErrorInfoObject();
  return *pperrinfo ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetErrorInfo(ULONG /*dwReserved*/, IErrorInfo* perrinfo) {
  nvs::platform::com::tErrorSlot.info = ComPtr<IErrorInfo>(perrinfo);
  return S_OK;
}

HRESULT GetErrorInfo(ULONG /*dwReserved*/, IErrorInfo** pperrinfo) {
  if (!pperrinfo)
    return E_POINTER;
  // The reference moves to the caller and the slot is empty afterwards.
  *pperrinfo = nvs::platform::com::tErrorSlot.info.detach();
  return *pperrinfo ? S_OK : S_FALSE;
}

} // extern "C"
