// The run-time's general float format: 15 significant digits, shortest of fixed and scientific notation,
// written without touching the C locale.
#include "base/nvsFloatFormat.h"

#include "base/nvsExceptions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace nvs {

namespace {

// Fifteen significant digits: the precision both FloatToStr and FormatFloat round to, and also the
// exponent from which FloatToStr switches to scientific notation.
constexpr int kPrecision = 15;

// The significant digits of |aValue| rounded to 15 (trailing zeros dropped) and the exponent of the first.
void decimalDigits(double aValue, String& aDigits, int& aExponent) {
  char buffer[64];
  // "%.*e" with precision 14 writes one digit before the point and 14 after, so snprintf itself
  // rounds to exactly 15 significant digits; fabs keeps the sign out, and callers add it.
  std::snprintf(buffer, sizeof buffer, "%.*e", kPrecision - 1, std::fabs(aValue));
  // "d.dddddddddddddde+XX": snprintf writes digits and the exponent the same in every locale but the point.
  const std::string text(buffer);
  // Every character before the 'e' except the point is a digit, whatever character the locale uses
  // for the point.
  const std::size_t e = text.find('e');
  aDigits.clear();
  for (std::size_t i = 0; i < e; ++i) {
    if (text[i] >= '0' && text[i] <= '9')
      aDigits.push_back(static_cast<char16_t>(text[i]));
  }
  // At least one digit is always kept: 1.5 gives "15" with exponent 0, and 100 gives "1" with
  // exponent 2.
  while (aDigits.size() > 1 && aDigits.back() == u'0')
    aDigits.pop_back();
  // atoi reads the signed exponent after the 'e': "+02" gives 2 and "-05" gives -5.
  aExponent = std::atoi(text.c_str() + e + 1);
}


// What a numeric mask asks for.
struct NumericMask {
  int minIntegerDigits = 0;
  int minDecimals = 0;
  int maxDecimals = 0;
  bool grouped = false;
};

// Only counts are kept. A '#' before the point adds nothing, and "###,##0.00" gives 1 minimum
// integer digit, 2 minimum and 2 maximum decimals, grouped. A second '.' or a ',' after the point
// falls through to the throw.
NumericMask parseMask(StringView aMask) {
  NumericMask mask;
  bool afterPoint = false;
  for (const char16_t c : aMask) {
    if (c == u'.' && !afterPoint) {
      afterPoint = true;
    } else if (c == u',' && !afterPoint) {
      mask.grouped = true;
    } else if (c == u'0') {
      afterPoint ? (++mask.minDecimals, ++mask.maxDecimals) : ++mask.minIntegerDigits;
    } else if (c == u'#') {
      if (afterPoint)
        ++mask.maxDecimals;
    } else {
      throw EConvertError(Format(u"Unsupported numeric mask '%s'", {aMask}));
    }
  }
  return mask;
}

// Rounds the digit string (decimal point after aIntegerCount digits) half away from zero, keeping
// aDecimals digits after the point; a carry out of the first digit adds one integer digit.
void roundDigits(String& aDigits, int& aIntegerCount, int aDecimals) {
  // keep is the number of digits that survive. Digits "12345" with integerCount 2 (12.345) and 2
  // decimals keep 4; the dropped '5' rounds up to "1235", which is 12.35.
  const int keep = aIntegerCount + aDecimals;
  // If the rounding position lies more than one place before the first digit, the value rounds to
  // zero, so no digits are left.
  if (keep < 0) {
    aDigits.clear();
    return;
  }
  if (static_cast<std::size_t>(keep) >= aDigits.size())
    return;
  const bool up = aDigits[static_cast<std::size_t>(keep)] >= u'5';
  aDigits.resize(static_cast<std::size_t>(keep));
  if (!up)
    return;
  // The carry runs from the last kept digit leftwards, and each '9' it passes becomes '0'.
  for (auto it = aDigits.rbegin(); it != aDigits.rend(); ++it) {
    if (*it != u'9') {
      ++*it;
      return;
    }
    *it = u'0';
  }
  // A carry out of every digit adds a leading one: 9.99 rounded to 1 decimal gives "99", then
  // "00", then "100" with integerCount 2, which reads 10.0.
  aDigits.insert(aDigits.begin(), u'1');
  ++aIntegerCount;
}

String groupThousands(const String& aDigits, char16_t aSeparator) {
  String out;
  for (std::size_t i = 0; i < aDigits.size(); ++i) {
    // A separator goes before each digit that has a multiple of three digits after it: "1234567"
    // becomes "1.234.567".
    if (i > 0 && (aDigits.size() - i) % 3 == 0)
      out.push_back(aSeparator);
    out.push_back(aDigits[i]);
  }
  return out;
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
  // Scientific notation puts the point after the first digit: 1.23e20 has digits "123" and
  // exponent 20, giving "1,23E20".
  if (exponent >= kPrecision || exponent < -4) {
    text.push_back(digits[0]);
    if (digits.size() > 1) {
      text.push_back(aSettings.DecimalSeparator);
      text.append(digits, 1);
    }
    text += u"E" + IntToStr(exponent);
    return text;
  }
  // Exponents -1 to -4 get "0," followed by -exponent-1 zeros: 0.00012 has digits "12" and
  // exponent -4, giving "0,00012".
  if (exponent < 0) {
    text += u"0";
    text.push_back(aSettings.DecimalSeparator);
    text.append(static_cast<std::size_t>(-exponent - 1), u'0');
    text += digits;
    return text;
  }
  // When the digits run out before the point, zeros pad the number: 1500 has digits "15" and
  // exponent 3, giving "1500". Otherwise the digits are split at the point: 12.5 gives "12,5".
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

String FormatFloat(StringView aMask, double aValue, const TFormatSettings& aSettings) {
  // The mask is parsed first, so an unsupported mask throws even for NaN and the infinities.
  const NumericMask mask = parseMask(aMask);
  if (std::isnan(aValue) || std::isinf(aValue))
    return FloatToStr(aValue, aSettings);
  String digits;
  int exponent = 0;
  decimalDigits(aValue, digits, exponent);
  // integerCount is zero or negative below 1: 0.05 has digits "5" and exponent -2, so integerCount
  // is -1.
  int integerCount = exponent + 1;
  roundDigits(digits, integerCount, mask.maxDecimals);
  // Positions before or past the digit string read as '0'. These are the leading zeros of small
  // values and the trailing zeros of large ones.
  const auto digitAt = [&](int aIndex) {
    return aIndex >= 0 && static_cast<std::size_t>(aIndex) < digits.size() ? digits[static_cast<std::size_t>(aIndex)]
                                                                            : u'0';
  };
  String integerPart;
  for (int i = 0; i < integerCount; ++i)
    integerPart.push_back(digitAt(i));
  // Leading zeros are removed, then minIntegerDigits puts back as many as the mask asks for.
  // "#.##" writes 0.5 as ",5", and "0.##" writes it as "0,5".
  const std::size_t firstSignificant = integerPart.find_first_not_of(u'0');
  integerPart.erase(0, firstSignificant == String::npos ? integerPart.size() : firstSignificant);
  if (integerPart.size() < static_cast<std::size_t>(mask.minIntegerDigits))
    integerPart.insert(0, static_cast<std::size_t>(mask.minIntegerDigits) - integerPart.size(), u'0');
  String decimals;
  for (int i = 0; i < mask.maxDecimals; ++i)
    decimals.push_back(digitAt(integerCount + i));
  // isZero is taken before the decimals are trimmed. "0.00" writes -0.004 as "0,00" with no minus
  // sign, because rounding left no digits.
  const bool isZero = (integerPart + decimals).find_first_not_of(u'0') == String::npos;
  while (decimals.size() > static_cast<std::size_t>(mask.minDecimals) && decimals.back() == u'0')
    decimals.pop_back();
  String text = aValue < 0 && !isZero ? u"-" : u"";
  text += mask.grouped ? groupThousands(integerPart, aSettings.ThousandSeparator) : integerPart;
  // The separator is left out when no decimals remain: "#,##0" rounds 1234.5 up to "1.235".
  if (!decimals.empty()) {
    text.push_back(aSettings.DecimalSeparator);
    text += decimals;
  }
  return text;
}

} // namespace nvs
