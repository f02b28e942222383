// AES by EVP_CIPHER_fetch, so the cipher comes from the loaded providers.
// GCM and CCM follow the AEAD recipes of EVP_EncryptInit(3); CCM needs its lengths before any data.
#include "platform/crypto/Aes.h"

#include "platform/crypto/detail/ErrorQueue.h"
#include "platform/crypto/detail/handles.h"

#include <openssl/rand.h>

#include <limits>
#include <string>

namespace nvs::platform::crypto {

namespace {

// Every AEAD tag here is 16 bytes: encryption appends 16 tag bytes, and decryption takes the last
// 16 bytes of its input as the tag.
constexpr int kTagLength = 16;

// Supplies the mode part of the fetch name, so keyBits 256 with Gcm gives "AES-256-GCM"; an
// out-of-range enum yields "", the fetch then fails and the constructor reports
// UnsupportedAlgorithm.
const char* modeName(AesMode aMode) {
  switch (aMode) {
  case AesMode::Ecb:
    return "ECB";
  case AesMode::Cbc:
    return "CBC";
  case AesMode::Ctr:
    return "CTR";
  case AesMode::Cfb8:
    return "CFB8";
  case AesMode::Gcm:
    return "GCM";
  case AesMode::Ccm:
    return "CCM";
  }
  return "";
}

bool isAead(AesMode aMode) { return aMode == AesMode::Gcm || aMode == AesMode::Ccm; }

// OpenSSL takes lengths as int, so any size above INT_MAX minus 64 is rejected as InvalidInput
// before it is converted.
int checkedInt(std::size_t aSize) {
  if (aSize > static_cast<std::size_t>(std::numeric_limits<int>::max() - 64))
    detail::throwCrypto(CryptoErrorKind::InvalidInput, "dados grandes demais para a cifra AES");
  return static_cast<int>(aSize);
}

/// The vector the mode will use: the caller's, checked, or the documented zero default.
Bytes effectiveIv(AesMode aMode, std::optional<BytesView> aIv) {
  // ECB uses no vector; the empty result makes start pass nullptr as the IV.
  switch (aMode) {
  case AesMode::Ecb:
    return {};
  case AesMode::Cbc:
  case AesMode::Ctr:
  case AesMode::Cfb8:
    if (!aIv)
      return Bytes(16, '\0');
    if (aIv->size() != 16)
      detail::throwCrypto(CryptoErrorKind::InvalidInput, "o vetor de inicialização AES deve ter 16 bytes");
    return Bytes(*aIv);
  // GCM accepts a nonce of any non-empty length, because start passes its size to the cipher with
  // EVP_CTRL_AEAD_SET_IVLEN.
  case AesMode::Gcm:
    if (!aIv)
      return Bytes(12, '\0');
    if (aIv->empty())
      detail::throwCrypto(CryptoErrorKind::InvalidInput, "o vetor de inicialização AES-GCM está vazio");
    return Bytes(*aIv);
  case AesMode::Ccm:
    if (!aIv)
      return Bytes(12, '\0');
    if (aIv->size() < 7 || aIv->size() > 13)
      detail::throwCrypto(CryptoErrorKind::InvalidInput, "o nonce AES-CCM deve ter de 7 a 13 bytes");
    return Bytes(*aIv);
  }
  return {};
}

// These overloads present BytesView and Bytes storage as the unsigned char pointers that the EVP
// calls expect.
const unsigned char* bytes(BytesView aView) { return reinterpret_cast<const unsigned char*>(aView.data()); }
unsigned char* bytes(Bytes& aBuffer) { return reinterpret_cast<unsigned char*>(aBuffer.data()); }

// The key length must match keyBits exactly; for example, keyBits 192 needs a 24-byte key.
void checkKey(const AesSpec& aSpec, BytesView aKey) {
  if (aSpec.keyBits != 128 && aSpec.keyBits != 192 && aSpec.keyBits != 256)
    detail::throwCrypto(CryptoErrorKind::InvalidInput,
                        "tamanho de chave AES inválido: " + std::to_string(aSpec.keyBits) + " bits");
  if (aKey.size() * 8 != static_cast<std::size_t>(aSpec.keyBits))
    detail::throwCrypto(CryptoErrorKind::InvalidInput, "a chave AES-" + std::to_string(aSpec.keyBits) + " deve ter " +
                                                           std::to_string(aSpec.keyBits / 8) + " bytes, recebeu " +
                                                           std::to_string(aKey.size()));
}

/// One encryption or decryption. The order of the calls follows EVP_EncryptInit(3): cipher, then the AEAD
/// lengths (and for CCM decryption the expected tag), then key and vector, then (CCM only) the total length.
class AesRun {
public:
  // The cipher is fetched from the default library context with no property query, and the
  // direction is fixed here; later init calls pass -1 to keep it.
  AesRun(const AesSpec& aSpec, bool aEncrypt) : spec_(aSpec), encrypt_(aEncrypt) {
    const std::string name = "AES-" + std::to_string(aSpec.keyBits) + "-" + modeName(aSpec.mode);
    cipher_.reset(EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr));
    context_.reset(EVP_CIPHER_CTX_new());
    if (!cipher_ || !context_)
      detail::throwCrypto(CryptoErrorKind::UnsupportedAlgorithm, "cifra " + name + " indisponível", errors_);
    if (!EVP_CipherInit_ex2(context_.get(), cipher_.get(), nullptr, nullptr, encrypt_ ? 1 : 0, nullptr))
      fail("falha ao iniciar a cifra AES");
  }

  /// aTag: the expected tag when decrypting in GCM or CCM.
  void start(BytesView aKey, BytesView aIv, std::optional<BytesView> aTag) {
    // The IV length must be set before the key and vector are loaded, or the cipher uses its
    // default nonce length.
    if (isAead(spec_.mode)) {
      if (!EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_AEAD_SET_IVLEN, checkedInt(aIv.size()), nullptr))
        fail("tamanho de vetor AES inválido");
      // CCM fixes the tag length before the key: empty when encrypting, the expected tag when decrypting.
      if (spec_.mode == AesMode::Ccm && !setTag(aTag))
        fail("falha ao definir a etiqueta AES-CCM");
    }
    // The vector from effectiveIv is empty only in ECB.
    const unsigned char* iv = aIv.empty() ? nullptr : bytes(aIv);
    if (!EVP_CipherInit_ex2(context_.get(), nullptr, bytes(aKey), iv, -1, nullptr))
      fail("falha ao definir a chave AES");
    // For GCM the expected tag is set after the key and before any data; it is checked only in
    // EVP_CipherFinal_ex.
    if (spec_.mode == AesMode::Gcm && aTag && !setTag(aTag))
      fail("falha ao definir a etiqueta AES-GCM");
  }

  // The 32 spare bytes leave room for block padding; for example, 20 plaintext bytes in CBC become
  // 32 bytes of ciphertext. The tag is appended separately after the resize.
  Bytes run(BytesView aInput) {
    Bytes out(aInput.size() + 32, '\0');
    int length = 0;
    // CCM authenticates the total length, so it must be known before the data; it has no final step.
    if (spec_.mode == AesMode::Ccm &&
        !EVP_CipherUpdate(context_.get(), nullptr, &length, nullptr, checkedInt(aInput.size())))
      fail("falha ao preparar AES-CCM");
    // In CCM decryption this single update also verifies the tag, so a failure here means
    // authentication failed.
    if (!EVP_CipherUpdate(context_.get(), bytes(out), &length, bytes(aInput), checkedInt(aInput.size()))) {
      if (spec_.mode == AesMode::Ccm && !encrypt_)
        detail::throwCrypto(CryptoErrorKind::AuthenticationFailed, "etiqueta AES-CCM não confere");
      fail("falha na cifra AES");
    }
    int total = length;
    if (spec_.mode != AesMode::Ccm) {
      // The final step writes after the bytes already produced, either the last padded block or
      // nothing for stream-like modes; in GCM decryption it is also where the tag is compared.
      if (!EVP_CipherFinal_ex(context_.get(), bytes(out) + total, &length)) {
        if (spec_.mode == AesMode::Gcm && !encrypt_)
          detail::throwCrypto(CryptoErrorKind::AuthenticationFailed, "etiqueta AES-GCM não confere");
        detail::throwCrypto(CryptoErrorKind::InvalidInput, "dados cifrados AES inválidos (preenchimento ou tamanho)",
                            errors_);
      }
      total += length;
    }
    out.resize(static_cast<std::size_t>(total));
    // The AEAD output is ciphertext followed by the tag, so a 10-byte GCM plaintext yields 26
    // bytes.
    if (encrypt_ && isAead(spec_.mode)) {
      Bytes tag(kTagLength, '\0');
      if (!EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_AEAD_GET_TAG, kTagLength, tag.data()))
        fail("falha ao obter a etiqueta AES");
      out += tag;
    }
    return out;
  }

private:
  // With no tag, a null pointer and length 16 set only the CCM tag length, as needed when
  // encrypting.
  bool setTag(std::optional<BytesView> aTag) {
    void* value = aTag ? const_cast<char*>(aTag->data()) : nullptr;  // OpenSSL copies it
    return EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_AEAD_SET_TAG, kTagLength, value) == 1;
  }

  [[noreturn]] void fail(const std::string& aWhat) { detail::throwCrypto(CryptoErrorKind::Internal, aWhat, errors_); }

  // errors_ is declared first, so it is constructed before and destroyed after the cipher and
  // context handles.
  detail::ErrorQueueScope errors_;
  AesSpec spec_;
  bool encrypt_;
  detail::EvpCipherPtr cipher_;
  detail::EvpCipherCtxPtr context_;
};

} // namespace

// The key and vector are validated before any OpenSSL object is created, so bad input never
// reaches the fetch.
Bytes aesEncrypt(const AesSpec& aSpec, BytesView aKey, std::optional<BytesView> aIv, BytesView aPlain) {
  checkKey(aSpec, aKey);
  const Bytes iv = effectiveIv(aSpec.mode, aIv);
  AesRun run(aSpec, /*aEncrypt=*/true);
  run.start(aKey, iv, std::nullopt);
  return run.run(aPlain);
}

// Non-AEAD ciphertext is decrypted whole; AEAD input must be laid out as the encryptor wrote it,
// data then 16-byte tag.
Bytes aesDecrypt(const AesSpec& aSpec, BytesView aKey, std::optional<BytesView> aIv, BytesView aCipher) {
  checkKey(aSpec, aKey);
  const Bytes iv = effectiveIv(aSpec.mode, aIv);
  AesRun run(aSpec, /*aEncrypt=*/false);
  if (!isAead(aSpec.mode)) {
    run.start(aKey, iv, std::nullopt);
    return run.run(aCipher);
  }
  // Input shorter than the tag cannot be split, so it is rejected before any key is loaded.
  if (aCipher.size() < static_cast<std::size_t>(kTagLength))
    detail::throwCrypto(CryptoErrorKind::InvalidInput, "dados cifrados AES curtos demais para conter a etiqueta");
  // For a 26-byte input, bytes 10 to 25 become the expected tag and the first 10 bytes are
  // decrypted.
  run.start(aKey, iv, aCipher.substr(aCipher.size() - kTagLength));
  return run.run(aCipher.substr(0, aCipher.size() - kTagLength));
}

// The buffer is filled in place by RAND_bytes; any result other than 1 is reported as Internal,
// together with the queued OpenSSL errors.
Bytes randomBytes(std::size_t aCount) {
  Bytes out(aCount, '\0');
  detail::ErrorQueueScope errors;
  if (RAND_bytes(bytes(out), checkedInt(aCount)) != 1)
    detail::throwCrypto(CryptoErrorKind::Internal, "RAND_bytes", errors);
  return out;
}

} // namespace nvs::platform::crypto
