// Error info objects, the per-thread error-info slot and the texts of failing statuses.
// The slot lives here, in the one shared runtime, so that what the server sets is what the host reads.
#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"

#include "platform/com/ComPtr.h"

#include "base/nvsFormat.h"
#include "base/nvsText.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

namespace nvs::platform::com {
namespace {

// One object serves both interfaces: ICreateErrorInfo fills the fields and IErrorInfo reads them
// back, so a single QueryInterface turns the creator into the error info that goes into the
// thread's slot.
class ErrorInfoObject final : public ICreateErrorInfo, public IErrorInfo {
public:
  // IUnknown (shared by both interfaces)
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // The static_casts give the address of the matching base subobject; the two interfaces sit at
    // different offsets, so an uncast this would give one of them the wrong vtable.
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
  // The copy is made before the field is touched, so an allocation failure leaves the old text in
  // place; a null text clears the field.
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
  // Hands out a fresh BSTR for the caller to free, sized by SysStringLen so embedded NULs survive;
  // an unset field yields a null BSTR with S_OK.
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
// thread_local gives every thread its own slot, and the ComPtr's destruction at thread exit
// releases whatever error info that thread left behind.
thread_local ErrorSlot tErrorSlot;

} // namespace

// The result is E_UNEXPECTED on every path; when the error info cannot be built or queried, the
// function returns before SetErrorInfo and the slot keeps what it held.
HRESULT ReportFailure(std::u16string_view aMessage) noexcept {
  ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.put())))
    return E_UNEXPECTED;
  BstrPtr description(aMessage);
  // An empty message may give a null BSTR, which is not a failure; a null one for a non-empty
  // message means the copy failed.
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
  // S_FALSE means the slot was empty; the call moves the reference out, so a second call on the
  // same thread finds nothing.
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
  // Only the end is trimmed: "Bad value." followed by CR LF becomes "Bad value", while "..." trims
  // to nothing and falls through to the status text.
  while (end > 0 && (aDescription[end - 1] <= u' ' || aDescription[end - 1] == u'.'))
    --end;
  if (end > 0)
    return std::u16string(aDescription.substr(0, end));
  std::u16string text = SystemStatusText(aStatus);
  if (!text.empty())
    return text;
  // The status goes through uint32_t before widening, so E_FAIL (0x80004005) stays positive
  // instead of sign-extending into a negative int64_t.
  return nvs::Format(u"OLE error %.8X", {static_cast<int64_t>(static_cast<uint32_t>(aStatus))});
}

std::u16string FailureTextOf(HRESULT aStatus) {
  return TrimmedFailureText(aStatus, TakeErrorDescription());
}

std::string StatusText(HRESULT aStatus) {
  struct Known {
    HRESULT status;
    const char* name;
    const char* meaning; // null: the platform's own text
  };
  static constexpr Known kKnown[] = {
      {S_OK, "S_OK", nullptr},
      {S_FALSE, "S_FALSE", nullptr},
      {E_UNEXPECTED, "E_UNEXPECTED", nullptr},
      {E_NOTIMPL, "E_NOTIMPL", "not implemented"},
      {E_NOINTERFACE, "E_NOINTERFACE", "interface not supported"},
      {E_POINTER, "E_POINTER", "invalid pointer"},
      {E_ABORT, "E_ABORT", "operation aborted"},
      {E_FAIL, "E_FAIL", "unspecified failure"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY", "out of memory"},
      {E_INVALIDARG, "E_INVALIDARG", "invalid argument"},
      {E_ACCESSDENIED, "E_ACCESSDENIED", "access denied"},
      {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE", "unknown interface"},
      {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND", "member not found"},
      {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND", "parameter not found"},
      {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH", "type mismatch"},
      {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME", "unknown name"},
      {DISP_E_NONAMEDARGS, "DISP_E_NONAMEDARGS", "no named arguments"},
      {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE", "bad variable type"},
      {DISP_E_EXCEPTION, "DISP_E_EXCEPTION", "exception occurred"},
      {DISP_E_OVERFLOW, "DISP_E_OVERFLOW", "out of present range"},
      {DISP_E_BADINDEX, "DISP_E_BADINDEX", "invalid index"},
      {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT", "invalid number of parameters"},
      {DISP_E_PARAMNOTOPTIONAL, "DISP_E_PARAMNOTOPTIONAL", "parameter not optional"},
      {TYPE_E_ELEMENTNOTFOUND, "TYPE_E_ELEMENTNOTFOUND", "element not found"},
      {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION", "class does not support aggregation"},
      {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE", "class not available"},
      {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG", "class not registered"},
      {CONNECT_E_NOCONNECTION, "CONNECT_E_NOCONNECTION", "no connection"},
      {CONNECT_E_CANNOTCONNECT, "CONNECT_E_CANNOTCONNECT", "cannot connect"},
      {SELFREG_E_CLASS, "SELFREG_E_CLASS", "class registration failed"},
      {CO_E_CLASSSTRING, "CO_E_CLASSSTRING", "invalid class string"},
      {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND", "server module not found"},
      {CO_E_ERRORINDLL, "CO_E_ERRORINDLL", "server module is not a server"},
  };
  // "0x", eight digits and the terminator fit, because the value is cast to uint32_t before
  // formatting.
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<uint32_t>(aStatus));
  for (const Known& known : kKnown) {
    if (known.status != aStatus)
      continue;
    std::string text = std::string(hex) + " " + known.name;
    // A null meaning defers to SystemStatusText; for S_OK that is empty, giving just "0x00000000
    // S_OK", while E_NOTIMPL gives "0x80004001 E_NOTIMPL (not implemented)".
    const std::string meaning = known.meaning ? known.meaning : nvs::StringToUtf8(SystemStatusText(aStatus));
    return meaning.empty() ? text : text + " (" + meaning + ")";
  }
  // A status missing from the table prints as its number alone.
  return hex;
}

} // namespace nvs::platform::com

using nvs::platform::com::ComPtr;

extern "C" {

// nothrow new turns an allocation failure into a null pointer and so into E_OUTOFMEMORY, with no
// exception crossing into the C caller.
HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
  if (!pperrinfo)
    return E_POINTER;
  *pperrinfo = new (std::nothrow) nvs::platform::com::ErrorInfoObject();
  return *pperrinfo ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetErrorInfo(ULONG /*dwReserved*/, IErrorInfo* perrinfo) {
  // Replaces whatever the calling thread's slot held; a null pointer empties it, and other
  // threads' slots are untouched.
  nvs::platform::com::tErrorSlot.info = ComPtr<IErrorInfo>(perrinfo);
  return S_OK;
}

HRESULT GetErrorInfo(ULONG /*dwReserved*/, IErrorInfo** pperrinfo) {
  if (!pperrinfo)
    return E_POINTER;
  // The reference moves to the caller and the slot is empty afterwards.
  *pperrinfo = nvs::platform::com::tErrorSlot.info.detach();
  // S_FALSE with a null pointer tells the caller no error info was set, which TakeErrorDescription
  // reads as no description.
  return *pperrinfo ? S_OK : S_FALSE;
}

// Returns the full text length, whatever fits: with size 8 and a 24-character text, seven
// characters and a NUL are written and 24 comes back, so the caller can retry with 25 bytes.
size_t ComStatusText(HRESULT status, char* buffer, size_t size) {
  try {
    const std::string text = nvs::platform::com::StatusText(status);
    if (buffer && size > 0) {
      const std::size_t copied = std::min(text.size(), size - 1);
      std::memcpy(buffer, text.data(), copied);
      buffer[copied] = '\0';
    }
    return text.size();
  } catch (...) { // nothing may unwind into a C caller; the one failure here is memory
    if (buffer && size > 0)
      buffer[0] = '\0';
    return 0;
  }
}

} // extern "C"
