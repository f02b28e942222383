// Starts and stops the private X server of the desktop tests.
#include "support/XvfbDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace nvs::test {
namespace {

// A generous bound for Xvfb to come up on a loaded machine; it normally takes a fraction of a second.
constexpr int kStartMilliseconds = 60'000;

// Owns both ends of a pipe. closeEnd sets an end to -1, so closing twice, including from the
// destructor, does nothing more.
class Pipe {
public:
  Pipe() {
    if (::pipe(ends_) != 0)
      throw std::runtime_error("cannot make a pipe for Xvfb's display number");
  }
  ~Pipe() {
    closeEnd(0);
    closeEnd(1);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int readEnd() const { return ends_[0]; }
  int writeEnd() const { return ends_[1]; }
  void closeEnd(int aEnd) {
    if (ends_[aEnd] >= 0)
      ::close(ends_[aEnd]);
    ends_[aEnd] = -1;
  }

private:
  int ends_[2] = {-1, -1};
};

// The display number Xvfb writes once it listens, or "" when it ends or the bound passes first.
std::string readDisplayNumber(int aFd) {
  std::string number;
  // Each pass adds 100 ms whether or not poll waited that long, so the bound is at most 600 polls
  // of 100 ms.
  for (int waited = 0; waited < kStartMilliseconds;) {
    pollfd ready{aFd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, 100);
    waited += 100;
    if (polled <= 0)
      continue;
    char buffer[32];
    const ssize_t got = ::read(aFd, buffer, sizeof buffer);
    // A read of 0 means Xvfb closed the pipe or exited without writing a number.
    if (got <= 0)
      return {};
    number.append(buffer, static_cast<std::size_t>(got));
    // Partial reads are accumulated until the newline. For example, "1" then "2\n" gives "12".
    if (number.find('\n') != std::string::npos)
      return number.substr(0, number.find('\n'));
  }
  return {};
}

} // namespace

XvfbDisplay::XvfbDisplay() {
  Pipe pipe;
  // The write end's descriptor number is passed as text to -displayfd; the child inherits it
  // because pipe() does not set close-on-exec.
  const std::string fd = std::to_string(pipe.writeEnd());
  const std::string logFile = (logDir_ / "xvfb.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, pipe.readEnd());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // stdout is opened on the log first, and stderr is then duplicated from it, so both streams land
  // in xvfb.log.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<std::string> args{"Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", "1280x1024x24"};
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  // posix_spawnp looks up Xvfb through PATH.
  const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start Xvfb (scripts/install-deps installs xvfb)");
  }
  // Closing the parent's write end lets readDisplayNumber see end of file if Xvfb dies before
  // writing.
  pipe.closeEnd(1);
  const std::string number = readDisplayNumber(pipe.readEnd());
  if (number.empty()) {
    // A constructor that throws runs no destructor, so the child is stopped here before the throw.
    stop();
    throw std::runtime_error("Xvfb did not start: " + log());
  }
  name_ = ":" + number;
}

XvfbDisplay::~XvfbDisplay() {
  stop();
}

// pid_ at -1 makes a second stop do nothing. waitpid reaps the child after SIGTERM.
void XvfbDisplay::stop() {
  if (pid_ <= 0)
    return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

// The log is read whole on each call.
std::string XvfbDisplay::log() const {
  std::ifstream in(logDir_ / "xvfb.log");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace nvs::test
