// VARIANT lifetime and coercion for the types automation interfaces carry: integers, reals, dates, texts,
// Booleans, errors and interface references. Texts use the fixed Brazilian regional settings.
#include "platform/com/ComApi.h"
#include "platform/com/ComPtr.h"

#include "base/nvsDateTime.h"
#include "base/nvsExceptions.h"
#include "base/nvsText.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace {

using nvs::platform::com::BstrToString;

// The value of a VARIANT, independent of its storage width.
struct Scalar {
  // Every source width collapses into one of these kinds; convertScalar decides each target from
  // the kind alone.
  enum class Kind { Empty, Null, Integer, Real, Date, Bool, Text, Object, Error };
  Kind kind = Kind::Empty;
  int64_t integer = 0;
  double real = 0;
  std::u16string text;
  // readScalar takes no reference for this pointer; convertScalar calls AddRef when it stores it
  // in a result.
  IUnknown* object = nullptr; // borrowed
  bool isDispatch = false;
  SCODE error = 0;
};

constexpr double kMinDate = -657435.0; // just before 01/01/0100 (its time of day runs towards -657435)
constexpr double kMaxDate = 2958466.0; // just past 31/12/9999

// False for NaN and infinities as well: every comparison with NaN is false.
bool isOleDate(double aValue) {
  // Strict comparisons: both bounds are outside the accepted range.
  return aValue > kMinDate && aValue < kMaxDate;
}

// Reads a VARIANT (following one level of VT_BYREF) into a Scalar; nullopt for types not carried here.
std::optional<Scalar> readScalar(const VARIANT& aValue) {
  Scalar s;
  const bool byRef = (aValue.vt & VT_BYREF) != 0;
  const VARTYPE type = aValue.vt & ~VT_BYREF;
  // A by-reference VARIANT with a null pointer is rejected before any read through it.
  if (byRef && !aValue.byref)
    return std::nullopt;
  // Arrays, by value or by reference, are not carried by Scalar.
  if ((aValue.vt & VT_ARRAY) != 0)
    return std::nullopt;
  auto integer = [&](int64_t aNumber) {
    s.kind = Scalar::Kind::Integer;
    s.integer = aNumber;
    return s;
  };
  switch (type) {
  case VT_EMPTY:
    // VT_EMPTY and VT_NULL carry no value to point at, so their VT_BYREF forms are rejected.
    return byRef ? std::nullopt : std::optional<Scalar>(s);
  case VT_NULL:
    s.kind = Scalar::Kind::Null;
    return byRef ? std::nullopt : std::optional<Scalar>(s);
  case VT_I1:
    return integer(byRef ? *static_cast<int8_t*>(aValue.byref) : aValue.cVal);
  case VT_UI1:
    return integer(byRef ? *static_cast<uint8_t*>(aValue.byref) : aValue.bVal);
  case VT_I2:
    return integer(byRef ? *aValue.piVal : aValue.iVal);
  case VT_UI2:
    return integer(byRef ? *static_cast<uint16_t*>(aValue.byref) : aValue.uiVal);
  case VT_I4:
  case VT_INT:
    return integer(byRef ? *aValue.plVal : aValue.lVal);
  case VT_UI4:
  case VT_UINT:
    return integer(byRef ? *static_cast<uint32_t*>(aValue.byref) : aValue.ulVal);
  case VT_I8:
    return integer(byRef ? *static_cast<int64_t*>(aValue.byref) : aValue.llVal);
  case VT_UI8: {
    const uint64_t value = byRef ? *static_cast<uint64_t*>(aValue.byref) : aValue.ullVal;
    // Scalar::integer is signed, so a value above INT64_MAX becomes a Real: 2^63 reads as the
    // double 9.223372036854775808e18.
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      s.kind = Scalar::Kind::Real;
      s.real = static_cast<double>(value);
      return s;
    }
    return integer(static_cast<int64_t>(value));
  }
  case VT_R4:
    s.kind = Scalar::Kind::Real;
    s.real = byRef ? *static_cast<float*>(aValue.byref) : aValue.fltVal;
    return s;
  case VT_R8:
    s.kind = Scalar::Kind::Real;
    s.real = byRef ? *aValue.pdblVal : aValue.dblVal;
    return s;
  case VT_DATE:
    s.kind = Scalar::Kind::Date;
    s.real = byRef ? *aValue.pdate : aValue.date;
    return s;
  case VT_BOOL:
    s.kind = Scalar::Kind::Bool;
    // Booleans are normalised to -1 or 0, so a VARIANT_BOOL holding 1 reads as -1 (True).
    s.integer = (byRef ? *aValue.pboolVal : aValue.boolVal) != 0 ? -1 : 0;
    return s;
  case VT_BSTR:
    s.kind = Scalar::Kind::Text;
    // The text is copied into the Scalar; an allocation failure throws, and VariantChangeType
    // catches it.
    s.text = BstrToString(byRef ? *aValue.pbstrVal : aValue.bstrVal);
    return s;
  case VT_DISPATCH:
  case VT_UNKNOWN:
    s.kind = Scalar::Kind::Object;
    s.isDispatch = type == VT_DISPATCH;
    // VT_DISPATCH and VT_UNKNOWN share one pointer member; isDispatch records which one it was.
    s.object = byRef ? *aValue.ppunkVal : aValue.punkVal;
    return s;
  case VT_ERROR:
    s.kind = Scalar::Kind::Error;
    s.error = byRef ? *aValue.pscode : aValue.scode;
    return s;
  case VT_VARIANT:
    // Follows one level only: the inner VARIANT must not itself be by reference, so the recursion
    // never goes deeper than one call.
    if (byRef && aValue.pvarVal && (aValue.pvarVal->vt & VT_BYREF) == 0)
      return readScalar(*aValue.pvarVal);
    return std::nullopt;
  default:
    return std::nullopt;
  }
}

// Round half to even, as automation rounds reals to integers.
double roundBankers(double aValue) {
  // Ties go to the even neighbour under round-to-nearest: 2.5 gives 2, 3.5 gives 4.
  return std::nearbyint(aValue); // the default rounding mode is round-half-even
}

bool isBlank(char16_t aChar) {
  return aChar == u' ' || aChar == u'\t';
}

// A number in the Brazilian form: sign, digits with "." grouping, "," decimals, optional exponent.
std::optional<double> parseNumber(std::u16string_view aText) {
  std::size_t begin = 0;
  std::size_t end = aText.size();
  // Only spaces and tabs are trimmed here; anything else at either end makes the text a mismatch.
  while (begin < end && isBlank(aText[begin]))
    ++begin;
  while (end > begin && isBlank(aText[end - 1]))
    --end;
  std::string ascii;
  bool digits = false;
  bool decimal = false;
  // Builds an ASCII string for strtod. For "-1.234,5": '-' at the start is kept, the '.' after a
  // digit is dropped as a thousands separator, ',' becomes '.', giving "-1234.5". A '.' before any
  // digit or after the decimal comma is refused, so ".5" fails while ",5" parses.
  for (std::size_t i = begin; i < end; ++i) {
    const char16_t c = aText[i];
    if (c >= u'0' && c <= u'9') {
      ascii += static_cast<char>(c);
      digits = true;
    } else if ((c == u'+' || c == u'-') && (i == begin || aText[i - 1] == u'e' || aText[i - 1] == u'E')) {
      ascii += static_cast<char>(c);
    } else if (c == u'.' && !decimal && digits) {
      // thousands separator
    } else if (c == u',' && !decimal) {
      ascii += '.';
      decimal = true;
    } else if ((c == u'e' || c == u'E') && digits && ascii.find('e') == std::string::npos) {
      ascii += 'e';
    } else {
      return std::nullopt;
    }
  }
  if (!digits)
    return std::nullopt;
  char* tail = nullptr;
  const double value = std::strtod(ascii.c_str(), &tail);
  // strtod must consume the whole string: "1e" stops at the 'e' and fails, and "1e400" is infinite
  // and fails too.
  if (tail != ascii.c_str() + ascii.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::u16string formatReal(double aValue) {
  // Whole values below 1e15 in magnitude print without decimals (3.0 gives "3"); others use %.15G
  // with ',' for the point (0.5 gives "0,5", 1e20 gives "1E+20").
  if (aValue == std::trunc(aValue) && std::fabs(aValue) < 1e15)
    return nvs::IntToStr(static_cast<int64_t>(aValue));
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15G", aValue);
  std::u16string text;
  for (const char* p = buffer; *p; ++p)
    text += *p == '.' ? u',' : static_cast<char16_t>(*p);
  return text;
}

// The caller has checked the value with isOleDate: outside it the day count does not fit a calendar.
std::u16string formatDate(double aValue) {
  // A value with a zero day part but a time, such as 0.5 or -0.5, prints as a time alone; exactly
  // 0 and every value with days use the date and time form.
  if (std::trunc(aValue) == 0 && aValue != 0)
    return nvs::TimeToStr(aValue);
  return nvs::DateTimeToStr(aValue);
}

// "dd/mm/yyyy", optionally followed by "hh:nn" or "hh:nn:ss"; or a time alone.
std::optional<double> parseDate(std::u16string_view aText) {
  const std::string text = nvs::StringToUtf8(nvs::Trim(aText));
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
  try {
    // %n records how many characters the date took, so the rest can be checked for an optional
    // time.
    if (std::sscanf(text.c_str(), "%2d/%2d/%4d%n", &day, &month, &year, &used) == 3) {
      double value = nvs::EncodeDate(year, month, day);
      const std::string rest = text.substr(static_cast<std::size_t>(used));
      if (rest.empty())
        return value;
      int timeUsed = 0;
      // timeUsed is written after the minutes and, when present, again after the seconds; fields
      // counts only the %d conversions. " 14:30" gives 2 fields and timeUsed 6, " 14:30:15" gives
      // 3 and 9; any trailing text leaves timeUsed short of the size and fails.
      const int fields =
          std::sscanf(rest.c_str(), " %2d:%2d%n:%2d%n", &hour, &minute, &timeUsed, &second, &timeUsed);
      if (fields < 2 || static_cast<std::size_t>(timeUsed) != rest.size())
        return std::nullopt;
      return value + nvs::EncodeTime(hour, minute, fields == 3 ? second : 0, 0);
    }
    int timeUsed = 0;
    const int fields =
        std::sscanf(text.c_str(), "%2d:%2d%n:%2d%n", &hour, &minute, &timeUsed, &second, &timeUsed);
    if (fields >= 2 && static_cast<std::size_t>(timeUsed) == text.size())
      return nvs::EncodeTime(hour, minute, fields == 3 ? second : 0, 0);
  } catch (const nvs::EConvertError&) {
    return std::nullopt; // an impossible date or time is a type mismatch, not a failure of the call
  }
  return std::nullopt;
}

std::optional<bool> parseBool(std::u16string_view aText) {
  const std::u16string text = nvs::Trim(aText);
  // English and Portuguese words, compared with SameText.
  if (nvs::SameText(text, u"True") || nvs::SameText(text, u"Verdadeiro"))
    return true;
  if (nvs::SameText(text, u"False") || nvs::SameText(text, u"Falso"))
    return false;
  // Any other text is read as a Brazilian number, non-zero being true: "0,0" is false and "2" is
  // true.
  if (auto number = parseNumber(text))
    return *number != 0;
  return std::nullopt;
}

// The default value of an object (its DISPID_VALUE member), for coercions of objects to plain values.
HRESULT defaultValue(IUnknown* aObject, VARIANT& aResult) {
  // A null object, one without IDispatch, or any failing Invoke all map to DISP_E_TYPEMISMATCH; on
  // success the caller owns aResult and must clear it.
  if (!aObject)
    return DISP_E_TYPEMISMATCH;
  auto dispatch = nvs::platform::com::ComPtr<IDispatch>::queryFrom(aObject, IID_IDispatch);
  if (!dispatch)
    return DISP_E_TYPEMISMATCH;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  const HRESULT hr =
      dispatch->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &aResult, nullptr, nullptr);
  return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
}

struct NumberRange {
  double low;
  double high;
};

// The 64-bit highs are the largest doubles below 2^63 and 2^64, so any rounded value that passes
// the range check converts to the integer type without overflow.
std::optional<NumberRange> integerRange(VARTYPE aType) {
  switch (aType) {
  case VT_I1:
    return NumberRange{-128, 127};
  case VT_UI1:
    return NumberRange{0, 255};
  case VT_I2:
    return NumberRange{-32768, 32767};
  case VT_UI2:
    return NumberRange{0, 65535};
  case VT_I4:
  case VT_INT:
    return NumberRange{-2147483648.0, 2147483647.0};
  case VT_UI4:
  case VT_UINT:
    return NumberRange{0, 4294967295.0};
  case VT_I8:
    return NumberRange{-9223372036854775808.0, 9223372036854774784.0};
  case VT_UI8:
    return NumberRange{0, 18446744073709549568.0};
  default:
    return std::nullopt;
  }
}

// Callers have already rounded and range-checked aValue, so every cast here is in range; a type
// outside the list sets only vt.
void storeInteger(VARIANT& aResult, VARTYPE aType, double aValue) {
  aResult.vt = aType;
  switch (aType) {
  case VT_I1:
    aResult.cVal = static_cast<int8_t>(aValue);
    break;
  case VT_UI1:
    aResult.bVal = static_cast<uint8_t>(aValue);
    break;
  case VT_I2:
    aResult.iVal = static_cast<int16_t>(aValue);
    break;
  case VT_UI2:
    aResult.uiVal = static_cast<uint16_t>(aValue);
    break;
  case VT_I4:
  case VT_INT:
    aResult.lVal = static_cast<int32_t>(aValue);
    break;
  case VT_UI4:
  case VT_UINT:
    aResult.ulVal = static_cast<uint32_t>(aValue);
    break;
  case VT_I8:
    aResult.llVal = static_cast<int64_t>(aValue);
    break;
  case VT_UI8:
    aResult.ullVal = static_cast<uint64_t>(aValue);
    break;
  default:
    break;
  }
}

// The numeric value of a scalar, for the numeric targets; nullopt = type mismatch.
std::optional<double> numericValue(const Scalar& aSource) {
  // Empty counts as 0 and a Boolean as -1 or 0; a date gives its day count and a text goes through
  // parseNumber.
  switch (aSource.kind) {
  case Scalar::Kind::Empty:
    return 0.0;
  case Scalar::Kind::Integer:
  case Scalar::Kind::Bool:
    return static_cast<double>(aSource.integer);
  case Scalar::Kind::Real:
  case Scalar::Kind::Date:
    return aSource.real;
  case Scalar::Kind::Text:
    return parseNumber(aSource.text);
  case Scalar::Kind::Null:
  case Scalar::Kind::Object:
  case Scalar::Kind::Error:
    return std::nullopt;
  }
  return std::nullopt;
}

HRESULT convertScalar(const Scalar& aSource, VARTYPE aTarget, VARIANT& aResult) {
  using Kind = Scalar::Kind;
  // Null converts only to VT_NULL and an error only to VT_ERROR, keeping its scode.
  if (aSource.kind == Kind::Null)
    return aTarget == VT_NULL ? (aResult.vt = VT_NULL, S_OK) : DISP_E_TYPEMISMATCH;
  if (aSource.kind == Kind::Error)
    return aTarget == VT_ERROR ? (aResult.vt = VT_ERROR, aResult.scode = aSource.error, S_OK)
                               : DISP_E_TYPEMISMATCH;
  if (aTarget == VT_DISPATCH || aTarget == VT_UNKNOWN) {
    // Empty becomes a null reference of the target type.
    if (aSource.kind == Kind::Empty) {
      aResult.vt = aTarget;
      aResult.punkVal = nullptr;
      return S_OK;
    }
    if (aSource.kind != Kind::Object)
      return DISP_E_TYPEMISMATCH;
    // No QueryInterface is needed when the target is IUnknown, the source already is IDispatch, or
    // the pointer is null; the AddRef gives the result its own reference, as the Scalar only
    // borrowed it.
    if (aTarget == VT_UNKNOWN || aSource.isDispatch || !aSource.object) {
      aResult.vt = aTarget;
      aResult.punkVal = aSource.object;
      if (aSource.object)
        aSource.object->AddRef();
      return S_OK;
    }
    void* dispatch = nullptr;
    // The reference that QueryInterface returns is the one the result owns, so no extra AddRef
    // follows.
    if (FAILED(aSource.object->QueryInterface(IID_IDispatch, &dispatch)))
      return DISP_E_TYPEMISMATCH;
    aResult.vt = VT_DISPATCH;
    aResult.pdispVal = static_cast<IDispatch*>(dispatch);
    return S_OK;
  }
  // The nested VariantChangeType gets VARIANT_NOVALUEPROP, so a default value that is itself an
  // object fails with a type mismatch rather than being reduced again.
  if (aSource.kind == Kind::Object) {
    // Objects stand for their default value.
    VARIANT inner;
    VariantInit(&inner);
    HRESULT hr = defaultValue(aSource.object, inner);
    if (SUCCEEDED(hr)) {
      hr = VariantChangeType(&aResult, &inner, VARIANT_NOVALUEPROP, aTarget);
      VariantClear(&inner);
    }
    return hr;
  }
  switch (aTarget) {
  // Any non-null, non-error scalar converts to Empty, while a non-null source never becomes Null.
  case VT_EMPTY:
    aResult.vt = VT_EMPTY;
    return S_OK;
  case VT_NULL:
    return DISP_E_TYPEMISMATCH;
  case VT_BSTR: {
    std::u16string text;
    switch (aSource.kind) {
    // Empty gives an empty text; a Boolean gives "-1" or "0", which VariantChangeType swaps for
    // words under VARIANT_ALPHABOOL.
    case Kind::Empty:
      break;
    case Kind::Integer:
      text = nvs::IntToStr(aSource.integer);
      break;
    case Kind::Bool:
      text = aSource.integer != 0 ? u"-1" : u"0";
      break;
    case Kind::Real:
      text = formatReal(aSource.real);
      break;
    case Kind::Date:
      // Out-of-range day counts are refused before formatting, as formatDate requires.
      if (!isOleDate(aSource.real))
        return DISP_E_OVERFLOW;
      text = formatDate(aSource.real);
      break;
    case Kind::Text:
      text = aSource.text;
      break;
    case Kind::Null:
    case Kind::Object:
    case Kind::Error:
      return DISP_E_TYPEMISMATCH;
    }
    // The explicit length keeps any embedded null characters of the text.
    BSTR bstr = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!bstr)
      return E_OUTOFMEMORY;
    aResult.vt = VT_BSTR;
    aResult.bstrVal = bstr;
    return S_OK;
  }
  case VT_BOOL: {
    std::optional<bool> value;
    // Texts go through parseBool; every other kind that reaches here goes through numericValue, so
    // Empty gives false.
    if (aSource.kind == Kind::Text)
      value = parseBool(aSource.text);
    else if (auto number = numericValue(aSource))
      value = *number != 0;
    if (!value)
      return DISP_E_TYPEMISMATCH;
    aResult.vt = VT_BOOL;
    aResult.boolVal = *value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  case VT_R4:
  case VT_R8:
  case VT_DATE: {
    // For a date target a text is tried as a date first, then as a day count: "45000" fails both
    // date forms and parses as the number 45000, and "45,5" gives noon of that day.
    std::optional<double> value =
        aTarget == VT_DATE && aSource.kind == Kind::Text ? parseDate(aSource.text) : numericValue(aSource);
    if (!value && aTarget == VT_DATE && aSource.kind == Kind::Text)
      value = parseNumber(aSource.text);
    if (!value)
      return DISP_E_TYPEMISMATCH;
    // The date range applies to every source kind, so the number 3000000 as a date overflows.
    if (aTarget == VT_DATE && !isOleDate(*value))
      return DISP_E_OVERFLOW;
    // Only VT_R4 has a magnitude limit here; a VT_R8 target takes any value numericValue gives.
    if (aTarget == VT_R4 && std::fabs(*value) > std::numeric_limits<float>::max())
      return DISP_E_OVERFLOW;
    aResult.vt = aTarget;
    if (aTarget == VT_R4)
      aResult.fltVal = static_cast<float>(*value);
    else if (aTarget == VT_R8)
      aResult.dblVal = *value;
    else
      aResult.date = *value;
    return S_OK;
  }
  default:
    break;
  }
  if (auto range = integerRange(aTarget)) {
    std::optional<double> value = numericValue(aSource);
    if (!value)
      return DISP_E_TYPEMISMATCH;
    // Integers and Booleans go to the 64-bit targets without passing through a double: INT64_MAX
    // as a double rounds up to 2^63 and would fail the range check.
    if (aSource.kind == Kind::Integer || aSource.kind == Kind::Bool) {
      // Exact for integers; the double range check is only approximate at the 64-bit edges.
      if (aTarget == VT_I8) {
        aResult.vt = VT_I8;
        aResult.llVal = aSource.integer;
        return S_OK;
      }
      if (aTarget == VT_UI8) {
        if (aSource.integer < 0)
          return DISP_E_OVERFLOW;
        aResult.vt = VT_UI8;
        aResult.ullVal = static_cast<uint64_t>(aSource.integer);
        return S_OK;
      }
    }
    // Rounding comes before the range check: 254.5 gives 254 for VT_UI1, while 255.5 gives 256 and
    // overflows.
    const double rounded = roundBankers(*value);
    // Written so that NaN fails it too: NaN and infinities have no integer value.
    if (!(rounded >= range->low && rounded <= range->high))
      return DISP_E_OVERFLOW;
    storeInteger(aResult, aTarget, rounded);
    return S_OK;
  }
  // Targets not handled above, such as VT_ERROR from a non-error source, are refused as a bad
  // type.
  return DISP_E_BADVARTYPE;
}

} // namespace

extern "C" {

void VariantInit(VARIANTARG* pvarg) {
  if (!pvarg)
    return;
  // Every byte is zeroed, so no stale pointer remains in the union.
  std::memset(pvarg, 0, sizeof *pvarg);
  pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
  if (!pvarg)
    return E_INVALIDARG;
  // By-reference values are not owned and nothing is freed for them; only texts and interface
  // pointers need releasing.
  if ((pvarg->vt & VT_BYREF) == 0) {
    switch (pvarg->vt) {
    case VT_BSTR:
      SysFreeString(pvarg->bstrVal);
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (pvarg->punkVal)
        pvarg->punkVal->Release();
      break;
    default:
      if ((pvarg->vt & VT_ARRAY) != 0 || (pvarg->vt & VT_TYPEMASK) > VT_UINT)
        return DISP_E_BADVARTYPE; // nothing of ours owns such a value; leave it untouched
      break;
    }
  }
  // After a successful clear the VARIANT is always Empty again.
  VariantInit(pvarg);
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (!pvargDest || !pvargSrc)
    return E_INVALIDARG;
  // Copying onto itself is a no-op: clearing the destination first would free the very value being
  // copied.
  if (pvargDest == pvargSrc)
    return S_OK;
  // A shallow copy first; the owned parts are then duplicated, while a by-reference value copies
  // only its pointer.
  VARIANT copy = *pvargSrc;
  if ((copy.vt & VT_BYREF) == 0) {
    if (copy.vt == VT_BSTR && copy.bstrVal) {
      copy.bstrVal = SysAllocStringLen(copy.bstrVal, SysStringLen(copy.bstrVal));
      if (!copy.bstrVal)
        return E_OUTOFMEMORY;
    } else if ((copy.vt == VT_DISPATCH || copy.vt == VT_UNKNOWN) && copy.punkVal) {
      copy.punkVal->AddRef();
    } else if ((copy.vt & VT_ARRAY) != 0 || (copy.vt & VT_TYPEMASK) > VT_UINT) {
      return DISP_E_BADVARTYPE;
    }
  }
  // The destination is cleared only once the copy is complete; if clearing fails, the copy's own
  // text or reference is released and the destination stays as it was.
  const HRESULT hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *pvargDest = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, WORD wFlags, VARTYPE vt) {
  if (!pvargDest || !pvarSrc)
    return E_INVALIDARG;
  // The target must be a plain type: by-reference, array and VT_VARIANT targets are refused.
  if ((vt & (VT_BYREF | VT_ARRAY)) != 0 || vt == VT_VARIANT)
    return DISP_E_BADVARTYPE;
  // A value already of the type asked is copied as it stands: a VARIANT_BOOL of 1 stays 1, as a member
  // called through its vtable would see it.
  if (pvarSrc->vt == vt)
    return pvargDest == pvarSrc ? S_OK : VariantCopy(pvargDest, pvarSrc);
  std::optional<Scalar> source;
  try {
    source = readScalar(*pvarSrc);
  } catch (...) { // allocation failure while copying a text: reported as a status at this C boundary
    return E_OUTOFMEMORY;
  }
  if (!source)
    return DISP_E_BADVARTYPE;
  // With VARIANT_NOVALUEPROP an object is not reduced to its default value; convertScalar relies
  // on this to stop after one level.
  if ((wFlags & VARIANT_NOVALUEPROP) != 0 && source->kind == Scalar::Kind::Object && vt != VT_DISPATCH &&
      vt != VT_UNKNOWN)
    return DISP_E_TYPEMISMATCH;
  VARIANT result;
  // result starts Empty, so the cleanup after an exception clears only what was built.
  VariantInit(&result);
  HRESULT hr = S_OK;
  try {
    hr = convertScalar(*source, vt, result);
  } catch (...) { // see above
    VariantClear(&result);
    return E_OUTOFMEMORY;
  }
  // On failure the destination is left unchanged.
  if (FAILED(hr))
    return hr;
  // VARIANT_ALPHABOOL turns the "-1" or "0" from convertScalar into "True" or "False".
  if (vt == VT_BSTR && source->kind == Scalar::Kind::Bool && (wFlags & VARIANT_ALPHABOOL) != 0) {
    SysFreeString(result.bstrVal);
    result.bstrVal = SysAllocString(source->integer != 0 ? u"True" : u"False");
  }
  // The source may be the destination: the result is complete before the destination is cleared.
  VariantClear(pvargDest);
  *pvargDest = result;
  return S_OK;
}

} // extern "C"
