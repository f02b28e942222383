// The loopback server answers as scripted and records what it receives, over a plain socket client.
#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nvs::test {
namespace {

// The connect check is non-fatal. The 10-second receive timeout makes a silent server fail recv
// instead of hanging the test.
int connectTo(uint16_t aPort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(aPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  return fd;
}

// Reads until the server closes the connection, or until the receive timeout ends the loop.
std::string exchange(uint16_t aPort, const std::string& aRequest) {
  const int fd = connectTo(aPort);
  ::send(fd, aRequest.data(), aRequest.size(), 0);
  std::string reply;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    reply.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return reply;
}

TEST(LoopbackServer, KeepsConnectionsWhenAskedAndClosesIdleOnesOnCommand) {
  LoopbackServer server;
  server.setKeepAlive(true);
  server.on("/ok", ScriptedReply::Ok("hello"));
  const int fd = connectTo(server.port());
  const std::string request = "GET /ok HTTP/1.1\r\nHost: a\r\n\r\n";
  ::send(fd, (request + request).data(), request.size() * 2, 0);  // two at once, the second waiting its turn
  std::string replies;
  char buffer[4096];
  // The inner find starts searching after the first "hello", so the loop ends only when both
  // replies have arrived.
  while (replies.find("hello", replies.find("hello") + 1) == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0) << replies;
    replies.append(buffer, static_cast<std::size_t>(n));
  }
  // With keep-alive on, no reply may announce that the connection will close.
  EXPECT_EQ(replies.find("Connection: close"), std::string::npos);
  server.closeIdleConnections();
  // A recv of 0 is an orderly close, which shows the idle connection was dropped by the server.
  EXPECT_EQ(::recv(fd, buffer, sizeof buffer, 0), 0) << "closed by the server";
  ::close(fd);
  // This request opens a new connection. A find result of 0 means the reply begins with the status
  // line.
  EXPECT_EQ(exchange(server.port(), "GET /ok HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n").find("HTTP/1.1 200"), 0u);
  const std::vector<ReceivedRequest> received = server.requests();
  ASSERT_EQ(received.size(), 3u);
  // Both pipelined requests are recorded on connection 1, and the later request on connection 2.
  EXPECT_EQ(received[0].connection, 1);
  EXPECT_EQ(received[1].connection, 1);
  EXPECT_EQ(received[2].connection, 2);
}

TEST(LoopbackServer, AnswersScriptedRepliesAndRecordsRequests) {
  LoopbackServer server;
  server.on("/ok", ScriptedReply::Ok("hello"));
  ScriptedReply cut = ScriptedReply::Ok("0123456789");
  // The reply still announces Content-Length 10 but stops after 4 body bytes, which the test
  // checks below as "0123".
  cut.cutAfter = 4;
  server.on("/cut", cut);

  const std::string ok = exchange(server.port(), "GET /ok?x=1 HTTP/1.1\r\nHost: a\r\nUser-Agent: T\r\n\r\n");
  EXPECT_EQ(ok.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(ok.substr(ok.size() - 5), "hello");

  // An unknown path gets a 404, yet the request is still recorded, with its chunked body decoded
  // as "abc" + "de" = "abcde".
  const std::string chunked = exchange(
      server.port(), "POST /missing HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
  EXPECT_EQ(chunked.substr(0, 12), "HTTP/1.1 404");

  const std::string partial = exchange(server.port(), "GET /cut HTTP/1.1\r\n\r\n");
  EXPECT_NE(partial.find("Content-Length: 10"), std::string::npos);
  EXPECT_EQ(partial.substr(partial.size() - 4), "0123");

  const auto received = server.requests();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].target, "/ok?x=1");
  // A lower-case lookup is expected to match the mixed-case User-Agent header.
  EXPECT_EQ(received[0].header("user-agent"), "T");
  EXPECT_EQ(received[1].method, "POST");
  EXPECT_EQ(received[1].body, "abcde");
}

} // namespace
} // namespace nvs::test
