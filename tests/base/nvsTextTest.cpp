// The text conversions: the cp1252 codec, the UTF-8 test and decoder, the repair, and the run-time routines.
#include "base/nvsExceptions.h"
#include "base/nvsText.h"

#include <gtest/gtest.h>

namespace nvs {
namespace {

// Decoding all 256 bytes gives one UTF-16 unit per byte, and encoding them back must return the
// same bytes with lossless set, so even the bytes cp1252 leaves undefined come back as themselves.
TEST(Cp1252, EveryByteRoundTrips) {
  Bytes all;
  for (int b = 0; b < 256; ++b)
    all.push_back(static_cast<char>(b));
  const String text = AnsiToString(all);
  ASSERT_EQ(text.size(), 256u);
  bool lossless = false;
  EXPECT_EQ(StringToAnsi(text, &lossless), all);
  EXPECT_TRUE(lossless);
}

TEST(Cp1252, MapsTheHighRangeAndUndefinedBytes) {
  // The undefined bytes become the control character of the same value, while defined bytes in the
  // high range become their cp1252 characters.
  EXPECT_EQ(AnsiToString("\x80\x81\x8D\x8F\x90\x9D\x9F\xE7"), String(u"\u20AC\u0081\u008D\u008F\u0090\u009D\u0178ç"));
}

TEST(Cp1252, CharactersItLacksBecomeQuestionMarks) {
  bool lossless = true;
  // A BMP character and a surrogate pair each become one question mark, so the output counts
  // characters, not UTF-16 units, and lossless is cleared.
  EXPECT_EQ(StringToAnsi(u"a\u4E2Db\U0001F600c", &lossless), "a?b?c");
  EXPECT_FALSE(lossless);
}

// One row of the grammar table: a label for the trace, the bytes, and whether IsValidUtf8Bytes
// accepts them.
struct Utf8Case {
  const char* name;
  Bytes bytes;
  bool valid;
};

TEST(IsValidUtf8Bytes, FollowsTheGrammarOfTheCodePageRepair) {
  // Empty and pure ASCII input are false, so the test only accepts text that has non-ASCII UTF-8
  // in it. Encoded surrogates are accepted, while overlong forms, code points above the Unicode
  // range and cut or stray continuation bytes are refused.
  const Utf8Case cases[] = {
      {"empty", "", false},
      {"ascii only", "abc", false},
      {"two bytes", "\xC3\xA7", true},
      {"C1 lead is overlong", "\xC1\xA7", false},
      {"E0 needs A0..BF", "\xE0\x9F\x80", false},
      {"E0 A0", "\xE0\xA0\x80", true},
      {"encoded surrogate accepted", "\xED\xA0\x80", true},
      {"three bytes", "\xE2\x82\xAC", true},
      {"F0 needs 90..BF", "\xF0\x8F\x80\x80", false},
      {"four bytes", "\xF0\x9F\x98\x80", true},
      {"F4 above 10FFFF", "\xF4\x90\x80\x80", false},
      {"F5 never leads", "\xF5\x80\x80\x80", false},
      {"cut short", "a\xC3", false},
      {"lone continuation", "\x80", false},
      {"cp1252 c-cedilla", "\xE7", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsValidUtf8Bytes(c.bytes), c.valid);
  }
}

TEST(Utf8ToString, ReplacesEachMaximalIllFormedSubpart) {
  // A truncated three-byte sequence becomes one U+FFFD as a whole, while C0 AF gives two, since C0
  // never starts a valid sequence and its continuation then stands alone.
  EXPECT_EQ(Utf8ToString("a\xE2\x82" "b"), String(u"a\uFFFDb"));
  EXPECT_EQ(Utf8ToString("\xC0\xAF"), String(u"\uFFFD\uFFFD"));
  EXPECT_EQ(Utf8ToString("\xF0\x9F\x98\x80"), String(u"\U0001F600"));
  // A CESU-8 pair becomes a real surrogate pair.
  EXPECT_EQ(Utf8ToString("\xED\xA0\xBD\xED\xB8\x80"), String(u"\U0001F600"));
}

// Cutting at every position, and feeding one byte at a time, must match the whole decode. The
// decoder therefore carries a partial sequence across appends. The x already in out shows that it
// appends rather than overwrites.
TEST(Utf8PieceDecoder, AnyCutIntoPiecesDecodesAsTheWholeText) {
  const std::string texts[] = {
      "plain ASCII",
      "a\xC3\xA7\xC3\xA3o \xE2\x82\xAC \xF0\x9F\x98\x80!",                 // 2-, 3- and 4-byte sequences
      "a\xE2\x82" "b\xC0\xAF\xE0\x80\xF8\x80\x80\xED\xA0\xBD\xED\xB8\x80", // ill-formed subparts, surrogates
      "ends inside a sequence \xF0\x9F\x98",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const String whole = Utf8ToString(text);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      String out = u"x";
      Utf8PieceDecoder decoder(out);
      decoder.append(BytesView(text).substr(0, cut));
      decoder.append(BytesView(text).substr(cut));
      // finish must emit whatever a sequence still open at the end becomes, as in the last sample.
      decoder.finish();
      EXPECT_EQ(out, u"x" + whole) << "cut at " << cut;
    }
    String bytewise;
    Utf8PieceDecoder decoder(bytewise);
    for (char c : text)
      decoder.append(BytesView(&c, 1));
    decoder.finish();
    EXPECT_EQ(bytewise, whole);
  }
}

TEST(StringToUtf8, RoundTripsAndReplacesLoneSurrogates) {
  const String text = u"Exceção \u20AC \U0001F600";
  EXPECT_EQ(Utf8ToString(StringToUtf8(text)), text);
  // A lone high surrogate is written as the UTF-8 form of U+FFFD.
  EXPECT_EQ(StringToUtf8(String(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(RepairUtf8, RepairsMojibakeAndLeavesEverythingElse) {
  // UTF-8 bytes read as cp1252 give mojibake, which IsUtf8Text detects and RepairUtf8 turns back
  // into the intended characters.
  const String mojibake = AnsiToString("Exce\xC3\xA7\xC3\xA3o");
  EXPECT_TRUE(IsUtf8Text(mojibake));
  EXPECT_EQ(RepairUtf8(mojibake), u"Exceção");

  // Correct, ASCII and empty texts stay as they are; the last row shows that one character outside
  // cp1252 leaves a text alone even beside a UTF-8-like pair.
  const String unchanged[] = {u"", u"plain ascii", u"Exceção", u"mixed \u4E2D \u00C3\u00A7"};
  for (const auto& text : unchanged) {
    EXPECT_FALSE(IsUtf8Text(text));
    EXPECT_EQ(RepairUtf8(text), text);
  }
}

TEST(TextRoutines, TrimCaseAndSearchBehaveAsTheRunTime) {
  // Trim removes leading and trailing control characters as well as blanks, \x01 included.
  EXPECT_EQ(Trim(u" \t\r\n x y \x01"), u"x y");
  // UpperCase changes ASCII letters only, while the Ansi versions also map accented and other
  // Latin letters; SameText likewise folds ASCII case only.
  EXPECT_EQ(UpperCase(u"ação"), u"AçãO");
  EXPECT_EQ(AnsiUpperCase(u"ação ÿ ł"), u"AÇÃO Ÿ Ł");
  EXPECT_EQ(AnsiLowerCase(u"AÇÃO Ÿ Ł"), u"ação ÿ ł");
  EXPECT_TRUE(SameText(u"Wininet", u"WININET"));
  EXPECT_FALSE(SameText(u"ç", u"Ç"));
  // Pos counts from 1, the third argument is the 1-based start, and an empty needle gives 0.
  EXPECT_EQ(Pos(u"b", u"abcb"), 2u);
  EXPECT_EQ(Pos(u"b", u"abcb", 3), 4u);
  EXPECT_EQ(Pos(u"", u"abc"), 0u);
  EXPECT_FALSE(Contains(u"abc", u""));
  // The last argument makes the match ignore case, so both X and x are replaced.
  EXPECT_EQ(StringReplace(u"aXbxc", u"x", u"-", true), u"a-b-c");
}

// Hex takes a $, 0x or x prefix and wraps into the signed range, so $FFFFFFFF is -1 while decimal
// 2147483648 is refused; leading blanks are allowed, trailing ones are not.
TEST(StrToInt, ReadsIntegersAsTheRunTime) {
  struct Case {
    const char16_t* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {u"42", true, 42},      {u"  -7", true, -7},        {u"+3", true, 3},
      {u"$1F", true, 31},     {u"0x10", true, 16},        {u"x10", true, 16},
      {u"$FFFFFFFF", true, -1}, {u"2147483647", true, 2147483647}, {u"-2147483648", true, INT32_MIN},
      {u"2147483648", false, 0}, {u"", false, 0},        {u"12 ", false, 0},
      {u"1a", false, 0},       {u"-", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    int32_t value = 0;
    EXPECT_EQ(TryStrToInt(c.text, value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
  try {
    StrToInt(u"abc");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'abc' is not a valid integer value");
    // ClassName gives the exception's run-time class name.
    EXPECT_EQ(String(e.ClassName()), u"EConvertError");
  }
}

} // namespace
} // namespace nvs
