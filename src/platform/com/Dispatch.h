// IDispatch and ITypeInfo driven by the generated tables: look-up by name, late-bound calls through the
// vtable with automation's coercions and statuses, and the raising of events on a host's sink.
#pragma once

#include "platform/com/ComApi.h"
#include "platform/com/TypeTables.h"

#include <initializer_list>
#include <string_view>

namespace nvs::platform::com {

/// The member of an interface with this DispID and kind, or null.
NVS_COMRT_API const FuncDesc* FindMember(const InterfaceDesc& aDesc, DISPID aDispId,
                                         INVOKEKIND aKind) noexcept;

/// GetIDsOfNames: the first name is the member (ignoring case), the others its parameters (their positions);
/// an unknown name gives DISPID_UNKNOWN in its place and DISP_E_UNKNOWNNAME.
NVS_COMRT_API HRESULT TableGetIDsOfNames(const InterfaceDesc& aDesc, LPOLESTR* aNames, UINT aCount,
                                         DISPID* aDispIds) noexcept;

/// Invoke: calls the member through aInterface's vtable (aInterface must point at the interface aDesc
/// describes). Arguments arrive in reverse order; named arguments by position; DISPID_PROPERTYPUT names a
/// put's value; a put and a put by reference are alike; out and in/out arguments are VT_BYREF; missing
/// optional arguments take their declared defaults; values are coerced as VariantChangeType does. A failing
/// member gives DISP_E_EXCEPTION with EXCEPINFO {scode = its status, description = the thread's error info},
/// which stays set for the caller.
NVS_COMRT_API HRESULT TableInvoke(const InterfaceDesc& aDesc, void* aInterface, DISPID aDispId, REFIID aRiid,
                                  WORD aFlags, DISPPARAMS* aParams, VARIANT* aResult, EXCEPINFO* aExcepInfo,
                                  UINT* aArgErr) noexcept;

/// A new type information object over a table: GetTypeAttr, GetFuncDesc, GetNames, GetIDsOfNames, Invoke,
/// GetDocumentation and the release calls; the rest answer E_NOTIMPL.
NVS_COMRT_API HRESULT NewTypeInfo(const InterfaceDesc& aDesc, ITypeInfo** aTypeInfo) noexcept;

/// Raises an event on a sink: Invoke with DISPATCH_METHOD, IID_NULL, LCID 0 and the texts as BSTR arguments
/// in reverse order, freed again after the call (the sink copies what it keeps). Returns the sink's status.
NVS_COMRT_API HRESULT InvokeEvent(IDispatch* aSink, DISPID aDispId,
                                  std::initializer_list<std::u16string_view> aArgs) noexcept;

/// IDispatch's four members for an interface described by a table. A class derives from
/// TableDispatch<ITheInterface> instead of ITheInterface and implements the interface's own members.
template <class Interface> class TableDispatch : public Interface {
public:
  HRESULT GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo)
      return E_POINTER;
    *pctinfo = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT iTInfo, LCID /*lcid*/, ITypeInfo** ppTInfo) override {
    if (!ppTInfo)
      return E_POINTER;
    *ppTInfo = nullptr;
    if (iTInfo != 0)
      return DISP_E_BADINDEX;
    return NewTypeInfo(desc_, ppTInfo);
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID /*lcid*/,
                        DISPID* rgDispId) override {
    if (!(riid == IID_NULL))
      return DISP_E_UNKNOWNINTERFACE;
    return TableGetIDsOfNames(desc_, rgszNames, cNames, rgDispId);
  }
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID /*lcid*/, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
    return TableInvoke(desc_, static_cast<Interface*>(this), dispIdMember, riid, wFlags, pDispParams,
                       pVarResult, pExcepInfo, puArgErr);
  }

  const InterfaceDesc& interfaceDesc() const { return desc_; }

protected:
  explicit TableDispatch(const InterfaceDesc& aDesc) : desc_(aDesc) {}

private:
  const InterfaceDesc& desc_;
};

} // namespace nvs::platform::com
