// The save and folder dialogs: typed through the X server, their answers are the names chosen; cancelled,
// none.
#include "DesktopTestKit.h"

#include "platform/desktop/FileDialogs.h"
#include "platform/desktop/detail/handles.h"

#include "base/nvsText.h"
#include "support/TempDir.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using nvs::platform::com::SaveFileRequest;
using nvs::test::HostCall;

using Chosen = std::optional<std::u16string>;

TEST(SaveDialog, TypedNameComesBackWithTheDefaultExtension) {
  nvs::test::TempDir folder;
  const SaveFileRequest request{u"Exportar relatório", nvs::Utf8ToString(folder.path().string()),
                                u"relatorio.pdf", u"Documentos PDF|*.pdf|Textos|*.txt;*.text", u".pdf"};
  // The filter pairs a description with patterns, and the default extension is ".pdf".
  HostCall<Chosen> call([&] { return nvs::test::DesktopUi().chooseSaveFile(request); });
  ASSERT_TRUE(nvs::test::WaitForWindow("Exportar relatório"));
  // Ctrl+A selects the prefilled "relatorio.pdf", so the typed name replaces it rather than
  // joining it.
  nvs::test::PressKey("Exportar relatório", GDK_KEY_a, GDK_CONTROL_MASK);
  nvs::test::TypeText("Exportar relatório", "Saida-2");
  nvs::test::PressKey("Exportar relatório", GDK_KEY_Return);
  // "Saida-2" has no extension, so ".pdf" is added, giving folder/Saida-2.pdf.
  EXPECT_EQ(call.get(), nvs::Utf8ToString((folder.path() / "Saida-2.pdf").string()));
  EXPECT_TRUE(nvs::test::WaitForNoWindow("Exportar relatório"));
}

TEST(SaveDialog, OffersTheRequestedNameInTheRequestedFolder) {
  nvs::test::TempDir folder;
  // The folder ends in "/" and the title is empty. The dialog then takes its default title, and
  // the answer still has a single separator.
  const SaveFileRequest request{u"", nvs::Utf8ToString(folder.path().string()) + u"/", u"relatório.txt",
                                u"*.txt|*.txt", u".txt"};
  HostCall<Chosen> call([&] { return nvs::test::DesktopUi().chooseSaveFile(request); });
  ASSERT_TRUE(nvs::test::WaitForWindow("Salvar como"));
  nvs::test::PressKey("Salvar como", GDK_KEY_Return);
  // The offered name already ends in ".txt", so it comes back unchanged, accents included.
  EXPECT_EQ(call.get(), nvs::Utf8ToString((folder.path() / "relatório.txt").string()));
}

TEST(SaveDialog, EscapeCancels) {
  // A default request has an empty title, so the dialog again takes its default title, "Salvar
  // como".
  HostCall<Chosen> call([] { return nvs::test::DesktopUi().chooseSaveFile(SaveFileRequest{}); });
  ASSERT_TRUE(nvs::test::WaitForWindow("Salvar como"));
  nvs::test::PressKey("Salvar como", GDK_KEY_Escape);
  EXPECT_EQ(call.get(), std::nullopt);
}

TEST(FolderDialog, ChosenFolderComesBackOnEnter) {
  nvs::test::TempDir root;
  std::filesystem::create_directory(root / "notas");
  HostCall<Chosen> call([] { return nvs::test::DesktopUi().browseForFolder(u"Pasta das notas", 0); });
  ASSERT_TRUE(nvs::test::WaitForWindow("Pasta das notas"));
  // The user's browsing to the folder is the chooser's own; its answer is what Enter accepts.
  const std::string notas = (root / "notas").string();
  nvs::test::OnGtk([&] {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(nvs::test::FindWindow("Pasta das notas")),
                                        notas.c_str());
  });
  // The chooser applies the folder change in its own time. Enter is pressed only once the chooser
  // reports notas, or the old folder could be accepted.
  ASSERT_TRUE(nvs::test::WaitUntil([&] {
    nvs::platform::desktop::detail::GCharPtr folder(
        gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(nvs::test::FindWindow("Pasta das notas"))));
    return folder && notas == folder.get();
  }));
  nvs::test::PressKey("Pasta das notas", GDK_KEY_Return);
  EXPECT_EQ(call.get(), nvs::Utf8ToString((root / "notas").string()));
}

TEST(FolderDialog, ClosingTheWindowCancels) {
  HostCall<Chosen> call([] { return nvs::test::DesktopUi().browseForFolder(u"", 0); });
  ASSERT_TRUE(nvs::test::WaitForWindow("Selecionar pasta"));
  // gtk_window_close acts as a window manager's close button would; an empty title gives
  // "Selecionar pasta".
  nvs::test::OnGtk([] { gtk_window_close(GTK_WINDOW(nvs::test::FindWindow("Selecionar pasta"))); });
  EXPECT_EQ(call.get(), std::nullopt);
}

TEST(FileFilter, PairsOfDescriptionAndPatterns) {
  using Filters = std::vector<std::pair<std::string, std::vector<std::string>>>;
  const struct {
    std::string text;
    Filters expected;
  } cases[] = {
      {"*.pdf|*.pdf", {{"*.pdf", {"*.pdf"}}}},
      {"PDF|*.pdf|Texto|*.txt;*.text", {{"PDF", {"*.pdf"}}, {"Texto", {"*.txt", "*.text"}}}},
      {"", {}},
      {"Sem padrão", {}},
      {"Vazio||PDF|*.pdf|Sobra", {{"PDF", {"*.pdf"}}}},
  };
  // In the last case the text splits on "|" into Vazio, "", PDF, *.pdf and Sobra. The pair with no
  // pattern and the trailing description without one are both dropped, and ";" separates patterns
  // within a pair.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(nvs::platform::desktop::ParseFileFilter(c.text), c.expected);
  }
}

TEST(FileFilter, DefaultExtensionOnlyForANameWithout) {
  using nvs::platform::desktop::WithDefaultExtension;
  // The extension is added only when the last path part has no dot; "v1.2" is a folder, so its dot
  // does not count. The leading dot is optional, and an empty extension changes nothing.
  EXPECT_EQ(WithDefaultExtension("/tmp/a", ".pdf"), "/tmp/a.pdf");
  EXPECT_EQ(WithDefaultExtension("/tmp/a", "pdf"), "/tmp/a.pdf");
  EXPECT_EQ(WithDefaultExtension("/tmp/a.txt", ".pdf"), "/tmp/a.txt");
  EXPECT_EQ(WithDefaultExtension("/tmp/v1.2/a", ".pdf"), "/tmp/v1.2/a.pdf");
  EXPECT_EQ(WithDefaultExtension("/tmp/a", ""), "/tmp/a");
}

} // namespace
