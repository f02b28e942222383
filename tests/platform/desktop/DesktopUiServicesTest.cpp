// The desktop's UI services as hosts use them: an error shown in a message box that the call waits for, and
// windows asked for from several host threads at once, each answered on its own thread.
#include "DesktopTestKit.h"

#include "platform/desktop/detail/handles.h"

#include "base/nvsText.h"
#include "support/TempDir.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

namespace {

using nvs::test::HostCall;

TEST(DesktopUiServices, ErrorBoxWaitsUntilItIsClosed) {
  HostCall<bool> call([] {
    nvs::test::DesktopUi().showError(u"FendraGovX", u"Falha ao criar o objeto: licença não encontrada");
    return true;
  });
  ASSERT_TRUE(nvs::test::WaitForWindow("FendraGovX"));
  std::string message;
  nvs::test::OnGtk([&] {
    gchar* text = nullptr;
    g_object_get(nvs::test::FindWindow("FendraGovX"), "text", &text, nullptr);
    const nvs::platform::desktop::detail::GCharPtr owned(text);
    message = owned ? owned.get() : "";
  });
  EXPECT_EQ(message, "Falha ao criar o objeto: licença não encontrada");
  nvs::test::PressKey("FendraGovX", GDK_KEY_Return);
  EXPECT_TRUE(call.get());
  EXPECT_TRUE(nvs::test::WaitForNoWindow("FendraGovX"));
}

TEST(DesktopUiServices, WindowsOfSeveralHostThreadsAreAnsweredEachToItsOwn) {
  nvs::test::TempDir folder;
  const std::u16string where = nvs::Utf8ToString(folder.path().string());
  auto save = [&](std::u16string aTitle, std::u16string aName) {
    return HostCall<std::optional<std::u16string>>([=] {
      return nvs::test::DesktopUi().chooseSaveFile({aTitle, where, aName, u"", u""});
    });
  };
  auto first = save(u"Primeiro", u"um.txt");
  auto second = save(u"Segundo", u"dois.txt");
  ASSERT_TRUE(nvs::test::WaitForWindow("Primeiro"));
  ASSERT_TRUE(nvs::test::WaitForWindow("Segundo"));
  nvs::test::PressKey("Segundo", GDK_KEY_Return);
  EXPECT_EQ(second.get(), where + u"/dois.txt");
  nvs::test::PressKey("Primeiro", GDK_KEY_Escape);
  EXPECT_EQ(first.get(), std::nullopt);
}

TEST(DesktopUiServices, AWindowAskedForOnTheGtkThreadWaitsInANestedLoop) {
  // As a window of ours asking for another (the designer's error box): the GTK thread keeps serving.
  HostCall<std::optional<std::u16string>> call([] {
    std::optional<std::u16string> chosen;
    nvs::test::OnGtk([&] { chosen = nvs::test::DesktopUi().browseForFolder(u"Aninhada", 0); });
    return chosen;
  });
  ASSERT_TRUE(nvs::test::WaitForWindow("Aninhada"));
  nvs::test::PressKey("Aninhada", GDK_KEY_Escape);
  EXPECT_EQ(call.get(), std::nullopt);
}

TEST(DesktopUiServices, AStopClosesTheWindowsAndGtkStartsAgainAfterIt) {
  // As at the server's unload: the waiting call gets the closed answer at once and the thread is gone; the
  // next window's call (of a server loaded again) starts it anew.
  HostCall<std::optional<std::u16string>> before(
      [] { return nvs::test::DesktopUi().browseForFolder(u"Antes da parada", 0); });
  ASSERT_TRUE(nvs::test::WaitForWindow("Antes da parada"));
  EXPECT_TRUE(nvs::platform::desktop::StopGtkThread());
  EXPECT_EQ(before.get(), std::nullopt);
  EXPECT_FALSE(nvs::platform::desktop::RunOnGtkThread([] {}));

  HostCall<std::optional<std::u16string>> after(
      [] { return nvs::test::DesktopUi().browseForFolder(u"Depois da parada", 0); });
  // The start the call began, before the driver uses the thread.
  ASSERT_TRUE(nvs::platform::desktop::StartGtkThread());
  ASSERT_TRUE(nvs::test::WaitForWindow("Depois da parada"));
  nvs::test::PressKey("Depois da parada", GDK_KEY_Escape);
  EXPECT_EQ(after.get(), std::nullopt);
}

} // namespace
