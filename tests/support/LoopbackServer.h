// An HTTP and HTTPS server on 127.0.0.1 for tests: scripted replies per path (status, headers, body, delay,
// a body cut short, raw garbage), an optional client-certificate requirement, one request per connection or
// kept connections, and a record of every request with the connection it came in on.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nvs::test {

/// What the server answers on one path.
struct ScriptedReply {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  /// Waits this long before answering (a slow server, for time-outs).
  std::chrono::milliseconds delay{0};
  /// Announces the whole body's length but sends only this many bytes, then closes.
  std::optional<std::size_t> cutAfter;
  /// Sent as it stands instead of an HTTP reply (then the connection closes).
  std::optional<std::string> raw;
  /// Closes the connection without answering at all.
  bool dropConnection = false;
  /// Sends the body as one chunk after another, without end, until the client goes away.
  bool endless = false;

  static ScriptedReply Ok(std::string aBody, std::string aContentType = "text/plain");
  static ScriptedReply Status(int aStatus, std::string aReason, std::string aBody = {});
  static ScriptedReply Redirect(std::string aLocation, int aStatus = 302);
};

/// One request as the server received it.
struct ReceivedRequest {
  std::string method;
  std::string target;  // path and query, as sent
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // de-chunked
  /// Subject of the client certificate (one-line OpenSSL form), empty without one.
  std::string clientCertSubject;
  /// The negotiated protocol ("TLSv1.2") and cipher suite (OpenSSL's name), empty over plain HTTP.
  std::string tlsVersion;
  std::string tlsCipher;
  /// The connection it came in on: 1 for the first connection the server accepted, 2 for the next, ...
  int connection = 0;

  /// The first header of that name (ignoring case), or "".
  std::string header(const std::string& aName) const;
};

struct TlsOptions {
  std::string certificatePem;  // server certificate (and chain), PEM
  std::string privateKeyPem;   // server key, PEM
  /// When set, the server demands a client certificate issued by one of these CAs (PEM).
  std::string clientCaPem;
};

/// A port on 127.0.0.1 where nothing listens (bound once, then released), for refused connections.
uint16_t closedLoopbackPort();

class LoopbackServer {
public:
  /// Plain HTTP on an ephemeral port of 127.0.0.1.
  LoopbackServer();
  /// HTTPS with the given server certificate; requires a client certificate when clientCaPem is set.
  explicit LoopbackServer(TlsOptions aTls);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  uint16_t port() const;
  /// "http://127.0.0.1:<port><aPath>" (https for a TLS server).
  std::string url(const std::string& aPath = "/") const;

  /// The reply for a path (the target without its query). Unknown paths get 404.
  void on(const std::string& aPath, ScriptedReply aReply);
  /// True: a connection serves one request after another (replies without "Connection: close") until the
  /// client closes it or asks to ("Connection: close"), closeIdleConnections closes it, or a reply ends it
  /// (dropped, raw, cut short, endless). False (the default): one request per connection.
  void setKeepAlive(bool aOn);
  /// Closes every connection waiting for its next request, as a server whose keep-alive time ran out
  /// (a TLS close_notify, then the socket), and returns once they are closed.
  void closeIdleConnections();
  /// Every request received so far, in order.
  std::vector<ReceivedRequest> requests() const;
  /// Number of TLS handshakes that failed (an untrusted or missing client certificate shows here).
  int failedHandshakes() const;

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace nvs::test
