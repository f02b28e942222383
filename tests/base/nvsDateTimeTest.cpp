// OLE dates, local-time conversion and the date texts.
#include "base/nvsDateTime.h"
#include "base/nvsExceptions.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

namespace nvs {
namespace {

// Checks OLE date arithmetic, the local-time conversions under a fixed zone and clock, and the
// date texts, both with the default regional settings and with changed ones. FakeClock and
// ScopedTimeZone hold only for the scope of the test. The parsing tests also fix the clock,
// because two-digit years are read relative to the current year.
TEST(TDateTime, EncodesAndDecodesOleDates) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(EncodeDate(2026, 12, 13), 46369.0);
  // Day 0 is 30/12/1899, so 1/1/1900 is day 2. A negative value carries its time fraction with the
  // same sign, so 29/12/1899 06:00 is day -1 minus 0.25. Decoding -1.25 gives back the 29th at
  // hour 6.
  EXPECT_DOUBLE_EQ(EncodeDateTime({1899, 12, 29, 6, 0, 0, 0}), -1.25);
  const DateTimeParts p = DecodeDateTime(-1.25);
  EXPECT_EQ(p.Day, 29);
  EXPECT_EQ(p.Hour, 6);
  // The last millisecond of the 2024 leap day survives a round trip, while 29/02/2023 and hour 24
  // throw EConvertError.
  const DateTimeParts q = DecodeDateTime(EncodeDateTime({2024, 2, 29, 23, 59, 59, 999}));
  EXPECT_EQ(q.Year, 2024);
  EXPECT_EQ(q.Month, 2);
  EXPECT_EQ(q.Day, 29);
  EXPECT_EQ(q.MilliSecond, 999);
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
}

TEST(TDateTime, FollowsTheLocalTimeZoneAndTheClock) {
  test::ScopedTimeZone zone("America/Sao_Paulo");
  test::FakeClock clock(test::UtcTime(2026, 12, 13, 15, 4, 5));
  // The fake UTC clock reads 15:04:05, and Now() is local time in a zone three hours behind, so
  // 12:04. Both conversions lead back to the clock's UTC reading.
  const DateTimeParts p = DecodeDateTime(Now());
  EXPECT_EQ(p.Hour, 12);
  EXPECT_EQ(p.Minute, 4);
  EXPECT_EQ(LocalDateTimeToSystemTime(Now()), clock.Now());
  EXPECT_EQ(DecodeDateTime(SystemTimeToUtcDateTime(clock.Now())).Hour, 15);
}

TEST(DateTimeToStr, UsesTheBrazilianSettingsAndOmitsMidnight) {
  // Midnight drops the time part. In the format strings, nn and an mm right after hh are minutes,
  // a lone m is the month, zzz pads milliseconds to three digits and quoted text is copied as is.
  EXPECT_EQ(DateTimeToStr(EncodeDateTime({2026, 3, 4, 5, 6, 7, 0})), u"04/03/2026 05:06:07");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2026, 3, 4)), u"04/03/2026");
  EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd-hh-nn-ss-zzz", EncodeDateTime({2026, 3, 4, 5, 6, 7, 8})),
            u"2026-03-04-05-06-07-008");
  EXPECT_EQ(FormatDateTime(u"hh:mm 'dd' d/m/yy", EncodeDateTime({2026, 3, 4, 5, 6, 7, 8})), u"05:06 dd 4/3/26");
}

TEST(StrToDateTime, ReadsTheRegionalDateAndTimeAndNothingElse) {
  test::FakeClock clock(test::UtcTime(2026, 6, 1, 12));
  struct Case {
    const char16_t* text;
    DateTimeParts parts;
  };
  const Case accepted[] = {
      {u"05/01/2024 10:00:00", {2024, 1, 5, 10, 0, 0, 0}},
      {u"  5/1/2024  ", {2024, 1, 5, 0, 0, 0, 0}},
      {u"29/02/2024 23:59:59.5", {2024, 2, 29, 23, 59, 59, 500}},
      {u"31/12/76 7:05", {1976, 12, 31, 7, 5, 0, 0}},  // two-digit years: 1976..2075 seen from 2026
      {u"31/12/75", {2075, 12, 31, 0, 0, 0, 0}},
      {u"1/1/77", {1977, 1, 1, 0, 0, 0, 0}},
      {u"10:30", {1899, 12, 30, 10, 30, 0, 0}},
      {u"01/01/0100 00:00:01", {100, 1, 1, 0, 0, 1, 0}},
  };
  for (const Case& c : accepted) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(StrToDateTime(c.text), EncodeDateTime(c.parts));
  }
  // A time alone lands on day 0 at 10.5/24 of a day, which is 0.4375.
  EXPECT_EQ(StrToDateTime(u"10:30"), 0.4375);
  for (const char16_t* text : {u"", u"2024-01-05T10:00:00-03:00", u"30/02/2024", u"05/01/2024T10:00",
                               u"05/01/2024 10", u"05/01/2024 24:00", u"05-01-2024", u"05/01", u"05/01/2024 10:00 x",
                               u"10:60", u"ontem"}) {
    SCOPED_TRACE(StringToUtf8(text));
    TDateTime value = 0;
    // Each rejected text must fail TryStrToDateTime and also make StrToDateTime throw
    // EConvertError with the text quoted in its message.
    EXPECT_FALSE(TryStrToDateTime(text, value));
    try {
      StrToDateTime(text);
      ADD_FAILURE() << "nothing raised";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), u"'" + String(text) + u"' is not a valid date and time");
    }
  }
  // Other settings change the separators and the order.
  TFormatSettings american = FormatSettings();
  american.ShortDateFormat = u"mm-dd-yyyy";
  american.DateSeparator = u'-';
  american.TimeSeparator = u'.';
  // With mm-dd-yyyy as the short format, "01-05-2024" reads as 5 January. The settings are
  // replaced by default-constructed ones before the check, so later tests do not inherit them.
  SetFormatSettings(american);
  const TDateTime read = StrToDateTime(u"01-05-2024 10.15");
  SetFormatSettings(TFormatSettings{});
  EXPECT_EQ(read, EncodeDateTime({2024, 1, 5, 10, 15, 0, 0}));
}

TEST(StrToDateTime, ReadsDayMonthYearAndAnOptionalTime) {
  test::FakeClock clock(test::UtcTime(2026, 12, 13, 15, 4, 5));
  struct Case {
    const char16_t* text;
    DateTimeParts parts;
  };
  const Case accepted[] = {
      {u"15/01/2024", {2024, 1, 15, 0, 0, 0, 0}},
      {u" 5/1/2024 ", {2024, 1, 5, 0, 0, 0, 0}},
      {u"15/01/24", {2024, 1, 15, 0, 0, 0, 0}},
      {u"15/01/76", {1976, 1, 15, 0, 0, 0, 0}},
      {u"15/01/75", {2075, 1, 15, 0, 0, 0, 0}},
      {u"15/01/2024 13:45", {2024, 1, 15, 13, 45, 0, 0}},
      {u"15/01/2024 13:45:30", {2024, 1, 15, 13, 45, 30, 0}},
      {u"15/01/2024 13:45:30.5", {2024, 1, 15, 13, 45, 30, 500}},
      {u"30/12/1899 06:00:00", {1899, 12, 30, 6, 0, 0, 0}},
  };
  for (const Case& c : accepted) {
    SCOPED_TRACE(StringToUtf8(c.text));
    TDateTime value = -1;
    // The value starts at -1, so one that TryStrToDateTime left untouched cannot pass the
    // comparison.
    ASSERT_TRUE(TryStrToDateTime(c.text, value));
    EXPECT_DOUBLE_EQ(value, EncodeDateTime(c.parts));
  }
  for (const char16_t* text : {u"", u"2024-01-15", u"15/01", u"31/02/2024", u"15/13/2024",
                               u"15/01/2024 25:00", u"15/01/2024 10", u"15/01/2024x", u"abc", u"15.01.2024"}) {
    SCOPED_TRACE(StringToUtf8(text));
    TDateTime value = 7;
    EXPECT_FALSE(TryStrToDateTime(text, value));
    // A failed read leaves the output argument at its earlier value, 7.
    EXPECT_EQ(value, 7);
  }
  try {
    StrToDateTime(u"2024-01-15");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'2024-01-15' is not a valid date and time");
  }
}

} // namespace
} // namespace nvs
