// Decimal numbers read without the C locale: the text is checked and split by hand, then converted with
// std::from_chars (floats) or exactly in integers (Currency).
#include "base/nvsNumberText.h"

#include "base/nvsExceptions.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string>

namespace nvs {

namespace {

// A checked decimal: the value is (-1 if negative) * digits * 10^exponent, digits without a point.
struct DecimalText {
  bool negative = false;
  std::string digits;
  // The exponent counts decimal places as negative: "12,5" gives digits "125" and exponent -1.
  int64_t exponent = 0;
};

bool isDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// Reads the exponent's digits; a huge exponent is clamped, which still overflows or underflows later.
int64_t readExponent(StringView aText, std::size_t& i) {
  int64_t value = 0;
  for (; i < aText.size() && isDigit(aText[i]); ++i)
    value = std::min<int64_t>(value * 10 + (aText[i] - u'0'), 1'000'000);
  return value;
}

std::optional<DecimalText> parseDecimal(StringView aText, char16_t aDecimalSeparator) {
  const String text = Trim(aText);
  DecimalText number;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
    number.negative = text[i++] == u'-';
  bool point = false;
  // Only the first decimal separator is taken, and each digit after it lowers the exponent. Any
  // other character ends the loop, and is then rejected unless it starts an exponent, so thousands
  // separators are never accepted.
  for (; i < text.size(); ++i) {
    if (isDigit(text[i])) {
      number.digits.push_back(static_cast<char>(text[i]));
      if (point)
        --number.exponent;
    } else if (text[i] == aDecimalSeparator && !point) {
      point = true;
    } else {
      break;
    }
  }
  // A text with no digit at all, such as "", "-" or ",", is not a number, while ",5" is read as
  // 0,5.
  if (number.digits.empty())
    return std::nullopt;
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
      negativeExponent = text[i++] == u'-';
    const std::size_t start = i;
    const int64_t exponent = readExponent(text, i);
    // An "e" with no digits after it is rejected, as in "1e" or "1e+".
    if (i == start)
      return std::nullopt;
    number.exponent += negativeExponent ? -exponent : exponent;
  }
  // Anything left after the number rejects the whole text.
  if (i != text.size())
    return std::nullopt;
  const std::size_t firstSignificant = number.digits.find_first_not_of('0');
  // Leading zeros are stripped but at least one digit is kept: "000" becomes "0" and "007" becomes
  // "7".
  number.digits.erase(0, firstSignificant == std::string::npos ? number.digits.size() - 1 : firstSignificant);
  return number;
}

[[noreturn]] void raiseInvalidFloat(StringView aText) {
  throw EConvertError(Format(u"'%s' is not a valid floating point value", {aText}));
}

} // namespace

bool TryTextToFloat(StringView aText, double& aValue, const TFormatSettings& aSettings) {
  const auto number = parseDecimal(aText, aSettings.DecimalSeparator);
  if (!number)
    return false;
  // The number is rebuilt in the form from_chars reads, whatever the separator: "12,5" becomes
  // "125e-1".
  const std::string text = number->digits + "e" + std::to_string(number->exponent);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An underflow reads as zero, as the run-time does; an overflow does not read.
  if (error == std::errc::result_out_of_range && number->exponent < 0)
    value = 0;
  else if (error != std::errc() || end != text.data() + text.size())
    return false;
  aValue = number->negative ? -value : value;
  return true;
}

bool TryTextToCurr(StringView aText, Currency& aValue, const TFormatSettings& aSettings) {
  auto number = parseDecimal(aText, aSettings.DecimalSeparator);
  if (!number)
    return false;
  // Scale to ten-thousandths, keeping one digit more to round on.
  const int64_t shift = number->exponent + 4;
  // shift is how many places the digits move left: "1,23" gives digits "123", exponent -2 and
  // shift 2, so the digits become "12300".
  std::string& digits = number->digits;
  bool roundUp = false;
  if (shift >= 0) {
    // Zero stays "0". Forty zeros after any nonzero digit already exceed int64, so the cap only
    // spares memory, and the loop below still rejects the value.
    if (digits != "0")
      digits.append(static_cast<std::size_t>(std::min<int64_t>(shift, 40)), '0');
  } else if (-shift > static_cast<int64_t>(digits.size())) {
    digits = "0";
  } else {
    // The first dropped digit decides the rounding: "0,00005" keeps no digits and rounds up to 1
    // ten-thousandth.
    const std::size_t keep = digits.size() - static_cast<std::size_t>(-shift);
    roundUp = digits[keep] >= '5';
    digits.resize(keep);
  }
  // The 128-bit accumulator is checked after each digit, so an overflow is caught before it can
  // wrap. The magnitude must fit in int64.
  unsigned __int128 scaled = 0;
  constexpr auto kLimit = static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max());
  for (const char c : digits) {
    scaled = scaled * 10 + static_cast<unsigned>(c - '0');
    if (scaled > kLimit)
      return false;
  }
  scaled += roundUp ? 1 : 0;
  if (scaled > kLimit)
    return false;
  const auto magnitude = static_cast<int64_t>(scaled);
  // The sign is applied after rounding the magnitude, which makes the rounding half away from
  // zero: "-0,00005" gives -1 ten-thousandth.
  aValue = Currency{number->negative ? -magnitude : magnitude};
  return true;
}

double StrToFloat(StringView aText, const TFormatSettings& aSettings) {
  double value = 0;
  if (!TryTextToFloat(aText, value, aSettings))
    raiseInvalidFloat(aText);
  return value;
}

bool TryStrToFloat(StringView aText, double& aValue) {
  // Reads with a snapshot of the process-wide settings.
  return TryTextToFloat(aText, aValue, FormatSettings());
}

double StrToFloat(StringView aText) {
  return StrToFloat(aText, FormatSettings());
}

Currency StrToCurr(StringView aText, const TFormatSettings& aSettings) {
  Currency value;
  if (!TryTextToCurr(aText, value, aSettings))
    raiseInvalidFloat(aText);
  return value;
}

} // namespace nvs
