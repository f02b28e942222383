// The certificate a TLS client presents, in the forms a transport needs: PEM bytes for libcurl's in-memory
// options and the certificate object itself for an SSL_CTX. The private key never touches the disk.
#pragma once

#include "platform/crypto/Certificate.h"
#include "platform/crypto/SecretBytes.h"

namespace nvs::platform::crypto {

/// Move-only, since it carries the key. Two ways to install it, both in memory:
/// - libcurl: CURLOPT_SSLCERT_BLOB with certificatePem (type "PEM"; the chain follows the certificate) and
///   CURLOPT_SSLKEY_BLOB with keyPem, each with CURL_BLOB_COPY;
/// - an SSL_CTX (CURLOPT_SSL_CTX_FUNCTION): SSL_CTX_use_certificate, SSL_CTX_use_PrivateKey and
///   SSL_CTX_add1_chain_cert over certificate.x509(), certificate.privateKey() and certificate.chain().
/// A key that cannot leave its token has an empty keyPem and goes the SSL_CTX way.
struct ClientCertificate {
  Certificate certificate;
  Bytes certificatePem;
  SecretBytes keyPem;
};

/// Fails with NoCertificate for an empty certificate, NoPrivateKey without a key, and InvalidInput when the
/// key does not belong to the certificate (a TLS handshake would fail later with a vaguer cause).
ClientCertificate makeClientCertificate(const Certificate& aCertificate);

/// The SSL_CTX way: sets the certificate, its key (in memory or on a token) and the chain on aContext.
/// Returns false when OpenSSL refuses any of them (the key does not match, a token key out of reach).
bool installClientCertificate(SSL_CTX* aContext, const ClientCertificate& aCertificate);

} // namespace nvs::platform::crypto
