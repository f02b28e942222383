// Floating-point numbers as text in the run-time's general format, with the regional decimal separator
// (reading them back is in nvsNumberText). The kv5 conversion writes JSON numbers this way.
#pragma once

#include "base/nvsFormatSettings.h"

namespace nvs {

/// The general format with 15 significant digits, trailing zeros dropped: fixed notation from 1E-4 up to
/// below 1E15 (in magnitude), otherwise "E" and the exponent with a sign only when negative (1E20, 1,5E-5).
/// Not-a-number and the infinities give "NAN", "INF" and "-INF".
String FloatToStr(double aValue, const TFormatSettings& aSettings);
/// The same with the process-wide regional settings.
String FloatToStr(double aValue);

/// Formats with a numeric mask of "0" (a digit always written), "#" (a digit written when significant),
/// one "." (the decimal separator) and "," anywhere before it (group the integer digits by thousands):
/// "###,##0.00" writes 1234.5 as "1.234,50" with Brazilian settings. The value is rounded half away from
/// zero on its 15-significant-digit decimal form; a result that rounds to zero carries no minus sign.
/// Masks with sections, literals or exponents are not supported (EConvertError).
String FormatFloat(StringView aMask, double aValue, const TFormatSettings& aSettings);

} // namespace nvs
