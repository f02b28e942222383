// The host program as a user runs it: a process of its own, its per-user registry moved into a temporary
// folder through XDG_CONFIG_HOME, registering the test server and running flows of calls on it; and every
// command line it cannot run, answered with exit status 2 and what is wrong.
#include "support/TempDir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// POSIX leaves it to the program to declare environ, which run copies as the base of each child's
// environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Result of one child run; status stays -1 when the child did not exit normally, for instance when
// a signal ended it.
struct RunResult {
  int status = -1;
  std::string output; // standard output and standard error, as a terminal shows them
};

// Environment changes for one run: a value, or nullopt to remove the variable.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

bool contains(const std::string& aText, const std::string& aPart) {
  return aText.find(aPart) != std::string::npos;
}

// Each test gets a fresh config_ folder that every run names as XDG_CONFIG_HOME, so registrations
// made by one test never reach the real user's registry or another test.
class HostProgram : public ::testing::Test {
protected:
  // Runs fendragovx with aArgs, the registry of its user inside config_.
  RunResult run(const std::vector<std::string>& aArgs, const EnvChanges& aChanges = {}) {
    // emplace does not overwrite a key already present, so a caller can replace XDG_CONFIG_HOME or
    // remove it with nullopt, as the registration-failure cases do; otherwise it points at
    // config_.
    EnvChanges changes = aChanges;
    changes.emplace("XDG_CONFIG_HOME", config_.path().string());
    std::vector<std::string> environment;
    // Keeps every inherited variable whose name is not in changes; the name is the text before the
    // first '=', so "HOME=/x" is matched as "HOME".
    for (char** e = environ; *e; ++e) {
      const std::string entry(*e);
      if (!changes.count(entry.substr(0, entry.find('='))))
        environment.push_back(entry);
    }
    // Changed variables are appended after the kept ones; a nullopt entry adds nothing, which
    // removes that variable from the child's environment.
    for (const auto& [name, value] : changes)
      if (value)
        environment.push_back(name + "=" + *value);
    // envp and argv point into the strings of environment and args, which must stay unchanged
    // until posix_spawn has copied them.
    std::vector<char*> envp;
    for (auto& entry : environment)
      envp.push_back(entry.data());
    envp.push_back(nullptr);
    // argv[0] is also the path given to posix_spawn, which does not search PATH, so the build must
    // supply a full path to the tool.
    std::vector<std::string> args{NVS_FENDRAGOVX_TOOL};
    args.insert(args.end(), aArgs.begin(), aArgs.end());
    std::vector<char*> argv;
    for (auto& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    // O_CLOEXEC closes both original pipe ends in the child at exec; dup2 gives it new descriptors
    // 1 and 2 without that flag, so the child writes only through those.
    EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and standard error share the one pipe, so their lines arrive in the order
    // the child wrote them, as one combined text.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    pid_t pid = 0;
    RunResult result;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    char buffer[4096];
    // Reads up to 4096 bytes at a time until read returns 0 at end of file or -1 on error.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
      result.output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  // Where the host keeps the current user's registry under XDG_CONFIG_HOME; tests compare it
  // against the path the program prints.
  fs::path userRegistry() const { return config_ / "FendraGovX/registry/HKEY_CURRENT_USER.reg"; }

  // ASSERT_EQ inside this void helper returns only from the helper, so a test that calls it
  // carries on even when registration failed.
  void registerTestServer() {
    const RunResult registered = run({"--register", NVS_SERVER_TESTMODULE});
    ASSERT_EQ(registered.status, 0) << registered.output;
    EXPECT_EQ(registered.output, std::string("registered ") + NVS_SERVER_TESTMODULE + " for the current user in " +
                                     userRegistry().string() + "\n");
  }

  nvs::test::TempDir config_;
};

// Each argument after the ProgID is one call, echoed with "> "; an event is printed before the
// call's result, and a failed call prints an error line without stopping the rest, so the flow
// ends with status 1.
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
                         "error 0x8002000E DISP_E_BADPARAMCOUNT (invalid number of parameters): Add takes 2 "
                         "arguments, not 1\n"
                         "> Nope\n"
                         "error 0x80020006 DISP_E_UNKNOWNNAME (unknown name): Nope\n");
}

TEST_F(HostProgram, ReadsOneCallPerLineOfAFile) {
  registerTestServer();
  // The file holds "um|dois", which Lines must receive as two items when read through "@".
  nvs::test::WriteFileBytes(config_ / "lines.txt", "um|dois");
  // In a file, lines starting with "#" and empty lines are skipped, and a "#" after the call ends
  // it, but a "#" inside quoted text belongs to the text, as does an escaped quote.
  nvs::test::WriteFileBytes(config_ / "calls.txt", "# a flow of the test object\n"
                                                   "\n"
                                                   "Child.Text = \"filho \\\"citado\\\" # não é comentário\"\n"
                                                   "  Child.Text   # the text just set\n"
                                                   "Add(2, -5)\n"
                                                   "Negate(false)\n"
                                                   "Today\n"
                                                   "Lines(@" +
                                                       (config_ / "lines.txt").string() + ")\n");
  const RunResult flow = run({"ServerTest.FrameTest", "-f", (config_ / "calls.txt").string()});
  EXPECT_EQ(flow.status, 0);
  // The echo keeps the line's leading blanks but drops its trailing comment and the blanks before
  // it: "  Child.Text   # the text just set" appears as ">   Child.Text".
  EXPECT_EQ(flow.output, "> Child.Text = \"filho \\\"citado\\\" # não é comentário\"\n"
                         "ok\n"
                         ">   Child.Text\n"
                         "filho \"citado\" # não é comentário\n"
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

// Every command line the program cannot run: exit status 2 and one line saying what is wrong, before any
// class is activated (the test server is registered, so nothing else stands in the way).
TEST_F(HostProgram, AnswersEveryCommandLineItCannotRunWithAUsageError) {
  // The test server is registered, so each failure below must come from reading the command line,
  // before any class is activated.
  registerTestServer();
  const std::string calls = (config_ / "calls.txt").string();
  const std::string broken = (config_ / "broken.txt").string();
  const std::string missing = (config_ / "missing.txt").string();
  nvs::test::WriteFileBytes(calls, "Name\n");
  nvs::test::WriteFileBytes(broken, "# header\nName=\"ok\"\nAdd(1, 2\n");
  struct Case {
    std::vector<std::string> args;
    std::string error; // the first line of the output, after "error: "
  };
  // Cases run from options through quoted text to parentheses. In "Name=\"a\\\"" the closing quote
  // is escaped, so the text never ends; outside a file "#" starts no comment, so it is stray text
  // after the quote.
  const std::vector<Case> cases = {
      {{"--version", "x"}, "--version takes no argument: x"},
      {{"--bogus"}, "unknown option: --bogus"},
      {{"--register", "a.ocx", "b.ocx"}, "--register takes one MODULE, not also b.ocx"},
      {{"--unregister", "a.ocx", "b.ocx"}, "--unregister takes one MODULE or {CLSID}, not also b.ocx"},
      {{"--register", "--force"}, "unknown option for --register: --force"},
      {{"--register", "{0E3A7B52-8C41-4F6D-A2B9-5D7C1E0F9A34}"},
       "--register takes a MODULE, not a class ID: {0E3A7B52-8C41-4F6D-A2B9-5D7C1E0F9A34}"},
      {{"ServerTest.FrameTest", "-f"}, "-f needs a FILE"},
      {{"ServerTest.FrameTest", "Name", "-f", calls}, "-f FILE must come right after the PROGID"},
      {{"ServerTest.FrameTest", "-f", calls, "Name"}, "-f FILE takes no CALL after it: Name"},
      {{"ServerTest.FrameTest", "--verbose"}, "unknown option: --verbose"},
      {{"ServerTest.FrameTest", "Name=\"unterminated"}, "unterminated text: \"unterminated"},
      {{"ServerTest.FrameTest", "Name=\"a\\\""}, "unterminated text: \"a\\\""},
      {{"ServerTest.FrameTest", "Name=\"first\"   # comment"},
       "unexpected text after the closing quote: \"first\"   # comment"},
      {{"ServerTest.FrameTest", "Notify(\"a\" b, 2)"}, "unexpected text after the closing quote: \"a\" b"},
      {{"ServerTest.FrameTest", "Name=@/nonexistent/value.txt"},
       "cannot read /nonexistent/value.txt: No such file or directory"},
      {{"ServerTest.FrameTest", "Name", "Add(1, 2"}, "missing ')': Add(1, 2"},
      {{"ServerTest.FrameTest", "Notify(\"abc"}, "unterminated text: \"abc"},
      {{"ServerTest.FrameTest", "Notify(\"a)b\", 2"}, "missing ')': Notify(\"a)b\", 2"},
      {{"ServerTest.FrameTest", "Notify(a, \"b)"}, "unterminated text: \"b)"},
      {{"ServerTest.FrameTest", "Notify(\"abc\")x"}, "unexpected text after ')': Notify(\"abc\")x"},
      {{"ServerTest.FrameTest", "Notify(f(x), 2"}, "missing ')': Notify(f(x), 2"},
      {{"ServerTest.FrameTest", "Notify(\"a\", 2) (3)"}, "unexpected text after ')': Notify(\"a\", 2) (3)"},
      {{"ServerTest.FrameTest", "-f", broken}, broken + ":3: missing ')': Add(1, 2"},
  };
  for (const Case& c : cases) {
    std::string line;
    // The joined arguments serve only as the trace label that tells which case failed.
    for (const auto& arg : c.args)
      line += arg + " ";
    SCOPED_TRACE(line);
    const RunResult result = run(c.args);
    EXPECT_EQ(result.status, 2);
    // Every usage error is exactly one "error: " line followed by the hint to run --help.
    EXPECT_EQ(result.output, "error: " + c.error + "\nTry 'fendragovx --help'.\n");
  }
  // A -f file that cannot be read still gives status 2, but its output carries no --help hint
  // line.
  const RunResult unreadable = run({"ServerTest.FrameTest", "-f", missing});
  EXPECT_EQ(unreadable.status, 2);
  EXPECT_EQ(unreadable.output, "error: cannot read " + missing + ": No such file or directory\n");
}

TEST_F(HostProgram, PrintsItsVersionAndHelp) {
  const RunResult version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, std::string("fendragovx ") + NVS_VERSION + "\n");
  const RunResult help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(contains(help.output, "fendragovx --register [--machine] [MODULE]")) << help.output;
  // With no arguments at all the program prints the same help text as --help, but with status 2.
  const RunResult bare = run({});
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.output, help.output);
}

// Parentheses and quotes inside a text, and balanced parentheses inside a word, belong to the argument: only
// the parenthesis that closes the call ends it.
TEST_F(HostProgram, ReadsParenthesesAndQuotesInsideAnArgumentAsPartOfIt) {
  registerTestServer();
  const struct {
    const char* call;
    const char* received;
  } cases[] = {
      {"Notify(\")\", 2)", ")"},
      {"Notify(\"a\\\")(b\", 2)", "a\")(b"},
      {"Notify(f(x), 2)", "f(x)"},
      {"Notify( \"(\" , 2 )", "("},
  };
  for (const auto& c : cases) {
    const RunResult result = run({"ServerTest.FrameTest", c.call});
    EXPECT_EQ(result.status, 0) << c.call << "\n" << result.output;
    // The leading newline anchors the match at the start of a line, so "notificado: " must open a
    // line of its own.
    const std::string received = std::string("\nnotificado: ") + c.received + "\n";
    EXPECT_NE(result.output.find(received), std::string::npos) << c.call << "\n" << result.output;
  }
}

TEST_F(HostProgram, PointsAtTheArgumentThatDoesNotFit) {
  registerTestServer();
  // "abc" is not a number and "talvez" is not a boolean; the error counts arguments from 1 and
  // adds the parameter's name from the type information.
  const RunResult flow = run({"ServerTest.FrameTest", "Add(1, abc)", "Negate(talvez)"});
  EXPECT_EQ(flow.status, 1);
  EXPECT_EQ(flow.output, "> Add(1, abc)\n"
                         "error 0x80020005 DISP_E_TYPEMISMATCH (type mismatch): argument 2 (aRight) of Add\n"
                         "> Negate(talvez)\n"
                         "error 0x80020005 DISP_E_TYPEMISMATCH (type mismatch): argument 1 (aFlag) of Negate\n");
}

// A call the member cannot take: the arguments it declares (optional ones as a range), or that the property
// cannot be set, from the object's type information.
TEST_F(HostProgram, SaysWhatAMemberTakesAndWhichPropertiesAreReadOnly) {
  registerTestServer();
  // Registers a second module as well, whose classes the last five cases call.
  ASSERT_EQ(run({"--register", NVS_FENDRAGOVX_OCX}).status, 0);
  struct Case {
    const char* progId;
    std::string call;
    std::string error; // after "error "
  };
  const std::string badCount = "0x8002000E DISP_E_BADPARAMCOUNT (invalid number of parameters): ";
  const std::string notFound = "0x80020003 DISP_E_MEMBERNOTFOUND (member not found): ";
  const std::vector<Case> cases = {
      {"ServerTest.FrameTest", "Add(1, 2, 3)", badCount + "Add takes 2 arguments, not 3"},
      {"ServerTest.FrameTest", "Negate()", badCount + "Negate takes 1 argument, not 0"},
      {"ServerTest.FrameTest", "Name(1)", badCount + "Name takes no arguments, not 1"},
      {"ServerTest.FrameTest", "Today=1", notFound + "Today is read-only"},
      {"ServerTest.FrameTest", "Child.Fail=\"x\"", "0x80020003 DISP_E_MEMBERNOTFOUND (member not found)"}, // a method
      {"FendraGovX.nvsGovUtils", "DecompressBase64Gz(a, true, b, c)",
       badCount + "DecompressBase64Gz takes 1 to 3 arguments, not 4"},
      {"FendraGovX.nvsGovUtils", "EncodeBase64()", badCount + "EncodeBase64 takes 1 argument, not 0"},
      {"FendraGovX.nvsGovUtils", "ValidatorErrors=\"\"", notFound + "ValidatorErrors is read-only"},
      {"FendraGovX.nvsGovX", "Version=\"9\"", notFound + "Version is read-only"},
      {"FendraGovX.nvsGovX", "HttpSettings.LastResponse=\"\"", notFound + "LastResponse is read-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const RunResult result = run({c.progId, c.call});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "> " + c.call + "\nerror " + c.error + "\n");
  }
}

TEST_F(HostProgram, TellsAMistypedProgIdFromAClassNotRegistered) {
  // With nothing registered yet, the message says no registered name begins with the ProgID's part
  // before its first dot, and exits with status 2.
  const RunResult nothing = run({"ServerTest.FrameTest", "Name"});
  EXPECT_EQ(nothing.status, 2);
  EXPECT_EQ(nothing.output, "error 0x800401F3 CO_E_CLASSSTRING (invalid class string): no class is registered as "
                            "ServerTest.FrameTest (a mistyped ProgID?); nothing registered begins with "
                            "ServerTest.\n");
  // A class of the tool's own module that is not registered gets a hint to run --register instead.
  const RunResult ours = run({"FendraGovX.nvsGovX", "Version"});
  EXPECT_EQ(ours.status, 2);
  EXPECT_EQ(ours.output, "error 0x800401F3 CO_E_CLASSSTRING (invalid class string): FendraGovX.nvsGovX is not "
                         "registered: run 'fendragovx --register' first\n");

  registerTestServer();
  // After registration, a misspelt ProgID lists the registered names sharing the "ServerTest."
  // prefix, here the three test classes.
  const RunResult typo = run({"ServerTest.FrameTst", "Name"});
  EXPECT_EQ(typo.status, 2);
  EXPECT_EQ(typo.output, "error 0x800401F3 CO_E_CLASSSTRING (invalid class string): no class is registered as "
                         "ServerTest.FrameTst (a mistyped ProgID?); registered: ServerTest.BrokenTest "
                         "ServerTest.ChildTest ServerTest.FrameTest\n");
  // BrokenTest is registered but its creation fails, so the run stops with status 2 and the
  // server's own message, even with no calls given.
  const RunResult broken = run({"ServerTest.BrokenTest"});
  EXPECT_EQ(broken.status, 2);
  EXPECT_EQ(broken.output, "error 0x8000FFFF E_UNEXPECTED (Falha catastrófica): ServerTest.BrokenTest: "
                           "Não foi possível iniciar o objeto de teste\n");
}

// A registration that cannot be written names the registry file and the reason.
TEST_F(HostProgram, RegistrationFailuresNameTheFileAndTheCause) {
  // A plain file where the registry folder would have to be created, for the "Not a directory"
  // case.
  nvs::test::WriteFileBytes(config_ / "plain-file", "");
  struct Case {
    const char* label;
    EnvChanges env;
    std::string expected;
  };
  const std::string prefix = std::string("error: cannot register ") + NVS_SERVER_TESTMODULE + " for the current user";
  // The corrupt registry lives under a config root of its own, so that case points XDG_CONFIG_HOME
  // at config_/corrupt rather than at config_.
  const std::string corruptFile = (config_ / "corrupt/FendraGovX/registry/HKEY_CURRENT_USER.reg").string();
  fs::create_directories(fs::path(corruptFile).parent_path());
  nvs::test::WriteFileBytes(corruptFile, "not a registry\n");
  const std::string underFile = (config_ / "plain-file/FendraGovX/registry").string();
  const std::vector<Case> cases = {
      {"a corrupt registry file",
       {{"XDG_CONFIG_HOME", (config_ / "corrupt").string()}},
       prefix + " in " + corruptFile + ": 0x80004005 E_FAIL (unspecified failure): Falha no registro " +
           corruptFile + ": conteúdo inválido na linha 1\n"},
      {"XDG_CONFIG_HOME naming a file",
       {{"XDG_CONFIG_HOME", (config_ / "plain-file").string()}},
       prefix + " in " + underFile + "/HKEY_CURRENT_USER.reg: 0x80004005 E_FAIL (unspecified failure): Falha no " +
           "registro " + underFile + "/HKEY_CURRENT_USER.reg: não foi possível criar a pasta " + underFile +
           ": Not a directory\n"},
      {"neither HOME nor XDG_CONFIG_HOME",
       {{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}},
       prefix + " (no registry file): 0x80004005 E_FAIL (unspecified failure): Falha no registro: pasta de "
                "configuração do usuário indeterminada (nem XDG_CONFIG_HOME nem HOME indicam uma pasta "
                "absoluta)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The case's XDG_CONFIG_HOME or its removal wins over run's default, because run's emplace
    // keeps an entry already present.
    const RunResult result = run({"--register", NVS_SERVER_TESTMODULE}, c.env);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, c.expected);
  }
  // A failed registration must leave the unreadable file byte for byte as it was.
  EXPECT_EQ(nvs::test::ReadFileBytes(corruptFile), "not a registry\n"); // left as it was
}

TEST_F(HostProgram, UnregistersFromTheRegistryAloneWhenTheModuleIsGone) {
  const fs::path copy = config_ / "Copia.ocx";
  // Registering a copy and then deleting it forces unregistration by path to work from the
  // registry alone, since the module can no longer be loaded.
  fs::copy_file(NVS_SERVER_TESTMODULE, copy);
  ASSERT_EQ(run({"--register", copy.string()}).status, 0);
  ASSERT_EQ(run({"ServerTest.FrameTest", "Add(1, 2)"}).status, 0);
  fs::remove(copy);

  const RunResult gone = run({"--unregister", copy.string()});
  EXPECT_EQ(gone.status, 0);
  EXPECT_EQ(gone.output, "unregistered " + copy.string() + " for the current user in " + userRegistry().string() +
                             " (from the registry alone: 4 entries removed)\n"); // three classes, one library
  const std::string tree = nvs::test::ReadFileBytes(userRegistry());
  EXPECT_FALSE(contains(tree, "Copia.ocx")) << tree;
  // The ID without its last digit matches every registered ID that differs from it only there, so
  // none of them may remain.
  EXPECT_FALSE(contains(tree, "{0E3A7B52-8C41-4F6D-A2B9-5D7C1E0F9A3")) << tree; // no class, library, interface
  EXPECT_EQ(run({"ServerTest.FrameTest", "Name"}).status, 2);

  // Once the entries are gone, a second unregistration finds nothing and fails with status 1,
  // saying the module cannot be loaded either.
  const RunResult again = run({"--unregister", copy.string()});
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(contains(again.output, "error: nothing is registered for " + copy.string() + " for the current user in " +
                                         userRegistry().string() + " (and the module cannot be loaded: "))
      << again.output;
}

TEST_F(HostProgram, UnregistersOneClassByItsId) {
  registerTestServer();
  // A class ID is accepted in lower case; removing it leaves ServerTest.FrameTest unable to
  // activate while ServerTest.ChildTest still works, so exactly one entry goes.
  const RunResult removed = run({"--unregister", "{0e3a7b52-8c41-4f6d-a2b9-5d7c1e0f9a34}"});
  EXPECT_EQ(removed.status, 0);
  EXPECT_EQ(removed.output, "unregistered {0e3a7b52-8c41-4f6d-a2b9-5d7c1e0f9a34} for the current user in " +
                                userRegistry().string() + " (from the registry alone: 1 entry removed)\n");
  EXPECT_EQ(run({"ServerTest.FrameTest", "Name"}).status, 2);
  EXPECT_EQ(run({"ServerTest.ChildTest", "Text=\"ainda aqui\""}).status, 0);
}

TEST_F(HostProgram, RegistersForEveryUserWithMachine) {
  // The test module moves the machine's root into the test's folder when told to; the product has no such
  // switch.
  const fs::path machine = config_ / "machine/HKEY_LOCAL_MACHINE.reg";
  const EnvChanges env{{"NVS_TEST_MACHINE_REGISTRY", machine.string()}};
  // NVS_TEST_MACHINE_REGISTRY moves the machine root, so --machine writes that file and never
  // creates the per-user one; --machine is also accepted after the module.
  const RunResult registered = run({"--register", "--machine", NVS_SERVER_TESTMODULE}, env);
  EXPECT_EQ(registered.status, 0);
  EXPECT_EQ(registered.output, std::string("registered ") + NVS_SERVER_TESTMODULE + " for all users in " +
                                   machine.string() + "\n");
  EXPECT_TRUE(contains(nvs::test::ReadFileBytes(machine), "ServerTest.FrameTest"));
  EXPECT_FALSE(fs::exists(userRegistry()));
  const RunResult removed = run({"--unregister", NVS_SERVER_TESTMODULE, "--machine"}, env);
  EXPECT_EQ(removed.status, 0);
  EXPECT_FALSE(contains(nvs::test::ReadFileBytes(machine), "ServerTest.FrameTest"));
}

} // namespace
