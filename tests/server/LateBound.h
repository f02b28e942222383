// A host's late-bound calls: members called by name through IDispatch, arguments as texts, Booleans, integers
// or caller's VARIANTs, and what the host sees of the result and of a failure.
#pragma once

#include "platform/com/ComPtr.h"

#include "base/nvsText.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace nvs::test {

using platform::com::BstrPtr;
using platform::com::BstrToString;
using platform::com::ComPtr;
using platform::com::VariantHolder;

/// One argument of a late-bound call: a text, a Boolean, an integer, or a caller's VARIANT passed by
/// reference (an out or in/out argument).
using Arg = std::variant<std::u16string, bool, int, VARIANT*>;

/// What the host sees of a call.
struct Outcome {
  HRESULT hr = E_FAIL;
  SCODE scode = S_OK;
  std::u16string error;
  VARTYPE type = VT_EMPTY;
  std::u16string text;
  long number = 0;
  double date = 0;
  ComPtr<IDispatch> object;
};

inline VARIANT variantOf(const Arg& aArg) {
  VARIANT v;
  VariantInit(&v);
  if (const auto* text = std::get_if<std::u16string>(&aArg)) {
    v.vt = VT_BSTR;
    v.bstrVal = BstrPtr(*text).detach();
  } else if (const auto* flag = std::get_if<bool>(&aArg)) {
    v.vt = VT_BOOL;
    v.boolVal = *flag ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (const auto* number = std::get_if<int>(&aArg)) {
    v.vt = VT_I4;
    v.lVal = *number;
  } else {
    v.vt = VT_BYREF | VT_VARIANT;
    v.pvarVal = std::get<VARIANT*>(aArg);
  }
  return v;
}

/// A member called by name, as a late-binding host calls it.
inline Outcome invoke(IDispatch* aObject, const char16_t* aName, std::vector<Arg> aArgs, WORD aFlags) {
  Outcome outcome;
  LPOLESTR names[] = {const_cast<LPOLESTR>(aName)};
  DISPID id = DISPID_UNKNOWN;
  EXPECT_EQ(aObject->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << StringToUtf8(aName);
  std::vector<VARIANT> args(aArgs.size());
  for (std::size_t i = 0; i < aArgs.size(); ++i) // arguments go in reverse order
    args[aArgs.size() - 1 - i] = variantOf(aArgs[i]);
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{args.data(), aFlags == DISPATCH_PROPERTYPUT ? &named : nullptr,
                    static_cast<UINT>(args.size()), aFlags == DISPATCH_PROPERTYPUT ? 1u : 0u};
  VariantHolder result;
  EXCEPINFO excep{};
  outcome.hr = aObject->Invoke(id, IID_NULL, 0, aFlags, &params, result.get(), &excep, nullptr);
  for (VARIANT& arg : args)
    VariantClear(&arg);
  outcome.scode = excep.scode;
  outcome.error = BstrToString(excep.bstrDescription);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrHelpFile);
  outcome.type = result->vt;
  switch (result->vt) {
  case VT_BSTR:
    outcome.text = BstrToString(result->bstrVal);
    break;
  case VT_BOOL:
    outcome.number = result->boolVal;
    break;
  case VT_I4:
    outcome.number = result->lVal;
    break;
  case VT_DATE:
    outcome.date = result->date;
    break;
  case VT_DISPATCH:
    outcome.object = ComPtr<IDispatch>(result->pdispVal);
    break;
  default:
    break;
  }
  return outcome;
}

/// The texts of a string list, read through its dispatch interface.
inline std::vector<std::u16string> itemsOf(IDispatch* aList) {
  std::vector<std::u16string> items;
  const Outcome count = invoke(aList, u"Count", {}, DISPATCH_METHOD);
  for (int i = 0; i < count.number; ++i)
    items.push_back(invoke(aList, u"Item", {i}, DISPATCH_PROPERTYGET).text);
  return items;
}

} // namespace nvs::test
