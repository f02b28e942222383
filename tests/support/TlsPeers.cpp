// The shared HTTPS peers: made once per suite, trusted through the store folder's ROOT anchors.
#include "support/TlsPeers.h"

#include "platform/crypto/Trust.h"
#include "platform/http/HttpTransport.h"

#include <openssl/x509_vfy.h>

namespace nvs::test {

namespace crypto = platform::crypto;

// The CA is trusted in the store folder first. The client certificate is then written to
// cliente.pfx and loaded back with its password, so it arrives the way a host's PFX file would;
// that file stays in the store folder.
TlsPeers::TlsPeers(crypto::Pkcs12Encryption aPfxEncryption) {
  pki_.trustIn(store_.path());
  server_ = pki_.serverCertificate();
  SubjectFields subject;
  subject.commonName = "Empresa Teste Ltda";
  TestPki::writePfx(store_ / "cliente.pfx", pki_.issue(subject), "senha", aPfxEncryption);
  client_ = crypto::Certificate::fromPkcs12(ReadFileBytes(store_ / "cliente.pfx"),
                                            crypto::SecretBytes::fromText(u"senha"));
}

TlsOptions TlsPeers::serverTls(const crypto::Certificate& aServer, bool aRequireClient) const {
  // The server presents its own PEM followed by the CA's. The third value is the CA PEM for
  // checking clients, or empty when no client certificate is demanded.
  return {aServer.pem() + pki_.ca().pem(), std::string(aServer.privateKeyPem().view()),
          aRequireClient ? pki_.ca().pem() : std::string()};
}

void TlsPeers::installTrust() const { installTrust(store_.path()); }

void TlsPeers::installTrust(const std::filesystem::path& aStoreRoot) {
  // root is copied into both lambdas so they outlive the caller's path. The first adds anchors to
  // a store it is given; the second builds a new store and releases its ownership to the caller.
  const std::filesystem::path root = aStoreRoot;
  platform::http::SetTrustStoreFiller(
      [root](void* aStore) { crypto::addTrustAnchors(static_cast<X509_STORE*>(aStore), root); },
      [root]() -> void* { return crypto::acquireTrustStore(root).release(); });
}

// A null filler clears the process-wide trust setting.
void TlsPeers::removeTrust() { platform::http::SetTrustStoreFiller(nullptr); }

} // namespace nvs::test
