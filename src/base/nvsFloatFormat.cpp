// The run-time's general float format: 15 significant digits, shortest of fixed and scientific notation,
// written without touching the C locale.
#include "base/nvsFloatFormat.h"

#include "base/nvsExceptions.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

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

bool isDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// The float's text in the C form ("." as the point), or nothing when it breaks the grammar.
std::optional<std::string> plainFloatText(StringView aText, char16_t aDecimalSeparator) {
  std::string plain;
  std::size_t i = 0;
  if (i < aText.size() && (aText[i] == u'+' || aText[i] == u'-'))
    plain.push_back(aText[i++] == u'-' ? '-' : '+');
  std::size_t digits = 0;
  bool point = false;
  for (; i < aText.size() && (isDigit(aText[i]) || (aText[i] == aDecimalSeparator && !point)); ++i) {
    if (isDigit(aText[i]))
      ++digits;
    else
      point = true;
    plain.push_back(isDigit(aText[i]) ? static_cast<char>(aText[i]) : '.');
  }
  if (digits == 0)
    return std::nullopt;
  if (i < aText.size() && (aText[i] == u'e' || aText[i] == u'E')) {
    plain.push_back('e');
    ++i;
    if (i < aText.size() && (aText[i] == u'+' || aText[i] == u'-'))
      plain.push_back(static_cast<char>(aText[i++]));
    const std::size_t first = i;
    for (; i < aText.size() && isDigit(aText[i]); ++i)
      plain.push_back(static_cast<char>(aText[i]));
    if (i == first)
      return std::nullopt;
  }
  if (i != aText.size())
    return std::nullopt;
  return plain;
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

bool TryStrToFloat(StringView aText, double& aValue, const TFormatSettings& aSettings) {
  const auto plain = plainFloatText(Trim(aText), aSettings.DecimalSeparator);
  if (!plain)
    return false;
  // from_chars reads the C form whatever the C locale says, but takes no leading "+".
  const char* first = plain->data() + ((*plain)[0] == '+' ? 1 : 0);
  double value = 0;
  const auto [end, error] = std::from_chars(first, plain->data() + plain->size(), value);
  if (error != std::errc() || end != plain->data() + plain->size())
    return false;
  aValue = value;
  return true;
}

bool TryStrToFloat(StringView aText, double& aValue) {
  return TryStrToFloat(aText, aValue, FormatSettings());
}

double StrToFloat(StringView aText) {
  double value = 0;
  if (!TryStrToFloat(aText, value))
    throw EConvertError::CreateFmt(u"'%s' is not a valid floating point value", {aText});
  return value;
}

} // namespace nvs
