// Reading, making and printing the host program's calls: late-bound, as a scripting host calls the server
// (names through GetIDsOfNames, arguments in reverse order, a put's value as the named DISPID_PROPERTYPUT).
#include "HostCalls.h"

#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"

#include "base/nvsDateTime.h"
#include "base/nvsText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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

// The position of the ')' that closes the argument list opened at aOpen (parentheses outside quotes pair up,
// so a word may hold some), with nothing but blanks after it. A text left open, a missing ')' and text after
// it are each told as they are.
std::optional<std::size_t> closingParenthesis(const std::string& aLine, std::size_t aOpen,
                                              std::string& aError) {
  std::optional<std::size_t> close;
  std::optional<std::size_t> openQuote;
  int depth = 1;
  for (std::size_t i = aOpen + 1; i < aLine.size() && !close; ++i) {
    const char c = aLine[i];
    if (openQuote && c == '\\') {
      ++i;
    } else if (c == '"') {
      openQuote = openQuote ? std::nullopt : std::optional<std::size_t>(i);
    } else if (!openQuote && c == '(') {
      ++depth;
    } else if (!openQuote && c == ')' && --depth == 0) {
      close = i;
    }
  }
  if (openQuote) {
    aError = "unterminated text: " + aLine.substr(*openQuote);
    return std::nullopt;
  }
  if (!close) {
    aError = "missing ')': " + aLine;
    return std::nullopt;
  }
  if (!trimmed(aLine.substr(*close + 1)).empty()) {
    aError = "unexpected text after ')': " + aLine;
    return std::nullopt;
  }
  return close;
}

// A quoted text: "..." with \" \\ \n \t inside, and nothing but blanks after the closing quote.
std::optional<std::string> parseQuoted(const std::string& aText, std::string& aError) {
  std::string text;
  for (std::size_t i = 1; i < aText.size(); ++i) {
    char c = aText[i];
    if (c == '"') {
      if (!trimmed(aText.substr(i + 1)).empty()) {
        aError = "unexpected text after the closing quote: " + aText;
        return std::nullopt;
      }
      return text;
    }
    if (c == '\\' && i + 1 < aText.size()) {
      c = aText[++i];
      if (c == 'n')
        c = '\n';
      else if (c == 't')
        c = '\t';
    }
    text += c;
  }
  aError = "unterminated text: " + aText;
  return std::nullopt;
}

// The whole content of a file, or the reason it cannot be read.
std::optional<std::string> readWholeFile(const std::string& aPath, std::string& aError) {
  std::FILE* file = std::fopen(aPath.c_str(), "rb");
  if (!file) {
    aError = "cannot read " + aPath + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::string content;
  char buffer[8192];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    content.append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  if (failed) {
    aError = "cannot read " + aPath + ": " + std::strerror(error);
    return std::nullopt;
  }
  return content;
}

std::optional<CallValue> parseValue(const std::string& aText, std::string& aError) {
  CallValue value;
  if (!aText.empty() && aText.front() == '"') {
    auto text = parseQuoted(aText, aError);
    if (!text)
      return std::nullopt;
    value.text = Utf8ToString(*text);
    return value;
  }
  if (aText == "true" || aText == "false") {
    value.kind = CallValue::Kind::Boolean;
    value.boolean = aText == "true";
    return value;
  }
  if (!aText.empty() && aText.front() == '@') {
    auto content = readWholeFile(aText.substr(1), aError);
    if (!content)
      return std::nullopt;
    value.text = Utf8ToString(*content);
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

// The statuses by which Invoke points at one argument through its index in rgvarg.
bool namesAnArgument(HRESULT aStatus) {
  return aStatus == DISP_E_TYPEMISMATCH || aStatus == DISP_E_OVERFLOW || aStatus == DISP_E_PARAMNOTFOUND ||
         aStatus == DISP_E_PARAMNOTOPTIONAL;
}

// "argument 2 (aRight) of Add", or "the value of Name" for a put: the position counted from the left, as the
// call was written, and the parameter's name when the object's type information gives it.
std::string argumentText(IDispatch* aObject, DISPID aDispId, const std::u16string& aName, WORD aFlags,
                         UINT aCount, UINT aArgErr) {
  if (aFlags & DISPATCH_PROPERTYPUT)
    return "the value of " + utf8(aName);
  const UINT position = aCount - aArgErr; // rgvarg holds the last argument first
  std::string text = "argument " + std::to_string(position);
  ComPtr<ITypeInfo> type;
  BSTR names[32] = {};
  UINT found = 0;
  if (SUCCEEDED(aObject->GetTypeInfo(0, 0, type.put())) && type &&
      SUCCEEDED(type->GetNames(aDispId, names, 32, &found)) && position < found)
    text += " (" + utf8(BstrToString(names[position])) + ")";
  for (UINT i = 0; i < found; ++i)
    SysFreeString(names[i]);
  return text + " of " + utf8(aName);
}

// Calls aVisit with each function description that the object's type information declares under aDispId
// (a property has one for its get and one for its put). Nothing when the object gives no type information.
template <typename Visit> void forEachDeclaration(IDispatch* aObject, DISPID aDispId, Visit aVisit) {
  ComPtr<ITypeInfo> type;
  TYPEATTR* attr = nullptr;
  if (FAILED(aObject->GetTypeInfo(0, 0, type.put())) || !type || FAILED(type->GetTypeAttr(&attr)) || !attr)
    return;
  const WORD count = attr->cFuncs;
  type->ReleaseTypeAttr(attr);
  for (WORD i = 0; i < count; ++i) {
    FUNCDESC* desc = nullptr;
    if (FAILED(type->GetFuncDesc(i, &desc)) || !desc)
      continue;
    if (desc->memid == aDispId)
      aVisit(*desc);
    type->ReleaseFuncDesc(desc);
  }
}

std::string argumentsText(int aCount) {
  if (aCount == 0)
    return "no arguments";
  return std::to_string(aCount) + (aCount == 1 ? " argument" : " arguments");
}

// "Add takes 2 arguments, not 1" (or "1 to 3 arguments" with optional ones): what the member called as a
// method or property read declares, as the object's type information gives it; empty when it gives none.
std::string argumentCountText(IDispatch* aObject, DISPID aDispId, const std::u16string& aName, UINT aGiven) {
  struct Count {
    int required = 0;
    int total = 0;
  };
  std::optional<Count> method;
  std::optional<Count> read;
  forEachDeclaration(aObject, aDispId, [&](const FUNCDESC& aDesc) {
    Count count;
    for (int16_t k = 0; k < aDesc.cParams; ++k) {
      const WORD flags = aDesc.lprgelemdescParam[k].paramdesc.wParamFlags;
      if (flags & PARAMFLAG_FRETVAL)
        continue;
      ++count.total;
      if (!(flags & PARAMFLAG_FOPT))
        ++count.required;
    }
    if (aDesc.invkind == INVOKE_FUNC)
      method = count;
    else if (aDesc.invkind == INVOKE_PROPERTYGET)
      read = count;
  });
  // Invoke takes the method before the property read, as the call asks for either.
  const std::optional<Count> declared = method ? method : read;
  if (!declared)
    return {};
  const std::string expected =
      declared->required == declared->total
          ? argumentsText(declared->total)
          : std::to_string(declared->required) + " to " + argumentsText(declared->total);
  return utf8(aName) + " takes " + expected + ", not " + std::to_string(aGiven);
}

// True when the object's type information declares a read of aDispId and no write.
bool isReadOnly(IDispatch* aObject, DISPID aDispId) {
  bool read = false;
  bool written = false;
  forEachDeclaration(aObject, aDispId, [&](const FUNCDESC& aDesc) {
    read = read || aDesc.invkind == INVOKE_PROPERTYGET;
    written = written || aDesc.invkind == INVOKE_PROPERTYPUT || aDesc.invkind == INVOKE_PROPERTYPUTREF;
  });
  return read && !written;
}

// What a failed Invoke's status alone does not say: the argument it points at, the arguments the member
// takes, or that the property cannot be set. Empty when there is nothing to add.
std::string failureDetail(IDispatch* aObject, DISPID aDispId, const std::u16string& aName, WORD aFlags,
                          HRESULT aStatus, const DISPPARAMS& aParams, UINT aArgErr) {
  const bool put = (aFlags & DISPATCH_PROPERTYPUT) != 0;
  if (namesAnArgument(aStatus) && aArgErr < aParams.cArgs)
    return argumentText(aObject, aDispId, aName, aFlags, aParams.cArgs, aArgErr);
  if (aStatus == DISP_E_BADPARAMCOUNT && !put)
    return argumentCountText(aObject, aDispId, aName, aParams.cArgs);
  if (aStatus == DISP_E_MEMBERNOTFOUND && put && isReadOnly(aObject, aDispId))
    return utf8(aName) + " is read-only";
  return {};
}

// The status of a failed Invoke: the member's own status and description when it failed inside, else
// Invoke's, with what it points at.
void printFailure(HRESULT aStatus, EXCEPINFO& aInfo, const std::string& aDetail) {
  if (aStatus == DISP_E_EXCEPTION) {
    if (aInfo.pfnDeferredFillIn)
      aInfo.pfnDeferredFillIn(&aInfo);
    std::printf("error %s: %s\n", DescribeStatus(aInfo.scode ? aInfo.scode : aStatus).c_str(),
                utf8(BstrToString(aInfo.bstrDescription)).c_str());
  } else if (!aDetail.empty()) {
    std::printf("error %s: %s\n", DescribeStatus(aStatus).c_str(), aDetail.c_str());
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
    printFailure(hr, info, failureDetail(aObject, dispid, aName, aFlags, hr, params, argErr));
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
    const std::optional<std::size_t> close = closingParenthesis(line, stop, aError);
    if (!close)
      return std::nullopt;
    values = splitArguments(line.substr(stop + 1, *close - stop - 1), aError);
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
  return platform::com::StatusText(aStatus);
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
