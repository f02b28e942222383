// SecretBytes: the wipe on destruction and on move.
// OPENSSL_cleanse is used because a plain memset before free may be optimised away.
#include "platform/crypto/SecretBytes.h"

#include <openssl/crypto.h>

#include <utility>

namespace nvs::platform::crypto {

SecretBytes::SecretBytes(BytesView aBytes) {
  bytes_.reserve(aBytes.size() + 1);
  bytes_.assign(aBytes.begin(), aBytes.end());
  bytes_.push_back('\0');
}

SecretBytes SecretBytes::fromText(StringView aText) {
  Bytes utf8 = StringToUtf8(aText);
  SecretBytes secret(utf8);
  OPENSSL_cleanse(utf8.data(), utf8.size());
  return secret;
}

SecretBytes::~SecretBytes() { clear(); }

SecretBytes::SecretBytes(SecretBytes&& aOther) noexcept : bytes_(std::move(aOther.bytes_)) { aOther.bytes_.clear(); }

SecretBytes& SecretBytes::operator=(SecretBytes&& aOther) noexcept {
  if (this != &aOther) {
    clear();
    bytes_.swap(aOther.bytes_);
  }
  return *this;
}

void SecretBytes::clear() {
  if (!bytes_.empty())
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
  bytes_.clear();
}

} // namespace nvs::platform::crypto
