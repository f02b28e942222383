// A real SMTP server for tests: Debian's aiosmtpd under /usr/bin/python3 on an ephemeral 127.0.0.1 port,
// with STARTTLS or implicit TLS and AUTH as asked, and the messages it accepted read back from its folder.
#pragma once

#include "platform/crypto/Certificate.h"
#include "support/TempDir.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace nvs::test {

struct SmtpServerOptions {
  enum class Tls { StartTls, Implicit, None };
  Tls tls = Tls::StartTls;
  /// With Tls::StartTls: whether STARTTLS is offered (and then required before any mail command).
  bool offerStartTls = true;
  bool authRequired = true;
  std::string user = "usuario@empresa.com.br";
  std::string password = "s3nh@-Secreta";
  /// The reply to a refused login.
  std::string authFailure = "535 5.7.8 Username and Password not accepted";
  bool cramMd5 = false;
  /// The first this many messages are refused after DATA with a 451 reply.
  int failDataTimes = 0;
  /// The first this many connections are closed by the server right after its EHLO reply.
  int dropAfterEhlo = 0;
  std::string certificatePem;
  std::string privateKeyPem;
};

/// Options for a server with STARTTLS and AUTH required that presents aCertificate (which holds its key).
SmtpServerOptions TlsServerOptions(const platform::crypto::Certificate& aCertificate);

/// One message part as Python's email package decoded it.
struct ReceivedPart {
  std::string contentType;
  std::string charset;
  std::string fileName;
  std::string disposition;
  std::string transferEncoding;
  std::string data; // the decoded payload
};

struct ReceivedMail {
  std::string mailFrom;
  std::vector<std::string> rcptTos;
  bool tls = false;
  std::string login;
  std::string subject; // decoded
  std::string from, to, cc;
  bool hasBccHeader = false;
  std::string date;
  std::string messageId;
  std::string contentType;
  std::string contentTypeHeader;
  std::vector<std::string> defects;
  std::vector<ReceivedPart> parts;
  std::string raw; // the message as received
};

class SmtpTestServer {
public:
  explicit SmtpTestServer(SmtpServerOptions aOptions);
  ~SmtpTestServer();
  SmtpTestServer(const SmtpTestServer&) = delete;
  SmtpTestServer& operator=(const SmtpTestServer&) = delete;

  uint16_t port() const { return port_; }
  /// Every message accepted so far, in order.
  std::vector<ReceivedMail> messages() const;
  /// The logins tried, one line each: mechanism and "ok" or "refused".
  std::vector<std::string> authAttempts() const;
  /// The number of connections the server accepted.
  int connections() const;

private:
  TempDir dir_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

} // namespace nvs::test
