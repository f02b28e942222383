// The host program as a user runs it: a process of its own, its per-user registry moved into a temporary
// folder through XDG_CONFIG_HOME, registering the test server and running flows of calls on it.
#include "support/TempDir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

struct RunResult {
  int status = -1;
  std::string output;
};

class HostProgram : public ::testing::Test {
protected:
  // Runs fendragovx with aArgs, the registry of its user inside config_.
  RunResult run(const std::vector<std::string>& aArgs) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("XDG_CONFIG_HOME=", 0) != 0)
        environment.emplace_back(*e);
    environment.push_back("XDG_CONFIG_HOME=" + config_.path().string());
    std::vector<char*> envp;
    for (auto& entry : environment)
      envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{NVS_FENDRAGOVX_TOOL};
    args.insert(args.end(), aArgs.begin(), aArgs.end());
    std::vector<char*> argv;
    for (auto& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    pid_t pid = 0;
    RunResult result;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
      result.output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  void registerTestServer() {
    const RunResult registered = run({"--register", NVS_SERVER_TESTMODULE});
    ASSERT_EQ(registered.status, 0) << registered.output;
    EXPECT_NE(registered.output.find("for the current user: 0x00000000 S_OK"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(config_.path() / "FendraGovX/registry/HKEY_CURRENT_USER.reg"));
  }

  nvs::test::TempDir config_;
};

TEST_F(HostProgram, RunsAFlowFromItsArgumentsPrintingResultsEventsAndFailures) {
  registerTestServer();
  const RunResult flow =
      run({"ServerTest.FrameTest", "Name=\"olá, mundo\"", "Notify(texto, 2)", "Name",
           "ReportingFail(\"Sem rede. \")", "PlainFail(\"Sem rede. \")", "Add(1)", "Nope"});
  EXPECT_EQ(flow.status, 1); // some calls failed
  EXPECT_EQ(flow.output, "> Name=\"olá, mundo\"\n"
                         "ok\n"
                         "> Notify(texto, 2)\n"
                         "event 1(\"texto\", \"2\")\n"
                         "notificado: texto\n"
                         "> Name\n"
                         "olá, mundo\n"
                         "> ReportingFail(\"Sem rede. \")\n"
                         "error 0x8000FFFF E_UNEXPECTED (Falha catastrófica): Sem rede\n"
                         "> PlainFail(\"Sem rede. \")\n"
                         "error 0x8000FFFF E_UNEXPECTED (Falha catastrófica): Sem rede. \n"
                         "> Add(1)\n"
                         "error 0x8002000E DISP_E_BADPARAMCOUNT (invalid number of parameters)\n"
                         "> Nope\n"
                         "error 0x80020006 DISP_E_UNKNOWNNAME (unknown name): Nope\n");
}

TEST_F(HostProgram, ReadsOneCallPerLineOfAFile) {
  registerTestServer();
  nvs::test::WriteFileBytes(config_ / "lines.txt", "um|dois");
  nvs::test::WriteFileBytes(config_ / "calls.txt", "# a flow of the test object\n"
                                                   "\n"
                                                   "Child.Text = \"filho \\\"citado\\\"\"\n"
                                                   "  Child.Text\n"
                                                   "Add(2, -5)\n"
                                                   "Negate(false)\n"
                                                   "Today\n"
                                                   "Lines(@" +
                                                       (config_ / "lines.txt").string() + ")\n");
  const RunResult flow = run({"ServerTest.FrameTest", "-f", (config_ / "calls.txt").string()});
  EXPECT_EQ(flow.status, 0);
  EXPECT_EQ(flow.output, "> Child.Text = \"filho \\\"citado\\\"\"\n"
                         "ok\n"
                         ">   Child.Text\n"
                         "filho \"citado\"\n"
                         "> Add(2, -5)\n"
                         "-3\n"
                         "> Negate(false)\n"
                         "true\n"
                         "> Today\n"
                         "09/12/2025 12:00:00\n"
                         "> Lines(@" +
                             (config_ / "lines.txt").string() +
                             ")\n"
                             "2 item(s)\n"
                             "[0] um\n"
                             "[1] dois\n");
}

TEST_F(HostProgram, RefusesWhatItCannotRun) {
  const RunResult unregistered = run({"ServerTest.FrameTest", "Name"});
  EXPECT_EQ(unregistered.status, 2);
  EXPECT_EQ(unregistered.output,
            "error 0x800401F3 CO_E_CLASSSTRING (invalid class string): ServerTest.FrameTest\n");

  registerTestServer();
  const RunResult broken = run({"ServerTest.BrokenTest"});
  EXPECT_EQ(broken.status, 2);
  EXPECT_NE(broken.output.find("0x8000FFFF E_UNEXPECTED (Falha catastrófica): ServerTest.BrokenTest "
                               "Não foi possível iniciar o objeto de teste"),
            std::string::npos);
  const RunResult malformed = run({"ServerTest.FrameTest", "Name=x", "Add(1, 2"});
  EXPECT_EQ(malformed.status, 2);
  EXPECT_EQ(malformed.output, "error: missing ')': Add(1, 2\n"); // nothing ran

  const RunResult unregister = run({"--unregister", NVS_SERVER_TESTMODULE});
  EXPECT_EQ(unregister.status, 0);
  EXPECT_EQ(run({"ServerTest.FrameTest", "Name"}).status, 2);
}

} // namespace
