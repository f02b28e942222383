// OpenSSL's error queue read into our error texts.
// The queue is per thread, so the guard never sees another thread's failures.
#include "platform/crypto/detail/ErrorQueue.h"

#include <openssl/err.h>

namespace nvs::platform::crypto::detail {

ErrorQueueScope::ErrorQueueScope() { ERR_clear_error(); }

ErrorQueueScope::~ErrorQueueScope() { ERR_clear_error(); }

unsigned long ErrorQueueScope::lastError() const { return ERR_peek_last_error(); }

std::string ErrorQueueScope::detail() const {
  // Reading drains the queue: the detail is taken once, just before the throw that reports it.
  std::string lines;
  const char* data = nullptr;
  int flags = 0;
  while (unsigned long code = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!lines.empty())
      lines += "; ";
    lines += buffer;
    if (data && (flags & ERR_TXT_STRING) && *data)
      lines += std::string(" [") + data + "]";
  }
  return lines.empty() ? std::string("no OpenSSL detail") : lines;
}

int refusePassword(char* /*aBuffer*/, int /*aSize*/, int /*aWriting*/, void* /*aUser*/) { return -1; }

void throwCrypto(CryptoErrorKind aKind, std::string_view aWhat, const ErrorQueueScope& aScope) {
  throw CryptoError(aKind, Utf8ToString(std::string(aWhat) + " (OpenSSL: " + aScope.detail() + ")"));
}

void throwCrypto(CryptoErrorKind aKind, std::string_view aWhat) { throw CryptoError(aKind, Utf8ToString(aWhat)); }

} // namespace nvs::platform::crypto::detail
