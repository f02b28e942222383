// Templates: what loads, what is refused with which message, name look-up, paper sizes; the expression
// language and the number and date formats components print with.
#include "platform/report/ReportTemplate.h"

#include "platform/report/Code128.h"
#include "platform/report/EditableTemplate.h"
#include "platform/report/ReportError.h"
#include "ReportTestKit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nvs::platform::report {
namespace {

// Places the page element first and the body after it, inside a report named "t"; the page is A4
// unless another is given.
std::string wrap(const std::string& aBody, const std::string& aPage = R"(<page paper="A4"/>)") {
  return "<report name=\"t\">" + aPage + aBody + "</report>";
}

// aOpen aCount times, then aInner, then aClose aCount times.
template <typename Text>
Text nested(const Text& aOpen, const Text& aInner, const Text& aClose, int aCount) {
  // For example, nested("(", "1", ")", 2) gives "((1))". It is a template so that it builds both
  // std::string and String texts.
  Text out;
  for (int i = 0; i < aCount; ++i)
    out += aOpen;
  out += aInner;
  for (int i = 0; i < aCount; ++i)
    out += aClose;
  return out;
}

std::string expressionTemplate(const std::string& aExpression) {
  // The expression goes into an XML attribute unchanged, so callers use single-quoted literals and
  // no double quotes, < or &.
  return wrap(R"(<detail height="5"><expression expr=")" + aExpression + R"("/></detail>)");
}

TEST(ReportTemplate, ReadsPageBandsAndComponentsInTemplateUnits) {
  ReportTemplate t = ReportTemplate::parse(R"(<report name="Nota" units="mm">
      <page paper="a4" marginLeft="10" marginTop="5" marginRight="10" marginBottom="5"/>
      <title height="20"><label name="lblTitulo" left="0" top="0" width="100" height="10" font="DejaVu Sans"
             size="12" bold="true" align="center" valign="middle" border="all">DANFE</label></title>
      <detail height="5">
        <field name="fldCodigo" pipeline="Itens" field="Codigo" left="0" top="0" width="20" height="5"
               numberFormat="#,##0.00"/>
        <subreport name="srFaturas" pipeline="Faturas" left="25">
          <header height="4"><label name="lblFat">Faturas</label></header>
          <detail height="4"><image name="ppImage3" qr="Faturas.Numero" width="4" height="4"/></detail>
        </subreport>
      </detail>
    </report>)");
  EXPECT_EQ(t.name, u"Nota");
  // The paper name "a4" is accepted in any case and stored as "A4".
  EXPECT_EQ(t.page.paperName, u"A4");
  EXPECT_NEAR(t.page.width, 595.276, 0.001);
  EXPECT_NEAR(t.page.height, 841.89, 0.001);
  // Every size is kept in points: 10 mm at 72/25.4 pt per mm is 28.346 pt.
  EXPECT_NEAR(t.page.marginLeft, 28.346, 0.001);
  ASSERT_TRUE(t.title && t.detail);
  // 20 mm is 56.693 pt.
  EXPECT_NEAR(t.title->height, 56.693, 0.001);
  const Component& label = t.title->components.at(0);
  EXPECT_EQ(label.text, u"DANFE");
  EXPECT_EQ(label.font.family, u"DejaVu Sans");
  EXPECT_TRUE(label.font.bold);
  EXPECT_EQ(label.align, HAlign::Center);
  // border="all" sets every side.
  EXPECT_TRUE(label.border.left && label.border.bottom);
  EXPECT_FALSE(t.pageHeader || t.summary);
  // Names are found ignoring case, inside sub-reports too.
  for (const char16_t* name : {u"LBLTITULO", u"fldcodigo", u"srFaturas", u"lblfat", u"ppimage3"}) {
    SCOPED_TRACE(StringToUtf8(name));
    EXPECT_NE(t.findComponent(name), nullptr);
  }
  // No component of that name exists in this template.
  EXPECT_EQ(t.findComponent(u"ppImage4"), nullptr);
  EXPECT_EQ(t.findComponent(u"ppImage3")->kind, ComponentKind::Image);
  // No expression in this template uses PageCount.
  EXPECT_FALSE(t.readsPageCount());
}

TEST(ReportTemplate, PapersAndUnits) {
  struct Case {
    std::string page;
    double width, height;  // points
  };
  const Case cases[] = {
      {R"(<page paper="A4"/>)", 595.276, 841.890},
      {R"(<page paper="letter"/>)", 612, 792},
      {R"(<page paper="Legal"/>)", 612, 1008},
      {R"(<page paper="A5"/>)", 419.528, 595.276},
      {R"(<page width="100" height="50"/>)", 283.465, 141.732},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    // A page with no bands is enough to load.
    ReportTemplate t = ReportTemplate::parse(wrap("", c.page));
    EXPECT_NEAR(t.page.width, c.width, 0.001);
    EXPECT_NEAR(t.page.height, c.height, 0.001);
  }
  ReportTemplate inches = ReportTemplate::parse(
      R"(<report units="in"><page width="8.5" height="11" marginLeft="1"/><detail height="0.5"/></report>)");
  // With inch units, 8.5 in x 72 is 612 pt, 1 in is 72 pt and 0.5 in is 36 pt.
  EXPECT_DOUBLE_EQ(inches.page.width, 612);
  EXPECT_DOUBLE_EQ(inches.page.marginLeft, 72);
  EXPECT_DOUBLE_EQ(inches.detail->height, 36);
}

TEST(ReportTemplate, RefusesFaultyTemplatesNamingTheFault) {
  struct Case {
    std::string xml;
    std::string message;  // a part of the message
  };
  // Each expected part names the fault. The last cases check that long names and values are cut,
  // so that the whole message stays short.
  const Case cases[] = {
      {"<report><page paper=\"A4\">", "XML mal formado"},
      {"<relatorio/>", "o elemento raiz deve ser <report>"},
      {"<report><detail height=\"5\"/></report>", "falta o elemento <page>"},
      {wrap("", R"(<page paper="B7"/>)"), "papel desconhecido \"B7\""},
      {wrap("", R"(<page paper="A4" marginLeft="150" marginRight="100"/>)"), "as margens não deixam espaço"},
      {wrap(R"(<detail height="5"/><detail height="5"/>)"), "a banda <detail> aparece mais de uma vez"},
      {wrap(R"(<footer height="5"/>)"), "elemento desconhecido <footer>"},
      {wrap(R"(<detail height="x"/>)"), "valor numérico inválido \"x\""},
      {wrap(R"(<detail height="-1"/>)"), "não pode ser negativo"},
      {wrap(R"(<detail height="5"><label colour="#000000"/></detail>)"), "atributo desconhecido \"colour\""},
      {wrap(R"(<detail height="5"><chart/></detail>)"), "componente desconhecido <chart>"},
      {wrap(R"(<detail height="5"><field pipeline="Itens"/></detail>)"),
       "<field> precisa de pipeline e field"},
      {wrap(R"(<detail height="5"><barcode/></detail>)"),
       "<barcode> precisa de pipeline e field, ou de expr"},
      {wrap(R"(<detail height="5"><barcode type="ean13" expr="'1'"/></detail>)"), "tipo de código de barras"},
      {wrap(R"(<detail height="5"><label color="red"/></detail>)"), "cor inválida \"red\""},
      {wrap(R"(<detail height="5"><label bold="yes"/></detail>)"), "deve ser true ou false"},
      {wrap(R"(<detail height="5"><label align="justify"/></detail>)"), "align deve ser"},
      {wrap(R"(<detail height="5"><label border="around"/></detail>)"), "borda desconhecida \"around\""},
      {wrap(R"(<detail height="5"><label name="Logo"/><image name="LOGO"/></detail>)"),
       "nome de componente repetido: \"LOGO\""},
      {wrap(R"(<detail height="5"><subreport/></detail>)"), "<subreport> precisa do atributo pipeline"},
      {wrap(R"(<detail height="5"><subreport pipeline="A"><detail height="1"><subreport pipeline="B"/>)"
            R"(</detail></subreport></detail>)"),
       "um <subreport> não pode conter outro"},
      {wrap(R"(<group><groupHeader height="1"/></group>)"), "<group> precisa do atributo key"},
      {wrap(R"(<detail height="5"><memo expr="'a'">b</memo></detail>)"),
       "<memo> tem texto, pipeline e field, ou expr"},
      // Every size and position finite and inside what a PDF page and cairo take.
      {wrap("", R"(<page width="1e308" height="297"/>)"),
       "o atributo width de <page> passa do limite de 5080 mm"},
      {wrap("", R"(<page width="210" height="1e300"/>)"), "o atributo height de <page> passa do limite"},
      {wrap("", R"(<page width="NaN" height="297"/>)"), "valor numérico inválido \"NaN\" no atributo width"},
      {wrap("", R"(<page width="210" height="inf"/>)"), "valor numérico inválido \"inf\" no atributo height"},
      {wrap("", R"(<page width="1" height="297"/>)"), "o atributo width de <page> fica abaixo do mínimo"},
      {wrap("", R"(<page paper="A4" marginTop="1e308"/>)"), "o atributo marginTop de <page> passa do limite"},
      {wrap(R"(<detail height="6000"/>)"),
       "o atributo height de <detail> passa do limite de 5080 mm (14400 pt)"},
      {wrap(R"(<detail height="5"><label left="-1e300"/></detail>)"),
       "o atributo left de <label> passa do limite"},
      {wrap(R"(<detail height="5"><line weight="-1"/></detail>)"),
       "o atributo weight de <line> não pode ser"},
      {wrap(R"(<detail height="5"><label borderWidth="1e20"/></detail>)"),
       "o atributo borderWidth de <label>"},
      {wrap(R"(<detail height="5"><label size="1e300"/></detail>)"), "tamanho de fonte inválido em <label>"},
      // Values and names from the file are quoted escaped and cut.
      {wrap(R"(<detail height="5"><label color="&#10;red"/></detail>)"), "cor inválida \"\\nred\""},
      {wrap("<" + std::string(200, 'x') + "/>"),
       "elemento desconhecido <" + std::string(64, 'x') + "...> em"},
      {wrap("<" + std::string(300, 'x') + "></y>"), "XML mal formado: \"Opening and ending tag mismatch: xxx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    try {
      // The file name given here must appear in each message.
      ReportTemplate::parse(c.xml, "modelo.xml");
      ADD_FAILURE() << "loaded";
    } catch (const ReportError& e) {
      // Every fault in this list is a template fault, bad numbers and sizes included.
      EXPECT_EQ(e.kind(), ReportErrorKind::Template);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("modelo.xml"), std::string::npos) << e.what();
      // Even with the 200- and 300-character names, the message stays under 400 bytes.
      EXPECT_LT(std::string(e.what()).size(), 400u) << e.what();
    }
  }
}

TEST(ReportTemplate, RefusesAnotherDesignersTemplateFiles) {
  nvs::test::TempDir dir;
  // Three forms are tried: a binary form, a text form, and a text form with a UTF-8 byte order
  // mark, leading spaces and "Object" in other case. The binary one is given an explicit length of
  // 20 bytes.
  const std::pair<std::string, Bytes> files[] = {
      {"binary.rtm", Bytes("TPF0\x07TReport\x07Report1", 20)},
      {"text.rtm", "object Report1: TReport\r\n  Left = 10\r\nend\r\n"},
      {"indented.rtm", "\xEF\xBB\xBF  Object Report1: TReport\nend\n"},
  };
  for (const auto& [name, content] : files) {
    SCOPED_TRACE(name);
    nvs::test::WriteFileBytes(dir / name, content);
    try {
      ReportTemplate::load(dir / name);
      ADD_FAILURE() << "loaded";
    } catch (const ReportError& e) {
      // Such files get their own error kind, and the message names the file.
      EXPECT_EQ(e.kind(), ReportErrorKind::ForeignTemplate);
      EXPECT_NE(std::string(e.what()).find("formato de outro gerador de relatórios"), std::string::npos);
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos);
    }
  }
  try {
    ReportTemplate::load(dir / "missing.xml");
    ADD_FAILURE() << "loaded";
  } catch (const ReportError& e) {
    // A file that cannot be read is an I/O fault, not a template fault.
    EXPECT_EQ(e.kind(), ReportErrorKind::Io);
  }
}

// Templates deeper than the limits, refused by the reader before it descends, and by the designer's model
// (which reads with it); a long flat sum is no deeper than a short one and loads.
TEST(ReportTemplate, RefusesDeepTemplatesNamingTheLimit) {
  struct Case {
    const char* what;
    std::string xml;
    ReportErrorKind kind;
    std::string message; // a part of the message
  };
  // Each level of sub-report nesting adds two elements.
  const std::string subreportOpen = R"(<subreport pipeline="P"><detail height="1">)";
  const std::string subreportClose = "</detail></subreport>";
  // The 29 and 28 <b> cases sit on either side of the element-depth limit, and the 101 and 100
  // parentheses cases on either side of the expression-nesting limit.
  const Case cases[] = {
      {"20000 nested sub-reports",
       wrap(R"(<detail height="5">)" + nested(subreportOpen, std::string(), subreportClose, 20000) +
            "</detail>"),
       ReportErrorKind::Template, "elementos aninhados em mais de 32 níveis"},
      {"a sub-report in a sub-report",
       wrap(R"(<detail height="5">)" + nested(subreportOpen, std::string(), subreportClose, 2) + "</detail>"),
       ReportErrorKind::Template,
       "um <subreport> não pode conter outro (um nível de sub-relatório no máximo)"},
      {"50000 elements nested in a label",
       wrap(R"(<detail height="5"><label>)" + nested<std::string>("<b>", "x", "</b>", 50000) +
            "</label></detail>"),
       ReportErrorKind::Template, "elementos aninhados em mais de 32 níveis"},
      {"elements one level deeper than the limit",
       wrap(R"(<detail height="5"><label>)" + nested<std::string>("<b>", "x", "</b>", 29) +
            "</label></detail>"),
       ReportErrorKind::Template, "elementos aninhados em mais de 32 níveis"},
      {"50000 nested parentheses", expressionTemplate(nested<std::string>("(", "1", ")", 50000)),
       ReportErrorKind::Expression,
       "mais de 100 níveis de parênteses, sinais de menos ou chamadas aninhados"},
      {"50000 unary minus signs", expressionTemplate(nested<std::string>("-", "1", "", 50000)),
       ReportErrorKind::Expression, "mais de 100 níveis"},
      {"50000 nested calls", expressionTemplate(nested<std::string>("F(", "1", ")", 50000)),
       ReportErrorKind::Expression, "mais de 100 níveis"},
      {"101 nested parentheses", expressionTemplate(nested<std::string>("(", "1", ")", 101)),
       ReportErrorKind::Expression, "na posição 101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case is loaded by both readers and must fail the same way in each.
    for (bool designer : {false, true}) {
      try {
        if (designer)
          EditableTemplate::fromText(c.xml, "fundo.xml");
        else
          ReportTemplate::parse(c.xml, "fundo.xml");
        ADD_FAILURE() << "loaded";
      } catch (const ReportError& e) {
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        // Both readers begin the message with the file name given.
        EXPECT_NE(std::string(e.what()).find("Modelo de relatório inválido (fundo.xml)"), std::string::npos);
        EXPECT_LT(std::string(e.what()).size(), 400u) << "the message quotes the template cut";
      }
    }
  }
  // At the limits, and a flat sum and product of 50000 terms, load and evaluate.
  EXPECT_NO_THROW(ReportTemplate::parse(expressionTemplate(nested<std::string>("(", "1", ")", 100))));
  EXPECT_NO_THROW(ReportTemplate::parse(wrap(
      R"(<detail height="5"><label>)" + nested<std::string>("<b>", "x", "</b>", 28) + "</label></detail>")));
  // In this scope every variable is 1, so Page is 1, and every call returns 0.
  struct Flat : ExpressionScope {
    Value field(StringView, StringView) const override { return Value::Text({}); }
    Value variable(StringView) const override { return Value::Number(1); }
    Value call(StringView, const std::vector<Value>&) const override { return Value::Number(0); }
  } scope;
  String sum = u"Page";
  String product = u"Page";
  for (int i = 1; i < 50000; ++i) {
    sum += u" + Page";
    product += u"*Page";
  }
  // 50000 terms of 1 sum to 50000 and multiply to 1.
  EXPECT_EQ(ValueToText(Expression::parse(sum)->evaluate(scope)), u"50000");
  EXPECT_EQ(ValueToText(Expression::parse(product)->evaluate(scope)), u"1");
  // Texts joined by a long chain: each join adds to the text, not to a copy of all before it.
  String join = u"'abcdefghij'";
  for (int i = 1; i < 40000; ++i)
    join += u" + 'abcdefghij'";
  const String joined = ValueToText(Expression::parse(join)->evaluate(scope));
  // 40000 joins of 10 characters give 400000 characters.
  EXPECT_EQ(joined.size(), 400000u);
  EXPECT_EQ(joined.substr(0, 20), u"abcdefghijabcdefghij");
  // Evaluation runs left to right: 'n' + 1 gives "n1", then + 2 gives "n12". On the next line, 1 +
  // 2 is added to 3 before 'n' is joined.
  EXPECT_EQ(ValueToText(Expression::parse(u"'n' + 1 + 2")->evaluate(scope)), u"n12");
  EXPECT_EQ(ValueToText(Expression::parse(u"1 + 2 + 'n'")->evaluate(scope)), u"3n");
  // 2 - 3 - 4 groups from the left to -5, and the two outer minus signs cancel.
  EXPECT_EQ(ValueToText(Expression::parse(u"-(-(2 - 3 - 4))")->evaluate(scope)), u"-5");
  // 12 / 2 / 3 * 4 groups from the left, through 6 and 2, to 8; minus -1 then gives 9.
  EXPECT_EQ(ValueToText(Expression::parse(u"12 / 2 / 3 * 4 - -1")->evaluate(scope)), u"9");
  // reads finds PageCount even after 50000 other terms.
  EXPECT_TRUE(Expression::parse(sum + u" + PageCount")->reads(u"PageCount"));
}

// What a message quotes of an outside value: escaped, cut, never cut short by a NUL.
TEST(ReportMessages, QuoteOutsideValuesEscapedAndCut) {
  struct Case {
    String value;
    std::string quoted;
  };
  const Case cases[] = {
      {u"abc", "\"abc\""},
      {String(u"a\0b", 3), "\"a\\x00b\""},
      {u"linha\r\nnova\tfim\x1b[31m", "\"linha\\r\\nnova\\tfim\\x1b[31m\""},
      {u"aspas \" e \\", "\"aspas \\\" e \\\\\""},
      {u"ação \u202Eevil\u2028", "\"ação \\u202eevil\\u2028\""},
      {u"\U0001F600 \xD800", "\"\U0001F600 \\ud800\""},
      {String(70, u'x'), "\"" + std::string(64, 'x') + "\"..."},
      {String(64, u'\0'), "\"" + nested<std::string>("\\x00", "", "", 64) + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(QuoteValue(c.value), c.quoted);
  }
  // A byte that is not valid UTF-8 becomes U+FFFD.
  EXPECT_EQ(QuoteValue(std::string_view("b\xFF" "c")), "\"b\uFFFDc\"");
  // The second argument sets the cut length.
  EXPECT_EQ(QuoteValue(u"abcdef", 3), "\"abc\"...");
  // Code 128 refuses a NUL naming the whole value.
  try {
    // The two literals are split so that "\0" is not read together with the next digits as one
    // octal escape. The length 9 keeps the characters after the NUL.
    EncodeCode128(String(u"3517\0" u"0101", 9));
    ADD_FAILURE() << "encoded";
  } catch (const ReportError& e) {
    EXPECT_EQ(e.kind(), ReportErrorKind::Barcode);
    EXPECT_STREQ(e.what(), "Caractere que o código de barras Code 128 não representa: \"3517\\x000101\"");
  }
}

// Evaluates an expression with the fields of one row and the test functions.
class Scope final : public ExpressionScope {
public:
  // Pipeline and field names match ignoring case, and any other field gives empty text.
  Value field(StringView aPipeline, StringView aField) const override {
    if (SameText(aPipeline, u"Nota") && SameText(aField, u"vNF"))
      return Value::Text(u"1234.5");
    if (SameText(aPipeline, u"Nota") && SameText(aField, u"xNome"))
      return Value::Text(u"Empresa O'Brien");
    return Value::Text({});
  }
  // Page is 2, and any other variable, PageCount included, is 7.
  Value variable(StringView aName) const override { return Value::Number(SameText(aName, u"Page") ? 2 : 7); }
  // A function the test set does not know becomes an expression fault.
  Value call(StringView aName, const std::vector<Value>& aArgs) const override {
    std::optional<Value> v = functions.call(aName, aArgs);
    if (!v)
      throw ReportError(ReportErrorKind::Expression, "unknown");
    return *v;
  }
  // It is mutable because call is const while the test functions record each call.
  mutable test::TestFunctions functions;
};

TEST(ReportExpression, EvaluatesLiteralsFieldsVariablesAndCalls) {
  struct Case {
    const char16_t* expression;
    const char16_t* text;
  };
  const Case cases[] = {
      {u"'Folha ' + Page + ' de ' + PageCount", u"Folha 2 de 7"},
      {u"nota.VNF", u"1234.5"},
      {u"Nota.vNF * 2", u"2469"},
      {u"Nota.vNF + 1", u"1234.51"},  // fields are texts: "+" joins them
      {u"(1 + 2) * 3 - 4 / 2", u"7"},
      {u"-Page", u"-2"},
      {u"Upper(Nota.xNome)", u"EMPRESA O'BRIEN"},
      {u"'It''s ' + upper('x')", u"It's X"},
      {u"Twice(Twice(2.5))", u"10"},
      {u"Nothing('x') + 'y'", u"y"},
      {u"True", u"True"},
  };
  Scope scope;
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.expression));
    EXPECT_EQ(ValueToText(Expression::parse(c.expression)->evaluate(scope)), c.text);
  }
  // reads also looks inside the arguments of calls.
  EXPECT_TRUE(Expression::parse(u"'x' + Twice(PageCount)")->reads(u"PageCount"));
  EXPECT_FALSE(Expression::parse(u"'x' + Page")->reads(u"PageCount"));
}

TEST(ReportExpression, ReportsFaultsWithTheirPlace) {
  struct Case {
    const char16_t* expression;
    std::string message;
  };
  const Case cases[] = {
      {u"'abc", "texto sem aspa de fecho"},
      {u"Upper(1", "falta \")\" na posição 8"},
      {u"1 +", "a expressão termina cedo demais"},
      {u"Nota.", "falta um nome"},
      {u"vNF", "nome desconhecido"},
      {u"1 ; 2", "caractere inesperado na posição 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.expression));
    try {
      Expression::parse(c.expression);
      ADD_FAILURE() << "parsed";
    } catch (const ReportError& e) {
      EXPECT_EQ(e.kind(), ReportErrorKind::Expression);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  Scope scope;
  // These expressions parse but fail when evaluated: text that is not a number times 2, a division
  // by zero, and a function the scope does not know.
  for (const char16_t* failing : {u"Nota.xNome * 2", u"1 / 0", u"Missing(1)"}) {
    SCOPED_TRACE(StringToUtf8(failing));
    EXPECT_THROW(Expression::parse(failing)->evaluate(scope), ReportError);
  }
}

TEST(FormatValue, NumbersAndDatesInTheRegionalSettings) {
  struct Case {
    Value value;
    const char16_t* numberFormat;
    const char16_t* dateFormat;
    const char16_t* text;
  };
  const Case cases[] = {
      {Value::Text(u"1234.5"), u"#,##0.00", u"", u"1.234,50"},
      {Value::Text(u"1234567.891"), u"#,##0.00", u"", u"1.234.567,89"},
      {Value::Text(u"0.5"), u"#,##0.00", u"", u"0,50"},
      {Value::Text(u"-0.001"), u"#,##0.00", u"", u"0,00"},
      {Value::Number(-1234.5), u"#,##0.00", u"", u"-1.234,50"},
      {Value::Number(-3), u"0.00;(0.00)", u"", u"(3,00)"},
      {Value::Number(0), u"0.00;(0.00);zero", u"", u"zero"},
      {Value::Text(u"2.5"), u"0.0###", u"", u"2,5"},
      {Value::Text(u"7"), u"R$ #,##0.00", u"", u"R$ 7,00"},
      {Value::Text(u"12"), u"000", u"", u"012"},
      {Value::Text(u"12.5"), u"#", u"", u"13"},
      {Value::Text(u"1.234,50"), u"#,##0.00", u"", u"1.234,50"},  // not an XML number: printed as it is
      {Value::Text(u"2017-03-01T10:20:30-03:00"), u"", u"dd/mm/yyyy hh:nn", u"01/03/2017 10:20"},
      {Value::Text(u"2017-03-01"), u"", u"dd/mm/yyyy", u"01/03/2017"},
      {Value::Text(u"2017-02-30"), u"", u"dd/mm/yyyy", u"2017-02-30"},
      {Value::DateTime(42795.5), u"", u"yyyy-mm-dd hh:nn", u"2017-03-01 12:00"},
      {Value::Text(u"abc"), u"0.00", u"dd/mm/yyyy", u"abc"},
      {Value::Number(-INFINITY), u"#,##0.00", u"", u"-INF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(FormatValue(c.value, c.numberFormat, c.dateFormat), c.text);
  }
}

TEST(TablePipeline, DetailRowsFollowTheMasterRow) {
  TablePipeline master(u"NFe", {u"Id", u"Serie"});
  master.addRow({u"A", u"1"});
  master.addRow({u"B", u"1"});
  TablePipeline items(u"Itens", {u"NotaId", u"Serie", u"Produto"});
  items.addRow({u"A", u"1", u"p1"});
  items.addRow({u"B", u"1", u"p2"});
  items.addRow({u"A", u"2", u"p3"});
  items.addRow({u"A", u"1", u"p4"});
  EXPECT_EQ(items.detailRows(master, 0).size(), 4u);  // no link yet: every row
  // Names are matched ignoring case, and the first master column pairs with the first detail
  // column.
  items.setMasterLink(u"nfe", {u"Id", u"Serie"}, {u"notaid", u"SERIE"});
  // Master row 0 (A, 1) matches items 0 and 3; item 2 shares the id but not the series.
  EXPECT_EQ(items.detailRows(master, 0), (std::vector<std::size_t>{0, 3}));
  EXPECT_EQ(items.detailRows(master, 1), (std::vector<std::size_t>{1}));
  // A master row out of range matches nothing.
  EXPECT_TRUE(items.detailRows(master, 5).empty());
  items.setMasterLink(u"NFe", {u"Missing"}, {u"NotaId"});
  // A master column that does not exist makes no row match.
  EXPECT_TRUE(items.detailRows(master, 0).empty());
  // A row with more values than columns is refused.
  EXPECT_THROW(items.addRow({u"1", u"2", u"3", u"4"}), std::invalid_argument);
  // A link with one master column and no detail columns is refused.
  EXPECT_THROW(items.setMasterLink(u"NFe", {u"Id"}, {}), std::invalid_argument);
}

} // namespace
} // namespace nvs::platform::report
