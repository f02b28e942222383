// Owning handles for the cairo and pango objects of the report layer, each freed with the library's own call.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>

namespace nvs::platform::report::detail {

// Each deleter calls the matching library release function and is noexcept, since it runs from a
// unique_ptr destructor; unique_ptr does not call it for a null pointer.
struct SurfaceDeleter {
  void operator()(cairo_surface_t* aSurface) const noexcept { cairo_surface_destroy(aSurface); }
};
struct ContextDeleter {
  void operator()(cairo_t* aContext) const noexcept { cairo_destroy(aContext); }
};
// One deleter serves every GObject: the font map, the pango context and layouts all drop their
// reference through g_object_unref.
struct GObjectDeleter {
  void operator()(void* aObject) const noexcept { g_object_unref(aObject); }
};
struct LayoutIterDeleter {
  void operator()(PangoLayoutIter* aIter) const noexcept { pango_layout_iter_free(aIter); }
};
struct FontDescriptionDeleter {
  void operator()(PangoFontDescription* aFont) const noexcept { pango_font_description_free(aFont); }
};
struct FontOptionsDeleter {
  void operator()(cairo_font_options_t* aOptions) const noexcept { cairo_font_options_destroy(aOptions); }
};

using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectDeleter>;
using LayoutIterPtr = std::unique_ptr<PangoLayoutIter, LayoutIterDeleter>;
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionDeleter>;
using FontOptionsPtr = std::unique_ptr<cairo_font_options_t, FontOptionsDeleter>;

} // namespace nvs::platform::report::detail
