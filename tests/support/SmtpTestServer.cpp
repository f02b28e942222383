// Starts and stops the aiosmtpd test server and reads back what it recorded.
// The server is Debian's package under /usr/bin/python3, never whichever python3 comes first on PATH.
#include "support/SmtpTestServer.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Passed to posix_spawn so that the child inherits the test process's environment unchanged.
extern char** environ;

namespace nvs::test {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string readText(const fs::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Blank lines are dropped, so a trailing newline does not add an entry to the counts taken from
// these logs.
std::vector<std::string> readLines(const fs::path& aPath) {
  std::vector<std::string> lines;
  std::istringstream in(readText(aPath));
  for (std::string line; std::getline(in, line);)
    if (!line.empty())
      lines.push_back(line);
  return lines;
}

} // namespace

// Copies the certificate and its private key as PEM into otherwise default options.
SmtpServerOptions TlsServerOptions(const platform::crypto::Certificate& aCertificate) {
  SmtpServerOptions options;
  options.certificatePem = aCertificate.pem();
  options.privateKeyPem = Bytes(aCertificate.privateKeyPem().view());
  return options;
}

// Writes the credentials file, builds the script's arguments from the options, spawns it with its
// output in server.log, and then waits for the port file that the script writes once it is
// listening.
SmtpTestServer::SmtpTestServer(SmtpServerOptions aOptions) {
  const fs::path record = dir_ / "record";
  fs::create_directory(record);
  const fs::path portFile = dir_ / "port";
  // User and password go on two lines, with no newline after the password.
  WriteFileBytes(dir_ / "credentials", aOptions.user + "\n" + aOptions.password);
  std::vector<std::string> args = {"/usr/bin/python3",  NVS_SOURCE_DIR "/tests/support/smtp_test_server.py",
                                   "--record",          record.string(),
                                   "--port-file",       portFile.string(),
                                   "--credentials",     (dir_ / "credentials").string(),
                                   "--auth-failure",    aOptions.authFailure,
                                   "--fail-data-times", std::to_string(aOptions.failDataTimes),
                                   "--drop-after-ehlo", std::to_string(aOptions.dropAfterEhlo)};
  // Each Tls value maps to one --mode argument.
  switch (aOptions.tls) {
  case SmtpServerOptions::Tls::StartTls:
    args.insert(args.end(), {"--mode", "starttls"});
    break;
  case SmtpServerOptions::Tls::Implicit:
    args.insert(args.end(), {"--mode", "implicit"});
    break;
  case SmtpServerOptions::Tls::None:
    args.insert(args.end(), {"--mode", "plain"});
    break;
  }
  // The certificate and key are written to files only for the TLS modes, because the script takes
  // them by path.
  if (aOptions.tls != SmtpServerOptions::Tls::None) {
    WriteFileBytes(dir_ / "server.pem", aOptions.certificatePem);
    WriteFileBytes(dir_ / "server.key", aOptions.privateKeyPem);
    args.insert(args.end(),
                {"--cert", (dir_ / "server.pem").string(), "--key", (dir_ / "server.key").string()});
  }
  if (!aOptions.offerStartTls)
    args.push_back("--no-starttls");
  if (aOptions.authRequired)
    args.push_back("--auth-required");
  if (aOptions.cramMd5)
    args.push_back("--cram");

  // argv points into the strings held by args, so args must stay alive until posix_spawn returns;
  // the trailing nullptr ends the list.
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string logPath = (dir_ / "server.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, stdout is opened on server.log and stderr is then duplicated onto it, so both
  // streams land in the log that the errors below quote.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    throw std::runtime_error("could not start /usr/bin/python3 for the SMTP test server");

  // Polls every 20 ms for up to 20 s; the port file appearing is the only sign that the server is
  // ready.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(portFile)) {
    int status = 0;
    // A child that exits before writing the port file is reaped here, and its log becomes the
    // exception text.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("the SMTP test server stopped: " + readText(logPath));
    }
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("the SMTP test server did not start: " + readText(logPath));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // std::stoi skips leading whitespace and stops at the first non-digit, so a trailing newline in
  // the file is tolerated.
  port_ = static_cast<uint16_t>(std::stoi(readText(portFile)));
}

// Asks with SIGTERM and waits up to 250 × 20 ms = 5 s, then sends SIGKILL and waits blocking, so
// the child is reaped on both paths.
SmtpTestServer::~SmtpTestServer() {
  if (pid_ <= 0)
    return;
  kill(pid_, SIGTERM);
  for (int i = 0; i < 250; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
}

// Each mail is recorded as a .json summary with an .eml file of the same stem; sorting the paths
// makes the order follow the file names, and each part's content is read from the file named in
// its "file" field.
std::vector<ReceivedMail> SmtpTestServer::messages() const {
  std::vector<fs::path> summaries;
  for (const auto& entry : fs::directory_iterator(dir_ / "record"))
    if (entry.path().extension() == ".json")
      summaries.push_back(entry.path());
  std::sort(summaries.begin(), summaries.end());
  std::vector<ReceivedMail> mails;
  for (const fs::path& path : summaries) {
    const nlohmann::json j = nlohmann::json::parse(readText(path));
    ReceivedMail mail;
    mail.mailFrom = j["mail_from"];
    mail.rcptTos = j["rcpt_tos"].get<std::vector<std::string>>();
    mail.tls = j["tls"];
    mail.login = j["login"];
    mail.subject = j["subject"];
    mail.from = j["from"];
    mail.to = j["to"];
    mail.cc = j["cc"];
    mail.hasBccHeader = j["has_bcc_header"];
    mail.date = j["date"];
    mail.messageId = j["message_id"];
    mail.contentType = j["content_type"];
    mail.contentTypeHeader = j["content_type_header"];
    mail.defects = j["defects"].get<std::vector<std::string>>();
    for (const auto& p : j["parts"])
      mail.parts.push_back({p["content_type"], p["charset"], p["filename"], p["disposition"],
                            p["transfer_encoding"], readText(p["file"].get<std::string>())});
    // Works on a copy, so path itself keeps its .json extension.
    fs::path raw = path;
    mail.raw = readText(raw.replace_extension(".eml"));
    mails.push_back(std::move(mail));
  }
  return mails;
}

// One entry per non-empty line of auth.log; a missing log gives an empty list.
std::vector<std::string> SmtpTestServer::authAttempts() const {
  return readLines(dir_ / "record" / "auth.log");
}

// Counts the non-empty lines of connections.log, giving 0 when the file is absent.
int SmtpTestServer::connections() const {
  return static_cast<int>(readLines(dir_ / "record" / "connections.log").size());
}

} // namespace nvs::test
