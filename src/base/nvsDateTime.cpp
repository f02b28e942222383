// OLE Automation dates: whole days since 1899-12-30 and the time of day as the fraction. Before that day the
// value is negative but the fraction still counts forward from midnight (-1.25 is 1899-12-29 06:00).
#include "base/nvsDateTime.h"

#include "base/nvsClock.h"
#include "base/nvsExceptions.h"

#include <cmath>
#include <ctime>
#include <optional>

namespace nvs {

namespace {

constexpr int64_t kMsPerDay = 86400000;
// Days from 1970-01-01 back to 1899-12-30.
constexpr int64_t kUnixEpochOffsetDays = 25569;

// Days since 1970-01-01 of a civil date (proleptic Gregorian), after H. Hinnant's algorithm.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int& aYear, int& aMonth, int& aDay) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  aDay = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  aMonth = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  aYear = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (aMonth <= 2));
}

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// Splits a date into whole days since 1899-12-30 and milliseconds into the day.
void splitDateTime(TDateTime aValue, int64_t& aDays, int64_t& aMs) {
  aDays = static_cast<int64_t>(std::trunc(aValue));
  aMs = std::llround(std::fabs(aValue - std::trunc(aValue)) * kMsPerDay);
  if (aMs >= kMsPerDay) {
    aMs -= kMsPerDay;
    aDays += aValue < 0 ? -1 : 1;
  }
}

TDateTime joinDateTime(int64_t aDays, int64_t aMs) {
  const double fraction = static_cast<double>(aMs) / kMsPerDay;
  return aDays >= 0 ? aDays + fraction : aDays - fraction;
}

TDateTime fromTm(const std::tm& aTm, int aMilliSecond) {
  return EncodeDateTime({aTm.tm_year + 1900, aTm.tm_mon + 1, aTm.tm_mday, aTm.tm_hour, aTm.tm_min,
                         aTm.tm_sec == 60 ? 59 : aTm.tm_sec, aMilliSecond});
}

String pad(int aValue, int aDigits) {
  String s = IntToStr(aValue);
  if (static_cast<int>(s.size()) < aDigits)
    s.insert(0, static_cast<std::size_t>(aDigits) - s.size(), u'0');
  return s;
}

std::size_t countRun(StringView aFormat, std::size_t aAt) {
  const char16_t c = static_cast<char16_t>(LowerCase(aFormat.substr(aAt, 1))[0]);
  std::size_t n = 0;
  while (aAt + n < aFormat.size() && LowerCase(aFormat.substr(aAt + n, 1))[0] == c)
    ++n;
  return n;
}

// A run of 1..aMaxDigits decimal digits at aAt, moving aAt past it.
std::optional<int> readNumber(StringView aText, std::size_t& aAt, std::size_t aMaxDigits) {
  std::size_t n = 0;
  int value = 0;
  while (aAt + n < aText.size() && n < aMaxDigits && aText[aAt + n] >= u'0' && aText[aAt + n] <= u'9')
    value = value * 10 + (aText[aAt + n++] - u'0');
  if (n == 0 || (aAt + n < aText.size() && aText[aAt + n] >= u'0' && aText[aAt + n] <= u'9'))
    return std::nullopt;
  aAt += n;
  return value;
}

bool skip(StringView aText, std::size_t& aAt, char16_t aSeparator) {
  if (aAt >= aText.size() || aText[aAt] != aSeparator)
    return false;
  ++aAt;
  return true;
}

// The order of day, month and year in a short date format such as "dd/mm/yyyy": 'd', 'm', 'y'.
std::u16string dateOrder(StringView aShortDateFormat) {
  std::u16string order;
  for (char16_t c : LowerCase(aShortDateFormat)) {
    if ((c == u'd' || c == u'm' || c == u'y') && order.find(c) == std::u16string::npos)
      order.push_back(c);
  }
  return order.size() == 3 ? order : u"dmy";
}

// A two-digit year in the hundred years from fifty years before the current one.
int expandYear(int aYear, std::size_t aDigits) {
  if (aDigits > 2)
    return aYear;
  const int centuryBase = DecodeDateTime(Now()).Year - 50;
  aYear += centuryBase / 100 * 100;
  return aYear < centuryBase ? aYear + 100 : aYear;
}

std::optional<TDateTime> readDate(StringView aText, std::size_t& aAt, const TFormatSettings& aSettings) {
  int day = 0;
  int month = 0;
  int year = 0;
  const std::u16string order = dateOrder(aSettings.ShortDateFormat);
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k > 0 && !skip(aText, aAt, aSettings.DateSeparator))
      return std::nullopt;
    const std::size_t start = aAt;
    const auto value = readNumber(aText, aAt, order[k] == u'y' ? 4 : 2);
    const std::size_t digits = aAt - start;
    if (!value || (order[k] == u'y' && digits != 2 && digits != 4))
      return std::nullopt;
    int& field = order[k] == u'd' ? day : order[k] == u'm' ? month : year;
    field = order[k] == u'y' ? expandYear(*value, digits) : *value;
  }
  if (!IsValidDate(year, month, day))
    return std::nullopt;
  return EncodeDate(year, month, day);
}

std::optional<TDateTime> readTime(StringView aText, std::size_t& aAt, const TFormatSettings& aSettings) {
  const auto hour = readNumber(aText, aAt, 2);
  if (!hour || !skip(aText, aAt, aSettings.TimeSeparator))
    return std::nullopt;
  const auto minute = readNumber(aText, aAt, 2);
  std::optional<int> second = 0;
  std::optional<int> ms = 0;
  if (minute && skip(aText, aAt, aSettings.TimeSeparator)) {
    second = readNumber(aText, aAt, 2);
    if (second && skip(aText, aAt, u'.')) {
      const std::size_t start = aAt;
      ms = readNumber(aText, aAt, 3);
      for (std::size_t n = aAt - start; ms && n < 3; ++n)
        *ms *= 10;
    }
  }
  if (!minute || !second || !ms || *hour > 23 || *minute > 59 || *second > 59)
    return std::nullopt;
  return EncodeTime(*hour, *minute, *second, *ms);
}

} // namespace

bool TryStrToDateTime(StringView aText, TDateTime& aValue) {
  const String text = Trim(aText);
  const TFormatSettings settings = FormatSettings();
  std::size_t at = 0;
  const auto date = readDate(text, at, settings);
  if (!date)
    return false;
  std::optional<TDateTime> time = 0.0;
  if (at < text.size()) {
    while (at < text.size() && text[at] == u' ')
      ++at;
    time = readTime(text, at, settings);
  }
  if (!time || at != text.size())
    return false;
  aValue = *date >= 0 ? *date + *time : *date - *time;
  return true;
}

TDateTime StrToDateTime(StringView aText) {
  TDateTime value = 0;
  if (!TryStrToDateTime(aText, value))
    throw EConvertError::CreateFmt(u"'%s' is not a valid date and time", {aText});
  return value;
}

bool IsValidDate(int aYear, int aMonth, int aDay) {
  return aYear >= 1 && aYear <= 9999 && aMonth >= 1 && aMonth <= 12 && aDay >= 1 &&
         aDay <= daysInMonth(aYear, aMonth);
}

TDateTime EncodeDate(int aYear, int aMonth, int aDay) {
  if (!IsValidDate(aYear, aMonth, aDay))
    throw EConvertError(u"Invalid argument to date encode");
  return static_cast<double>(daysFromCivil(aYear, aMonth, aDay) + kUnixEpochOffsetDays);
}

TDateTime EncodeTime(int aHour, int aMinute, int aSecond, int aMilliSecond) {
  if (aHour < 0 || aHour > 23 || aMinute < 0 || aMinute > 59 || aSecond < 0 || aSecond > 59 ||
      aMilliSecond < 0 || aMilliSecond > 999)
    throw EConvertError(u"Invalid argument to time encode");
  return static_cast<double>(((aHour * 60 + aMinute) * 60 + aSecond) * 1000 + aMilliSecond) / kMsPerDay;
}

TDateTime EncodeDateTime(const DateTimeParts& aParts) {
  const TDateTime date = EncodeDate(aParts.Year, aParts.Month, aParts.Day);
  const TDateTime time = EncodeTime(aParts.Hour, aParts.Minute, aParts.Second, aParts.MilliSecond);
  return date >= 0 ? date + time : date - time;
}

DateTimeParts DecodeDateTime(TDateTime aValue) {
  int64_t days = 0;
  int64_t ms = 0;
  splitDateTime(aValue, days, ms);
  DateTimeParts parts;
  civilFromDays(days - kUnixEpochOffsetDays, parts.Year, parts.Month, parts.Day);
  parts.MilliSecond = static_cast<int>(ms % 1000);
  parts.Second = static_cast<int>((ms / 1000) % 60);
  parts.Minute = static_cast<int>((ms / 60000) % 60);
  parts.Hour = static_cast<int>(ms / 3600000);
  return parts;
}

TDateTime SystemTimeToLocalDateTime(std::chrono::system_clock::time_point aTime) {
  const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(aTime.time_since_epoch());
  const std::time_t seconds = static_cast<std::time_t>(std::floor(sinceEpoch.count() / 1000.0));
  const int ms = static_cast<int>(sinceEpoch.count() - static_cast<int64_t>(seconds) * 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  return fromTm(local, ms);
}

TDateTime SystemTimeToUtcDateTime(std::chrono::system_clock::time_point aTime) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(aTime.time_since_epoch()).count();
  const int64_t days = (ms >= 0 ? ms : ms - (kMsPerDay - 1)) / kMsPerDay;
  return joinDateTime(days + kUnixEpochOffsetDays, ms - days * kMsPerDay);
}

std::chrono::system_clock::time_point LocalDateTimeToSystemTime(TDateTime aValue) {
  const DateTimeParts p = DecodeDateTime(aValue);
  std::tm local{};
  local.tm_year = p.Year - 1900;
  local.tm_mon = p.Month - 1;
  local.tm_mday = p.Day;
  local.tm_hour = p.Hour;
  local.tm_min = p.Minute;
  local.tm_sec = p.Second;
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  return std::chrono::system_clock::from_time_t(seconds) + std::chrono::milliseconds(p.MilliSecond);
}

TDateTime Now() { return SystemTimeToLocalDateTime(CurrentClock().Now()); }

String DateToStr(TDateTime aValue) { return FormatDateTime(FormatSettings().ShortDateFormat, aValue); }

String TimeToStr(TDateTime aValue) { return FormatDateTime(FormatSettings().LongTimeFormat, aValue); }

String DateTimeToStr(TDateTime aValue) {
  const DateTimeParts p = DecodeDateTime(aValue);
  const bool midnight = p.Hour == 0 && p.Minute == 0 && p.Second == 0 && p.MilliSecond == 0;
  return midnight ? DateToStr(aValue) : DateToStr(aValue) + u" " + TimeToStr(aValue);
}

String FormatDateTime(StringView aFormat, TDateTime aValue) {
  const DateTimeParts p = DecodeDateTime(aValue);
  const TFormatSettings settings = FormatSettings();
  String out;
  bool afterHour = false;
  std::size_t i = 0;
  while (i < aFormat.size()) {
    const char16_t c = aFormat[i];
    if (c == u'"' || c == u'\'') {
      const std::size_t end = aFormat.find(c, i + 1);
      const std::size_t stop = end == StringView::npos ? aFormat.size() : end;
      out.append(aFormat.substr(i + 1, stop - i - 1));
      i = stop == aFormat.size() ? stop : stop + 1;
      continue;
    }
    const char16_t lower = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    const std::size_t run = (lower >= u'a' && lower <= u'z') ? countRun(aFormat, i) : 1;
    switch (lower) {
    case u'y':
      out += run <= 2 ? pad(p.Year % 100, 2) : pad(p.Year, 4);
      break;
    case u'm':
      if (afterHour)
        out += run >= 2 ? pad(p.Minute, 2) : IntToStr(p.Minute);
      else
        out += run >= 2 ? pad(p.Month, 2) : IntToStr(p.Month);
      break;
    case u'd':
      out += run >= 2 ? pad(p.Day, 2) : IntToStr(p.Day);
      break;
    case u'h':
      out += run >= 2 ? pad(p.Hour, 2) : IntToStr(p.Hour);
      break;
    case u'n':
      out += run >= 2 ? pad(p.Minute, 2) : IntToStr(p.Minute);
      break;
    case u's':
      out += run >= 2 ? pad(p.Second, 2) : IntToStr(p.Second);
      break;
    case u'z':
      out += run >= 3 ? pad(p.MilliSecond, 3) : IntToStr(p.MilliSecond);
      break;
    case u'/':
      out.push_back(settings.DateSeparator);
      break;
    case u':':
      out.push_back(settings.TimeSeparator);
      break;
    default:
      out.append(aFormat.substr(i, run));
      break;
    }
    if (lower == u'h')
      afterHour = true;
    else if (lower >= u'a' && lower <= u'z')
      afterHour = false;
    i += run;
  }
  return out;
}

} // namespace nvs
