// The one trust provider every TLS client uses: OpenSSL's default verify paths plus the PEM anchors that
// administrators (and tests) put in <store root>/ROOT/.
#pragma once

#include "platform/crypto/Certificate.h"

#include <openssl/types.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace nvs::platform::crypto {

/// Every certificate of every .pem or .crt file in <aRoot>/ROOT/ (certStoreRoot() by default), in file-name
/// order. Unreadable files are skipped: one bad file must not take the others' trust away.
std::vector<Certificate> rootAnchors(const std::filesystem::path& aRoot = {});

/// Adds OpenSSL's default verify paths and the ROOT anchors to aStore: for SSL_CTX_get_cert_store(), libcurl's
/// CURLOPT_SSL_CTX_FUNCTION, or a store of one's own. Revocation is not checked.
void addTrustAnchors(X509_STORE* aStore, const std::filesystem::path& aRoot = {});

struct TrustStoreFree {
  void operator()(X509_STORE* aStore) const noexcept;
};
using TrustStorePtr = std::unique_ptr<X509_STORE, TrustStoreFree>;

/// A store with the same anchors as addTrustAnchors, shared between callers and built again only when the
/// files of ROOT/ change (loading the system bundle is the slow part of a TLS set-up). The result is one
/// reference: hand it to SSL_CTX_set1_cert_store (which takes its own) and let it go. Do not change it.
TrustStorePtr acquireTrustStore(const std::filesystem::path& aRoot = {});

/// The result of verifying a certificate chain.
struct TrustVerdict {
  bool trusted = false;
  int code = 0;   ///< X509_V_OK or the X509_V_ERR_* value
  String reason;  ///< OpenSSL's text for the code
};
/// Verifies aLeaf, with its chain as untrusted intermediates, against the anchors above at the current time.
TrustVerdict verifyCertificate(const Certificate& aLeaf, const std::filesystem::path& aRoot = {});

} // namespace nvs::platform::crypto
