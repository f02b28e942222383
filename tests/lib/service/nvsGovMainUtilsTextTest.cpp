// The utility engine's text checks and conversions: regular expressions as PCRE reads them (and their
// failures, never taken for "no match"), the time-zone check, the delimited-list parse, the event-date rule
// and the steps over core's codecs.
#include "lib/service/nvsGovMainUtils.h"

#include "lib/service/nvsRegularExpressions.h"
#include "support/ExpectRaises.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace nvs {
namespace {

TEST(RegexOperations, SearchAsPcreDoesWithTheirOptions) {
  TnvsGovMainUtils utils;
  // The match columns hold the first match's text, empty when there is none. For the empty pattern
  // an empty text is therefore a match, and the is-match columns tell the two apart.
  struct Case {
    String pattern;
    String subject;
    bool isMatch;
    bool isMatchInsensitive;
    String match;
    String matchInsensitive;
    String matchMultiline; // insensitive and multi-line
  };
  const String emoji = u"\U0001F600";
  // Insensitive search folds accented letters too ("ção" finds "ÇÃO"). Multi-line "^" and "$"
  // treat CR LF as a line end, so "Abc" comes back without the CR. "\d+" stops at the first run
  // "1", and "." takes the emoji's two UTF-16 units as one character.
  const Case cases[] = {
      {u"^\\d+$", u"12345", true, true, u"12345", u"12345", u"12345"},
      {u"^\\d+$", u"123a5", false, false, u"", u"", u""},
      {u"abc", u"xABCx", false, true, u"", u"ABC", u"ABC"},
      {u"^abc$", u"x\nABC\ny", false, false, u"", u"", u"ABC"},
      {u"^abc$", u"x\r\nAbc\r\ny", false, false, u"", u"", u"Abc"}, // CR LF lines from Windows hosts
      {u"abc$", u"abc\n", true, true, u"abc", u"abc", u"abc"},      // "$" before a final line break
      {u"\\d+", u"R$ 1.234", true, true, u"1", u"1", u"1"},
      {u"\\w+", u"ação", true, true, u"a", u"a", u"a"}, // \w stays ASCII
      {u"ção", u"AÇÃO", false, true, u"", u"ÇÃO", u"ÇÃO"},
      {u"a.b", u"a" + emoji + u"b", true, true, u"a" + emoji + u"b", u"a" + emoji + u"b",
       u"a" + emoji + u"b"},
      {u"", u"qualquer", true, true, u"", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.pattern + u" ~ " + c.subject));
    EXPECT_EQ(utils.RegexIsMatch(c.pattern, c.subject), c.isMatch);
    EXPECT_EQ(utils.RegexIsMatchInsensitive(c.pattern, c.subject), c.isMatchInsensitive);
    EXPECT_EQ(utils.RegexMatch(c.pattern, c.subject), c.match);
    EXPECT_EQ(utils.RegexMatchInsensitive(c.pattern, c.subject), c.matchInsensitive);
    EXPECT_EQ(utils.RegexMatchInsensitiveMultiline(c.pattern, c.subject), c.matchMultiline);
  }
}

TEST(RegexOperations, FailWithPcresMessageInsteadOfAnsweringNoMatch) {
  TnvsGovMainUtils utils;
  // Offset 4 is the end of "(abc", where the missing parenthesis is found.
  test::ExpectRaises([&] { static_cast<void>(utils.RegexIsMatch(u"(abc", u"abc")); },
                     u"ERegularExpressionError",
                     u"Error in regular expression at offset 4: missing closing parenthesis");
  test::ExpectRaises([&] { static_cast<void>(utils.RegexMatch(u"a{2,1}", u"aa")); },
                     u"ERegularExpressionError",
                     u"Error in regular expression at offset 5: numbers out of order in {} quantifier");
  // Catastrophic backtracking runs into PCRE's limit: a failure, not a "no match" taken for an answer.
  const String aaa(40, u'a');
  for (const auto& [pattern, subject] : {std::pair<String, String>{u"(a+)+$", aaa + u"b"},
                                         {u"^(\\w+\\s?)*$", aaa + u"!"},
                                         {u"^(([a-z])+.)+[A-Z]([a-z])+$", aaa + u"!"}}) {
    SCOPED_TRACE(StringToUtf8(pattern));
    test::ExpectRaises([&, pattern = pattern, subject = subject] {
                         static_cast<void>(utils.RegexIsMatch(pattern, subject));
                       },
                       u"ERegularExpressionError",
                       u"Error matching regular expression: match limit exceeded");
  }
  // The multi-line and replace entry points run into the same limit.
  EXPECT_THROW(static_cast<void>(utils.RegexMatchInsensitiveMultiline(u"(a+)+$", aaa + u"b")),
               ERegularExpressionError);
  EXPECT_THROW(static_cast<void>(utils.RegexReplace(aaa + u"b", u"(a+)+$", u"z")), ERegularExpressionError);
}

// PCRE2 counts its own match limit again at each start position: 16 "a" before each "c" cost some 400 000
// steps per block, far below that limit, and 200 blocks some 80 million in all. The whole search is what
// is bounded, for a match and for a replacement alike; many cheap matches over a long subject still pass.
TEST(RegexOperations, BoundTheWholeSearchNotEachStartPosition) {
  TnvsGovMainUtils utils;
  String blocks;
  // The subject is 200 blocks of 16 "a" and a "c". The closing "cb" puts the only "b" after a "c",
  // so nothing matches and every block is tried in full.
  for (int i = 0; i < 200; ++i)
    blocks += String(16, u'a') + u"c";
  const String subject = blocks + u"cb";
  test::ExpectRaises([&] { static_cast<void>(utils.RegexIsMatch(u"(a+)+b", subject)); },
                     u"ERegularExpressionError", u"Error matching regular expression: match limit exceeded");
  test::ExpectRaises([&] { static_cast<void>(utils.RegexReplace(subject, u"(a+)+b", u"z")); },
                     u"ERegularExpressionError", u"Error matching regular expression: match limit exceeded");
  // One block ending in "b" stays well within the limit and matches whole.
  EXPECT_EQ(utils.RegexMatch(u"(a+)+b", String(16, u'a') + u"b"), String(16, u'a') + u"b");
  // A repeat of one character scans the rest of the subject from every start position between two items.
  const String digits(100000, u'1');
  test::ExpectRaises([&] { static_cast<void>(utils.RegexIsMatch(u"\\d*[xy]", digits)); },
                     u"ERegularExpressionError", u"Error matching regular expression: match limit exceeded");
  // With 2000 digits before an "x" the same pattern still finds its match.
  EXPECT_TRUE(utils.RegexIsMatch(u"\\d*[xy]", String(2000, u'1') + u"x"));
  // A pattern too large to carry the counting callouts still works, as it did without them.
  String alternatives;
  // These are 1500 eight-digit numbers from 10000000 to 10001499, and the subject holds the last
  // one.
  for (int i = 0; i < 1500; ++i)
    alternatives += (i ? u"|" : u"") + Utf8ToString(std::to_string(10000000 + i));
  EXPECT_TRUE(utils.RegexIsMatch(alternatives, u"nota 10001499"));
  String words;
  for (int i = 0; i < 100000; ++i)
    words += u"nota ";
  // 100000 cheap matches over 500000 characters must pass. Each "nota " becomes "nota;", so the
  // length is unchanged.
  const String replaced = utils.RegexReplace(words, u"(\\w+) ", u"$1;");
  EXPECT_EQ(replaced.size(), words.size());
  EXPECT_EQ(replaced.substr(0, 10), u"nota;nota;");
}

TEST(RegexOperations, ReplaceEveryMatchExpandingGroupReferences) {
  TnvsGovMainUtils utils;
  // A lone high surrogate, built with an explicit length.
  const String loneSurrogate(u"a\xD800"
                             u"b",
                             3);
  struct Case {
    String subject, pattern, replacement, expected;
  };
  // $n and ${n} insert groups, $$ gives a dollar sign and $0 the whole match. "x*" matches empty
  // at each of the four positions in "abc", giving "-a-b-c-". The search stays case-sensitive, so
  // ÁGUA is left alone.
  const Case cases[] = {
      {u"2024-01-05", u"(\\d+)-(\\d+)-(\\d+)", u"$3/$2/${1}", u"05/01/2024"},
      {u"a & b &amp; c &#38;", u"&(?!amp;|#)", u"&amp;", u"a &amp; b &amp; c &#38;"},
      {u"abc", u"x*", u"-", u"-a-b-c-"},
      {u"R$ 10", u"R\\$", u"$$", u"$ 10"},
      {u"sem acerto", u"\\d", u"#", u"sem acerto"},
      {u"ÁGUA água", u"água", u"[$0]", u"ÁGUA [água]"},
      {loneSurrogate, u"b", u"c",
       String(u"a\xD800"
              u"c",
              3)}, // what PCRE does not read stays as it was
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.pattern));
    EXPECT_EQ(utils.RegexReplace(c.subject, c.pattern, c.replacement), c.expected);
  }
  // A long result needs a second pass with the size PCRE measured.
  EXPECT_EQ(utils.RegexReplace(String(1000, u'a'), u"a", u"bcd"), [] {
    String s;
    for (int i = 0; i < 1000; ++i)
      s += u"bcd";
    return s;
  }());
  // A reference to a group the pattern does not have raises.
  EXPECT_THROW(static_cast<void>(utils.RegexReplace(u"abc", u"b", u"$9")), ERegularExpressionError);
}

TEST(ValidateTimeZone, TakesWholeHourOffsetsUpToPlusTwelve) {
  TnvsGovMainUtils utils;
  // A zone is accepted when the text ends in one character, a two-digit hour and ":00", and a
  // final line break is allowed as for "$" above. ",05:00" shows the character before the hour
  // need not be a sign.
  for (const char16_t* zone : {u"-03:00", u"+12:00", u"2024-01-05T10:00:00-02:00", u"+00:00", u"-11:00",
                               u",05:00", u"-03:00\n", u"qualquer coisa +10:00"}) {
    SCOPED_TRACE(StringToUtf8(zone));
    EXPECT_TRUE(utils.ValidateTimeZone(zone));
  }
  // These are refused: -12 and +13, which fall outside -11 to +12, minutes other than 00, no
  // character before the hour, a one-digit hour, a trailing space, "Z" and empty text.
  for (const char16_t* zone : {u"-12:00", u"-03:30", u"03:00", u"+13:00", u"", u"-03:00 ", u"-3:00", u"Z"}) {
    SCOPED_TRACE(StringToUtf8(zone));
    EXPECT_FALSE(utils.ValidateTimeZone(zone));
  }
}

std::vector<String> parse(TnvsGovMainUtils& aUtils, const String& aText, const String& aDelimiter) {
  platform::com::VectorStringList list;
  // A leftover entry shows that ParseString clears the list before filling it.
  list.add(u"da chamada anterior");
  aUtils.ParseString(list, aText, aDelimiter);
  return list.items();
}

TEST(ParseString, SplitsStrictlyAtTheDelimiterWithDoubleQuotes) {
  TnvsGovMainUtils utils;
  struct Case {
    String text;
    String delimiter;
    std::vector<String> entries;
  };
  // Fields are neither trimmed nor dropped when empty, so "a;" gives two. Quotes group a field,
  // and a doubled quote stands for one. An unclosed quote runs to the end, and text after a
  // closing quote starts a new entry. A quote inside a field is kept. Only the first character of
  // the delimiter splits, and an empty delimiter splits nothing.
  const Case cases[] = {
      {u"", u";", {}},
      {u"abc", u";", {u"abc"}},
      {u"a;;b", u";", {u"a", u"", u"b"}},
      {u"a;", u";", {u"a", u""}},
      {u";", u";", {u"", u""}},
      {u" a ; b ", u";", {u" a ", u" b "}},
      {u"\"x;y\";z", u";", {u"x;y", u"z"}},
      {u"\"diz \"\"oi\"\"\";", u";", {u"diz \"oi\"", u""}},
      {u"\"aberto;resto", u";", {u"aberto;resto"}},
      {u"\"ab\"cd;e", u";", {u"ab", u"cd", u"e"}},
      {u"a\"b;c", u";", {u"a\"b", u"c"}},
      {u"a,b;c", u",;", {u"a", u"b;c"}},
      {u"a;b", u"", {u"a;b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text + u" / " + c.delimiter));
    EXPECT_EQ(parse(utils, c.text, c.delimiter), c.entries);
  }
}

TEST(FormatEventDate, GivesNowKeepsMaskShapedTextsAndReadsRegionalDates) {
  TnvsGovMainUtils utils;
  test::ScopedTimeZone zone("America/Sao_Paulo");
  // 15:04:05 UTC is 12:04:05 in São Paulo at UTC-3, the time that an empty or blank text yields.
  test::FakeClock clock(test::UtcTime(2026, 12, 13, 15, 4, 5));
  EXPECT_EQ(utils.FormatEventDate(u""), u"2026-12-13T12:04:05");
  EXPECT_EQ(utils.FormatEventDate(u" \t\r\n"), u"2026-12-13T12:04:05");
  // Dates are read day first: "5/1/24 7:05" gives 5 January 2024 at 07:05:00, with 24 taken as
  // 2024 and the missing seconds as zero.
  const std::pair<String, String> converted[] = {
      {u" 2024-02-30T25:61:00\r\n", u"2024-02-30T25:61:00"}, // mask-shaped: returned as it is
      {u"05/01/2024 10:00:00", u"2024-01-05T10:00:00"},
      {u"5/1/24 7:05", u"2024-01-05T07:05:00"},
      {u"05/01/2024", u"2024-01-05T00:00:00"},
  };
  for (const auto& [date, expected] : converted) {
    SCOPED_TRACE(StringToUtf8(date));
    EXPECT_EQ(utils.FormatEventDate(date), expected);
  }
  // These are refused: an offset, a space in place of "T", a one-digit month in the ISO form, and
  // words.
  for (const String date :
       {u"2024-01-05T10:00:00-03:00", u"2024-01-05 10:00:00", u"2024-1-05T10:00:00", u"ontem"}) {
    SCOPED_TRACE(StringToUtf8(date));
    test::ExpectRaises([&] { static_cast<void>(utils.FormatEventDate(date)); }, u"EConvertError",
                       u"'" + date + u"' is not a valid date and time");
  }
}

TEST(TextChecks, PassCoresAnswersThrough) {
  TnvsGovMainUtils utils;
  // Check digits are tested both formatted and bare. A repeated digit fails, and a letter raises a
  // conversion error naming it instead of answering false.
  for (const char16_t* cpf : {u"529.982.247-25", u"52998224725"})
    EXPECT_TRUE(utils.ValidateCPF(cpf));
  for (const char16_t* cpf : {u"529.982.247-26", u"111.111.111-11", u"529.982.247", u""})
    EXPECT_FALSE(utils.ValidateCPF(cpf));
  test::ExpectRaises([&] { static_cast<void>(utils.ValidateCPF(u"52A.982.247-25")); }, u"EConvertError",
                     u"'A' is not a valid integer value");
  EXPECT_TRUE(utils.ValidateCNPJ(u"11.222.333/0001-81"));
  for (const char16_t* cnpj : {u"11.222.333/0001-82", u"11111111111111", u"11.222.333/0001"})
    EXPECT_FALSE(utils.ValidateCNPJ(cnpj));

  EXPECT_TRUE(utils.IsNumber(u"0123"));
  // IsNumber takes only ASCII digits, so Arabic-Indic digits, a leading space and empty text are
  // refused.
  for (const char16_t* text : {u"", u"12a", u" 12", u"\u0661\u0662"})
    EXPECT_FALSE(utils.IsNumber(text));
  EXPECT_EQ(utils.RemoveAccents(u"Ação nº 1ª"), u"Acao no 1a");
  // In "Ação-São" with "ã-", ã loses its accent, the dash is removed, and ç, which is not listed,
  // stays.
  EXPECT_EQ(utils.DynamicRemoveAccents(u"Ação-São", u"ã-"), u"AçaoSao");
  // Czro pads with zeros to the width, and a longer text is left whole.
  EXPECT_EQ(utils.Czro(u"42", 5), u"00042");
  EXPECT_EQ(utils.Czro(u"123456", 5), u"123456");
  // PosStr counts from 1 and answers 0 when the text is absent.
  EXPECT_EQ(utils.PosStr(u"ção", u"Ação"), 2);
  EXPECT_EQ(utils.PosStr(u"x", u"Ação"), 0);
  // The key matches whatever its case, and the value runs from the first "=" to the end of the
  // line.
  EXPECT_EQ(utils.GetValueParam(u"CHAVE=1\r\nnome=Ação=sim", u"NOME"), u"Ação=sim");

  EXPECT_FALSE(utils.isXmlUTF8(u"<a>pure ascii</a>"));
  EXPECT_FALSE(utils.isXmlUTF8(u""));
  EXPECT_FALSE(utils.isXmlUTF8(u"<a>ação</a>"));
  // Only text holding UTF-8 bytes read as Windows-1252 characters, here "Ã§" for ç, counts as
  // UTF-8; ASCII and proper Unicode text do not.
  EXPECT_TRUE(utils.isXmlUTF8(Utf8ToString("<a>a") + AnsiToString("\xC3\xA7") + u"</a>"));
}

TEST(TextConversions, ReadXsdDatesAndJson) {
  TnvsGovMainUtils utils;
  // The offset is not applied: the clock time 10:30 is kept.
  EXPECT_EQ(utils.XsdDateTimeToDateTime(u"2024-01-05T10:30:00-03:00"),
            EncodeDateTime({2024, 1, 5, 10, 30, 0, 0}));
  // -1.25 is 29 December 1899 at 06:00, counted back from the 30 December 1899 origin, with the
  // fraction taking the sign as well.
  EXPECT_DOUBLE_EQ(utils.XsdDateTimeToDateTime(u"1899-12-29T06:00:00Z"), -1.25);
  test::ExpectRaises([&] { static_cast<void>(utils.XsdDateTimeToDateTime(u"ontem")); }, u"Exception",
                     u"aXsdDateTime não está no formato \"[-]YYYY-MM-DDThh:mm:ss.zzzzzzz[Z|(+|-)hh:mm]\".");

  // The key INCLUIR opens the block, the item's field becomes nome=Ação, and SALVAR closes it,
  // each line ending in CR LF.
  EXPECT_EQ(utils.JsonToKv5(u"{\"INCLUIR\":[{\"nome\":\"Ação\"}]}"), u"INCLUIR\r\nnome=Ação\r\nSALVAR\r\n");
  test::ExpectRaises([&] { static_cast<void>(utils.JsonToKv5(u"{")); }, u"Exception", u"Json inválido");
}

} // namespace
} // namespace nvs
