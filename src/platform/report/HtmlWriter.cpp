// The HTML page sink. Sizes are written in points, so the page keeps the template's geometry in a browser.
#include "platform/report/HtmlWriter.h"

#include "platform/report/ReportError.h"
#include "platform/report/detail/OutputFile.h"
#include "platform/report/detail/Painter.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace nvs::platform::report {
namespace {

// Two decimals with a "." whatever the process locale says.
std::string decimal(double aValue) {
  // to_chars never writes past the buffer: if the fixed form of a value does not fit in 64
  // characters it reports an error, and the function then yields "0".
  char buffer[64];
  // Fixed notation with precision 2 always gives exactly two decimals, so 595 becomes "595.00".
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, aValue, std::chars_format::fixed, 2);
  return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

// CSS lengths in points, so 8 becomes "8.00pt" and the page keeps the template's point geometry.
std::string pt(double aValue) { return decimal(aValue) + "pt"; }

// Only the low 24 bits are used, so anything in the top byte is dropped: 0xFF336699 prints as
// "#336699". The buffer holds '#', six hex digits and the terminator.
std::string rgb(uint32_t aColour) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%06X", aColour & 0xFFFFFF);
  return buffer;
}

// The text is converted to UTF-8 first and copied byte by byte, so multi-byte characters pass
// through unchanged. Only the four markup characters are replaced, which covers both element text
// and double-quoted attribute values.
std::string escape(StringView aText) {
  std::string out;
  for (char c : StringToUtf8(aText)) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default: out += c;
    }
  }
  return out;
}

// The offsets are relative to the page's div. That div is position:relative, so the items it holds
// are placed in page points.
std::string position(const Box& aBox) {
  return "left:" + pt(aBox.left) + ";top:" + pt(aBox.top) + ";width:" + pt(aBox.width) + ";height:" +
         pt(aBox.height);
}

// The constructor writes the document head, addPage appends one page block per call, and finish
// closes the document and commits the file. finish must come last, after every page.
class HtmlSink final : public PageSink {
public:
  // out_ binds to file_'s stream. This works because file_ is declared, and so constructed, before
  // out_. Pictures go to an "img" folder beside the output file.
  HtmlSink(const std::filesystem::path& aFile, const ReportTemplate& aTemplate)
      : file_(aFile), images_(aFile.parent_path() / "img"), out_(file_.stream()) {
    out_ << "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" << escape(aTemplate.name)
         << "</title>\n</head>\n<body style=\"margin:0;background:#E0E0E0\">\n";
  }

  // overflow:hidden clips anything placed outside the page. The auto side margins centre the page,
  // and the 8pt bottom margin separates consecutive pages.
  void addPage(const Page& aPage) override {
    out_ << "<div style=\"position:relative;overflow:hidden;background:#FFFFFF;margin:0 auto 8pt auto;width:"
         << pt(aPage.width) << ";height:" << pt(aPage.height) << "\">\n";
    // The counter restarts on every page. Image names stay unique because they combine the page
    // number with this index.
    int picture = 0;
    for (const PrintedBand& band : aPage.bands)
      for (const PrintedItem& item : band.items)
        switch (item.kind) {
        case PrintedItem::Kind::Text: writeText(item); break;
        case PrintedItem::Kind::Line: writeLine(item, aPage); break;
        case PrintedItem::Kind::Rectangle: writeRectangle(item); break;
        case PrintedItem::Kind::Picture:
        // Pictures and barcodes are both rasterised by Painter. The pre-increment numbers the
        // first picture of a page as 1.
        case PrintedItem::Kind::Bars: writePicture(item, aPage.number, ++picture); break;
        }
    out_ << "</div>\n";
  }

  // Closes the body and html elements before committing, so a committed file is always a complete
  // document.
  void finish() {
    out_ << "</body>\n</html>\n";
    file_.commit();
  }

private:
  // A column flexbox carries the vertical alignment through justify-content. "pre" and "pre-wrap"
  // keep the text's spaces and line breaks, and only "pre-wrap" lets long lines wrap.
  void writeText(const PrintedItem& aItem) {
    const Component& c = *aItem.source;
    std::string style = "position:absolute;overflow:hidden;box-sizing:border-box;padding:0 1pt;" +
                        position(aItem.box) + ";display:flex;flex-direction:column;justify-content:" +
                        (c.valign == VAlign::Middle ? "center" : c.valign == VAlign::Bottom ? "flex-end" : "flex-start") +
                        ";font-family:'" + escape(c.font.family) + "';font-size:" + pt(c.font.size) +
                        ";line-height:1.15;color:" + rgb(c.font.color) + ";text-align:" +
                        (c.align == HAlign::Center ? "center" : c.align == HAlign::Right ? "right" : "left") +
                        ";white-space:" + (c.wordWrap ? "pre-wrap" : "pre");
    if (c.font.bold)
      style += ";font-weight:bold";
    if (c.font.italic)
      style += ";font-style:italic";
    const Borders& b = c.border;
    // Every enabled border side uses the border width and the font colour.
    const std::string line = pt(b.width) + " solid " + rgb(c.font.color);
    if (b.left) style += ";border-left:" + line;
    if (b.top) style += ";border-top:" + line;
    if (b.right) style += ";border-right:" + line;
    if (b.bottom) style += ";border-bottom:" + line;
    out_ << "<div style=\"" << style << "\">" << escape(aItem.text) << "</div>\n";
  }

  // Each line gets its own full-page SVG whose viewBox equals the page size in points, so the
  // line's ends are the box corners in page points. A box with left 10, top 20, width 100 and
  // height 0 draws a horizontal line from (10,20) to (110,20).
  void writeLine(const PrintedItem& aItem, const Page& aPage) {
    const Box& b = aItem.box;
    out_ << "<svg style=\"position:absolute;left:0;top:0\" width=\"" << pt(aPage.width) << "\" height=\""
         << pt(aPage.height) << "\" viewBox=\"0 0 " << decimal(aPage.width) << ' ' << decimal(aPage.height)
         << "\"><line x1=\"" << decimal(b.left) << "\" y1=\"" << decimal(b.top) << "\" x2=\"" << decimal(b.left + b.width)
         << "\" y2=\"" << decimal(b.top + b.height) << "\" stroke=\"" << rgb(aItem.source->font.color)
         << "\" stroke-width=\"" << decimal(aItem.source->lineWidth)
         << "\"/></svg>\n";
  }

  // box-sizing:border-box keeps the border inside the box, so the outer size matches the template.
  // The fill is optional.
  void writeRectangle(const PrintedItem& aItem) {
    const Component& c = *aItem.source;
    out_ << "<div style=\"position:absolute;box-sizing:border-box;" << position(aItem.box) << ";border:"
         << pt(c.lineWidth) << " solid " << rgb(c.font.color);
    if (c.fill)
      out_ << ";background:" << rgb(*c.fill);
    out_ << "\"></div>\n";
  }

  // A picture or a barcode drawn at 72 dpi (one pixel per point) into img/, referenced relatively.
  void writePicture(const PrintedItem& aItem, int aPage, int aIndex) {
    // Sizes round up to whole pixels and are at least 1, so cairo always gets a non-empty surface:
    // a 40.2 by 0.5 box gives 41 by 1.
    const int width = std::max(1, static_cast<int>(std::ceil(aItem.box.width)));
    const int height = std::max(1, static_cast<int>(std::ceil(aItem.box.height)));
    detail::SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    detail::checkSurface(surface.get(), "Não foi possível criar a imagem");
    {
      // The context lives only inside this block, so it is released before the surface is saved.
      detail::ContextPtr context(cairo_create(surface.get()));
      // Painter draws in page coordinates. Shifting by the box origin brings the item to the
      // surface's top-left corner.
      cairo_translate(context.get(), -aItem.box.left, -aItem.box.top);
      detail::Painter(context.get(), fonts_).paintItem(aItem);
    }
    std::error_code error;
    // The folder is registered for removal only when this call created it, so an "img" folder that
    // already existed is left alone.
    if (!std::filesystem::exists(images_, error) && std::filesystem::create_directories(images_, error))
      file_.alsoRemove(images_);  // removed last, and only if empty
    // The name combines the output file's stem, the page number and the index: the third picture
    // on page 2 of "report.html" is "report-2-3.png".
    std::string name =
        file_.path().stem().string() + "-" + std::to_string(aPage) + "-" + std::to_string(aIndex) + ".png";
    const std::filesystem::path image = images_ / name;
    // The image is registered before it is written, so a partly written PNG is covered too.
    if (!error)
      file_.alsoRemove(image);
    // Both a filesystem error from the folder step and a cairo write failure end the report with
    // an Io error.
    if (error || cairo_surface_write_to_png(surface.get(), image.c_str()) != CAIRO_STATUS_SUCCESS)
      throw ReportError(ReportErrorKind::Io, "Não foi possível gravar a imagem \"" + image.string() + "\"");
    // The relative "img/" source lets the page and its folder move together. The alt text carries
    // the item's text.
    out_ << "<img src=\"img/" << escape(u16(name)) << "\" alt=\"" << escape(aItem.text)
         << "\" style=\"position:absolute;" << position(aItem.box) << "\">\n";
  }

  // Passed to every Painter this sink creates, so it lives as long as the sink.
  detail::FontMap fonts_;
  detail::OutputFile file_;
  std::filesystem::path images_;
  std::ofstream& out_;
};

} // namespace

// The sink opens the file and writes the head, and LayoutReport feeds it one page at a time.
// finish runs only if layout returns normally, so an exception skips the commit.
int RenderHtml(const ReportTemplate& aTemplate, const ReportInput& aInput, const std::filesystem::path& aFile) {
  HtmlSink sink(aFile, aTemplate);
  int pages = LayoutReport(aTemplate, aInput, sink);
  sink.finish();
  return pages;
}

} // namespace nvs::platform::report
