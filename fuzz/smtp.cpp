// Replies of an SMTP server: a loopback peer sends the input as its whole side of the dialogue, then hangs
// up, while the client connects and sends one message.
#include "FuzzInput.h"

#include "platform/smtp/SmtpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <thread>

namespace {

namespace smtp = nvs::platform::smtp;

// One listening socket on 127.0.0.1 for the whole run.
class Listener {
public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      std::abort();
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int fd() const { return fd_; }
  int port() const { return port_; }

private:
  int fd_ = -1;
  int port_ = 0;
};

// Sends the whole script, says it has no more, and reads whatever the client still writes until it leaves.
void serve(int aListener, std::string_view aScript) {
  const int peer = ::accept4(aListener, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0)
    return;
  while (!aScript.empty()) {
    const ssize_t sent = ::send(peer, aScript.data(), aScript.size(), MSG_NOSIGNAL);
    if (sent <= 0)
      break;
    aScript.remove_prefix(static_cast<size_t>(sent));
  }
  ::shutdown(peer, SHUT_WR);
  char sink[4096];
  while (::recv(peer, sink, sizeof sink, 0) > 0) {
  }
  ::close(peer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  static const Listener listener;
  std::thread server(serve, listener.fd(), nvs::fuzz::bytesOf(aData, aSize));
  {
    smtp::SmtpSettings settings;
    settings.host = "127.0.0.1";
    settings.port = listener.port();
    settings.tls = smtp::TlsMode::StartTlsIfOffered;
    settings.timeout = std::chrono::milliseconds(2000);
    settings.heloName = "emissor.example";
    smtp::SmtpClient client(settings);
    try {
      client.connect();
      client.send({"nfe@empresa.com.br", {"cliente@exemplo.com.br"}}, "Subject: NF-e\r\n\r\nSegue a nota.\r\n");
      client.quit();
    } catch (const std::exception&) {
    }
  }
  server.join();
  return 0;
}
