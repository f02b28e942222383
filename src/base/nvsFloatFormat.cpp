// The run-time's general float format: 15 significant digits, shortest of fixed and scientific notation,
// written without touching the C locale.
#include "base/nvsFloatFormat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace nvs {

namespace {

constexpr int kPrecision = 15;

// The significant digits of |aValue| rounded to 15 (trailing zeros dropped) and the exponent of the first.
void decimalDigits(double aValue, String& aDigits, int& aExponent) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*e", kPrecision - 1, std::fabs(aValue));
  // "d.dddddddddddddde+XX": snprintf writes digits and the exponent the same in every locale but the point.
  const std::string text(buffer);
  const std::size_t e = text.find('e');
  aDigits.clear();
  for (std::size_t i = 0; i < e; ++i) {
    if (text[i] >= '0' && text[i] <= '9')
      aDigits.push_back(static_cast<char16_t>(text[i]));
  }
  while (aDigits.size() > 1 && aDigits.back() == u'0')
    aDigits.pop_back();
  aExponent = std::atoi(text.c_str() + e + 1);
}

} // namespace

String FloatToStr(double aValue, const TFormatSettings& aSettings) {
  if (std::isnan(aValue))
    return u"NAN";
  if (std::isinf(aValue))
    return aValue > 0 ? u"INF" : u"-INF";
  if (aValue == 0)
    return u"0";
  String digits;
  int exponent = 0;
  decimalDigits(aValue, digits, exponent);
  String text = aValue < 0 ? u"-" : u"";
  if (exponent >= kPrecision || exponent < -4) {
    text.push_back(digits[0]);
    if (digits.size() > 1) {
      text.push_back(aSettings.DecimalSeparator);
      text.append(digits, 1);
    }
    text += u"E" + IntToStr(exponent);
    return text;
  }
  if (exponent < 0) {
    text += u"0";
    text.push_back(aSettings.DecimalSeparator);
    text.append(static_cast<std::size_t>(-exponent - 1), u'0');
    text += digits;
    return text;
  }
  const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= integerDigits)
    return text + digits + String(integerDigits - digits.size(), u'0');
  text.append(digits, 0, integerDigits);
  text.push_back(aSettings.DecimalSeparator);
  text.append(digits, integerDigits);
  return text;
}

String FloatToStr(double aValue) {
  return FloatToStr(aValue, FormatSettings());
}

} // namespace nvs
