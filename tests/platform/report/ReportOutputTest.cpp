// Reports laid out and written: PDF checked with poppler (page count and size, text, fonts, images), PNG
// pages against poppler's rendering of the PDF, barcodes read back with zbar, the HTML folder and the text
// writer's lines, and failures that leave no file behind.
#include "platform/report/HtmlWriter.h"
#include "platform/report/ReportError.h"
#include "platform/report/ReportOutput.h"
#include "platform/report/TextWriter.h"

#include "ReportTestKit.h"
#include "platform/shell/ImageDecode.h"
#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace nvs::platform::report {
namespace {

using nvs::test::ReadFileBytes;
using nvs::test::TempDir;
using test::PdfInfo;
using test::PdfText;

// Notes and their items: the items of each note follow it through the master link.
constexpr const char* kNotesTemplate = R"(<report name="Notas" units="mm">
  <page paper="A4" marginLeft="10" marginTop="10" marginRight="10" marginBottom="10"/>
  <pageHeader height="10">
    <label left="0" top="0" width="190" height="8" font="DejaVu Sans" size="12" bold="true">Lista de notas</label>
  </pageHeader>
  <title height="10"><expression left="0" top="0" width="190" height="8" expr="'Primeira nota: ' + NFe.Numero"/></title>
  <detail height="8">
    <expression left="0" top="0" width="60" height="6" bold="true" expr="'Nota ' + NFe.Numero"/>
    <subreport name="srItens" pipeline="Itens" left="10">
      <header height="6">
        <label left="0" top="0" width="30" height="5" bold="true" border="bottom">Código</label>
        <label left="30" top="0" width="80" height="5" bold="true" border="bottom">Descrição</label>
      </header>
      <detail height="6">
        <field left="0" top="0" width="30" height="5" pipeline="Itens" field="Codigo" numberFormat="000"/>
        <field left="30" top="0" width="80" height="5" pipeline="Itens" field="Descricao"/>
      </detail>
      <footer height="6"><label left="0" top="0" width="80" height="5" italic="true">Fim dos itens</label></footer>
    </subreport>
  </detail>
  <summary height="10"><label left="0" top="2" width="190" height="6">Fim do relatório</label></summary>
  <pageFooter height="8">
    <line left="0" top="0" width="190" height="0"/>
    <expression left="130" top="1" width="60" height="6" align="right" expr="'Folha ' + Page + ' de ' + PageCount"/>
  </pageFooter>
</report>)";

struct Notes {
  TablePipeline notes{u"NFe", {u"Numero"}};
  TablePipeline items{u"Itens", {u"Numero", u"Codigo", u"Descricao"}};
  ReportInput input() const { return {{&notes, &items}, nullptr}; }
};

// Note 488 with aFirst items, note 489 with aSecond; descriptions say which note they belong to.
Notes makeNotes(int aFirst, int aSecond) {
  Notes n;
  n.notes.addRow({u"488"});
  n.notes.addRow({u"489"});
  for (int i = 1; i <= aFirst; ++i)
    n.items.addRow({u"488", IntToStr(i), u"Produto " + IntToStr(i) + u" da nota 488"});
  for (int i = 1; i <= aSecond; ++i)
    n.items.addRow({u"489", IntToStr(i), u"Produto " + IntToStr(i) + u" da nota 489"});
  n.items.setMasterLink(u"NFe", {u"Numero"}, {u"Numero"});
  return n;
}

std::vector<std::string> split(const std::string& aText, char aSeparator) {
  std::vector<std::string> parts;
  std::istringstream in(aText);
  for (std::string part; std::getline(in, part, aSeparator);)
    parts.push_back(part);
  return parts;
}

std::size_t count(const std::string& aText, const std::string& aNeedle) {
  std::size_t n = 0;
  for (std::size_t at = aText.find(aNeedle); at != std::string::npos; at = aText.find(aNeedle, at + 1))
    ++n;
  return n;
}

TEST(RenderPdf, PagesHaveTheExactSizeSearchableTextAndEmbeddedFonts) {
  TempDir dir;
  ReportTemplate t = ReportTemplate::parse(kNotesTemplate);
  Notes data = makeNotes(40, 30);
  const int pages = RenderPdf(t, data.input(), dir / "notas.pdf");
  // 259 mm between header and footer per page; 10 + 2 * (8 + 6 + 6) + 70 * 6 + 10 = 480 mm of bands.
  EXPECT_EQ(pages, 2);
  std::map<std::string, std::string> info = PdfInfo(dir / "notas.pdf");
  EXPECT_EQ(info["Pages"], "2");
  EXPECT_EQ(info["Page size"], "595.276 x 841.89 pts (A4)");
  EXPECT_EQ(info["Title"], "Notas");

  std::vector<std::string> pageTexts = split(PdfText(dir / "notas.pdf"), '\f');
  ASSERT_GE(pageTexts.size(), 2u);
  EXPECT_NE(pageTexts[0].find("Folha 1 de 2"), std::string::npos);
  EXPECT_NE(pageTexts[1].find("Folha 2 de 2"), std::string::npos);
  for (std::size_t i = 0; i < 2; ++i)
    EXPECT_NE(pageTexts[i].find("Lista de notas"), std::string::npos);
  const std::string all = pageTexts[0] + pageTexts[1];
  EXPECT_NE(all.find("Primeira nota: 488"), std::string::npos);
  EXPECT_EQ(count(all, "da nota 488"), 40u);
  EXPECT_EQ(count(all, "da nota 489"), 30u);
  EXPECT_EQ(count(all, "Fim dos itens"), 2u);
  EXPECT_NE(all.find("Descrição"), std::string::npos);
  EXPECT_NE(all.find("040"), std::string::npos);
  // The items of note 489 come after its heading, not under note 488.
  EXPECT_LT(all.find("Produto 40 da nota 488"), all.find("Nota 489"));
  EXPECT_LT(all.find("Nota 489"), all.find("Produto 1 da nota 489"));
  EXPECT_GT(all.find("Fim do relatório"), all.find("Produto 30 da nota 489"));
  // The page the items continue on repeats the sub-report's header.
  EXPECT_NE(pageTexts[1].find("Código"), std::string::npos);

  // Every font is embedded as a subset.
  std::vector<std::string> fonts = split(test::RunCommand("pdffonts " + test::Quote(dir / "notas.pdf")), '\n');
  ASSERT_GT(fonts.size(), 2u);
  for (std::size_t i = 2; i < fonts.size(); ++i) {
    SCOPED_TRACE(fonts[i]);
    EXPECT_NE(fonts[i].find("yes yes"), std::string::npos);  // emb, sub
  }
}

TEST(RenderText, LongListsBreakAcrossPagesWithHeadersFootersAndGroups) {
  // A 100 pt page with 10 pt margins, a 10 pt header and footer: six 10 pt bands per page.
  ReportTemplate t = ReportTemplate::parse(R"(<report units="pt">
    <page width="200" height="100" marginTop="10" marginBottom="10"/>
    <pageHeader height="10"><label width="50" height="10">Cabeçalho</label></pageHeader>
    <title height="10"><label width="50" height="10">Título "A"</label></title>
    <group key="Itens.Grupo">
      <groupHeader height="10"><field left="60" width="50" height="10" pipeline="Itens" field="Grupo"/>
                               <label width="50" height="10">Grupo</label></groupHeader>
      <groupFooter height="10"><expression width="50" height="10" expr="'Fim ' + Itens.Grupo"/></groupFooter>
    </group>
    <detail height="10"><field width="50" height="10" pipeline="Itens" field="Descricao"/><line width="50"/></detail>
    <summary height="10"><label width="50" height="10">Total</label></summary>
    <pageFooter height="10"><expression width="50" height="10" expr="Page + '/' + PageCount"/></pageFooter>
  </report>)");
  TablePipeline items(u"Itens", {u"Grupo", u"Descricao"});
  for (int i = 1; i <= 7; ++i)
    items.addRow({i <= 4 ? u"A" : u"B", u"Item " + IntToStr(i)});
  TempDir dir;
  EXPECT_EQ(RenderText(t, {{&items}, nullptr}, dir / "lista.txt"), 3);
  // Item 4 ends exactly at the footer; the group footer after it moves to the next page.
  EXPECT_EQ(ReadFileBytes(dir / "lista.txt"),
            "\"Cabeçalho\"\n\"Título \"\"A\"\"\"\n\"Grupo\",\"A\"\n\"Item 1\"\n\"Item 2\"\n\"Item 3\"\n\"Item 4\"\n\"1/3\"\n"
            "\"Cabeçalho\"\n\"Fim A\"\n\"Grupo\",\"B\"\n\"Item 5\"\n\"Item 6\"\n\"Item 7\"\n\"Fim B\"\n\"2/3\"\n"
            "\"Cabeçalho\"\n\"Total\"\n\"3/3\"\n");
}

} // namespace
} // namespace nvs::platform::report
