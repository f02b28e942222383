// The report designer under a private X server: opened through the desktop's UI services on a copy of a
// template, driven with keys as a user would, its page shot, and the saved file compared with the same edits
// made through the editable template.
#include "platform/desktop/DesignerWindow.h"

#include "DesktopTestKit.h"
#include "platform/report/EditableTemplate.h"
#include "platform/report/ReportError.h"
#include "support/TempDir.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>

#include <cmath>

namespace nvs::test {
namespace {

using platform::report::Bounds;
using platform::report::ComponentKind;
using platform::report::DesignBand;
using platform::report::EditableTemplate;
using platform::report::ElementId;
using platform::report::ReportTemplate;

const std::string kTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- A small order form -->
<report name="Pedido" units="mm">
  <page paper="A5" marginLeft="10" marginTop="10" marginRight="10" marginBottom="10"/>
  <pageHeader height="20">
    <label name="lblTitulo" left="0" top="0" width="60" height="8" size="14" bold="true">Pedido</label>
    <field name="fldNumero" left="80" top="0" width="30" height="8" pipeline="Pedido" field="Numero"/>
  </pageHeader>
  <detail height="10">
    <field name="fldItem" left="0" top="1" width="100" height="6"
           pipeline="Itens" field="Descricao"/>
  </detail>
</report>
)";

constexpr const char* kUnsaved = "Alterações não gravadas";

ElementId idOf(const EditableTemplate& aTemplate, StringView aName) {
  for (const DesignBand& band : aTemplate.bands())
    for (const auto& c : band.components)
      if (c.name == aName)
        return c.id;
  throw std::runtime_error("no component " + StringToUtf8(aName));
}

// One designer session over a temporary copy of the template, opened as a host's call opens it.
class DesignerSession {
public:
  DesignerSession()
      : file_(writeTemplate(dir_)), title_(platform::desktop::DesignerWindowTitle(file_)),
        call_([this] { return DesktopUi().runDesigner(Utf8ToString(file_.string())); }) {}
  // A test that stopped half-way leaves its window open: it goes, so that the host's call returns.
  ~DesignerSession() {
    if (!finished_)
      HostCall<bool>::CloseEveryWindow();
  }
  DesignerSession(const DesignerSession&) = delete;
  DesignerSession& operator=(const DesignerSession&) = delete;

  const std::filesystem::path& file() const { return file_; }
  const std::string& title() const { return title_; }
  bool finish() {
    finished_ = true;
    return call_.get();
  }

  void press(guint aKey, GdkModifierType aModifiers = GdkModifierType(0)) {
    PressKey(title_, aKey, aModifiers);
  }
  std::string status() const { return LabelText(title_, "status"); }
  bool statusShows(const std::string& aText) const {
    return WaitUntil([&] {
      GtkWidget* label = FindNamed(FindWindow(title_), "status");
      return label && std::string(gtk_label_get_text(GTK_LABEL(label))).find(aText) != std::string::npos;
    });
  }

private:
  static std::filesystem::path writeTemplate(const TempDir& aDir) {
    WriteFileBytes(aDir / "pedido.xml", kTemplate);
    return aDir / "pedido.xml";
  }

  TempDir dir_;
  std::filesystem::path file_;
  std::string title_;
  bool finished_ = false;
  HostCall<bool> call_;
};

TEST(DesignerWindow, EditsWithKeysAndSavesExactlyWhatWasAsked) {
  DesignerSession s;
  ASSERT_TRUE(WaitForWindow(s.title()));

  // Tab walks the components in the file's order.
  s.press(GDK_KEY_Tab);
  ASSERT_TRUE(s.statusShows("lblTitulo <label>"));
  s.press(GDK_KEY_Tab);
  ASSERT_TRUE(s.statusShows("fldNumero <field>  80; 0  30 x 8 mm"));
  // Arrows move by half a millimetre; with Shift they size.
  s.press(GDK_KEY_Right);
  s.press(GDK_KEY_Right);
  s.press(GDK_KEY_Down);
  s.press(GDK_KEY_Right, GDK_SHIFT_MASK);
  s.press(GDK_KEY_Right, GDK_SHIFT_MASK);
  s.press(GDK_KEY_Up, GDK_SHIFT_MASK);
  ASSERT_TRUE(s.statusShows("fldNumero <field>  81; 0.5  31 x 7.5 mm  (alterado)"));
  // Delete removes; Ctrl+1 adds a label to the band that held the selection.
  s.press(GDK_KEY_Tab);
  ASSERT_TRUE(s.statusShows("fldItem <field>"));
  s.press(GDK_KEY_Delete);
  ASSERT_TRUE(s.statusShows("Nenhum componente selecionado"));
  s.press(GDK_KEY_1, GDK_CONTROL_MASK);
  ASSERT_TRUE(s.statusShows("Label1 <label>  0; 0  30 x 5 mm"));
  // Enter goes to the first property, the label's text; Enter there applies it; Escape goes back to the page.
  s.press(GDK_KEY_Return);
  ASSERT_TRUE(WaitUntil([&] {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(FindWindow(s.title())));
    return focus && std::string(gtk_widget_get_name(focus)) == "prop-text";
  }));
  s.press(GDK_KEY_a, GDK_CONTROL_MASK);
  TypeText(s.title(), "Total");
  s.press(GDK_KEY_Return);
  s.press(GDK_KEY_Escape);
  s.press(GDK_KEY_s, GDK_CONTROL_MASK);
  ASSERT_TRUE(s.statusShows("Modelo gravado"));

  // The same edits through the editable template give the very same file.
  EditableTemplate expected = EditableTemplate::fromText(kTemplate);
  expected.setBounds(idOf(expected, u"fldNumero"), Bounds{81, 0.5, 31, 7.5});
  ElementId detail = *expected.bandOf(idOf(expected, u"fldItem"));
  expected.removeComponent(idOf(expected, u"fldItem"));
  expected.setText(expected.addComponent(detail, ComponentKind::Label, 0, 0), u"Total");
  EXPECT_EQ(ReadFileBytes(s.file()), expected.text());
  ReportTemplate saved = ReportTemplate::load(s.file());
  EXPECT_EQ(saved.findComponent(u"fldItem"), nullptr);
  ASSERT_NE(saved.findComponent(u"Label1"), nullptr);
  EXPECT_EQ(saved.findComponent(u"Label1")->text, u"Total");

  // A value the reader refuses is shown and not applied.
  OnGtk([&] { gtk_widget_grab_focus(FindNamed(FindWindow(s.title()), "prop-color")); });
  TypeText(s.title(), "azul");
  s.press(GDK_KEY_Return);
  ASSERT_TRUE(WaitUntil([&] {
    GtkWidget* problem = FindNamed(FindWindow(s.title()), "problem");
    return std::string(gtk_label_get_text(GTK_LABEL(problem))).find("cor inválida \"azul\"") !=
           std::string::npos;
  })) << LabelText(s.title(), "problem");
  EXPECT_EQ(s.status().find("(alterado)"), std::string::npos) << s.status();
  s.press(GDK_KEY_Escape);

  // The page shows the template: the page, its bands and components, not a blank area.
  Screenshot shot = TakeScreenshot(s.title(), "page");
  ASSERT_FALSE(shot.empty());
  EXPECT_FALSE(shot.plain());
  EXPECT_GT(shot.darkShare(), 0.0005);

  // Nothing left to save: Ctrl+W closes at once, and the host's call returns.
  s.press(GDK_KEY_w, GDK_CONTROL_MASK);
  EXPECT_TRUE(s.finish());
  EXPECT_TRUE(WaitForNoWindow(s.title()));
  EXPECT_EQ(ReadFileBytes(s.file()), expected.text());
}

// Where a position of the template's first band (pageHeader, in mm) is on the screen.
struct ScreenPoint {
  int x = 0, y = 0;
};
ScreenPoint onScreen(const std::string& aTitle, double aLeftMm, double aTopMm) {
  using Geometry = platform::desktop::DesignerGeometry;
  const double margin = platform::report::toPoints(10, platform::report::Units::Millimetres);
  const double x = Geometry::kPageInset +
                   (margin + platform::report::toPoints(aLeftMm, platform::report::Units::Millimetres)) *
                       Geometry::kPixelsPerPoint;
  const double y =
      Geometry::kPageInset + margin * Geometry::kPixelsPerPoint + Geometry::kCaptionHeight +
      platform::report::toPoints(aTopMm, platform::report::Units::Millimetres) * Geometry::kPixelsPerPoint;
  ScreenPoint point;
  OnGtk([&] {
    GtkWidget* page = FindNamed(FindWindow(aTitle), "page");
    gdk_window_get_origin(gtk_widget_get_window(page), &point.x, &point.y);
  });
  point.x += static_cast<int>(std::lround(x));
  point.y += static_cast<int>(std::lround(y));
  return point;
}

// The first mouse button pressed at aFrom, moved in a few steps to aTo and released, through the X server.
void Drag(ScreenPoint aFrom, ScreenPoint aTo) {
  OnGtk([&] {
    Display* x = gdk_x11_get_default_xdisplay();
    XTestFakeMotionEvent(x, -1, aFrom.x, aFrom.y, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    for (int step = 1; step <= 4; ++step)
      XTestFakeMotionEvent(x, -1, aFrom.x + (aTo.x - aFrom.x) * step / 4,
                           aFrom.y + (aTo.y - aFrom.y) * step / 4, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XFlush(x);
  });
}

TEST(DesignerWindow, ClickSelectsDragMovesAndTheCornerSizes) {
  DesignerSession s;
  ASSERT_TRUE(WaitForWindow(s.title()));
  // lblTitulo stands at 0;0, 60 x 8 mm: a drag from its middle moves it by 30 and 15 pixels, which snap to
  // 7 and 3.5 mm (20 and 10 points).
  const ScreenPoint middle = onScreen(s.title(), 30, 4);
  Drag(middle, {middle.x + 30, middle.y + 15});
  ASSERT_TRUE(s.statusShows("lblTitulo <label>  7; 3.5  60 x 8 mm  (alterado)")) << s.status();
  // Its corner handle, now at 67;11.5 mm, sizes it: 15 and 6 pixels are 3.5 and 1.5 mm after snapping.
  const ScreenPoint corner = onScreen(s.title(), 67, 11.5);
  Drag(corner, {corner.x + 15, corner.y + 6});
  ASSERT_TRUE(s.statusShows("lblTitulo <label>  7; 3.5  63.5 x 9.5 mm")) << s.status();
  // A click on the page outside every component clears the selection.
  const ScreenPoint empty = onScreen(s.title(), 70, 15);
  Drag(empty, empty);
  ASSERT_TRUE(s.statusShows("Nenhum componente selecionado")) << s.status();
  s.press(GDK_KEY_s, GDK_CONTROL_MASK);
  ASSERT_TRUE(s.statusShows("Modelo gravado"));

  EditableTemplate expected = EditableTemplate::fromText(kTemplate);
  expected.setBounds(idOf(expected, u"lblTitulo"), Bounds{7, 3.5, 63.5, 9.5});
  EXPECT_EQ(ReadFileBytes(s.file()), expected.text());
  s.press(GDK_KEY_w, GDK_CONTROL_MASK);
  EXPECT_TRUE(s.finish());
}

TEST(DesignerWindow, ClosingWithChangesAsksToSaveDiscardOrCancel) {
  // Opens the designer, moves the first component down and asks to close.
  auto moveAndClose = [](DesignerSession& s) {
    ASSERT_TRUE(WaitForWindow(s.title()));
    s.press(GDK_KEY_Tab);
    s.press(GDK_KEY_Down);
    ASSERT_TRUE(s.statusShows("lblTitulo <label>  0; 0.5"));
    s.press(GDK_KEY_w, GDK_CONTROL_MASK);
    ASSERT_TRUE(WaitForWindow(kUnsaved));
  };
  {
    DesignerSession s;
    moveAndClose(s);
    if (HasFatalFailure())
      return;
    PressKey(kUnsaved, GDK_KEY_Escape); // cancel: the designer stays
    ASSERT_TRUE(WaitForNoWindow(kUnsaved));
    bool open = false;
    OnGtk([&] { open = FindWindow(s.title()) != nullptr; });
    ASSERT_TRUE(open);
    s.press(GDK_KEY_w, GDK_CONTROL_MASK);
    ASSERT_TRUE(WaitForWindow(kUnsaved));
    PressKey(kUnsaved, GDK_KEY_d, GDK_MOD1_MASK); // discard
    EXPECT_TRUE(s.finish());
    EXPECT_EQ(ReadFileBytes(s.file()), kTemplate);
  }
  {
    DesignerSession s;
    moveAndClose(s);
    if (HasFatalFailure())
      return;
    PressKey(kUnsaved, GDK_KEY_s, GDK_MOD1_MASK); // save, then close
    EXPECT_TRUE(s.finish());
    EXPECT_NE(ReadFileBytes(s.file()).find(R"(<label name="lblTitulo" left="0" top="0.5" width="60")"),
              std::string::npos);
  }
}

TEST(DesignerWindow, ATemplateThatDoesNotOpenFailsBeforeAnyWindow) {
  TempDir dir;
  WriteFileBytes(dir / "antigo.rtm", "TPF0\x0bTppReport");
  try {
    DesktopUi().runDesigner(Utf8ToString((dir / "antigo.rtm").string()));
    ADD_FAILURE() << "the designer opened another designer's file";
  } catch (const platform::report::ReportError& e) {
    EXPECT_EQ(e.kind(), platform::report::ReportErrorKind::ForeignTemplate);
  }
  bool none = false;
  OnGtk([&] { none = FindWindow(platform::desktop::DesignerWindowTitle(dir / "antigo.rtm")) == nullptr; });
  EXPECT_TRUE(none);
}

} // namespace
} // namespace nvs::test
