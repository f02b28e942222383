// Entity escaping: tables of texts in both directions, malformed references and large inputs.
#include "lib/core/nvsEscUn.h"

#include "base/nvsExceptions.h"
#include "lib/core/nvsStringList.h"

#include <gtest/gtest.h>

namespace nvs {
namespace {

struct Case {
  String input;
  String expected;
};

String escaped(String aText) {
  TnvsEscUn::escape(aText);
  return aText;
}

String unescaped(String aText) {
  TnvsEscUn::unescape(aText);
  return aText;
}

TEST(TnvsEscUn, EscapeTurnsCharactersAndBareAmpersandsIntoReferences) {
  const Case cases[] = {
      {u"a&b", u"a&amp;b"},
      {u"a&lt;b", u"a&lt;b"},
      {u"&gt;&amp;&quot;&apos;", u"&gt;&amp;&quot;&apos;"},
      {u"&aacute;", u"&#225;"},
      {u"&AElig;&szlig;&copy;&reg;", u"&#198;&#223;&#169;&#174;"},
      {u"&#233;", u"&#233;"},
      {u"&#x41;&#junk", u"&#x41;&#junk"}, // numeric references are never checked
      {u"fim&", u"fim&amp;"},
      {u"é", u"&#233;"},
      {u"Ação", u"A&#231;&#227;o"},
      {u"&foo;", u"&amp;foo;"},
      {u"&amp;lt;", u"&amp;lt;"},
      {u"&nbsp;", u"&amp;nbsp;"}, // not in escape's table
      {u"&Aacute", u"&amp;Aacute"},
      {u"&AACUTE;", u"&amp;AACUTE;"}, // names are case-sensitive
      {u"&x&lt;", u"&amp;x&lt;"},     // a name counts only from the "&" that starts it
      {u"&aacute;&eacute;", u"&#225;&#233;"},
      {u"<a b=\"c\">'d'</a>", u"<a b=\"c\">'d'</a>"},
      {u"€\u0081\u00ff\u0100", u"&#8364;&#129;&#255;&#256;"},
      {u"α", u"&#945;"},
      {u"\U0001F600", u"&#128512;"}, // one reference for the pair, not two halves
      {String(1, char16_t(0xD83D)) + u"x", u"&#65533;x"},
      {u"x" + String(1, char16_t(0xDE00)), u"x&#65533;"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.input));
    EXPECT_EQ(escaped(c.input), c.expected);
  }
}

TEST(TnvsEscUn, EscapeKnowsExactlyTheLatin1Table) {
  const struct {
    const char16_t* name;
    int codePoint;
  } names[] = {
      // clang-format off
      {u"aacute", 225}, {u"Aacute", 193}, {u"acirc", 226}, {u"Acirc", 194}, {u"agrave", 224},
      {u"Agrave", 192}, {u"atilde", 227}, {u"Atilde", 195}, {u"aring", 229}, {u"Aring", 197},
      {u"auml", 228},   {u"Auml", 196},   {u"aelig", 230}, {u"AElig", 198}, {u"ccedil", 231},
      {u"Ccedil", 199}, {u"eacute", 233}, {u"Eacute", 201}, {u"ecirc", 234}, {u"Ecirc", 202},
      {u"egrave", 232}, {u"Egrave", 200}, {u"euml", 235},  {u"Euml", 203},  {u"eth", 240},
      {u"ETH", 208},    {u"iacute", 237}, {u"Iacute", 205}, {u"icirc", 238}, {u"Icirc", 206},
      {u"igrave", 236}, {u"Igrave", 204}, {u"iuml", 239},  {u"Iuml", 207},  {u"oacute", 243},
      {u"Oacute", 211}, {u"ocirc", 244},  {u"Ocirc", 212}, {u"otilde", 245}, {u"Otilde", 213},
      {u"ograve", 242}, {u"Ograve", 210}, {u"oslash", 248}, {u"Oslash", 216}, {u"ouml", 246},
      {u"Ouml", 214},   {u"uacute", 250}, {u"Uacute", 218}, {u"ucirc", 251}, {u"Ucirc", 219},
      {u"ugrave", 249}, {u"Ugrave", 217}, {u"uuml", 252},  {u"Uuml", 220},  {u"ntilde", 241},
      {u"Ntilde", 209}, {u"yacute", 253}, {u"Yacute", 221}, {u"thorn", 254}, {u"THORN", 222},
      {u"reg", 174},    {u"copy", 169},   {u"szlig", 223},
      // clang-format on
  };
  static_assert(std::size(names) == 63);
  for (const auto& n : names) {
    const String reference = u"&" + String(n.name) + u";";
    SCOPED_TRACE(StringToUtf8(reference));
    EXPECT_EQ(escaped(reference), u"&#" + IntToStr(n.codePoint) + u";");
    EXPECT_EQ(unescaped(reference), String(1, static_cast<char16_t>(n.codePoint)));
    EXPECT_EQ(escaped(String(1, static_cast<char16_t>(n.codePoint))), u"&#" + IntToStr(n.codePoint) + u";");
  }
}

TEST(TnvsEscUn, UnescapeTurnsReferencesIntoCharacters) {
  const Case cases[] = {
      {u"&lt;b&gt;", u"<b>"},
      {u"&#65;&#x42;&#X43;&#$44;&#0x45;&#0X46;", u"ABCDEF"},
      {u"x&# 65;", u"xA"}, // leading blanks, as the run-time reads integers
      {u"x&nbsp;y", u"x y"},
      {u"&apos;&quot;&amp;", u"'\"&"},
      {u"&copy; &Ccedil;", u"© Ç"},
      {u"&amp;lt;", u"&lt;"},
      {u"a&foo;b", u"ab"}, // a well-formed unknown reference is dropped
      {u"a&AMP;b", u"ab"}, // names are case-sensitive
      {u"&#128512;", u"\U0001F600"},
      {u"&#x10FFFF;", u"\U0010FFFF"},
      {u"&#65535;", String(1, char16_t(0xFFFF))},
      {u"a&#x110000;b", u"a\uFFFDb"},
      {u"a&#-1;b", u"a\uFFFDb"},
      {u"a&#$FFFFFFFF;b", u"a\uFFFDb"},
      {u"a&#0;x", u"a" + String(1, u'\0') + u"x"},
      {u"Tom & Jerry; x", u"Tom & Jerry; x"}, // not shaped like a reference: kept
      {u"a &; b", u"a &; b"},
      {u"a&b", u"a&b"}, // no ";" anywhere after the "&": the rest is copied
      {u"a&lt;b&c", u"a<b&c"},
      {u"&", u"&"},
      {u"&&lt;", u"&<"},
      {u"&ção;", u"&ção;"},
      {u"sem entidades", u"sem entidades"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.input));
    EXPECT_EQ(unescaped(c.input), c.expected);
  }
}

TEST(TnvsEscUn, UnescapeReturnsCrLfLinesTrimmedAtBothEnds) {
  const Case cases[] = {
      {u"a\nb", u"a\r\nb"},
      {u"a\rb\r\nc\n\rd", u"a\r\nb\r\nc\r\n\r\nd"},
      {u"  \t x y \r\n\r\n", u"x y"},
      {u"&nbsp;x&nbsp;", u"x"},
      {u"&#10;&lt;a&gt;&#13;", u"<a>"},
      {u"a&#10;b", u"a\nb"},                      // a produced line feed is not a line break of the input
      {u"a" + String(1, u'\0') + u"&lt;b", u"a"}, // NUL ends the text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.input));
    EXPECT_EQ(unescaped(c.input), c.expected);
  }
}

TEST(TnvsEscUn, MalformedNumericReferenceRaisesAndLeavesTheTextAlone) {
  const String inputs[] = {u"x&#;y", u"x&#junk;y", u"&#12a;", u"&#x;", u"&#99999999999;"};
  for (const String& input : inputs) {
    SCOPED_TRACE(StringToUtf8(input));
    String text = input;
    try {
      TnvsEscUn::unescape(text);
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
      EXPECT_EQ(String(e.ClassName()), u"EConvertError");
      EXPECT_TRUE(e.Message().ends_with(u"' is not a valid integer value")) << e.what();
    }
    EXPECT_EQ(text, input);
  }
  String empty = u"&#;";
  try {
    TnvsEscUn::unescape(empty);
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'' is not a valid integer value");
  }
}

TEST(TnvsEscUn, EscapedTextUnescapesToTheOriginal) {
  const String original = u"Razão & Cia — preço < 10€ \U0001F600 \"ok\"";
  EXPECT_EQ(unescaped(escaped(original)), original);
}

// A text of many "&" with the only ";" at its end once took quadratic time.
TEST(TnvsEscUn, ManyAmpersandsBeforeOneSemicolonStayLinear) {
  String text;
  for (int i = 0; i < 200000; ++i)
    text += u"& ";
  text += u";";
  const String expectedEscape = [&] {
    String out;
    for (int i = 0; i < 200000; ++i)
      out += u"&amp; ";
    return out + u";";
  }();
  EXPECT_EQ(escaped(text), expectedEscape);
  EXPECT_EQ(unescaped(text), Trim(text));
}

TEST(TnvsEscUn, ObjectFormsLeaveTheWholeTextAsOneItem) {
  TStringList list;
  list.Add(u"a&b");
  list.Add(u"é&lt;");
  EXPECT_EQ(TnvsEscUn::ReadObjectText(list), u"a&b\r\né&lt;\r\n");
  TnvsEscUn::escape(list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0], u"a&amp;b\r\n&#233;&lt;\r\n");

  TnvsEscUn::unescape(list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0], u"a&b\r\né<\r\n\r\n"); // the single item's own line break is read back too

  TStringList bad;
  bad.Add(u"&#x;");
  EXPECT_THROW(TnvsEscUn::unescape(bad), EConvertError);
  ASSERT_EQ(bad.Count(), 1);
  EXPECT_EQ(bad[0], u"&#x;");
}

// A stream holds its text in its encoding: an ANSI stream has already turned what cp1252 lacks into "?"
// and reads back the cp1252 characters, a UTF-8 stream keeps everything.
TEST(TnvsEscUn, StreamFormsWorkOnTheWholeStreamInItsEncoding) {
  const struct {
    const TEncoding* encoding;
    String text;
    String escaped;
  } cases[] = {
      {TEncoding::ANSI(), u"a&b é€ \u0100 &aacute;", u"a&amp;b &#233;&#8364; ? &#225;"},
      {TEncoding::UTF8(), u"a&b é€ \u0100 \U0001F600", u"a&amp;b &#233;&#8364; &#256; &#128512;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    TStringStream stream(c.encoding);
    stream.WriteString(c.text);
    TnvsEscUn::escape(stream);
    EXPECT_EQ(TnvsEscUn::ReadObjectText(stream), c.escaped);
    EXPECT_EQ(stream.DataBytes(), StringToUtf8(c.escaped)); // references are ASCII in either encoding
  }
}

// Unescaping shortens the text: the stream ends after it instead of keeping the old tail.
TEST(TnvsEscUn, StreamUnescapeLeavesNoOldTail) {
  TStringStream stream;
  stream.WriteString(u"  x &lt;&amp;&#233;&foo; y");
  TnvsEscUn::unescape(stream);
  EXPECT_EQ(stream.DataBytes(), "  x <&\xE9 y"); // the object form does not trim
  EXPECT_EQ(TnvsEscUn::ReadObjectText(stream), u"  x <&é y");

  TStringStream bad;
  bad.WriteString(u"a&#zz;");
  EXPECT_THROW(TnvsEscUn::unescape(bad), EConvertError);
  EXPECT_EQ(bad.DataBytes(), "a&#zz;");
}

} // namespace
} // namespace nvs
