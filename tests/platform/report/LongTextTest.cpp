// Texts far longer than their box: a memo and a field of 20 MiB written as PDF show their beginning, and a
// long value draws, pixel for pixel, what the same value cut to a little more than a box-full draws.
#include "platform/report/ReportOutput.h"

#include "platform/report/detail/VisibleText.h"
#include "platform/report/detail/handles.h"

#include "ReportTestKit.h"
#include "platform/shell/ImageDecode.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <string_view>

namespace nvs::platform::report {
namespace {

using nvs::test::TempDir;

// Letters and digits without a blank: wrapping then breaks between any two characters.
String unbrokenText(std::size_t aLength) {
  constexpr std::u16string_view kCycle = u"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  String text(aLength, u' ');
  for (std::size_t i = 0; i < aLength; ++i)
    text[i] = kCycle[i % kCycle.size()];
  return text;
}

// aText repeated to aLength code units.
String repeated(StringView aText, std::size_t aLength) {
  String text;
  text.reserve(aLength + aText.size());
  while (text.size() < aLength)
    text += aText;
  text.resize(aLength);
  return text;
}

// aLines lines of aText repeated to aWidth units each, separated by aBreak.
String lines(std::size_t aLines, std::size_t aWidth, StringView aBreak) {
  String text;
  for (std::size_t i = 0; i < aLines; ++i) {
    if (i > 0)
      text += aBreak;
    text += IntToStr(int64_t(i + 1)) + u":" + unbrokenText(aWidth);
  }
  return text;
}

ReportTemplate page(const std::string& aComponent) {
  return ReportTemplate::parse(R"(<report name="Longo" units="pt">
    <page width="340" height="260" marginLeft="10" marginTop="10" marginRight="10" marginBottom="10"/>
    <detail height="240">)" + aComponent + R"(</detail></report>)");
}

shell::Bitmap pngOf(const ReportTemplate& aTemplate, const String& aValue, const std::filesystem::path& aStem) {
  TablePipeline data(u"Dados", {u"Valor"});
  data.addRow({aValue});
  std::vector<std::filesystem::path> pages = RenderPng(aTemplate, {{&data}, nullptr}, aStem, 144);
  EXPECT_EQ(pages.size(), 1u);
  return shell::LoadPngFile(pages.at(0));
}

TEST(LongText, MemoAndFieldOfTwentyMebibytesShowTheirBeginning) {
  TempDir dir;
  ReportTemplate t = ReportTemplate::parse(R"(<report name="Longo" units="mm">
    <page paper="A4" marginLeft="10" marginTop="10" marginRight="10" marginBottom="10"/>
    <detail height="250">
      <field left="0" top="0" width="190" height="6" pipeline="Dados" field="Campo"/>
      <memo left="0" top="10" width="190" height="200" pipeline="Dados" field="Memo"/>
    </detail></report>)");
  constexpr std::size_t kLength = std::size_t{20} << 20;
  TablePipeline data(u"Dados", {u"Memo", u"Campo"});
  data.addRow({u"Memo" + unbrokenText(kLength), u"Campo" + unbrokenText(kLength)});
  ASSERT_EQ(RenderPdf(t, {{&data}, nullptr}, dir / "longo.pdf"), 1);

  const std::string text = test::PdfText(dir / "longo.pdf");
  EXPECT_EQ(text.rfind("Campo0123456789abcdefghij", 0), 0u) << text.substr(0, 200);
  EXPECT_NE(text.find("\nMemo0123456789abcdefghij"), std::string::npos) << text.substr(0, 400);
  // The page holds what its boxes show and a little more, not 40 MiB of text clipped away.
  EXPECT_LT(text.size(), 64u * 1024) << text.size();
  EXPECT_LT(std::filesystem::file_size(dir / "longo.pdf"), 256u * 1024);
}

// A box of the largest page in a tiny font could show millions of characters: no more than 262144 of a text
// are laid out, whatever the box.
TEST(LongText, AHugeBoxInATinyFontLaysOutABoundedPart) {
  detail::SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
  detail::ContextPtr cr(cairo_create(surface.get()));
  detail::LayoutPtr layout(pango_cairo_create_layout(cr.get()));
  detail::FontDescriptionPtr font(pango_font_description_from_string("Liberation Sans 1"));
  pango_layout_set_font_description(layout.get(), font.get());
  constexpr double kSide = 13900;
  const String text = unbrokenText(std::size_t{1} << 20);
  for (const bool wrap : {true, false}) {
    SCOPED_TRACE(wrap ? "wrapped" : "one line per paragraph");
    pango_layout_set_width(layout.get(), wrap ? static_cast<int>(kSide * PANGO_SCALE) : -1);
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    const String value = wrap ? text : lines(4000, 500, u"\n");
    EXPECT_TRUE(detail::SetVisibleText(layout.get(), value, {kSide, kSide, 1, wrap}));
    const std::string_view laidOut = pango_layout_get_text(layout.get());
    EXPECT_LE(laidOut.size(), 262144u + 4000u) << laidOut.size();
    EXPECT_EQ(laidOut.substr(0, 10), StringToUtf8(value.substr(0, 10)));
  }
}

// A long value against the same value cut to a little more than its box shows, at most 1024 code units, which
// are always laid out whole. A text laid out only as far as its box shows is drawn from the top (an unwrapped
// one also from the left): where the long value's component asks for another alignment, the reference is
// drawn with the alignment the long value gets.
struct LongCase {
  const char* name;
  std::string component;  // bound to Dados.Valor
  std::string reference;  // the same component as the cut value is drawn; empty: as component
  String value;
  std::size_t cut;        // code units of the value that more than fill the box
};

// aCount components of one kind in a grid, their sizes stepping up, so that some first cut lands near an edge.
std::string manyBoxes(const char* aKind, int aCount, int aColumns, double aWidth, double aHeight, double aWidthStep,
                      double aHeightStep) {
  std::string boxes;
  for (int i = 0; i < aCount; ++i) {
    const double width = aWidth + i * aWidthStep, height = aHeight + i * aHeightStep;
    const double left = (i % aColumns) * (320.0 / aColumns), top = (i / aColumns) * (240.0 * aColumns / aCount);
    boxes += std::string("<") + aKind + " left=\"" + std::to_string(left) + "\" top=\"" + std::to_string(top) +
             "\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
             "\" pipeline=\"Dados\" field=\"Valor\"/>\n";
  }
  return boxes;
}

std::vector<LongCase> longCases() {
  // Liberation Mono: every character is 0.6 em, 6 pt at 10 pt, so a box 300 pt wide (298 inside its insets)
  // holds 49 a line, and a line is 11.3 pt: 200 pt show 18 lines.
  const std::string memo = R"(<memo left="0" top="0" width="300" height="200" font="Liberation Mono" pipeline="Dados" field="Valor")";
  const std::string field = R"(<field left="0" top="0" width="300" height="40" font="Liberation Mono" pipeline="Dados" field="Valor")";
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  return {
      {"unbroken memo", memo + "/>", "", unbrokenText(kMiB), 20 * 49},
      {"memo of words and paragraphs", memo + "/>", "",
       repeated(u"Informações complementares do documento fiscal.\nValor aproximado dos tributos: R$ 1.234,56. ", kMiB),
       20 * 49},
      {"centred memo, middle of its box", memo + R"( align="center" valign="middle"/>)",
       memo + R"( align="center"/>)", unbrokenText(kMiB), 20 * 49},
      {"memo in the default font", R"(<memo left="0" top="0" width="300" height="100" pipeline="Dados" field="Valor"/>)",
       "", unbrokenText(kMiB), 1000},
      {"memo of characters outside the BMP",
       R"(<memo left="0" top="0" width="300" height="40" pipeline="Dados" field="Valor"/>)", "",
       repeated(u"\U0001D400\U0001D401\U0001D402\U00010348", kMiB), 1000},
      // 'i' and 'l' are 0.22 em in Liberation Sans: a line holds more of them than a first guess of a box-full.
      {"memo of narrow letters", R"(<memo left="0" top="0" width="300" height="50" pipeline="Dados" field="Valor"/>)",
       "", repeated(u"il", kMiB), 980},
      {"field of narrow letters", R"(<field left="0" top="0" width="300" height="40" pipeline="Dados" field="Valor"/>)",
       "", repeated(u"il", kMiB), 200},
      // Five '*' (0.4 em) and an 'r' (0.3 em): for some of these widths the text is first cut just past the right
      // edge, inside the inset where a glyph still shows, so the cut must go further.
      {"fields of many widths", manyBoxes("field", 20, 1, 105.5, 12, 0.1, 0), "", repeated(u"*****r", kMiB), 60},
      {"memos of many heights", manyBoxes("memo", 10, 5, 60, 30, 0.37, 7.7), "",
       repeated(u"Nota fiscal eletrônica, valor total R$ 1.234,56; ", kMiB), 600},
      {"unbroken field", field + "/>", "", unbrokenText(kMiB), 120},
      {"field to the right, at the bottom", field + R"( align="right" valign="bottom"/>)", field + "/>",
       unbrokenText(kMiB), 120},
      // Each line shows its first 49 characters and 4 lines show: the reference keeps 6 lines of 120.
      {"field of many long lines", field + "/>", "", lines(2000, 600, u"\n"), 0},
      {"field of lines ending in CR LF", field + R"( align="center"/>)", field + "/>", lines(2000, 600, u"\r\n"), 0},
  };
}

// The first aLines lines of aText, each cut to aWidth code units.
String firstLines(StringView aText, StringView aBreak, std::size_t aLines, std::size_t aWidth) {
  String out;
  std::size_t at = 0;
  for (std::size_t i = 0; i < aLines && at <= aText.size(); ++i) {
    std::size_t end = aText.find(aBreak, at);
    if (end == StringView::npos)
      end = aText.size();
    if (i > 0)
      out += aBreak;
    out += aText.substr(at, std::min(end - at, aWidth));
    at = end + aBreak.size();
  }
  return out;
}

TEST(LongText, ALongValueDrawsWhatItsBeginningDraws) {
  TempDir dir;
  for (const LongCase& c : longCases()) {
    SCOPED_TRACE(c.name);
    const bool crLf = c.value.find(u"\r\n") != String::npos;
    const String cut = c.cut > 0 ? c.value.substr(0, c.cut) : firstLines(c.value, crLf ? u"\r\n" : u"\n", 6, 120);
    ASSERT_LT(cut.size() * 100, c.value.size());
    shell::Bitmap whole = pngOf(page(c.component), c.value, dir / "long");
    shell::Bitmap reference =
        pngOf(page(c.reference.empty() ? c.component : c.reference), cut, dir / "reference");
    ASSERT_EQ(whole.width, reference.width);
    ASSERT_EQ(whole.height, reference.height);
    std::size_t inked = 0, differ = 0;
    for (std::size_t i = 0; i < whole.pixels.size(); i += 4) {
      inked += reference.pixels[i + 1] < 128;
      differ += whole.pixels[i] != reference.pixels[i] || whole.pixels[i + 1] != reference.pixels[i + 1] ||
                whole.pixels[i + 2] != reference.pixels[i + 2];
    }
    EXPECT_GT(inked, 500u);
    EXPECT_EQ(differ, 0u);
  }
}

} // namespace
} // namespace nvs::platform::report
