// Raw AES over byte blocks: key size and mode chosen by the caller, an optional initialisation vector.
// Text forms (Base64, which bytes a text becomes) belong to the callers.
#pragma once

#include "base/nvsText.h"

#include <optional>

namespace nvs::platform::crypto {

enum class AesMode { Ecb, Cbc, Ctr, Cfb8, Gcm, Ccm };

/// What a mode does with its vector and its output:
/// - ECB and CBC pad with PKCS#7; CTR and CFB8 are stream modes (output as long as input).
/// - Without a vector, CBC, CTR and CFB8 use sixteen zero bytes; ECB takes none.
/// - GCM and CCM append a 16-byte tag to the ciphertext and check it on decryption. GCM takes a vector of any
///   length (twelve zero bytes without one); CCM a nonce of 7 to 13 bytes (twelve zero bytes without one).
struct AesSpec {
  int keyBits = 128;  ///< 128, 192 or 256; the key must have as many bits
  AesMode mode = AesMode::Cbc;
};

Bytes aesEncrypt(const AesSpec& aSpec, BytesView aKey, std::optional<BytesView> aIv, BytesView aPlain);
/// Fails with CryptoError (InvalidInput for bad padding or size, AuthenticationFailed for a wrong tag).
Bytes aesDecrypt(const AesSpec& aSpec, BytesView aKey, std::optional<BytesView> aIv, BytesView aCipher);

/// aCount bytes from OpenSSL's random generator, for fresh vectors and nonces. Fails with CryptoError.
Bytes randomBytes(std::size_t aCount);

} // namespace nvs::platform::crypto
