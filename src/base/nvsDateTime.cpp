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

// 24 * 60 * 60 * 1000 milliseconds.
constexpr int64_t kMsPerDay = 86400000;
// Days from 1970-01-01 back to 1899-12-30.
constexpr int64_t kUnixEpochOffsetDays = 25569;

// Days since 1970-01-01 of a civil date (proleptic Gregorian), after H. Hinnant's algorithm.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months 13 and 14 of the year before, so a leap day falls at the
  // end of the shifted year; era is the 400-year cycle, floored for negative years.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March: 1 March is 0 and 1 January is (153 * 10 + 2) / 5 = 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01 to 1970-01-01: for 1970-01-01, era 4, yoe 369 and doy
  // 306 give 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil: z = 0 gives 1970-01-01.
void civilFromDays(int64_t z, int& aYear, int& aMonth, int& aDay) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  aDay = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  aMonth = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // The shifted year starts in March, so January and February belong to the next civil year.
  aYear = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (aMonth <= 2));
}

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // aMonth must be 1 to 12; February has 29 days in years such as 2000, but not in 1900.
  return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// Splits a date into whole days since 1899-12-30 and milliseconds into the day.
void splitDateTime(TDateTime aValue, int64_t& aDays, int64_t& aMs) {
  // Whole days are truncated toward zero and the fraction taken by its size: -1.25 gives -1 day
  // and 21600000 ms, 06:00.
  aDays = static_cast<int64_t>(std::trunc(aValue));
  aMs = std::llround(std::fabs(aValue - std::trunc(aValue)) * kMsPerDay);
  // Rounding can reach a full day, as for a fraction of 0.9999999999; the day carries away from
  // zero, keeping ms below kMsPerDay.
  if (aMs >= kMsPerDay) {
    aMs -= kMsPerDay;
    aDays += aValue < 0 ? -1 : 1;
  }
}

TDateTime joinDateTime(int64_t aDays, int64_t aMs) {
  const double fraction = static_cast<double>(aMs) / kMsPerDay;
  // The inverse of splitDateTime: negative days subtract the fraction, so -1 day and 06:00 give
  // -1.25.
  return aDays >= 0 ? aDays + fraction : aDays - fraction;
}

TDateTime fromTm(const std::tm& aTm, int aMilliSecond) {
  // tm counts years from 1900 and months from 0; a leap second of 60 becomes 59 because EncodeTime
  // refuses 60.
  return EncodeDateTime({aTm.tm_year + 1900, aTm.tm_mon + 1, aTm.tm_mday, aTm.tm_hour, aTm.tm_min,
                         aTm.tm_sec == 60 ? 59 : aTm.tm_sec, aMilliSecond});
}

// Zero-pads to at least aDigits and never cuts: pad(7, 2) is "07", pad(2024, 2) stays "2024".
String pad(int aValue, int aDigits) {
  String s = IntToStr(aValue);
  if (static_cast<int>(s.size()) < aDigits)
    s.insert(0, static_cast<std::size_t>(aDigits) - s.size(), u'0');
  return s;
}

// Length of the run of one letter from aAt, in either case: "yyYY/mm" from 0 gives 4.
std::size_t countRun(StringView aFormat, std::size_t aAt) {
  const char16_t c = static_cast<char16_t>(LowerCase(aFormat.substr(aAt, 1))[0]);
  std::size_t n = 0;
  while (aAt + n < aFormat.size() && LowerCase(aFormat.substr(aAt + n, 1))[0] == c)
    ++n;
  return n;
}

// Reads the pieces of a regional date-time text left to right.
class DateTimeScanner {
public:
  explicit DateTimeScanner(StringView aText) : text_(aText) {}
  bool atEnd() const { return at_ == text_.size(); }
  std::size_t position() const { return at_; }
  void rewind(std::size_t aPosition) { at_ = aPosition; }

  /// One to aMaxDigits decimal digits; aDigits receives how many were read.
  bool number(std::size_t aMaxDigits, int& aValue, std::size_t& aDigits) {
    aValue = 0;
    aDigits = 0;
    while (!atEnd() && aDigits < aMaxDigits && text_[at_] >= u'0' && text_[at_] <= u'9') {
      aValue = aValue * 10 + (text_[at_++] - u'0');
      ++aDigits;
    }
    return aDigits > 0;
  }
  bool number(std::size_t aMaxDigits, int& aValue) {
    std::size_t digits = 0;
    return number(aMaxDigits, aValue, digits);
  }
  bool skip(char16_t aCharacter) {
    if (atEnd() || text_[at_] != aCharacter)
      return false;
    ++at_;
    return true;
  }
  // True only when at least one blank was passed, which a date followed by a time needs.
  bool skipBlanks() {
    const std::size_t start = at_;
    while (!atEnd() && text_[at_] == u' ')
      ++at_;
    return at_ > start;
  }

private:
  StringView text_;
  std::size_t at_ = 0;
};

// The order of day, month and year in a short date format by the first letter of each: "dmy" for dd/mm/yyyy.
String dateFieldOrder(StringView aShortDateFormat) {
  // "yyyy-MM-dd" gives "ymd"; a format missing any of the three letters falls back to "dmy".
  String order;
  for (char16_t c : LowerCase(aShortDateFormat))
    if ((c == u'd' || c == u'm' || c == u'y') && order.find(c) == String::npos)
      order.push_back(c);
  return order.size() == 3 ? order : String(u"dmy");
}

// A year written with one or two digits lies in the century window of 50 years before the current year.
int windowedYear(int aYear, std::size_t aDigits) {
  if (aDigits > 2)
    return aYear;
  const int pivot = DecodeDateTime(Now()).Year - 50;
  const int year = aYear + pivot - pivot % 100;
  return year < pivot ? year + 100 : year;
}

// Fields are parted by DateSeparator alone; the year takes up to 4 digits, day and month up to 2.
// On any failure aDate is left untouched.
bool scanDate(DateTimeScanner& aScanner, const TFormatSettings& aSettings, TDateTime& aDate) {
  int values[3] = {};
  std::size_t yearDigits = 0;
  const String order = dateFieldOrder(aSettings.ShortDateFormat);
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0 && !aScanner.skip(aSettings.DateSeparator))
      return false;
    std::size_t digits = 0;
    if (!aScanner.number(order[i] == u'y' ? 4 : 2, values[i], digits))
      return false;
    if (order[i] == u'y')
      yearDigits = digits;
  }
  int year = 0, month = 0, day = 0;
  for (std::size_t i = 0; i < 3; ++i)
    (order[i] == u'y' ? year : order[i] == u'm' ? month : day) = values[i];
  year = windowedYear(year, yearDigits);
  if (!IsValidDate(year, month, day))
    return false;
  aDate = EncodeDate(year, month, day);
  return true;
}

bool scanTime(DateTimeScanner& aScanner, const TFormatSettings& aSettings, TDateTime& aTime) {
  int hour = 0, minute = 0, second = 0, milliSecond = 0;
  if (!aScanner.number(2, hour) || !aScanner.skip(aSettings.TimeSeparator) || !aScanner.number(2, minute))
    return false;
  if (aScanner.skip(aSettings.TimeSeparator)) {
    if (!aScanner.number(2, second))
      return false;
    std::size_t digits = 0;
    if (aScanner.skip(u'.')) {
      // The fraction follows a '.' whatever the settings, and is scaled to milliseconds: ".5"
      // gives 500 and ".05" gives 50.
      if (!aScanner.number(3, milliSecond, digits))
        return false;
      for (; digits < 3; ++digits)
        milliSecond *= 10;
    }
  }
  // Checked here so an out-of-range hour such as 24 fails the scan instead of throwing from
  // EncodeTime.
  if (hour > 23 || minute > 59 || second > 59)
    return false;
  aTime = EncodeTime(hour, minute, second, milliSecond);
  return true;
}

} // namespace

// Years 1 to 9999 only.
bool IsValidDate(int aYear, int aMonth, int aDay) {
  return aYear >= 1 && aYear <= 9999 && aMonth >= 1 && aMonth <= 12 && aDay >= 1 &&
         aDay <= daysInMonth(aYear, aMonth);
}

TDateTime EncodeDate(int aYear, int aMonth, int aDay) {
  if (!IsValidDate(aYear, aMonth, aDay))
    throw EConvertError(u"Invalid argument to date encode");
  // 1899-12-30 is -25569 days from 1970-01-01, so it encodes as 0.
  return static_cast<double>(daysFromCivil(aYear, aMonth, aDay) + kUnixEpochOffsetDays);
}

TDateTime EncodeTime(int aHour, int aMinute, int aSecond, int aMilliSecond) {
  if (aHour < 0 || aHour > 23 || aMinute < 0 || aMinute > 59 || aSecond < 0 || aSecond > 59 ||
      aMilliSecond < 0 || aMilliSecond > 999)
    throw EConvertError(u"Invalid argument to time encode");
  // 06:00 is 21600000 ms, a fraction of 0.25.
  return static_cast<double>(((aHour * 60 + aMinute) * 60 + aSecond) * 1000 + aMilliSecond) / kMsPerDay;
}

TDateTime EncodeDateTime(const DateTimeParts& aParts) {
  const TDateTime date = EncodeDate(aParts.Year, aParts.Month, aParts.Day);
  const TDateTime time = EncodeTime(aParts.Hour, aParts.Minute, aParts.Second, aParts.MilliSecond);
  // Before day 0 the time is subtracted so it still counts forward: day -1 at 06:00 gives -1.25.
  return date >= 0 ? date + time : date - time;
}

DateTimeParts DecodeDateTime(TDateTime aValue) {
  int64_t days = 0;
  int64_t ms = 0;
  splitDateTime(aValue, days, ms);
  DateTimeParts parts;
  // civilFromDays counts from 1970-01-01, so the 1899-12-30 offset is taken off first.
  civilFromDays(days - kUnixEpochOffsetDays, parts.Year, parts.Month, parts.Day);
  parts.MilliSecond = static_cast<int>(ms % 1000);
  parts.Second = static_cast<int>((ms / 1000) % 60);
  parts.Minute = static_cast<int>((ms / 60000) % 60);
  // ms stays below kMsPerDay, so the hour is 0 to 23.
  parts.Hour = static_cast<int>(ms / 3600000);
  return parts;
}

TDateTime SystemTimeToLocalDateTime(std::chrono::system_clock::time_point aTime) {
  const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(aTime.time_since_epoch());
  // Floored so the milliseconds stay 0 to 999 before 1970: -1500 ms gives -2 seconds and 500 ms.
  const std::time_t seconds = static_cast<std::time_t>(std::floor(sinceEpoch.count() / 1000.0));
  const int ms = static_cast<int>(sinceEpoch.count() - static_cast<int64_t>(seconds) * 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  return fromTm(local, ms);
}

TDateTime SystemTimeToUtcDateTime(std::chrono::system_clock::time_point aTime) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(aTime.time_since_epoch()).count();
  // Floor division for times before 1970: -1 ms gives day -1 and 86399999 ms into it.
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
  // -1 lets mktime decide whether daylight saving applies at that local time.
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  return std::chrono::system_clock::from_time_t(seconds) + std::chrono::milliseconds(p.MilliSecond);
}

// Goes through CurrentClock, so a clock installed by a test sets "now".
TDateTime Now() { return SystemTimeToLocalDateTime(CurrentClock().Now()); }

String DateToStr(TDateTime aValue) { return FormatDateTime(FormatSettings().ShortDateFormat, aValue); }

String TimeToStr(TDateTime aValue) { return FormatDateTime(FormatSettings().LongTimeFormat, aValue); }

String DateTimeToStr(TDateTime aValue) {
  const DateTimeParts p = DecodeDateTime(aValue);
  const bool midnight = p.Hour == 0 && p.Minute == 0 && p.Second == 0 && p.MilliSecond == 0;
  // A value at exactly midnight is written as the date alone.
  return midnight ? DateToStr(aValue) : DateToStr(aValue) + u" " + TimeToStr(aValue);
}

// Quoted text is copied as is, and an unclosed quote runs to the end; letters are read as runs;
// '/' and ':' become the settings' separators. With '/' and ':' as separators, "dd/mm/yyyy hh:nn"
// formats 1.25 as "31/12/1899 06:00".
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
      // One or two 'y' give the last two digits of the year, three or more all four.
      out += run <= 2 ? pad(p.Year % 100, 2) : pad(p.Year, 4);
      break;
    case u'm':
      // 'm' means minutes only right after an 'h' run; the ':' between them is no letter and keeps
      // afterHour set, so "hh:mm" gives minutes.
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
      // Fewer than three 'z' give the milliseconds unpadded.
      out += run >= 3 ? pad(p.MilliSecond, 3) : IntToStr(p.MilliSecond);
      break;
    case u'/':
      out.push_back(settings.DateSeparator);
      break;
    case u':':
      out.push_back(settings.TimeSeparator);
      break;
    default:
      // An unknown letter is copied as its whole run, any other character alone.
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

// A date, optionally followed by blanks and a time, is tried first; failing that, a time alone
// from the start, which gives a value on day 0. aValue changes only on success.
bool TryStrToDateTime(StringView aText, TDateTime& aValue) {
  const String text = Trim(aText);
  const TFormatSettings settings = FormatSettings();
  DateTimeScanner scanner(text);
  TDateTime date = 0;
  TDateTime time = 0;
  if (scanDate(scanner, settings, date)) {
    // After a date, the text must end or go on with blanks and a valid time.
    if (!scanner.atEnd() && !(scanner.skipBlanks() && scanTime(scanner, settings, time)))
      return false;
  } else {
    scanner.rewind(0);
    if (!scanTime(scanner, settings, time))
      return false;
  }
  if (!scanner.atEnd())
    return false;
  // Same sign rule as EncodeDateTime.
  aValue = date >= 0 ? date + time : date - time;
  return true;
}

TDateTime StrToDateTime(StringView aText) {
  TDateTime value = 0;
  if (!TryStrToDateTime(aText, value))
    throw EConvertError::CreateFmt(u"'%s' is not a valid date and time", {String(aText)});
  return value;
}

} // namespace nvs
