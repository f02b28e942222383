// The DANFE-like sample under examples/ filled from the data sources of a real NF-e: to PDF, HTML and text,
// checked with poppler and zbar; and the same form with a long item list, which breaks across pages.
#include "platform/report/HtmlWriter.h"
#include "platform/report/ReportOutput.h"
#include "platform/report/TextWriter.h"

#include "ReportTestKit.h"
#include "SampleData.h"
#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace nvs::platform::report {
namespace {

using nvs::test::ReadFileBytes;
using nvs::test::TempDir;

// The tests expect this string in the rendered text and in both the decoded Code 128 barcode and
// the QR code.
const char* const kKey = "11101284613439000180550010000004881093997017";

// What the form shows of the note, as a reader finds it in any of the outputs.
const char* const kExpectedTexts[] = {
    "DANFE", "Nº 488", "Série 1", kKey, "MicroLine Software", "VENDA NO ESTADO MERC.ADQ.TERCEIROS",
    "MICROLINE SOFTWARE -000001", "02/02/2014", "08:00:00", "540,00", "500,00", "50,00", "PAPEL SUPERLINHO",
    "SERVICOS ELETRICOS", "10,0000", "7897393543541", "00000488-01/01", "02/12/2010", "4,50",
    "tpAmb 2: sem valor fiscal", "F.Pgto : 1-Dinheiro", "CÁLCULO DO ISSQN", "DADOS ADICIONAIS",
    "0 - Contratação do Frete por conta do Remetente (CIF)",
};

// Members are built in declaration order: logoDir, then form from danfe.xml, then pipelines. The
// constructor body then writes a PNG into logoDir and attaches it to the template's "ppimage1"
// component, which must exist.
struct Sample {
  Sample() : pipelines(sample::PipelinesFromJson(ReadFileBytes(sample::ExampleDir() / "nfe-488.json"))) {
    nvs::test::WriteFileBytes(logoDir / "logo.png", nvs::test::MakePng());
    form.findComponent(u"ppimage1")->picture = Picture::fromFile(logoDir / "logo.png");
  }
  // The input points into pipelines and functions, so it must not outlive this Sample.
  ReportInput input() { return sample::InputOf(pipelines, &functions); }

  TempDir logoDir;
  ReportTemplate form = ReportTemplate::load(sample::ExampleDir() / "danfe.xml");
  std::vector<std::unique_ptr<TablePipeline>> pipelines;
  sample::SampleFunctions functions;
};

TEST(Sample, JsonDataSourcesBecomeLinkedPipelines) {
  Sample s;
  // The JSON yields NFe first and its details after it, as define orders them.
  ASSERT_EQ(s.pipelines.size(), 3u);
  const TablePipeline& note = *s.pipelines[0];
  EXPECT_EQ(note.name(), u"NFe");
  EXPECT_EQ(note.rowCount(), 1u);
  // Values stay as the JSON text, with a dot, while the outputs show "540,00".
  EXPECT_EQ(note.value(0, *note.fieldIndex(u"vNF")), u"540.00");
  const TablePipeline& items = *s.pipelines[1];
  EXPECT_EQ(items.name(), u"Itens");
  EXPECT_EQ(items.masterName(), u"NFe");
  // Item rows 0 and 1 are the details of the note's only row.
  EXPECT_EQ(items.detailRows(note, 0), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(s.pipelines[2]->name(), u"Duplicatas");
}

TEST(Sample, RendersTheNoteToPdfHtmlAndText) {
  Sample s;
  TempDir dir;
  // The Render functions return the page count, and a single page is expected here.
  ASSERT_EQ(RenderPdf(s.form, s.input(), dir / "danfe.pdf"), 1);
  std::map<std::string, std::string> info = test::PdfInfo(dir / "danfe.pdf");
  EXPECT_EQ(info["Pages"], "1");
  EXPECT_EQ(info["Page size"], "595.276 x 841.89 pts (A4)");
  const std::string pdfText = test::PdfText(dir / "danfe.pdf");
  ASSERT_EQ(RenderHtml(s.form, s.input(), dir / "danfe.html"), 1);
  const std::string html = ReadFileBytes(dir / "danfe.html");
  ASSERT_EQ(RenderText(s.form, s.input(), dir / "danfe.txt"), 1);
  const std::string text = ReadFileBytes(dir / "danfe.txt");
  // Each expected string must appear in all three outputs, and SCOPED_TRACE names the string that
  // is missing.
  for (const char* expected : kExpectedTexts) {
    SCOPED_TRACE(expected);
    EXPECT_NE(pdfText.find(expected), std::string::npos);
    EXPECT_NE(html.find(expected), std::string::npos);
    EXPECT_NE(text.find(expected), std::string::npos);
  }
  EXPECT_NE(pdfText.find("Folha 1 de 1"), std::string::npos);
  // The text output wraps each printed text in double quotes, which is why the quotes are part of
  // the search.
  EXPECT_NE(text.find("\"Folha 1 de 1\""), std::string::npos);
  EXPECT_NE(text.find("\"DANFE da NF-e 488 - folha 1 de 1\""), std::string::npos);
  // The memo's text came through the report function: its ";" became " | ".
  EXPECT_NE(text.find("(0000161) | F.Pgto"), std::string::npos);
  // Logo, barcode and QR code as pictures beside the HTML.
  EXPECT_EQ(nvs::test::ListFiles(dir / "img"),
            (std::vector<std::string>{"danfe-1-1.png", "danfe-1-2.png", "danfe-1-3.png"}));

  // Rasterises the PDF at 300 dpi; pdftoppm names the single page "page-1.png". If this step
  // fails, the later searches fail and print what zbar returned.
  test::RunCommand("pdftoppm -r 300 -png " + test::Quote(dir / "danfe.pdf") + " " + test::Quote(dir / "page"));
  const std::string codes = test::ZbarRead(dir / "page-1.png");
  // zbarimg prefixes each symbol with its type, so the barcode and the QR code can be told apart.
  EXPECT_NE(codes.find(std::string("CODE-128:") + kKey), std::string::npos) << codes;
  EXPECT_NE(codes.find(std::string("QR-Code:chNFe=") + kKey + "&tpAmb=2"), std::string::npos) << codes;
}

TEST(Sample, ALongItemListBreaksAcrossPagesRepeatingTheHeaders) {
  Sample s;
  TablePipeline& items = *s.pipelines[1];
  const std::size_t first = items.rowCount();
  // Adds rows 3 to 120, which is 118 rows. Each copies an existing row chosen by i % first: with
  // the 2 original rows, i = 3 copies row 1 and i = 4 copies row 0. Each then gets a unique
  // "ITEM-i" code so it can be counted.
  for (int i = 3; i <= 120; ++i) {
    std::vector<String> row;
    for (std::size_t f = 0; f < items.fieldNames().size(); ++f)
      row.push_back(items.value(i % first, f));
    row[*items.fieldIndex(u"cProd")] = u"ITEM-" + IntToStr(i);
    items.addRow(std::move(row));
  }
  TempDir dir;
  // Too many rows to fit one page is the point of the test; at least 4 pages are expected.
  const int pages = RenderPdf(s.form, s.input(), dir / "longa.pdf");
  EXPECT_GE(pages, 4);
  EXPECT_EQ(test::PdfInfo(dir / "longa.pdf")["Pages"], std::to_string(pages));
  std::vector<std::string> texts;
  std::istringstream all(test::PdfText(dir / "longa.pdf"));
  // pdftotext ends each page with a form feed, so splitting on '\f' gives one piece per page. The
  // ASSERT below allows any trailing pieces.
  for (std::string page; std::getline(all, page, '\f');)
    texts.push_back(page);
  ASSERT_GE(texts.size(), static_cast<std::size_t>(pages));
  std::size_t itemsSeen = 0;
  for (int p = 0; p < pages; ++p) {
    SCOPED_TRACE(p + 1);
    const std::string& page = texts[p];
    const std::string folha = "Folha " + std::to_string(p + 1) + " de " + std::to_string(pages);
    EXPECT_NE(page.find(folha), std::string::npos);
    EXPECT_NE(page.find(kKey), std::string::npos);            // the page header on every page
    EXPECT_NE(page.find("DADOS DOS PRODUTOS"), std::string::npos);  // and the items' header
    // Every "ITEM-" occurrence is counted across all pages, so the total of 118 checks that no
    // added row was lost or printed twice at a page break.
    for (std::size_t at = page.find("ITEM-"); at != std::string::npos; at = page.find("ITEM-", at + 1))
      ++itemsSeen;
    // The title band must appear only on the first page, and the summary only on the last.
    EXPECT_EQ(page.find("DESTINATÁRIO") != std::string::npos, p == 0);      // title: first page only
    EXPECT_EQ(page.find("DADOS ADICIONAIS") != std::string::npos, p == pages - 1);  // summary: last page
  }
  EXPECT_EQ(itemsSeen, 118u);
}

} // namespace
} // namespace nvs::platform::report
