// The signing area's start-up and unload, called by the server's one start-up sequence.
#include "lib/signing/nvsSigningUnit.h"

#include "lib/signing/nvsNorvaWS.h"
#include "platform/crypto/CertStore.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/Trust.h"
#include "platform/http/HttpTransport.h"

#include <openssl/x509_vfy.h>

namespace nvs {

void InitializeSigning() {
  platform::crypto::initializeCrypto();
  // Every TLS client shares one store, built again only when the ROOT anchors change.
  platform::http::SetTrustStoreFiller(
      [](void* aStore) { platform::crypto::addTrustAnchors(static_cast<X509_STORE*>(aStore)); },
      []() -> void* { return platform::crypto::acquireTrustStore().release(); });
  UseSmartCardTokens();
}

void FinalizeSigning() {
  SetSmartCardPinRoutine({});
  platform::crypto::setTokenCertificateSource(nullptr);
  platform::http::SetTrustStoreFiller(nullptr);
  platform::crypto::finalizeCrypto();
}

} // namespace nvs
