// Building the client-certificate hand-over: checks first, so a transport never sends a mismatched pair.
// The key is exported into wiped memory; a key that refuses export (a token key) is left to the SSL_CTX way.
#include "platform/crypto/ClientCertificate.h"

#include "platform/crypto/CryptoError.h"
#include "platform/crypto/detail/ErrorQueue.h"

#include <openssl/ssl.h>

namespace nvs::platform::crypto {

ClientCertificate makeClientCertificate(const Certificate& aCertificate) {
  if (aCertificate.isEmpty())
    detail::throwCrypto(CryptoErrorKind::NoCertificate, "nenhum certificado para apresentar ao servidor");
  if (!aCertificate.hasPrivateKey())
    detail::throwCrypto(CryptoErrorKind::NoPrivateKey, "o certificado não tem chave privada");
  if (!aCertificate.isPrivateKeyValid())
    detail::throwCrypto(CryptoErrorKind::InvalidInput, "a chave privada não pertence ao certificado");
  ClientCertificate result{aCertificate, aCertificate.pem(), SecretBytes()};
  for (const Certificate& member : aCertificate.chain())
    result.certificatePem += member.pem();
  try {
    result.keyPem = aCertificate.privateKeyPem();
  } catch (const CryptoError&) {
    // Deliberately empty: a key held by a token cannot be exported; the certificate object still carries it.
  }
  return result;
}

bool installClientCertificate(SSL_CTX* aContext, const ClientCertificate& aCertificate) {
  detail::ErrorQueueScope errors;
  const Certificate& certificate = aCertificate.certificate;
  EVP_PKEY* key = certificate.privateKey();
  if (!aContext || !certificate.x509() || !key || SSL_CTX_use_certificate(aContext, certificate.x509()) != 1 ||
      SSL_CTX_use_PrivateKey(aContext, key) != 1)
    return false;
  for (const Certificate& member : certificate.chain())
    if (SSL_CTX_add1_chain_cert(aContext, member.x509()) != 1)
      return false;
  return true;
}

} // namespace nvs::platform::crypto
