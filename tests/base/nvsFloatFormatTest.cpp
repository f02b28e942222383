// Floats read in the regional settings, and their round trip through the general format.
#include "base/nvsExceptions.h"
#include "base/nvsFloatFormat.h"
#include "base/nvsNumberText.h"

#include <gtest/gtest.h>

namespace nvs {
namespace {

// Each accepted text must read to its value and survive a write through FloatToStr and a reread,
// so the comma is also what FloatToStr writes.
TEST(StrToFloat, ReadsTheRegionalDecimalSeparatorOnly) {
  struct Case {
    const char16_t* text;
    double value;
  };
  // The regional separator here is the comma: a lone leading or trailing comma still reads, an
  // exponent needs digits after E and any sign, and 1E999 is refused.
  const Case accepted[] = {{u"1,5", 1.5}, {u" -2,7 ", -2.7}, {u"+3", 3},          {u",5", 0.5},
                           {u"5,", 5},    {u"1E20", 1e20},   {u"1,5e-5", 1.5e-5}, {u"-0", 0}};
  for (const Case& c : accepted) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_DOUBLE_EQ(StrToFloat(c.text), c.value);
    EXPECT_EQ(StrToFloat(FloatToStr(c.value)), c.value);
  }
  for (const char16_t* text :
       {u"", u"1.5", u"1.000,5", u"1,2,3", u"abc", u"x1", u"1E", u"1e+", u",", u"-", u"1 5", u"1E999"}) {
    SCOPED_TRACE(StringToUtf8(text));
    // Starting at 9 shows that a refused read leaves the caller's variable as it was.
    double value = 9;
    EXPECT_FALSE(TryStrToFloat(text, value));
    EXPECT_EQ(value, 9);
  }
  // With settings whose separator is the dot, TryTextToFloat reads the text that the default
  // settings refused above.
  TFormatSettings dot;
  dot.DecimalSeparator = u'.';
  double value = 0;
  ASSERT_TRUE(TryTextToFloat(u"1.5", value, dot));
  EXPECT_EQ(value, 1.5);
  try {
    StrToFloat(u"abc");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'abc' is not a valid floating point value");
  }
}

} // namespace
} // namespace nvs
