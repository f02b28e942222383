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

// The pipelines live inside this object and input() hands out their addresses, so a Notes must
// outlive every render that uses its input. The second member of the input is left null, so
// expressions get no functions.
struct Notes {
  // Named NFe with the column Numero, the names that the template's expressions 'NFe.Numero' read.
  TablePipeline notes{u"NFe", {u"Numero"}};
  // Numero is repeated in each item row so that the master link can match items to their note.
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
  // Links Itens.Numero to NFe.Numero, so each note's sub-report prints only its own items. Without
  // the link, detailRows returns every row, and each of the two notes would list all 70 items.
  // That would make 80 lines say "da nota 488" instead of 40.
  n.items.setMasterLink(u"NFe", {u"Numero"}, {u"Numero"});
  return n;
}

// Parts come from getline, so a trailing separator adds no empty part: "a\fb\f" gives {"a", "b"},
// and empty text gives no parts.
std::vector<std::string> split(const std::string& aText, char aSeparator) {
  std::vector<std::string> parts;
  std::istringstream in(aText);
  for (std::string part; std::getline(in, part, aSeparator);)
    parts.push_back(part);
  return parts;
}

// The search restarts one character after each hit, so overlapping hits count: count("aaa", "aa")
// is 2.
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
  // The 259 mm is worked out as 297 mm less 20 mm of margins, the 10 mm page header and the 8 mm
  // page footer. The 480 mm of bands therefore needs two pages.
  const int pages = RenderPdf(t, data.input(), dir / "notas.pdf");
  // 259 mm between header and footer per page; 10 + 2 * (8 + 6 + 6) + 70 * 6 + 10 = 480 mm of bands.
  EXPECT_EQ(pages, 2);
  std::map<std::string, std::string> info = PdfInfo(dir / "notas.pdf");
  EXPECT_EQ(info["Pages"], "2");
  // 210 x 297 mm at 72/25.4 pt per mm is 595.276 x 841.89 pt.
  EXPECT_EQ(info["Page size"], "595.276 x 841.89 pts (A4)");
  EXPECT_EQ(info["Title"], "Notas");

  // pdftotext ends each page with a form feed, so splitting on it gives one text per page.
  std::vector<std::string> pageTexts = split(PdfText(dir / "notas.pdf"), '\f');
  ASSERT_GE(pageTexts.size(), 2u);
  // 'Folha 1 de 2' needs the total page count while page 1 is drawn, so the layout must know that
  // count before the first page is written.
  EXPECT_NE(pageTexts[0].find("Folha 1 de 2"), std::string::npos);
  EXPECT_NE(pageTexts[1].find("Folha 2 de 2"), std::string::npos);
  for (std::size_t i = 0; i < 2; ++i)
    EXPECT_NE(pageTexts[i].find("Lista de notas"), std::string::npos);
  // Counting over both pages together keeps the checks below independent of where the page break
  // falls.
  const std::string all = pageTexts[0] + pageTexts[1];
  EXPECT_NE(all.find("Primeira nota: 488"), std::string::npos);
  EXPECT_EQ(count(all, "da nota 488"), 40u);
  EXPECT_EQ(count(all, "da nota 489"), 30u);
  // One sub-report footer is printed per note.
  EXPECT_EQ(count(all, "Fim dos itens"), 2u);
  EXPECT_NE(all.find("Descrição"), std::string::npos);
  // The numberFormat "000" pads item code 40 to three digits.
  EXPECT_NE(all.find("040"), std::string::npos);
  // The items of note 489 come after its heading, not under note 488.
  EXPECT_LT(all.find("Produto 40 da nota 488"), all.find("Nota 489"));
  EXPECT_LT(all.find("Nota 489"), all.find("Produto 1 da nota 489"));
  // The summary comes after the last detail row.
  EXPECT_GT(all.find("Fim do relatório"), all.find("Produto 30 da nota 489"));
  // The page the items continue on repeats the sub-report's header.
  EXPECT_NE(pageTexts[1].find("Código"), std::string::npos);

  // Every font is embedded as a subset.
  std::vector<std::string> fonts = split(test::RunCommand("pdffonts " + test::Quote(dir / "notas.pdf")), '\n');
  // pdffonts prints two heading lines before the first font, so more than two lines means at least
  // one font was listed.
  ASSERT_GT(fonts.size(), 2u);
  // Starts past the two heading lines.
  for (std::size_t i = 2; i < fonts.size(); ++i) {
    SCOPED_TRACE(fonts[i]);
    EXPECT_NE(fonts[i].find("yes yes"), std::string::npos);  // emb, sub
  }
}

TEST(RenderPdf, ThePageSizeIsExactlyTheOneSetUp) {
  // The caller may change the paper after loading, as a printer's parameters do.
  struct Case {
    const char16_t* paper;
    double widthMm, heightMm;
    std::string pdfinfo;
  };
  // The last case converts 80 x 120 mm to 226.772 x 340.157 pt (80 x 72 / 25.4 and 120 x 72 /
  // 25.4).
  const Case cases[] = {
      {u"A4", 0, 0, "595.276 x 841.89 pts (A4)"},
      {u"letter", 0, 0, "612 x 792 pts (letter)"},
      {u"Legal", 0, 0, "612 x 1008 pts"},  // pdfinfo names no legal size
      {u"A3", 0, 0, "841.89 x 1190.55 pts (A3)"},
      {u"", 80, 120, "226.772 x 340.157 pts"},
  };
  TempDir dir;
  TablePipeline rows = test::ItemPipeline(u"Itens", 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pdfinfo);
    // The template's own 50 x 50 page is replaced in every case, so each size checked comes from
    // the change made after parsing.
    ReportTemplate t = ReportTemplate::parse(R"(<report><page width="50" height="50"/>
      <detail height="10"><field width="40" height="10" pipeline="Itens" field="Descricao"/></detail></report>)");
    // An empty paper name marks the case that sets width and height directly.
    if (*c.paper) {
      ASSERT_TRUE(t.page.setPaper(c.paper));
    } else {
      t.page.width = toPoints(c.widthMm, Units::Millimetres);
      t.page.height = toPoints(c.heightMm, Units::Millimetres);
    }
    ASSERT_EQ(RenderPdf(t, {{&rows}, nullptr}, dir / "x.pdf"), 1);
    std::map<std::string, std::string> info = PdfInfo(dir / "x.pdf");
    EXPECT_EQ(info["Page size"], c.pdfinfo);
    EXPECT_EQ(info["Pages"], "1");
  }
  // An unknown paper name is refused and leaves the paper already set in place.
  ReportTemplate t = ReportTemplate::parse(R"(<report><page paper="A4"/></report>)");
  EXPECT_FALSE(t.page.setPaper(u"Oficio"));
  EXPECT_EQ(t.page.paperName, u"A4");
}

TEST(RenderPdf, NothingIsDrawnOutsideThePage) {
  TempDir dir;
  // A5 is 148 mm wide, so "Fora" at 150 mm lies wholly off the page. The third label (135 + 40 mm)
  // and the filled rectangle (140 + 40 mm) start inside the page and cross its edge.
  ReportTemplate t = ReportTemplate::parse(R"(<report units="mm"><page paper="A5"/>
    <detail height="20">
      <label left="10" top="2" width="40" height="6">Dentro</label>
      <label left="150" top="2" width="40" height="6">Fora</label>
      <label left="135" top="10" width="40" height="6" size="12">MeiaMeiaMeiaMeia</label>
      <rect left="140" top="0" width="40" height="20" fill="#000000"/>
    </detail></report>)");
  TablePipeline rows = test::ItemPipeline(u"Itens", 1);
  ASSERT_EQ(RenderPdf(t, {{&rows}, nullptr}, dir / "x.pdf"), 1);
  // pdftotext -bbox lists each word as an element with its box in points. The loop below reads
  // xMin from just after the 12 characters of <word xMin=" and requires it to be left of 419.53
  // pt, the A5 width.
  const std::string bbox = test::RunCommand("pdftotext -bbox " + test::Quote(dir / "x.pdf") + " -");
  EXPECT_NE(bbox.find(">Dentro<"), std::string::npos) << bbox;
  EXPECT_EQ(bbox.find("Fora"), std::string::npos) << bbox;
  // What is cut by the page's edge starts inside it.
  for (std::size_t at = bbox.find("<word xMin=\""); at != std::string::npos; at = bbox.find("<word xMin=\"", at + 1))
    EXPECT_LT(std::strtod(bbox.c_str() + at + 12, nullptr), 419.53) << bbox.substr(at, 120);
  // RenderPng writes one PNG per page at the given dpi and returns their paths. 148 mm is 419.53
  // pt, so at 72 dpi the page is 420 pixels wide after rounding up.
  std::vector<std::filesystem::path> png = RenderPng(t, {{&rows}, nullptr}, dir / "x", 72);
  shell::Bitmap page = shell::LoadPngFile(png.at(0));
  EXPECT_EQ(page.width, 420u);  // 148 mm at 72 dpi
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
  // Items 1 to 4 fall in group A and items 5 to 7 in group B.
  TablePipeline items(u"Itens", {u"Grupo", u"Descricao"});
  for (int i = 1; i <= 7; ++i)
    items.addRow({i <= 4 ? u"A" : u"B", u"Item " + IntToStr(i)});
  TempDir dir;
  // Page 1 holds the title, group header A and items 1 to 4, six bands. Page 2 holds footer A,
  // header B, items 5 to 7 and footer B, six bands. Page 3 holds the summary. Each text component
  // prints as a quoted value with inner quotes doubled, and the components of one band share a
  // line, joined by commas. In the group header line the label comes before the field, although
  // the field is listed first.
  EXPECT_EQ(RenderText(t, {{&items}, nullptr}, dir / "lista.txt"), 3);
  // Item 4 ends exactly at the footer; the group footer after it moves to the next page.
  EXPECT_EQ(ReadFileBytes(dir / "lista.txt"),
            "\"Cabeçalho\"\n\"Título \"\"A\"\"\"\n\"Grupo\",\"A\"\n\"Item 1\"\n\"Item 2\"\n\"Item 3\"\n\"Item 4\"\n\"1/3\"\n"
            "\"Cabeçalho\"\n\"Fim A\"\n\"Grupo\",\"B\"\n\"Item 5\"\n\"Item 6\"\n\"Item 7\"\n\"Fim B\"\n\"2/3\"\n"
            "\"Cabeçalho\"\n\"Total\"\n\"3/3\"\n");
}

// Barcodes and QR codes, read back by zbar from our PNG and from poppler's rendering of our PDF.
constexpr const char* kCodesTemplate = R"(<report units="mm">
  <page width="120" height="80" marginLeft="5" marginTop="5" marginRight="5" marginBottom="5"/>
  <detail height="70">
    <barcode name="Chave" left="0" top="0" width="100" height="12" pipeline="Nota" field="Chave"/>
    <barcode left="0" top="18" width="60" height="10" expr="'NF-e ' + Nota.Numero"/>
    <image name="ppImage3" left="0" top="32" width="35" height="35" qr="Nota.Url"/>
    <image name="ppImage4" left="50" top="32" width="35" height="35"/>
  </detail>
</report>)";

TEST(RenderCodes, BarcodesAndQrCodesReadBack) {
  TempDir dir;
  ReportTemplate t = ReportTemplate::parse(kCodesTemplate);
  // A 44-digit key, printed as Code 128 by the first barcode.
  const std::string key = "35101158716523000119550010000000011003000000";
  const std::string url = "https://www.fazenda.sp.gov.br/nfce/qrcode?p=35101158716523000119550010000000011003000000|2|1|1|ABC";
  // A QR code drawn by the caller into a named image, as a printer does with its parameters.
  t.findComponent(u"PPIMAGE4")->picture = Picture::qrCode(u"Código 2ª via");
  TablePipeline note(u"Nota", {u"Chave", u"Numero", u"Url"});
  // u16 turns the UTF-8 key and URL into the pipeline's text type.
  note.addRow({u16(key), u"1234567", u16(url)});
  ReportInput input{{&note}, nullptr};

  std::vector<std::filesystem::path> pngs = RenderPng(t, input, dir / "codes", 200);
  ASSERT_EQ(pngs.size(), 1u);
  ASSERT_EQ(RenderPdf(t, input, dir / "codes.pdf"), 1);
  // pdftoppm names page 1 poppler-1.png. Reading the codes from both images checks that the PDF
  // carries the same symbols as the PNG.
  test::RunCommand("pdftoppm -r 200 -png " + test::Quote(dir / "codes.pdf") + " " + test::Quote(dir / "poppler"));
  for (const std::filesystem::path& image : {pngs[0], dir / "poppler-1.png"}) {
    SCOPED_TRACE(image.string());
    const std::string read = test::ZbarRead(image);
    // The trailing newline ends zbar's line, so the whole key must be decoded, not just a prefix
    // of it.
    EXPECT_NE(read.find("CODE-128:" + key + "\n"), std::string::npos) << read;
    EXPECT_NE(read.find("CODE-128:NF-e 1234567\n"), std::string::npos) << read;
    EXPECT_NE(read.find("QR-Code:" + url + "\n"), std::string::npos) << read;
    // zbar guesses the character set of 8-bit QR data; read as bytes, the symbol holds the UTF-8 text.
    const std::string raw = test::ZbarRead(image, /*aRaw=*/true);
    EXPECT_NE(raw.find("Código 2ª via"), std::string::npos) << raw;
  }
}

TEST(RenderCodes, TextsACodeCannotHoldAreErrors) {
  TempDir dir;
  ReportTemplate t = ReportTemplate::parse(kCodesTemplate);
  struct Case {
    String key, url;
  };
  // The first key holds ç, which Code 128 cannot represent. The second case has a valid key, but
  // its 8000-character URL is more than a QR code holds.
  const Case cases[] = {{u"Chave com ç", u"x"}, {u"1", String(8000, u'x')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.key));
    TablePipeline note(u"Nota", {u"Chave", u"Numero", u"Url"});
    note.addRow({c.key, u"1", c.url});
    try {
      // Any other exception type escapes the catch and fails the test.
      RenderPdf(t, {{&note}, nullptr}, dir / "codes.pdf");
      ADD_FAILURE() << "rendered";
    } catch (const ReportError& e) {
      EXPECT_EQ(e.kind(), ReportErrorKind::Barcode);
    }
    // A refused render leaves no partial PDF behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "codes.pdf"));
  }
  // Picture::qrCode refuses the oversized text at once, with no render involved.
  EXPECT_THROW(Picture::qrCode(String(8000, u'x')), ReportError);
}

TEST(RenderPng, PagesMatchPopplersRenderingOfThePdf) {
  TempDir dir;
  ReportTemplate t = ReportTemplate::parse(kNotesTemplate);
  Notes data = makeNotes(40, 30);
  ASSERT_EQ(RenderPdf(t, data.input(), dir / "notas.pdf"), 2);
  // The returned paths follow the pattern prefix-N.png, with N counted from 1.
  std::vector<std::filesystem::path> pngs = RenderPng(t, data.input(), dir / "notas", 72);
  ASSERT_EQ(pngs.size(), 2u);
  EXPECT_EQ(pngs[1], dir / "notas-2.png");
  // poppler renders the same PDF at the same 72 dpi, for comparison.
  test::RunCommand("pdftocairo -r 72 -png " + test::Quote(dir / "notas.pdf") + " " + test::Quote(dir / "poppler"));
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE(page);
    shell::Bitmap ours = shell::LoadPngFile(pngs[page - 1]);
    shell::Bitmap theirs = shell::LoadPngFile(dir / ("poppler-" + std::to_string(page) + ".png"));
    // 595.276 pt at 72 dpi is 595.276 pixels, rounded up to 596; likewise 841.89 becomes 842.
    ASSERT_EQ(ours.width, 596u);  // 595.28 pt at 72 dpi, rounded up as poppler does
    ASSERT_EQ(ours.height, 842u);
    ASSERT_EQ(theirs.width, ours.width);
    ASSERT_EQ(theirs.height, ours.height);
    // The same ink in the same places: the grey levels differ only where the two rasterisers smooth edges.
    double difference = 0;
    std::size_t inkOurs = 0, inkTheirs = 0;
    // Each pixel takes four bytes. Only the second byte of each pixel is compared, read as a grey
    // level of the black-on-white page.
    for (std::size_t i = 0; i < ours.pixels.size(); i += 4) {
      difference += std::abs(int(ours.pixels[i + 1]) - int(theirs.pixels[i + 1]));
      // A byte below 128 counts as ink.
      inkOurs += ours.pixels[i + 1] < 128;
      inkTheirs += theirs.pixels[i + 1] < 128;
    }
    // The mean absolute difference per pixel must stay under 2 of 255 levels.
    EXPECT_LT(difference / (ours.width * ours.height), 2.0);
    // Without this floor, two blank pages would pass the comparisons above.
    EXPECT_GT(inkOurs, 2000u);
    // Our ink count must agree with poppler's within 10 percent.
    EXPECT_NEAR(double(inkOurs), double(inkTheirs), inkTheirs * 0.1);
  }
}

TEST(RenderPdf, PicturesKeepTheirResolutionAndJpegBytes) {
  TempDir dir;
  nvs::test::WriteFileBytes(dir / "logo.jpg", nvs::test::MakeJpeg());
  nvs::test::WriteFileBytes(dir / "logo.png", nvs::test::MakePng());
  ReportTemplate t = ReportTemplate::parse(R"(<report units="mm"><page paper="A5"/>
    <pageHeader height="30"><image name="ppimage1" width="40" height="20"/>
      <image name="Selo" left="50" width="40" height="20" stretch="false"/></pageHeader>
    <detail height="100"><label width="40" height="5">Linha</label></detail></report>)");
  // Names are looked up ignoring case: "ppImage1" finds "ppimage1" and "selo" finds "Selo".
  t.findComponent(u"ppImage1")->picture = Picture::fromFile(dir / "logo.jpg");
  t.findComponent(u"selo")->picture = Picture::fromFile(dir / "logo.png");
  // A picture loaded from a JPEG file keeps its encoded bytes.
  EXPECT_FALSE(t.findComponent(u"ppImage1")->picture->jpeg.empty());
  TablePipeline rows = test::ItemPipeline(u"Itens", 3);
  ASSERT_EQ(RenderPdf(t, {{&rows}, nullptr}, dir / "logo.pdf"), 3);  // a 30 mm header and one 100 mm row per A5 page
  // pdfimages: page, num, type, width, height, color, comp, bpc, enc, ...
  std::vector<std::string> lines = split(test::RunCommand("pdfimages -list " + test::Quote(dir / "logo.pdf")), '\n');
  std::size_t jpegs = 0, others = 0;
  // pdfimages -list prints two heading lines before the first image.
  for (std::size_t i = 2; i < lines.size(); ++i) {
    std::istringstream fields(lines[i]);
    std::string page, num, type, width, height, colour, comp, bpc, enc;
    fields >> page >> num >> type >> width >> height >> colour >> comp >> bpc >> enc;
    // Rows of other types, such as soft masks, are skipped.
    if (type != "image")
      continue;
    EXPECT_EQ(width + "x" + height, "2x2") << lines[i];  // native resolution, never resampled
    (enc == "jpeg" ? jpegs : others) += 1;
  }
  EXPECT_EQ(jpegs, 3u);   // the logo on every page, as the original JPEG
  EXPECT_EQ(others, 3u);  // the PNG picture
}

TEST(RenderHtml, OneFileWithPicturesInImgAt72Dpi) {
  TempDir dir;
  ReportTemplate t = ReportTemplate::parse(kCodesTemplate);
  TablePipeline note(u"Nota", {u"Chave", u"Numero", u"Url"});
  // The number holds <, &, > and double quotes so that the escaping of the alt text can be
  // checked.
  note.addRow({u"35101158716523000119550010000000011003000000", u"42 <&> \"x\"", u"https://example.com/q"});
  // The output folder is made first, because a render into a missing folder fails.
  std::filesystem::create_directories(dir / "out");
  ASSERT_EQ(RenderHtml(t, {{&note}, nullptr}, dir / "out" / "nota.html"), 1);
  std::vector<std::string> files = nvs::test::ListFiles(dir / "out");
  // Each picture goes to img/<stem>-<page>-<n>.png beside the HTML file. The two barcodes and the
  // QR code give three files, and ppImage4, which has no picture set, gives none.
  EXPECT_EQ(files, (std::vector<std::string>{"img/nota-1-1.png", "img/nota-1-2.png", "img/nota-1-3.png", "nota.html"}));
  shell::Bitmap code = shell::LoadPngFile(dir / "out" / "img" / "nota-1-1.png");
  // 100 x 12 mm at 72 dpi is 283.46 x 34.02 pixels, rounded up to 284 x 35.
  EXPECT_EQ(code.width, 284u);  // 100 mm at 72 dpi
  EXPECT_EQ(code.height, 35u);
  std::string html = ReadFileBytes(dir / "out" / "nota.html");
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
  // A barcode's alt text is the value it encodes.
  EXPECT_NE(html.find("<img src=\"img/nota-1-1.png\" alt=\"35101158716523000119550010000000011003000000\""),
            std::string::npos);
  // All four special characters come out as entities.
  EXPECT_NE(html.find("alt=\"NF-e 42 &lt;&amp;&gt; &quot;x&quot;\""), std::string::npos);
  // The page must need no script, linked file or stylesheet.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<link"), std::string::npos);
  EXPECT_EQ(html.find(".css"), std::string::npos);
  // The QR picture written for the page must decode back to the URL.
  const std::string qr = test::ZbarRead(dir / "out" / "img" / "nota-1-3.png");
  EXPECT_NE(qr.find("QR-Code:https://example.com/q"), std::string::npos) << qr;

  ReportTemplate notes = ReportTemplate::parse(kNotesTemplate);
  Notes data = makeNotes(40, 30);
  ASSERT_EQ(RenderHtml(notes, data.input(), dir / "notas.html"), 2);
  html = ReadFileBytes(dir / "notas.html");
  EXPECT_EQ(count(html, "da nota 488"), 40u);
  // The page footer prints once per page, so it appears twice.
  EXPECT_EQ(count(html, ">Folha "), 2u);
  EXPECT_NE(html.find(">Folha 2 de 2<"), std::string::npos);
  // The page box is given in points with two decimals.
  EXPECT_NE(html.find("width:595.28pt;height:841.89pt"), std::string::npos);
  EXPECT_NE(html.find("font-family:'DejaVu Sans';font-size:12.00pt"), std::string::npos);
}

TEST(Render, FailuresLeaveNoFileBehind) {
  TempDir dir;
  // TestFunctions supplies the functions that the expression below calls.
  test::TestFunctions functions;
  ReportTemplate t = ReportTemplate::parse(R"xml(<report><page paper="A4"/>
    <detail height="10"><expression width="50" height="5" expr="Upper(Itens.Descricao) + Fail()"/></detail></report>)xml");
  TablePipeline rows = test::ItemPipeline(u"Itens", 3);
  ReportInput input{{&rows}, &functions};
  using Writer = int (*)(const ReportTemplate&, const ReportInput&, const std::filesystem::path&);
  // All three writers share one signature, so each failure check below runs for each writer.
  const std::pair<const char*, Writer> writers[] = {{"x.pdf", RenderPdf}, {"x.html", RenderHtml}, {"x.txt", RenderText}};
  for (const auto& [name, write] : writers) {
    SCOPED_TRACE(name);
    // Fail() makes the expression throw while the rows are printed.
    EXPECT_THROW(write(t, input, dir / name), std::runtime_error);
    // After the failure, no file of that name exists.
    EXPECT_FALSE(std::filesystem::exists(dir / name));
    try {
      // Writing into a folder that does not exist must fail with an output or I/O error.
      write(t, input, dir / "missing" / name);
      ADD_FAILURE() << "written";
    } catch (const ReportError& e) {
      EXPECT_TRUE(e.kind() == ReportErrorKind::Output || e.kind() == ReportErrorKind::Io) << e.what();
    }
  }
  // Without functions, a call is an unknown function.
  try {
    // With no function set given, Upper is unknown, and the message names it.
    RenderText(t, {{&rows}, nullptr}, dir / "x.txt");
    ADD_FAILURE() << "written";
  } catch (const ReportError& e) {
    EXPECT_EQ(e.kind(), ReportErrorKind::Expression);
    EXPECT_STREQ(e.what(), "Função desconhecida no relatório: Upper");
  }
  // The same failing expression also stops the PNG writer.
  EXPECT_THROW(RenderPng(t, input, dir / "x", 72), std::runtime_error);
  for (double dpi : {0.0, -72.0, 5000.0}) {  // 5000 dpi: an A4 page of 16,000 x 23,000 pixels
    SCOPED_TRACE(dpi);
    // Each of these dpi values must be refused with a ReportError.
    EXPECT_THROW(RenderPng(t, {{&rows}, nullptr}, dir / "x", dpi), ReportError);
  }
  // A note whose key a barcode cannot hold, on the second page: the first page's pictures go as well.
  ReportTemplate codes = ReportTemplate::parse(kCodesTemplate);
  TablePipeline notes(u"Nota", {u"Chave", u"Numero", u"Url"});
  // The first note's key "123" can be encoded. The second key holds í, which Code 128 cannot
  // represent, so the failure comes on the second page.
  notes.addRow({u"123", u"1", u"https://example.com/1"});
  notes.addRow({u"Chave inválida", u"2", u"https://example.com/2"});
  EXPECT_THROW(RenderHtml(codes, {{&notes}, nullptr}, dir / "x.html"), ReportError);
  EXPECT_THROW(RenderPng(codes, {{&notes}, nullptr}, dir / "x", 72), ReportError);
  // No failing call above, including those that make images, left anything in the folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Render, FunctionsRunOncePerPrintedComponentEvenWhenPagesAreCounted) {
  TempDir dir;
  test::TestFunctions functions;
  ReportTemplate t = ReportTemplate::parse(R"xml(<report units="pt"><page width="100" height="100"/>
    <detail height="20"><expression width="50" height="20" expr="Upper(Itens.Descricao)"/></detail>
    <pageFooter height="20"><expression width="50" height="20" expr="Page + ' de ' + PageCount"/></pageFooter>
    </report>)xml");
  // As the expected text shows, four 20 pt rows fit above the 20 pt footer on each page, so 9 rows
  // take three pages.
  TablePipeline rows = test::ItemPipeline(u"Itens", 9);
  EXPECT_EQ(RenderText(t, {{&rows}, &functions}, dir / "x.txt"), 3);
  // Upper runs once per item, although the PageCount footer needs the page total before page 1 is
  // printed.
  EXPECT_EQ(functions.calls.size(), 9u);
  // Upper's results, then the footer as printed on page 1.
  EXPECT_TRUE(ReadFileBytes(dir / "x.txt").starts_with("\"ITEM 1\"\n\"ITEM 2\"\n\"ITEM 3\"\n\"ITEM 4\"\n\"1 de 3\"\n"));
}

TEST(Render, AnEmptyMainPipelinePrintsTitleAndSummaryAndABandTallerThanThePageIsCut) {
  TempDir dir;
  ReportTemplate t = ReportTemplate::parse(R"(<report units="pt"><page width="100" height="100"/>
    <title height="10"><label width="50" height="10">Título</label></title>
    <detail height="150"><field width="50" height="10" pipeline="Itens" field="Descricao"/></detail>
    <summary height="10"><label width="50" height="10">Resumo</label></summary></report>)");
  // With no rows, only the title and summary print, on one page.
  TablePipeline none = test::ItemPipeline(u"Itens", 0);
  EXPECT_EQ(RenderText(t, {{&none}, nullptr}, dir / "x.txt"), 1);
  EXPECT_EQ(ReadFileBytes(dir / "x.txt"), "\"Título\"\n\"Resumo\"\n");
  TablePipeline two = test::ItemPipeline(u"Itens", 2);
  // Each 150 pt row is taller than the 100 pt page and is cut; the two rows and the bands around
  // them take four pages.
  EXPECT_EQ(RenderText(t, {{&two}, nullptr}, dir / "x.txt"), 4);
  // The cut keeps the field at the top of each row, so both items still print.
  EXPECT_EQ(ReadFileBytes(dir / "x.txt"), "\"Título\"\n\"Item 1\"\n\"Item 2\"\n\"Resumo\"\n");
  // With no pipelines at all, one page is still made.
  EXPECT_EQ(RenderText(t, {{}, nullptr}, dir / "x.txt"), 1);
}


} // namespace
} // namespace nvs::platform::report
