// The server's start-up loads the desktop module only where there is a display: a host run without one never
// maps GTK, and a host's own UI services stay in force.
#include "DesktopTestKit.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct ProbeRun {
  int status = -1;
  std::string output;
};

// Runs the probe host with this process's environment, but DISPLAY and WAYLAND_DISPLAY as given.
ProbeRun runProbe(const std::map<std::string, std::optional<std::string>>& aDisplay,
                  const char* aOption = nullptr) {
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
  std::vector<std::string> args{NVS_DESKTOP_PROBE, NVS_FENDRAGOVX_OCX};
  if (aOption)
    args.emplace_back(aOption);
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  int out[2];
  if (::pipe(out) != 0)
    return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ProbeRun run;
  if (spawned == 0) {
    char buffer[256];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
      run.output.append(buffer, static_cast<std::size_t>(got));
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  ::close(out[0]);
  return run;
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

} // namespace
