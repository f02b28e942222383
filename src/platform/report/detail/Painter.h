// Drawing laid-out pages with cairo and pango; the PDF, PNG and HTML writers share it, so a template gives
// the same pages on every surface.
#pragma once

#include "platform/report/ReportLayout.h"
#include "platform/report/detail/handles.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace nvs::platform::report::detail {

/// Throws ReportError(Output) when the surface is in error.
void checkSurface(cairo_surface_t* aSurface, const std::string& aWhat);

/// A cairo image surface of a picture (premultiplied as cairo wants), with the JPEG bytes attached when the
/// picture kept them, so a PDF embeds the original file.
SurfacePtr pictureSurface(const Picture& aPicture);

/// The fonts of one document. Owned by the writer rather than taken from pango's per-thread default, so that
/// fontconfig's patterns are released with the document.
class FontMap {
public:
  FontMap() : map_(pango_cairo_font_map_new()) {}
  PangoFontMap* get() const { return map_.get(); }

private:
  std::unique_ptr<PangoFontMap, GObjectDeleter> map_;
};

class Painter {
public:
  /// Draws on aContext, whose user space is in points, with the fonts of aFonts (which outlives the painter).
  Painter(cairo_t* aContext, const FontMap& aFonts);
  /// Draws a page (white background, everything clipped to the page).
  void paintPage(const Page& aPage);
  /// Draws one item (also used alone for HTML's pictures).
  void paintItem(const PrintedItem& aItem);

private:
  void paintText(const PrintedItem& aItem);
  void paintBorders(const PrintedItem& aItem);
  void paintPicture(const PrintedItem& aItem);
  void paintBars(const PrintedItem& aItem);
  PangoFontDescription* font(const Component& aComponent);
  cairo_surface_t* surface(const std::shared_ptr<const Picture>& aPicture);

  cairo_t* cr_;
  std::unique_ptr<PangoContext, GObjectDeleter> context_;
  LayoutPtr layout_;
  std::unordered_map<const Component*, FontDescriptionPtr> fonts_;
  std::unordered_map<std::shared_ptr<const Picture>, SurfacePtr> surfaces_;
};

} // namespace nvs::platform::report::detail
