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
/// Reads a date and an optional time in the regional settings: day, month and year (1 or 2 digits for day
/// and month, 2 or 4 for the year) in the order of the short date format, separated by the date
/// separator, then optionally a blank and H:N[:S[.Z]]. A two-digit year falls in the fifty years either side
/// of the current one. Anything else is not a date.
bool TryStrToDateTime(StringView aText, TDateTime& aValue);
/// Fails with EConvertError "'%s' is not a valid date and time".
TDateTime StrToDateTime(StringView aText);
/// The run-time's date format tokens: yyyy yy m mm d dd h hh n nn s ss z zzz, "/" and ":" as the regional
/// separators, text in quotes copied; "m" right after an hour token means minutes.
String FormatDateTime(StringView aFormat, TDateTime aValue);

} // namespace nvs
