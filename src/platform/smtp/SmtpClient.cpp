// Our SMTP client (RFC 5321) with STARTTLS (RFC 3207), implicit TLS (RFC 8314) and AUTH (RFC 4954).
// Blocking sockets with kernel time-outs keep every wait bounded without an event loop of our own.
#include "platform/smtp/SmtpClient.h"

#include "base/nvsBase64.h"
#include "platform/crypto/Trust.h"
#include "platform/smtp/detail/handles.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace nvs::platform::smtp {
namespace {

using detail::OpenSslErrorScope;

// RFC 5321 allows 512 octets per reply line; a little slack tolerates servers that exceed it, and the bound
// keeps a hostile server from growing our buffer without end.
constexpr std::size_t kMaxReplyLine = 8192;
constexpr int kMaxReplyLines = 200;
constexpr std::size_t kMaxReplyInMessage = 512;

/// Writing to a socket whose peer has gone raises SIGPIPE, which would end the host process. OpenSSL writes
/// with write(2), which has no MSG_NOSIGNAL, so the signal is blocked on this thread for the call and a
/// SIGPIPE it raised is taken off the queue before the old mask returns (the process-wide disposition is
/// never changed).
class SigpipeGuard {
public:
  SigpipeGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeGuard() {
    if (!wasPending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        timespec now{0, 0};
        sigtimedwait(&pipe_, nullptr, &now);
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
  sigset_t pipe_;
  sigset_t old_;
  bool wasPending_ = false;
};

/// A string that holds a secret (password, SASL response): wiped before its memory is released.
class WipedString {
public:
  WipedString() = default;
  explicit WipedString(std::string aValue) : value_(std::move(aValue)) {}
  ~WipedString() { OPENSSL_cleanse(value_.data(), value_.size()); }
  WipedString(const WipedString&) = delete;
  WipedString& operator=(const WipedString&) = delete;
  const std::string& str() const { return value_; }

private:
  std::string value_;
};

std::string upper(std::string aText) {
  for (char& c : aText)
    if (c >= 'a' && c <= 'z')
      c = char(c - 'a' + 'A');
  return aText;
}

/// Server text as it may appear inside an error message: control characters become "?", and the length
/// is bounded.
std::string printable(std::string_view aText) {
  std::string out;
  for (char c : aText.substr(0, kMaxReplyInMessage)) {
    const auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7F) ? '?' : c;
  }
  return out;
}

std::string errnoText(int aError) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in the buffer.
  return strerror_r(aError, buffer, sizeof buffer);
}

std::string endpoint(const SmtpSettings& aSettings) {
  return aSettings.host + ":" + std::to_string(aSettings.port);
}

bool isIpLiteral(const std::string& aHost) {
  in6_addr v6{};
  in_addr v4{};
  return inet_pton(AF_INET, aHost.c_str(), &v4) == 1 || inet_pton(AF_INET6, aHost.c_str(), &v6) == 1;
}

/// An address may go into MAIL or RCPT only when it cannot end the command or its angle brackets early.
void checkAddress(const std::string& aAddress, bool aMayBeEmpty) {
  const bool bad = (aAddress.empty() && !aMayBeEmpty) || aAddress.size() > 998 ||
                   std::any_of(aAddress.begin(), aAddress.end(), [](char c) {
                     const auto u = static_cast<unsigned char>(c);
                     return u < 0x20 || u == 0x7F || c == '<' || c == '>';
                   });
  if (bad)
    throw SmtpError(SmtpErrorKind::InvalidAddress, "Invalid e-mail address: \"" + printable(aAddress) + "\"");
}

/// The message with CR LF line ends and every line that begins with "." doubled (RFC 5321, 4.5.2), ended
/// by the lone "." that closes DATA.
std::string dotStuffed(std::string_view aMessage) {
  std::string out;
  out.reserve(aMessage.size() + aMessage.size() / 64 + 8);
  bool lineStart = true;
  for (std::size_t i = 0; i < aMessage.size(); ++i) {
    const char c = aMessage[i];
    if (lineStart && c == '.')
      out += '.';
    lineStart = false;
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < aMessage.size() && aMessage[i + 1] == '\n')
        ++i;
      out += "\r\n";
      lineStart = true;
      continue;
    }
    out += c;
  }
  if (!lineStart)
    out += "\r\n";
  out += ".\r\n";
  return out;
}

std::string localHeloName(int aSocket) {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) == 0) {
    const std::string host = name;
    const bool usable = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
             c == '.';
    });
    if (usable)
      return host;
  }
  // Without a usable host name, the address literal of our end of the connection (RFC 5321, 4.1.3).
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  char text[INET6_ADDRSTRLEN] = {};
  if (getsockname(aSocket, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
    if (local.ss_family == AF_INET &&
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&local)->sin_addr, text, sizeof text))
      return std::string("[") + text + "]";
    if (local.ss_family == AF_INET6 &&
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&local)->sin6_addr, text, sizeof text))
      return std::string("[IPv6:") + text + "]";
  }
  return "localhost";
}

const char* mechanismName(AuthMechanism aMechanism) {
  switch (aMechanism) {
  case AuthMechanism::Plain:
    return "PLAIN";
  case AuthMechanism::Login:
    return "LOGIN";
  case AuthMechanism::CramMd5:
    return "CRAM-MD5";
  }
  return "";
}

struct Reply {
  int code = 0;
  std::vector<std::string> lines; // the text after each "ddd-" or "ddd "

  /// The reply as one line, "535 5.7.8 Username and Password not accepted", for error messages.
  std::string describe() const {
    std::string text = std::to_string(code);
    for (const std::string& line : lines)
      if (!line.empty())
        text += " " + line;
    return printable(text);
  }
};

} // namespace

struct SmtpClient::Session {
  explicit Session(const SmtpSettings& aSettings) : settings(aSettings) {}
  ~Session() {
    ssl.reset(); // the SSL object only borrows the descriptor (SSL_set_fd uses BIO_NOCLOSE)
    if (fd >= 0)
      ::close(fd);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const SmtpSettings& settings;
  int fd = -1;
  detail::SslCtxPtr ctx;
  detail::SslPtr ssl;
  std::string input; // bytes received and not yet consumed
  std::vector<std::string> extensions;
  bool broken = false;          // an I/O failure left the dialogue in an unknown state
  bool transactionOpen = false; // a MAIL transaction began and did not finish

  [[noreturn]] void fail(SmtpErrorKind aKind, const std::string& aMessage) {
    broken = true;
    throw SmtpError(aKind, aMessage);
  }

  [[noreturn]] void failIo(int aError, const char* aWhat) {
    if (aError == EAGAIN || aError == EWOULDBLOCK)
      fail(SmtpErrorKind::Timeout, std::string("Timed out ") + aWhat + " " + endpoint(settings) + " after " +
                                       std::to_string(settings.timeout.count()) + " ms");
    if (aError == 0 || aError == EPIPE || aError == ECONNRESET)
      fail(SmtpErrorKind::ConnectionClosed, "The server " + endpoint(settings) + " closed the connection");
    fail(SmtpErrorKind::Connect,
         std::string("Error ") + aWhat + " " + endpoint(settings) + ": " + errnoText(aError));
  }

  void openSocket() {
    if (settings.port < 1 || settings.port > 65535)
      fail(SmtpErrorKind::Connect, "Invalid port number " + std::to_string(settings.port));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(settings.port);
    const int rc = getaddrinfo(settings.host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0 || found == nullptr)
      fail(SmtpErrorKind::Resolve, "Could not resolve host name \"" + printable(settings.host) +
                                       "\": " + (rc == EAI_SYSTEM ? errnoText(errno) : gai_strerror(rc)));
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(found, freeaddrinfo);
    int lastError = 0;
    for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
      lastError = tryConnect(*at);
      if (lastError == 0)
        return;
    }
    if (lastError == ETIMEDOUT)
      fail(SmtpErrorKind::Timeout, "Timed out connecting to " + endpoint(settings) + " after " +
                                       std::to_string(settings.timeout.count()) + " ms");
    fail(SmtpErrorKind::Connect, "Could not connect to " + endpoint(settings) + ": " + errnoText(lastError));
  }

  /// One address: 0 and fd set on success, else the errno of the failure.
  int tryConnect(const addrinfo& aAddress) {
    const int s = ::socket(aAddress.ai_family, aAddress.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                           aAddress.ai_protocol);
    if (s < 0)
      return errno;
    int error = 0;
    if (::connect(s, aAddress.ai_addr, aAddress.ai_addrlen) != 0) {
      error = errno;
      if (error == EINPROGRESS) {
        pollfd p{s, POLLOUT, 0};
        const int waitMs = settings.timeout.count() > 0 ? int(settings.timeout.count()) : -1;
        int ready;
        do
          ready = ::poll(&p, 1, waitMs);
        while (ready < 0 && errno == EINTR);
        socklen_t length = sizeof error;
        if (ready == 0)
          error = ETIMEDOUT;
        else if (ready < 0)
          error = errno;
        else if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
          error = errno;
      }
    }
    if (error != 0) {
      ::close(s);
      return error;
    }
    // Back to blocking; the kernel time-outs bound every later read and write, TLS included.
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) & ~O_NONBLOCK);
    timeval limit{};
    if (settings.timeout.count() > 0) {
      limit.tv_sec = settings.timeout.count() / 1000;
      limit.tv_usec = (settings.timeout.count() % 1000) * 1000;
    }
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    fd = s;
    return 0;
  }

  void startTls() {
    OpenSslErrorScope errors;
    ctx.reset(SSL_CTX_new(TLS_client_method()));
    if (!ctx)
      fail(SmtpErrorKind::Tls, "Could not create a TLS context: " + OpenSslErrorScope::drain());
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    // The shared store: the context takes a reference of its own, ours goes at the end of the scope.
    const crypto::TrustStorePtr anchors = crypto::acquireTrustStore();
    SSL_CTX_set1_cert_store(ctx.get(), anchors.get());
    ssl.reset(SSL_new(ctx.get()));
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1)
      fail(SmtpErrorKind::Tls, "Could not set up TLS: " + OpenSslErrorScope::drain());
    if (isIpLiteral(settings.host)) {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), settings.host.c_str());
    } else {
      SSL_set_tlsext_host_name(ssl.get(), settings.host.c_str());
      SSL_set1_host(ssl.get(), settings.host.c_str());
    }
    int rc;
    {
      SigpipeGuard guard;
      rc = SSL_connect(ssl.get());
    }
    if (rc != 1) {
      const int savedErrno = errno;
      const long verified = SSL_get_verify_result(ssl.get());
      if (verified != X509_V_OK)
        fail(SmtpErrorKind::CertificateUntrusted,
             "The certificate of " + endpoint(settings) +
                 " could not be verified: " + X509_verify_cert_error_string(verified));
      // A kernel time-out shows as a want-read (or a bare syscall failure) with EAGAIN.
      const int reason = SSL_get_error(ssl.get(), rc);
      const bool waiting =
          reason == SSL_ERROR_SYSCALL || reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE;
      if (waiting && (savedErrno == EAGAIN || savedErrno == EWOULDBLOCK))
        failIo(savedErrno, "in the TLS handshake with");
      std::string detail = OpenSslErrorScope::drain();
      if (detail.empty())
        detail = "the connection was closed";
      fail(SmtpErrorKind::Tls, "TLS handshake with " + endpoint(settings) + " failed: " + detail);
    }
    // Anything the server sent in clear before the handshake is discarded (RFC 3207, section 4.2).
    input.clear();
  }

  bool tlsActive() const { return ssl != nullptr; }

  void writeAll(std::string_view aData) {
    if (broken || fd < 0)
      fail(SmtpErrorKind::ConnectionClosed, "Not connected to " + endpoint(settings));
    while (!aData.empty()) {
      std::size_t written = 0;
      if (ssl) {
        OpenSslErrorScope errors;
        int rc;
        {
          SigpipeGuard guard;
          rc = SSL_write_ex(ssl.get(), aData.data(), aData.size(), &written);
        }
        if (rc != 1)
          tlsFailure(rc, "writing to");
      } else {
        const ssize_t n = ::send(fd, aData.data(), aData.size(), MSG_NOSIGNAL);
        if (n < 0) {
          if (errno == EINTR)
            continue;
          failIo(errno, "writing to");
        }
        written = std::size_t(n);
      }
      aData.remove_prefix(written);
    }
  }

  [[noreturn]] void tlsFailure(int aResult, const char* aWhat) {
    const int savedErrno = errno;
    const int reason = SSL_get_error(ssl.get(), aResult);
    if (reason == SSL_ERROR_ZERO_RETURN)
      failIo(0, aWhat);
    if (reason == SSL_ERROR_SYSCALL || reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
      const std::string detail = OpenSslErrorScope::drain();
      if (detail.empty())
        failIo(savedErrno, aWhat);
    }
    fail(SmtpErrorKind::Tls,
         std::string("TLS error ") + aWhat + " " + endpoint(settings) + ": " + OpenSslErrorScope::drain());
  }

  void fill() {
    char buffer[4096];
    std::size_t received = 0;
    if (ssl) {
      OpenSslErrorScope errors;
      const int rc = SSL_read_ex(ssl.get(), buffer, sizeof buffer, &received);
      if (rc != 1)
        tlsFailure(rc, "reading from");
    } else {
      ssize_t n;
      do
        n = ::recv(fd, buffer, sizeof buffer, 0);
      while (n < 0 && errno == EINTR);
      if (n <= 0)
        failIo(n == 0 ? 0 : errno, "reading from");
      received = std::size_t(n);
    }
    input.append(buffer, received);
  }

  std::string readLine() {
    if (broken || fd < 0)
      fail(SmtpErrorKind::ConnectionClosed, "Not connected to " + endpoint(settings));
    for (;;) {
      const std::size_t end = input.find('\n');
      if (end != std::string::npos) {
        std::string line = input.substr(0, end);
        input.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
          line.pop_back();
        return line;
      }
      if (input.size() > kMaxReplyLine)
        fail(SmtpErrorKind::Protocol,
             "The server " + endpoint(settings) + " sent a reply line that is too long");
      fill();
    }
  }

  Reply readReply() {
    Reply reply;
    for (int count = 0; count < kMaxReplyLines; ++count) {
      const std::string line = readLine();
      const bool wellFormed =
          line.size() >= 3 &&
          std::all_of(line.begin(), line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; }) &&
          (line.size() == 3 || line[3] == ' ' || line[3] == '-');
      const int code = wellFormed ? std::stoi(line.substr(0, 3)) : 0;
      if (!wellFormed || (count > 0 && code != reply.code))
        fail(SmtpErrorKind::Protocol,
             "Invalid reply from " + endpoint(settings) + ": \"" + printable(line) + "\"");
      reply.code = code;
      reply.lines.push_back(line.size() > 4 ? line.substr(4) : std::string());
      if (line.size() == 3 || line[3] == ' ')
        return reply;
    }
    fail(SmtpErrorKind::Protocol, "The reply of " + endpoint(settings) + " has too many lines");
  }

  Reply command(std::string_view aLine) {
    std::string data(aLine);
    data += "\r\n";
    writeAll(data);
    OPENSSL_cleanse(data.data(), data.size()); // the line may carry a SASL response
    return readReply();
  }

  static void expect(const Reply& aReply, std::initializer_list<int> aCodes) {
    if (std::find(aCodes.begin(), aCodes.end(), aReply.code) == aCodes.end())
      throw SmtpError(SmtpErrorKind::ServerReply, aReply.describe(), aReply.code);
  }

  void hello() {
    std::string name = settings.heloName.empty() ? localHeloName(fd) : settings.heloName;
    checkAddress(name, /*aMayBeEmpty=*/false);
    const Reply ehlo = command("EHLO " + name);
    extensions.clear();
    if (ehlo.code == 250) {
      for (std::size_t i = 1; i < ehlo.lines.size(); ++i)
        extensions.push_back(upper(ehlo.lines[i]));
      return;
    }
    if (ehlo.code / 100 != 5)
      expect(ehlo, {250});
    // A server that knows only RFC 821 refuses EHLO; HELO opens the same session without extensions.
    expect(command("HELO " + name), {250});
  }

  bool offers(std::string_view aKeyword) const {
    return std::any_of(extensions.begin(), extensions.end(), [&](const std::string& line) {
      return line.compare(0, aKeyword.size(), aKeyword) == 0 &&
             (line.size() == aKeyword.size() || line[aKeyword.size()] == ' ');
    });
  }

  /// The mechanisms after "AUTH" (or the old "AUTH=" form), upper-cased.
  std::vector<std::string> authMechanisms() const {
    std::vector<std::string> names;
    for (const std::string& line : extensions) {
      if (line.rfind("AUTH", 0) != 0 || line.size() < 5 || (line[4] != ' ' && line[4] != '='))
        continue;
      std::size_t at = 5;
      while (at < line.size()) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at)
          names.push_back(line.substr(at, end - at));
        at = end + 1;
      }
    }
    return names;
  }
};

SmtpClient::SmtpClient(SmtpSettings aSettings) : settings_(std::move(aSettings)) {}

SmtpClient::~SmtpClient() {
  quit();
}

void SmtpClient::connect() {
  quit();
  session_ = std::make_unique<Session>(settings_);
  Session& s = *session_;
  // On any failure below the half-open session is dropped, so connected() tells the truth.
  struct DropOnFailure {
    std::unique_ptr<Session>& session;
    bool done = false;
    ~DropOnFailure() {
      if (!done)
        session.reset();
    }
  } drop{session_};

  s.openSocket();
  if (settings_.tls == TlsMode::Implicit)
    s.startTls();
  Session::expect(s.readReply(), {220});
  s.hello();
  const bool wantStartTls =
      settings_.tls == TlsMode::StartTlsRequired || settings_.tls == TlsMode::StartTlsIfOffered;
  if (wantStartTls && s.offers("STARTTLS")) {
    Session::expect(s.command("STARTTLS"), {220});
    s.startTls();
    s.hello();
  } else if (settings_.tls == TlsMode::StartTlsRequired) {
    throw SmtpError(SmtpErrorKind::StartTlsUnavailable,
                    "The server " + endpoint(settings_) + " does not offer STARTTLS, and TLS is required");
  }
  drop.done = true;
}

void SmtpClient::login(std::string_view aUser, std::string_view aPassword) {
  if (!session_)
    throw SmtpError(SmtpErrorKind::ConnectionClosed, "Not connected to " + endpoint(settings_));
  Session& s = *session_;
  if (!s.tlsActive())
    throw SmtpError(SmtpErrorKind::PasswordWithoutTls,
                    "The password is not sent to " + endpoint(settings_) + " over a connection without TLS");
  const std::vector<std::string> offered = s.authMechanisms();
  const auto chosen =
      std::find_if(settings_.mechanisms.begin(), settings_.mechanisms.end(), [&](AuthMechanism m) {
        return std::find(offered.begin(), offered.end(), mechanismName(m)) != offered.end();
      });
  if (chosen == settings_.mechanisms.end()) {
    std::string wanted;
    for (AuthMechanism m : settings_.mechanisms)
      wanted += std::string(wanted.empty() ? "" : ", ") + mechanismName(m);
    throw SmtpError(SmtpErrorKind::NoAuthMechanism, "The server " + endpoint(settings_) +
                                                        " offers none of the authentication mechanisms " +
                                                        wanted);
  }
  const std::string user(aUser);
  switch (*chosen) {
  case AuthMechanism::Plain: {
    // RFC 4616: authorization identity (empty), NUL, user, NUL, password; sent as the initial response.
    const WipedString token(std::string(1, '\0') + user + '\0' + std::string(aPassword));
    const WipedString line("AUTH PLAIN " + Base64Encode(token.str()));
    Session::expect(s.command(line.str()), {235});
    break;
  }
  case AuthMechanism::Login: {
    Session::expect(s.command("AUTH LOGIN"), {334});
    Session::expect(s.command(Base64Encode(user)), {334});
    const WipedString secret(Base64Encode(aPassword));
    Session::expect(s.command(secret.str()), {235});
    break;
  }
  case AuthMechanism::CramMd5: {
    const Reply challengeReply = s.command("AUTH CRAM-MD5");
    Session::expect(challengeReply, {334});
    if (challengeReply.lines.empty() || !IsBase64Text(BytesView(challengeReply.lines.front()))) {
      s.command("*"); // cancels the exchange (RFC 4954, section 4); its reply changes nothing
      throw SmtpError(SmtpErrorKind::Protocol, "Invalid CRAM-MD5 challenge from " + endpoint(settings_));
    }
    const std::string challenge = Base64DecodeStrict(challengeReply.lines.front());
    // RFC 2195: the user, a blank and the lower-case hex HMAC-MD5 of the challenge keyed with the password.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_md5(), aPassword.data(), int(aPassword.size()),
              reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest, &length))
      throw SmtpError(SmtpErrorKind::Tls, "HMAC-MD5 is not available: " + OpenSslErrorScope::drain());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string response = user + " ";
    for (unsigned int i = 0; i < length; ++i) {
      response += kHex[digest[i] >> 4];
      response += kHex[digest[i] & 15];
    }
    Session::expect(s.command(Base64Encode(response)), {235});
    break;
  }
  }
}

void SmtpClient::send(const Envelope& aEnvelope, std::string_view aMessage) {
  if (!session_)
    throw SmtpError(SmtpErrorKind::ConnectionClosed, "Not connected to " + endpoint(settings_));
  Session& s = *session_;
  if (aEnvelope.recipients.empty())
    throw SmtpError(SmtpErrorKind::Protocol, "The message has no recipients");
  checkAddress(aEnvelope.from, /*aMayBeEmpty=*/true);
  for (const std::string& recipient : aEnvelope.recipients)
    checkAddress(recipient, /*aMayBeEmpty=*/false);

  // A transaction that an earlier attempt left half done is reset before a new one begins.
  if (s.transactionOpen)
    Session::expect(s.command("RSET"), {250});
  s.transactionOpen = true;
  Session::expect(s.command("MAIL FROM:<" + aEnvelope.from + ">"), {250});
  for (const std::string& recipient : aEnvelope.recipients)
    Session::expect(s.command("RCPT TO:<" + recipient + ">"), {250, 251});
  Session::expect(s.command("DATA"), {354});
  s.writeAll(dotStuffed(aMessage));
  Session::expect(s.readReply(), {250});
  s.transactionOpen = false;
}

void SmtpClient::quit() noexcept {
  if (!session_)
    return;
  Session& s = *session_;
  if (!s.broken && s.fd >= 0) {
    try {
      s.command("QUIT");
    } catch (const SmtpError&) {
      // Deliberately ignored: the session ends either way.
    } catch (const std::bad_alloc&) {
      // Deliberately ignored: the session ends either way.
    }
  }
  if (s.ssl && !s.broken) {
    OpenSslErrorScope errors;
    SigpipeGuard guard;
    SSL_shutdown(s.ssl.get()); // a close_notify is a courtesy; its failure changes nothing
  }
  session_.reset();
}

bool SmtpClient::connected() const {
  return session_ && !session_->broken;
}

bool SmtpClient::tlsActive() const {
  return session_ && session_->tlsActive();
}

const std::vector<std::string>& SmtpClient::extensions() const {
  static const std::vector<std::string> kNone;
  return session_ ? session_->extensions : kNone;
}

} // namespace nvs::platform::smtp
