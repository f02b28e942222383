// Message digests: one-shot and streaming (update, then finish).
// MD5 stays for the certificate look-up by digest; SHA-1 and SHA-256 serve signatures and thumbprints.
#pragma once

#include "base/nvsText.h"

#include <memory>
#include <openssl/types.h>

namespace nvs::platform::crypto {

enum class DigestKind { Md5, Sha1, Sha256 };

/// The digest of aData.
Bytes digest(DigestKind aKind, BytesView aData);

/// A digest fed piece by piece.
class Hasher {
public:
  explicit Hasher(DigestKind aKind);
  ~Hasher();
  Hasher(Hasher&&) noexcept;
  Hasher& operator=(Hasher&&) noexcept;

  void update(BytesView aData);
  /// The digest of everything given; the hasher then starts again, empty.
  Bytes finish();

private:
  struct ContextFree {
    void operator()(EVP_MD_CTX* aContext) const noexcept;
  };
  DigestKind kind_;
  std::unique_ptr<EVP_MD_CTX, ContextFree> context_;
};

} // namespace nvs::platform::crypto
