// Owning handles for the OpenSSL objects of the SMTP layer, and a guard that reads the OpenSSL error queue.
// Every C handle of this layer is held by one of these, so no error path can leak it.
#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace nvs::platform::smtp::detail {

template <class T, void (*Free)(T*)> struct Deleter {
  void operator()(T* aHandle) const noexcept { Free(aHandle); }
};

using SslCtxPtr = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

/// Clears the thread's OpenSSL error queue on entry and on exit, so a failure reads only its own errors.
class OpenSslErrorScope {
public:
  OpenSslErrorScope() { ERR_clear_error(); }
  ~OpenSslErrorScope() { ERR_clear_error(); }
  OpenSslErrorScope(const OpenSslErrorScope&) = delete;
  OpenSslErrorScope& operator=(const OpenSslErrorScope&) = delete;

  /// The queued errors, oldest first, joined by "; " (empty when none).
  static std::string drain() {
    std::string text;
    char line[256];
    for (unsigned long code; (code = ERR_get_error()) != 0;) {
      ERR_error_string_n(code, line, sizeof line);
      if (!text.empty())
        text += "; ";
      text += line;
    }
    return text;
  }
};

} // namespace nvs::platform::smtp::detail
