// Our SMTP client: one session over a TCP socket, in clear, in implicit TLS or upgraded with STARTTLS.
// Connecting, logging in and sending are separate steps, so that callers can repeat each one on its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nvs::platform::smtp {

enum class TlsMode {
  None,             // the whole session in clear
  Implicit,         // TLS from the first byte (usually port 465)
  StartTlsRequired, // STARTTLS, and fail when the server does not offer it
  StartTlsIfOffered // STARTTLS when the server offers it, else stay in clear
};

enum class AuthMechanism { Plain, Login, CramMd5 };

struct SmtpSettings {
  std::string host;
  int port = 25;
  TlsMode tls = TlsMode::StartTlsRequired;
  /// Bounds the connect and every wait for the server (inactivity, not the whole session).
  std::chrono::milliseconds timeout{15000};
  /// The name given in EHLO; empty means the local host name.
  std::string heloName;
  /// Mechanisms in order of preference; the first one the server offers is used.
  std::vector<AuthMechanism> mechanisms{AuthMechanism::Login, AuthMechanism::Plain};
};

enum class SmtpErrorKind {
  Resolve,              // host name unknown
  Connect,              // TCP connect refused or unreachable
  Timeout,              // no answer within the time-out
  ConnectionClosed,     // the server closed the connection, or none is open
  Tls,                  // TLS handshake or record failure
  CertificateUntrusted, // the server certificate or host name did not verify
  StartTlsUnavailable,  // TLS required and the server does not offer STARTTLS
  PasswordWithoutTls,   // a login was asked on a connection without TLS
  NoAuthMechanism,      // the server offers none of the allowed mechanisms
  ServerReply,          // the server refused a command; the message is its reply
  InvalidAddress,       // an address that cannot be written into a command
  Protocol              // an answer that does not follow RFC 5321, or a misuse of the client
};

/// A failure of the session. For ServerReply the message is the server's reply ("535 5.7.8 ..."), so callers
/// can match the server's words; the other kinds carry our own English text with the library detail.
class SmtpError : public std::runtime_error {
public:
  SmtpError(SmtpErrorKind aKind, const std::string& aMessage, int aReplyCode = 0)
      : std::runtime_error(aMessage), kind_(aKind), replyCode_(aReplyCode) {}
  SmtpErrorKind kind() const noexcept { return kind_; }
  int replyCode() const noexcept { return replyCode_; }

private:
  SmtpErrorKind kind_;
  int replyCode_;
};

/// The envelope of one message: the reverse path (may be empty: the null sender) and every recipient, the
/// blind copies included.
struct Envelope {
  std::string from;
  std::vector<std::string> recipients;
};

/// The server's certificate and host name are always verified, against the one trust provider of the crypto
/// layer (OpenSSL's default verify paths plus the certificate store's ROOT anchors); nothing turns that off.
class SmtpClient {
public:
  explicit SmtpClient(SmtpSettings aSettings);
  ~SmtpClient();
  SmtpClient(const SmtpClient&) = delete;
  SmtpClient& operator=(const SmtpClient&) = delete;

  /// Opens the connection: TCP, TLS when implicit, the greeting, EHLO (HELO when EHLO is refused) and
  /// STARTTLS as the settings ask. A session still open is closed first.
  void connect();
  /// Authenticates. Refuses to send credentials unless the session runs over TLS.
  void login(std::string_view aUser, std::string_view aPassword);
  /// One mail transaction: MAIL, RCPT for each recipient, DATA with dot-stuffing. aMessage is the whole
  /// RFC 5322 message with CR LF line ends.
  void send(const Envelope& aEnvelope, std::string_view aMessage);
  /// QUIT and close; never fails (a session that is already gone is simply dropped).
  void quit() noexcept;

  bool connected() const;
  bool tlsActive() const;
  /// The extensions the server announced in its last EHLO reply, upper-cased keywords with their arguments.
  const std::vector<std::string>& extensions() const;

private:
  struct Session;
  SmtpSettings settings_;
  std::unique_ptr<Session> session_;
};

} // namespace nvs::platform::smtp
