// The pieces of a request both transport clients build the same way: header values and the client
// certificate.
#include "lib/transport/detail/ClientRequest.h"

#include "base/nvsExceptions.h"

#include "platform/crypto/ClientCertificate.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <memory>

namespace nvs::transport::detail {

Bytes headerValue(StringView aName, StringView aValue) {
  if (aValue.find_first_of(u"\r\n") != StringView::npos)
    throw Exception(Format(u"Valor inválido para o cabeçalho HTTP %s: quebra de linha", {String(aName)}));
  return StringToAnsi(aValue);
}

platform::http::ClientCertificate clientCertificateOf(const platform::crypto::Certificate& aCertificate) {
  platform::http::ClientCertificate client;
  if (aCertificate.isEmpty())
    return client;
  if (aCertificate.tokenKey()) {
    // A smart-card key never leaves its token: certificate and key go onto the TLS context, where the
    // handshake's signature runs on the token.
    auto onToken = std::make_shared<const platform::crypto::ClientCertificate>(
        platform::crypto::ClientCertificate{aCertificate, Bytes(), platform::crypto::SecretBytes()});
    client.installInContext = [onToken](void* aContext) {
      return platform::crypto::installClientCertificate(static_cast<SSL_CTX*>(aContext), *onToken);
    };
    // Kept connections are told apart by it: the same certificate, the same key on its token.
    client.identity = StringToUtf8(aCertificate.thumbprint());
    return client;
  }
  // The chain follows the certificate in the same PEM blob, so the server can build the path to its CA.
  client.certificate = aCertificate.pem();
  for (const platform::crypto::Certificate& link : aCertificate.chain())
    client.certificate += link.pem();
  client.certificateType = "PEM";
  if (aCertificate.hasPrivateKey()) {
    const platform::crypto::SecretBytes key = aCertificate.privateKeyPem();
    client.privateKey.assign(key.data(), key.size());
    client.privateKeyType = "PEM";
  }
  return client;
}

String replyTooLargeText() {
  return Format(u"A resposta do servidor passa do limite de %d bytes",
                {static_cast<int64_t>(platform::http::ReplyCeiling())});
}

void wipeSecrets(platform::http::Request& aRequest) {
  std::string& key = aRequest.clientCertificate.privateKey;
  OPENSSL_cleanse(key.data(), key.size());
  key.clear();
}

} // namespace nvs::transport::detail
