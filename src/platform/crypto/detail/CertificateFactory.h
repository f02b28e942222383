// Building a Certificate from OpenSSL handles, for the layer itself, token sources and the test kit.
// Kept out of Certificate.h so that callers of the certificate never see OpenSSL's headers through it.
#pragma once

#include "platform/crypto/Certificate.h"
#include "platform/crypto/detail/handles.h"

namespace nvs::platform::crypto {

struct CertificateFactory {
  /// Takes ownership of aCertificate and aKey (the key may be null).
  static Certificate adopt(detail::X509Ptr aCertificate, detail::EvpPkeyPtr aKey,
                           std::vector<Certificate> aChain = {});
};

} // namespace nvs::platform::crypto
