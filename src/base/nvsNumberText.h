// Numbers read from text with the separators given by the caller, so that no routine has to switch the
// process-wide regional settings to read a number written in another convention.
#pragma once

#include "base/nvsFormatSettings.h"

#include <cstdint>

namespace nvs {

/// The run-time's Currency: fixed point with four decimals, held as the value times 10 000.
struct Currency {
  int64_t scaled = 0;
  friend bool operator==(const Currency&, const Currency&) = default;
};

/// Reads a decimal number: blanks around it, an optional sign, digits with at most one decimal separator
/// (aSettings.DecimalSeparator; at least one digit in all), an optional exponent ("E" or "e", optional sign,
/// digits). No thousands separators. False for anything else, the empty text included.
bool TryTextToFloat(StringView aText, double& aValue, const TFormatSettings& aSettings);
/// The same as Currency: rounded half away from zero to four decimals; false also when out of range.
bool TryTextToCurr(StringView aText, Currency& aValue, const TFormatSettings& aSettings);
/// TryTextToFloat with the process-wide regional settings.
bool TryStrToFloat(StringView aText, double& aValue);
/// Fail with EConvertError "'%s' is not a valid floating point value".
double StrToFloat(StringView aText, const TFormatSettings& aSettings);
/// StrToFloat with the process-wide regional settings.
double StrToFloat(StringView aText);
Currency StrToCurr(StringView aText, const TFormatSettings& aSettings);

} // namespace nvs
