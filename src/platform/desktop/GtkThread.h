// The one thread that owns GTK in this process. GTK must be driven from a single thread while hosts call the
// UI services from any thread, so every window is built and run there and the caller waits for its answer.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace nvs::platform::desktop {

/// How long a stop waits for the GTK thread: its start and the closing of its windows, on a loaded machine.
inline constexpr std::chrono::seconds kGtkStopBound{10};

/// Starts the GTK thread if need be (again after a stop) and waits until it has opened the display (with
/// gtk_init_check, leaving the process locale alone): false when it could not, and from then on. Not where
/// the dynamic loader's lock is held (a library's constructor): GTK's start loads modules.
bool StartGtkThread();
/// What a stop does about a start still in progress.
enum class WhileStarting {
  Wait,  ///< waits for it (within the bound) like for a running thread
  Leave, ///< leaves the thread to end by itself once its start returns: where the dynamic loader's lock is
         ///< held (a library's destructor), which GTK's start needs; the exit handler waits for it then
};
/// Ends the GTK thread and waits for its end, at most aBound: every open window closes (its waiting caller
/// gets the window's "closed" answer) and the loop stops, so nothing reads from the display any more (GDK
/// cannot close it safely). While GTK is still starting (gtk_init_check cannot be interrupted), the thread
/// ends once its start returns, without running the loop. Windows asked for afterwards answer "closed" at
/// once, until a start. True when no GTK thread is left (or, with WhileStarting::Leave, it is ending by
/// itself); false when it did not end within aBound (or this is the GTK thread): it is then left as it is,
/// and the code it runs must stay loaded. Also run among the process's exit handlers, so that a host that
/// exits with GTK running or starting ends cleanly.
bool StopGtkThread(std::chrono::milliseconds aBound = kGtkStopBound,
                   WhileStarting aWhileStarting = WhileStarting::Wait);
/// True on the GTK thread.
bool OnGtkThread();
/// Runs aWork on the GTK thread (here, when this is it) and returns once it has run; what it throws is thrown
/// here. False, without running it, when the GTK thread is not running.
bool RunOnGtkThread(const std::function<void()>& aWork);

namespace detail {

/// What a modal window and its waiting caller share; both keep it alive, so neither side is ever left holding
/// the other's memory.
class ModalSession {
public:
  ModalSession();
  virtual ~ModalSession();
  ModalSession(const ModalSession&) = delete;
  ModalSession& operator=(const ModalSession&) = delete;

  /// GTK thread: ends the session, once: the window goes, then the caller wakes (not before the window's
  /// builder has returned).
  void end();
  bool ended() const { return ended_; }

private:
  friend void RunSession(const std::shared_ptr<ModalSession>&, const std::function<GtkWidget*()>&);
  struct Waiter;

  void open(const std::shared_ptr<ModalSession>& aSelf, const std::function<GtkWidget*()>& aBuild,
            bool aNested);
  static void onDestroy(GtkWidget* aWindow, gpointer aSession);
  void wake();
  bool woken() const;
  void waitUntilWoken();

  GtkWidget* window_ = nullptr;
  bool ended_ = false;
  bool opening_ = false;
  std::exception_ptr failure_;
  std::unique_ptr<Waiter> waiter_;
};

/// Builds the session's window with aBuild on the GTK thread and returns when the session has ended; what
/// aBuild throws is thrown here. Without a running GTK thread the session ends at once.
void RunSession(const std::shared_ptr<ModalSession>& aSession, const std::function<GtkWidget*()>& aBuild);

} // namespace detail

/// Shows a modal window and waits for its answer. aOpen runs on the GTK thread: it builds the window (its
/// children shown, the window itself not yet) and returns it; the session then shows it. The function aOpen
/// is given ends the window with an answer (the first call counts). A window closed without an answer (the
/// user closed it, or the GTK thread stopped) answers aClosed. Windows of different calls do not block each
/// other; a window asked for on the GTK thread (by one of ours) is modal over the one that asked.
template <typename Answer>
Answer RunModalWindow(const std::function<GtkWidget*(std::function<void(Answer)>)>& aOpen, Answer aClosed) {
  struct Session : detail::ModalSession {
    explicit Session(Answer aInitial) : answer(std::move(aInitial)) {}
    Answer answer;
  };
  auto session = std::make_shared<Session>(std::move(aClosed));
  detail::RunSession(session, [session, &aOpen] {
    return aOpen([session](Answer aAnswer) {
      if (session->ended())
        return;
      session->answer = std::move(aAnswer);
      session->end();
    });
  });
  return std::move(session->answer);
}

} // namespace nvs::platform::desktop
