// The runtime's helpers for hosts written in C: UTF-8 to and from BSTR, and statuses as text.
#include "platform/com/ComApi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Builds the text from the BSTR's stored length, so it does not stop at the first zero character.
std::u16string bstrText(BSTR aBstr) {
  return std::u16string(aBstr, SysStringLen(aBstr));
}

TEST(HostText, Utf8AndBstrConvertBothWays) {
  struct Case {
    const char* label;
    const char* utf8;
    std::u16string text;
    const char* back; // the UTF-8 the text gives back
  };
  const Case cases[] = {
      {"empty", "", u"", ""},
      {"ASCII", "NF-e 4.00", u"NF-e 4.00", "NF-e 4.00"},
      {"accents", "Exceção não tratada", u"Exceção não tratada", "Exceção não tratada"},
      {"outside the BMP: a surrogate pair", "\xF0\x9F\x93\x84", u"\U0001F4C4", "\xF0\x9F\x93\x84"},
      {"a malformed byte reads as U+FFFD",
       "a\xFF"
       "b",
       u"a\uFFFDb",
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case goes from UTF-8 to BSTR and back; the text SysStringToUtf8 returns is freed with
    // std::free.
    BSTR bstr = SysAllocStringUtf8(c.utf8);
    ASSERT_NE(bstr, nullptr); // a real BSTR, also for the empty text
    EXPECT_EQ(bstrText(bstr), c.text);
    char* utf8 = SysStringToUtf8(bstr);
    ASSERT_NE(utf8, nullptr);
    EXPECT_STREQ(utf8, c.back);
    std::free(utf8);
    SysFreeString(bstr);
  }
}

TEST(HostText, NullAndLoneSurrogatesAreSafe) {
  BSTR empty = SysAllocStringUtf8(nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);

  char* nothing = SysStringToUtf8(nullptr); // the null BSTR is the empty text
  ASSERT_NE(nothing, nullptr);
  EXPECT_STREQ(nothing, "");
  std::free(nothing);

  // 0xD800 is a high surrogate with no low one after it; it comes out as the three UTF-8 bytes of
  // U+FFFD.
  const char16_t lone[] = {u'x', 0xD800, u'y'};
  BSTR bstr = SysAllocStringLen(lone, 3);
  char* utf8 = SysStringToUtf8(bstr);
  EXPECT_STREQ(utf8, "x\xEF\xBF\xBDy");
  std::free(utf8);
  SysFreeString(bstr);
}

TEST(HostText, StatusTextNamesKnownStatusesAndTruncatesLikeSnprintf) {
  struct Case {
    HRESULT status;
    const char* text;
  };
  const Case cases[] = {
      {S_OK, "0x00000000 S_OK"},
      {E_UNEXPECTED, "0x8000FFFF E_UNEXPECTED (Falha catastrófica)"},
      {DISP_E_TYPEMISMATCH, "0x80020005 DISP_E_TYPEMISMATCH (type mismatch)"},
      {REGDB_E_CLASSNOTREG, "0x80040154 REGDB_E_CLASSNOTREG (class not registered)"},
      {static_cast<HRESULT>(0x80041234u), "0x80041234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char buffer[96];
    // As with snprintf, the return is the length of the full text, whatever fits in the buffer.
    EXPECT_EQ(ComStatusText(c.status, buffer, sizeof buffer), std::strlen(c.text));
    EXPECT_STREQ(buffer, c.text);
  }
  // Eleven bytes hold the ten-character hex part and its terminator, so the name and description
  // are cut off.
  char small[11];
  EXPECT_EQ(ComStatusText(E_FAIL, small, sizeof small),
            std::strlen("0x80004005 E_FAIL (unspecified failure)"));
  EXPECT_STREQ(small, "0x80004005");
  // With no buffer, only the needed length is returned.
  EXPECT_EQ(ComStatusText(E_FAIL, nullptr, 0), std::strlen("0x80004005 E_FAIL (unspecified failure)"));
}

} // namespace
