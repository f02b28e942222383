// The SMTP client against a real server (aiosmtpd on 127.0.0.1): TLS modes, mechanisms, verification,
// refusals carrying the server's reply, time-outs, and a send repeated on the same session.
#include "platform/smtp/SmtpClient.h"

#include "platform/smtp/MimeMessage.h"
#include "platform/crypto/CertStore.h"
#include "support/SmtpTestServer.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>

namespace nvs::platform::smtp {
namespace {

using test::SmtpServerOptions;
using test::SmtpTestServer;

/// A test CA trusted through the certificate store's ROOT folder, and a server certificate it issued.
class SmtpClientTest : public ::testing::Test {
protected:
  // Points the certificate store at a temporary folder and puts the test CA in it, so verification
  // depends only on this test's files. The destructor clears the root again for later tests.
  SmtpClientTest() {
    crypto::setCertStoreRoot(store_.path());
    pki_.trustIn(store_.path());
  }
  ~SmtpClientTest() override { crypto::setCertStoreRoot({}); }

  // Members are initialised in declaration order, so pki_ is built before serverCertificate_ is
  // taken from it; swapping the two would read pki_ before it exists.
  test::TempDir store_;
  test::TestPki pki_;
  crypto::Certificate serverCertificate_ = pki_.serverCertificate();

  // Options for a server that presents the certificate issued by the trusted test CA.
  SmtpServerOptions serverOptions() const { return test::TlsServerOptions(serverCertificate_); }
  SmtpSettings clientSettings(const SmtpTestServer& aServer, TlsMode aTls) const {
    SmtpSettings settings;
    settings.host = "127.0.0.1";
    settings.port = aServer.port();
    settings.tls = aTls;
    // A 5-second limit keeps a hung exchange from stalling the suite.
    settings.timeout = std::chrono::milliseconds(5000);
    return settings;
  }
  static std::string sampleMessage(const std::string& aBody) {
    MimeMessage m;
    m.from = {"", "nfe@empresa.com.br"};
    m.to = {{"", "cliente@exemplo.com.br"}};
    m.subject = "Teste";
    m.body = aBody;
    return writeMime(m);
  }
};

// Runs the action and returns the kind of SmtpError it throws, copying the text into aMessage when
// one is given. Other exceptions propagate. If nothing is thrown, the test is failed and Protocol
// is returned only so that there is a value.
SmtpErrorKind kindOf(const std::function<void()>& aAction, std::string* aMessage = nullptr) {
  try {
    aAction();
  } catch (const SmtpError& e) {
    if (aMessage)
      *aMessage = e.what();
    return e.kind();
  }
  ADD_FAILURE() << "no SmtpError";
  return SmtpErrorKind::Protocol;
}

TEST_F(SmtpClientTest, SendsOverStartTlsWithEachMechanism) {
  SmtpServerOptions options = serverOptions();
  // CRAM-MD5 is turned on in the test server so that all three mechanisms can be tried.
  options.cramMd5 = true;
  SmtpTestServer server(options);
  const struct {
    AuthMechanism mechanism;
    const char* logged;
  } cases[] = {{AuthMechanism::Login, "LOGIN ok"},
               {AuthMechanism::Plain, "PLAIN ok"},
               {AuthMechanism::CramMd5, "CRAM-MD5 ok"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    SmtpSettings settings = clientSettings(server, TlsMode::StartTlsRequired);
    // Limiting the client to one mechanism makes the server's last logged attempt name that
    // mechanism.
    settings.mechanisms = {c.mechanism};
    SmtpClient client(settings);
    client.connect();
    EXPECT_TRUE(client.tlsActive());
    client.login(options.user, options.password);
    // A line that begins with a dot must survive the end-of-data marker.
    client.send({"nfe@empresa.com.br", {"cliente@exemplo.com.br"}}, sampleMessage(".\r\n..dois pontos\r\n"));
    client.quit();
    // After quit, the client reports itself disconnected.
    EXPECT_FALSE(client.connected());
    EXPECT_EQ(server.authAttempts().back(), c.logged);
  }
  const auto mails = server.messages();
  // One message per mechanism. The server undoes the dot-stuffing, so the stored body must match
  // what was sent.
  ASSERT_EQ(mails.size(), 3u);
  for (const auto& mail : mails) {
    EXPECT_TRUE(mail.tls);
    EXPECT_EQ(mail.rcptTos, std::vector<std::string>{"cliente@exemplo.com.br"});
    ASSERT_EQ(mail.parts.size(), 1u);
    EXPECT_EQ(mail.parts[0].data, ".\r\n..dois pontos\r\n");
  }
}

TEST_F(SmtpClientTest, SendsOverImplicitTls) {
  SmtpServerOptions options = serverOptions();
  options.tls = SmtpServerOptions::Tls::Implicit;
  SmtpTestServer server(options);
  SmtpClient client(clientSettings(server, TlsMode::Implicit));
  client.connect();
  client.login(options.user, options.password);
  // The two envelope recipients must both arrive, in order.
  client.send({"a@b.com", {"c@d.com", "e@f.com"}}, sampleMessage("x"));
  client.quit();
  const auto mails = server.messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].rcptTos, (std::vector<std::string>{"c@d.com", "e@f.com"}));
  // The server records which user logged in.
  EXPECT_EQ(mails[0].login, options.user);
}

TEST_F(SmtpClientTest, RefusesAServerItCannotVerify) {
  // A second CA, which the store does not trust, issues the server's certificate.
  const test::TestPki other("Another Test CA");
  SmtpTestServer server(test::TlsServerOptions(other.serverCertificate()));
  SmtpClient client(clientSettings(server, TlsMode::StartTlsRequired));
  std::string message;
  EXPECT_EQ(kindOf([&] { client.connect(); }, &message), SmtpErrorKind::CertificateUntrusted);
  // The error text carries the verifier's own reason.
  EXPECT_NE(message.find("unable to get local issuer certificate"), std::string::npos) << message;
  EXPECT_FALSE(client.connected());
  // The client never reaches login, so the server sees no attempt.
  EXPECT_TRUE(server.authAttempts().empty());
}

TEST_F(SmtpClientTest, NeverSendsThePasswordInClear) {
  SmtpServerOptions options = serverOptions();
  // The server offers no STARTTLS and accepts mail without a login.
  options.offerStartTls = false;
  options.authRequired = false;
  SmtpTestServer server(options);

  SmtpClient required(clientSettings(server, TlsMode::StartTlsRequired));
  // With STARTTLS required, its absence ends the connection with StartTlsUnavailable instead of
  // continuing in clear.
  EXPECT_EQ(kindOf([&] { required.connect(); }), SmtpErrorKind::StartTlsUnavailable);

  SmtpClient ifOffered(clientSettings(server, TlsMode::StartTlsIfOffered));
  ifOffered.connect();
  EXPECT_FALSE(ifOffered.tlsActive());
  // In IfOffered mode the session goes on without TLS, but login refuses before any credentials
  // are sent.
  EXPECT_EQ(kindOf([&] { ifOffered.login(options.user, options.password); }),
            SmtpErrorKind::PasswordWithoutTls);
  // A server that needs no login still takes the message in clear.
  ifOffered.send({"a@b.com", {"c@d.com"}}, sampleMessage("sem TLS"));
  ifOffered.quit();
  // No AUTH ever reached the server.
  EXPECT_TRUE(server.authAttempts().empty());
  EXPECT_EQ(server.messages().size(), 1u);
}

TEST_F(SmtpClientTest, FailuresCarryTheServersReply) {
  SmtpTestServer server(serverOptions());
  SmtpClient client(clientSettings(server, TlsMode::StartTlsRequired));
  client.connect();
  std::string message;
  EXPECT_EQ(kindOf([&] { client.login("usuario@empresa.com.br", "errada"); }, &message),
            SmtpErrorKind::ServerReply);
  // The message is exactly the server's reply line, code and text, with no CRLF.
  EXPECT_EQ(message, "535 5.7.8 Username and Password not accepted");
  // The session survives a refusal: the server's rule for mail without a login shows next.
  EXPECT_EQ(kindOf(
                [&] {
                  client.send({"a@b.com", {"c@d.com"}}, sampleMessage("x"));
                },
                &message),
            SmtpErrorKind::ServerReply);
  // Only the reply code is checked: without a login the server refuses mail with 530.
  EXPECT_EQ(message.substr(0, 4), "530 ");
  // Neither refusal closed the session.
  EXPECT_TRUE(client.connected());
}

TEST_F(SmtpClientTest, RepeatsASendOnTheSameSession) {
  SmtpServerOptions options = serverOptions();
  // The server fails the first DATA with a temporary reply and accepts the next one.
  options.failDataTimes = 1;
  SmtpTestServer server(options);
  SmtpClient client(clientSettings(server, TlsMode::StartTlsRequired));
  client.connect();
  client.login(options.user, options.password);
  std::string message;
  EXPECT_EQ(kindOf(
                [&] {
                  client.send({"a@b.com", {"c@d.com"}}, sampleMessage("x"));
                },
                &message),
            SmtpErrorKind::ServerReply);
  EXPECT_EQ(message, "451 4.3.0 Temporary failure, try again");
  // The repeat runs on the same session, giving one stored message over a single connection.
  client.send({"a@b.com", {"c@d.com"}}, sampleMessage("x"));
  EXPECT_EQ(server.messages().size(), 1u);
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(SmtpClientTest, RejectsAddressesThatWouldChangeTheCommand) {
  SmtpTestServer server(serverOptions());
  SmtpClient client(clientSettings(server, TlsMode::StartTlsRequired));
  client.connect();
  // A recipient carrying CRLF and a second command, one with a stray '<', and an empty one must
  // each be refused before going out as a command.
  for (const std::string& bad :
       {std::string("a@b.com>\r\nRCPT TO:<x@y.com"), std::string("a<b@c.com"), std::string()}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(kindOf([&] {
                client.send({"a@b.com", {bad}}, sampleMessage("x"));
              }),
              SmtpErrorKind::InvalidAddress);
  }
  // An empty recipient list is a Protocol error, not InvalidAddress.
  EXPECT_EQ(kindOf([&] { client.send({"a@b.com", {}}, sampleMessage("x")); }), SmtpErrorKind::Protocol);
}

/// A TCP listener on 127.0.0.1 that accepts and then says nothing.
class SilentListener {
public:
  // The address is zero-initialised, so the port is 0 and the kernel picks a free one, which
  // getsockname reads back. Connections complete through the listen backlog of 4 without accept
  // ever being called, so a client connects but never gets a greeting.
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t length = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
  }
  // Closing the socket frees the port, which the refused-connection check below relies on.
  ~SilentListener() { ::close(fd_); }
  uint16_t port() const { return port_; }

private:
  int fd_;
  uint16_t port_;
};

TEST(SmtpClientNetwork, TimesOutAndReportsRefusedConnections) {
  SmtpSettings settings;
  settings.host = "127.0.0.1";
  settings.timeout = std::chrono::milliseconds(300);
  {
    SilentListener silent;
    settings.port = silent.port();
    SmtpClient client(settings);
    const auto start = std::chrono::steady_clock::now();
    // No greeting arrives, so connect must give up after the 300 ms limit, well under the 5-second
    // bound checked next.
    EXPECT_EQ(kindOf([&] { client.connect(); }), SmtpErrorKind::Timeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The same silence in the middle of a TLS handshake.
    SmtpSettings tls = settings;
    tls.tls = TlsMode::Implicit;
    SmtpClient handshake(tls);
    // Implicit TLS starts the handshake at once; the silent peer stalls it, and the same timeout
    // applies.
    EXPECT_EQ(kindOf([&] { handshake.connect(); }), SmtpErrorKind::Timeout);
  }
  // The listener is gone: nothing answers on that port any more.
  SmtpClient refused(settings);
  std::string message;
  // The refused connect's message names the host and port it tried.
  EXPECT_EQ(kindOf([&] { refused.connect(); }, &message), SmtpErrorKind::Connect);
  EXPECT_NE(message.find("127.0.0.1:" + std::to_string(settings.port)), std::string::npos) << message;
}

} // namespace
} // namespace nvs::platform::smtp
