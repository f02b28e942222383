// The loopback server answers as scripted and records what it receives, over a plain socket client.
#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nvs::test {
namespace {

std::string exchange(uint16_t aPort, const std::string& aRequest) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(aPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::send(fd, aRequest.data(), aRequest.size(), 0);
  std::string reply;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    reply.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return reply;
}

TEST(LoopbackServer, AnswersScriptedRepliesAndRecordsRequests) {
  LoopbackServer server;
  server.on("/ok", ScriptedReply::Ok("hello"));
  ScriptedReply cut = ScriptedReply::Ok("0123456789");
  cut.cutAfter = 4;
  server.on("/cut", cut);

  const std::string ok = exchange(server.port(), "GET /ok?x=1 HTTP/1.1\r\nHost: a\r\nUser-Agent: T\r\n\r\n");
  EXPECT_EQ(ok.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(ok.substr(ok.size() - 5), "hello");

  const std::string chunked = exchange(
      server.port(), "POST /missing HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
  EXPECT_EQ(chunked.substr(0, 12), "HTTP/1.1 404");

  const std::string partial = exchange(server.port(), "GET /cut HTTP/1.1\r\n\r\n");
  EXPECT_NE(partial.find("Content-Length: 10"), std::string::npos);
  EXPECT_EQ(partial.substr(partial.size() - 4), "0123");

  const auto received = server.requests();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].target, "/ok?x=1");
  EXPECT_EQ(received[0].header("user-agent"), "T");
  EXPECT_EQ(received[1].method, "POST");
  EXPECT_EQ(received[1].body, "abcde");
}

} // namespace
} // namespace nvs::test
