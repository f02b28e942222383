// Text through pango (so a PDF gets embedded, subset fonts and selectable text), pictures as images at their
// own resolution, barcodes as filled rectangles.
#include "platform/report/detail/Painter.h"

#include "platform/report/ReportError.h"
#include "platform/report/detail/VisibleText.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <cstring>

namespace nvs::platform::report::detail {
namespace {

// Unpacks 0xRRGGBB into cairo's 0..1 channels: 0xFF8000 gives red 1, green 128/255 (about 0.502)
// and blue 0.
void setColour(cairo_t* cr, uint32_t aRgb) {
  cairo_set_source_rgb(cr, ((aRgb >> 16) & 0xFF) / 255.0, ((aRgb >> 8) & 0xFF) / 255.0, (aRgb & 0xFF) / 255.0);
}

// The destroy callback for the JPEG copy attached to a surface in pictureSurface: cairo calls it
// when the surface goes.
void freeBytes(void* aData) { delete static_cast<Bytes*>(aData); }

} // namespace

// Cairo reports failure as a status kept on the surface, not as a null pointer; this turns that
// status into ReportError(Output) carrying cairo's own message.
void checkSurface(cairo_surface_t* aSurface, const std::string& aWhat) {
  cairo_status_t status = cairo_surface_status(aSurface);
  if (status != CAIRO_STATUS_SUCCESS)
    throw ReportError(ReportErrorKind::Output, aWhat + ": " + cairo_status_to_string(status));
}

// Converts the bitmap's RGBA bytes (four per pixel, rows packed with no padding, as indexed below)
// into cairo's ARGB32. That format holds one native-endian 32-bit word per pixel with
// premultiplied colour, and its rows are stride bytes apart.
SurfacePtr pictureSurface(const Picture& aPicture) {
  const shell::Bitmap& bitmap = aPicture.bitmap;
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(bitmap.width),
                                                static_cast<int>(bitmap.height)));
  checkSurface(surface.get(), "Não foi possível criar a imagem");
  // Writing pixels directly needs a flush first and mark_dirty afterwards, so cairo neither holds
  // pending drawing nor keeps stale cached data.
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (uint32_t y = 0; y < bitmap.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (uint32_t x = 0; x < bitmap.width; ++x) {
      const uint8_t* px = &bitmap.pixels[(std::size_t{y} * bitmap.width + x) * 4];
      const uint32_t a = px[3];
      // Premultiplies with rounding: colour 200 at alpha 128 gives (200*128+127)/255 = 100.
      auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
      row[x] = (a << 24) | (pre(px[0]) << 16) | (pre(px[1]) << 8) | pre(px[2]);
    }
  }
  cairo_surface_mark_dirty(surface.get());
  // With JPEG mime data attached, a PDF surface can embed the original bytes instead of the
  // decoded pixels. If attaching fails, cairo has not taken the copy, so it is deleted here.
  if (!aPicture.jpeg.empty()) {
    // cairo takes ownership of the copy and frees it with the surface.
    auto* copy = new Bytes(aPicture.jpeg);
    if (cairo_surface_set_mime_data(surface.get(), CAIRO_MIME_TYPE_JPEG,
                                    reinterpret_cast<const unsigned char*>(copy->data()), copy->size(), freeBytes,
                                    copy) != CAIRO_STATUS_SUCCESS)
      delete copy;
  }
  return surface;
}

// The pango context comes from the shared font map and is bound to the target's cairo context; the
// single layout built at the end is reused for every text item.
Painter::Painter(cairo_t* aContext, const FontMap& aFonts)
    : cr_(aContext), context_(pango_font_map_create_context(aFonts.get())) {
  pango_cairo_update_context(aContext, context_.get());
  // One point of font size is one unit of user space on every surface.
  pango_cairo_context_set_resolution(context_.get(), 72);
  // Unhinted metrics: text measures the same on a PDF and on an image, so the pages match.
  FontOptionsPtr options(cairo_font_options_create());
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context_.get(), options.get());
  layout_.reset(pango_layout_new(context_.get()));
}

// Paints white inside the page rectangle, then each band's items in order, so later items cover
// earlier ones. The save/restore keeps this page's clip from reaching the next page.
void Painter::paintPage(const Page& aPage) {
  cairo_save(cr_);
  cairo_rectangle(cr_, 0, 0, aPage.width, aPage.height);
  cairo_clip(cr_);
  cairo_set_source_rgb(cr_, 1, 1, 1);
  cairo_paint(cr_);
  for (const PrintedBand& band : aPage.bands)
    for (const PrintedItem& item : band.items)
      paintItem(item);
  cairo_restore(cr_);
}

void Painter::paintItem(const PrintedItem& aItem) {
  // Each item gets its own save/restore, so the clip, colour, line width and transform that one
  // item sets never reach the next.
  cairo_save(cr_);
  switch (aItem.kind) {
  case PrintedItem::Kind::Text:
    paintText(aItem);
    break;
  case PrintedItem::Kind::Picture:
    paintPicture(aItem);
    break;
  case PrintedItem::Kind::Bars:
    paintBars(aItem);
    break;
  case PrintedItem::Kind::Line:
    // A line runs from the box's top-left corner to its bottom-right corner: a box with height 0
    // gives a horizontal line. It takes the component's font colour.
    setColour(cr_, aItem.source->font.color);
    cairo_set_line_width(cr_, aItem.source->lineWidth);
    cairo_move_to(cr_, aItem.box.left, aItem.box.top);
    cairo_line_to(cr_, aItem.box.left + aItem.box.width, aItem.box.top + aItem.box.height);
    cairo_stroke(cr_);
    break;
  case PrintedItem::Kind::Rectangle:
    cairo_rectangle(cr_, aItem.box.left, aItem.box.top, aItem.box.width, aItem.box.height);
    if (aItem.source->fill) {
      setColour(cr_, *aItem.source->fill);
      // fill_preserve keeps the rectangle path, so the outline is stroked on top of the fill.
      cairo_fill_preserve(cr_);
    }
    setColour(cr_, aItem.source->font.color);
    cairo_set_line_width(cr_, aItem.source->lineWidth);
    cairo_stroke(cr_);
    break;
  }
  cairo_restore(cr_);
}

// Cached by component address, so each component's description is built once and reused on every
// row and page. A 10-point font is given as absolute size 10*PANGO_SCALE, which is 10 user units
// at the context's resolution of 72.
PangoFontDescription* Painter::font(const Component& aComponent) {
  FontDescriptionPtr& slot = fonts_[&aComponent];
  if (slot)
    return slot.get();
  const FontSpec& spec = aComponent.font;
  slot.reset(pango_font_description_new());
  Bytes family = StringToUtf8(spec.family);
  pango_font_description_set_family(slot.get(), family.c_str());
  pango_font_description_set_absolute_size(slot.get(), spec.size * PANGO_SCALE);
  pango_font_description_set_weight(slot.get(), spec.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(slot.get(), spec.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return slot.get();
}

cairo_surface_t* Painter::surface(const std::shared_ptr<const Picture>& aPicture) {
  // One surface per picture, so a PDF holds a logo once however many pages show it. Pictures made per row
  // (QR symbols) would make the cache grow with the rows: it starts afresh when it is full.
  constexpr std::size_t kMaxSurfaces = 64;
  auto found = surfaces_.find(aPicture);
  if (found != surfaces_.end())
    return found->second.get();
  // Clearing drops every cached surface, and the next use of any picture builds its surface again.
  if (surfaces_.size() >= kMaxSurfaces)
    surfaces_.clear();
  return surfaces_.emplace(aPicture, pictureSurface(*aPicture)).first->second.get();
}

void Painter::paintText(const PrintedItem& aItem) {
  const Component& c = *aItem.source;
  // Borders are stroked before the clip below is set, so the half of each line that falls outside
  // the box still shows.
  paintBorders(aItem);
  if (aItem.text.empty())
    return;
  // Text stays inside its box, a point in from each side, as a printed form's fields do.
  constexpr double kInset = 1.0;
  const Box& b = aItem.box;
  cairo_rectangle(cr_, b.left, b.top, b.width, b.height);
  cairo_clip(cr_);
  PangoLayout* layout = layout_.get();
  pango_layout_set_font_description(layout, font(c));
  // The inset leaves a box 100 points wide with 98 for text, and never less than 0.
  const double width = std::max(0.0, b.width - 2 * kInset);
  if (c.wordWrap) {
    // A wrapped text breaks at words, or inside a word too long for a line, and pango aligns each
    // line within the width. A single line gets no width limit (-1), and its alignment comes from
    // the x offset computed below.
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, c.align == HAlign::Center  ? PANGO_ALIGN_CENTER
                                       : c.align == HAlign::Right ? PANGO_ALIGN_RIGHT
                                                                  : PANGO_ALIGN_LEFT);
  } else {
    pango_layout_set_width(layout, -1);
    pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
  }
  setColour(cr_, c.font.color);
  if (SetVisibleText(layout, aItem.text, {width, b.height, c.font.size, c.wordWrap})) {
    // Only the beginning of the text was laid out: it is drawn from the top left, whatever the alignment
    // (a wrapped text's lines keep theirs), as the whole text's size is not known.
    cairo_move_to(cr_, b.left + kInset, b.top);
    pango_cairo_show_layout(cr_, layout);
    return;
  }
  int textWidth = 0, textHeight = 0;
  pango_layout_get_size(layout, &textWidth, &textHeight);
  // Right alignment in a 100-point box (98 usable) with a text 40 points wide gives x = left + 1 +
  // 58. Wrapped text takes the full width because pango has already aligned its lines.
  const double w = c.wordWrap ? width : textWidth / double(PANGO_SCALE);
  const double h = textHeight / double(PANGO_SCALE);
  double x = b.left + kInset;
  if (!c.wordWrap && c.align == HAlign::Center)
    x += (width - w) / 2;
  else if (!c.wordWrap && c.align == HAlign::Right)
    x += width - w;
  double y = b.top;
  // Middle alignment of a 12-point-high text in a 20-point box gives y = top + 4. A text taller
  // than its box starts above the box, and the clip cuts it off.
  if (c.valign == VAlign::Middle)
    y += (b.height - h) / 2;
  else if (c.valign == VAlign::Bottom)
    y += b.height - h;
  cairo_move_to(cr_, x, y);
  pango_cairo_show_layout(cr_, layout);
}

// All the chosen edges go into one path that is stroked once, at the border width and in the font
// colour.
void Painter::paintBorders(const PrintedItem& aItem) {
  const Borders& border = aItem.source->border;
  if (!border.any())
    return;
  const Box& b = aItem.box;
  setColour(cr_, aItem.source->font.color);
  cairo_set_line_width(cr_, border.width);
  auto edge = [&](double x1, double y1, double x2, double y2) {
    cairo_move_to(cr_, x1, y1);
    cairo_line_to(cr_, x2, y2);
  };
  if (border.left) edge(b.left, b.top, b.left, b.top + b.height);
  if (border.top) edge(b.left, b.top, b.left + b.width, b.top);
  if (border.right) edge(b.left + b.width, b.top, b.left + b.width, b.top + b.height);
  if (border.bottom) edge(b.left, b.top + b.height, b.left + b.width, b.top + b.height);
  cairo_stroke(cr_);
}

// An empty bitmap draws nothing. With stretch, the smaller of the two ratios fits the whole
// picture in the box, centred: a 400x100 picture in a 200x100 box gets scale 0.5, is drawn 200x50,
// and moves 25 points down. Without stretch, one pixel is one point, drawn from the top left and
// clipped to the box.
void Painter::paintPicture(const PrintedItem& aItem) {
  const Picture& picture = *aItem.picture;
  if (picture.bitmap.empty())
    return;
  const Box& b = aItem.box;
  cairo_rectangle(cr_, b.left, b.top, b.width, b.height);
  cairo_clip(cr_);
  const double pw = picture.bitmap.width, ph = picture.bitmap.height;
  double scale = 1.0, x = b.left, y = b.top;
  if (aItem.source->stretch) {
    scale = std::min(b.width / pw, b.height / ph);
    x += (b.width - pw * scale) / 2;
    y += (b.height - ph * scale) / 2;
  }
  cairo_translate(cr_, x, y);
  cairo_scale(cr_, scale, scale);
  cairo_set_source_surface(cr_, surface(aItem.picture), 0, 0);
  // Nearest-neighbour filtering keeps pixel-art modules hard-edged when scaled up; other pictures
  // are smoothed.
  cairo_pattern_set_filter(cairo_get_source(cr_), picture.sharp ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  cairo_paint(cr_);
}

// Each run of consecutive set bars becomes one black rectangle, and all of them are filled at
// once. With bars 0110 in a 40-point box, the module is 10 points and one rectangle is drawn from
// left + 10, 20 points wide.
void Painter::paintBars(const PrintedItem& aItem) {
  const std::vector<bool>& bars = *aItem.bars;
  const Box& b = aItem.box;
  const double module = b.width / double(bars.size());
  setColour(cr_, 0);
  for (std::size_t i = 0; i < bars.size();) {
    if (!bars[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < bars.size() && bars[end])
      ++end;
    cairo_rectangle(cr_, b.left + i * module, b.top, (end - i) * module, b.height);
    i = end;
  }
  cairo_fill(cr_);
}

} // namespace nvs::platform::report::detail
