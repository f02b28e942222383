// The preview window: the report's pages shown one at a time, turned and zoomed from the keyboard, and the
// call returning once the window is closed.
#include "DesktopTestKit.h"

#include "base/nvsExceptions.h"
#include "base/nvsText.h"
#include "support/TempDir.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using nvs::test::HostCall;

// This one title is passed to showPreview and used to find the window, its labels and the page
// view.
constexpr const char* kTitle = "Relatório de teste";

// A PDF of A4 pages that look different: page n has n black bars and its number in large type.
std::filesystem::path writeReport(const nvs::test::TempDir& aFolder, int aPages) {
  const std::filesystem::path file = aFolder / "relatorio.pdf";
  // A4 in PDF points, 595.28 by 841.89. Bar b of a page is drawn at y = 80 + 120b, 300 + 60b wide
  // and 60 high. Page 3's bars end at y = 380, above the number's baseline at 760.
  cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 595.28, 841.89);
  cairo_t* cairo = cairo_create(surface);
  for (int page = 1; page <= aPages; ++page) {
    cairo_set_source_rgb(cairo, 0, 0, 0);
    for (int bar = 0; bar < page; ++bar) {
      cairo_rectangle(cairo, 60, 80 + bar * 120, 300 + bar * 60, 60);
      cairo_fill(cairo);
    }
    cairo_select_font_face(cairo, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cairo, 120);
    cairo_move_to(cairo, 380, 760);
    cairo_show_text(cairo, std::to_string(page).c_str());
    cairo_show_page(cairo);
  }
  cairo_destroy(cairo);
  // Finishing writes the PDF out before its status is checked. EXPECT is used because ASSERT may
  // only be used in functions that return void.
  cairo_surface_finish(surface);
  EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
  return file;
}

std::u16string text(const std::filesystem::path& aPath) {
  return nvs::Utf8ToString(aPath.string());
}

bool waitForLabel(const std::string& aName, const std::string& aText) {
  return nvs::test::WaitUntil([&] {
    GtkWidget* label = nvs::test::FindNamed(nvs::test::FindWindow(kTitle), aName);
    // The named widget is cast to a label without a type check.
    return label && aText == gtk_label_get_text(GTK_LABEL(label));
  });
}

// The page as the X server shows it, once drawn (paper and ink) and different from aBefore (the view redraws
// after a key).
nvs::test::Screenshot shownPage(const nvs::test::Screenshot& aBefore = {}) {
  nvs::test::Screenshot shot;
  // A shot is accepted once it has more than 10% light and 0.1% dark pixels and differs from
  // aBefore. The default empty aBefore differs from any shot that has pixels. After a timeout the
  // last shot is returned anyway, for callers to check.
  nvs::test::WaitUntil([&] {
    shot = nvs::test::TakeScreenshot(kTitle, "page-view");
    return shot.lightShare() > 0.1 && shot.darkShare() > 0.001 && !(shot == aBefore);
  });
  return shot;
}

// True once the view shows aShot again.
bool showsAgain(const nvs::test::Screenshot& aShot) {
  // Equality is exact: the same size and the same bytes.
  return nvs::test::WaitUntil([&] { return nvs::test::TakeScreenshot(kTitle, "page-view") == aShot; });
}

TEST(PreviewWindow, TurnsPagesFromTheKeyboardAndShowsEach) {
  nvs::test::TempDir folder;
  const std::filesystem::path report = writeReport(folder, 3);
  HostCall<bool> call(
      [&] { return nvs::test::DesktopUi().showPreview(nvs::Utf8ToString(kTitle), text(report)); });
  ASSERT_TRUE(nvs::test::WaitForWindow(kTitle));
  ASSERT_TRUE(waitForLabel("page-label", "Página 1 de 3"));
  const nvs::test::Screenshot first = shownPage();
  // Waiting for the label first tells the test the page has been loaded before the first drawing
  // is taken.
  ASSERT_GT(first.lightShare(), 0.1) << "page 1 is not drawn";

  nvs::test::PressKey(kTitle, GDK_KEY_Page_Down);
  EXPECT_TRUE(waitForLabel("page-label", "Página 2 de 3"));
  const nvs::test::Screenshot second = shownPage(first);
  EXPECT_FALSE(second == first);
  EXPECT_FALSE(second.plain());
  // Page 2 has two black bars against page 1's one, so its dark share should be higher.
  EXPECT_GT(second.darkShare(), first.darkShare()) << "page 2 has more ink than page 1";

  nvs::test::PressKey(kTitle, GDK_KEY_End);
  EXPECT_TRUE(waitForLabel("page-label", "Página 3 de 3"));
  nvs::test::PressKey(kTitle, GDK_KEY_Page_Down); // past the last page: stays there
  nvs::test::PressKey(kTitle, GDK_KEY_Home);
  EXPECT_TRUE(waitForLabel("page-label", "Página 1 de 3"));
  nvs::test::PressKey(kTitle, GDK_KEY_Page_Up); // before the first page: stays there
  nvs::test::PressKey(kTitle, GDK_KEY_Page_Down);
  EXPECT_TRUE(waitForLabel("page-label", "Página 2 de 3"));
  // Home, Page Up at the first page, then Page Down lands on page 2 again. Its drawing must match
  // the first visit pixel for pixel.
  EXPECT_TRUE(showsAgain(second));

  nvs::test::PressKey(kTitle, GDK_KEY_Escape);
  EXPECT_TRUE(call.get());
  EXPECT_TRUE(nvs::test::WaitForNoWindow(kTitle));
}

TEST(PreviewWindow, ZoomsInAndOutFromTheKeyboardAndFitsWithTheButton) {
  nvs::test::TempDir folder;
  const std::filesystem::path report = writeReport(folder, 1);
  HostCall<bool> call(
      [&] { return nvs::test::DesktopUi().showPreview(nvs::Utf8ToString(kTitle), text(report)); });
  ASSERT_TRUE(nvs::test::WaitForWindow(kTitle));
  // "Página inteira" is the fit mode. After a zoom key the label becomes a percentage.
  ASSERT_TRUE(waitForLabel("zoom-label", "Página inteira"));
  const nvs::test::Screenshot fitted = shownPage();

  nvs::test::PressKey(kTitle, GDK_KEY_plus);
  ASSERT_TRUE(nvs::test::WaitUntil([] {
    const std::string zoom =
        gtk_label_get_text(GTK_LABEL(nvs::test::FindNamed(nvs::test::FindWindow(kTitle), "zoom-label")));
    return zoom.ends_with('%');
  }));
  const std::string larger = nvs::test::LabelText(kTitle, "zoom-label");
  const nvs::test::Screenshot zoomed = shownPage(fitted);
  EXPECT_FALSE(zoomed == fitted);
  nvs::test::PressKey(kTitle, GDK_KEY_plus);
  // Plus, minus, minus leaves the zoom one step below "larger". std::stoi reads the leading digits
  // and stops at '%', so "150%" gives 150.
  nvs::test::PressKey(kTitle, GDK_KEY_minus);
  nvs::test::PressKey(kTitle, GDK_KEY_minus);
  EXPECT_TRUE(nvs::test::WaitUntil([&] {
    const std::string zoom =
        gtk_label_get_text(GTK_LABEL(nvs::test::FindNamed(nvs::test::FindWindow(kTitle), "zoom-label")));
    return zoom.ends_with('%') && std::stoi(zoom) < std::stoi(larger);
  }));

  nvs::test::OnGtk([] {
    GtkWidget* fit = nvs::test::FindNamed(nvs::test::FindWindow(kTitle), "fit-button");
    // A failing ASSERT ends only this lambda, not the test; the failure is still recorded.
    ASSERT_NE(fit, nullptr);
    gtk_button_clicked(GTK_BUTTON(fit));
  });
  EXPECT_TRUE(waitForLabel("zoom-label", "Página inteira"));
  EXPECT_TRUE(showsAgain(fitted));

  // The window is closed from the GTK side, and the call still answers true.
  nvs::test::OnGtk([] { gtk_window_close(GTK_WINDOW(nvs::test::FindWindow(kTitle))); });
  EXPECT_TRUE(call.get());
}

TEST(PreviewWindow, ADocumentThatCannotBeReadFailsWithoutAWindow) {
  nvs::test::TempDir folder;
  std::ofstream(folder / "quebrado.pdf") << "isto não é um PDF";
  // A file that is not a PDF and a missing file are both tried. showPreview is called on the test
  // thread, because it must throw before any window opens.
  for (const std::filesystem::path& file : {folder / "quebrado.pdf", folder / "ausente.pdf"}) {
    SCOPED_TRACE(file.string());
    try {
      nvs::test::DesktopUi().showPreview(u"Quebrado", text(file));
      ADD_FAILURE() << "no failure";
    } catch (const nvs::Exception& e) {
      EXPECT_TRUE(e.Message().starts_with(u"Não foi possível abrir o relatório \"" + text(file) +
                                          u"\" para visualização"))
          << e.what();
    }
    bool none = false;
    // Checks that no visible window titled "Quebrado" was left behind by the failed call.
    nvs::test::OnGtk([&] { none = nvs::test::FindWindow("Quebrado") == nullptr; });
    EXPECT_TRUE(none);
  }
}

} // namespace
