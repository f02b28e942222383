// The utility engine's coding operations: Base64 in its variants, gzip, SHA-1, Adler-32, the settings cipher
// and AES. What each operation is about is which bytes of the text it codes, so every byte form is named.
#include "lib/service/nvsGovMainUtils.h"

#include "base/nvsBase64.h"
#include "base/nvsExceptions.h"
#include "base/nvsHex.h"
#include "lib/core/nvsBase64Gz.h"
#include "lib/core/nvsCodecs.h"
#include "lib/signing/nvsCryptography.h"
#include "platform/crypto/Aes.h"
#include "platform/crypto/Hash.h"

#include <optional>

namespace nvs {

namespace {

namespace crypto = platform::crypto;

// ---- Byte forms

// One byte per character: its code up to aLast, else "?".
Bytes singleByteForm(StringView aText, char16_t aLast) {
  Bytes out;
  out.reserve(aText.size());
  for (char16_t c : aText)
    out += c <= aLast ? static_cast<char>(c) : '?';
  return out;
}
Bytes latin1Bytes(StringView aText) {
  return singleByteForm(aText, 0xFF);
}
Bytes asciiBytes(StringView aText) {
  return singleByteForm(aText, 0x7F);
}

// Each byte as the character of the same code.
String bytesAsCharacters(BytesView aBytes) {
  String out;
  out.reserve(aBytes.size());
  for (char b : aBytes)
    out += static_cast<char16_t>(static_cast<unsigned char>(b));
  return out;
}

// ---- AES

constexpr StringView kEncryptionError = u"Encryption error: ";

// 296, not 256, is the accepted spelling of the AES-256 choice; hosts send it.
int AesAlgorithmByBits(int32_t aBits) {
  const String bits = IntToStr(aBits);
  if (bits == u"128")
    return 128;
  if (bits == u"192")
    return 192;
  if (bits == u"296")
    return 256;
  throw Exception(u"Erro ao utilizar os " + bits + u" bits, valores aceitos: 128, 192 e 296.");
}

// AEAD has no AES meaning of its own: it is GCM here. DEFAULT (and no name) is CBC with PKCS#7 padding.
crypto::AesMode CryptoModeByName(const String& aModoCrypto) {
  static constexpr std::pair<StringView, crypto::AesMode> kModes[] = {
      {u"ECB", crypto::AesMode::Ecb},   {u"CBC", crypto::AesMode::Cbc},     {u"CTR", crypto::AesMode::Ctr},
      {u"CFB8", crypto::AesMode::Cfb8}, {u"GCM", crypto::AesMode::Gcm},     {u"CCM", crypto::AesMode::Ccm},
      {u"AEAD", crypto::AesMode::Gcm},  {u"DEFAULT", crypto::AesMode::Cbc}, {u"", crypto::AesMode::Cbc},
  };
  const String name = UpperCase(aModoCrypto);
  for (const auto& [modeName, mode] : kModes)
    if (name == modeName)
      return mode;
  throw Exception(
      u"Valor inválido no parâmetro \"aModoCrypto\", valores aceitos: ECB, CBC, CTR, CFB8, GCM, CCM, "
      u"AEAD, DEFAULT");
}

bool isAead(crypto::AesMode aMode) {
  return aMode == crypto::AesMode::Gcm || aMode == crypto::AesMode::Ccm;
}

// The vector length in front of the ciphertext: 12 bytes are the nonce GCM is built for and fit CCM's 7..13.
std::size_t ivLength(crypto::AesMode aMode, bool aUseIV) {
  if (!aUseIV || aMode == crypto::AesMode::Ecb)
    return 0;
  return isAead(aMode) ? 12 : 16;
}

struct KeyMaterial {
  Bytes key;
  std::size_t ivLength = 0;
};

// The key is the Base64 decoding of aKey; its length is checked by the cipher against the bits chosen. A
// fixed vector would repeat the keystream (CTR) or the nonce (GCM, CCM) under one key, so the vector is
// fresh for every encryption and travels in front of the ciphertext; an AEAD mode without one refuses.
KeyMaterial BuildKeyMaterial(const String& aKey, crypto::AesMode aMode, bool aUseIV) {
  if (isAead(aMode) && !aUseIV)
    throw Exception(u"o modo GCM/CCM exige um vetor de inicialização (aUseIV)");
  return {Base64DecodeStrict(latin1Bytes(aKey)), ivLength(aMode, aUseIV)};
}

std::optional<BytesView> optionalIv(BytesView aIv, const KeyMaterial& aMaterial) {
  return aMaterial.ivLength ? std::optional<BytesView>(aIv) : std::nullopt;
}

// Runs aStep, reporting any failure as an encryption error with the failure's message.
template <class Step> String asEncryptionError(Step aStep) {
  try {
    return aStep();
  } catch (const std::exception&) {
    throw Exception(String(kEncryptionError) + DescribeException(std::current_exception()).message);
  }
}

} // namespace

// ---- Base64

String TnvsGovMainUtils::EncodeBase64(const String& aText) {
  return Base64EncodeText(latin1Bytes(aText));
}

String TnvsGovMainUtils::DecodeBase64(const String& aText) {
  return bytesAsCharacters(Base64DecodeStrict(latin1Bytes(aText)));
}

String TnvsGovMainUtils::EncodeBase64EmuladorSAT(const String& aText) {
  return Base64EncodeText(StringToAnsi(aText), Base64Layout::MimeLines);
}

// An "=" closes its group, so Base64 texts written one after the other decode one after the other.
String TnvsGovMainUtils::DecodeBase64EmuladorSAT(const String& aText) {
  const Bytes base64 = StringToAnsi(aText);
  Bytes out;
  for (std::size_t start = 0;;) {
    const std::size_t end = base64.find('=', start);
    out +=
        Base64DecodeSkipping(BytesView(base64).substr(start, end == Bytes::npos ? Bytes::npos : end - start));
    if (end == Bytes::npos)
      break;
    start = end + 1;
  }
  return Utf8ToString(out);
}

// ---- Gzip

String TnvsGovMainUtils::GZipString(const String& aText) {
  return GZipCompressString(aText);
}

String TnvsGovMainUtils::UnGZipString(const String& aText) {
  return GZipDecompressString(aText);
}

String TnvsGovMainUtils::CompressBase64Gz(const String& aText) {
  return Base64EncodeText(GZipBytes(StringToAnsi(aText), /*aMemLevel=*/8));
}

String TnvsGovMainUtils::DecompressBase64Gz(const String& aSource, bool aUseBase64, const String& aSaveAs) {
  TnvsBase64Gz decoder;
  decoder.SetUseBase64(aUseBase64);
  decoder.SetFileName(aSaveAs);
  return decoder.Decompress(aSource);
}

// ---- Hashes

String TnvsGovMainUtils::HashSha1(const String& aString) {
  return BytesToHex(crypto::digest(crypto::DigestKind::Sha1, StringToAnsi(aString)));
}

String TnvsGovMainUtils::HashSha1Base64(const String& aString) {
  return Base64EncodeText(crypto::digest(crypto::DigestKind::Sha1, asciiBytes(aString)));
}

String TnvsGovMainUtils::nvsAdler32(const String& aText) {
  return Adler32Text(aText);
}

// ---- Ciphers

String TnvsGovMainUtils::Encrypt(const String& aValue) {
  return TnvsCriptografia::Encrypt(aValue);
}

String TnvsGovMainUtils::Decrypt(const String& aValue) {
  return TnvsCriptografia::Decrypt(aValue);
}

// The text's UTF-8 bytes are encrypted, so every text comes back as it went in.
String TnvsGovMainUtils::EncryptAESBase64(const String& aText, const String& aKey, const String& aModoCrypto,
                                          int32_t aBits, bool aUseIV) {
  const crypto::AesSpec spec{AesAlgorithmByBits(aBits), CryptoModeByName(aModoCrypto)};
  return asEncryptionError([&] {
    const KeyMaterial material = BuildKeyMaterial(aKey, spec.mode, aUseIV);
    const Bytes iv = crypto::randomBytes(material.ivLength);
    return Base64EncodeText(
        iv + crypto::aesEncrypt(spec, material.key, optionalIv(iv, material), StringToUtf8(aText)));
  });
}

// A text that is not Base64 is a value stored in the clear and passes unchanged.
String TnvsGovMainUtils::DecryptAESBase64(const String& aText, const String& aKey, const String& aModoCrypto,
                                          int32_t aBits, bool aUseIV) {
  const crypto::AesSpec spec{AesAlgorithmByBits(aBits), CryptoModeByName(aModoCrypto)};
  if (!IsBase64Text(aText))
    return aText;
  return asEncryptionError([&] {
    const KeyMaterial material = BuildKeyMaterial(aKey, spec.mode, aUseIV);
    const Bytes data = Base64DecodeStrict(latin1Bytes(aText));
    if (data.size() < material.ivLength)
      throw Exception(u"o texto cifrado é mais curto que o vetor de inicialização");
    const BytesView iv = BytesView(data).substr(0, material.ivLength);
    const BytesView cipher = BytesView(data).substr(material.ivLength);
    return Utf8ToString(crypto::aesDecrypt(spec, material.key, optionalIv(iv, material), cipher));
  });
}

} // namespace nvs
