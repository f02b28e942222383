// The desktop tests' kit: the private display, the GTK thread's lifetime, and the window driver.
#include "DesktopTestKit.h"

#include "platform/desktop/DesktopUiServices.h"

#include "support/ScopedEnv.h"
#include "support/XvfbDisplay.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

// GTK, fontconfig and the X libraries keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer reads these lines when the process starts. Each "leak:" line hides every leak
  // report whose stack passes through the named library, so only leaks from the program's own code
  // are reported.
  return "leak:libfontconfig.so\nleak:libgtk-3.so\nleak:libgdk-3.so\nleak:libX11.so\nleak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\nleak:libcairo.so\n";
}

namespace nvs::test {
namespace {

// Members are built in the order they are declared and destroyed in reverse. The Xvfb server
// exists before the environment points DISPLAY at it, and it goes last, after the environment is
// restored.
struct Desktop {
  XvfbDisplay display;
  ScopedEnv environment;
  std::shared_ptr<platform::com::UiServices> services;

  Desktop() {
    // Settings in memory and no accessibility bus: the test process has no session bus to reach.
    environment.set("DISPLAY", display.name())
        .set("WAYLAND_DISPLAY", std::nullopt)
        .set("GSETTINGS_BACKEND", "memory")
        .set("NO_AT_BRIDGE", "1");
    // The environment is set before either start, so the services and the GTK thread both open the
    // private display and not the one the test process was launched with.
    services = platform::desktop::StartDesktopUiServices();
    if (!platform::desktop::StartGtkThread())
      throw std::runtime_error("GTK could not open the private display " + display.name() + ": " +
                               display.log());
  }
  // The destructor body runs before the members are destroyed: the services and then the GTK
  // thread are stopped while the X server is still up, and only then are the environment restored
  // and Xvfb stopped.
  ~Desktop() {
    services.reset();
    // The GTK thread lets go of the display before the X server goes.
    platform::desktop::StopGtkThread();
  }
};

// A function-local static is built on first use. It guards the single Desktop against DesktopUi
// calls from several host threads, and against the teardown.
std::mutex& desktopLock() {
  static std::mutex lock;
  return lock;
}

// The one Desktop of the process: null until DesktopUi first builds it, and null again after
// TearDown.
std::unique_ptr<Desktop>& desktop() {
  static std::unique_ptr<Desktop> instance;
  return instance;
}

// Stops the desktop after the last test, while the process is still whole.
class DesktopEnvironment : public ::testing::Environment {
public:
  void TearDown() override {
    // The reset is taken under the lock, so a DesktopUi call that races with it either finds a
    // whole Desktop or builds a new one.
    std::lock_guard guard(desktopLock());
    desktop().reset();
  }
};

// Registration runs during static initialisation, before main, and gtest takes ownership of the
// environment; the pointer is kept only so that the call is made.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

// Depth-first preorder search: the first widget that aVisit accepts wins, and once aFound is set
// no further child is entered. gtk_container_get_children lists only non-internal children, in a
// new list freed here.
void forEachWidget(GtkWidget* aWidget, const std::function<bool(GtkWidget*)>& aVisit, GtkWidget** aFound) {
  if (*aFound)
    return;
  if (aVisit(aWidget)) {
    *aFound = aWidget;
    return;
  }
  if (!GTK_IS_CONTAINER(aWidget))
    return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(aWidget));
  for (GList* item = children; item && !*aFound; item = item->next)
    forEachWidget(GTK_WIDGET(item->data), aVisit, aFound);
  g_list_free(children);
}

// A null window gives null, so callers can chain FindNamed(FindWindow(title), name) when no window
// is shown.
GtkWidget* findWidget(GtkWidget* aWindow, const std::function<bool(GtkWidget*)>& aMatch) {
  GtkWidget* found = nullptr;
  if (aWindow)
    forEachWidget(aWindow, aMatch, &found);
  return found;
}

// A window is ready for keys once the X server shows it: mapped and viewable.
bool isShown(GtkWidget* aWindow) {
  GdkWindow* window = gtk_widget_get_window(aWindow);
  return gtk_widget_get_mapped(aWindow) && window && gdk_window_is_viewable(window);
}

} // namespace

// The Desktop is built lazily under the lock. If its constructor throws, nothing is assigned,
// desktop() stays null, and the next call tries again.
platform::com::UiServices& DesktopUi() {
  std::lock_guard guard(desktopLock());
  if (!desktop())
    desktop() = std::make_unique<Desktop>();
  return *desktop()->services;
}

std::string DesktopDisplay() {
  // DesktopUi takes and releases the same non-recursive mutex. It must return before the lock is
  // taken again here.
  DesktopUi();
  std::lock_guard guard(desktopLock());
  return desktop()->display.name();
}

void OnGtk(const std::function<void()>& aWork) {
  DesktopUi();
  if (!platform::desktop::RunOnGtkThread(aWork))
    throw std::runtime_error("the GTK thread is not running");
}

// The condition runs on the GTK thread, so it may touch widgets. It is tried before any sleep, so
// a state that already holds returns at once. One last try follows the passing of the deadline.
bool WaitUntil(const std::function<bool()>& aCondition) {
  const auto deadline = std::chrono::steady_clock::now() + kWindowWait;
  for (;;) {
    bool holds = false;
    OnGtk([&] { holds = aCondition(); });
    if (holds)
      return true;
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // polling pace, not a wait for an effect
  }
}

// Only visible toplevels with exactly this title match, and the first in GTK's list wins. Untitled
// windows (null title) are skipped; the list is freed, but its widgets are not unreferenced.
GtkWidget* FindWindow(const std::string& aTitle) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item && !found; item = item->next) {
    GtkWidget* window = GTK_WIDGET(item->data);
    const char* title = gtk_window_get_title(GTK_WINDOW(window));
    if (title && aTitle == title && gtk_widget_get_visible(window))
      found = window;
  }
  g_list_free(windows);
  return found;
}

GtkWidget* FindNamed(GtkWidget* aWindow, const std::string& aName) {
  // An unnamed GTK 3 widget reports its type name here, so a name given with gtk_widget_set_name
  // should differ from type names.
  return findWidget(aWindow, [&](GtkWidget* aWidget) { return aName == gtk_widget_get_name(aWidget); });
}

GtkWidget* FindOfType(GtkWidget* aWindow, GType aType) {
  // The type check also accepts subtypes of aType.
  return findWidget(aWindow,
                    [&](GtkWidget* aWidget) { return G_TYPE_CHECK_INSTANCE_TYPE(aWidget, aType) != 0; });
}

bool WaitForWindow(const std::string& aTitle) {
  return WaitUntil([&] {
    GtkWidget* window = FindWindow(aTitle);
    return window && isShown(window);
  });
}

bool WaitForNoWindow(const std::string& aTitle) {
  // FindWindow ignores hidden windows, so a window that is only hidden already counts as gone.
  return WaitUntil([&] { return FindWindow(aTitle) == nullptr; });
}

void PressKey(const std::string& aTitle, guint aKeyval, GdkModifierType aModifiers) {
  OnGtk([&] {
    GtkWidget* window = FindWindow(aTitle);
    if (!window) {
      ADD_FAILURE() << "no window \"" << aTitle << "\" to press a key in";
      return;
    }
    GdkWindow* target = gtk_widget_get_window(window);
    // The XTest calls need the X11 backend; the Desktop makes it the one GDK opens by clearing
    // WAYLAND_DISPLAY.
    Display* x = GDK_WINDOW_XDISPLAY(target);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (!gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(target)),
                                           aKeyval, &keys, &count) ||
        count == 0) {
      ADD_FAILURE() << "the test keyboard has no key for " << gdk_keyval_name(aKeyval);
      return;
    }
    // Only the first keymap entry is used. Shift is added when that entry is on level 1, the key's
    // shifted symbol.
    const GdkKeymapKey key = keys[0];
    g_free(keys);
    std::vector<KeyCode> modifiers;
    if (aModifiers & GDK_CONTROL_MASK)
      modifiers.push_back(XKeysymToKeycode(x, XK_Control_L));
    if ((aModifiers & GDK_SHIFT_MASK) || key.level == 1)
      modifiers.push_back(XKeysymToKeycode(x, XK_Shift_L));
    if (aModifiers & GDK_MOD1_MASK)
      modifiers.push_back(XKeysymToKeycode(x, XK_Alt_L));
    // Without a window manager the focus is ours to give; XTest then types as the keyboard would.
    gdk_window_focus(target, GDK_CURRENT_TIME);
    // Modifiers go down first and come up in reverse order, as a user's fingers would.
    for (KeyCode modifier : modifiers)
      XTestFakeKeyEvent(x, modifier, True, CurrentTime);
    XTestFakeKeyEvent(x, static_cast<KeyCode>(key.keycode), True, CurrentTime);
    XTestFakeKeyEvent(x, static_cast<KeyCode>(key.keycode), False, CurrentTime);
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
      XTestFakeKeyEvent(x, *modifier, False, CurrentTime);
    // XFlush sends the queued fake events to the server now. Their effect still arrives later,
    // which is why callers wait on labels or windows.
    XFlush(x);
  });
}

void TypeText(const std::string& aTitle, const std::string& aText) {
  // g_utf8_strlen counts characters, not bytes, so "Saida-2" makes seven PressKey calls, each its
  // own round trip to the GTK thread.
  const glong count = g_utf8_strlen(aText.c_str(), -1);
  const gchar* at = aText.c_str();
  for (glong i = 0; i < count; ++i, at = g_utf8_next_char(at))
    PressKey(aTitle, gdk_unicode_to_keyval(g_utf8_get_char(at)));
}

// The result is empty when the window, the named widget or a label type is missing.
std::string LabelText(const std::string& aTitle, const std::string& aName) {
  std::string text;
  OnGtk([&] {
    GtkWidget* label = FindNamed(FindWindow(aTitle), aName);
    if (label && GTK_IS_LABEL(label))
      text = gtk_label_get_text(GTK_LABEL(label));
  });
  return text;
}

bool Screenshot::plain() const {
  // Triples are compared from the second pixel on. A shot that is empty or has a single pixel
  // counts as plain.
  for (std::size_t i = 3; i + 2 < pixels.size(); i += 3) {
    if (pixels[i] != pixels[0] || pixels[i + 1] != pixels[1] || pixels[i + 2] != pixels[2])
      return false;
  }
  return true;
}

namespace {

// The share is the counted RGB triples over size/3. An empty vector gives 0 rather than dividing
// by zero. For example, 25 dark pixels out of 100 gives 0.25.
double shareOf(const std::vector<std::uint8_t>& aPixels, bool (*aCounts)(const std::uint8_t*)) {
  if (aPixels.empty())
    return 0;
  std::size_t counted = 0;
  for (std::size_t i = 0; i + 2 < aPixels.size(); i += 3) {
    if (aCounts(&aPixels[i]))
      ++counted;
  }
  return static_cast<double>(counted) / static_cast<double>(aPixels.size() / 3);
}

} // namespace

double Screenshot::darkShare() const {
  // A pixel is dark only when all three channels are below 96: (90,90,90) counts, (90,90,100) does
  // not.
  return shareOf(
      pixels, [](const std::uint8_t* aPixel) { return aPixel[0] < 96 && aPixel[1] < 96 && aPixel[2] < 96; });
}

double Screenshot::lightShare() const {
  return shareOf(pixels, [](const std::uint8_t* aPixel) {
    return aPixel[0] > 224 && aPixel[1] > 224 && aPixel[2] > 224;
  });
}

// The pixels are read back from the X server, so they show what was drawn. Coordinates are
// translated into the toplevel's window. Only the first three channels of each pixel are kept, so
// an alpha channel is dropped. Rows are stepped by rowstride, which may exceed width times
// channels.
Screenshot TakeScreenshot(const std::string& aTitle, const std::string& aName) {
  Screenshot shot;
  OnGtk([&] {
    GtkWidget* window = FindWindow(aTitle);
    GtkWidget* widget = FindNamed(window, aName);
    if (!widget || !isShown(window))
      return;
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(widget, window, 0, 0, &x, &y);
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gtk_widget_get_window(window), x, y, width, height);
    if (!pixbuf)
      return;
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
    shot.width = gdk_pixbuf_get_width(pixbuf);
    shot.height = gdk_pixbuf_get_height(pixbuf);
    for (int row = 0; row < shot.height; ++row) {
      for (int column = 0; column < shot.width; ++column) {
        const guchar* pixel = data + row * stride + column * channels;
        shot.pixels.insert(shot.pixels.end(), pixel, pixel + 3);
      }
    }
    g_object_unref(pixbuf);
  });
  return shot;
}

} // namespace nvs::test
