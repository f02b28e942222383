// The loopback test server: one accept thread, one thread per connection, one request per connection
// ("Connection: close") unless connections are kept, so that by default every scripted reply is independent
// of the client's connection reuse.
#include "support/LoopbackServer.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace nvs::test {

namespace {

using SslCtxPtr = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
using SslPtr = std::unique_ptr<SSL, decltype(&SSL_free)>;

// A read waits at most ten seconds for new bytes; after that fill fails and the request or
// connection is given up.
constexpr int kIoTimeoutMs = 10000;

std::string lower(std::string s) {
  // Bytes are passed as unsigned char, since tolower on a negative char is undefined.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A connected socket, optionally wrapped in TLS; reads are buffered so that the request parser can look
// ahead for CR LF.
class Connection {
public:
  // Takes over both the socket and the SSL object; the destructor sends a TLS close notification
  // when there is one, then closes the socket.
  Connection(int aFd, SSL* aSsl) : fd_(aFd), ssl_(aSsl, &SSL_free) {}
  ~Connection() {
    if (ssl_)
      SSL_shutdown(ssl_.get());
    ::close(fd_);
  }

  bool readLine(std::string& aLine) {
    for (;;) {
      // Only CR LF ends a line, a bare LF stays inside it; bytes after the line stay buffered for
      // the next read.
      const auto eol = buffer_.find("\r\n");
      if (eol != std::string::npos) {
        aLine = buffer_.substr(0, eol);
        buffer_.erase(0, eol + 2);
        return true;
      }
      if (!fill())
        return false;
    }
  }

  bool readExact(std::size_t aCount, std::string& aOut) {
    // Appends to aOut instead of replacing it, which lets the chunked reader gather several chunks
    // into one body.
    while (buffer_.size() < aCount)
      if (!fill())
        return false;
    aOut.append(buffer_, 0, aCount);
    buffer_.erase(0, aCount);
    return true;
  }

  bool write(const std::string& aData) {
    std::size_t sent = 0;
    while (sent < aData.size()) {
      const int n = ssl_ ? SSL_write(ssl_.get(), aData.data() + sent, static_cast<int>(aData.size() - sent))
                         : static_cast<int>(::send(fd_, aData.data() + sent, aData.size() - sent, MSG_NOSIGNAL));
      if (n <= 0)
        return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  SSL* ssl() const { return ssl_.get(); }
  int fd() const { return fd_; }
  /// Whether bytes of a next request are already read (or decrypted) and waiting.
  bool buffered() const { return !buffer_.empty() || (ssl_ && SSL_pending(ssl_.get()) > 0); }

private:
  bool fill() {
    // SSL may already hold decrypted bytes the socket no longer shows, and poll would then wait in
    // vain, so it is skipped in that case.
    if (!ssl_ || SSL_pending(ssl_.get()) == 0) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, kIoTimeoutMs) <= 0)
        return false;
    }
    char chunk[16384];
    const int n = ssl_ ? SSL_read(ssl_.get(), chunk, sizeof chunk) : static_cast<int>(::recv(fd_, chunk, sizeof chunk, 0));
    if (n <= 0)
      return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  SslPtr ssl_;
  std::string buffer_;
};

bool readChunkedBody(Connection& aConn, std::string& aBody) {
  for (;;) {
    std::string sizeLine;
    if (!aConn.readLine(sizeLine))
      return false;
    // The size is hex, so "1a" is 26; stoul stops at the first non-hex character, so chunk
    // extensions after ";" are ignored, and a line with no hex digit raises std::invalid_argument.
    const std::size_t size = std::stoul(sizeLine, nullptr, 16);
    if (size == 0) {
      std::string trailer;
      // The last chunk is followed by optional trailer lines up to an empty one; they are read and
      // dropped.
      do {
        if (!aConn.readLine(trailer))
          return false;
      } while (!trailer.empty());
      return true;
    }
    std::string crlf;
    // Each chunk's data is followed by a CR LF that is consumed and discarded.
    if (!aConn.readExact(size, aBody) || !aConn.readExact(2, crlf))
      return false;
  }
}

bool readRequest(Connection& aConn, ReceivedRequest& aRequest) {
  std::string line;
  if (!aConn.readLine(line))
    return false;
  const auto sp1 = line.find(' ');
  // Split at the first and the last space: "GET /a?b=1 HTTP/1.1" gives GET, "/a?b=1" and HTTP/1.1;
  // a line with a single space is refused.
  const auto sp2 = line.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1)
    return false;
  aRequest.method = line.substr(0, sp1);
  aRequest.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  aRequest.version = line.substr(sp2 + 1);
  for (;;) {
    if (!aConn.readLine(line))
      return false;
    if (line.empty())
      break;
    const auto colon = line.find(':');
    // Lines without a colon are skipped; leading blanks of a value are removed, trailing ones
    // kept, and repeated names are all stored in order.
    if (colon == std::string::npos)
      continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    aRequest.headers.emplace_back(line.substr(0, colon), value);
  }
  // libcurl waits for this before sending a larger body.
  if (lower(aRequest.header("Expect")) == "100-continue" && !aConn.write("HTTP/1.1 100 Continue\r\n\r\n"))
    return false;
  // Chunked transfer wins over Content-Length when both are present.
  if (lower(aRequest.header("Transfer-Encoding")).find("chunked") != std::string::npos)
    return readChunkedBody(aConn, aRequest.body);
  const std::string length = aRequest.header("Content-Length");
  // No Content-Length means an empty body; a non-numeric one makes stoul throw.
  return length.empty() || aConn.readExact(std::stoul(length), aRequest.body);
}

// The status line and the scripted headers, each with its line end.
std::string renderHead(const ScriptedReply& aReply) {
  std::string head = "HTTP/1.1 " + std::to_string(aReply.status) + " " + aReply.reason + "\r\n";
  for (const auto& [name, value] : aReply.headers)
    head += name + ": " + value + "\r\n";
  return head;
}

std::string renderReply(const ScriptedReply& aReply, bool aKeep, std::size_t& aBodyBytes) {
  std::string head = renderHead(aReply);
  // The name test ignores case, so a scripted "content-length" also counts.
  const bool hasLength = std::any_of(aReply.headers.begin(), aReply.headers.end(),
                                     [](const auto& aHeader) { return lower(aHeader.first) == "content-length"; });
  if (!hasLength)
    head += "Content-Length: " + std::to_string(aReply.body.size()) + "\r\n";
  // Without keep-alive the reply asks the client to close, so every request gets a fresh
  // connection.
  head += aKeep ? "\r\n" : "Connection: close\r\n\r\n";
  aBodyBytes = aReply.cutAfter ? std::min(*aReply.cutAfter, aReply.body.size()) : aReply.body.size();
  return head + aReply.body.substr(0, aBodyBytes);
}

std::string subjectOf(SSL* aSsl) {
  if (!aSsl)
    return {};
  // The get1 call adds a reference, which X509_free drops once the name is copied out.
  X509* peer = SSL_get1_peer_certificate(aSsl);
  if (!peer)
    return {};
  char buffer[512];
  // The subject in one-line slash form such as "/CN=Loopback Client", cut to fit the 512-byte
  // buffer.
  X509_NAME_oneline(X509_get_subject_name(peer), buffer, sizeof buffer);
  X509_free(peer);
  return buffer;
}

SslCtxPtr makeServerContext(const TlsOptions& aTls) {
  SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free);
  if (!ctx)
    throw std::runtime_error("SSL_CTX_new failed");
  std::unique_ptr<BIO, decltype(&BIO_free)> certBio(BIO_new_mem_buf(aTls.certificatePem.data(), static_cast<int>(aTls.certificatePem.size())), &BIO_free);
  // The first certificate in the PEM is the server's own; the BIO is then left at the next one.
  std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr), &X509_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(BIO_new_mem_buf(aTls.privateKeyPem.data(), static_cast<int>(aTls.privateKeyPem.size())), &BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  if (!cert || !key || SSL_CTX_use_certificate(ctx.get(), cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1)
    throw std::runtime_error("loopback server: bad certificate or key");
  // Further certificates in the PEM form the chain sent to the client.
  while (X509* extra = PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr))
    SSL_CTX_add0_chain_cert(ctx.get(), extra);
  // The read loop ends on an error that stays queued; clearing it keeps it out of later OpenSSL
  // error checks.
  ERR_clear_error();
  if (!aTls.clientCaPem.empty()) {
    X509_STORE* store = SSL_CTX_get_cert_store(ctx.get());
    std::unique_ptr<BIO, decltype(&BIO_free)> caBio(BIO_new_mem_buf(aTls.clientCaPem.data(), static_cast<int>(aTls.clientCaPem.size())), &BIO_free);
    while (X509* ca = PEM_read_bio_X509(caBio.get(), nullptr, nullptr, nullptr)) {
      // The store takes its own reference, so the local one is freed.
      X509_STORE_add_cert(store, ca);
      X509_free(ca);
    }
    ERR_clear_error();
    // With a client CA set, a client presenting no certificate, or one the CA did not issue, fails
    // the handshake and is counted in failedHandshakes.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  return ctx;
}

// Closes without a reset. Closing a socket that still holds unread data (the request a TLS 1.3 client
// sends right after its handshake) makes the kernel answer with RST, which can destroy the TLS alert
// before the client reads it; so stop sending, drain what the client still sends, then close.
void lingeringClose(int aFd) {
  ::shutdown(aFd, SHUT_WR);
  char sink[4096];
  // At most 100 rounds of 20 ms, about two seconds; it ends sooner when the client stays silent
  // for 20 ms or closes.
  for (int round = 0; round < 100; ++round) {
    pollfd p{aFd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0 || ::recv(aFd, sink, sizeof sink, 0) <= 0)
      break;
  }
  ::close(aFd);
}

} // namespace

uint16_t closedLoopbackPort() {
  // Binding port 0 lets the kernel pick a free port; the socket is closed without listening, so
  // connections to that port are refused.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  ::close(fd);
  if (!bound)
    throw std::runtime_error("no free loopback port");
  return ntohs(addr.sin_port);
}

std::string ReceivedRequest::header(const std::string& aName) const {
  // Names compare without case and the first match wins; a missing header and an empty one both
  // give an empty string.
  for (const auto& [name, value] : headers)
    if (lower(name) == lower(aName))
      return value;
  return {};
}

ScriptedReply ScriptedReply::Ok(std::string aBody, std::string aContentType) {
  ScriptedReply reply;
  reply.body = std::move(aBody);
  reply.headers.emplace_back("Content-Type", std::move(aContentType));
  return reply;
}

ScriptedReply ScriptedReply::Status(int aStatus, std::string aReason, std::string aBody) {
  ScriptedReply reply;
  reply.status = aStatus;
  reply.reason = std::move(aReason);
  reply.body = std::move(aBody);
  return reply;
}

ScriptedReply ScriptedReply::Redirect(std::string aLocation, int aStatus) {
  // The reason is always "Found" whatever status is passed.
  ScriptedReply reply = Status(aStatus, "Found");
  reply.headers.emplace_back("Location", std::move(aLocation));
  return reply;
}

struct LoopbackServer::State {
  int listenFd = -1;
  uint16_t port = 0;
  // Null when the server speaks plain HTTP.
  SslCtxPtr tls{nullptr, &SSL_CTX_free};
  std::atomic<bool> stopping{false};
  std::thread acceptor;
  mutable std::mutex lock;
  std::vector<std::thread> workers;
  std::map<std::string, ScriptedReply> routes;
  std::vector<ReceivedRequest> received;
  int failedHandshakes = 0;
  bool keepAlive = false;
  // Counts accepted connections and supplies their ids, the first being 1.
  int accepted = 0;
  // Kept connections: each one's state, and the count of closeIdleConnections calls so far.
  struct KeptConnection {
    uint64_t closeRound = 0;  // the round in force when its last reply went out
    bool idle = false;        // waiting for its next request
    bool open = true;
  };
  // Keyed by connection id; an entry exists only for connections that have sent a kept reply.
  std::map<int, KeptConnection> kept;
  uint64_t closeRound = 0;

  void start() {
    // A client that hangs up mid-reply must not end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // addr carries port 0, so the kernel picks a free loopback port, which getsockname then reads
    // back.
    if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd, 64) != 0 || ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error(std::string("loopback server: ") + std::strerror(errno));
    port = ntohs(addr.sin_port);
    // The accept thread starts only after the socket listens and port is known.
    acceptor = std::thread([this] { acceptLoop(); });
  }

  void stop() {
    stopping = true;
    if (acceptor.joinable())
      acceptor.join();
    // The acceptor is joined first, so no worker can be added after the swap; the workers are
    // joined outside the lock because they take it themselves.
    std::vector<std::thread> pending;
    {
      std::lock_guard guard(lock);
      pending.swap(workers);
    }
    for (auto& worker : pending)
      worker.join();
    // The listening socket is closed last, once no thread polls it.
    if (listenFd >= 0)
      ::close(listenFd);
  }

  void acceptLoop() {
    while (!stopping) {
      pollfd p{listenFd, POLLIN, 0};
      // The 50 ms poll lets the loop notice stopping soon after stop sets it.
      if (::poll(&p, 1, 50) <= 0)
        continue;
      const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0)
        continue;
      std::lock_guard guard(lock);
      // Id and worker are created under the lock, so stop's swap cannot miss a worker.
      const int id = ++accepted;
      workers.emplace_back([this, fd, id] { serve(fd, id); });
    }
  }

  void serve(int aFd, int aId) {
    SSL* ssl = nullptr;
    if (tls) {
      ssl = SSL_new(tls.get());
      SSL_set_fd(ssl, aFd);
      // A failed handshake is counted and the socket drained before closing, so the client can
      // still read the TLS alert.
      if (SSL_accept(ssl) != 1) {
        ERR_clear_error();
        SSL_free(ssl);
        lingeringClose(aFd);
        std::lock_guard guard(lock);
        ++failedHandshakes;
        return;
      }
    }
    {
      Connection conn(aFd, ssl);
      while (serveOne(conn, aId) && waitForNextRequest(conn, aId)) {
      }
    }  // closed here, before closeIdleConnections may see it gone
    std::lock_guard guard(lock);
    // Marking the entry closed is what closeIdleConnections waits for.
    if (auto it = kept.find(aId); it != kept.end())
      it->second.open = false;
  }

  // Reads one request and answers it; true when the connection stays open for another.
  bool serveOne(Connection& aConn, int aId) {
    ReceivedRequest request;
    if (!readRequest(aConn, request))
      return false;
    request.clientCertSubject = subjectOf(aConn.ssl());
    request.connection = aId;
    if (aConn.ssl()) {
      request.tlsVersion = SSL_get_version(aConn.ssl());
      request.tlsCipher = SSL_get_cipher_name(aConn.ssl());
    }
    // Paths without a route get a 404 whose body is "not found".
    ScriptedReply reply = ScriptedReply::Status(404, "Not Found", "not found");
    const bool clientCloses = lower(request.header("Connection")) == "close";
    bool keep = false;
    {
      std::lock_guard guard(lock);
      // Routes match the path without its query string: "/a?b=1" uses the route for "/a".
      const std::string path = request.target.substr(0, request.target.find('?'));
      if (auto it = routes.find(path); it != routes.end())
        reply = it->second;
      // Stored before the reply is sent, so requests() lists it even while a delayed reply is
      // pending.
      received.push_back(std::move(request));
      // Only plain replies keep the connection: a dropped, raw, endless or cut reply ends it, as
      // do a client asking to close and keep-alive being off.
      keep = keepAlive && !clientCloses && !reply.dropConnection && !reply.raw && !reply.endless && !reply.cutAfter;
      if (keep) {
        // Idle from the client's view as soon as it has read the reply, which may be before this thread
        // gets past the write below.
        kept[aId] = KeptConnection{closeRound, true, true};
      }
    }
    answer(aConn, reply, keep);
    return keep;
  }

  // Waits for the next request on a kept connection; false when the server stops or closes idle ones.
  bool waitForNextRequest(Connection& aConn, int aId) {
    for (;;) {
      // Bytes already buffered or held by SSL would not wake poll, so they are checked first.
      if (aConn.buffered())
        break;
      pollfd p{aConn.fd(), POLLIN, 0};
      if (::poll(&p, 1, 20) > 0)
        break;
      std::lock_guard guard(lock);
      // A round newer than the one recorded at its last reply means closeIdleConnections was
      // called since, so the connection ends; the entry exists because serveOne made it before the
      // kept reply.
      if (stopping || kept[aId].closeRound != closeRound)
        return false;
    }
    std::lock_guard guard(lock);
    // The entry becomes idle again only when serveOne sends its next kept reply.
    kept[aId].idle = false;
    return true;
  }

  void closeIdleConnections() {
    uint64_t round = 0;
    {
      std::lock_guard guard(lock);
      // Connections answered from now on take this round and are not waited for.
      round = ++closeRound;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      {
        std::lock_guard guard(lock);
        // Done when no open connection is still idle from an earlier round; each such connection's
        // waiter notices the new round within about 20 ms and closes.
        if (std::none_of(kept.begin(), kept.end(), [round](const auto& aEntry) {
              const KeptConnection& c = aEntry.second;
              return c.open && c.idle && c.closeRound < round;
            }))
          return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // If ten seconds pass without that, the calling test gets an exception.
    throw std::runtime_error("loopback server: idle connections did not close");
  }

  void answer(Connection& aConn, const ScriptedReply& aReply, bool aKeep) {
    // The delay is waited in 5 ms steps and ends early when the server stops.
    const auto until = std::chrono::steady_clock::now() + aReply.delay;
    while (!stopping && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Nothing is written; returning lets serve close the connection with no reply.
    if (aReply.dropConnection)
      return;
    if (aReply.raw) {
      // Raw bytes go out exactly as scripted, with no headers added.
      aConn.write(*aReply.raw);
      return;
    }
    if (aReply.endless) {
      sendEndlessly(aConn, aReply);
      return;
    }
    std::size_t bodyBytes = 0;
    // The cut body length is not needed here, since renderReply has already applied it.
    aConn.write(renderReply(aReply, aKeep, bodyBytes));
  }

  void sendEndlessly(Connection& aConn, const ScriptedReply& aReply) {
    const std::string head = renderHead(aReply) + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    const std::string chunk = hexSize(aReply.body.size()) + "\r\n" + aReply.body + "\r\n";
    // An empty body would make a zero-size chunk, which ends a chunked body, so in that case
    // nothing is sent at all.
    if (aReply.body.empty() || !aConn.write(head))
      return;
    // The same chunk repeats until a write fails or the server stops; a body "abc" gives chunks of
    // "3", CR LF, "abc", CR LF.
    while (!stopping && aConn.write(chunk)) {
    }
  }

  static std::string hexSize(std::size_t aSize) {
    char text[24];
    // Lower-case hex without prefix: 26 gives "1a".
    std::snprintf(text, sizeof text, "%zx", aSize);
    return text;
  }
};

LoopbackServer::LoopbackServer() : state_(std::make_unique<State>()) { state_->start(); }

// A bad certificate or key throws here, before any thread starts.
LoopbackServer::LoopbackServer(TlsOptions aTls) : state_(std::make_unique<State>()) {
  state_->tls = makeServerContext(aTls);
  state_->start();
}

// Stopping ends delays and endless bodies, but the destructor still waits for every worker to
// finish.
LoopbackServer::~LoopbackServer() { state_->stop(); }

uint16_t LoopbackServer::port() const { return state_->port; }

std::string LoopbackServer::url(const std::string& aPath) const {
  // The scheme follows whether TLS was configured; the host is always 127.0.0.1.
  return std::string(state_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(state_->port) + aPath;
}

void LoopbackServer::on(const std::string& aPath, ScriptedReply aReply) {
  std::lock_guard guard(state_->lock);
  // A second call for the same path replaces the earlier reply.
  state_->routes[aPath] = std::move(aReply);
}

void LoopbackServer::setKeepAlive(bool aOn) {
  std::lock_guard guard(state_->lock);
  // Applies to requests answered after the change; connections already closed are not reopened.
  state_->keepAlive = aOn;
}

void LoopbackServer::closeIdleConnections() { state_->closeIdleConnections(); }

std::vector<ReceivedRequest> LoopbackServer::requests() const {
  std::lock_guard guard(state_->lock);
  // A copy taken under the lock, so it does not change as workers add requests.
  return state_->received;
}

int LoopbackServer::failedHandshakes() const {
  std::lock_guard guard(state_->lock);
  return state_->failedHandshakes;
}

} // namespace nvs::test
