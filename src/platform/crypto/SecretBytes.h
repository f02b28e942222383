// A byte buffer for secrets (passwords, PINs, private keys) that wipes itself when it dies.
// Move-only, so a secret is never duplicated by accident; clone() copies on purpose.
#pragma once

#include "base/nvsText.h"

#include <vector>

namespace nvs::platform::crypto {

class SecretBytes {
public:
  SecretBytes() = default;
  explicit SecretBytes(BytesView aBytes);
  /// A text secret as UTF-8, the form OpenSSL takes passwords in (PKCS#12 turns it into BMPString).
  static SecretBytes fromText(StringView aText);
  ~SecretBytes();
  SecretBytes(SecretBytes&& aOther) noexcept;
  SecretBytes& operator=(SecretBytes&& aOther) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  SecretBytes clone() const { return SecretBytes(view()); }
  BytesView view() const { return BytesView(data(), size()); }
  /// Zero-terminated, never null: OpenSSL treats a null password as "ask on the terminal".
  const char* c_str() const { return bytes_.empty() ? "" : bytes_.data(); }
  const char* data() const { return c_str(); }
  std::size_t size() const { return bytes_.empty() ? 0 : bytes_.size() - 1; }
  bool empty() const { return size() == 0; }
  void clear();

private:
  std::vector<char> bytes_;  // the secret plus a terminating zero; never grows, so no stale copy is left behind
};

} // namespace nvs::platform::crypto
