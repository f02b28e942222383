// A scope guard over OpenSSL's thread-local error queue, and the one way the layer throws.
// A stale entry left by an earlier call would make a later, unrelated failure report the wrong cause.
#pragma once

#include "platform/crypto/CryptoError.h"

#include <string>
#include <string_view>

namespace nvs::platform::crypto::detail {

/// Clears the queue on entry and on exit; detail() reads what accumulated in between.
class ErrorQueueScope {
public:
  ErrorQueueScope();
  ~ErrorQueueScope();
  ErrorQueueScope(const ErrorQueueScope&) = delete;
  ErrorQueueScope& operator=(const ErrorQueueScope&) = delete;

  /// The reason code of the most recent entry (0 when the queue is empty).
  unsigned long lastError() const;
  /// Every queued entry as "error:...:reason" lines joined by "; ", never empty; reading drains the queue.
  std::string detail() const;
};

/// A PEM password callback that gives none: an encrypted PEM fails instead of OpenSSL prompting on the
/// terminal of whatever host loaded us (the default behaviour of a null callback).
int refusePassword(char* aBuffer, int aSize, int aWriting, void* aUser);

/// Throws CryptoError with aWhat followed by OpenSSL's detail in parentheses.
[[noreturn]] void throwCrypto(CryptoErrorKind aKind, std::string_view aWhat, const ErrorQueueScope& aScope);
/// Throws CryptoError with aWhat alone (no library call failed).
[[noreturn]] void throwCrypto(CryptoErrorKind aKind, std::string_view aWhat);

} // namespace nvs::platform::crypto::detail
