// VARIANT coercions between every plain type automation carries: the first byte picks the source type,
// the second the target, the rest is the value (its bytes, or the text of a BSTR).
#include "FuzzInput.h"

#include "platform/com/ComApi.h"

#include <cstring>
#include <iterator>

namespace {

constexpr VARTYPE kTypes[] = {VT_EMPTY, VT_NULL, VT_I2,  VT_I4,  VT_R4,  VT_R8,   VT_CY,  VT_DATE, VT_BSTR,
                              VT_ERROR, VT_BOOL, VT_I1,  VT_UI1, VT_UI2, VT_UI4,  VT_I8,  VT_UI8, VT_INT,
                              VT_UINT,  VT_DECIMAL, VT_VARIANT, VT_DISPATCH, VT_UNKNOWN};

VARTYPE typeOf(uint8_t aByte) {
  return kTypes[aByte % std::size(kTypes)];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 3)
    return 0;
  const VARTYPE source = typeOf(aData[0]);
  const VARTYPE target = typeOf(aData[1]);
  const WORD flags = (aData[2] & 1) ? VARIANT_ALPHABOOL : 0;
  const uint8_t* value = aData + 3;
  const size_t length = aSize - 3;
  VARIANT from;
  VariantInit(&from);
  if (source == VT_BSTR) {
    from.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(value), static_cast<UINT>(length & ~size_t{1}));
  } else if (source != VT_DISPATCH && source != VT_UNKNOWN && source != VT_VARIANT) {
    // Plain values only: pointers made of input would point anywhere.
    std::memcpy(&from.llVal, value, length < sizeof from.llVal ? length : sizeof from.llVal);
  }
  from.vt = source;
  VARIANT to;
  VariantInit(&to);
  VariantChangeType(&to, &from, flags, target);
  VariantClear(&to);
  // In place, as hosts often convert.
  VariantChangeType(&from, &from, flags, target);
  VariantClear(&from);
  return 0;
}
