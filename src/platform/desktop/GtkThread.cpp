// The GTK thread: gtk_init_check and the main loop on a thread of their own, and the hand-over of work and
// modal windows from the callers' threads to it.
#include "platform/desktop/GtkThread.h"

#include "platform/desktop/detail/handles.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace nvs::platform::desktop {
namespace {

enum class ThreadState { NotStarted, Starting, Running, Failed, Stopped };

// The process's one GTK thread; GTK cannot be initialised twice, so this state is process-wide.
struct GtkThreadSlot {
  std::mutex lock;
  ThreadState state = ThreadState::NotStarted;
  std::shared_future<bool> started;
  std::thread::id id;
  // Never destroyed: a joinable std::thread left at exit would end the process.
  std::thread* thread = nullptr;
  GMainLoop* loop = nullptr;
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

void runGtkThread(std::promise<bool> aStarted) {
  auto& s = slot();
  // The host's locale is not ours to change: number and date texts would follow it.
  gtk_disable_setlocale();
  if (!gtk_init_check(nullptr, nullptr)) {
    {
      std::lock_guard guard(s.lock);
      s.state = ThreadState::Failed;
    }
    aStarted.set_value(false);
    return;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  {
    std::lock_guard guard(s.lock);
    s.loop = loop;
    s.state = ThreadState::Running;
  }
  aStarted.set_value(true);
  g_main_loop_run(loop);
  // Stopping: windows asked for before the stop still come through; they find the thread stopped and end.
  while (g_main_context_pending(nullptr))
    g_main_context_iteration(nullptr, FALSE);
  g_main_loop_unref(loop);
  // The display stays open: GDK does not survive closing it, and with no loop left nothing reads from it.
}

} // namespace

void BeginGtkThread() {
  auto& s = slot();
  std::lock_guard guard(s.lock);
  if (s.state != ThreadState::NotStarted)
    return;
  std::promise<bool> started;
  s.started = started.get_future().share();
  s.state = ThreadState::Starting;
  s.thread = new std::thread(runGtkThread, std::move(started));
  s.id = s.thread->get_id();
}

bool StartGtkThread() {
  BeginGtkThread();
  std::shared_future<bool> started;
  {
    auto& s = slot();
    std::lock_guard guard(s.lock);
    started = s.started;
  }
  return started.get();
}

void StopGtkThread() {
  auto& s = slot();
  std::thread* thread = nullptr;
  {
    std::lock_guard guard(s.lock);
    if (s.state != ThreadState::Running)
      return;
    GMainLoop* loop = s.loop;
    s.loop = nullptr;
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer aLoop) -> gboolean {
          destroyOpenWindows();
          g_main_loop_quit(static_cast<GMainLoop*>(aLoop));
          return G_SOURCE_REMOVE;
        },
        loop, nullptr);
    s.state = ThreadState::Stopped;
    thread = s.thread;
    s.thread = nullptr;
  }
  thread->join();
  delete thread;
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
