// STAND-IN: test certificates for the SMTP tests until the shared PKI helper is on main; then this goes.
// A CA and a server certificate for 127.0.0.1 and localhost, made with the OpenSSL API at test time.
#pragma once

#include <string>

namespace nvs::test {

struct SmtpTestPki {
  std::string caPem;         // the CA certificate the client must trust
  std::string serverCertPem; // issued by the CA for IP 127.0.0.1 and DNS localhost
  std::string serverKeyPem;
};

/// A fresh CA and server certificate (EC P-256, valid from an hour ago for a day).
SmtpTestPki MakeSmtpTestPki();

} // namespace nvs::test
