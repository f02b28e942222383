// The report designer's window: the template's bands stacked as in the file on a drawn page, its components
// selected, moved and sized with the mouse or the keys, their attributes edited in a side panel. Every change
// goes through the editable template, which refuses what the report reader would refuse.
#include "platform/desktop/DesignerWindow.h"

#include "platform/desktop/GtkThread.h"
#include "platform/desktop/detail/handles.h"
#include "platform/report/EditableTemplate.h"
#include "platform/report/ReportError.h"

#include "base/nvsText.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nvs::platform::desktop {
namespace {

using report::Bounds;
using report::ComponentKind;
using report::DesignBand;
using report::DesignComponent;
using report::EditableTemplate;
using report::ElementId;

// Page figures are in points and become canvas pixels by kScale. Band and component figures are in
// the file's units and go through pixels(). kPad is the grey inset between the canvas edge and the
// drawn page. kCaption is the strip above each band that holds its name.
constexpr double kScale = DesignerGeometry::kPixelsPerPoint;
constexpr double kPad = DesignerGeometry::kPageInset;
constexpr double kCaption = DesignerGeometry::kCaptionHeight;
constexpr double kHandle = 8; // the side of the resize handle, pixels
// The title of the prompt that askBeforeClosing shows when the template has changes not yet saved.
constexpr const char* kUnsavedTitle = "Alterações não gravadas";

// One row of the Insert menu: the kind to add, its label with the underscore mnemonic, and the key
// that adds it together with Ctrl.
struct KindItem {
  ComponentKind kind;
  const char* label;
  guint key; // with Ctrl
};
// The row order gives Ctrl+1 to Ctrl+9. A kind without a row here cannot be inserted from the
// menu.
constexpr KindItem kKindItems[] = {{ComponentKind::Label, "_Texto", GDK_KEY_1},
                                   {ComponentKind::Field, "_Campo", GDK_KEY_2},
                                   {ComponentKind::Memo, "_Memo", GDK_KEY_3},
                                   {ComponentKind::Expression, "_Expressão", GDK_KEY_4},
                                   {ComponentKind::Image, "_Imagem", GDK_KEY_5},
                                   {ComponentKind::Barcode, "Código de _barras", GDK_KEY_6},
                                   {ComponentKind::Line, "_Linha", GDK_KEY_7},
                                   {ComponentKind::Rectangle, "_Retângulo", GDK_KEY_8},
                                   {ComponentKind::SubReport, "_Sub-relatório", GDK_KEY_9}};

// A band as drawn: where its caption and its area stand on the canvas.
struct BandPlace {
  // A copy of the band's data, components included, taken by layout(). layout() runs again on
  // every draw, press and refresh, so places are never kept between events.
  DesignBand band;
  double x = 0;          // the band's left edge (the sub-report's left included), pixels
  double captionTop = 0; // pixels
  double top = 0;        // the band's area, pixels
  double height = 0;     // pixels
};

// None between drags. onPress sets Move or Resize, onMotion updates the preview only while one of
// them is set, and onRelease commits and goes back to None.
enum class DragMode { None, Move, Resize };

// Returns the first attribute with that name as UTF-8. An absent attribute gives an empty string,
// the same as one set to empty text; the panel relies on that to show a blank entry.
std::string attributeText(const DesignComponent& aComponent, std::string_view aName) {
  for (const auto& [name, value] : aComponent.attributes)
    if (name == aName)
      return StringToUtf8(value);
  return {};
}

// What a component shows inside its outline: a label's or memo's text, else what it prints from, else its
// name.
std::string contentText(const DesignComponent& aComponent) {
  // A Field with pipeline p and field f shows [p.f], and with neither attribute it shows [.]. A
  // Label or Memo with empty text, and the kinds that print no text, return empty. drawComponent
  // then writes the component's name instead.
  switch (aComponent.kind) {
  case ComponentKind::Label:
  case ComponentKind::Memo:
    if (!aComponent.text.empty())
      return StringToUtf8(aComponent.text);
    break;
  case ComponentKind::Field:
    return "[" + attributeText(aComponent, "pipeline") + "." + attributeText(aComponent, "field") + "]";
  case ComponentKind::Expression:
    return "= " + attributeText(aComponent, "expr");
  case ComponentKind::Image:
  case ComponentKind::Barcode:
  case ComponentKind::Line:
  case ComponentKind::Rectangle:
  case ComponentKind::SubReport:
    break;
  }
  return {};
}

// Holds the editable template and the GTK widgets that show it. Each edit goes through model_ and
// is followed by refresh(), which brings the panel, the status line and the canvas size in line
// and queues a redraw. The window owns the designer through its object data and deletes it when
// the window is destroyed.
class Designer {
public:
  explicit Designer(EditableTemplate aModel) : model_(std::move(aModel)) {}

  GtkWidget* build(const std::string& aTitle);

private:
  // Every signal in this file is connected with this as user data, so this cast gets the designer
  // back inside the captureless callbacks.
  static Designer& of(gpointer aDesigner) { return *static_cast<Designer*>(aDesigner); }

  // Runs an action of the user's; a refused edit or a failed save is shown, never thrown through GTK.
  template <typename Action> void guarded(Action aAction) {
    // A success clears the problem line, so an earlier failure's message disappears once the next
    // action goes through. Catching here keeps C++ exceptions from unwinding through GTK's C
    // signal emission.
    try {
      aAction();
      showProblem({});
    } catch (const std::exception& e) {
      showProblem(e.what());
    }
  }

  GtkWidget* buildMenu(GtkAccelGroup* aAccel);
  GtkWidget* menuItem(GtkWidget* aMenu, const char* aLabel, void (*aAction)(Designer&, ComponentKind),
                      ComponentKind aKind = ComponentKind::Label);
  GtkWidget* buildPanel();

  // units and pixels convert through points, so each undoes the other. A drag distance measured in
  // pixels becomes a delta in the file's units that can be added to stored bounds.
  double units(double aPixels) const { return report::fromPoints(aPixels / kScale, model_.units()); }
  double pixels(double aUnits) const { return report::toPoints(aUnits, model_.units()) * kScale; }
  double step() const { return EditableTemplate::gridStep(model_.units()); }
  // Rounds to the nearest multiple of the grid step, measured from zero rather than from where the
  // drag began. With a step of 2.5, 13.9 gives 13.9 / 2.5 = 5.56, which rounds to 6, so the result
  // is 15.
  double snap(double aUnits) const { return std::round(aUnits / step()) * step(); }

  std::vector<BandPlace> layout() const;
  double drawnPageHeight(const std::vector<BandPlace>& aPlaces) const;
  std::vector<DesignComponent> components() const;
  // Looks the component up again in the model each time. It is nullopt when nothing is selected or
  // the id no longer exists.
  std::optional<DesignComponent> selected() const {
    return selected_ ? model_.component(*selected_) : std::nullopt;
  }
  // During a drag only the selected component is drawn at preview_. Everything else, and the
  // model, keeps the stored bounds until onRelease commits.
  Bounds shownBounds(const DesignComponent& aComponent) const {
    return drag_ != DragMode::None && selected_ == aComponent.id ? preview_ : aComponent.bounds;
  }

  void draw(cairo_t* aCairo);
  void drawBand(cairo_t* aCairo, const BandPlace& aPlace, double aPageLeft, double aPageWidth);
  void drawComponent(cairo_t* aCairo, const BandPlace& aPlace, const DesignComponent& aComponent);
  void text(cairo_t* aCairo, const std::string& aText, double aSize, double aX, double aY, double aWidth,
            double aHeight, bool aBold = false);

  bool onKey(const GdkEventKey& aEvent);
  void onPress(const GdkEventButton& aEvent);
  void onMotion(const GdkEventMotion& aEvent);
  void onRelease();

  void select(std::optional<ElementId> aComponent);
  void selectNext(int aDirection);
  void moveBy(double aDx, double aDy, bool aResize);
  void addComponent(ComponentKind aKind);
  void removeSelected();
  void applyProperty(const std::string& aName, GtkEntry* aEntry);
  bool save();
  bool askBeforeClosing();

  void refresh();
  void fillPanel();
  void syncPanel();
  void showProblem(const std::string& aMessage);
  void showStatus(const std::string& aNote = {});

  EditableTemplate model_;
  // The selected component's id. refresh() drops it once the component is gone from the model.
  std::optional<ElementId> selected_;
  // The band that new components go into. It follows the selection and is set when a band is
  // clicked.
  std::optional<ElementId> band_; // where new components go
  DragMode drag_ = DragMode::None;
  // The pointer position at the press, in canvas pixels. onMotion measures each drag from here.
  double dragX_ = 0, dragY_ = 0; // where the drag started, pixels
  // dragStart_ holds the bounds at the press and preview_ the bounds under the pointer. Both are
  // in the file's units.
  Bounds dragStart_, preview_;   // the file's units
  GtkWidget* window_ = nullptr;
  GtkWidget* canvas_ = nullptr;
  GtkWidget* grid_ = nullptr;
  GtkWidget* problem_ = nullptr;
  GtkWidget* status_ = nullptr;
  // Non-null while the close prompt is open, so a second close request brings that prompt forward
  // instead of opening another.
  GtkWidget* unsavedDialog_ = nullptr;
  // refresh compares this with selected_: it rebuilds the panel when the selection changed and
  // only resyncs the entries otherwise.
  std::optional<ElementId> panelFor_;                       // whose attributes the panel shows
  std::vector<std::pair<std::string, GtkWidget*>> entries_; // the panel's entries, top down
};

// The unary + turns the captureless lambda into a plain function pointer that G_CALLBACK accepts.
// The Activation record reaches it as user data and carries the designer, the action and the kind.
// Actions that ignore the kind get the Label default.
GtkWidget* Designer::menuItem(GtkWidget* aMenu, const char* aLabel, void (*aAction)(Designer&, ComponentKind),
                              ComponentKind aKind) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(aLabel);
  struct Activation {
    Designer* designer;
    void (*action)(Designer&, ComponentKind);
    ComponentKind kind;
  };
  detail::ConnectOwning(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer aActivation) {
                          auto* activation = static_cast<Activation*>(aActivation);
                          activation->action(*activation->designer, activation->kind);
                        }),
                        Activation{this, aAction, aKind});
  gtk_menu_shell_append(GTK_MENU_SHELL(aMenu), item);
  return item;
}

// Builds the File menu (Ctrl+S saves, Ctrl+W closes), the Insert menu with one item and one
// Ctrl+digit per row of kKindItems, and the Edit menu. Close calls gtk_window_close, which emits
// delete-event, so the unsaved-changes prompt covers it too.
GtkWidget* Designer::buildMenu(GtkAccelGroup* aAccel) {
  GtkWidget* bar = gtk_menu_bar_new();
  // Each submenu gets the window's accelerator group, so the menu items can show and answer their
  // Ctrl shortcuts.
  auto submenu = [&](const char* aLabel) {
    GtkWidget* top = gtk_menu_item_new_with_mnemonic(aLabel);
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), aAccel);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    return menu;
  };
  GtkWidget* file = submenu("_Arquivo");
  GtkWidget* saveItem = menuItem(file, "_Salvar", [](Designer& d, ComponentKind) { d.save(); });
  gtk_widget_add_accelerator(saveItem, "activate", aAccel, GDK_KEY_s, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
  GtkWidget* closeItem =
      menuItem(file, "_Fechar", [](Designer& d, ComponentKind) { gtk_window_close(GTK_WINDOW(d.window_)); });
  gtk_widget_add_accelerator(closeItem, "activate", aAccel, GDK_KEY_w, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);

  GtkWidget* insert = submenu("_Inserir");
  for (const KindItem& kind : kKindItems) {
    GtkWidget* item = menuItem(
        insert, kind.label, [](Designer& d, ComponentKind k) { d.addComponent(k); }, kind.kind);
    gtk_widget_add_accelerator(item, "activate", aAccel, kind.key, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
  }

  // Delete, Tab and the arrows belong to the page only (an entry keeps its own), so they are no accelerators.
  GtkWidget* edit = submenu("_Editar");
  menuItem(edit, "_Excluir componente (Delete)", [](Designer& d, ComponentKind) { d.removeSelected(); });
  menuItem(edit, "_Próximo componente (Tab)", [](Designer& d, ComponentKind) { d.selectNext(1); });
  return bar;
}

// Builds the side panel: a vertically scrolling grid of attribute entries with the problem line
// under it. The problem text wraps at 40 characters and can be selected for copying, but it cannot
// take keyboard focus.
GtkWidget* Designer::buildPanel() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(box), 6);
  problem_ = gtk_label_new("");
  gtk_widget_set_name(problem_, "problem");
  gtk_label_set_line_wrap(GTK_LABEL(problem_), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(problem_), 40);
  gtk_label_set_xalign(GTK_LABEL(problem_), 0);
  gtk_label_set_selectable(GTK_LABEL(problem_), TRUE);
  gtk_widget_set_can_focus(problem_, FALSE);
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  grid_ = gtk_grid_new();
  gtk_widget_set_name(grid_, "properties");
  gtk_grid_set_row_spacing(GTK_GRID(grid_), 2);
  gtk_grid_set_column_spacing(GTK_GRID(grid_), 6);
  gtk_container_add(GTK_CONTAINER(scroller), grid_);
  gtk_box_pack_start(GTK_BOX(box), scroller, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), problem_, FALSE, FALSE, 0);
  gtk_widget_set_size_request(box, 320, -1);
  return box;
}

// Builds the modal window: menu bar, canvas and panel side by side, status line below. It then
// connects the signals, hands the designer to the window, and draws once. grid_, canvas_ and
// status_ must exist before fillPanel and refresh run at the end.
GtkWidget* Designer::build(const std::string& aTitle) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), aTitle.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), 1200, 900);
  gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window_), accel);
  g_object_unref(accel); // the window holds it

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), buildMenu(accel), FALSE, FALSE, 0);
  GtkWidget* paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  canvas_ = gtk_drawing_area_new();
  gtk_widget_set_name(canvas_, "page");
  // The canvas must be able to take focus and must ask for press, release, motion and key events;
  // without these its handlers are never called.
  gtk_widget_set_can_focus(canvas_, TRUE);
  gtk_widget_add_events(canvas_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                     GDK_KEY_PRESS_MASK);
  gtk_container_add(GTK_CONTAINER(scroller), canvas_);
  gtk_paned_pack1(GTK_PANED(paned), scroller, TRUE, FALSE);
  gtk_paned_pack2(GTK_PANED(paned), buildPanel(), FALSE, FALSE);
  gtk_box_pack_start(GTK_BOX(box), paned, TRUE, TRUE, 0);
  status_ = gtk_label_new("");
  gtk_widget_set_name(status_, "status");
  gtk_label_set_xalign(GTK_LABEL(status_), 0);
  gtk_widget_set_margin_start(status_, 6);
  gtk_widget_set_margin_top(status_, 2);
  gtk_widget_set_margin_bottom(status_, 2);
  gtk_box_pack_start(GTK_BOX(box), status_, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);

  g_signal_connect(canvas_, "draw",
                   G_CALLBACK(+[](GtkWidget*, cairo_t* aCairo, gpointer aDesigner) -> gboolean {
                     of(aDesigner).draw(aCairo);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(canvas_, "button-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventButton* aEvent, gpointer aDesigner) -> gboolean {
                     of(aDesigner).onPress(*aEvent);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(canvas_, "motion-notify-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventMotion* aEvent, gpointer aDesigner) -> gboolean {
                     of(aDesigner).onMotion(*aEvent);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(canvas_, "button-release-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer aDesigner) -> gboolean {
                     of(aDesigner).onRelease();
                     return TRUE;
                   }),
                   this);
  // Key presses are caught on the window, so Escape also reaches onKey while a panel entry has
  // focus. This handler runs before GTK's own key handling. Returning FALSE lets accelerators and
  // the focused entry act; TRUE stops them.
  g_signal_connect(window_, "key-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventKey* aEvent, gpointer aDesigner) -> gboolean {
                     return of(aDesigner).onKey(*aEvent) ? TRUE : FALSE;
                   }),
                   this);
  // A TRUE result from delete-event keeps the window open. askBeforeClosing returns TRUE whenever
  // unsaved changes make it ask first.
  g_signal_connect(window_, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer aDesigner) -> gboolean {
                     return of(aDesigner).askBeforeClosing() ? TRUE : FALSE;
                   }),
                   this);
  // The window owns its designer: both go together.
  g_object_set_data_full(G_OBJECT(window_), "nvs-designer", this,
                         [](gpointer aDesigner) { delete static_cast<Designer*>(aDesigner); });

  // The first band becomes the insertion target, so Insert works before anything is clicked.
  std::vector<BandPlace> places = layout();
  if (!places.empty())
    band_ = places.front().band.id;
  // fillPanel records panelFor_ as the current, empty selection, so the refresh that follows only
  // resyncs the panel and does not build it twice.
  fillPanel();
  refresh();
  gtk_widget_show_all(box); // the window itself is shown by its modal session
  gtk_widget_grab_focus(canvas_);
  return window_;
}

// Bands are stacked top down, starting under the top margin. Each takes a caption strip of
// kCaption pixels, then an area of pixels(band.height), and the next band's caption starts where
// that area ends. The page's top and left margins are in points and are scaled directly.
std::vector<BandPlace> Designer::layout() const {
  const report::PageSetup& page = model_.current().page;
  std::vector<BandPlace> places;
  double y = kPad + page.marginTop * kScale;
  for (DesignBand& band : model_.bands()) {
    BandPlace place;
    // band.left shifts a band to the right within the page, for example a sub-report's band placed
    // at its own left.
    place.x = kPad + page.marginLeft * kScale + pixels(band.left);
    place.captionTop = y;
    place.top = y + kCaption;
    place.height = pixels(band.height);
    y = place.top + place.height;
    place.band = std::move(band);
    places.push_back(std::move(place));
  }
  return places;
}

// The page is drawn at least as tall as the paper, taller when the bands stacked one under the other need it.
double Designer::drawnPageHeight(const std::vector<BandPlace>& aPlaces) const {
  const report::PageSetup& page = model_.current().page;
  const double bandsEnd = aPlaces.empty() ? kPad : aPlaces.back().top + aPlaces.back().height;
  return std::max(page.height * kScale, bandsEnd - kPad + page.marginBottom * kScale);
}

// Components come in band order, then in each band's own order. selectNext's Tab order follows
// this sequence.
std::vector<DesignComponent> Designer::components() const {
  std::vector<DesignComponent> all;
  for (const DesignBand& band : model_.bands())
    all.insert(all.end(), band.components.begin(), band.components.end());
  return all;
}

// The Pango layout is given the box's width, so text wraps within it, and the clip keeps longer
// text inside the box. aSize is an absolute size in pixels. An empty text or a box with no width
// or height draws nothing.
void Designer::text(cairo_t* aCairo, const std::string& aText, double aSize, double aX, double aY,
                    double aWidth, double aHeight, bool aBold) {
  if (aText.empty() || aWidth <= 0 || aHeight <= 0)
    return;
  PangoLayout* layout = gtk_widget_create_pango_layout(canvas_, aText.c_str());
  PangoFontDescription* font = pango_font_description_from_string(aBold ? "Sans Bold" : "Sans");
  pango_font_description_set_absolute_size(font, aSize * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_width(layout, static_cast<int>(aWidth * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  cairo_save(aCairo);
  cairo_rectangle(aCairo, aX, aY, aWidth, aHeight);
  cairo_clip(aCairo);
  cairo_move_to(aCairo, aX, aY);
  pango_cairo_show_layout(aCairo, layout);
  cairo_restore(aCairo);
  g_object_unref(layout);
}

// Paints the grey canvas and the white page, then the dashed margins across the whole page, then
// the bands. Bands get the width between the left and right margins.
void Designer::draw(cairo_t* aCairo) {
  const report::PageSetup& page = model_.current().page;
  std::vector<BandPlace> places = layout();
  const double pageWidth = page.width * kScale;
  const double pageHeight = drawnPageHeight(places);

  cairo_set_source_rgb(aCairo, 0.55, 0.55, 0.55);
  cairo_paint(aCairo);
  cairo_rectangle(aCairo, kPad, kPad, pageWidth, pageHeight);
  cairo_set_source_rgb(aCairo, 1, 1, 1);
  cairo_fill(aCairo);

  // The margins, dashed.
  const double dash[] = {4, 3};
  cairo_save(aCairo);
  cairo_set_dash(aCairo, dash, 2, 0);
  cairo_set_line_width(aCairo, 1);
  cairo_set_source_rgb(aCairo, 0.45, 0.6, 0.85);
  const double left = kPad + page.marginLeft * kScale;
  const double right = kPad + pageWidth - page.marginRight * kScale;
  const double top = kPad + page.marginTop * kScale;
  // The bottom margin is measured from the drawn page's bottom, which can lie below the paper's
  // when the bands need more room.
  const double bottom = kPad + pageHeight - page.marginBottom * kScale;
  cairo_move_to(aCairo, left, kPad);
  cairo_line_to(aCairo, left, kPad + pageHeight);
  cairo_move_to(aCairo, right, kPad);
  cairo_line_to(aCairo, right, kPad + pageHeight);
  cairo_move_to(aCairo, kPad, top);
  cairo_line_to(aCairo, kPad + pageWidth, top);
  cairo_move_to(aCairo, kPad, bottom);
  cairo_line_to(aCairo, kPad + pageWidth, bottom);
  cairo_stroke(aCairo);
  cairo_restore(aCairo);

  for (const BandPlace& place : places)
    drawBand(aCairo, place, left, right - left);
}

// The caption of the insertion-target band is tinted blue and its text is bold. The caption shows
// the band's element name, followed by its owner in parentheses when it has one.
void Designer::drawBand(cairo_t* aCairo, const BandPlace& aPlace, double aPageLeft, double aPageWidth) {
  const DesignBand& band = aPlace.band;
  const bool target = band_ == band.id;
  cairo_rectangle(aCairo, aPageLeft, aPlace.captionTop, aPageWidth, kCaption);
  if (target)
    cairo_set_source_rgb(aCairo, 0.78, 0.86, 0.97);
  else
    cairo_set_source_rgb(aCairo, 0.88, 0.88, 0.88);
  cairo_fill(aCairo);
  std::string caption = band.element;
  if (!band.owner.empty())
    caption += " (" + StringToUtf8(band.owner) + ")";
  cairo_set_source_rgb(aCairo, 0.2, 0.2, 0.2);
  text(aCairo, caption, 10, aPageLeft + 4, aPlace.captionTop + 2, aPageWidth - 8, kCaption - 2, target);

  cairo_save(aCairo);
  cairo_set_line_width(aCairo, 1);
  cairo_set_source_rgb(aCairo, 0.75, 0.75, 0.75);
  // The half-pixel offset and the minus one place a 1-pixel line on pixel centres, inside the
  // band. max(…, 0) keeps a band of zero height from getting a negative rectangle.
  cairo_rectangle(aCairo, aPageLeft + 0.5, aPlace.top + 0.5, aPageWidth - 1,
                  std::max(aPlace.height - 1, 0.0));
  cairo_stroke(aCairo);
  cairo_restore(aCairo);
  for (const DesignComponent& component : band.components)
    drawComponent(aCairo, aPlace, component);
}

void Designer::drawComponent(cairo_t* aCairo, const BandPlace& aPlace, const DesignComponent& aComponent) {
  const Bounds b = shownBounds(aComponent);
  const double x = aPlace.x + pixels(b.left);
  const double y = aPlace.top + pixels(b.top);
  const double w = pixels(b.width);
  const double h = pixels(b.height);
  const bool isSelected = selected_ == aComponent.id;
  cairo_save(aCairo);
  cairo_set_line_width(aCairo, 1);
  // A Line is drawn as the diagonal of its bounds, from the top-left to the bottom-right corner.
  // Other kinds get an outline: black for a Rectangle, blue-grey for the rest.
  if (aComponent.kind == ComponentKind::Line) {
    cairo_set_source_rgb(aCairo, 0, 0, 0);
    cairo_move_to(aCairo, x, y);
    cairo_line_to(aCairo, x + w, y + h);
    cairo_stroke(aCairo);
  } else {
    if (aComponent.kind == ComponentKind::Rectangle)
      cairo_set_source_rgb(aCairo, 0, 0, 0);
    else
      cairo_set_source_rgb(aCairo, 0.6, 0.7, 0.85);
    cairo_rectangle(aCairo, x + 0.5, y + 0.5, std::max(w - 1, 0.0), std::max(h - 1, 0.0));
    cairo_stroke(aCairo);
  }
  std::string content = contentText(aComponent);
  if (!content.empty()) {
    double size = 10;
    // A size attribute that does not parse falls back to 10. The size is scaled to pixels and is
    // never less than 6 pixels.
    if (std::string written = attributeText(aComponent, "size"); !written.empty())
      size = report::ParseDecimal(written).value_or(10);
    cairo_set_source_rgb(aCairo, 0, 0, 0);
    text(aCairo, content, std::max(size * kScale, 6.0), x + 1, y, w - 2, h,
         attributeText(aComponent, "bold") == "true");
  } else if (!aComponent.name.empty()) {
    cairo_set_source_rgb(aCairo, 0.15, 0.35, 0.7);
    text(aCairo, StringToUtf8(aComponent.name), 9, x + 2, y + 1, std::max(w - 4, 40.0),
         std::max(h - 1, 11.0));
  }
  if (isSelected) {
    cairo_set_source_rgb(aCairo, 0.1, 0.4, 0.95);
    cairo_set_line_width(aCairo, 2);
    cairo_rectangle(aCairo, x - 1, y - 1, w + 2, h + 2);
    cairo_stroke(aCairo);
    // The resize handle is a kHandle-sided square centred on the bottom-right corner, the same
    // corner that onPress tests.
    cairo_rectangle(aCairo, x + w - kHandle / 2, y + h - kHandle / 2, kHandle, kHandle);
    cairo_fill(aCairo);
  }
  cairo_restore(aCairo);
}

bool Designer::onKey(const GdkEventKey& aEvent) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window_));
  // While an entry has focus, every key except Escape goes to the entry or to the accelerators.
  // Escape throws away unapplied text by resyncing the entries, then returns focus to the page.
  if (focus && GTK_IS_ENTRY(focus)) {
    if (aEvent.keyval != GDK_KEY_Escape)
      return false; // the entry's own keys, and the accelerators
    syncPanel();
    gtk_widget_grab_focus(canvas_);
    return true;
  }
  const bool shift = (aEvent.state & GDK_SHIFT_MASK) != 0;
  // Any key held with Ctrl or Alt is left alone, so Ctrl+S, Ctrl+W and Ctrl+digit reach their
  // accelerators.
  if (aEvent.state & (GDK_CONTROL_MASK | GDK_MOD1_MASK))
    return false;
  switch (aEvent.keyval) {
  // Shift+Tab steps back through the components, and plain Tab steps forward. Shift with an arrow
  // key resizes by one grid step; without Shift the arrow moves the component.
  case GDK_KEY_Tab:
  case GDK_KEY_KP_Tab:
    selectNext(shift ? -1 : 1);
    break;
  case GDK_KEY_ISO_Left_Tab:
    selectNext(-1);
    break;
  case GDK_KEY_Left:
  case GDK_KEY_KP_Left:
    moveBy(-1, 0, shift);
    break;
  case GDK_KEY_Right:
  case GDK_KEY_KP_Right:
    moveBy(1, 0, shift);
    break;
  case GDK_KEY_Up:
  case GDK_KEY_KP_Up:
    moveBy(0, -1, shift);
    break;
  case GDK_KEY_Down:
  case GDK_KEY_KP_Down:
    moveBy(0, 1, shift);
    break;
  case GDK_KEY_Delete:
  case GDK_KEY_KP_Delete:
    removeSelected();
    break;
  case GDK_KEY_Return:
  case GDK_KEY_KP_Enter:
  case GDK_KEY_F2:
    // To the selected component's first property; Escape comes back.
    if (!entries_.empty())
      gtk_widget_grab_focus(entries_.front().second);
    break;
  default:
    return false;
  }
  return true;
}

// The press takes focus for the canvas, so the keys act on the page afterwards. The tests run in
// order: the selected component's handle, then the components, then the bands. The first hit wins.
void Designer::onPress(const GdkEventButton& aEvent) {
  gtk_widget_grab_focus(canvas_);
  // Only a single press of the left button counts. A double or triple click arrives as a different
  // event type and is ignored.
  if (aEvent.button != 1 || aEvent.type != GDK_BUTTON_PRESS)
    return;
  std::vector<BandPlace> places = layout();
  // The selected component's handle first, then the components from the top of the drawing down.
  if (std::optional<DesignComponent> current = selected()) {
    for (const BandPlace& place : places)
      if (model_.bandOf(current->id) == place.band.id) {
        const double cornerX = place.x + pixels(current->bounds.left + current->bounds.width);
        const double cornerY = place.top + pixels(current->bounds.top + current->bounds.height);
        // The handle is caught within kHandle pixels of the corner on either axis, twice the
        // half-side of the square drawn there. This makes it easier to grab than it looks.
        if (std::abs(aEvent.x - cornerX) <= kHandle && std::abs(aEvent.y - cornerY) <= kHandle) {
          drag_ = DragMode::Resize;
          dragX_ = aEvent.x;
          dragY_ = aEvent.y;
          dragStart_ = preview_ = current->bounds;
          return;
        }
      }
  }
  // The search runs in reverse drawing order, so where components overlap, the one drawn last, and
  // therefore on top, is picked.
  for (auto place = places.rbegin(); place != places.rend(); ++place) {
    const auto& list = place->band.components;
    for (auto c = list.rbegin(); c != list.rend(); ++c) {
      const double x = place->x + pixels(c->bounds.left);
      const double y = place->top + pixels(c->bounds.top);
      // Lines and thin boxes get a few pixels of grace.
      if (aEvent.x >= x - 3 && aEvent.x <= x + pixels(c->bounds.width) + 3 && aEvent.y >= y - 3 &&
          aEvent.y <= y + pixels(c->bounds.height) + 3) {
        select(c->id);
        drag_ = DragMode::Move;
        dragX_ = aEvent.x;
        dragY_ = aEvent.y;
        dragStart_ = preview_ = c->bounds;
        return;
      }
    }
  }
  // A press on empty space makes the band under it, caption included, the insertion target, and
  // then clears the selection.
  for (const BandPlace& place : places)
    if (aEvent.y >= place.captionTop && aEvent.y < place.top + place.height) {
      band_ = place.band.id;
      break;
    }
  select(std::nullopt);
}

void Designer::onMotion(const GdkEventMotion& aEvent) {
  if (drag_ == DragMode::None)
    return;
  // The preview is rebuilt from dragStart_ on every motion, so rounding never piles up. A move
  // snaps left and top; a resize snaps width and height, which cannot go below zero.
  const double dx = units(aEvent.x - dragX_);
  const double dy = units(aEvent.y - dragY_);
  preview_ = dragStart_;
  if (drag_ == DragMode::Move) {
    preview_.left = snap(dragStart_.left + dx);
    preview_.top = snap(dragStart_.top + dy);
  } else {
    preview_.width = std::max(0.0, snap(dragStart_.width + dx));
    preview_.height = std::max(0.0, snap(dragStart_.height + dy));
  }
  gtk_widget_queue_draw(canvas_);
}

void Designer::onRelease() {
  if (drag_ == DragMode::None)
    return;
  drag_ = DragMode::None;
  // Only a drag that changed the bounds reaches the model. A plain click therefore leaves the
  // template unmodified. A refused change is shown, and the following refresh redraws the stored
  // bounds.
  if (selected_ && (preview_.left != dragStart_.left || preview_.top != dragStart_.top ||
                    preview_.width != dragStart_.width || preview_.height != dragStart_.height))
    guarded([&] { model_.setBounds(*selected_, preview_); });
  refresh();
}

void Designer::select(std::optional<ElementId> aComponent) {
  // The insertion target follows the selected component's band, and any shown problem is cleared.
  selected_ = aComponent;
  if (aComponent)
    band_ = model_.bandOf(*aComponent);
  showProblem({});
  refresh();
}

// The index wraps around both ends. With 3 components and the first one selected, stepping back
// gives (0 - 1 + 3) % 3 = 2, the last one. With nothing selected, forward starts at the first
// component and back starts at the last.
void Designer::selectNext(int aDirection) {
  std::vector<DesignComponent> all = components();
  if (all.empty())
    return select(std::nullopt);
  auto at = std::find_if(all.begin(), all.end(), [&](const DesignComponent& c) { return selected_ == c.id; });
  const auto count = static_cast<long>(all.size());
  long index =
      at == all.end() ? (aDirection > 0 ? 0 : count - 1) : ((at - all.begin()) + aDirection + count) % count;
  select(all[static_cast<std::size_t>(index)].id);
}

// Each key press moves or resizes by exactly one grid step from the stored bounds, without
// snapping, so off-grid positions stay off-grid. Width and height cannot go below zero, and the
// model may still refuse the result.
void Designer::moveBy(double aDx, double aDy, bool aResize) {
  std::optional<DesignComponent> current = selected();
  if (!current)
    return;
  Bounds b = current->bounds;
  if (aResize) {
    b.width = std::max(0.0, b.width + aDx * step());
    b.height = std::max(0.0, b.height + aDy * step());
  } else {
    b.left += aDx * step();
    b.top += aDy * step();
  }
  guarded([&] { model_.setBounds(current->id, b); });
  refresh();
}

// The new component goes to the top-left of the target band and becomes the selection. The refresh
// then builds the panel for it, because panelFor_ no longer matches.
void Designer::addComponent(ComponentKind aKind) {
  guarded([&] {
    if (!band_)
      throw report::ReportError(report::ReportErrorKind::Template, "O modelo não tem bandas onde inserir");
    ElementId added = model_.addComponent(*band_, aKind, 0, 0);
    selected_ = added;
  });
  refresh();
}

void Designer::removeSelected() {
  if (!selected_)
    return;
  // The selection is cleared only when the model accepted the removal.
  guarded([&] {
    model_.removeComponent(*selected_);
    selected_.reset();
  });
  refresh();
}

// Text goes through setText, an empty entry removes the attribute, and any other value sets it.
// This is called when Enter is pressed in an entry.
void Designer::applyProperty(const std::string& aName, GtkEntry* aEntry) {
  if (!selected_)
    return;
  const String value = Utf8ToString(gtk_entry_get_text(aEntry));
  GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(aEntry));
  // Errors are caught here rather than through guarded, because a refresh would resync the entry
  // and overwrite the refused value.
  try {
    if (aName == "text")
      model_.setText(*selected_, value);
    else if (value.empty())
      model_.removeAttribute(*selected_, aName);
    else
      model_.setAttribute(*selected_, aName, value);
  } catch (const std::exception& e) {
    // The value stays in the entry, marked, for the user to mend; the template keeps the old one.
    gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
    showProblem(e.what());
    return;
  }
  showProblem({});
  refresh();
}

// A save that fails shows its error through guarded, clears the status note, and returns false.
// That false keeps the window open after the close prompt's Save.
bool Designer::save() {
  bool saved = false;
  guarded([&] {
    model_.save();
    saved = true;
  });
  showStatus(saved ? "Modelo gravado" : "");
  return saved;
}

// True keeps the window open: the user is asked first when there are changes not saved.
bool Designer::askBeforeClosing() {
  if (!model_.modified())
    return false;
  // A second close request while the prompt is open brings that prompt forward instead of opening
  // another.
  if (unsavedDialog_) {
    gtk_window_present(GTK_WINDOW(unsavedDialog_));
    return true;
  }
  const auto flags = GtkDialogFlags(GTK_DIALOG_DESTROY_WITH_PARENT | GTK_DIALOG_MODAL);
  unsavedDialog_ = gtk_message_dialog_new(GTK_WINDOW(window_), flags, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                          "O modelo \"%s\" foi alterado.", model_.path().filename().c_str());
  gtk_window_set_title(GTK_WINDOW(unsavedDialog_), kUnsavedTitle);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(unsavedDialog_),
                                           "Gravar as alterações antes de fechar?");
  gtk_dialog_add_buttons(GTK_DIALOG(unsavedDialog_), "_Cancelar", GTK_RESPONSE_CANCEL, "_Descartar",
                         GTK_RESPONSE_REJECT, "_Salvar", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(unsavedDialog_), GTK_RESPONSE_ACCEPT);
  g_signal_connect(unsavedDialog_, "response",
                   G_CALLBACK(+[](GtkDialog* aDialog, gint aResponse, gpointer aDesigner) {
                     Designer& d = of(aDesigner);
                     gtk_widget_destroy(GTK_WIDGET(aDialog));
                     d.unsavedDialog_ = nullptr;
                     // Discard, or a Save that succeeds, destroys the window directly. That emits
                     // no delete-event, so the prompt does not come back. Cancel, closing the
                     // prompt, or a failed save leaves the window open.
                     if (aResponse == GTK_RESPONSE_REJECT || (aResponse == GTK_RESPONSE_ACCEPT && d.save()))
                       gtk_widget_destroy(d.window_);
                   }),
                   this);
  // In the designer's window group, so that its modality holds the designer and nothing else.
  gtk_window_group_add_window(gtk_window_get_group(GTK_WINDOW(window_)), GTK_WINDOW(unsavedDialog_));
  gtk_widget_show_all(unsavedDialog_);
  gtk_window_present(GTK_WINDOW(unsavedDialog_));
  return true;
}

void Designer::refresh() {
  // A selection whose component is gone is dropped first, so the panel and status never show a
  // component that no longer exists.
  if (selected_ && !model_.component(*selected_))
    selected_.reset();
  if (panelFor_ != selected_)
    fillPanel();
  else
    syncPanel();
  showStatus();
  // The canvas asks for the page's size plus the inset on each side, rounded up to whole pixels,
  // so the scroller can reach all of the page.
  const double width = model_.current().page.width * kScale + 2 * kPad;
  const double height = drawnPageHeight(layout()) + 2 * kPad;
  gtk_widget_set_size_request(canvas_, static_cast<int>(std::ceil(width)),
                              static_cast<int>(std::ceil(height)));
  gtk_widget_queue_draw(canvas_);
}

void Designer::fillPanel() {
  // All old rows are destroyed and rebuilt for the current selection. Label and Memo get a "texto"
  // row first, then one row for each attribute their kind has.
  GList* children = gtk_container_get_children(GTK_CONTAINER(grid_));
  for (GList* item = children; item; item = item->next)
    gtk_widget_destroy(GTK_WIDGET(item->data));
  g_list_free(children);
  entries_.clear();
  panelFor_ = selected_;
  std::optional<DesignComponent> current = selected();
  if (!current) {
    GtkWidget* none = gtk_label_new("Nenhum componente selecionado");
    gtk_grid_attach(GTK_GRID(grid_), none, 0, 0, 2, 1);
    gtk_widget_show_all(grid_);
    return;
  }
  std::vector<std::string> names;
  if (current->kind == ComponentKind::Label || current->kind == ComponentKind::Memo)
    names.emplace_back("text");
  for (std::string_view name : report::ComponentAttributes(current->kind))
    names.emplace_back(name);
  int row = 0;
  for (const std::string& name : names) {
    GtkWidget* label = gtk_label_new(name == "text" ? "texto" : name.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 1);
    GtkWidget* entry = gtk_entry_new();
    gtk_widget_set_name(entry, ("prop-" + name).c_str());
    gtk_widget_set_hexpand(entry, TRUE);
    struct Property {
      Designer* designer;
      std::string name;
    };
    // Each entry carries its attribute name in a Property record, so pressing Enter applies that
    // one attribute.
    detail::ConnectOwning(entry, "activate", G_CALLBACK(+[](GtkEntry* aEntry, gpointer aProperty) {
                            auto* property = static_cast<Property*>(aProperty);
                            property->designer->applyProperty(property->name, aEntry);
                          }),
                          Property{this, name});
    gtk_grid_attach(GTK_GRID(grid_), label, 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid_), entry, 1, row, 1, 1);
    entries_.emplace_back(name, entry);
    ++row;
  }
  syncPanel();
  gtk_widget_show_all(grid_);
}

// The entries show the template's values again (a refused value is put back too).
void Designer::syncPanel() {
  // Entries already showing the template's value are left as they are. Every entry loses the error
  // mark, including one whose refused value is being put back.
  std::optional<DesignComponent> current = selected();
  if (!current)
    return;
  for (const auto& [name, entry] : entries_) {
    std::string value = name == "text" ? StringToUtf8(current->text) : attributeText(*current, name);
    if (value != gtk_entry_get_text(GTK_ENTRY(entry)))
      gtk_entry_set_text(GTK_ENTRY(entry), value.c_str());
    gtk_style_context_remove_class(gtk_widget_get_style_context(entry), GTK_STYLE_CLASS_ERROR);
  }
}

void Designer::showProblem(const std::string& aMessage) {
  if (!problem_)
    return;
  if (aMessage.empty()) {
    gtk_label_set_text(GTK_LABEL(problem_), "");
    return;
  }
  // The message is escaped into the markup, so characters such as < or & in an error text show
  // literally instead of breaking the label.
  char* markup = g_markup_printf_escaped("<span foreground=\"#B00000\">%s</span>", aMessage.c_str());
  gtk_label_set_markup(GTK_LABEL(problem_), markup);
  g_free(markup);
}

void Designer::showStatus(const std::string& aNote) {
  // Indexed by the numeric value of the units enum, so this list must follow the enum's order.
  static const char* const kUnitNames[] = {"mm", "in", "pt"};
  std::string status;
  if (std::optional<DesignComponent> current = selected()) {
    const Bounds& b = current->bounds;
    // The status reads as the name (or "(sem nome)"), the element in angle brackets, then left;
    // top, then width x height, then the unit. " (alterado)" is added while there are unsaved
    // changes.
    status = (current->name.empty() ? "(sem nome)" : StringToUtf8(current->name)) + " <" +
             std::string(report::ComponentElement(current->kind)) + ">  " +
             EditableTemplate::formatNumber(b.left) + "; " + EditableTemplate::formatNumber(b.top) + "  " +
             EditableTemplate::formatNumber(b.width) + " x " + EditableTemplate::formatNumber(b.height) +
             " " + kUnitNames[static_cast<int>(model_.units())];
  } else {
    status = "Nenhum componente selecionado";
  }
  if (model_.modified())
    status += "  (alterado)";
  if (!aNote.empty())
    status += "  " + aNote;
  gtk_label_set_text(GTK_LABEL(status_), status.c_str());
}

} // namespace

std::string DesignerWindowTitle(const std::filesystem::path& aTemplateFile) {
  return aTemplateFile.filename().string() + " - Designer de relatórios";
}

// Returns false only when the GTK thread cannot start. A template that cannot be opened throws
// from EditableTemplate::open in the caller's thread. Otherwise it returns true once the modal run
// is over.
bool RunDesignerWindow(const std::filesystem::path& aTemplateFile) {
  if (!StartGtkThread())
    return false;
  // Read in the caller's thread: a template that cannot be opened fails before any window opens.
  auto model = std::make_shared<EditableTemplate>(EditableTemplate::open(aTemplateFile));
  RunModalWindow<bool>(
      [&](std::function<void(bool)> /*aFinish: the designer has no answer but its closing*/) {
        // The model moves into the designer. The designer is released to the window that build()
        // returns, and the window's object data deletes it when the window is destroyed.
        auto designer = std::make_unique<Designer>(std::move(*model));
        return designer.release()->build(DesignerWindowTitle(aTemplateFile));
      },
      /*aClosed=*/true);
  return true;
}

} // namespace nvs::platform::desktop
