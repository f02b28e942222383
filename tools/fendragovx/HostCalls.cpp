// Reading, making and printing the host program's calls: late-bound, as a scripting host calls the server
// (names through GetIDsOfNames, arguments in reverse order, a put's value as the named DISPID_PROPERTYPUT).
#include "HostCalls.h"

#include "platform/com/ComPtr.h"

#include "base/nvsDateTime.h"
#include "base/nvsText.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace nvs::host {
namespace {

using platform::com::BstrPtr;
using platform::com::BstrToString;
using platform::com::ComPtr;
using platform::com::VariantHolder;

std::string trimmed(const std::string& aText) {
  const std::size_t first = aText.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return {};
  const std::size_t last = aText.find_last_not_of(" \t\r\n");
  return aText.substr(first, last - first + 1);
}

// Splits an argument list at the commas outside double quotes.
std::vector<std::string> splitArguments(const std::string& aList, std::string& aError) {
  std::vector<std::string> parts;
  std::string current;
  bool quoted = false;
  for (std::size_t i = 0; i < aList.size(); ++i) {
    const char c = aList[i];
    if (quoted && c == '\\' && i + 1 < aList.size()) {
      current += c;
      current += aList[++i];
      continue;
    }
    if (c == '"')
      quoted = !quoted;
    if (c == ',' && !quoted) {
      parts.push_back(trimmed(current));
      current.clear();
      continue;
    }
    current += c;
  }
  if (quoted)
    aError = "unterminated text: " + aList;
  if (!trimmed(current).empty() || !parts.empty())
    parts.push_back(trimmed(current));
  return parts;
}

std::optional<CallValue> parseValue(const std::string& aText, std::string& aError) {
  CallValue value;
  if (aText.size() >= 2 && aText.front() == '"' && aText.back() == '"') {
    std::string text;
    for (std::size_t i = 1; i + 1 < aText.size(); ++i) {
      char c = aText[i];
      if (c == '\\' && i + 2 < aText.size()) {
        c = aText[++i];
        if (c == 'n')
          c = '\n';
        else if (c == 't')
          c = '\t';
      }
      text += c;
    }
    value.text = Utf8ToString(text);
    return value;
  }
  if (aText == "true" || aText == "false") {
    value.kind = CallValue::Kind::Boolean;
    value.boolean = aText == "true";
    return value;
  }
  if (!aText.empty() && aText.front() == '@') {
    std::ifstream file(aText.substr(1), std::ios::binary);
    if (!file) {
      aError = "cannot read " + aText.substr(1);
      return std::nullopt;
    }
    value.text = Utf8ToString(std::string(std::istreambuf_iterator<char>(file), {}));
    return value;
  }
  int32_t number = 0;
  if (TryStrToInt(Utf8ToString(aText), number) &&
      aText.find_first_not_of("-0123456789") == std::string::npos) {
    value.kind = CallValue::Kind::Integer;
    value.integer = number;
    return value;
  }
  value.text = Utf8ToString(aText);
  return value;
}

VARIANT toVariant(const CallValue& aValue) {
  VARIANT v;
  VariantInit(&v);
  switch (aValue.kind) {
  case CallValue::Kind::Text:
    v.vt = VT_BSTR;
    v.bstrVal = BstrPtr(aValue.text).detach();
    break;
  case CallValue::Kind::Integer:
    v.vt = VT_I4;
    v.lVal = aValue.integer;
    break;
  case CallValue::Kind::Boolean:
    v.vt = VT_BOOL;
    v.boolVal = aValue.boolean ? VARIANT_TRUE : VARIANT_FALSE;
    break;
  }
  return v;
}

std::string utf8(const std::u16string& aText) {
  return StringToUtf8(aText);
}

void clearExcepInfo(EXCEPINFO& aInfo) {
  SysFreeString(aInfo.bstrSource);
  SysFreeString(aInfo.bstrDescription);
  SysFreeString(aInfo.bstrHelpFile);
}

// The status of a failed Invoke: the member's own status and description when it failed inside, else
// Invoke's.
void printFailure(HRESULT aStatus, EXCEPINFO& aInfo) {
  if (aStatus == DISP_E_EXCEPTION) {
    if (aInfo.pfnDeferredFillIn)
      aInfo.pfnDeferredFillIn(&aInfo);
    std::printf("error %s: %s\n", DescribeStatus(aInfo.scode ? aInfo.scode : aStatus).c_str(),
                utf8(BstrToString(aInfo.bstrDescription)).c_str());
  } else {
    std::printf("error %s\n", DescribeStatus(aStatus).c_str());
  }
}

HRESULT invoke(IDispatch* aObject, const std::u16string& aName, WORD aFlags, std::vector<VARIANT>& aArgs,
               VARIANT* aResult, bool aPrintFailure) {
  DISPID dispid = DISPID_UNKNOWN;
  std::u16string name = aName;
  LPOLESTR names[] = {name.data()};
  if (HRESULT hr = aObject->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid); FAILED(hr)) {
    if (aPrintFailure)
      std::printf("error %s: %s\n", DescribeStatus(hr).c_str(), utf8(aName).c_str());
    return hr;
  }
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params{aArgs.data(), nullptr, static_cast<UINT>(aArgs.size()), 0};
  if (aFlags & DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  EXCEPINFO info{};
  UINT argErr = 0;
  const HRESULT hr = aObject->Invoke(dispid, IID_NULL, 0, aFlags, &params, aResult, &info, &argErr);
  if (FAILED(hr) && aPrintFailure)
    printFailure(hr, info);
  clearExcepInfo(info);
  return hr;
}

// A list handed back as an object (IStrings): its items, read through the object's own Count and Item.
bool printList(IDispatch* aObject) {
  std::vector<VARIANT> none;
  VariantHolder count;
  if (FAILED(invoke(aObject, u"Count", DISPATCH_METHOD | DISPATCH_PROPERTYGET, none, count.get(), false)) ||
      FAILED(VariantChangeType(count.get(), count.get(), 0, VT_I4)))
    return false;
  std::printf("%d item(s)\n", count->lVal);
  for (int32_t i = 0; i < count->lVal; ++i) {
    std::vector<VARIANT> index{VARIANT{}};
    VariantInit(&index[0]);
    index[0].vt = VT_I4;
    index[0].lVal = i;
    VariantHolder item;
    if (FAILED(invoke(aObject, u"Item", DISPATCH_METHOD | DISPATCH_PROPERTYGET, index, item.get(), true)))
      return true;
    VariantChangeType(item.get(), item.get(), 0, VT_BSTR);
    std::printf("[%d] %s\n", i, utf8(BstrToString(item->bstrVal)).c_str());
  }
  return true;
}

void printResult(VARIANT& aResult) {
  switch (aResult.vt) {
  case VT_EMPTY:
    std::printf("ok\n");
    return;
  case VT_BOOL:
    std::printf("%s\n", aResult.boolVal ? "true" : "false");
    return;
  case VT_DATE:
    std::printf("%s\n", utf8(DateTimeToStr(aResult.date)).c_str());
    return;
  case VT_DISPATCH:
  case VT_UNKNOWN:
    if (auto object = ComPtr<IDispatch>::queryFrom(aResult.punkVal, IID_IDispatch);
        object && printList(object.get()))
      return;
    std::printf("(object)\n");
    return;
  default:
    break;
  }
  VariantHolder text;
  if (SUCCEEDED(VariantChangeType(text.get(), &aResult, 0, VT_BSTR)))
    std::printf("%s\n", utf8(BstrToString(text->bstrVal)).c_str());
  else
    std::printf("(value of type %d)\n", aResult.vt);
}

} // namespace

std::optional<Call> ParseCall(const std::string& aLine, std::string& aError) {
  const std::string line = trimmed(aLine);
  const std::size_t stop = line.find_first_of("=(");
  const std::string path = trimmed(line.substr(0, stop));
  if (path.empty() || path.find_first_of(" \t\"") != std::string::npos) {
    aError = "not a call: " + line;
    return std::nullopt;
  }
  Call call;
  for (std::size_t start = 0;;) {
    const std::size_t dot = path.find('.', start);
    call.path.push_back(Utf8ToString(path.substr(start, dot - start)));
    if (call.path.back().empty()) {
      aError = "not a member path: " + path;
      return std::nullopt;
    }
    if (dot == std::string::npos)
      break;
    start = dot + 1;
  }
  std::vector<std::string> values;
  if (stop != std::string::npos && line[stop] == '=') {
    call.isPut = true;
    values.push_back(trimmed(line.substr(stop + 1)));
  } else if (stop != std::string::npos) {
    if (line.back() != ')') {
      aError = "missing ')': " + line;
      return std::nullopt;
    }
    values = splitArguments(line.substr(stop + 1, line.size() - stop - 2), aError);
    if (!aError.empty())
      return std::nullopt;
  }
  for (const std::string& text : values) {
    auto value = parseValue(text, aError);
    if (!value)
      return std::nullopt;
    call.args.push_back(std::move(*value));
  }
  return call;
}

std::string DescribeStatus(HRESULT aStatus) {
  struct Known {
    HRESULT status;
    const char* name;
  };
  static constexpr Known kKnown[] = {
      {S_OK, "S_OK"},
      {S_FALSE, "S_FALSE"},
      {E_UNEXPECTED, "E_UNEXPECTED (Falha catastrófica)"},
      {E_NOTIMPL, "E_NOTIMPL (not implemented)"},
      {E_NOINTERFACE, "E_NOINTERFACE (interface not supported)"},
      {E_POINTER, "E_POINTER (invalid pointer)"},
      {E_FAIL, "E_FAIL (unspecified failure)"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY (out of memory)"},
      {E_INVALIDARG, "E_INVALIDARG (invalid argument)"},
      {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE (unknown interface)"},
      {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND (member not found)"},
      {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND (parameter not found)"},
      {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH (type mismatch)"},
      {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME (unknown name)"},
      {DISP_E_NONAMEDARGS, "DISP_E_NONAMEDARGS (no named arguments)"},
      {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE (bad variable type)"},
      {DISP_E_EXCEPTION, "DISP_E_EXCEPTION (exception occurred)"},
      {DISP_E_OVERFLOW, "DISP_E_OVERFLOW (out of present range)"},
      {DISP_E_BADINDEX, "DISP_E_BADINDEX (invalid index)"},
      {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT (invalid number of parameters)"},
      {DISP_E_PARAMNOTOPTIONAL, "DISP_E_PARAMNOTOPTIONAL (parameter not optional)"},
      {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION (class does not support aggregation)"},
      {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE (class not available)"},
      {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG (class not registered)"},
      {CONNECT_E_NOCONNECTION, "CONNECT_E_NOCONNECTION (no connection)"},
      {CONNECT_E_CANNOTCONNECT, "CONNECT_E_CANNOTCONNECT (cannot connect)"},
      {CO_E_CLASSSTRING, "CO_E_CLASSSTRING (invalid class string)"},
      {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND (server module not found)"},
      {CO_E_ERRORINDLL, "CO_E_ERRORINDLL (server module is not a server)"},
  };
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<uint32_t>(aStatus));
  for (const Known& known : kKnown)
    if (known.status == aStatus)
      return std::string(hex) + " " + known.name;
  return hex;
}

bool RunCall(IDispatch* aObject, const Call& aCall) {
  // Each step of a path is a property read that yields the next object.
  ComPtr<IDispatch> target(aObject);
  for (std::size_t i = 0; i + 1 < aCall.path.size(); ++i) {
    std::vector<VARIANT> none;
    VariantHolder next;
    if (FAILED(invoke(target.get(), aCall.path[i], DISPATCH_METHOD | DISPATCH_PROPERTYGET, none, next.get(),
                      true)))
      return false;
    auto object = (next->vt == VT_DISPATCH || next->vt == VT_UNKNOWN)
                      ? ComPtr<IDispatch>::queryFrom(next->punkVal, IID_IDispatch)
                      : ComPtr<IDispatch>();
    if (!object) {
      std::printf("error: %s is not an object\n", utf8(aCall.path[i]).c_str());
      return false;
    }
    target = object;
  }
  // Arguments travel in reverse order.
  std::vector<VARIANT> args;
  for (auto it = aCall.args.rbegin(); it != aCall.args.rend(); ++it)
    args.push_back(toVariant(*it));
  VariantHolder result;
  const WORD flags = aCall.isPut ? DISPATCH_PROPERTYPUT : DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  const HRESULT hr =
      invoke(target.get(), aCall.path.back(), flags, args, aCall.isPut ? nullptr : result.get(), true);
  for (VARIANT& arg : args)
    VariantClear(&arg);
  if (FAILED(hr))
    return false;
  printResult(*result.get());
  return true;
}

} // namespace nvs::host
