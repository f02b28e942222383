// Digests over EVP.
// The static EVP_md5/sha1/sha256 objects are resolved through the loaded providers on first use.
#include "platform/crypto/Hash.h"

#include "platform/crypto/detail/Digest.h"
#include "platform/crypto/detail/ErrorQueue.h"

namespace nvs::platform::crypto {

namespace detail {

// Maps each DigestKind to OpenSSL's digest object; both the one-shot digest and every Hasher call
// go through it, so a new kind needs a case here.
const EVP_MD* evpDigest(DigestKind aKind) {
  switch (aKind) {
  case DigestKind::Md5:
    return EVP_md5();
  case DigestKind::Sha1:
    return EVP_sha1();
  case DigestKind::Sha256:
    return EVP_sha256();
  }
  // Reached only for a value outside the three enumerators.
  return nullptr;
}

} // namespace detail

Bytes digest(DigestKind aKind, BytesView aData) {
  detail::ErrorQueueScope errors;
  // EVP_MAX_MD_SIZE fits every digest; length then receives the real size: 16 for MD5, 20 for
  // SHA-1, 32 for SHA-256.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(aData.data(), aData.size(), out, &length, detail::evpDigest(aKind), nullptr))
    detail::throwCrypto(CryptoErrorKind::Internal, "falha ao calcular o resumo", errors);
  // Copies only the length bytes written, so the result is exactly the digest's size.
  return Bytes(reinterpret_cast<const char*>(out), length);
}

void Hasher::ContextFree::operator()(EVP_MD_CTX* aContext) const noexcept { EVP_MD_CTX_free(aContext); }

// A null from EVP_MD_CTX_new is caught in the body together with an init failure.
Hasher::Hasher(DigestKind aKind) : kind_(aKind), context_(EVP_MD_CTX_new()) {
  detail::ErrorQueueScope errors;
  if (!context_ || !EVP_DigestInit_ex(context_.get(), detail::evpDigest(kind_), nullptr))
    detail::throwCrypto(CryptoErrorKind::Internal, "falha ao iniciar o resumo", errors);
}

Hasher::~Hasher() = default;
// A defaulted move leaves the moved-from hasher with a null context, so it must not be updated or
// finished.
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void Hasher::update(BytesView aData) {
  detail::ErrorQueueScope errors;
  if (!EVP_DigestUpdate(context_.get(), aData.data(), aData.size()))
    detail::throwCrypto(CryptoErrorKind::Internal, "falha ao calcular o resumo", errors);
}

Bytes Hasher::finish() {
  detail::ErrorQueueScope errors;
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Re-initialising right after finalising lets the same hasher start over empty; a failure in
  // either step throws instead of returning a digest.
  if (!EVP_DigestFinal_ex(context_.get(), out, &length) ||
      !EVP_DigestInit_ex(context_.get(), detail::evpDigest(kind_), nullptr))
    detail::throwCrypto(CryptoErrorKind::Internal, "falha ao concluir o resumo", errors);
  return Bytes(reinterpret_cast<const char*>(out), length);
}

} // namespace nvs::platform::crypto
