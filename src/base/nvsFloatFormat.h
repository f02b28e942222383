// Floating-point numbers as text in the run-time's general format, with the regional decimal separator,
// and read back from it. The kv5 conversion writes JSON numbers this way.
#pragma once

#include "base/nvsFormatSettings.h"

namespace nvs {

/// The general format with 15 significant digits, trailing zeros dropped: fixed notation from 1E-4 up to
/// below 1E15 (in magnitude), otherwise "E" and the exponent with a sign only when negative (1E20, 1,5E-5).
/// Not-a-number and the infinities give "NAN", "INF" and "-INF".
String FloatToStr(double aValue, const TFormatSettings& aSettings);
/// The same with the process-wide regional settings.
String FloatToStr(double aValue);

/// Reads a float as the run-time does: blanks around it, an optional sign, decimal digits with at most one
/// regional decimal separator, an optional exponent ("E" or "e", optional sign, digits). No thousands
/// separator. A value out of the range of a double is not a float.
bool TryStrToFloat(StringView aText, double& aValue, const TFormatSettings& aSettings);
/// The same with the process-wide regional settings.
bool TryStrToFloat(StringView aText, double& aValue);
/// Fails with EConvertError "'%s' is not a valid floating point value".
double StrToFloat(StringView aText);

} // namespace nvs
