// The GTK thread: gtk_init_check and the main loop on a thread of their own, and the hand-over of work and
// modal windows from the callers' threads to it.
#include "platform/desktop/GtkThread.h"

#include "platform/desktop/detail/handles.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace nvs::platform::desktop {
namespace {

enum class ThreadState { NotStarted, Starting, Running, Failed, Stopping, Stopped };

// The process's one GTK thread; GTK cannot be initialised twice, so this state is process-wide.
struct GtkThreadSlot {
  std::mutex lock;
  std::condition_variable changed; // the start's end, and the thread's
  ThreadState state = ThreadState::NotStarted;
  std::shared_future<bool> started;
  std::thread::id id;
  // Never destroyed: a joinable std::thread left at exit would end the process.
  std::thread* thread = nullptr;
  bool ended = false; // the thread's function has returned: joining it does not wait
  GMainLoop* loop = nullptr;
  bool opened = false; // GTK has opened the display once: a later start finds it open
  bool exitHooked = false;
  // The process runs its exit handlers: other handlers and destructors may still ask for a window, but GTK
  // must not start again while the libraries it uses are being finalised.
  bool exiting = false;
  // A stop waited its whole bound for the thread: later stops do not wait for it again.
  bool stuck = false;
};

GtkThreadSlot& slot() {
  static GtkThreadSlot* instance = new GtkThreadSlot;
  return *instance;
}

bool isRunning() {
  auto& s = slot();
  std::lock_guard guard(s.lock);
  return s.state == ThreadState::Running;
}

// Queues aWork for the GTK thread's loop. An idle source always runs in the loop's own dispatch, whereas
// g_main_context_invoke would run the work on the caller's thread whenever it can acquire the context.
bool post(std::function<void()> aWork) {
  auto& s = slot();
  std::lock_guard guard(s.lock);
  if (s.state != ThreadState::Running)
    return false;
  auto* work = new std::function<void()>(std::move(aWork));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer aWork) -> gboolean {
        (*static_cast<std::function<void()>*>(aWork))();
        return G_SOURCE_REMOVE;
      },
      work, [](gpointer aWork) { delete static_cast<std::function<void()>*>(aWork); });
  return true;
}

// The windows of the sessions still open (GTK thread only). Only these are closed at a stop: GTK's own
// toplevels (menus, tooltips) belong to their widgets.
std::vector<GtkWidget*>& openWindows() {
  static auto* windows = new std::vector<GtkWidget*>;
  return *windows;
}

void destroyOpenWindows() {
  while (!openWindows().empty())
    gtk_widget_destroy(openWindows().back()); // its session takes it off the list
}

// The exit handler that ends the GTK thread before the process's other exit handlers and the libraries'
// destructors take away what it uses. Exit handlers run newest first: one registered before the thread
// starts runs before those of everything loaded earlier, and one registered once GTK has started also runs
// before the handlers of what GTK's start loaded (Mesa and LLVM register thousands). Nothing can run before
// the handlers a start still under way has registered so far; which is why GTK starts only when a window is
// asked for, and that call waits for the start.
void stopAtExit() {
  {
    auto& s = slot();
    std::lock_guard guard(s.lock);
    s.exiting = true;
  }
  StopGtkThread();
}

// GTK's start, on the GTK thread: the display opened, once in the process (a later start finds it open), and
// the exit handler that must precede those of what the start loaded. False when either fails (glibc refuses
// a registration only once the exit handlers have all run).
bool openDisplay(GtkThreadSlot& aSlot) {
  {
    std::lock_guard guard(aSlot.lock);
    if (aSlot.opened)
      return true;
  }
  // The host's locale is not ours to change: number and date texts would follow it.
  gtk_disable_setlocale();
  if (!gtk_init_check(nullptr, nullptr))
    return false;
  std::lock_guard guard(aSlot.lock);
  aSlot.opened = true;
  return std::atexit(&stopAtExit) == 0;
}

void runGtkThread(std::promise<bool> aStarted) {
  auto& s = slot();
  const bool opened = openDisplay(s);
  GMainLoop* loop = nullptr;
  {
    std::lock_guard guard(s.lock);
    // A stop asked for while GTK was starting (an unload, the process's exit) ends the thread here.
    if (!opened)
      s.state = ThreadState::Failed;
    else if (s.state == ThreadState::Starting)
      s.state = ThreadState::Running;
    if (s.state == ThreadState::Running)
      s.loop = loop = g_main_loop_new(nullptr, FALSE);
    s.changed.notify_all();
  }
  aStarted.set_value(loop != nullptr);
  if (loop) {
    g_main_loop_run(loop);
    // Stopping: windows asked for before the stop still come through; they find the thread stopped and end.
    while (g_main_context_pending(nullptr))
      g_main_context_iteration(nullptr, FALSE);
    g_main_loop_unref(loop);
    // The display stays open: GDK does not survive closing it, and with no loop left nothing reads from it.
  }
  std::lock_guard guard(s.lock);
  s.ended = true;
  s.changed.notify_all();
}

// Joins the thread once it has ended (the slot's lock held).
void reclaimEnded(GtkThreadSlot& aSlot) {
  if (!aSlot.thread || !aSlot.ended)
    return;
  aSlot.thread->join();
  delete std::exchange(aSlot.thread, nullptr);
  if (aSlot.state == ThreadState::Stopping)
    aSlot.state = ThreadState::Stopped;
}

// Starts the GTK thread when it is not running, without waiting for it.
void beginGtkThread() {
  auto& s = slot();
  std::lock_guard guard(s.lock);
  reclaimEnded(s);
  if (s.state != ThreadState::NotStarted && s.state != ThreadState::Stopped)
    return;
  std::promise<bool> started;
  s.started = started.get_future().share();
  // Registered before the thread exists, so that a process that exits while GTK starts waits for it. Once
  // the exit handlers run (ours has, or glibc refuses the registration once they all have), nothing starts.
  if (s.exiting || (!s.exitHooked && std::atexit(&stopAtExit) != 0)) {
    s.state = ThreadState::Failed;
    started.set_value(false);
    return;
  }
  s.exitHooked = true;
  s.state = ThreadState::Starting;
  s.ended = false;
  s.thread = new std::thread(runGtkThread, std::move(started));
  s.id = s.thread->get_id();
  ::pthread_setname_np(s.thread->native_handle(), "nvs-gtk");
}

} // namespace

bool StartGtkThread() {
  beginGtkThread();
  std::shared_future<bool> started;
  {
    auto& s = slot();
    std::lock_guard guard(s.lock);
    started = s.started;
  }
  return started.get();
}

bool StopGtkThread(std::chrono::milliseconds aBound, WhileStarting aWhileStarting) {
  auto& s = slot();
  std::unique_lock guard(s.lock);
  const bool starting = s.state == ThreadState::Starting;
  if (s.state == ThreadState::Running) {
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer aLoop) -> gboolean {
          destroyOpenWindows();
          g_main_loop_quit(static_cast<GMainLoop*>(aLoop));
          return G_SOURCE_REMOVE;
        },
        std::exchange(s.loop, nullptr), nullptr);
    s.state = ThreadState::Stopping;
  } else if (starting) {
    s.state = ThreadState::Stopping; // the thread sees it once its start returns
  }
  if (!s.thread || (starting && aWhileStarting == WhileStarting::Leave))
    return true;
  // The GTK thread itself (an exit called from a window) cannot wait for its own end.
  if (s.id == std::this_thread::get_id())
    return false;
  // Past the bound the thread is stuck (in a call to a display that no longer answers, say): it is left
  // running, in a module that is never unloaded, rather than joined forever, and no later stop (the exit
  // handlers, the server's unload) waits its bound again.
  if (!s.ended && !s.stuck)
    s.stuck = !s.changed.wait_for(guard, aBound, [&] { return s.ended; });
  if (!s.ended)
    return false;
  s.stuck = false;
  reclaimEnded(s);
  return true;
}

bool OnGtkThread() {
  auto& s = slot();
  std::lock_guard guard(s.lock);
  return s.thread != nullptr && s.id == std::this_thread::get_id();
}

bool RunOnGtkThread(const std::function<void()>& aWork) {
  if (OnGtkThread()) {
    aWork();
    return true;
  }
  std::promise<void> done;
  std::future<void> result = done.get_future();
  const bool posted = post([&aWork, &done] {
    try {
      aWork();
      done.set_value();
    } catch (...) { // carried over to the caller's thread
      done.set_exception(std::current_exception());
    }
  });
  if (!posted)
    return false;
  result.get();
  return true;
}

namespace detail {

struct ModalSession::Waiter {
  std::mutex lock;
  std::condition_variable woken;
  bool done = false;
};

ModalSession::ModalSession() : waiter_(std::make_unique<Waiter>()) {}

ModalSession::~ModalSession() = default;

void ModalSession::end() {
  if (ended_)
    return;
  ended_ = true;
  if (GtkWidget* window = std::exchange(window_, nullptr)) {
    std::erase(openWindows(), window);
    gtk_widget_destroy(window);
  }
  if (!opening_) // while the builder runs, the caller's memory it uses must stay: it wakes when the builder
                 // returns
    wake();
}

void ModalSession::wake() {
  std::lock_guard guard(waiter_->lock);
  waiter_->done = true;
  waiter_->woken.notify_all();
}

bool ModalSession::woken() const {
  std::lock_guard guard(waiter_->lock);
  return waiter_->done;
}

void ModalSession::waitUntilWoken() {
  std::unique_lock guard(waiter_->lock);
  waiter_->woken.wait(guard, [&] { return waiter_->done; });
}

void ModalSession::onDestroy(GtkWidget* /*aWindow*/, gpointer aSession) {
  auto* session = static_cast<std::shared_ptr<ModalSession>*>(aSession)->get();
  std::erase(openWindows(), session->window_);
  session->window_ = nullptr;
  session->end();
}

namespace {

// A window's modality reaches the windows of its group. Windows of different host calls are independent, as
// the modal windows of different threads are, so each gets a group of its own; a window asked for by another
// of ours (on the GTK thread) joins that one's group and stays on top of it.
void groupWindow(GtkWidget* aWindow, GtkWidget* aOwner) {
  if (aOwner) {
    gtk_window_group_add_window(gtk_window_get_group(GTK_WINDOW(aOwner)), GTK_WINDOW(aWindow));
    gtk_window_set_transient_for(GTK_WINDOW(aWindow), GTK_WINDOW(aOwner));
    return;
  }
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, GTK_WINDOW(aWindow));
  g_object_unref(group); // the window keeps its own reference
}

} // namespace

void ModalSession::open(const std::shared_ptr<ModalSession>& aSelf, const std::function<GtkWidget*()>& aBuild,
                        bool aNested) {
  GtkWidget* owner = aNested && !openWindows().empty() ? openWindows().back() : nullptr;
  GtkWidget* window = nullptr;
  opening_ = true;
  try {
    if (isRunning())
      window = aBuild();
  } catch (...) { // carried over to the caller's thread
    failure_ = std::current_exception();
  }
  opening_ = false;
  if (window && !ended_ && !failure_) {
    // Grouped before it shows: a modal window's grab is taken in the group it has when shown.
    groupWindow(window, owner);
    gtk_window_present(GTK_WINDOW(window));
    window_ = window;
    openWindows().push_back(window);
    detail::ConnectOwning(window, "destroy", G_CALLBACK(&ModalSession::onDestroy), aSelf);
    return;
  }
  // Ended before it opened (answered while being built, failed, or the thread is stopping).
  if (window)
    gtk_widget_destroy(window);
  ended_ = true;
  wake();
}

void RunSession(const std::shared_ptr<ModalSession>& aSession, const std::function<GtkWidget*()>& aBuild) {
  if (OnGtkThread()) {
    // A window asked for from the GTK thread itself (from another window): the loop runs nested until it
    // ends.
    aSession->open(aSession, aBuild, /*aNested=*/true);
    while (!aSession->woken())
      g_main_context_iteration(nullptr, TRUE);
  } else {
    const bool posted = post([aSession, aBuild] { aSession->open(aSession, aBuild, /*aNested=*/false); });
    if (!posted)
      return; // no GTK thread: the window is closed before it opened
    aSession->waitUntilWoken();
  }
  if (aSession->failure_)
    std::rethrow_exception(aSession->failure_);
}

} // namespace detail

} // namespace nvs::platform::desktop
