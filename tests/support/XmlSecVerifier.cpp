// Runs xmlsec1 as a child process (posix_spawn, no shell) and collects its output through a pipe.
#include "support/XmlSecVerifier.h"

#include "support/TempDir.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

extern char** environ;

namespace nvs::test {

XmlSecOutcome XmlSecVerify(const std::string& aSignedXml, const std::vector<std::string>& aArguments) {
  // The folder and its copy of the signed text are removed when the function returns.
  TempDir folder;
  const std::filesystem::path file = folder / "signed.xml";
  WriteFileBytes(file, aSignedXml);

  std::vector<std::string> words = {"/usr/bin/xmlsec1", "--verify"};
  words.insert(words.end(), aArguments.begin(), aArguments.end());
  words.push_back(file.string());
  // argv points into the strings in words, so words must stay alive until posix_spawn has run.
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  std::array<int, 2> pipeEnds{};
  if (pipe(pipeEnds.data()) != 0)
    return {false, "pipe failed"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdout and stderr both go into the pipe, and the child closes its copy of the read end.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end before reading; otherwise read would never see end of file
  // while this process still holds a writer.
  close(pipeEnds[1]);
  XmlSecOutcome outcome;
  std::array<char, 4096> buffer{};
  for (ssize_t got; (got = read(pipeEnds[0], buffer.data(), buffer.size())) > 0;)
    outcome.output.append(buffer.data(), static_cast<std::size_t>(got));
  close(pipeEnds[0]);
  // Checked only after reading: if the spawn failed, no writer is left, so the read loop ends at
  // once.
  if (spawned != 0)
    return {false, "xmlsec1 could not be started"};
  int status = 0;
  waitpid(child, &status, 0);
  // Verification needs both a zero exit status and "OK" somewhere in the output.
  outcome.verified = WIFEXITED(status) && WEXITSTATUS(status) == 0 && outcome.output.find("OK") != std::string::npos;
  return outcome;
}

} // namespace nvs::test
