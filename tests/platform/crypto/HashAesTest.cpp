// Digests and AES against published known answers (RFC 1321, FIPS 180, NIST SP 800-38A, McGrew and Viega),
// plus the failures a caller must be able to tell apart.
#include "platform/crypto/Aes.h"
#include "platform/crypto/Hash.h"

#include "CryptoTestSupport.h"
#include "platform/crypto/CryptoError.h"

#include <gtest/gtest.h>

namespace nvs::platform::crypto {
namespace {

using namespace test;

// Registers CryptoEnvironment with gtest during static initialisation, so it is set up before any
// test here runs; gtest owns the environment, and the pointer is kept only to force the call.
[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CryptoEnvironment);

TEST(Hash, KnownAnswers) {
  struct Case {
    DigestKind kind;
    std::string input;
    std::string hex;
  };
  const Case cases[] = {
      {DigestKind::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {DigestKind::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {DigestKind::Sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {DigestKind::Sha1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {DigestKind::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  // Each case reaches the same digest three ways: in one call, byte by byte, and by a second run
  // on the same hasher after finish.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(ToHex(digest(c.kind, c.input)), c.hex);
    // The same digest fed in pieces, and again after finish (the hasher starts over).
    Hasher hasher(c.kind);
    // For the empty MD5 input this loop feeds nothing, so finish alone must give the empty-input
    // digest.
    for (char piece : c.input)
      hasher.update(std::string(1, piece));
    EXPECT_EQ(ToHex(hasher.finish()), c.hex);
    // This passes only if finish resets the hasher; any state left over from the byte-by-byte run
    // would change this second result.
    hasher.update(c.input);
    EXPECT_EQ(ToHex(hasher.finish()), c.hex);
  }
}

// Key, one-block plaintext and IV shared by the vector test and the refusal test below.
const Bytes kKey128 = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
const Bytes kBlock = FromHex("6bc1bee22e409f96e93d7e117393172a");
const Bytes kIv = FromHex("000102030405060708090a0b0c0d0e0f");

TEST(Aes, Sp800_38aVectors) {
  struct Case {
    AesMode mode;
    Bytes iv;
    Bytes plain;
    std::string cipherPrefix;  // the vector's output; block modes add one padding block after it
  };
  const Case cases[] = {
      {AesMode::Ecb, {}, kBlock, "3ad77bb40d7a3660a89ecaf32466ef97"},
      {AesMode::Cbc, kIv, kBlock, "7649abac8119b246cee98e9b12e9197d"},
      {AesMode::Ctr, FromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"), kBlock, "874d6191b620e3261bef6864990db6ce"},
      {AesMode::Cfb8, kIv, FromHex("6bc1bee22e409f96e93d7e117393172aae2d"), "3b79424c9c0dd436bace9e0ed4586a4f32b9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // An empty iv in a case means no IV is passed at all (ECB), not a zero-length view.
    const std::optional<BytesView> iv = c.iv.empty() ? std::nullopt : std::optional<BytesView>(c.iv);
    const Bytes cipher = aesEncrypt({128, c.mode}, kKey128, iv, c.plain);
    // Only the prefix is compared: for the 16-byte block, ECB and CBC give 32 bytes (64 hex
    // characters), of which the first 32 characters are the vector's output.
    EXPECT_EQ(ToHex(cipher).substr(0, c.cipherPrefix.size()), c.cipherPrefix);
    const bool padded = c.mode == AesMode::Ecb || c.mode == AesMode::Cbc;
    // CTR and CFB8 add nothing, so the 18-byte CFB8 input gives 18 bytes; the padded modes add
    // exactly one 16-byte block.
    EXPECT_EQ(cipher.size(), c.plain.size() + (padded ? 16 : 0));
    EXPECT_EQ(aesDecrypt({128, c.mode}, kKey128, iv, cipher), c.plain);
  }
}

TEST(Aes, GcmKnownAnswerWithTheDefaultVectorAndTagCheck) {
  // Test case 2 of McGrew and Viega's GCM paper: zero key, zero 96-bit IV, one zero block.
  const Bytes key(16, '\0');
  // Passing no IV relies on the GCM default being the zero 96-bit IV of the vector; the 32 bytes
  // checked below are the 16-byte ciphertext followed by the 16-byte tag.
  const Bytes cipher = aesEncrypt({128, AesMode::Gcm}, key, std::nullopt, Bytes(16, '\0'));
  EXPECT_EQ(ToHex(cipher), "0388dace60b6a392f328c2b971b2fe78ab6e47d42cec13bdf53a67b21257bddf");
  EXPECT_EQ(aesDecrypt({128, AesMode::Gcm}, key, std::nullopt, cipher), Bytes(16, '\0'));
  Bytes tampered = cipher;
  // Flips one bit inside the ciphertext part, so decryption must throw instead of returning
  // altered text.
  tampered[3] ^= 1;
  try {
    aesDecrypt({128, AesMode::Gcm}, key, std::nullopt, tampered);
    ADD_FAILURE() << "a tampered GCM text was accepted";
  } catch (const CryptoError& e) {
    EXPECT_EQ(e.kind(), CryptoErrorKind::AuthenticationFailed);
  }
}

TEST(Aes, EveryModeAndKeySizeRoundTrips) {
  // Longer than one block and not a multiple of 16 bytes, so the padded modes pad a partial last
  // block and the stream modes stop mid-block.
  const Bytes plain = "Nota fiscal eletrônica: 0123456789 abcdefghijklmnopqrstuvwxyz!";
  const Bytes iv16 = FromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
  for (int bits : {128, 192, 256}) {
    // Key of 16, 24 or 32 bytes, matching the requested bit size.
    const Bytes key(static_cast<std::size_t>(bits / 8), '\x5a');
    for (AesMode mode : {AesMode::Ecb, AesMode::Cbc, AesMode::Ctr, AesMode::Cfb8, AesMode::Gcm, AesMode::Ccm}) {
      SCOPED_TRACE(std::to_string(bits) + " mode " + std::to_string(static_cast<int>(mode)));
      // ECB gets no IV, CCM a 12-byte nonce taken from iv16, and every other mode all 16 bytes.
      const std::optional<BytesView> iv =
          mode == AesMode::Ecb ? std::nullopt
                               : std::optional<BytesView>(mode == AesMode::Ccm ? BytesView(iv16).substr(0, 12) : iv16);
      const Bytes cipher = aesEncrypt({bits, mode}, key, iv, plain);
      EXPECT_NE(cipher.substr(0, 16), plain.substr(0, 16));
      EXPECT_EQ(aesDecrypt({bits, mode}, key, iv, cipher), plain);
      // An empty plaintext must round-trip in every mode, including the padded and authenticated
      // ones.
      EXPECT_EQ(aesDecrypt({bits, mode}, key, iv, aesEncrypt({bits, mode}, key, iv, "")), "");
    }
  }
}

TEST(Aes, BadArgumentsAndDamagedInputAreRefused) {
  // Returns the kind of the CryptoError the action throws; Internal marks "nothing thrown", so an
  // accepted call fails these comparisons. Other exception types propagate.
  auto kindOf = [](auto aAction) {
    try {
      aAction();
    } catch (const CryptoError& e) {
      return e.kind();
    }
    return CryptoErrorKind::Internal;
  };
  // The 16-byte key does not match the 256 bits requested.
  EXPECT_EQ(kindOf([] { aesEncrypt({256, AesMode::Cbc}, kKey128, std::nullopt, "x"); }), CryptoErrorKind::InvalidInput);
  // The key length matches 296 / 8 = 37 bytes, but 296 is not an AES key size.
  EXPECT_EQ(kindOf([] { aesEncrypt({296, AesMode::Cbc}, Bytes(37, 'k'), std::nullopt, "x"); }),
            CryptoErrorKind::InvalidInput);
  EXPECT_EQ(kindOf([] { aesEncrypt({128, AesMode::Cbc}, kKey128, BytesView("short"), "x"); }),
            CryptoErrorKind::InvalidInput);
  // CCM refuses the 16-byte kIv; the round-trip test gives it 12 bytes.
  EXPECT_EQ(kindOf([] { aesEncrypt({128, AesMode::Ccm}, kKey128, kIv, "x"); }), CryptoErrorKind::InvalidInput);
  // A cipher text that is not a whole number of blocks, or whose padding is wrong.
  EXPECT_EQ(kindOf([] { aesDecrypt({128, AesMode::Cbc}, kKey128, kIv, "0123456789"); }),
            CryptoErrorKind::InvalidInput);
  const Bytes cipher = aesEncrypt({128, AesMode::Cbc}, kKey128, kIv, kBlock);
  // With a wrong key the padding check fails; only some CryptoError is required here, not a
  // particular kind.
  EXPECT_THROW(aesDecrypt({128, AesMode::Cbc}, FromHex("000102030405060708090a0b0c0d0e0f"), kIv, cipher),
               CryptoError);
  // Five bytes is shorter than the 16-byte tag, so this is invalid input and not an authentication
  // failure.
  EXPECT_EQ(kindOf([] { aesDecrypt({128, AesMode::Gcm}, kKey128, kIv, "short"); }), CryptoErrorKind::InvalidInput);
  Bytes ccm = aesEncrypt({128, AesMode::Ccm}, kKey128, std::nullopt, kBlock);
  // Changing the last byte of the CCM output must be caught by the authentication check.
  ccm.back() ^= 1;
  EXPECT_EQ(kindOf([&] { aesDecrypt({128, AesMode::Ccm}, kKey128, std::nullopt, ccm); }),
            CryptoErrorKind::AuthenticationFailed);
}

} // namespace
} // namespace nvs::platform::crypto
