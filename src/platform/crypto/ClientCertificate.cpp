// Building the client-certificate hand-over: checks first, so a transport never sends a mismatched pair.
// The key is exported into wiped memory; a key that refuses export (a token key) is left to the SSL_CTX way.
#include "platform/crypto/ClientCertificate.h"

#include "platform/crypto/CryptoError.h"
#include "platform/crypto/detail/ErrorQueue.h"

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

} // namespace nvs::platform::crypto
