// The peers the HTTPS suites share: a test PKI whose CA is trusted through a store folder, a server certificate
// for 127.0.0.1, and a client certificate as hosts have it (read back from a PFX file with a password).
#pragma once

#include "platform/crypto/Certificate.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/TestPki.h"

namespace nvs::test {

class TlsPeers {
public:
  explicit TlsPeers(platform::crypto::Pkcs12Encryption aPfxEncryption = platform::crypto::Pkcs12Encryption::Aes256);

  TestPki& pki() { return pki_; }
  TempDir& store() { return store_; }
  const platform::crypto::Certificate& server() const { return server_; }
  const platform::crypto::Certificate& client() const { return client_; }

  /// Options for a LoopbackServer presenting aServer (with the CA as its chain), demanding a client certificate
  /// from the CA unless aRequireClient is false.
  TlsOptions serverTls(const platform::crypto::Certificate& aServer, bool aRequireClient = true) const;
  /// The process-wide trust as the library installs it: OpenSSL's paths plus the store's ROOT anchors.
  void installTrust() const;
  /// The same with the ROOT anchors of aStoreRoot (the certificate store's root when empty): one store for
  /// the process, built again when the folder changes.
  static void installTrust(const std::filesystem::path& aStoreRoot);
  static void removeTrust();

private:
  TestPki pki_;
  TempDir store_;
  platform::crypto::Certificate server_;
  platform::crypto::Certificate client_;
};

} // namespace nvs::test
