// The preview window: poppler renders the current page of the report's PDF into a drawing area through cairo.
// The window owns its document and view state, freed with the window.
#include "platform/desktop/PreviewWindow.h"

#include "platform/desktop/GtkThread.h"
#include "platform/desktop/detail/handles.h"

#include "base/nvsExceptions.h"
#include "base/nvsText.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <poppler.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>

namespace nvs::platform::desktop {
namespace {

// Title used when the caller gives none.
constexpr const char* kPreviewTitle = "Visualização";
// The zoom steps, as scale factors of the page's own size (points shown as pixels).
constexpr std::array kZoomSteps{0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};
// The grey margin around the page, in pixels.
constexpr double kMargin = 12.0;

// Poppler opens documents by URI, so the path is made absolute and converted to a file URI first.
// If either step fails, raw holds the error, and its message (empty when there is none) goes into
// the thrown Exception.
detail::GObjectPtr<PopplerDocument> openDocument(const std::filesystem::path& aDocument) {
  detail::GErrorPtr error;
  GError* raw = nullptr;
  const detail::GCharPtr uri(g_filename_to_uri(std::filesystem::absolute(aDocument).c_str(), nullptr, &raw));
  PopplerDocument* document = uri ? poppler_document_new_from_file(uri.get(), nullptr, &raw) : nullptr;
  error.reset(raw);
  if (!document) {
    throw Exception(Format(u"Não foi possível abrir o relatório \"%s\" para visualização: %s",
                           {Utf8ToString(aDocument.string()), Utf8ToString(error ? error->message : "")}));
  }
  return detail::GObjectPtr<PopplerDocument>(document);
}

// What one preview window shows; owned by the window.
class Preview {
public:
  // The page count is read once and bounds goTo. A document with no pages gives pageCount_ 0 and
  // leaves page_ empty.
  explicit Preview(detail::GObjectPtr<PopplerDocument> aDocument)
      : document_(std::move(aDocument)), pageCount_(poppler_document_get_n_pages(document_.get())) {}

  GtkWidget* build(const std::string& aTitle);

private:
  // Recovers the Preview from a signal's user data; draw and key-press are connected with this.
  static Preview& of(gpointer aPreview) { return *static_cast<Preview*>(aPreview); }

  GtkWidget* button(GtkWidget* aBar, const char* aLabel, const char* aTip, void (*aAction)(Preview&));
  bool onKey(const GdkEventKey& aEvent);
  void draw(cairo_t* aCairo);
  void goTo(int aPage);
  void zoomBy(int aSteps);
  void fit();
  void refresh();
  std::pair<double, double> pageSize() const;
  double fitScale() const;
  double scale() const { return zoom_ > 0 ? zoom_ : fitScale(); }

  detail::GObjectPtr<PopplerDocument> document_;
  detail::GObjectPtr<PopplerPage> page_;
  int pageCount_ = 0;
  int current_ = 0;
  // Any value above 0 is a fixed scale taken from kZoomSteps.
  double zoom_ = 0; // 0: the whole page fits the window
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  GtkWidget* pageLabel_ = nullptr;
  GtkWidget* zoomLabel_ = nullptr;
};

// Each button carries a Click holding this and a captureless lambda converted to a function
// pointer, so clicking needs no other state. The button cannot take focus, so the window keeps the
// keys for onKey.
GtkWidget* Preview::button(GtkWidget* aBar, const char* aLabel, const char* aTip, void (*aAction)(Preview&)) {
  GtkWidget* widget = gtk_button_new_with_label(aLabel);
  gtk_widget_set_tooltip_text(widget, aTip);
  // The keys stay with the window, so a click does not take the focus.
  gtk_widget_set_can_focus(widget, FALSE);
  struct Click {
    Preview* preview;
    void (*action)(Preview&);
  };
  detail::ConnectOwning(widget, "clicked", G_CALLBACK(+[](GtkButton*, gpointer aClick) {
                          auto* click = static_cast<Click*>(aClick);
                          click->action(*click->preview);
                        }),
                        Click{this, aAction});
  gtk_box_pack_start(GTK_BOX(aBar), widget, FALSE, FALSE, 0);
  return widget;
}

// Builds the widget tree and then ties the Preview's lifetime to the window. The window is
// returned with only its children shown, because the modal session presents the window itself.
GtkWidget* Preview::build(const std::string& aTitle) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), aTitle.empty() ? kPreviewTitle : aTitle.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), 900, 700);
  gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
  // The default size applies when the user unmaximizes the window.
  gtk_window_maximize(GTK_WINDOW(window_));

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(bar), 4);
  // The bar reads left to right: first, previous, page label, next, last, zoom out, zoom label,
  // zoom in and fit. Close is moved to the far end below.
  button(bar, "|<", "Primeira página (Home)", [](Preview& aPreview) { aPreview.goTo(0); });
  button(bar, "<", "Página anterior (Page Up)",
         [](Preview& aPreview) { aPreview.goTo(aPreview.current_ - 1); });
  pageLabel_ = gtk_label_new("");
  gtk_widget_set_name(pageLabel_, "page-label");
  gtk_box_pack_start(GTK_BOX(bar), pageLabel_, FALSE, FALSE, 6);
  button(bar, ">", "Próxima página (Page Down)",
         [](Preview& aPreview) { aPreview.goTo(aPreview.current_ + 1); });
  button(bar, ">|", "Última página (End)", [](Preview& aPreview) { aPreview.goTo(aPreview.pageCount_ - 1); });
  button(bar, "-", "Diminuir (-)", [](Preview& aPreview) { aPreview.zoomBy(-1); });
  zoomLabel_ = gtk_label_new("");
  gtk_widget_set_name(zoomLabel_, "zoom-label");
  gtk_box_pack_start(GTK_BOX(bar), zoomLabel_, FALSE, FALSE, 6);
  button(bar, "+", "Aumentar (+)", [](Preview& aPreview) { aPreview.zoomBy(1); });
  gtk_widget_set_name(button(bar, "Ajustar", "Página inteira", [](Preview& aPreview) { aPreview.fit(); }),
                      "fit-button");
  GtkWidget* close =
      button(bar, "Fechar", "Fechar (Esc)", [](Preview& aPreview) { gtk_widget_destroy(aPreview.window_); });
  gtk_box_set_child_packing(GTK_BOX(bar), close, FALSE, FALSE, 0, GTK_PACK_END);
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);

  // The drawing area sits in a scrolled window. At a fixed zoom its size request grows past the
  // view and scrollbars appear; in fit mode it simply fills the view.
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  view_ = gtk_drawing_area_new();
  gtk_widget_set_name(view_, "page-view");
  gtk_container_add(GTK_CONTAINER(scroller), view_);
  gtk_box_pack_start(GTK_BOX(box), scroller, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);

  // Returning TRUE means the page drawing is the whole of the area's drawing.
  g_signal_connect(view_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* aCairo, gpointer aPreview) -> gboolean {
                     of(aPreview).draw(aCairo);
                     return TRUE;
                   }),
                   this);
  // Keys are caught on the window, so they work wherever the focus is. Keys that onKey does not
  // handle go on to GTK.
  g_signal_connect(window_, "key-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventKey* aEvent, gpointer aPreview) -> gboolean {
                     return of(aPreview).onKey(*aEvent) ? TRUE : FALSE;
                   }),
                   this);
  // The window owns its preview: both go together.
  g_object_set_data_full(G_OBJECT(window_), "nvs-preview", this,
                         [](gpointer aPreview) { delete static_cast<Preview*>(aPreview); });
  // Loads the first page and fills both labels before the window is shown.
  goTo(0);
  gtk_widget_show_all(box);
  return window_;
}

// Main-row and keypad keys do the same thing, and "=" also zooms in. Escape destroys the window,
// which ends the session with its closed answer.
bool Preview::onKey(const GdkEventKey& aEvent) {
  switch (aEvent.keyval) {
  case GDK_KEY_Page_Down:
  case GDK_KEY_KP_Page_Down:
    goTo(current_ + 1);
    return true;
  case GDK_KEY_Page_Up:
  case GDK_KEY_KP_Page_Up:
    goTo(current_ - 1);
    return true;
  case GDK_KEY_Home:
  case GDK_KEY_KP_Home:
    goTo(0);
    return true;
  case GDK_KEY_End:
  case GDK_KEY_KP_End:
    goTo(pageCount_ - 1);
    return true;
  case GDK_KEY_plus:
  case GDK_KEY_equal:
  case GDK_KEY_KP_Add:
    zoomBy(1);
    return true;
  case GDK_KEY_minus:
  case GDK_KEY_KP_Subtract:
    zoomBy(-1);
    return true;
  case GDK_KEY_Escape:
    gtk_widget_destroy(window_);
    return true;
  default:
    return false;
  }
}

// With no pages, only the labels change, to "Página 0 de 0", and draw paints only grey. Otherwise
// the page is clamped, so goTo(-1) on the first page stays at 0, and the previous page is
// replaced.
void Preview::goTo(int aPage) {
  if (pageCount_ == 0)
    return refresh();
  current_ = std::clamp(aPage, 0, pageCount_ - 1);
  page_.reset(poppler_document_get_page(document_.get(), current_));
  refresh();
}

std::pair<double, double> Preview::pageSize() const {
  double width = 0;
  double height = 0;
  if (page_)
    poppler_page_get_size(page_.get(), &width, &height);
  return {width, height};
}

// The view's grandparent is the scrolled window, with the viewport in between. For example, a
// 900×700 scroller and a 595×842 page give room of 876×676 and a scale of min(1.472, 0.803) =
// 0.803. The 0.01 floor keeps a tiny or unallocated window from giving zero or a negative scale; a
// page of zero size gives 1.0.
double Preview::fitScale() const {
  const auto [width, height] = pageSize();
  if (width <= 0 || height <= 0)
    return 1.0;
  GtkWidget* scroller = gtk_widget_get_parent(gtk_widget_get_parent(view_));
  const double roomX = gtk_widget_get_allocated_width(scroller) - 2 * kMargin;
  const double roomY = gtk_widget_get_allocated_height(scroller) - 2 * kMargin;
  const double fitted = std::min(roomX / width, roomY / height);
  return fitted > 0.01 ? fitted : 0.01;
}

// Moves from the current scale (the fit scale in fit mode) to the next step up or down. A 0.1%
// tolerance makes a scale already on a step move off it. From 0.803, +1 gives 1.0 and −1 gives
// 0.75; 4.0 and 0.25 stay put at the ends.
void Preview::zoomBy(int aSteps) {
  const double now = scale();
  double next = now;
  if (aSteps > 0) {
    const auto* above =
        std::find_if(kZoomSteps.begin(), kZoomSteps.end(), [&](double s) { return s > now * 1.001; });
    next = above == kZoomSteps.end() ? kZoomSteps.back() : *above;
  } else {
    // base() points one past the found step, so below − 1 is the largest step under now. When no
    // step is found, base() is begin() and the smallest step is used.
    const auto* below = std::find_if(kZoomSteps.rbegin(), kZoomSteps.rend(), [&](double s) {
                          return s < now * 0.999;
                        }).base();
    next = below == kZoomSteps.begin() ? kZoomSteps.front() : *(below - 1);
  }
  // Any zoom step leaves fit mode.
  zoom_ = next;
  refresh();
}

// Fit mode clears the size request in refresh, so the area follows the window and scale() is
// recomputed on every draw.
void Preview::fit() {
  zoom_ = 0;
  refresh();
}

// The third of ten pages shows "Página 3 de 10"; a zoom of 1.25 shows "125%".
void Preview::refresh() {
  const detail::GCharPtr page(
      g_strdup_printf("Página %d de %d", pageCount_ == 0 ? 0 : current_ + 1, pageCount_));
  gtk_label_set_text(GTK_LABEL(pageLabel_), page.get());
  const detail::GCharPtr zoom(zoom_ > 0 ? g_strdup_printf("%d%%", static_cast<int>(std::lround(zoom_ * 100)))
                                        : g_strdup("Página inteira"));
  gtk_label_set_text(GTK_LABEL(zoomLabel_), zoom.get());
  const auto [width, height] = pageSize();
  if (zoom_ > 0) {
    // The area asks for the scaled page plus both margins: 595×842 at 1.5 asks for ceil(892.5 +
    // 24) = 917 by ceil(1263 + 24) = 1287.
    gtk_widget_set_size_request(view_, static_cast<int>(std::ceil(width * zoom_ + 2 * kMargin)),
                                static_cast<int>(std::ceil(height * zoom_ + 2 * kMargin)));
  } else {
    // −1 unsets the size request.
    gtk_widget_set_size_request(view_, -1, -1);
  }
  gtk_widget_queue_draw(view_);
}

void Preview::draw(cairo_t* aCairo) {
  const double areaWidth = gtk_widget_get_allocated_width(view_);
  const double areaHeight = gtk_widget_get_allocated_height(view_);
  cairo_set_source_rgb(aCairo, 0.5, 0.5, 0.5);
  cairo_paint(aCairo);
  if (!page_)
    return;
  // The page is centred when it fits; otherwise it is pinned at the margin, so scrolling starts at
  // its edge. For example, an area 900 wide and a page 595 wide at 1.0 give left = 152.5.
  const auto [width, height] = pageSize();
  const double factor = scale();
  const double left = std::max(kMargin, (areaWidth - width * factor) / 2);
  const double top = std::max(kMargin, (areaHeight - height * factor) / 2);
  // save and restore keep the translate and scale from affecting later drawing on the same
  // context.
  cairo_save(aCairo);
  cairo_translate(aCairo, left, top);
  cairo_scale(aCairo, factor, factor);
  // A white rectangle is painted under the rendered page, so a page without a background of its
  // own shows white.
  cairo_rectangle(aCairo, 0, 0, width, height);
  cairo_set_source_rgb(aCairo, 1, 1, 1);
  cairo_fill(aCairo);
  poppler_page_render(page_.get(), aCairo);
  cairo_restore(aCairo);
}

} // namespace

// Returns once the window closes or the GTK thread stops. With no GTK thread running, it returns
// without showing anything.
void ShowPreviewWindow(const std::string& aTitle, const std::filesystem::path& aDocument) {
  // Read in the caller's thread: a document that cannot be read fails before any window opens.
  auto document = std::make_shared<detail::GObjectPtr<PopplerDocument>>(openDocument(aDocument));
  RunModalWindow<bool>(
      [&](std::function<void(bool)> /*aFinish: the preview has no answer but its closing*/) {
        // The builder moves the document into a new Preview and releases it, because from then on
        // the window deletes it.
        auto preview = std::make_unique<Preview>(std::move(*document));
        return preview.release()->build(aTitle);
      },
      /*aClosed=*/true);
}

} // namespace nvs::platform::desktop
