// Numbers read and written with the separators passed in: the accepted grammar, Currency's exact rounding
// and range, and the thousands mask with its rounding and sign.
#include "base/nvsExceptions.h"
#include "base/nvsFloatFormat.h"
#include "base/nvsNumberText.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nvs {
namespace {

// Builds settings whose thousands separator is the other of comma and dot, so a comma decimal goes
// with dot grouping, as the FormatFloat rows expect.
TFormatSettings withDecimal(char16_t aDecimal) {
  TFormatSettings settings;
  settings.DecimalSeparator = aDecimal;
  settings.ThousandSeparator = aDecimal == u',' ? u'.' : u',';
  return settings;
}

// Rows cover the accepted grammar: blanks only around the number, a sign right before the digits,
// at most one separator, an exponent with digits, no grouping and no named values; an underflow
// such as 1e-999 reads as zero while 1e999 is refused.
TEST(TryTextToFloat, ReadsOnlyPlainDecimals) {
  const struct {
    const char16_t* text;
    char16_t decimal;
    bool reads;
    double value;
  } table[] = {
      {u"1,5", u',', true, 1.5},      {u"1.5", u'.', true, 1.5},     {u"1.5", u',', false, 0},
      {u" -2 ", u',', true, -2},      {u"+,5", u',', true, 0.5},     {u"3,", u',', true, 3},
      {u"1e3", u',', true, 1000},     {u"2,5E-2", u',', true, 0.025}, {u"1e", u',', false, 0},
      {u"", u',', false, 0},          {u"  ", u',', false, 0},       {u",", u',', false, 0},
      {u"1.000,5", u',', false, 0},   {u"1,2,3", u',', false, 0},    {u"12a", u',', false, 0},
      {u"1e999", u',', false, 0},     {u"1e-999", u',', true, 0},    {u"0000000000000000000001", u',', true, 1},
      {u"- 1", u',', false, 0},       {u"INF", u',', false, 0},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(StringToUtf8(row.text));
    // The -99 start is compared only on rows that read; refused rows check just the status.
    double value = -99;
    EXPECT_EQ(TryTextToFloat(row.text, value, withDecimal(row.decimal)), row.reads);
    if (row.reads) {
      EXPECT_DOUBLE_EQ(value, row.value);
    }
  }
  try {
    StrToFloat(u"x1", withDecimal(u','));
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'x1' is not a valid floating point value");
  }
}

// Texts are kept to four decimals, with the fifth rounded half away from zero: 1,23455 gives
// 12346, -1,23455 gives -12346, and 1,23454999 stays 12345. The range is int64 at four decimals
// and is judged on the value, so 1e30 is refused while 0e30 reads as zero.
TEST(TryTextToCurr, RoundsToFourDecimalsExactly) {
  const struct {
    const char16_t* text;
    bool reads;
    int64_t scaled;
  } table[] = {
      {u"10,5", true, 105000},
      {u"1,23455", true, 12346},
      {u"-1,23455", true, -12346},
      {u"1,23454999", true, 12345},
      {u"0,00004", true, 0},
      {u"1e-2", true, 100},
      {u"922337203685477,5807", true, INT64_MAX},
      {u"922337203685477,5808", false, 0},
      {u"-922337203685477,5807", true, -INT64_MAX},
      {u"123456789012,3456", true, 1234567890123456},  // beyond a double's exact digits after scaling
      {u"1e30", false, 0},
      {u"0e30", true, 0},
      {u"abc", false, 0},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(StringToUtf8(row.text));
    // scaled holds the value times 10000, so 10,5 is 105000.
    Currency value;
    EXPECT_EQ(TryTextToCurr(row.text, value, withDecimal(u',')), row.reads);
    if (row.reads) {
      EXPECT_EQ(value.scaled, row.scaled);
    }
  }
}

// The mask's comma and dot stand for the settings' thousands and decimal separators. Rows cover a
// carry into a new group, 999.995 to 1.000,00, and a negative that rounds to zero losing its sign.
// They also cover a lone # writing nothing for 0.4, and large values grouped in full.
TEST(FormatFloat, GroupsThousandsAndRoundsHalfAwayFromZero) {
  const struct {
    const char16_t* mask;
    double value;
    const char16_t* text;
  } table[] = {
      {u"###,##0.00", 1234.5, u"1.234,50"},
      {u"###,##0.00", 0, u"0,00"},
      {u"###,##0.00", -0.004, u"0,00"},
      {u"###,##0.00", -1234567.891, u"-1.234.567,89"},
      {u"###,##0.00", 999.995, u"1.000,00"},
      {u"###,##0.00", 0.125, u"0,13"},
      {u"###,##0.00", 123456789012.345, u"123.456.789.012,35"},
      {u"###,##0.00", 1e20, u"100.000.000.000.000.000.000,00"},
      {u"0.0#", 2.5, u"2,5"},
      {u"0.0#", 2.567, u"2,57"},
      {u"#", 0.4, u""},
      {u"000", 7, u"007"},
      {u"#,##0", 1234567, u"1.234.567"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(StringToUtf8(row.mask) + " " + std::to_string(row.value));
    EXPECT_EQ(FormatFloat(row.mask, row.value, withDecimal(u',')), row.text);
  }
  EXPECT_EQ(FormatFloat(u"#,##0.00", 1234.5, withDecimal(u'.')), u"1,234.50");
  // A NaN writes NAN rather than going through the mask.
  EXPECT_EQ(FormatFloat(u"0.00", std::nan(""), withDecimal(u',')), u"NAN");
  // A mask with a section for negatives after a semicolon is refused with EConvertError.
  EXPECT_THROW(FormatFloat(u"0.00;(0.00)", 1, withDecimal(u',')), EConvertError);
}

} // namespace
} // namespace nvs
