// The desktop tests' kit: a private X server and the GTK thread for the test process, and a driver that finds
// the windows the UI services open, types into them through the X server, reads their labels and takes
// screenshots. Every wait polls with a generous bound; nothing relies on a fixed delay.
#pragma once

#include "platform/com/UiServices.h"
#include "platform/desktop/GtkThread.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace nvs::test {

/// The generous bound of every wait: a window shows within it even on a loaded machine.
constexpr std::chrono::seconds kWindowWait{60};

/// The desktop's UI services of this test process, over a private Xvfb that DISPLAY points at. Started at
/// first use; the GTK thread and the X server stop after the process's last test.
platform::com::UiServices& DesktopUi();

/// The private X server's display name (":N"), the desktop started if need be.
std::string DesktopDisplay();

/// Runs aWork on the GTK thread.
void OnGtk(const std::function<void()>& aWork);
/// Polls aCondition on the GTK thread until it holds; false when the bound passes first.
bool WaitUntil(const std::function<bool()>& aCondition);

/// The shown toplevel window titled aTitle, or null (GTK thread only).
GtkWidget* FindWindow(const std::string& aTitle);
/// The widget named aName (gtk_widget_set_name) inside aWindow, or null (GTK thread only).
GtkWidget* FindNamed(GtkWidget* aWindow, const std::string& aName);
/// The first widget of type aType inside aWindow, or null (GTK thread only).
GtkWidget* FindOfType(GtkWidget* aWindow, GType aType);

/// Waits until a window titled aTitle is shown and mapped; false when it never is.
bool WaitForWindow(const std::string& aTitle);
/// Waits until no window titled aTitle is left.
bool WaitForNoWindow(const std::string& aTitle);

/// A key pressed and released in the window titled aTitle, sent through the X server (XTest), as a user's.
void PressKey(const std::string& aTitle, guint aKeyval, GdkModifierType aModifiers = GdkModifierType(0));
/// The characters of aText typed into the window titled aTitle.
void TypeText(const std::string& aTitle, const std::string& aText);

/// The text of the label named aName in the window titled aTitle ("" when there is none).
std::string LabelText(const std::string& aTitle, const std::string& aName);

/// What the X server shows of a widget, as RGB rows.
struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  bool empty() const { return pixels.empty(); }
  /// True when every pixel has the colour of the first: nothing drawn on it.
  bool plain() const;
  /// The share of pixels (0..1) that are dark (text and lines).
  double darkShare() const;
  /// The share of pixels (0..1) that are light (paper).
  double lightShare() const;
  bool operator==(const Screenshot&) const = default;
};
/// A screenshot of the widget named aName in the window titled aTitle (empty when not shown).
Screenshot TakeScreenshot(const std::string& aTitle, const std::string& aName);

/// A UI call made on a thread of its own, as a host's thread makes it, while the test drives the window.
template <typename Answer> class HostCall {
public:
  explicit HostCall(std::function<Answer()> aCall)
      : answer_(std::async(std::launch::async, std::move(aCall))) {}
  /// The call's answer; when it does not come within the bound, every window is closed (so that the call
  /// returns) and the test fails.
  Answer get() {
    if (answer_.wait_for(kWindowWait) != std::future_status::ready) {
      ADD_FAILURE() << "the UI call did not return; closing its windows";
      CloseEveryWindow();
    }
    return answer_.get();
  }

  static void CloseEveryWindow();

private:
  std::future<Answer> answer_;
};

template <typename Answer> void HostCall<Answer>::CloseEveryWindow() {
  OnGtk([] {
    GList* windows = gtk_window_list_toplevels();
    g_list_foreach(
        windows, [](gpointer aWindow, gpointer) { g_object_ref(aWindow); }, nullptr);
    for (GList* item = windows; item; item = item->next) {
      if (gtk_widget_get_visible(GTK_WIDGET(item->data)) &&
          gtk_window_get_window_type(GTK_WINDOW(item->data)) == GTK_WINDOW_TOPLEVEL)
        gtk_widget_destroy(GTK_WIDGET(item->data));
    }
    g_list_free_full(windows, g_object_unref);
  });
}

} // namespace nvs::test
