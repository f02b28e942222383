// The table-driven invoker and type information: what the OS's DispInvoke and type-library loader do for an
// automation server, done over the tables the interface generator writes.
#include "platform/com/ComObject.h"
#include "platform/com/Dispatch.h"

#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"

#include "base/nvsText.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace nvs::platform::com {
namespace {

// A null name on either side matches nothing; otherwise the comparison is whatever nvs::SameText
// decides.
bool sameName(const char16_t* aDeclared, const OLECHAR* aAsked) {
  if (!aDeclared || !aAsked)
    return false;
  return nvs::SameText(std::u16string_view(aDeclared), std::u16string_view(aAsked));
}

// Only the return value is not an argument; in, out and in/out parameters each take a position.
bool isArgument(const ParamDesc& aParam) {
  return aParam.direction != ParamDirection::RetVal;
}

// Where in a VARIANT the value of type aType lives: what a vtable member takes the address of.
void* valueAddress(VARIANT& aSlot, VARTYPE aType) {
  // Example: VT_I4 gives &lVal, while VT_VARIANT gives the whole VARIANT. A type not listed gives
  // null, so the member would receive a null address.
  switch (aType) {
  case VT_BSTR:
    return &aSlot.bstrVal;
  case VT_I4:
    return &aSlot.lVal;
  case VT_I2:
    return &aSlot.iVal;
  case VT_BOOL:
    return &aSlot.boolVal;
  case VT_R8:
    return &aSlot.dblVal;
  case VT_DATE:
    return &aSlot.date;
  case VT_DISPATCH:
    return &aSlot.pdispVal;
  case VT_UNKNOWN:
    return &aSlot.punkVal;
  case VT_VARIANT:
    return &aSlot;
  default:
    return nullptr;
  }
}

// Automation marks an omitted optional argument as VT_ERROR holding DISP_E_PARAMNOTFOUND; such an
// argument is treated as not given.
bool isMissing(const VARIANT* aArg) {
  return aArg && aArg->vt == VT_ERROR && aArg->scode == DISP_E_PARAMNOTFOUND;
}

// The declared default of an optional argument.
HRESULT makeDefault(const ParamDesc& aParam, VARIANT& aSlot) {
  VariantInit(&aSlot);
  switch (aParam.vt) {
  case VT_BSTR:
    aSlot.vt = VT_BSTR;
    // A null defaultText leaves a null BSTR, which BstrToString reads as empty text.
    aSlot.bstrVal = aParam.defaultText ? SysAllocString(aParam.defaultText) : nullptr;
    // Allocation counts as failed only when a non-empty default was asked for.
    return aParam.defaultText && *aParam.defaultText && !aSlot.bstrVal ? E_OUTOFMEMORY : S_OK;
  case VT_BOOL:
    aSlot.vt = VT_BOOL;
    aSlot.boolVal = aParam.defaultNumber != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  case VT_I4:
    aSlot.vt = VT_I4;
    aSlot.lVal = aParam.defaultNumber;
    return S_OK;
  case VT_I2:
    aSlot.vt = VT_I2;
    // Truncated to 16 bits; for example, defaultNumber 70000 becomes 4464.
    aSlot.iVal = static_cast<int16_t>(aParam.defaultNumber);
    return S_OK;
  case VT_R8:
  case VT_DATE:
    aSlot.vt = aParam.vt;
    // DATE is a double, so both types keep their default in the same double field.
    aSlot.dblVal = aParam.defaultNumber;
    return S_OK;
  case VT_VARIANT:
    // An optional VARIANT without a value is "missing", as automation passes it.
    aSlot.vt = VT_ERROR;
    aSlot.scode = DISP_E_PARAMNOTFOUND;
    return S_OK;
  default:
    aSlot.vt = aParam.vt; // a null interface
    return S_OK;
  }
}

// A copy of an argument with one level of VT_BYREF followed, for VARIANT parameters.
HRESULT copyIndirect(VARIANT& aSlot, const VARIANT& aArg) {
  // A byref of a plain type is read through by VariantChangeType into its base type. Example:
  // VT_BYREF|VT_I4 becomes a VT_I4 copy.
  if ((aArg.vt & VT_BYREF) == 0)
    return VariantCopy(&aSlot, &aArg);
  if (aArg.vt == (VT_BYREF | VT_VARIANT))
    return aArg.pvarVal ? copyIndirect(aSlot, *aArg.pvarVal) : DISP_E_TYPEMISMATCH;
  return VariantChangeType(&aSlot, &aArg, 0, static_cast<VARTYPE>(aArg.vt & ~VT_BYREF));
}

// An interface parameter of a declared interface (not plain IDispatch or IUnknown): values are narrowed to
// it.
bool isSpecificInterface(const ParamDesc& aParam) {
  return (aParam.vt == VT_DISPATCH || aParam.vt == VT_UNKNOWN) && aParam.typeGuid &&
         !(*aParam.typeGuid == IID_IDispatch) && !(*aParam.typeGuid == IID_IUnknown);
}

// Coerces an in value to the parameter's type, narrowing interfaces to the declared one.
HRESULT coerceIn(const ParamDesc& aParam, const VARIANT& aArg, VARIANT& aSlot) {
  // A VARIANT parameter takes the value as it comes, with references resolved and no conversion.
  if (aParam.vt == VT_VARIANT)
    return copyIndirect(aSlot, aArg);
  // Every conversion failure except overflow becomes DISP_E_TYPEMISMATCH, so the caller sees one
  // of those two statuses.
  HRESULT hr = VariantChangeType(&aSlot, &aArg, 0, aParam.vt);
  if (FAILED(hr))
    return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
  // After the conversion the slot holds VT_DISPATCH or VT_UNKNOWN, whose pointers share storage,
  // so punkVal reads either one. A null interface passes through unchanged.
  if (isSpecificInterface(aParam) && aSlot.punkVal) {
    void* narrowed = nullptr;
    if (FAILED(aSlot.punkVal->QueryInterface(*aParam.typeGuid, &narrowed)))
      return DISP_E_TYPEMISMATCH;
    aSlot.punkVal->Release();
    aSlot.punkVal = static_cast<IUnknown*>(narrowed);
  }
  return S_OK;
}

// The argument slots of one call; every slot is cleared when the call is over, whatever happened.
struct CallFrame {
  // All four vectors are indexed by parameter position, return value included, so each is sized to
  // paramCount.
  explicit CallFrame(std::size_t aCount)
      : slots(aCount), args(aCount, nullptr), writeBack(aCount, nullptr),
        interfaceWriteBack(aCount, nullptr) {
    for (auto& slot : slots)
      VariantInit(&slot);
  }
  // Values handed to the caller are moved out and the slot re-initialised first, so clearing here
  // never frees them a second time.
  ~CallFrame() {
    for (auto& slot : slots)
      VariantClear(&slot);
  }
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;

  std::vector<VARIANT> slots;
  // args[i] is the address the thunk gets for parameter i: either a field of slots[i] or the
  // caller's own storage.
  std::vector<void*> args;
  std::vector<VARIANT*> writeBack; // out values that go back into a caller's VT_BYREF|VT_VARIANT
  std::vector<IUnknown**>
      interfaceWriteBack; // in/out interfaces that go back into the caller's typed pointer
};

// Put flags take priority. Example: METHOD|PROPERTYGET on a dispid declared only as a getter finds
// no INVOKE_FUNC member and then finds the getter.
const FuncDesc* selectMember(const InterfaceDesc& aDesc, DISPID aDispId, WORD aFlags) {
  if ((aFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0) {
    // A put and a put by reference are alike.
    if (const FuncDesc* put = FindMember(aDesc, aDispId, INVOKE_PROPERTYPUT))
      return put;
    return FindMember(aDesc, aDispId, INVOKE_PROPERTYPUTREF);
  }
  const FuncDesc* func = nullptr;
  if ((aFlags & DISPATCH_METHOD) != 0)
    func = FindMember(aDesc, aDispId, INVOKE_FUNC);
  if (!func && (aFlags & DISPATCH_PROPERTYGET) != 0)
    func = FindMember(aDesc, aDispId, INVOKE_PROPERTYGET);
  return func;
}

// GetErrorInfo takes the thread's error object and clears it. The BSTRs copied into EXCEPINFO
// belong to the caller.
void fillExcepInfo(EXCEPINFO* aInfo, HRESULT aStatus) {
  ComPtr<IErrorInfo> error;
  GetErrorInfo(0, error.put());
  if (aInfo) {
    // Zeroing first leaves every field the error object does not supply as null or zero.
    std::memset(aInfo, 0, sizeof *aInfo);
    aInfo->scode = aStatus;
    if (error) {
      error->GetSource(&aInfo->bstrSource);
      error->GetDescription(&aInfo->bstrDescription);
      error->GetHelpFile(&aInfo->bstrHelpFile);
      error->GetHelpContext(&aInfo->dwHelpContext);
    }
  }
  // Put it back: a host that reads the thread's error info after the call still finds it.
  if (error)
    SetErrorInfo(0, error.get());
}

// Maps named and positional arguments to declared positions, fills the frame slot by slot, calls
// the thunk and, on success, moves out-values back. Any failure before the thunk returns without
// running the member, and the frame clears what was already filled.
HRESULT invokeMember(const FuncDesc& aFunc, void* aInterface, WORD aFlags, const DISPPARAMS& aParams,
                     VARIANT* aResult, EXCEPINFO* aExcepInfo, UINT* aArgErr) {
  const bool put = (aFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  // The declared arguments (every parameter but the return value), by position.
  std::vector<std::size_t> declared;
  for (std::size_t i = 0; i < aFunc.paramCount; ++i)
    if (isArgument(aFunc.params[i]))
      declared.push_back(i);
  // given[p] is the caller's VARIANT for declared argument p; givenIndex[p] is its index in
  // rgvarg, reported through puArgErr.
  std::vector<const VARIANT*> given(declared.size(), nullptr);
  std::vector<UINT> givenIndex(declared.size(), 0);

  // Rejects inconsistent DISPPARAMS before either array is read.
  if (aParams.cNamedArgs > aParams.cArgs || (aParams.cNamedArgs > 0 && !aParams.rgdispidNamedArgs) ||
      (aParams.cArgs > 0 && !aParams.rgvarg))
    return E_INVALIDARG;
  bool valueNamed = false;
  for (UINT k = 0; k < aParams.cNamedArgs; ++k) {
    const DISPID name = aParams.rgdispidNamedArgs[k];
    std::size_t position;
    // The put value is the last declared argument and is reached only by the name
    // DISPID_PROPERTYPUT. Example: a put declared as (key, value) maps DISPID_PROPERTYPUT to
    // position 1.
    if (name == DISPID_PROPERTYPUT && put && !declared.empty()) {
      position = declared.size() - 1;
      valueNamed = true;
    } else if (name >= 0 && static_cast<std::size_t>(name) < declared.size() - (put ? 1 : 0)) {
      position = static_cast<std::size_t>(name);
    } else {
      if (aArgErr)
        *aArgErr = k;
      return DISP_E_PARAMNOTFOUND;
    }
    // A position named twice is rejected, with puArgErr at the second.
    if (given[position]) {
      if (aArgErr)
        *aArgErr = k;
      return DISP_E_PARAMNOTFOUND;
    }
    // Named arguments take the first cNamedArgs entries of rgvarg, in the order of
    // rgdispidNamedArgs.
    given[position] = &aParams.rgvarg[k];
    givenIndex[position] = k;
  }
  if (put && !valueNamed)
    return DISP_E_PARAMNOTOPTIONAL;
  // cNamedArgs <= cArgs was checked, so this cannot wrap. In a put, valueNamed implies declared is
  // non-empty, so positionalRoom cannot wrap either.
  const UINT positional = aParams.cArgs - aParams.cNamedArgs;
  const std::size_t positionalRoom = declared.size() - (put ? 1 : 0);
  if (positional > positionalRoom)
    return DISP_E_BADPARAMCOUNT;
  // Positional arguments fill from position 0, and one that lands on a named position is a count
  // error. Example: cArgs 3 and cNamedArgs 1 give positional 2, so p 0 reads rgvarg[2] and p 1
  // reads rgvarg[1].
  for (UINT p = 0; p < positional; ++p) {
    if (given[p])
      return DISP_E_BADPARAMCOUNT;
    const UINT index = aParams.cArgs - 1 - p; // the first argument is the last in rgvarg
    given[p] = &aParams.rgvarg[index];
    givenIndex[p] = index;
  }

  // The frame spans all parameters, while position below counts only declared arguments, so given
  // stays in declared order.
  CallFrame frame(aFunc.paramCount);
  auto mismatch = [&](std::size_t aPosition, HRESULT aStatus) {
    if (aArgErr)
      *aArgErr = givenIndex[aPosition];
    return aStatus;
  };
  std::size_t position = 0;
  for (std::size_t i = 0; i < aFunc.paramCount; ++i) {
    const ParamDesc& param = aFunc.params[i];
    VARIANT& slot = frame.slots[i];
    if (param.direction == ParamDirection::RetVal) {
      // The return slot gets its declared type so the member writes a typed value; a VARIANT
      // return starts empty.
      slot.vt = param.vt == VT_VARIANT ? VARTYPE{VT_EMPTY} : param.vt;
      frame.args[i] = valueAddress(slot, param.vt);
      continue;
    }
    const std::size_t at = position++;
    const VARIANT* arg = given[at];
    if (!arg || isMissing(arg)) {
      if (!param.optional)
        return arg ? mismatch(at, DISP_E_PARAMNOTOPTIONAL) : DISP_E_BADPARAMCOUNT;
      if (HRESULT hr = makeDefault(param, slot); FAILED(hr))
        return hr;
      // The default was already built into the slot; on this return the frame clears it.
      if (param.direction != ParamDirection::In)
        return DISP_E_PARAMNOTOPTIONAL; // an out argument needs the caller's storage
      frame.args[i] = valueAddress(slot, param.vt);
      continue;
    }
    if (param.direction == ParamDirection::In) {
      if (HRESULT hr = coerceIn(param, *arg, slot); FAILED(hr))
        return mismatch(at, hr);
      frame.args[i] = valueAddress(slot, param.vt);
      continue;
    }
    // Out and in/out: the caller's own storage of exactly this type, or a VARIANT by reference to fill.
    if (arg->vt == (VT_BYREF | param.vt) && arg->byref && param.direction == ParamDirection::InOut &&
        isSpecificInterface(param)) {
      // The caller's reference is narrowed to the declared interface before the member sees it; what the
      // member hands back replaces it afterwards.
      VARIANT current;
      VariantInit(&current);
      current.vt = param.vt;
      current.punkVal = *arg->ppunkVal;
      if (HRESULT hr = coerceIn(param, current, slot); FAILED(hr))
        return mismatch(at, hr);
      frame.interfaceWriteBack[i] = arg->ppunkVal;
      frame.args[i] = valueAddress(slot, param.vt);
    } else if (arg->vt == (VT_BYREF | param.vt) && arg->byref) {
      frame.args[i] = arg->byref;
    } else if (arg->vt == (VT_BYREF | VT_VARIANT) && arg->pvarVal) {
      if (param.direction == ParamDirection::InOut) {
        if (HRESULT hr = coerceIn(param, *arg->pvarVal, slot); FAILED(hr))
          return mismatch(at, hr);
      } else {
        slot.vt = param.vt == VT_VARIANT ? VARTYPE{VT_EMPTY} : param.vt;
      }
      frame.writeBack[i] = arg->pvarVal;
      frame.args[i] = valueAddress(slot, param.vt);
    } else if (param.direction == ParamDirection::InOut && (arg->vt & VT_BYREF) == 0) {
      // Passed by value: the member sees the value, and what it gives back is dropped.
      if (HRESULT hr = coerceIn(param, *arg, slot); FAILED(hr))
        return mismatch(at, hr);
      frame.args[i] = valueAddress(slot, param.vt);
    } else {
      return mismatch(at, DISP_E_TYPEMISMATCH);
    }
  }

  HRESULT hr;
  try {
    // The thunk gets the interface and the addresses in parameter order, the return slot included.
    hr = aFunc.thunk(aInterface, frame.args.data());
  } catch (const std::exception& e) { // a member broke the no-throw rule: still never past this boundary
    hr = ReportFailure(nvs::Utf8ToString(e.what()));
  } catch (...) { // same as above, without a message
    hr = ReportFailure(u"");
  }
  // On failure nothing is written back; the frame clears out-values and the return value. The
  // caller sees DISP_E_EXCEPTION, with the member's status in scode.
  if (FAILED(hr)) {
    fillExcepInfo(aExcepInfo, hr);
    return DISP_E_EXCEPTION;
  }
  for (std::size_t i = 0; i < aFunc.paramCount; ++i) {
    VARIANT& slot = frame.slots[i];
    if (VARIANT* target = frame.writeBack[i]) {
      // Frees the caller's old content, then moves the slot's ownership over and resets the slot
      // so the frame destructor skips it.
      VariantClear(target);
      *target = slot;
      VariantInit(&slot);
    } else if (IUnknown** reference = frame.interfaceWriteBack[i]) {
      // The caller's old reference is released, and the member's result takes its place.
      if (*reference)
        (*reference)->Release();
      *reference = slot.punkVal;
      VariantInit(&slot);
    } else if (aFunc.params[i].direction == ParamDirection::RetVal && aResult) {
      *aResult = slot;
      VariantInit(&slot);
    }
  }
  return S_OK;
}

// ---- type information ----

struct FuncDescBlock {
  // ReleaseFuncDesc casts the FUNCDESC pointer back to the block, which needs desc at offset 0.
  FUNCDESC desc; // first: the block is found again from the FUNCDESC the caller hands back
  ELEMDESC* params;
  PARAMDESCEX* defaults;
};

// desc_ is a reference, so the InterfaceDesc must outlive every type info made from it.
class TableTypeInfo final : public ITypeInfo {
public:
  explicit TableTypeInfo(const InterfaceDesc& aDesc) : desc_(aDesc) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return QueryInterfaceOf(riid, ppv, {{&IID_ITypeInfo, this}});
  }
  ULONG AddRef() override { return refs_.add(); }
  ULONG Release() override { return refs_.release(this); }

  HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) override {
    if (!ppTypeAttr)
      return E_POINTER;
    auto* attr = new (std::nothrow) TYPEATTR{};
    if (!attr)
      return E_OUTOFMEMORY;
    attr->guid = *desc_.iid;
    attr->lcid = desc_.library ? desc_.library->lcid : 0;
    attr->memidConstructor = MEMBERID_NIL;
    attr->memidDestructor = MEMBERID_NIL;
    attr->typekind = desc_.kind;
    attr->cFuncs = desc_.funcCount;
    // The seven slots are IUnknown's three and IDispatch's four, plus one per member with a vtable
    // index. Example: 3 such members give 10 slots, 80 bytes with 8-byte pointers.
    int slots = 7;
    for (uint16_t i = 0; i < desc_.funcCount; ++i)
      if (desc_.funcs[i].vtableIndex >= 0)
        ++slots;
    attr->cbSizeVft = static_cast<WORD>(slots * sizeof(void*));
    attr->cbAlignment = sizeof(void*);
    attr->wTypeFlags = desc_.flags;
    attr->wMajorVerNum = desc_.library ? desc_.library->majorVersion : 0;
    attr->wMinorVerNum = desc_.library ? desc_.library->minorVersion : 0;
    *ppTypeAttr = attr;
    return S_OK;
  }
  // Pairs with the new in GetTypeAttr.
  void ReleaseTypeAttr(TYPEATTR* pTypeAttr) override { delete pTypeAttr; }

  HRESULT GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) override {
    if (!ppFuncDesc)
      return E_POINTER;
    *ppFuncDesc = nullptr;
    if (index >= desc_.funcCount)
      return TYPE_E_ELEMENTNOTFOUND;
    const FuncDesc& func = desc_.funcs[index];
    auto* block = new (std::nothrow) FuncDescBlock{};
    if (!block)
      return E_OUTOFMEMORY;
    FUNCDESC& d = block->desc;
    d.memid = func.dispid;
    d.funckind = FUNC_DISPATCH;
    d.invkind = func.invkind;
    d.callconv = CC_STDCALL;
    // A byte offset past the seven IDispatch slots. Example: vtableIndex 2 with 8-byte pointers
    // gives (7+2)*8 = 72; members without an index get 0.
    d.oVft = static_cast<int16_t>(func.vtableIndex >= 0 ? (7 + func.vtableIndex) * sizeof(void*) : 0);
    d.elemdescFunc.tdesc.vt = VT_VOID;
    int16_t count = 0;
    for (uint16_t i = 0; i < func.paramCount; ++i)
      if (isArgument(func.params[i]))
        ++count;
    // At least one element even for zero arguments, so ReleaseFuncDesc can use the same max(count,
    // 1) to clear and delete.
    block->params = new (std::nothrow) ELEMDESC[count > 0 ? count : 1]{};
    block->defaults = new (std::nothrow) PARAMDESCEX[count > 0 ? count : 1]{};
    // ReleaseFuncDesc handles a half-built block: a null defaults array skips the clearing, and
    // delete[] of null does nothing.
    if (!block->params || !block->defaults) {
      ReleaseFuncDesc(&block->desc);
      return E_OUTOFMEMORY;
    }
    // Every default starts as a valid empty VARIANT, so ReleaseFuncDesc may clear all of them,
    // used or not.
    for (int16_t k = 0; k < (count > 0 ? count : 1); ++k)
      VariantInit(&block->defaults[k].varDefaultValue);
    int16_t at = 0;
    for (uint16_t i = 0; i < func.paramCount; ++i) {
      const ParamDesc& param = func.params[i];
      // The return value sets the function's result type rather than taking an ELEMDESC; without
      // one the result stays VT_VOID.
      if (!isArgument(param)) {
        d.elemdescFunc.tdesc.vt = param.vt;
        d.elemdescFunc.tdesc.piid = param.typeGuid;
        continue;
      }
      ELEMDESC& e = block->params[at];
      // Out and in/out arguments are shown as references to their type.
      e.tdesc.vt =
          param.direction == ParamDirection::In ? param.vt : static_cast<VARTYPE>(param.vt | VT_BYREF);
      e.tdesc.piid = param.typeGuid;
      WORD flags = param.direction == ParamDirection::Out     ? PARAMFLAG_FOUT
                   : param.direction == ParamDirection::InOut ? PARAMFLAG_FIN | PARAMFLAG_FOUT
                                                              : PARAMFLAG_FIN;
      if (param.optional) {
        flags |= PARAMFLAG_FOPT;
        if (param.hasDefault) {
          flags |= PARAMFLAG_FHASDEFAULT;
          PARAMDESCEX& def = block->defaults[at];
          def.cBytes = sizeof(PARAMDESCEX);
          // Each argument has its own PARAMDESCEX in the block, and its value lives until
          // ReleaseFuncDesc clears it.
          makeDefault(param, def.varDefaultValue);
          e.paramdesc.pparamdescex = &def;
        }
      }
      e.paramdesc.wParamFlags = flags;
      ++at;
    }
    d.cParams = count;
    d.lprgelemdescParam = block->params;
    *ppFuncDesc = &block->desc;
    return S_OK;
  }
  void ReleaseFuncDesc(FUNCDESC* pFuncDesc) override {
    if (!pFuncDesc)
      return;
    auto* block = reinterpret_cast<FuncDescBlock*>(pFuncDesc);
    if (block->defaults) {
      const int16_t count = pFuncDesc->cParams > 0 ? pFuncDesc->cParams : 1;
      for (int16_t k = 0; k < count; ++k)
        VariantClear(&block->defaults[k].varDefaultValue);
    }
    delete[] block->defaults;
    delete[] block->params;
    delete block;
  }

  // Fills the member's name first, then its argument names, stopping at cMaxNames; the caller owns
  // the BSTRs.
  HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) override {
    if (!rgBstrNames || !pcNames)
      return E_POINTER;
    *pcNames = 0;
    const FuncDesc* func = nullptr;
    for (uint16_t i = 0; i < desc_.funcCount && !func; ++i)
      if (desc_.funcs[i].dispid == memid)
        func = &desc_.funcs[i];
    if (!func)
      return TYPE_E_ELEMENTNOTFOUND;
    UINT count = 0;
    if (count < cMaxNames)
      rgBstrNames[count++] = SysAllocString(func->name);
    for (uint16_t i = 0; i < func->paramCount && count < cMaxNames; ++i) {
      const ParamDesc& param = func->params[i];
      // The value of a put has no name of its own: the property's name stands for it.
      const bool putValue =
          func->invkind != INVOKE_FUNC && func->invkind != INVOKE_PROPERTYGET && i + 1 == func->paramCount;
      if (isArgument(param) && !putValue)
        rgBstrNames[count++] = SysAllocString(param.name);
    }
    *pcNames = count;
    return S_OK;
  }

  HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) override {
    return TableGetIDsOfNames(desc_, rgszNames, cNames, pMemId);
  }

  HRESULT Invoke(void* pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                 EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
    if (!pvInstance)
      return E_INVALIDARG;
    // IID_NULL is the only riid TableInvoke accepts.
    return TableInvoke(desc_, pvInstance, memid, IID_NULL, wFlags, pDispParams, pVarResult, pExcepInfo,
                       puArgErr);
  }

  // MEMBERID_NIL describes the interface itself; members carry no documentation string, so doc
  // stays null for them.
  HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                           BSTR* pBstrHelpFile) override {
    const char16_t* name = nullptr;
    const char16_t* doc = nullptr;
    if (memid == MEMBERID_NIL) {
      name = desc_.name;
      doc = desc_.doc;
    } else {
      for (uint16_t i = 0; i < desc_.funcCount && !name; ++i)
        if (desc_.funcs[i].dispid == memid)
          name = desc_.funcs[i].name;
      if (!name)
        return TYPE_E_ELEMENTNOTFOUND;
    }
    if (pBstrName)
      *pBstrName = SysAllocString(name);
    if (pBstrDocString)
      *pBstrDocString = doc ? SysAllocString(doc) : nullptr;
    if (pdwHelpContext)
      *pdwHelpContext = 0;
    if (pBstrHelpFile)
      *pBstrHelpFile = nullptr;
    return S_OK;
  }

  // Not needed by any host here.
  HRESULT GetTypeComp(void** ppTComp) override { return notImplemented(ppTComp); }
  HRESULT GetVarDesc(UINT, void** ppVarDesc) override { return notImplemented(ppVarDesc); }
  HRESULT GetRefTypeOfImplType(UINT, DWORD*) override { return E_NOTIMPL; }
  HRESULT GetImplTypeFlags(UINT, INT*) override { return E_NOTIMPL; }
  HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return E_NOTIMPL; }
  HRESULT GetRefTypeInfo(DWORD, ITypeInfo** ppTInfo) override { return notImplemented(ppTInfo); }
  HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void** ppv) override { return notImplemented(ppv); }
  HRESULT CreateInstance(IUnknown*, REFIID, void** ppvObj) override { return notImplemented(ppvObj); }
  HRESULT GetMops(MEMBERID, BSTR* pBstrMops) override { return notImplemented(pBstrMops); }
  HRESULT GetContainingTypeLib(void** ppTLib, UINT*) override { return notImplemented(ppTLib); }
  void ReleaseVarDesc(void*) override {}

private:
  // Clears the out parameter so the caller never reads a stale pointer.
  template <class T> static HRESULT notImplemented(T** aOut) {
    if (aOut)
      *aOut = nullptr;
    return E_NOTIMPL;
  }

  RefCount refs_;
  const InterfaceDesc& desc_;
};

} // namespace

// A linear scan that returns the first entry matching both dispid and kind.
const FuncDesc* FindMember(const InterfaceDesc& aDesc, DISPID aDispId, INVOKEKIND aKind) noexcept {
  for (uint16_t i = 0; i < aDesc.funcCount; ++i)
    if (aDesc.funcs[i].dispid == aDispId && aDesc.funcs[i].invkind == aKind)
      return &aDesc.funcs[i];
  return nullptr;
}

// The first name is the member; each further name becomes that member's argument position, which
// is how invokeMember reads named DISPIDs. Example: names (m, b) where m's arguments are (a, b)
// give [m's dispid, 1].
HRESULT TableGetIDsOfNames(const InterfaceDesc& aDesc, LPOLESTR* aNames, UINT aCount,
                           DISPID* aDispIds) noexcept {
  if (!aDispIds || (aCount > 0 && !aNames))
    return E_POINTER;
  // Every output starts as DISPID_UNKNOWN, so names that don't resolve stay marked after a partial
  // failure.
  for (UINT k = 0; k < aCount; ++k)
    aDispIds[k] = DISPID_UNKNOWN;
  if (aCount == 0)
    return S_OK;
  const FuncDesc* func = nullptr;
  // The first entry with that name wins, whatever its invoke kind.
  for (uint16_t i = 0; i < aDesc.funcCount && !func; ++i)
    if (sameName(aDesc.funcs[i].name, aNames[0]))
      func = &aDesc.funcs[i];
  if (!func)
    return DISP_E_UNKNOWNNAME;
  aDispIds[0] = func->dispid;
  HRESULT result = S_OK;
  for (UINT k = 1; k < aCount; ++k) {
    DISPID position = 0;
    for (uint16_t i = 0; i < func->paramCount; ++i) {
      if (!isArgument(func->params[i]))
        continue;
      if (sameName(func->params[i].name, aNames[k])) {
        aDispIds[k] = position;
        break;
      }
      ++position;
    }
    // An unknown argument name does not stop the rest from resolving; the overall result becomes
    // DISP_E_UNKNOWNNAME.
    if (aDispIds[k] == DISPID_UNKNOWN)
      result = DISP_E_UNKNOWNNAME;
  }
  return result;
}

HRESULT TableInvoke(const InterfaceDesc& aDesc, void* aInterface, DISPID aDispId, REFIID aRiid, WORD aFlags,
                    DISPPARAMS* aParams, VARIANT* aResult, EXCEPINFO* aExcepInfo, UINT* aArgErr) noexcept {
  if (!(aRiid == IID_NULL))
    return DISP_E_UNKNOWNINTERFACE;
  const FuncDesc* func = selectMember(aDesc, aDispId, aFlags);
  if (!func || !func->thunk)
    return DISP_E_MEMBERNOTFOUND;
  // A null DISPPARAMS is read as no arguments.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // The result is initialised before any later failure, so the caller can always clear it.
  if (aResult)
    VariantInit(aResult);
  try {
    // invokeMember catches member exceptions itself, so what arrives here comes from building its
    // vectors and frame.
    return invokeMember(*func, aInterface, aFlags, aParams ? *aParams : none, aResult, aExcepInfo, aArgErr);
  } catch (...) { // allocation failure while preparing the call: a status at this C boundary
    return E_OUTOFMEMORY;
  }
}

HRESULT NewTypeInfo(const InterfaceDesc& aDesc, ITypeInfo** aTypeInfo) noexcept {
  if (!aTypeInfo)
    return E_POINTER;
  *aTypeInfo = new (std::nothrow) TableTypeInfo(aDesc);
  return *aTypeInfo ? S_OK : E_OUTOFMEMORY;
}

HRESULT InvokeEvent(IDispatch* aSink, DISPID aDispId,
                    std::initializer_list<std::u16string_view> aArgs) noexcept {
  if (!aSink)
    return S_OK;
  // Every argument becomes a BSTR.
  std::vector<VARIANT> args;
  try {
    args.resize(aArgs.size());
  } catch (...) { // allocation failure: a status at this boundary
    return E_OUTOFMEMORY;
  }
  std::size_t k = args.size();
  for (std::u16string_view text : aArgs) {
    // Example: arguments ("a", "b") give args[1] = "a" and args[0] = "b".
    VARIANT& arg = args[--k]; // reverse order: the first argument goes last
    VariantInit(&arg);
    arg.vt = VT_BSTR;
    arg.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  }
  // No named arguments.
  DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  HRESULT hr;
  try {
    // Called as a method, with no result, exception info or argument error asked for.
    hr = aSink->Invoke(aDispId, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  } catch (...) { // a sink that throws is the sink's failure, never the caller's
    hr = E_UNEXPECTED;
  }
  // The BSTRs are freed after the call, so a sink that keeps a text must copy it.
  for (auto& arg : args)
    VariantClear(&arg);
  return hr;
}

} // namespace nvs::platform::com
