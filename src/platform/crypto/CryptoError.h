// The one error type of the crypto layer: a kind callers branch on, and a message carrying OpenSSL's detail.
// It is a plain exception ("Exception"), so callers that wrap "the cause's message" need nothing special.
#pragma once

#include "base/nvsExceptions.h"

namespace nvs::platform::crypto {

enum class CryptoErrorKind {
  WrongPassword,        ///< the PKCS#12 integrity check failed with the password given
  NotPkcs12,            ///< the bytes are not PKCS#12 (or are damaged)
  UnsupportedAlgorithm, ///< an algorithm no loaded provider offers
  NoCertificate,        ///< no certificate where one was needed
  NoPrivateKey,         ///< an operation needs the private key and the certificate has none
  InvalidInput,         ///< bad argument or malformed data (key length, IV, DER, PEM)
  AuthenticationFailed, ///< an AEAD tag did not match
  Store,                ///< the certificate store on disk could not be read or changed
  Internal,             ///< anything else OpenSSL refused
};

class CryptoError : public Exception {
public:
  CryptoError(CryptoErrorKind aKind, String aMessage)
      : Exception(ClassNameTag{u"Exception"}, std::move(aMessage)), kind_(aKind) {}
  CryptoErrorKind kind() const noexcept { return kind_; }

private:
  CryptoErrorKind kind_;
};

} // namespace nvs::platform::crypto
