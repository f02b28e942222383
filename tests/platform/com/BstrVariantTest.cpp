// BSTR and VARIANT: lengths, ownership and the coercions automation performs between the types hosts pass.
#include "ComTestKit.h"

#include "platform/com/ComApi.h"
#include "platform/com/ComPtr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace {

using namespace nvs::platform::com;

TEST(Bstr, KeepsItsLengthPrefixAndEmbeddedNuls) {
  // Four UTF-16 units with a NUL in the middle, so any length taken from the first NUL would be 1.
  const char16_t text[] = {u'a', 0, u'b', u'ç'};
  BSTR bstr = SysAllocStringLen(text, 4);
  ASSERT_NE(bstr, nullptr);
  EXPECT_EQ(SysStringLen(bstr), 4u);
  // The byte length is 4 units × 2 bytes = 8.
  EXPECT_EQ(SysStringByteLen(bstr), 8u);
  uint32_t prefix = 0;
  // The four bytes just before the BSTR pointer hold the byte-length prefix. memcpy reads them
  // into a uint32_t.
  std::memcpy(&prefix, reinterpret_cast<char*>(bstr) - 4, 4);
  EXPECT_EQ(prefix, 8u);
  EXPECT_EQ(bstr[4], 0); // terminated
  // All four units come back, so BstrToString goes by the prefix and not by the embedded NUL.
  EXPECT_EQ(BstrToString(bstr), std::u16string(text, 4));
  SysFreeString(bstr);
}

TEST(Bstr, NullIsTheEmptyText) {
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(nullptr);
  // A null source with a length allocates that many units, zero-filled.
  BSTR zeroed = SysAllocStringLen(nullptr, 3);
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(SysStringLen(zeroed), 3u);
  EXPECT_EQ(zeroed[0], 0);
  SysFreeString(zeroed);
  BSTR fromText = SysAllocString(u"Exceção");
  // "Exceção" counts 7 because ç and ã are one UTF-16 unit each.
  EXPECT_EQ(SysStringLen(fromText), 7u);
  SysFreeString(fromText);
}

// Counts references, to show VARIANT copies and clears balance them.
struct CountedObject : IUnknown {
  // Starts at 1 for the test's own stack reference. Release only counts down and never deletes.
  ULONG refs = 1;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown) {
      *ppv = this;
      ++refs;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
};

TEST(Variant, CopyAndClearBalanceTextsAndReferences) {
  CountedObject object;
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_UNKNOWN;
  source.punkVal = &object;
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  // VariantCopy AddRefs the object: 1 → 2.
  EXPECT_EQ(object.refs, 2u);
  // Copying over a held reference releases it first.
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  // Still 2, because the reference held by copy is released before the new one is taken.
  EXPECT_EQ(object.refs, 2u);
  EXPECT_EQ(VariantClear(&copy), S_OK);
  EXPECT_EQ(object.refs, 1u);
  EXPECT_EQ(copy.vt, VT_EMPTY);

  // TextArg gives a VARIANT that owns a fresh BSTR, which must be cleared.
  VARIANT text = nvs::test::TextArg(u"texto");
  VARIANT textCopy;
  VariantInit(&textCopy);
  ASSERT_EQ(VariantCopy(&textCopy, &text), S_OK);
  EXPECT_NE(textCopy.bstrVal, text.bstrVal); // its own BSTR
  VariantClear(&text);
  EXPECT_EQ(BstrToString(textCopy.bstrVal), u"texto");
  VariantClear(&textCopy);
}

// One row of the coercion table: source, target type, flags, expected status and expected text.
struct ChangeCase {
  const char* name;
  VARIANT source;
  VARTYPE target;
  WORD flags;
  HRESULT status;
  std::u16string text; // expected result as text (BSTR targets) or its VariantChangeType to BSTR
};

VARIANT Real(double aValue) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = aValue;
  return v;
}
VARIANT Bool(bool aValue) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = aValue ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
VARIANT Date(double aValue) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DATE;
  v.date = aValue;
  return v;
}
VARIANT Typed(VARTYPE aType) {
  VARIANT v;
  VariantInit(&v);
  v.vt = aType;
  return v;
}

// Turns a result back into text to compare it. VARIANT_ALPHABOOL makes booleans read True/False
// instead of -1, and a failed coercion gives a marker that matches no expected text.
std::u16string AsText(const VARIANT& aValue) {
  VariantHolder text;
  if (FAILED(VariantChangeType(text.get(), &aValue, VARIANT_ALPHABOOL, VT_BSTR)))
    return u"<no text>";
  return BstrToString(text->bstrVal);
}

TEST(Variant, ChangeTypeCoercesLikeAutomation) {
  using nvs::test::IntArg;
  using nvs::test::TextArg;
  // 25/12/2024 10:30:00 as an OLE date.
  const double christmas = 45651.0 + 10.5 / 24.0;
  // The expected texts use a comma as the decimal mark and day/month/year order. So "1.234,5"
  // parses as 1234.5 and prints back as "1234,5", 2.5 rounds to the even 2, and 3.5 rounds to 4.
  ChangeCase cases[] = {
      {"int to text", IntArg(-42), VT_BSTR, 0, S_OK, u"-42"},
      {"real to text, Brazilian decimal", Real(1.5), VT_BSTR, 0, S_OK, u"1,5"},
      {"whole real to text", Real(3.0), VT_BSTR, 0, S_OK, u"3"},
      {"Boolean to text", Bool(true), VT_BSTR, 0, S_OK, u"-1"},
      {"Boolean to text, alpha", Bool(false), VT_BSTR, VARIANT_ALPHABOOL, S_OK, u"False"},
      {"date to text", Date(christmas), VT_BSTR, 0, S_OK, u"25/12/2024 10:30:00"},
      {"midnight date to text", Date(45651.0), VT_BSTR, 0, S_OK, u"25/12/2024"},
      {"empty to text", Typed(VT_EMPTY), VT_BSTR, 0, S_OK, u""},
      {"text to int", TextArg(u" 12 "), VT_I4, 0, S_OK, u"12"},
      {"grouped text to real", TextArg(u"1.234,5"), VT_R8, 0, S_OK, u"1234,5"},
      {"real rounds half to even", Real(2.5), VT_I4, 0, S_OK, u"2"},
      {"real rounds half to even, odd", Real(3.5), VT_I4, 0, S_OK, u"4"},
      {"int overflows short", IntArg(70000), VT_I2, 0, DISP_E_OVERFLOW, u""},
      {"word is no number", TextArg(u"abc"), VT_I4, 0, DISP_E_TYPEMISMATCH, u""},
      {"empty text is no number", TextArg(u""), VT_I4, 0, DISP_E_TYPEMISMATCH, u""},
      {"text to Boolean", TextArg(u"true"), VT_BOOL, 0, S_OK, u"True"},
      {"number text to Boolean", TextArg(u"0"), VT_BOOL, 0, S_OK, u"False"},
      {"int to Boolean", IntArg(5), VT_BOOL, 0, S_OK, u"True"},
      {"text to date", TextArg(u"25/12/2024 10:30"), VT_DATE, 0, S_OK, u"25/12/2024 10:30:00"},
      {"impossible date", TextArg(u"31/02/2024"), VT_DATE, 0, DISP_E_TYPEMISMATCH, u""},
      {"null to int", Typed(VT_NULL), VT_I4, 0, DISP_E_TYPEMISMATCH, u""},
      {"empty to int", Typed(VT_EMPTY), VT_I4, 0, S_OK, u"0"},
      {"to a reference type", IntArg(1), VT_BYREF | VT_I4, 0, DISP_E_BADVARTYPE, u""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(VariantChangeType(&result, &c.source, c.flags, c.target), c.status);
    if (c.status == S_OK) {
      EXPECT_EQ(result.vt, c.target);
      // BSTR results are compared directly. Others go through AsText, so a VT_BOOL result reads
      // True/False and a VT_I4 reads as digits.
      EXPECT_EQ(c.target == VT_BSTR ? BstrToString(result.bstrVal) : AsText(result), c.text);
    } else {
      EXPECT_EQ(result.vt, VT_EMPTY); // a failed coercion leaves the destination alone
    }
    VariantClear(&result);
    // Clears the source too, because TextArg rows own a BSTR.
    VariantClear(&c.source);
  }
}

VARIANT Single(float aValue) {
  VARIANT v = Typed(VT_R4);
  v.fltVal = aValue;
  return v;
}

// Values with no counterpart in the target: every integer type and the date refuse them with an overflow,
// rather than storing whatever the processor makes of the conversion.
TEST(Variant, ChangeTypeRefusesValuesTheTargetCannotHold) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // 11 targets times 7 odd sources gives 77 pairs. Each pair must overflow and leave the result
  // VT_EMPTY.
  const VARTYPE targets[] = {VT_I1, VT_UI1, VT_I2,  VT_UI2, VT_I4, VT_INT,
                             VT_UI4, VT_UINT, VT_I8, VT_UI8, VT_DATE};
  const std::pair<const char*, VARIANT> odd[] = {
      {"NaN", Real(nan)},           {"single NaN", Single(std::numeric_limits<float>::quiet_NaN())},
      {"+infinity", Real(inf)},     {"-infinity", Real(-inf)},
      {"single infinity", Single(std::numeric_limits<float>::infinity())},
      {"1e300", Real(1e300)},       {"-1e300", Real(-1e300)},
  };
  for (const auto& [name, source] : odd) {
    for (VARTYPE target : targets) {
      SCOPED_TRACE(std::string(name) + " to type " + std::to_string(target));
      VARIANT result;
      VariantInit(&result);
      EXPECT_EQ(VariantChangeType(&result, &source, 0, target), DISP_E_OVERFLOW);
      EXPECT_EQ(result.vt, VT_EMPTY);
    }
  }
}

TEST(Variant, ChangeTypeKeepsTheEdgesOfEachRange) {
  struct Edge {
    const char* name;
    VARIANT source;
    VARTYPE target;
    HRESULT status;
    std::u16string text;
  };
  Edge cases[] = {
      {"largest int", Real(2147483647.4), VT_I4, S_OK, u"2147483647"},
      {"rounds past the largest int", Real(2147483647.5), VT_I4, DISP_E_OVERFLOW, u""},
      {"smallest int, half to even", Real(-2147483648.5), VT_I4, S_OK, u"-2147483648"},
      {"negative to unsigned", Real(-0.6), VT_UI4, DISP_E_OVERFLOW, u""},
      {"largest 64-bit integer to unsigned, exact", [] {
         VARIANT v = Typed(VT_I8);
         v.llVal = std::numeric_limits<int64_t>::max();
         return v;
       }(), VT_UI8, S_OK, u"9223372036854775807"},
      {"first day", Date(-657434.0), VT_BSTR, S_OK, u"01/01/0100"},
      {"noon of the first day", Date(-657434.5), VT_BSTR, S_OK, u"01/01/0100 12:00:00"},
      {"day before the first", Date(-657435.0), VT_BSTR, DISP_E_OVERFLOW, u""},
      {"last day", Date(2958465.0), VT_BSTR, S_OK, u"31/12/9999"},
      {"day after the last", Date(2958466.0), VT_BSTR, DISP_E_OVERFLOW, u""},
      {"a date eons away", Date(-1e300), VT_BSTR, DISP_E_OVERFLOW, u""},
      {"a NaN date", Date(std::numeric_limits<double>::quiet_NaN()), VT_BSTR, DISP_E_OVERFLOW, u""},
      {"a NaN date to int", Date(std::numeric_limits<double>::quiet_NaN()), VT_I4, DISP_E_OVERFLOW, u""},
      {"a NaN stays a real", Real(std::numeric_limits<double>::quiet_NaN()), VT_R4, S_OK, u"NAN"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(VariantChangeType(&result, &c.source, 0, c.target), c.status);
    if (c.status == S_OK) {
      // Failed rows check only the status here, not what is left in result.
      EXPECT_EQ(c.target == VT_BSTR ? BstrToString(result.bstrVal) : AsText(result), c.text);
    }
    VariantClear(&result);
  }
}

TEST(Variant, ChangeTypeInPlaceAndThroughReferences) {
  VARIANT value = nvs::test::TextArg(u"7");
  // Source and destination are the same VARIANT. The BSTR "7" is replaced by the VT_I4 value 7.
  ASSERT_EQ(VariantChangeType(&value, &value, 0, VT_I4), S_OK); // the text is freed, not leaked
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 7);

  BSTR held = SysAllocString(u"2,25");
  VARIANT reference;
  VariantInit(&reference);
  reference.vt = VT_BYREF | VT_BSTR;
  // A VT_BYREF | VT_BSTR reference to a BSTR the test keeps. "2,25" parses with the comma decimal
  // as 2.25.
  reference.pbstrVal = &held;
  VARIANT real;
  VariantInit(&real);
  ASSERT_EQ(VariantChangeType(&real, &reference, 0, VT_R8), S_OK);
  EXPECT_DOUBLE_EQ(real.dblVal, 2.25);
  EXPECT_EQ(VariantClear(&reference), S_OK); // a reference owns nothing
  // The reference did not own held, so the test frees the BSTR itself.
  SysFreeString(held);
}

TEST(Variant, ChangeTypeToItsOwnTypeKeepsTheValueAsItStands) {
  VARIANT nonStandardTrue;
  VariantInit(&nonStandardTrue);
  nonStandardTrue.vt = VT_BOOL;
  // 1 is not VARIANT_TRUE (-1). Changing to the same type keeps 1 instead of normalizing it.
  nonStandardTrue.boolVal = 1;
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(VariantChangeType(&result, &nonStandardTrue, 0, VT_BOOL), S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, 1);

  VARIANT text = nvs::test::TextArg(u"kept");
  ASSERT_EQ(VariantChangeType(&result, &text, 0, VT_BSTR), S_OK); // a copy: both own their text
  EXPECT_EQ(std::u16string(result.bstrVal), u"kept");
  EXPECT_NE(result.bstrVal, text.bstrVal);
  // In place and to the same type, the text stays valid afterwards.
  ASSERT_EQ(VariantChangeType(&text, &text, 0, VT_BSTR), S_OK); // in place: nothing freed
  EXPECT_EQ(std::u16string(text.bstrVal), u"kept");
  VariantClear(&result);
  VariantClear(&text);
}

} // namespace
