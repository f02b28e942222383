// The server's start-up loads the desktop module only where there is a display: a host run without one never
// maps GTK, and a host's own UI services stay in force. A host on a desktop ends cleanly whatever the GTK
// thread is doing: not started, starting or running, with the server unloaded first or not.
#include "DesktopTestKit.h"

#include "support/TempDir.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct ProbeRun {
  int status = -1;
  std::string output;
};

// A probe host started, its output (stdout, and stderr too when asked) read from aOutput.
struct StartedProbe {
  pid_t pid = -1;
  int output = -1;
};

// Starts a probe host with this process's environment, but DISPLAY and WAYLAND_DISPLAY as given.
StartedProbe startProbe(const std::vector<std::string>& aArgs,
                        const std::map<std::string, std::optional<std::string>>& aDisplay, bool aWithErrors) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (!aDisplay.contains(name))
      environment.push_back(text);
  }
  for (const auto& [name, value] : aDisplay) {
    if (value)
      environment.push_back(name + "=" + *value);
  }
  environment.push_back("GSETTINGS_BACKEND=memory");
  environment.push_back("NO_AT_BRIDGE=1");
  std::vector<char*> envp;
  for (std::string& entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = aArgs;
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0)
    return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (aWithErrors)
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  StartedProbe started;
  const int spawned = posix_spawn(&started.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return {};
  }
  started.output = out[0];
  return started;
}

// Reads a started probe's output to its end and waits for its exit.
ProbeRun finishProbe(const StartedProbe& aProbe) {
  ProbeRun run;
  if (aProbe.pid < 0)
    return run;
  char buffer[256];
  for (ssize_t got; (got = ::read(aProbe.output, buffer, sizeof buffer)) > 0;)
    run.output.append(buffer, static_cast<std::size_t>(got));
  ::close(aProbe.output);
  int status = 0;
  ::waitpid(aProbe.pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Runs the load probe host with DISPLAY and WAYLAND_DISPLAY as given.
ProbeRun runProbe(const std::map<std::string, std::optional<std::string>>& aDisplay,
                  const char* aOption = nullptr) {
  std::vector<std::string> args{NVS_DESKTOP_PROBE, NVS_FENDRAGOVX_OCX};
  if (aOption)
    args.emplace_back(aOption);
  return finishProbe(startProbe(args, aDisplay, /*aWithErrors=*/false));
}

TEST(DesktopModule, LoadedWithADisplay) {
  const ProbeRun run =
      runProbe({{"DISPLAY", nvs::test::DesktopDisplay()}, {"WAYLAND_DISPLAY", std::nullopt}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "gtk=1 desktop=1 host=0\n");
}

TEST(DesktopModule, ServesAgainAfterTheServerIsUnloadedAndLoadedBack) {
  // The desktop module stays in the process with GTK mapped: that GTK is ours, not a host's. libxml2 stays
  // too, and gets its entity loader back rather than one in the unloaded server.
  const ProbeRun run =
      runProbe({{"DISPLAY", nvs::test::DesktopDisplay()}, {"WAYLAND_DISPLAY", std::nullopt}}, "--reload");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "gtk=1 desktop=1 host=0 reloaded=1 loader=1\n");
}

TEST(DesktopModule, NeverLoadedWithoutADisplay) {
  const ProbeRun run = runProbe({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}, "--browse");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "gtk=0 desktop=0 host=0 browse=cancelled\n");
}

TEST(DesktopModule, ADisplayThatCannotBeOpenedGivesTheHeadlessAnswers) {
  // A display name no server answers on: the module loads, GTK cannot open it, and a dialog asked for is
  // cancelled at once, as without a display.
  const ProbeRun run = runProbe(
      {{"DISPLAY", ":" + std::to_string(60000 + ::getpid() % 5000)}, {"WAYLAND_DISPLAY", std::nullopt}},
      "--browse");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "gtk=1 desktop=1 host=0 browse=cancelled\n");
}

TEST(DesktopModule, AHostsOwnServicesKeepGtkOut) {
  const ProbeRun run = runProbe({{"DISPLAY", nvs::test::DesktopDisplay()}, {"WAYLAND_DISPLAY", std::nullopt}},
                                "--host-services");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "gtk=0 desktop=0 host=1\n");
}

// One way a host on a desktop ends: what the GTK thread is doing then and whether the server is unloaded
// first (the exit probe's mode), and how many runs show it.
struct Ending {
  const char* name;
  const char* mode;
  int runs;
};

void PrintTo(const Ending& aEnding, std::ostream* aOut) {
  *aOut << aEnding.mode;
}

class HostOnADesktop : public ::testing::TestWithParam<Ending> {};

TEST_P(HostOnADesktop, ExitsCleanlyEveryTime) {
  // Many runs, a few hosts at a time: the faults were races with the exit's handlers. Every run must end
  // with the host's own status and nothing said on stderr (a thread that crashed while the process exited
  // leaves the status as it was, but not its sanitizer's report).
  const Ending& ending = GetParam();
  nvs::test::TempDir registry;
  const ProbeRun registered = finishProbe(
      startProbe({NVS_DESKTOP_EXIT_PROBE, registry.path().string(), "register", NVS_FENDRAGOVX_OCX},
                 {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}, /*aWithErrors=*/true));
  ASSERT_EQ(registered.status, 0) << registered.output;
  const std::map<std::string, std::optional<std::string>> display{{"DISPLAY", nvs::test::DesktopDisplay()},
                                                                  {"WAYLAND_DISPLAY", std::nullopt}};
  constexpr int kAtOnce = 6;
  std::map<std::string, int> outcomes;
  for (int begun = 0; begun < ending.runs; begun += kAtOnce) {
    std::vector<StartedProbe> batch;
    for (int i = begun; i < std::min(ending.runs, begun + kAtOnce); ++i)
      batch.push_back(startProbe({NVS_DESKTOP_EXIT_PROBE, registry.path().string(), ending.mode}, display,
                                 /*aWithErrors=*/true));
    for (const StartedProbe& probe : batch) {
      const ProbeRun run = finishProbe(probe);
      ++outcomes["status " + std::to_string(run.status) + ": " + run.output];
    }
  }
  const std::map<std::string, int> clean{{"status 0: IsValidXml=true\n", ending.runs}};
  EXPECT_EQ(outcomes, clean);
}

INSTANTIATE_TEST_SUITE_P(DesktopModule, HostOnADesktop,
                         ::testing::Values(Ending{"NoWindowAskedForThenExit", "exit", 24},
                                           Ending{"NoWindowAskedForThenUnloadAndExit", "unload", 24},
                                           Ending{"ExitWhileGtkStarts", "starting-exit", 30},
                                           Ending{"UnloadWhileGtkStartsThenExit", "starting-unload", 24},
                                           Ending{"ExitWhileGtkRuns", "running-exit", 12},
                                           Ending{"UnloadWhileGtkRunsThenExit", "running-unload", 12}),
                         [](const ::testing::TestParamInfo<Ending>& aInfo) {
                           return std::string(aInfo.param.name);
                         });

} // namespace
