// The PDF and PNG page sinks over the shared painter.
#include "platform/report/ReportOutput.h"

#include "platform/report/ReportError.h"
#include "platform/report/detail/Painter.h"
#include "platform/shell/ImageDecode.h"

#include <cairo-pdf.h>
#include <dlfcn.h>

#include <cmath>
#include <system_error>

namespace nvs::platform::report {
namespace {

using detail::checkSurface;
using detail::ContextPtr;
using detail::Painter;
using detail::SurfacePtr;

// Writes every page into one PDF surface created at the template's page size. The painter draws
// through a context on that surface, so it is made last and released first.
class PdfSink final : public PageSink {
public:
  PdfSink(const std::filesystem::path& aFile, const ReportTemplate& aTemplate)
      : file_(aFile),
        surface_(cairo_pdf_surface_create(aFile.c_str(), aTemplate.page.width, aTemplate.page.height)) {
    checkSurface(surface_.get(), "Não foi possível criar o PDF \"" + aFile.string() + "\"");
    Bytes title = StringToUtf8(aTemplate.name);
    // The title metadata is set only when the template has a name.
    if (!title.empty())
      cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_pdf_surface_set_metadata(surface_.get(), CAIRO_PDF_METADATA_CREATOR, "FendraGovX");
    context_.reset(cairo_create(surface_.get()));
    painter_ = std::make_unique<Painter>(context_.get(), fonts_);
  }

  // Reached without finish when layout or writing failed. The painter, context and surface are
  // released in that order, and then the partial file is removed.
  ~PdfSink() override {
    if (finished_)
      return;
    painter_.reset();
    context_.reset();
    surface_.reset();
    std::error_code ignored;  // deliberate: a half-written PDF is removed, whatever made it fail
    std::filesystem::remove(file_, ignored);
  }

  void addPage(const Page& aPage) override {
    // The page size is set before anything is drawn on the page.
    cairo_pdf_surface_set_size(surface_.get(), aPage.width, aPage.height);
    painter_->paintPage(aPage);
    cairo_show_page(context_.get());
  }

  // The surface is finished only after the painter and context let go. finished_ is set after the
  // status check, so a failed write still lets the destructor remove the file.
  void finish() {
    painter_.reset();
    context_.reset();
    cairo_surface_finish(surface_.get());
    checkSurface(surface_.get(), "Não foi possível gravar o PDF \"" + file_.string() + "\"");
    finished_ = true;
  }

private:
  std::filesystem::path file_;
  detail::FontMap fonts_;
  SurfacePtr surface_;
  ContextPtr context_;
  std::unique_ptr<Painter> painter_;
  bool finished_ = false;
};

class PngSink final : public PageSink {
public:
  PngSink(std::filesystem::path aStem, double aDpi) : stem_(std::move(aStem)), dpi_(aDpi) {}

  // Each page gets its own image surface, sized in pixels at dpi/72 per point. The 1e-6 keeps
  // rounding from adding a pixel: a side meant to be exactly 96 pixels that computes a hair above
  // 96 would otherwise round up to 97.
  void addPage(const Page& aPage) override {
    const double scale = dpi_ / 72.0;
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32,
                                                  static_cast<int>(std::ceil(aPage.width * scale - 1e-6)),
                                                  static_cast<int>(std::ceil(aPage.height * scale - 1e-6))));
    checkSurface(surface.get(), "Não foi possível criar a imagem da página");
    {
      // The context is destroyed at the end of this block, before the PNG is written.
      ContextPtr context(cairo_create(surface.get()));
      cairo_scale(context.get(), scale, scale);
      Painter(context.get(), fonts_).paintPage(aPage);
    }
    std::filesystem::path file = stem_;
    file += "-" + std::to_string(aPage.number) + ".png";
    if (cairo_surface_write_to_png(surface.get(), file.c_str()) != CAIRO_STATUS_SUCCESS)
      throw ReportError(ReportErrorKind::Io, "Não foi possível gravar a imagem \"" + file.string() + "\"");
    // Kept so that a later failure can remove every page already written.
    files_.push_back(std::move(file));
  }

  void removeAll() {
    for (const std::filesystem::path& file : files_) {
      std::error_code ignored;  // deliberate: best effort after a failure that is being reported
      std::filesystem::remove(file, ignored);
    }
  }

  std::vector<std::filesystem::path> files_;

private:
  detail::FontMap fonts_;
  std::filesystem::path stem_;
  double dpi_;
};

} // namespace

// If layout or finish throws, the sink's destructor removes the PDF.
int RenderPdf(const ReportTemplate& aTemplate, const ReportInput& aInput, const std::filesystem::path& aFile) {
  PdfSink sink(aFile, aTemplate);
  int pages = LayoutReport(aTemplate, aInput, sink);
  sink.finish();
  return pages;
}

std::vector<std::filesystem::path> RenderPng(const ReportTemplate& aTemplate, const ReportInput& aInput,
                                             const std::filesystem::path& aStem, double aDpi) {
  const double scale = aDpi / 72.0;
  // Refuses zero, negative and NaN resolutions, and template pages above the pixel cap, before any
  // file exists. A4 at 96 dpi is about 794 by 1123, some 890,000 pixels.
  if (!(aDpi > 0) || aTemplate.page.width * scale * aTemplate.page.height * scale > double(shell::kMaxImagePixels))
    throw ReportError(ReportErrorKind::Output, "Resolução de imagem inválida ou grande demais para a página");
  PngSink sink(aStem, aDpi);
  try {
    LayoutReport(aTemplate, aInput, sink);
  } catch (...) {
    // Pages already written are removed, and then the error passes on unchanged.
    sink.removeAll();
    throw;
  }
  return sink.files_;
}

void KeepDrawingLibrariesLoaded() {
  // cairo held for good holds its own dependencies (pixman, fontconfig) as well.
  Dl_info info{};
  // Finds the shared object that holds cairo_version. RTLD_NOLOAD returns a handle only if that
  // object is already loaded, RTLD_NODELETE marks it to stay, and dlclose drops the extra
  // reference dlopen added.
  if (dladdr(reinterpret_cast<void*>(&cairo_version), &info) == 0 || !info.dli_fname)
    return;
  if (void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
    dlclose(handle);
}

} // namespace nvs::platform::report
