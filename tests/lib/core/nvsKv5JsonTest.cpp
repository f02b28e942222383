// kv5 <-> JSON: the line grammar, the JSON form with duplicates and order kept, number texts, the group
// lines on the way back, round trips, and nesting deep enough to break a recursive walk.
#include "lib/core/nvsKv5Json.h"

#include "base/nvsExceptions.h"
#include "base/nvsFloatFormat.h"

#include <gtest/gtest.h>

namespace nvs {
namespace {

// Ends every line, the last one included, with CR LF, which is the form ConvertJsonToKv5 writes;
// an empty list gives empty text.
String lines(std::initializer_list<const char16_t*> aLines) {
  String text;
  for (const char16_t* line : aLines)
    text += String(line) + u"\r\n";
  return text;
}

// Catching EnvsBaseException first means the expected text 'Exception: Json inválido' matches only
// a thrown object that is no EnvsBaseException, whose ClassName is Exception and whose message is
// that text.
String invalidJsonMessage(StringView aJson) {
  try {
    ConvertJsonToKv5(aJson);
  } catch (const EnvsBaseException&) {
    return u"(an own exception class)";
  } catch (const Exception& e) {
    return String(e.ClassName()) + u": " + e.Message();
  }
  return u"(no failure)";
}

// Each line is trimmed and split at its first '=': the key keeps inner and trailing blanks ('a = 1
// ' gives key 'a ' and value '1'), while tabs are deleted from the value. A line starting with
// Incluir, Alterar or Excluir in any case opens a group. One starting with Salvar closes the
// innermost group whatever name follows. A closing line with nothing open is dropped, groups still
// open at the end are closed, and a line without '=' becomes a pair with an empty key.
TEST(Kv5ToJson, FollowsTheLineGrammar) {
  const struct {
    const char* name;
    String kv5;
    String json;
  } cases[] = {
      {"empty text", u"", u"{}"},
      {"blank lines only", u"\r\n  \n\t\r", u"{}"},
      {"group with a spaced key", u"IncluirNota\r\na = 1 \r\nSalvarNota",
       u"{\"IncluirNota\":[{\"a \":\"1\"}]}"},
      {"nested groups", u"IncluirA\nx=1\nIncluirB\ny=2\nSalvarB\nSalvarA\nz=3",
       u"{\"IncluirA\":[{\"x\":\"1\",\"IncluirB\":[{\"y\":\"2\"}]}],\"z\":\"3\"}"},
      {"two groups of one name", u"IncluirItem\na=1\nSalvarItem\nIncluirItem\na=2\nSalvarItem",
       u"{\"IncluirItem\":[{\"a\":\"1\"}],\"IncluirItem\":[{\"a\":\"2\"}]}"},
      {"duplicate keys and order kept", u"b=1\na=2\nb=3", u"{\"b\":\"1\",\"a\":\"2\",\"b\":\"3\"}"},
      {"closing line with no group", u"SalvarNota\na=1", u"{\"a\":\"1\"}"},
      {"closing line not compared with the group", u"IncluirA\nSalvarB\nx=1",
       u"{\"IncluirA\":[{}],\"x\":\"1\"}"},
      {"tabs removed, inner blanks kept", u"a=\tx \t y\t", u"{\"a\":\"x  y\"}"},
      {"empty value", u"a=\nb=   ", u"{\"a\":\"\",\"b\":\"\"}"},
      {"value keeps later equals signs", u"url=http://x/?a=1", u"{\"url\":\"http://x/?a=1\"}"},
      {"line without equals", u"  texto livre  ", u"{\"\":\"texto livre\"}"},
      {"command words in any case", u"alterarCliente\nexcluirItem\nsalvaritem\nSALVARCLIENTE",
       u"{\"alterarCliente\":[{\"excluirItem\":[{}]}]}"},
      {"a pair line that begins with a command word opens a group", u"IncluirData=2024\nx=1",
       u"{\"IncluirData=2024\":[{\"x\":\"1\"}]}"},
      {"groups left open stay", u"IncluirA\nIncluirB\ny=1",
       u"{\"IncluirA\":[{\"IncluirB\":[{\"y\":\"1\"}]}]}"},
      {"accents", u"IncluirNotaFiscal\nDescrição=Pão de açúcar\nSalvarNotaFiscal",
       u"{\"IncluirNotaFiscal\":[{\"Descrição\":\"Pão de açúcar\"}]}"},
      {"quotes and backslashes escaped", u"c:\\dir=\"x\"", u"{\"c:\\\\dir\":\"\\\"x\\\"\"}"},
      {"CR, LF and CR LF all break lines", u"a=1\rb=2\nc=3\r\nd=4",
       u"{\"a\":\"1\",\"b\":\"2\",\"c\":\"3\",\"d\":\"4\"}"},
  };
  // Each group becomes a member whose array holds one object, so two groups of one name give two
  // members of that name rather than one array of two.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConvertKv5ToJson(c.kv5), c.json);
    // The result is JSON that our own parser reads back to the same text.
    const auto parsed = ParseJson(c.json);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(WriteJson(*parsed), c.json);
  }
}

// A member holding an array becomes its upper-cased name, prefixed with INCLUIR unless it already
// starts with a command word. Next come the lines of the array's object elements, then SALVAR plus
// the name with its command words removed. Non-object elements are skipped. A plain member holding
// true, false, null or an object becomes 'name='. A command member holding a scalar gives only its
// two group lines.
TEST(JsonToKv5, WritesGroupLinesAndPairs) {
  const struct {
    const char* name;
    String json;
    String kv5;
  } cases[] = {
      {"command member", u"{\"INCLUIRNOTA\":[{\"a\":\"1\"}]}",
       lines({u"INCLUIRNOTA", u"a=1", u"SALVARNOTA"})},
      {"plain member holding an array", u"{\"Itens\":[{\"a\":\"1\"}]}",
       lines({u"INCLUIRITENS", u"a=1", u"SALVARITENS"})},
      {"command words removed from the closing line", u"{\"AlterarIncluirX\":[{\"a\":\"1\"}]}",
       lines({u"ALTERARINCLUIRX", u"a=1", u"SALVARX"})},
      {"case changes on the way back", u"{\"IncluirNota\":[{\"Item\":[{\"b\":\"2\"}]}]}",
       lines({u"INCLUIRNOTA", u"INCLUIRITEM", u"b=2", u"SALVARITEM", u"SALVARNOTA"})},
      {"elements follow one another", u"{\"L\":[{\"a\":\"1\"},{\"a\":\"2\"}]}",
       lines({u"INCLUIRL", u"a=1", u"a=2", u"SALVARL"})},
      {"true, false, null and objects give name=", u"{\"t\":true,\"f\":false,\"n\":null,\"o\":{\"x\":\"1\"}}",
       lines({u"t=", u"f=", u"n=", u"o="})},
      {"command member with a scalar", u"{\"IncluirX\":\"1\"}", lines({u"INCLUIRX", u"SALVARX"})},
      {"command member with an object", u"{\"IncluirX\":{\"a\":\"1\",\"IncluirY\":[{\"b\":\"2\"}]}}",
       lines({u"INCLUIRX", u"a=1", u"INCLUIRY", u"b=2", u"SALVARY", u"SALVARX"})},
      {"array elements that are not objects give nothing", u"{\"L\":[1,\"a\",[{\"z\":\"9\"}],{\"b\":\"2\"}]}",
       lines({u"INCLUIRL", u"b=2", u"SALVARL"})},
      {"duplicates kept", u"{\"a\":\"1\",\"a\":\"2\"}", lines({u"a=1", u"a=2"})},
      {"escapes and accents", u"{\"n\":\"a\\\"b\\\\c \\u00e7 ção\"}", lines({u"n=a\"b\\c ç ção"})},
      {"top array of objects", u"[{\"a\":\"1\"},{\"b\":\"2\"}]", lines({u"a=1", u"b=2"})},
      {"top scalar", u"\"texto\"", u""},
      {"empty object", u" { } ", u""},
  };
  // A top-level array writes its objects' pairs with no group lines around them; a top-level
  // scalar or an empty object gives empty text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConvertJsonToKv5(c.json), c.kv5);
  }
}

// Integer texts are copied digit for digit at any length. Every other number goes through a double
// shown with fifteen significant digits and a comma, so 0.30000000000000004 becomes 0,3, and
// 1e-400, below the smallest double, becomes 0.
TEST(JsonToKv5, WritesNumbersInTheRegionalGeneralFormat) {
  const struct {
    const char16_t* json;
    const char16_t* text;
  } cases[] = {
      {u"2.5", u"2,5"},
      {u"42", u"42"},
      {u"-7", u"-7"},
      {u"0.1", u"0,1"},
      {u"1e20", u"1E20"},
      {u"1.5E-5", u"1,5E-5"},
      {u"12345678901", u"12345678901"},
      {u"123456789012", u"123456789012"},
      {u"-12345678901", u"-12345678901"},
      // Literal digits: no 64-bit overflow at 20 digits and beyond.
      {u"12345678901234567890123", u"12345678901234567890123"},
      {u"18446744073709551616", u"18446744073709551616"},
      {u"1234567890.125", u"1234567890,125"},
      {u"0.30000000000000004", u"0,3"},
      {u"1e-400", u"0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.json));
    EXPECT_EQ(ConvertJsonToKv5(u"{\"v\":" + String(c.json) + u"}"), u"v=" + String(c.text) + u"\r\n");
  }
}

TEST(JsonToKv5, TextThatDoesNotParseRaisesJsonInvalido) {
  // The cases are, in order: empty text, an unclosed object, single quotes, a trailing comma, text
  // after the value, a leading zero, a bare word and a missing colon.
  const char16_t* cases[] = {u"", u"{", u"{'a':1}", u"[1,]", u"{} x", u"{\"a\":01}", u"nulo", u"{\"a\" 1}"};
  for (const char16_t* json : cases) {
    SCOPED_TRACE(StringToUtf8(json));
    EXPECT_EQ(invalidJsonMessage(json), u"Exception: Json inválido");
  }
}

// In JSON each level adds an array and an object, so 200 levels plus the outer object make 401
// containers, within the 512 limit, while 30000 levels make 60001.
String nestedKv5(int aDepth) {
  String kv5;
  for (int i = 0; i < aDepth; ++i)
    kv5 += u"INCLUIRG" + IntToStr(i) + u"\r\nk" + IntToStr(i) + u"=v\r\n";
  for (int i = aDepth - 1; i >= 0; --i)
    kv5 += u"SALVARG" + IntToStr(i) + u"\r\n";
  return kv5;
}

// Canonical kv5 means upper-case group lines, 'key=value' with no blank after '=', and CR LF after
// each line; such text must come back character for character, with duplicates, empty groups and
// blanks inside keys included.
TEST(Kv5Json, CanonicalKv5RoundTrips) {
  const struct {
    const char* name;
    String kv5;
  } cases[] = {
      {"pairs only", lines({u"a=1", u"b=dois"})},
      {"duplicates",
       lines({u"a=1", u"a=1", u"INCLUIRITEM", u"x=1", u"SALVARITEM", u"INCLUIRITEM", u"x=2", u"SALVARITEM"})},
      {"empty values", lines({u"a=", u"INCLUIRVAZIO", u"SALVARVAZIO", u"b="})},
      {"accents", lines({u"INCLUIRNOTAFISCAL", u"Descrição=Pão de açúcar à vista", u"Razão Social=José & Cia",
                         u"SALVARNOTAFISCAL"})},
      {"spaced keys and signs", lines({u"chave com espaço =valor = com igual", u"x=\"aspas\" e \\barra"})},
      {"nested", lines({u"INCLUIRNOTA", u"n=1", u"INCLUIRITEM", u"i=1", u"SALVARITEM", u"INCLUIRITEM", u"i=2",
                        u"SALVARITEM", u"SALVARNOTA", u"fim=sim"})},
      {"deep nesting within the limit", nestedKv5(200)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConvertJsonToKv5(ConvertKv5ToJson(c.kv5)), c.kv5);
  }
}

TEST(Kv5Json, AnyKv5ReachesAFixedPointAfterOneRoundTrip) {
  const String kv5 =
      u"IncluirNota\n a = 1 \nalterarItem\nb=\t2\nSalvarItem\nx\nSalvarNota\nSalvarNada\nIncluirAberto\nc=3";
  // One trip turns ' a = 1 ' into 'a =1', drops the tab before 2, turns 'x' into '=x', drops the
  // unmatched SalvarNada, closes the open group with SALVARABERTO, and upper-cases every group
  // line.
  const String once = ConvertJsonToKv5(ConvertKv5ToJson(kv5));
  EXPECT_EQ(once, lines({u"INCLUIRNOTA", u"a =1", u"ALTERARITEM", u"b=2", u"SALVARITEM", u"=x", u"SALVARNOTA",
                         u"INCLUIRABERTO", u"c=3", u"SALVARABERTO"}));
  EXPECT_EQ(ConvertJsonToKv5(ConvertKv5ToJson(once)), once);
}

TEST(Kv5Json, DeepNestingNeitherCrashesNorRecursesWithoutLimit) {
  // kv5 to JSON streams, so any depth works.
  const String json = ConvertKv5ToJson(nestedKv5(30000));
  // The first 27 characters show the outermost group and its pair come first; the tail shows
  // objects and arrays closed in turn.
  EXPECT_EQ(json.substr(0, 27), u"{\"INCLUIRG0\":[{\"k0\":\"v\",\"IN");
  EXPECT_EQ(json.substr(json.size() - 5), u"}]}]}");
  // JSON that nests past the limit is refused before any walk.
  EXPECT_EQ(invalidJsonMessage(json), u"Exception: Json inválido");
  EXPECT_EQ(invalidJsonMessage(String(200000, u'[') + String(200000, u']')), u"Exception: Json inválido");
  // The limit itself: 512 nested containers parse, 513 do not.
  EXPECT_TRUE(ParseJson(String(512, u'[') + String(512, u']')).has_value());
  EXPECT_FALSE(ParseJson(String(513, u'[') + String(513, u']')).has_value());
}

// IsKv5Command is true for a name starting with Incluir, Alterar or Excluir in any case, the bare
// word included, and false for Salvar names. Kv5CommandLine with 1 gives the upper-cased name,
// prefixed with INCLUIR unless it already starts with a command word. With 2 it gives SALVAR plus
// the name stripped of command words, so IncluirAlterarNotaIncluir gives SALVARNOTA.
TEST(Kv5Json, CommandNamesAndLines) {
  EXPECT_TRUE(IsKv5Command(u"IncluirNota"));
  EXPECT_TRUE(IsKv5Command(u"alterar"));
  EXPECT_TRUE(IsKv5Command(u"EXCLUIRX"));
  EXPECT_FALSE(IsKv5Command(u"SalvarNota"));
  EXPECT_FALSE(IsKv5Command(u"Nota"));
  EXPECT_FALSE(IsKv5Command(u""));
  EXPECT_EQ(Kv5CommandLine(u"Nota", 1), u"INCLUIRNOTA");
  EXPECT_EQ(Kv5CommandLine(u"Nota", 2), u"SALVARNOTA");
  EXPECT_EQ(Kv5CommandLine(u"ExcluirNota", 1), u"EXCLUIRNOTA");
  EXPECT_EQ(Kv5CommandLine(u"ExcluirNota", 2), u"SALVARNOTA");
  EXPECT_EQ(Kv5CommandLine(u"IncluirAlterarNotaIncluir", 2), u"SALVARNOTA");
  EXPECT_EQ(Kv5CommandLine(u"ação", 1), u"INCLUIRAÇÃO");
}

// The parsed tree keeps members in order with their duplicate names and keeps each number's text
// as written (-1.50e+3, a 30-digit integer, -0.0), which lets WriteJson give back the input
// exactly; escapes are decoded in text() and escaped again on output.
TEST(Json, KeepsOrderDuplicatesAndNumberTexts) {
  const String json = u"{\"b\":1,\"a\":[true,false,null,\"x\\\"y\\n\\u0001\",-1.50e+3,"
                      u"123456789012345678901234567890,-0.0],\"a\":{}}";
  const auto parsed = ParseJson(json);
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->members().size(), 3u);
  EXPECT_EQ(parsed->members()[1].name, u"a");
  EXPECT_EQ(parsed->members()[2].name, u"a");
  EXPECT_EQ(parsed->members()[1].value.elements()[3].text(), u"x\"y\n\u0001");
  EXPECT_EQ(WriteJson(*parsed), json);
  // A lone surrogate becomes U+FFFD on its way to the parser.
  EXPECT_EQ(ParseJson(u"[\"a\xD800\"]")->elements()[0].text(), u"a\uFFFD");
}

// Fifteen significant digits are kept, trailing zeros dropped and a comma used by default;
// exponent form appears for 0.00001 but not 0.0001 and for 1e15 but not 123456789012345, and
// sixteen-digit 1234567890123456 rounds to 1,23456789012346E15.
TEST(FloatToStr, GeneralFormatWithFifteenDigits) {
  const struct {
    double value;
    const char16_t* text;
  } cases[] = {
      {0, u"0"},
      {1, u"1"},
      {100, u"100"},
      {-1.5, u"-1,5"},
      {0.1, u"0,1"},
      {1.0 / 3, u"0,333333333333333"},
      {2.0 / 3, u"0,666666666666667"},
      {0.0001, u"0,0001"},
      {0.00001, u"1E-5"},
      {1.5e-5, u"1,5E-5"},
      {123456789012345, u"123456789012345"},
      {1e15, u"1E15"},
      {1234567890123456, u"1,23456789012346E15"},
      {1e20, u"1E20"},
      {-2.5e-300, u"-2,5E-300"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(FloatToStr(c.value), c.text);
  }
  // A TFormatSettings argument supplies the separator, here a point.
  TFormatSettings point;
  point.DecimalSeparator = u'.';
  EXPECT_EQ(FloatToStr(2.5, point), u"2.5");
}

} // namespace
} // namespace nvs
