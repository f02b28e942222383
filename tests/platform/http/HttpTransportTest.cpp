// The HTTP request layer against real loopback servers: what goes on the wire, what comes back, how
// redirects, trust, client certificates, proxies and broken transfers behave.
#include "platform/http/HttpTransport.h"

#include "platform/crypto/ClientCertificate.h"
#include "platform/crypto/Trust.h"
#include "support/LoopbackServer.h"
#include "support/ScopedEnv.h"
#include "support/ScopedReplyCeiling.h"
#include "support/TestPki.h"
#include "support/TlsPeers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <openssl/x509_vfy.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace nvs::platform::http {
namespace {

namespace crypto = platform::crypto;
using test::LoopbackServer;
using test::ScriptedReply;

// Runs one request that is meant to fail and returns the kind carried by its HttpError. A request
// that succeeds records a non-fatal gtest failure naming the URL and returns Other. Exceptions
// other than HttpError, such as a trust filler's runtime_error, are not caught and reach the test,
// which checks those with EXPECT_THROW instead.
ErrorKind failureKind(const Request& aRequest) {
  try {
    Perform(aRequest);
  } catch (const HttpError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "the request to " << aRequest.url << " succeeded";
  return ErrorKind::Other;
}

// The same check through a Session, so a test can compare a failure on a kept connection with the
// same request performed alone.
ErrorKind failureKind(Session& aSession, const Request& aRequest) {
  try {
    aSession.Perform(aRequest);
  } catch (const HttpError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "the request to " << aRequest.url << " succeeded";
  return ErrorKind::Other;
}

// Only the URL is set; every other field keeps its default. The tests rely on those defaults being
// a GET that does not follow redirects and does not use the proxy variables.
Request get(const std::string& aUrl) {
  Request request;
  request.url = aUrl;
  return request;
}

// The connection each request the server received came in on, in order.
std::vector<int> connectionsOf(const LoopbackServer& aServer) {
  // The server numbers its connections from 1 in the order it accepts them, as the expected
  // vectors below assume. Equal numbers mean requests that shared a connection.
  std::vector<int> connections;
  for (const test::ReceivedRequest& request : aServer.requests())
    connections.push_back(request.connection);
  return connections;
}

// Before each test the proxy variables are cleared through env_, so a proxy set on the machine
// cannot send loopback requests elsewhere. Tests that need a variable (http_proxy, SSL_CERT_FILE)
// set it through the same env_.
class HttpTransport : public ::testing::Test {
protected:
  test::ScopedEnv env_;
  void SetUp() override { env_.clearProxies(); }
};

TEST_F(HttpTransport, CapturesStatusReasonHeadersAndBody) {
  LoopbackServer server;
  // The explicit length of 4 keeps the NUL and the 0xff byte. A plain literal would end at "a",
  // and the test would no longer show that the body survives as raw bytes.
  ScriptedReply reply = ScriptedReply::Ok(std::string("a\0b\xff", 4), "application/octet-stream");
  reply.headers.emplace_back("X-Trace", "  spaced value ");
  server.on("/ok", reply);
  server.on("/gone", ScriptedReply::Status(404, "Not Found Here", "missing"));

  Request request = get(server.url("/ok?q=1"));
  // X-Empty has an empty value but must still go on the wire; the loop at the end looks for it by
  // name.
  request.headers = {{"User-Agent", "DownloadResource"}, {"X-Empty", ""}};
  const Response ok = Perform(request);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.reason, "OK");
  EXPECT_EQ(ok.body, std::string("a\0b\xff", 4));
  EXPECT_EQ(ok.effectiveUrl, server.url("/ok?q=1"));
  // Headers come back in the order the server sent them, with Content-Type first. X-Trace's value
  // arrives with its leading and trailing spaces removed.
  ASSERT_GE(ok.headers.size(), 2u);
  EXPECT_EQ(ok.headers[0], (std::pair<std::string, std::string>("Content-Type", "application/octet-stream")));
  EXPECT_EQ(ok.headers[1], (std::pair<std::string, std::string>("X-Trace", "spaced value")));

  // A status of 400 or more is an answer, not a transport failure.
  const Response gone = Perform(get(server.url("/gone")));
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.reason, "Not Found Here");
  // reason holds only the server's text, while statusLine keeps the whole first line, protocol
  // version included.
  EXPECT_EQ(gone.statusLine, "HTTP/1.1 404 Not Found Here");
  EXPECT_EQ(gone.body, "missing");

  // Two Performs, two recorded requests: index 0 is the /ok?q=1 call that carried the custom
  // headers.
  const auto received = server.requests();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].version, "HTTP/1.1");
  EXPECT_EQ(received[0].header("User-Agent"), "DownloadResource");
  // header() answers "" both for a missing header and for an empty one, so only a walk over the
  // raw headers can prove X-Empty was sent.
  bool sawEmpty = false;
  for (const auto& [name, value] : received[0].headers)
    sawEmpty = sawEmpty || (name == "X-Empty" && value.empty());
  EXPECT_TRUE(sawEmpty);
}

TEST_F(HttpTransport, SendsBodiesForPostAndCustomMethods) {
  LoopbackServer server;
  server.on("/post", ScriptedReply::Ok("posted"));
  // A body of several kilobytes, large enough that a client could ask for a 100-continue round
  // trip before sending it; the Expect check below shows that none was requested.
  const std::string large(5000, 'x');

  for (const std::string method : {"POST", "PUT", "DELETE"}) {
    SCOPED_TRACE(method);
    Request request = get(server.url("/post"));
    request.method = method;
    // DELETE goes out with no body, while POST and PUT carry the large body with their method name
    // appended, so each received body can be told apart.
    request.body = method == "DELETE" ? std::string() : large + method;
    request.headers = {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", "\"urn:x\""}};
    EXPECT_EQ(Perform(request).body, "posted");
  }
  // An empty POST still announces its empty body.
  Request empty = get(server.url("/post"));
  empty.method = "POST";
  Perform(empty);

  const auto received = server.requests();
  // Four requests in order: the three from the loop, then the empty POST.
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].body, large + "POST");
  EXPECT_EQ(received[0].header("SOAPAction"), "\"urn:x\"");
  EXPECT_EQ(received[0].header("Expect"), "");  // no 100-continue round trip
  EXPECT_EQ(received[1].method, "PUT");
  EXPECT_EQ(received[1].body, large + "PUT");
  EXPECT_EQ(received[2].method, "DELETE");
  EXPECT_EQ(received[2].body, "");
  EXPECT_EQ(received[3].method, "POST");
  EXPECT_EQ(received[3].header("Content-Length"), "0");
}

TEST_F(HttpTransport, FollowsRedirectsOnlyWhenAskedAndOnlyToHttp) {
  LoopbackServer server;
  server.on("/ok", ScriptedReply::Ok("landed"));
  server.on("/redir", ScriptedReply::Redirect(server.url("/ok")));
  server.on("/loop", ScriptedReply::Redirect(server.url("/loop")));
  server.on("/ftp", ScriptedReply::Redirect("ftp://127.0.0.1/etc/passwd"));
  server.on("/file", ScriptedReply::Redirect("file:///etc/passwd"));

  // followRedirects is off by default, so the 302 itself is the answer and only one request
  // reaches the server.
  const Response stay = Perform(get(server.url("/redir")));
  EXPECT_EQ(stay.status, 302);

  Request follow = get(server.url("/redir"));
  follow.followRedirects = true;
  const Response landed = Perform(follow);
  EXPECT_EQ(landed.status, 200);
  EXPECT_EQ(landed.reason, "OK");
  EXPECT_EQ(landed.statusLine, "HTTP/1.1 200 OK");  // the redirect's own status line is gone
  EXPECT_EQ(landed.body, "landed");  // the redirect's own body is not delivered
  EXPECT_EQ(landed.effectiveUrl, server.url("/ok"));

  // Both of these redirects point away from HTTP. They are refused with UnsupportedProtocol
  // instead of being followed, and only the first request reaches the loopback server.
  for (const char* path : {"/ftp", "/file"}) {
    SCOPED_TRACE(path);
    Request request = get(server.url(path));
    request.followRedirects = true;
    EXPECT_EQ(failureKind(request), ErrorKind::UnsupportedProtocol);
  }
  Request loop = get(server.url("/loop"));
  loop.followRedirects = true;
  // With a limit of 3 the server sees the first request and three followed ones, 4 in all. The
  // redirect in the fourth answer passes the limit and fails with TooManyRedirects.
  loop.maxRedirects = 3;
  EXPECT_EQ(failureKind(loop), ErrorKind::TooManyRedirects);
  // One request each for the kept redirect, the two refused ones; two for the followed one; four for the loop.
  EXPECT_EQ(server.requests().size(), 1u + 2u + 1u + 1u + 4u);
}

TEST_F(HttpTransport, RefusesSchemesOtherThanHttpAndHttps) {
  // A URL without a scheme and the empty string are refused in the same way as the foreign
  // schemes.
  for (const char* url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "gopher://127.0.0.1/", "127.0.0.1/x", ""}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(failureKind(get(url)), ErrorKind::UnsupportedProtocol);
  }
  // HttpScheme lower-cases the scheme and answers "" for any scheme other than http or https.
  EXPECT_EQ(HttpScheme("HTTPS://example"), "https");
  EXPECT_EQ(HttpScheme("http://example"), "http");
  EXPECT_EQ(HttpScheme("ftp://example"), "");
}

TEST_F(HttpTransport, ClassifiesBrokenTransfers) {
  LoopbackServer server;
  ScriptedReply cut = ScriptedReply::Ok(std::string(4000, 'z'));
  // 1000 of the 4000 announced bytes are sent, then the connection closes: a short body is
  // ReceiveFailed. A reply that is not HTTP, and a connection closed before any reply, are
  // BadResponse.
  cut.cutAfter = 1000;
  server.on("/cut", cut);
  ScriptedReply garbage;
  garbage.raw = "this is not HTTP\r\n\r\n";
  server.on("/garbage", garbage);
  ScriptedReply dropped;
  dropped.dropConnection = true;
  server.on("/drop", dropped);

  EXPECT_EQ(failureKind(get(server.url("/cut"))), ErrorKind::ReceiveFailed);
  EXPECT_EQ(failureKind(get(server.url("/garbage"))), ErrorKind::BadResponse);
  EXPECT_EQ(failureKind(get(server.url("/drop"))), ErrorKind::BadResponse);

  // The inner server is destroyed at the end of the block, so its URL points at a port where
  // nothing listens any more, and the request fails with Connect.
  std::string closedUrl;
  {
    LoopbackServer gone;
    closedUrl = gone.url("/x");
  }
  EXPECT_EQ(failureKind(get(closedUrl)), ErrorKind::Connect);
}

TEST_F(HttpTransport, GivesUpAfterInactivity) {
  LoopbackServer server;
  ScriptedReply slow = ScriptedReply::Ok("late");
  slow.delay = std::chrono::milliseconds(4000);
  server.on("/slow", slow);
  Request request = get(server.url("/slow"));
  // The reply waits 4000 ms against a 1000 ms inactivity limit. The 3800 ms bound below proves the
  // transport gave up before the reply arrived, not after waiting it out.
  request.inactivityTimeout = std::chrono::milliseconds(1000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failureKind(request), ErrorKind::Timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3800));
}

TEST_F(HttpTransport, CountsInactivityFromTheLastByteNotAnAverage) {
  // A small upload followed by silence: a speed averaged over a few seconds would stay above one byte a
  // second long after the server went quiet.
  LoopbackServer server;
  ScriptedReply slow = ScriptedReply::Ok("late");
  slow.delay = std::chrono::milliseconds(4000);
  server.on("/slow", slow);
  Request request = get(server.url("/slow"));
  request.method = "POST";
  // 64 bytes go up at once, then nothing comes back. The timeout has to count from that last byte
  // and not from a rate measured since the transfer began.
  request.body = std::string(64, 'x');
  request.inactivityTimeout = std::chrono::milliseconds(1000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failureKind(request), ErrorKind::Timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3800));
}

// A sink that either counts every chunk it receives or throws runtime_error on its first write. It
// shows that a sink's own exception leaves Perform unchanged. bytes_ is public so tests can check
// how much reached the sink.
class CountingSink : public BodySink {
public:
  explicit CountingSink(bool aFail) : fail_(aFail) {}
  void write(std::string_view aChunk) override {
    if (fail_)
      throw std::runtime_error("disk full");
    bytes_ += aChunk.size();
  }
  size_t bytes_ = 0;

private:
  bool fail_;
};

TEST_F(HttpTransport, HandsTheBodyToSinksAndStopsWhenOneFails) {
  LoopbackServer server;
  server.on("/big", ScriptedReply::Ok(std::string(300000, 'b')));
  test::TempDir dir;

  // O_TRUNC and mode 0600 give an empty file owned by the test; the descriptor is closed by the
  // test after Perform returns.
  const int fd = ::open((dir / "body.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // With a sink, the body is written to the file and Response::body stays empty, as the checks
  // below show.
  FileSink file(fd);
  const Response written = Perform(get(server.url("/big")), file);
  ::close(fd);
  EXPECT_EQ(written.status, 200);
  EXPECT_TRUE(written.body.empty());
  EXPECT_EQ(test::ReadFileBytes(dir / "body.bin"), std::string(300000, 'b'));

  // The sink's runtime_error comes out of Perform as itself, with its message, not wrapped in an
  // HttpError.
  CountingSink failing(true);
  try {
    Perform(get(server.url("/big")), failing);
    ADD_FAILURE() << "a failing sink must stop the transfer";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "disk full");
  }
}

// A reply past its ceiling stops the transfer at once, whether its length was announced or it streams
// without end, into memory or into a sink; the ceiling counts headers and body together.
TEST_F(HttpTransport, StopsAReplyAtItsCeiling) {
  // Before the scoped ceiling is set, the process-wide ceiling is the default; the
  // ScopedReplyCeiling on the next lines lowers it to 1 MiB for this test.
  EXPECT_EQ(ReplyCeiling(), kDefaultReplyCeiling);
  constexpr uint64_t kCeiling = 1 << 20;
  test::ScopedReplyCeiling ceiling(kCeiling);
  EXPECT_EQ(ReplyCeiling(), kCeiling);
  LoopbackServer server;
  // One byte over the ceiling with its length announced, so the transport can refuse it on the
  // length alone.
  server.on("/announced", ScriptedReply::Ok(std::string(kCeiling + 1, 'a')));
  // A 16 KiB body repeated without end and with no announced length, so only counting the bytes
  // received can stop it.
  ScriptedReply endless = ScriptedReply::Ok(std::string(16384, 'e'));
  endless.endless = true;
  server.on("/endless", endless);
  // 4096 bytes below the ceiling leaves room for the headers, since the ceiling counts headers and
  // body together.
  server.on("/within", ScriptedReply::Ok(std::string(kCeiling - 4096, 'w')));

  for (const char* path : {"/announced", "/endless"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(failureKind(get(server.url(path))), ErrorKind::ReplyTooLarge);
    CountingSink sink(false);
    try {
      Perform(get(server.url(path)), sink);
      ADD_FAILURE() << "no failure";
    } catch (const HttpError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::ReplyTooLarge);
      // 1 << 20 is 1048576, the number the message gives in bytes.
      EXPECT_STREQ(e.what(), "reply too large: the reply passed the ceiling of 1048576 bytes");
    }
    // Whether the reply was refused by its announced length or cut while streaming, the sink never
    // received more than the ceiling.
    EXPECT_LE(sink.bytes_, kCeiling);
  }
  EXPECT_EQ(Perform(get(server.url("/within"))).body.size(), kCeiling - 4096);

  // A request's own ceiling overrides the process-wide one.
  Request small = get(server.url("/within"));
  // A per-request limit of 1000 bytes is far below the /within body, so the same reply that
  // succeeds above now fails.
  small.maxReplyBytes = 1000;
  EXPECT_EQ(failureKind(small), ErrorKind::ReplyTooLarge);
  Request large = get(server.url("/announced"));
  // Twice the process ceiling lets the kCeiling + 1 body through in full.
  large.maxReplyBytes = 2 * kCeiling;
  EXPECT_EQ(Perform(large).body.size(), kCeiling + 1);
}

// ru_maxrss is reported in KiB on Linux, so dividing by 1024 gives MiB. It is a high-water mark,
// so the difference between two readings is how far the peak rose, never a decrease.
long peakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// With the default ceiling an endless reply costs at most the ceiling's bytes, with room to grow into.
TEST_F(HttpTransport, AnEndlessReplyStopsAtTheDefaultCeilingWithinBoundedMemory) {
  LoopbackServer server;
  ScriptedReply endless = ScriptedReply::Ok(std::string(65536, 'e'));
  endless.endless = true;
  server.on("/endless", endless);
  // Only a rise of the peak counts, so memory already used earlier in the process does not distort
  // the measure.
  const long before = peakRssMiB();
  EXPECT_EQ(failureKind(get(server.url("/endless"))), ErrorKind::ReplyTooLarge);
  const long grown = peakRssMiB() - before;
  std::printf("peak resident memory grew by %ld MiB\n", grown);
  // 64 MiB of body in a buffer that doubles as it grows, and AddressSanitizer's quarantine of the old ones.
  EXPECT_LT(grown, 400);
}

TEST_F(HttpTransport, ASessionKeepsItsConnectionAndReplacesOneTheServerClosed) {
  LoopbackServer server;
  server.setKeepAlive(true);
  server.on("/ok", ScriptedReply::Ok("kept"));
  Request post = get(server.url("/ok"));
  post.method = "POST";
  post.body = "<x/>";
  Session session;
  // Expected connections: the GET and the POST share connection 1. Once the server closes it, the
  // session opens 2 and keeps it for the POST and the GET. Perform alone opens 3 and the other
  // session opens 4. The session's last request is back on 2, which gives {1, 1, 2, 2, 3, 4, 2}.
  EXPECT_EQ(session.Perform(get(server.url("/ok"))).body, "kept");
  EXPECT_EQ(session.Perform(post).body, "kept");
  server.closeIdleConnections();  // as a server whose keep-alive time ran out
  EXPECT_EQ(session.Perform(post).body, "kept");
  EXPECT_EQ(session.Perform(get(server.url("/ok"))).body, "kept");
  // Perform alone, and another session, use connections of their own.
  EXPECT_EQ(Perform(get(server.url("/ok"))).body, "kept");
  Session other;
  EXPECT_EQ(other.Perform(get(server.url("/ok"))).body, "kept");
  EXPECT_EQ(session.Perform(get(server.url("/ok"))).body, "kept");
  EXPECT_EQ(connectionsOf(server), (std::vector<int>{1, 1, 2, 2, 3, 4, 2}));
}

TEST_F(HttpTransport, ASessionNeverSendsAgainARequestThatReachedAConnectionThatDied) {
  LoopbackServer server;
  server.setKeepAlive(true);
  server.on("/ok", ScriptedReply::Ok("kept"));
  ScriptedReply drop;
  drop.dropConnection = true;  // reads the request, closes without a word
  server.on("/drop", drop);
  Session session;
  // This first request opens connection 1, so the POST that follows goes out on a kept connection,
  // not a new one.
  session.Perform(get(server.url("/ok")));
  Request post = get(server.url("/drop"));
  post.method = "POST";
  post.body = "<nfe/>";
  // The same failure as on a connection of its own, and the server got the post once.
  EXPECT_EQ(failureKind(session, post), ErrorKind::BadResponse);
  // The same POST performed alone, on a connection of its own, fails with the same kind as in the
  // session.
  EXPECT_EQ(failureKind(post), ErrorKind::BadResponse);
  EXPECT_EQ(session.Perform(get(server.url("/ok"))).body, "kept");
  const std::vector<test::ReceivedRequest> requests = server.requests();
  // The four recorded requests: /ok, the session's /drop, the lone /drop, and the final /ok. The
  // session's POST appears once, not once per connection it might have been sent on.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].target, "/drop");
  EXPECT_EQ(requests[2].target, "/drop");
  // Connection 2 is the fresh one libcurl opened to send the post again, and on which nothing went out.
  EXPECT_EQ(connectionsOf(server), (std::vector<int>{1, 1, 3, 4}));
}

TEST_F(HttpTransport, ASessionServesSeveralThreadsAtOnceEachOnAConnectionOfItsOwn) {
  LoopbackServer server;
  server.setKeepAlive(true);
  ScriptedReply slow = ScriptedReply::Ok("kept");
  slow.delay = std::chrono::milliseconds(50);  // so that the threads' requests overlap
  server.on("/ok", slow);
  Session session;
  constexpr int kThreads = 4;
  constexpr int kRequests = 5;
  std::vector<std::thread> threads;
  // Four threads increment the count at once, so it must be atomic.
  std::atomic<int> answered{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRequests; ++i)
        if (session.Perform(get(server.url("/ok"))).body == "kept")
          ++answered;
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(answered, kThreads * kRequests);
  // Sorting and removing duplicates leaves the distinct connection numbers. There are at most
  // four, because each connection carries one transfer at a time and is reused afterwards.
  std::vector<int> connections = connectionsOf(server);
  std::sort(connections.begin(), connections.end());
  connections.erase(std::unique(connections.begin(), connections.end()), connections.end());
  EXPECT_LE(connections.size(), static_cast<size_t>(kThreads)) << "connections are kept, one per transfer at a time";
}

TEST_F(HttpTransport, ASessionGivesUpAfterInactivityOnAReusedConnection) {
  LoopbackServer server;
  server.setKeepAlive(true);
  server.on("/ok", ScriptedReply::Ok("kept"));
  ScriptedReply slow = ScriptedReply::Ok("late");
  slow.delay = std::chrono::milliseconds(4000);
  server.on("/slow", slow);
  Session session;
  session.Perform(get(server.url("/ok")));
  Request request = get(server.url("/slow"));
  request.inactivityTimeout = std::chrono::milliseconds(1000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failureKind(session, request), ErrorKind::Timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3800));
  // Both requests were received on connection 1, so the timeout applied to the slow request on the
  // kept connection, not on a new one.
  EXPECT_EQ(connectionsOf(server), (std::vector<int>{1, 1}));
}

// Certificates that share the authority's second key: key generation is the slow part of the set-up.
crypto::Certificate issue(const test::TestPki& aPki, const std::string& aCommonName, bool aServer) {
  test::CertificateOptions options;
  options.subject.commonName = aCommonName;
  if (aServer)
    options.ipAddresses = {"127.0.0.1"};
  options.serverAuth = aServer;
  options.ownKey = false;
  return aPki.issue(options);
}

// A PKI, a server certificate and a client certificate are created once for the whole suite and
// freed in reverse order after it. They are static raw pointers because gtest's suite hooks are
// static.
class HttpsTransport : public HttpTransport {
protected:
  static void SetUpTestSuite() {
    pki_ = new test::TestPki();
    server_ = new crypto::Certificate(issue(*pki_, "127.0.0.1", true));
    client_ = new crypto::Certificate(issue(*pki_, "Loopback Client", false));
  }
  static void TearDownTestSuite() {
    delete client_;
    delete server_;
    delete pki_;
  }
  // The server's certificate and key, plus the CA as the trust for client certificates when
  // aRequireClient is set. An empty third field is used when no client certificate is required.
  static test::TlsOptions serverTls(const crypto::Certificate& aServer, bool aRequireClient) {
    return {aServer.pem(), std::string(aServer.privateKeyPem().view()),
            aRequireClient ? pki_->ca().pem() : std::string()};
  }
  static test::TestPki* pki_;
  static crypto::Certificate* server_;
  static crypto::Certificate* client_;
};
test::TestPki* HttpsTransport::pki_ = nullptr;
crypto::Certificate* HttpsTransport::server_ = nullptr;
crypto::Certificate* HttpsTransport::client_ = nullptr;

TEST_F(HttpsTransport, VerifiesTheServerAgainstTheProcessTrustAndTheGivenAnchors) {
  LoopbackServer server(serverTls(*server_, false));
  server.on("/ok", ScriptedReply::Ok("secure"));
  test::TempDir dir;
  test::WriteFileBytes(dir / "ca.pem", pki_->ca().pem());

  Request untrusted = get(server.url("/ok"));
  try {
    Perform(untrusted);
    ADD_FAILURE() << "an unknown CA must not be trusted";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::PeerUntrusted);
    EXPECT_TRUE(e.overTls());
    // The server's issuer is in no store the transport consults; the error carries OpenSSL's
    // verification result and records that it happened over TLS.
    EXPECT_EQ(e.verifyResult(), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
  }

  Request byPem = get(server.url("/ok"));
  // The authority is given as PEM text here and as a file path just below; both make the same
  // server trusted for that request only.
  byPem.trust.extraAnchorsPem = pki_->ca().pem();
  EXPECT_EQ(Perform(byPem).body, "secure");

  Request byFile = get(server.url("/ok"));
  byFile.trust.extraCaFile = (dir / "ca.pem").string();
  EXPECT_EQ(Perform(byFile).body, "secure");
  // The anchors of one request do not leak into the next.
  EXPECT_EQ(failureKind(get(server.url("/ok"))), ErrorKind::PeerUntrusted);

  // The process-wide trust: the crypto layer's provider with the certificate store's ROOT anchors.
  const std::filesystem::path storeRoot = dir / "store";
  pki_->trustIn(storeRoot);
  // The filler receives the X509_STORE as a void* and adds the ROOT anchors written under
  // storeRoot.
  SetTrustStoreFiller([storeRoot](void* aStore) {
    crypto::addTrustAnchors(static_cast<X509_STORE*>(aStore), storeRoot);
  });
  EXPECT_EQ(Perform(get(server.url("/ok"))).body, "secure");
  // A filler that throws makes Perform throw that same exception, not an HttpError. Setting
  // nullptr removes the filler, and the server is untrusted again.
  SetTrustStoreFiller([](void*) { throw std::runtime_error("trust store unavailable"); });
  EXPECT_THROW(Perform(get(server.url("/ok"))), std::runtime_error);
  SetTrustStoreFiller(nullptr);
  EXPECT_EQ(failureKind(get(server.url("/ok"))), ErrorKind::PeerUntrusted);

  // OpenSSL's default verify paths are the base, with their usual variables.
  env_.set("SSL_CERT_FILE", (dir / "ca.pem").string());
  EXPECT_EQ(Perform(get(server.url("/ok"))).body, "secure");

  Request optedOut = get(server.url("/ok"));
  optedOut.trust.verifyPeer = false;
  // SSL_CERT_FILE is unset before this request, so only verifyPeer = false lets it succeed.
  env_.set("SSL_CERT_FILE", std::nullopt);
  EXPECT_EQ(Perform(optedOut).body, "secure");
}

TEST_F(HttpsTransport, TheSharedProcessTrustFollowsTheRootFolder) {
  LoopbackServer server(serverTls(*server_, false));
  server.on("/ok", ScriptedReply::Ok("secure"));
  test::TempDir dir;
  const std::filesystem::path storeRoot = dir / "store";
  std::filesystem::create_directories(storeRoot / "ROOT");
  int fills = 0;
  // The second argument supplies a shared store acquired from storeRoot; fills counts calls of the
  // first argument, the filler.
  SetTrustStoreFiller([&fills](void*) { ++fills; },
                      [storeRoot]() -> void* { return crypto::acquireTrustStore(storeRoot).release(); });

  EXPECT_EQ(failureKind(get(server.url("/ok"))), ErrorKind::PeerUntrusted);
  const std::filesystem::path anchor = pki_->trustIn(storeRoot);
  EXPECT_EQ(Perform(get(server.url("/ok"))).body, "secure");  // an anchor added is seen by the next request
  EXPECT_EQ(Perform(get(server.url("/ok"))).body, "secure");
  std::filesystem::remove(anchor);
  EXPECT_EQ(failureKind(get(server.url("/ok"))), ErrorKind::PeerUntrusted);  // and one removed as well
  // Requests without anchors of their own used only the shared store, so the filler was never
  // called.
  EXPECT_EQ(fills, 0);

  // A request with anchors of its own gets a store of its own, filled as before, and leaves the shared one alone.
  Request withAnchors = get(server.url("/ok"));
  withAnchors.trust.extraAnchorsPem = pki_->ca().pem();
  EXPECT_EQ(Perform(withAnchors).body, "secure");
  // The request with its own anchors got its own store and called the filler once; the next plain
  // request is untrusted again.
  EXPECT_EQ(fills, 1);
  EXPECT_EQ(failureKind(get(server.url("/ok"))), ErrorKind::PeerUntrusted);

  // A session keeps a connection only while the trust it was verified under is in force.
  server.setKeepAlive(true);
  // The same hooks are installed again. fills carries on from 1 and must still be 1 at the end,
  // since none of the session's requests brings anchors of its own.
  SetTrustStoreFiller([&fills](void*) { ++fills; },
                      [storeRoot]() -> void* { return crypto::acquireTrustStore(storeRoot).release(); });
  Session session;
  pki_->trustIn(storeRoot);
  EXPECT_EQ(session.Perform(get(server.url("/ok"))).body, "secure");
  EXPECT_EQ(session.Perform(get(server.url("/ok"))).body, "secure");
  std::filesystem::remove(anchor);
  EXPECT_EQ(failureKind(session, get(server.url("/ok"))), ErrorKind::PeerUntrusted);
  pki_->trustIn(storeRoot);
  EXPECT_EQ(session.Perform(get(server.url("/ok"))).body, "secure");
  const std::vector<int> connections = connectionsOf(server);
  // The failed request is not recorded, so the last three recorded are the two requests from
  // before the anchor was removed, on one connection, and the one after it was restored, on a new
  // connection.
  ASSERT_GE(connections.size(), 3u);
  EXPECT_EQ(connections[connections.size() - 2], connections[connections.size() - 3]);
  EXPECT_NE(connections.back(), connections[connections.size() - 2]);
  EXPECT_EQ(fills, 1);

  // When acquiring the shared store throws, Perform and the session both pass that exception on.
  SetTrustStoreFiller([](void*) {}, []() -> void* { throw std::runtime_error("trust store unavailable"); });
  EXPECT_THROW(Perform(get(server.url("/ok"))), std::runtime_error);
  EXPECT_THROW(session.Perform(get(server.url("/ok"))), std::runtime_error);
  SetTrustStoreFiller(nullptr);
}

TEST_F(HttpsTransport, ASessionKeepsConnectionsApartByCertificateTlsSettingsAndVerification) {
  LoopbackServer server(serverTls(*server_, true));
  server.setKeepAlive(true);
  server.on("/ok", ScriptedReply::Ok("hello client"));
  test::TempDir dir;
  // The CA is placed in a store folder and installed as process trust, so the requests below need
  // no anchors of their own.
  pki_->trustIn(dir / "store");
  test::TlsPeers::installTrust(dir / "store");
  const crypto::Certificate other = issue(*pki_, "Other Client", false);
  const auto inMemory = [&server](const crypto::Certificate& aClient) {
    Request request = get(server.url("/ok"));
    // The certificate and key are given as PEM text, with an empty password and the last two
    // fields left empty.
    request.clientCertificate = {aClient.pem(), "PEM", std::string(aClient.privateKeyPem().view()), "PEM", "", {}, {}};
    return request;
  };
  // The certificate is installed into the TLS context by a callback. The shared_ptr copied into
  // the lambda keeps it alive for as long as the request does. The identity names the key so the
  // session can match a later request to a kept connection.
  const auto onContext = [&server](const crypto::Certificate& aClient, std::string aIdentity) {
    auto installed = std::make_shared<crypto::ClientCertificate>(crypto::makeClientCertificate(aClient));
    Request request = get(server.url("/ok"));
    request.clientCertificate.installInContext = [installed](void* aContext) {
      return crypto::installClientCertificate(static_cast<SSL_CTX*>(aContext), *installed);
    };
    request.clientCertificate.identity = std::move(aIdentity);
    return request;
  };
  // Copies a request and changes one setting, so each step differs from the first step in that one
  // respect only.
  const auto tweaked = [](Request aRequest, const std::function<void(Request&)>& aChange) {
    aChange(aRequest);
    return aRequest;
  };
  const struct Step {
    const char* label;
    Request request;
    int connection;
    const char* subject;
  } steps[] = {
      {"first", inMemory(*client_), 1, "CN=Loopback Client"},
      {"the same certificate", inMemory(*client_), 1, "CN=Loopback Client"},
      {"another certificate", inMemory(other), 2, "CN=Other Client"},
      {"the first again", inMemory(*client_), 1, "CN=Loopback Client"},
      {"at most TLS 1.2", tweaked(inMemory(*client_), [](Request& r) { r.maxTlsVersion = TlsVersion::Tls12; }), 3,
       "CN=Loopback Client"},
      {"a cipher list", tweaked(inMemory(*client_), [](Request& r) { r.cipherList = "AES128-SHA:AES256-SHA"; }), 4,
       "CN=Loopback Client"},
      {"no verification", tweaked(inMemory(*client_), [](Request& r) { r.trust.verifyPeer = false; }), 5,
       "CN=Loopback Client"},
      {"anchors of its own", tweaked(inMemory(*client_), [](Request& r) { r.trust.extraAnchorsPem = pki_->ca().pem(); }),
       6, "CN=Loopback Client"},
      {"the key on the context", onContext(other, "other"), 7, "CN=Other Client"},
      {"the same named key", onContext(other, "other"), 7, "CN=Other Client"},
      {"a key on the context without a name", onContext(other, ""), 8, "CN=Other Client"},
      {"again without a name", onContext(other, ""), 9, "CN=Other Client"},
      {"the other certificate again", inMemory(other), 2, "CN=Other Client"},
  };
  Session session;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    EXPECT_EQ(session.Perform(step.request).body, "hello client");
    const test::ReceivedRequest received = server.requests().back();
    EXPECT_EQ(received.connection, step.connection);
    EXPECT_NE(received.clientCertSubject.find(step.subject), std::string::npos) << received.clientCertSubject;
  }

  // A server that closed its idle connections (with a TLS close_notify) costs a new handshake, not a failure.
  server.closeIdleConnections();
  EXPECT_EQ(session.Perform(inMemory(other)).body, "hello client");
  EXPECT_EQ(session.Perform(inMemory(*client_)).body, "hello client");
  const std::vector<test::ReceivedRequest> requests = server.requests();
  // Both requests after the server closed its idle connections needed new handshakes, on 10 and
  // 11, and no handshake failed on the server.
  EXPECT_EQ(requests[requests.size() - 2].connection, 10);
  EXPECT_EQ(requests.back().connection, 11);
  EXPECT_NE(requests.back().clientCertSubject.find("CN=Loopback Client"), std::string::npos);
  EXPECT_EQ(server.failedHandshakes(), 0);
  // Resets the process-wide trust hooks so later tests start without them.
  SetTrustStoreFiller(nullptr);
}

TEST_F(HttpsTransport, ChecksTheHostName) {
  test::CertificateOptions options;
  options.subject.commonName = "elsewhere.example";
  options.ipAddresses = {"10.9.8.7"};
  options.serverAuth = true;
  options.ownKey = false;
  LoopbackServer server(serverTls(pki_->issue(options), false));
  Request request = get(server.url("/ok"));
  request.trust.extraAnchorsPem = pki_->ca().pem();
  EXPECT_EQ(failureKind(request), ErrorKind::PeerUntrusted);
}

TEST_F(HttpsTransport, PresentsAClientCertificateFromMemoryInEveryEncoding) {
  LoopbackServer server(serverTls(*server_, true));
  server.on("/ok", ScriptedReply::Ok("hello client"));
  Request base = get(server.url("/ok"));
  base.trust.extraAnchorsPem = pki_->ca().pem();

  ClientCertificate pem{client_->pem(), "PEM", std::string(client_->privateKeyPem().view()), "PEM", "", {}, {}};
  ClientCertificate der{client_->der(), "DER", std::string(client_->privateKeyDer().view()), "DER", "", {}, {}};
  // The PKCS#12 bundle carries the key inside it, so the key field stays empty and the password
  // "senha" opens the bundle.
  ClientCertificate p12{client_->toPkcs12(crypto::SecretBytes::fromText(u"senha")), "P12", "", "PEM", "senha", {}, {}};
  for (const auto& [label, certificate] : {std::pair{"PEM", pem}, std::pair{"DER", der}, std::pair{"P12", p12}}) {
    SCOPED_TRACE(label);
    Request request = base;
    request.clientCertificate = certificate;
    EXPECT_EQ(Perform(request).body, "hello client");
    EXPECT_NE(server.requests().back().clientCertSubject.find("CN=Loopback Client"), std::string::npos);
  }

  // Without a certificate, or with one from another CA, the server refuses the handshake.
  const test::TestPki stranger("Stranger CA");
  const crypto::Certificate foreignCert = issue(stranger, "Stranger", false);
  Request foreign = base;
  foreign.clientCertificate = {foreignCert.pem(), "PEM", std::string(foreignCert.privateKeyPem().view()), "PEM", "", {}, {}};
  // This server requires a client certificate: sending none, or one from a CA it does not trust,
  // fails the handshake. A certificate that cannot be parsed, or a wrong PKCS#12 password, fails
  // earlier as ClientCertificate.
  EXPECT_EQ(failureKind(base), ErrorKind::TlsHandshake);
  EXPECT_EQ(failureKind(foreign), ErrorKind::TlsHandshake);

  Request broken = base;
  broken.clientCertificate = pem;
  broken.clientCertificate.certificate = "not a certificate";
  EXPECT_EQ(failureKind(broken), ErrorKind::ClientCertificate);
  Request wrongPassword = base;
  wrongPassword.clientCertificate = p12;
  wrongPassword.clientCertificate.password = "errada";
  EXPECT_EQ(failureKind(wrongPassword), ErrorKind::ClientCertificate);
}

TEST_F(HttpTransport, UsesTheProxyVariablesOnlyWhenAsked) {
  LoopbackServer target;
  target.on("/ok", ScriptedReply::Ok("direct"));
  LoopbackServer proxy;
  // http_proxy points at a second loopback server that has no routes. Only the request that asks
  // for ProxyMode::Environment goes through it.
  env_.set("http_proxy", proxy.url(""));

  Request direct = get(target.url("/ok"));
  EXPECT_EQ(Perform(direct).body, "direct");

  Request viaProxy = get(target.url("/ok"));
  viaProxy.proxy = ProxyMode::Environment;
  Perform(viaProxy);

  // The target saw only the direct request, and the proxy saw exactly one request, carrying the
  // full URL as its target.
  ASSERT_EQ(target.requests().size(), 1u);
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, target.url("/ok"));  // absolute form: a proxied request
}

} // namespace
} // namespace nvs::platform::http

namespace nvs::platform::http {
namespace {

// Hands out a known body in pieces no larger than a limit, recording each piece's size.
class PieceSource : public BodySource {
public:
  // Serves aBody in reads of at most aLimit bytes, never more than the caller's buffer or the
  // bytes that remain. Each read copies from offset_ and advances it. A read of 0 marks the end
  // and is not recorded in pieces.
  PieceSource(std::string aBody, size_t aLimit) : body_(std::move(aBody)), limit_(aLimit) {}
  uint64_t size() const override { return body_.size(); }
  size_t read(char* aBuffer, size_t aMax) override {
    // For 70000 bytes with a limit of 32768, the reads return 32768, 32768 and 4464, as long as
    // the transport offers buffers of at least 32768 bytes, which the test expects.
    const size_t n = std::min({aMax, limit_, body_.size() - offset_});
    body_.copy(aBuffer, n, offset_);
    offset_ += n;
    if (n > 0)
      pieces.push_back(n);
    return n;
  }
  std::vector<size_t> pieces;

private:
  std::string body_;
  size_t limit_;
  size_t offset_ = 0;
};

TEST_F(HttpTransport, StreamsABodyFromASourceWithItsLengthAndLeavesOutOmittedHeaders) {
  LoopbackServer server;
  server.on("/post", ScriptedReply::Ok("done"));
  std::string body(70000, 'x');
  // Distinct first and last bytes make a lost or misplaced end of the body show up in the
  // comparison.
  body[0] = 'A';
  body.back() = 'Z';
  PieceSource source(body, 32768);
  Request request;
  request.method = "POST";
  request.url = server.url("/post");
  request.bodySource = &source;
  // An omitted header is not sent at all, not even with an empty value; the loop below checks this
  // by name.
  request.omittedHeaders = {"Accept"};
  EXPECT_EQ(Perform(request).body, "done");

  const auto received = server.requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].body, body);
  // size() supplies Content-Length, so the body goes out with a known length and without chunked
  // Transfer-Encoding.
  EXPECT_EQ(received[0].header("Content-Length"), "70000");
  EXPECT_EQ(received[0].header("Transfer-Encoding"), "");
  EXPECT_EQ(received[0].header("Accept"), "");
  bool acceptSent = false;
  for (const auto& header : received[0].headers)
    acceptSent = acceptSent || header.first == "Accept";
  EXPECT_FALSE(acceptSent);
  EXPECT_EQ(source.pieces, (std::vector<size_t>{32768, 32768, 4464}));
}

TEST_F(HttpTransport, ASourceThatThrowsStopsTheTransferWithItsOwnException) {
  // Announces 10 bytes and throws logic_error on its first read.
  struct Failing : BodySource {
    uint64_t size() const override { return 10; }
    size_t read(char*, size_t) override { throw std::logic_error("source broke"); }
  } source;
  LoopbackServer server;
  Request request;
  request.method = "POST";
  request.url = server.url("/post");
  request.bodySource = &source;
  // The inner catch checks the message and rethrows, so EXPECT_THROW confirms the exception's type
  // while the inner check confirms it is the source's own.
  EXPECT_THROW(
      {
        try {
          Perform(request);
        } catch (const std::logic_error& e) {
          EXPECT_STREQ(e.what(), "source broke");
          throw;
        }
      },
      std::logic_error);
}

} // namespace
} // namespace nvs::platform::http

namespace nvs::platform::http {
namespace {

// Each case gives the expected scheme, host, port and path with query. The scheme is lower-cased,
// a missing port defaults from the scheme (443 for https, 21 for ftp), an empty path becomes "/",
// and the query stays with the path. SplitUrl accepts ftp even though Perform refuses it; text
// that is not a URL returns false, and its fields are not checked.
TEST(SplitUrl, GivesSchemeHostPortAndPathWithQuery) {
  struct Case {
    const char* url;
    bool ok;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {"https://nfe.fazenda.sp.gov.br/ws/nfestatusservico4.asmx?wsdl", true, "https", "nfe.fazenda.sp.gov.br", 443,
       "/ws/nfestatusservico4.asmx?wsdl"},
      {"HTTP://127.0.0.1:8080", true, "http", "127.0.0.1", 8080, "/"},
      {"ftp://host/file", true, "ftp", "host", 21, "/file"},
      {"not a url", false, "", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    UrlParts parts;
    ASSERT_EQ(SplitUrl(c.url, parts), c.ok);
    if (!c.ok)
      continue;
    EXPECT_EQ(parts.scheme, c.scheme);
    EXPECT_EQ(parts.host, c.host);
    EXPECT_EQ(parts.port, c.port);
    EXPECT_EQ(parts.pathAndQuery, c.path);
  }
}

} // namespace
} // namespace nvs::platform::http
