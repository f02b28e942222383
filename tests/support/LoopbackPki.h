// Certificates for TLS tests against the loopback server, made at test time with OpenSSL: a CA, a server
// certificate for 127.0.0.1 and a client certificate, all issued by that CA (EC P-256, so making them is fast).
#pragma once

#include <string>

namespace nvs::test {

struct PemPair {
  std::string certificatePem;
  std::string privateKeyPem;
};

struct LoopbackPki {
  PemPair ca;
  PemPair server;  // subjectAltName IP:127.0.0.1, issued by ca
  PemPair client;  // CN=<clientName>, issued by ca, for TLS client authentication

  /// A fresh CA with its server and client certificates.
  static LoopbackPki Make(const std::string& aCaName = "Loopback Test CA",
                          const std::string& aClientName = "Loopback Client");
};

} // namespace nvs::test
