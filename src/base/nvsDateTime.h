// Dates as the host sees them: OLE Automation dates (days since 1899-12-30, the time as the fraction) in
// local time, their parts, their texts in the regional settings, and conversion from and to the clock.
#pragma once

#include "base/nvsFormatSettings.h"

#include <chrono>
#include <cstdint>

namespace nvs {

using TDateTime = double;

struct DateTimeParts {
  int Year = 1899;
  int Month = 12;
  int Day = 30;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int MilliSecond = 0;
};

/// Fails with EConvertError "Invalid argument to date encode" / "Invalid argument to time encode".
TDateTime EncodeDate(int aYear, int aMonth, int aDay);
TDateTime EncodeTime(int aHour, int aMinute, int aSecond, int aMilliSecond);
TDateTime EncodeDateTime(const DateTimeParts& aParts);
DateTimeParts DecodeDateTime(TDateTime aValue);
bool IsValidDate(int aYear, int aMonth, int aDay);

/// A point in time as a local date and back, by the time-zone rules in force (TZ).
TDateTime SystemTimeToLocalDateTime(std::chrono::system_clock::time_point aTime);
std::chrono::system_clock::time_point LocalDateTimeToSystemTime(TDateTime aValue);
/// A point in time as a date in UTC.
TDateTime SystemTimeToUtcDateTime(std::chrono::system_clock::time_point aTime);
/// The current local date and time, from the current clock.
TDateTime Now();

/// "dd/mm/yyyy hh:nn:ss" in the regional settings; the time is left out at exactly midnight.
String DateTimeToStr(TDateTime aValue);
String DateToStr(TDateTime aValue);
String TimeToStr(TDateTime aValue);
/// The run-time's date format tokens: yyyy yy m mm d dd h hh n nn s ss z zzz, "/" and ":" as the regional
/// separators, text in quotes copied; "m" right after an hour token means minutes.
String FormatDateTime(StringView aFormat, TDateTime aValue);

/// Reads a date and time in the regional settings: the date's day, month and year in the order of
/// ShortDateFormat, separated by DateSeparator (a year of one or two digits falls within 50 years of the
/// current one), optionally followed by blanks and h:n[:s[.zzz]] with TimeSeparator; a time alone stands on
/// 1899-12-30. Blanks around the text are ignored. Anything else fails with EConvertError
/// "'%s' is not a valid date and time".
TDateTime StrToDateTime(StringView aText);
/// StrToDateTime without the failure.
bool TryStrToDateTime(StringView aText, TDateTime& aValue);

} // namespace nvs
