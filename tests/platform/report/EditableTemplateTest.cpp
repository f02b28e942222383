// Editing templates: what the designer sees of a template, each edit and its effect on the file's text
// (only the edited bytes change), edits the reader would refuse, and saving (atomic, reloads).
#include "platform/report/EditableTemplate.h"

#include "platform/report/ReportError.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace nvs::platform::report {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// A hand-written template: comments, a start tag on two lines, attributes in no particular order, a group, a
// sub-report, an empty band.
const std::string kFixture = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- Fixture -->
<report name="Pedido" units="mm">
  <page paper="A4" marginLeft="10" marginTop="10" marginRight="10" marginBottom="10"/>
  <pageHeader height="20">
    <!-- Cabeçalho -->
    <label size="14" name="lblTitulo" left="0" top="0" width="100" height="8" bold="true">Pedido &amp; Cia</label>
    <field name="fldNumero" left="120" top="0" width="30" height="8"
           size="9" pipeline="Pedido" field="Numero"/>
  </pageHeader>
  <group key="Pedido.Cliente">
    <groupHeader height="6"><expression name="exCliente" left="0" top="0" width="80" height="6" expr="Pedido.Cliente"/></groupHeader>
  </group>
  <detail height="10">
    <line left="0" top="9.5" width="190"/>
    <subreport name="srItens" pipeline="Itens" left="15">
      <detail height="5">
        <field name="Label1" left="0" top="0" width="40" height="5" pipeline="Itens" field="Codigo"/>
      </detail>
    </subreport>
  </detail>
  <summary height="8"/>
</report>
)";

// Each call parses kFixture afresh under the name "pedido.xml", so every test edits its own copy.
// Template errors are expected to carry that name.
EditableTemplate fixture() {
  return EditableTemplate::fromText(kFixture, "pedido.xml");
}

// Walks every band in order, including the bands of sub-reports, and returns the first component
// whose name matches by SameText. The reference points into aBands, so that vector must outlive
// its use. When nothing matches it throws std::runtime_error, which fails the test with the
// missing name.
const DesignComponent& named(const std::vector<DesignBand>& aBands, StringView aName) {
  for (const DesignBand& band : aBands)
    for (const DesignComponent& c : band.components)
      if (SameText(c.name, aName))
        return c;
  throw std::runtime_error("no component " + StringToUtf8(aName));
}

// The vector that bands() returns is a temporary that lives to the end of this return statement.
// The id is copied out of the reference before that vector goes away.
ElementId idOf(const EditableTemplate& aTemplate, StringView aName) {
  return named(aTemplate.bands(), aName).id;
}

// A band is picked by its element name and its owner. The default empty owner picks a band of the
// report itself. For example, bandId(t, "detail") is the report's detail, and bandId(t, "detail",
// u"srItens") is the sub-report's detail.
ElementId bandId(const EditableTemplate& aTemplate, std::string_view aElement, StringView aOwner = u"") {
  for (const DesignBand& band : aTemplate.bands())
    if (band.element == aElement && band.owner == aOwner)
      return band.id;
  throw std::runtime_error("no band " + std::string(aElement));
}

// The text with aOld replaced by aNew, which must occur exactly once.
std::string replaced(const std::string& aText, const std::string& aOld, const std::string& aNew) {
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only return from a void function.
  // On a miss the text comes back unchanged, so the caller's comparison then fails with both texts
  // shown.
  std::size_t at = aText.find(aOld);
  EXPECT_NE(at, std::string::npos) << aOld;
  // Searching again from one past the first hit checks that aOld occurs only once, so the
  // replacement cannot land on the wrong copy.
  EXPECT_EQ(aText.find(aOld, at + 1), std::string::npos) << aOld;
  std::string result = aText;
  return at == std::string::npos ? result : result.replace(at, aOld.size(), aNew);
}

TEST(EditableTemplate, ShowsBandsInFileOrderWithComponentsAsWritten) {
  EditableTemplate t = fixture();
  std::vector<DesignBand> bands = t.bands();
  std::vector<std::string> elements;
  for (const DesignBand& band : bands)
    elements.push_back(band.element);
  // The group itself is no band; only its header is. The sub-report's detail comes right after the
  // report's detail that holds it, and before the summary.
  EXPECT_EQ(elements, (std::vector<std::string>{"pageHeader", "groupHeader", "detail", "detail", "summary"}));
  EXPECT_EQ(bands[0].height, 20);
  EXPECT_EQ(bands[0].kind, BandKind::PageHeader);
  EXPECT_EQ(bands[1].owner, u"Pedido.Cliente");
  EXPECT_EQ(bands[1].kind, BandKind::GroupHeader);
  // The sub-report's band follows the band holding it and starts at the sub-report's left.
  EXPECT_EQ(bands[3].owner, u"srItens");
  EXPECT_EQ(bands[3].left, 15);
  EXPECT_EQ(bands[3].subReport, idOf(t, u"srItens"));
  // `<summary height="8"/>` has no children, yet it still shows as a band with no components.
  EXPECT_TRUE(bands[4].components.empty());

  const DesignComponent& title = bands[0].components.at(0);
  EXPECT_EQ(title.kind, ComponentKind::Label);
  EXPECT_EQ(title.name, u"lblTitulo");
  EXPECT_EQ(title.text, u"Pedido & Cia");
  EXPECT_EQ(title.bounds.width, 100);
  // The attributes of the start tag keep the order they are written in: size, name, left, top,
  // width, height, bold. The element's text is not among them.
  ASSERT_EQ(title.attributes.size(), 7u);
  EXPECT_EQ(title.attributes[0], (std::pair<std::string, String>{"size", u"14"}));
  const DesignComponent& line = bands[2].components.at(0);
  EXPECT_EQ(line.kind, ComponentKind::Line);
  // The `<line>` has no name attribute, so its name is empty. It can only be reached through its
  // band.
  EXPECT_TRUE(line.name.empty());
  EXPECT_EQ(line.bounds.top, 9.5);
  EXPECT_EQ(line.bounds.height, 0); // not written
  EXPECT_EQ(t.bandOf(line.id), bands[2].id);
  EXPECT_EQ(bands[2].components.at(1).kind, ComponentKind::SubReport);
  // Taken from units="mm" on `<report>`.
  EXPECT_EQ(t.units(), Units::Millimetres);
  // A freshly parsed template has no edits.
  EXPECT_FALSE(t.modified());
}

TEST(EditableTemplate, MovingAndResizingRewritesOnlyTheNumbersThatChanged) {
  EditableTemplate t = fixture();
  ElementId numero = idOf(t, u"fldNumero");
  // 0.1 + 0.2 is 0.30000000000000004 as a double and is written "0.3". width 30 is rewritten as
  // the same "30", so only three of the four numbers in the tag change.
  t.setBounds(numero, {120.5, 2, 30, 0.1 + 0.2});
  EXPECT_EQ(t.text(), replaced(kFixture, R"(left="120" top="0" width="30" height="8")",
                               R"(left="120.5" top="2" width="30" height="0.3")"));
  EXPECT_TRUE(t.modified());
  // A missing attribute is added only when its value moves away from 0.
  ElementId line = t.bands()[2].components[0].id;
  // Height stays 0, so the absent height attribute stays absent; only width goes from 190 to 180.
  t.setBounds(line, {0, 9.5, 180, 0});
  EXPECT_NE(t.text().find(R"(<line left="0" top="9.5" width="180"/>)"), std::string::npos);
  // A height of 1.25 is no longer 0, so height="1.25" is appended at the end of the tag.
  t.setBounds(line, {0, 9.5, 180, 1.25});
  EXPECT_NE(t.text().find(R"(<line left="0" top="9.5" width="180" height="1.25"/>)"), std::string::npos);
  EXPECT_EQ(t.component(line)->bounds.height, 1.25);
  // The reader sees the same: the template in hand is always the one that would print.
  EXPECT_NEAR(t.current().findComponent(u"fldNumero")->box.left, toPoints(120.5, Units::Millimetres), 1e-9);

  // The table shows how formatNumber works. At most four decimals are kept (1/3 gives "0.3333"),
  // and trailing zeros and the point are dropped. Values that round to zero, such as 1e-9 and
  // -0.0, give "0", and 210.00000001 gives "210".
  const std::pair<double, std::string> numbers[] = {
      {12.5, "12.5"},        {0, "0"},    {-0.0, "0"},       {-3.25, "-3.25"}, {1.0 / 3, "0.3333"},
      {210.00000001, "210"}, {1e-9, "0"}, {100000, "100000"}};
  for (const auto& [value, text] : numbers)
    EXPECT_EQ(EditableTemplate::formatNumber(value), text) << value;
}

TEST(EditableTemplate, SetsAndRemovesAttributesAndTexts) {
  EditableTemplate t = fixture();
  ElementId titulo = idOf(t, u"lblTitulo");
  ElementId numero = idOf(t, u"fldNumero");
  // An attribute that is already there is rewritten in place: size stays first. color is new, so
  // it goes at the end of the tag, and bold goes together with the blank before it.
  t.setAttribute(titulo, "size", u"16");
  t.setAttribute(titulo, "color", u"#FF0000");
  t.removeAttribute(titulo, "bold");
  t.removeAttribute(titulo, "italic"); // not there: nothing to do
  // The new text is escaped as the expected text shows: < and > become entities and the newline
  // becomes &#10;, so the label stays on one line.
  t.setText(titulo, u"Pedido <nº>\nLinha 2");
  t.removeAttribute(numero, "size"); // the start tag's second line loses its first attribute
  // The double quote inside the value is written as &quot;, because attribute values are quoted
  // with ".
  t.setAttribute(numero, "pipeline", u"Pedido\"s");
  t.setAttribute(numero, "numberFormat", u"0000"); // a new one comes last
  std::string expected = replaced(
      kFixture,
      R"(<label size="14" name="lblTitulo" left="0" top="0" width="100" height="8" bold="true">Pedido &amp; Cia</label>)",
      R"(<label size="16" name="lblTitulo" left="0" top="0" width="100" height="8" color="#FF0000">Pedido &lt;nº&gt;&#10;Linha 2</label>)");
  // The second line of the start tag keeps its indentation. Only "size="9" " is dropped from it,
  // and numberFormat is appended after field.
  expected = replaced(
      expected, "height=\"8\"\n           size=\"9\" pipeline=\"Pedido\" field=\"Numero\"/>",
      "height=\"8\"\n           pipeline=\"Pedido&quot;s\" field=\"Numero\" numberFormat=\"0000\"/>");
  EXPECT_EQ(t.text(), expected);
  const Component* label = t.current().findComponent(u"lblTitulo");
  EXPECT_EQ(label->text, u"Pedido <nº>\nLinha 2");
  // "#FF0000" is read by the reader as the colour 0xFF0000.
  EXPECT_EQ(label->font.color, 0xFF0000u);
  // With bold removed, the label falls back to not bold.
  EXPECT_FALSE(label->font.bold);
  EXPECT_EQ(t.current().findComponent(u"fldNumero")->pipeline, u"Pedido\"s");
  // component() returns an optional by value, so the component is copied out before its attributes
  // are read.
  const DesignComponent numeroNow = *t.component(numero);
  EXPECT_EQ(numeroNow.attributes.back(), (std::pair<std::string, String>{"numberFormat", u"0000"}));

  // Fields have no text of their own.
  EXPECT_THROW(t.setText(numero, u"x"), ReportError);
}

TEST(EditableTemplate, RefusesEditsTheReaderWouldRefuseAndKeepsTheText) {
  struct Case {
    const char* what;
    std::function<void(EditableTemplate&)> edit;
    const char* message; // part of the reader's message
  };
  // Each case is an edit that the reader refuses, together with part of the message it gives. The
  // messages stay in the reader's language.
  const Case cases[] = {
      {"a name another component has, ignoring case, inside a sub-report too",
       [](EditableTemplate& t) { t.setAttribute(idOf(t, u"lblTitulo"), "name", u"LABEL1"); },
       "nome de componente repetido"},
      {"a negative width",
       [](EditableTemplate& t) {
         // Only the width is negative; the other three numbers are valid.
         t.setBounds(idOf(t, u"lblTitulo"), {0, 0, -1, 8});
       },
       "o atributo width de <label> não pode ser negativo"},
      {"a colour that does not read",
       [](EditableTemplate& t) { t.setAttribute(idOf(t, u"lblTitulo"), "color", u"red"); },
       "cor inválida \"red\""},
      {"an attribute the kind does not take",
       [](EditableTemplate& t) { t.setAttribute(idOf(t, u"lblTitulo"), "expr", u"1"); },
       "atributo desconhecido \"expr\" em <label>"},
      {"an expression that does not parse",
       [](EditableTemplate& t) { t.setAttribute(idOf(t, u"exCliente"), "expr", u"Pedido.Cliente +"); },
       "Pedido.Cliente +"},
      {"a required attribute removed",
       [](EditableTemplate& t) { t.removeAttribute(idOf(t, u"exCliente"), "expr"); },
       "<expression> precisa do atributo expr"},
      {"a sub-report inside a sub-report",
       [](EditableTemplate& t) {
         // The sub-report's own detail band is found through its owner "srItens".
         t.addComponent(bandId(t, "detail", u"srItens"), ComponentKind::SubReport, 0, 0);
       },
       "um <subreport> não pode conter outro"},
  };
  // Each case starts from a fresh fixture, so one refused edit cannot affect the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditableTemplate t = fixture();
    try {
      c.edit(t);
      // Reached only when the edit returned normally instead of throwing.
      ADD_FAILURE() << "the edit was accepted";
    } catch (const ReportError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      // Only template errors must name the file "pedido.xml"; errors of other kinds are checked
      // just for their message.
      if (e.kind() == ReportErrorKind::Template) {
        EXPECT_NE(std::string(e.what()).find("pedido.xml"), std::string::npos) << e.what();
      }
    }
    // A refused edit leaves the text, the modified flag and the five bands exactly as they were
    // loaded, so the refusal is all or nothing.
    EXPECT_EQ(t.text(), kFixture);
    EXPECT_FALSE(t.modified());
    EXPECT_EQ(t.bands().size(), 5u);
  }
  EditableTemplate t = fixture();
  // A band's id given where a component is expected throws std::invalid_argument, not the
  // ReportError that the reader's refusals use.
  EXPECT_THROW(t.setBounds(bandId(t, "summary"), {0, 0, 1, 1}),
               std::invalid_argument); // a band is no component
}

TEST(EditableTemplate, AddsComponentsOfEveryKindUnderUnusedNames) {
  EditableTemplate t = fixture();
  ElementId summary = bandId(t, "summary");
  ElementId header = bandId(t, "pageHeader");
  // One of each of the nine kinds. The sub-report goes into the empty summary and the others into
  // the page header.
  const ComponentKind kinds[] = {
      ComponentKind::Label,      ComponentKind::Field,     ComponentKind::Memo,
      ComponentKind::Expression, ComponentKind::Image,     ComponentKind::Barcode,
      ComponentKind::Line,       ComponentKind::Rectangle, ComponentKind::SubReport};
  std::vector<ElementId> added;
  for (ComponentKind kind : kinds)
    added.push_back(t.addComponent(kind == ComponentKind::SubReport ? summary : header, kind, 10, 2.5));
  // "Label1" is the sub-report's field: the new label takes the next number.
  std::vector<String> names;
  for (ElementId id : added)
    names.push_back(t.component(id)->name);
  // A new name is the kind's word plus the lowest number not yet taken. Rectangle uses "Rect", so
  // it becomes "Rect1".
  EXPECT_EQ(names, (std::vector<String>{u"Label2", u"Field1", u"Memo1", u"Expression1", u"Image1",
                                        u"Barcode1", u"Line1", u"Rect1", u"SubReport1"}));
  for (ElementId id : added) {
    std::optional<DesignComponent> c = t.component(id);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->bounds.left, 10);
    EXPECT_EQ(c->bounds.top, 2.5);
    EXPECT_NE(t.current().findComponent(c->name), nullptr);
  }
  // A new label shows its own name as its text.
  EXPECT_EQ(t.component(added[0])->text, u"Label2");
  EXPECT_EQ(t.bandOf(added[0]), header);
  // New elements go on lines of their own, indented as their neighbours; an empty band opens up.
  EXPECT_NE(t.text().find("field=\"Numero\"/>\n    <label name=\"Label2\" left=\"10\" top=\"2.5\" "
                          "width=\"30\" height=\"5\">Label2</label>\n    <field name=\"Field1\""),
            std::string::npos)
      << t.text();
  // The self-closed `<summary height="8"/>` is opened into a start and an end tag. The new
  // sub-report gets pipeline="Dados", a 30 × 5 mm box and one empty detail of height 5, indented
  // one step deeper.
  EXPECT_NE(
      t.text().find(
          "<summary height=\"8\">\n    <subreport name=\"SubReport1\" left=\"10\" top=\"2.5\" width=\"30\" "
          "height=\"5\" pipeline=\"Dados\">\n      <detail height=\"5\"/>\n    </subreport>\n  "
          "</summary>\n</report>"),
      std::string::npos)
      << t.text();
  // The new sub-report's band is a band like the others, and takes components.
  ElementId subDetail = bandId(t, "detail", u"SubReport1");
  ElementId inSub = t.addComponent(subDetail, ComponentKind::Label, 0, 0);
  EXPECT_EQ(t.bandOf(inSub), subDetail);
  // The ids given before still name the same components.
  EXPECT_EQ(t.component(idOf(t, u"fldNumero"))->name, u"fldNumero");
  EXPECT_EQ(t.component(added[8])->name, u"SubReport1");

  // In inches, a new component's size is rounded to what reads well there.
  EditableTemplate inches = EditableTemplate::fromText(
      R"(<report units="in"><page paper="Letter"/><detail height="1"><label name="a" width="1" height="1"/></detail></report>)");
  // The detail here is written on one line, so the new label follows its neighbour on that same
  // line. In inches its size is 1.2 × 0.2, against 30 × 5 in millimetres.
  ElementId id = inches.addComponent(bandId(inches, "detail"), ComponentKind::Label, 0.25, 0);
  EXPECT_NE(
      inches.text().find(
          R"(<label name="a" width="1" height="1"/><label name="Label1" left="0.25" top="0" width="1.2" height="0.2">Label1</label></detail>)"),
      std::string::npos)
      << inches.text();
  EXPECT_EQ(inches.component(id)->bounds.width, 1.2);
}

TEST(EditableTemplate, RemovesComponentsWithTheirLines) {
  EditableTemplate t = fixture();
  t.removeComponent(idOf(t, u"fldNumero"));
  t.removeComponent(idOf(t, u"srItens"));
  t.removeComponent(idOf(t, u"exCliente"));
  // The field is removed along with the line break and indentation before it, and both lines of
  // its start tag go.
  std::string expected =
      replaced(kFixture,
               "\n    <field name=\"fldNumero\" left=\"120\" top=\"0\" width=\"30\" "
               "height=\"8\"\n           size=\"9\" pipeline=\"Pedido\" field=\"Numero\"/>",
               "");
  // The expression shares its line with the band's tags. Only the element goes, and the band is
  // left as an empty start and end tag rather than a self-closed one.
  expected = replaced(
      expected,
      R"(<groupHeader height="6"><expression name="exCliente" left="0" top="0" width="80" height="6" expr="Pedido.Cliente"/></groupHeader>)",
      R"(<groupHeader height="6"></groupHeader>)");
  std::size_t from = expected.find("\n    <subreport");
  // 12 is the length of "</subreport>", so the erase reaches past its end. The line break before
  // the sub-report goes with it.
  std::size_t to = expected.find("</subreport>") + 12;
  expected.erase(from, to - from);
  EXPECT_EQ(t.text(), expected);
  EXPECT_EQ(t.current().findComponent(u"label1"), nullptr); // went with its sub-report
  std::vector<DesignBand> bands = t.bands();
  // The sub-report's detail went with the sub-report, leaving four bands.
  ASSERT_EQ(bands.size(), 4u);
  // The report's detail keeps only the `<line>`.
  EXPECT_EQ(bands[2].components.size(), 1u);
  EXPECT_EQ(t.component(idOf(t, u"lblTitulo"))->name, u"lblTitulo");
}

TEST(EditableTemplate, KeepsTheFilesLineBreaksAndByteOrderMark) {
  // The file starts with the UTF-8 byte order mark and breaks its lines with CR LF.
  const std::string source =
      "\xEF\xBB\xBF<report units=\"pt\">\r\n  <page paper=\"A4\"/>\r\n  <detail height=\"20\">\r\n"
      "    <rect name=\"r\" width=\"10\" height=\"10\"/>\r\n  </detail>\r\n</report>\r\n";
  EditableTemplate t = EditableTemplate::fromText(source);
  // The new line uses CR LF and the four-blank indentation of the `<rect>` beside it. In points,
  // its default width is 85 and its height 0.
  ElementId line = t.addComponent(bandId(t, "detail"), ComponentKind::Line, 0, 5);
  EXPECT_EQ(t.text(),
            "\xEF\xBB\xBF<report units=\"pt\">\r\n  <page paper=\"A4\"/>\r\n  <detail height=\"20\">\r\n"
            "    <rect name=\"r\" width=\"10\" height=\"10\"/>\r\n"
            "    <line name=\"Line1\" left=\"0\" top=\"5\" width=\"85\" height=\"0\"/>\r\n"
            "  </detail>\r\n</report>\r\n");
  t.removeComponent(line);
  t.removeComponent(idOf(t, u"r"));
  // Both removals take their whole lines with them, so no blank line is left inside the detail.
  EXPECT_EQ(t.text(),
            "\xEF\xBB\xBF<report units=\"pt\">\r\n  <page paper=\"A4\"/>\r\n  <detail height=\"20\">\r\n"
            "  </detail>\r\n</report>\r\n");
}

TEST(EditableTemplate, SavesThroughARenameAndTheFileLoadsAgain) {
  TempDir dir;
  const auto file = dir / "pedido.xml";
  WriteFileBytes(file, kFixture);
  // path() keeps the file that open was given, which is where save() will write.
  EditableTemplate t = EditableTemplate::open(file);
  EXPECT_EQ(t.path(), file);
  t.setBounds(idOf(t, u"lblTitulo"), {5, 1, 90, 8});
  EXPECT_EQ(ReadFileBytes(file), kFixture); // nothing written before save
  // After saving, the in-memory edits count as saved.
  t.save();
  EXPECT_FALSE(t.modified());
  EXPECT_EQ(ReadFileBytes(file), t.text());
  ReportTemplate reloaded = ReportTemplate::load(file);
  EXPECT_NEAR(reloaded.findComponent(u"lblTitulo")->box.left, toPoints(5, Units::Millimetres), 1e-9);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1); // no staging file left

  // A folder that is not there: a clear message, and the edits are still in hand.
  t.setText(idOf(t, u"lblTitulo"), u"Outro");
  try {
    // The target's folder does not exist. The error is of the Io kind, names the path given, and
    // leaves the modified flag set.
    t.saveAs(dir / "missing" / "x.xml");
    ADD_FAILURE() << "saved into a missing folder";
  } catch (const ReportError& e) {
    EXPECT_EQ(e.kind(), ReportErrorKind::Io);
    EXPECT_NE(std::string(e.what()).find("missing/x.xml"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(t.modified());
  EXPECT_THROW(EditableTemplate::fromText(kFixture).save(), ReportError); // no file to save over

  // What the reader refuses does not open: another designer's files, a template with a fault.
  WriteFileBytes(dir / "foreign.rtm", "TPF0\x0bTppReport");
  try {
    EditableTemplate::open(dir / "foreign.rtm");
    ADD_FAILURE();
  } catch (const ReportError& e) {
    // The file's bytes are refused with the ForeignTemplate kind of error, not a general one.
    EXPECT_EQ(e.kind(), ReportErrorKind::ForeignTemplate);
  }
  // A file that does not exist does not open either.
  EXPECT_THROW(EditableTemplate::open(dir / "none.xml"), ReportError);
  // A paper name the reader refuses makes fromText throw, just as open would.
  EXPECT_THROW(EditableTemplate::fromText("<report><page paper=\"B9\"/></report>"), ReportError);
}

// Lines are split on '\n' only. A multiset keeps repeated lines, so a line written twice counts
// twice.
std::multiset<std::string> linesOf(const std::string& aText) {
  std::multiset<std::string> lines;
  std::istringstream in(aText);
  for (std::string line; std::getline(in, line);)
    lines.insert(line);
  return lines;
}

std::vector<std::string> minus(const std::multiset<std::string>& aLeft,
                               const std::multiset<std::string>& aRight) {
  std::vector<std::string> out;
  // std::set_difference works on the sorted multisets and keeps counts: a line twice in aLeft and
  // once in aRight comes out once. The result is sorted, which is why the expected vectors below
  // list "Expression1" before "exEmitCidade" and "<expression" before "<label".
  std::set_difference(aLeft.begin(), aLeft.end(), aRight.begin(), aRight.end(), std::back_inserter(out));
  return out;
}

TEST(EditableTemplate, EditsTheSampleFormAndChangesOnlyWhatWasEdited) {
  TempDir dir;
  const auto file = dir / "danfe.xml";
  // NVS_SOURCE_DIR gives the root of the sources, so the test reads the sample form kept under
  // examples.
  const std::string original =
      ReadFileBytes(std::filesystem::path(NVS_SOURCE_DIR) / "examples/danfe/danfe.xml");
  WriteFileBytes(file, original);
  EditableTemplate t = EditableTemplate::open(file);
  // Counts the components across all bands before the edits, to compare with the reopened file.
  std::size_t componentCount = 0;
  for (const DesignBand& band : t.bands())
    componentCount += band.components.size();

  t.setBounds(idOf(t, u"lblDanfe"), {81, 1.5, 32, 6});
  // Only the first line of the two-line start tag holds size, so it is the only line that changes.
  t.setAttribute(idOf(t, u"exEmitCidade"), "size", u"8"); // a start tag written on two lines
  t.removeComponent(idOf(t, u"lblChave"));
  ElementId added = t.addComponent(bandId(t, "summary"), ComponentKind::Expression, 0, 30);
  t.setAttribute(added, "expr", u"'Total: ' + NFe.vNF");
  t.save();

  const std::string saved = ReadFileBytes(file);
  // Three lines are gone. lblDanfe's old line (left 80, top 1, width 34) is replaced by one with
  // 81, 1.5 and 32 while the rest of it is kept, and lblChave's line is removed.
  EXPECT_EQ(
      minus(linesOf(original), linesOf(saved)),
      (std::vector<std::string>{
          R"(    <expression name="exEmitCidade" left="24" top="19" width="55" height="4" size="7")",
          R"(    <label name="lblChave" left="116" top="14" width="60" height="3" size="6">CHAVE DE ACESSO</label>)",
          R"(    <label name="lblDanfe" left="80" top="1" width="34" height="6" size="12" bold="true" align="center">DANFE</label>)"}));
  // The lines gained are the new expression, with its default 30 × 5 box and its expr, plus the
  // two rewritten lines. Every other line of the file is byte for byte the same.
  EXPECT_EQ(
      minus(linesOf(saved), linesOf(original)),
      (std::vector<std::string>{
          R"(    <expression name="Expression1" left="0" top="30" width="30" height="5" expr="'Total: ' + NFe.vNF"/>)",
          R"(    <expression name="exEmitCidade" left="24" top="19" width="55" height="4" size="8")",
          R"(    <label name="lblDanfe" left="81" top="1.5" width="32" height="6" size="12" bold="true" align="center">DANFE</label>)"}));

  ReportTemplate before = ReportTemplate::parse(original);
  ReportTemplate after = ReportTemplate::load(file);
  EXPECT_NEAR(after.findComponent(u"lblDanfe")->box.left, toPoints(81, Units::Millimetres), 1e-9);
  EXPECT_EQ(after.findComponent(u"exEmitCidade")->font.size, 8);
  EXPECT_EQ(after.findComponent(u"lblChave"), nullptr);
  ASSERT_NE(after.findComponent(u"Expression1"), nullptr);
  // Only the summary grew, by the one added expression.
  EXPECT_EQ(after.summary->components.size(), before.summary->components.size() + 1);
  // A component that was not edited keeps exactly the position it had.
  EXPECT_EQ(after.findComponent(u"fldChave")->box.left, before.findComponent(u"fldChave")->box.left);
  EXPECT_EQ(after.groups.size(), before.groups.size());

  EditableTemplate reopened = EditableTemplate::open(file);
  std::size_t reopenedCount = 0;
  for (const DesignBand& band : reopened.bands())
    reopenedCount += band.components.size();
  EXPECT_EQ(reopenedCount, componentCount); // one removed, one added
}

} // namespace
} // namespace nvs::platform::report
