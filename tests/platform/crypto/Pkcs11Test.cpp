// Token certificates and keys against a SoftHSM2 token made for this run: listing after the file entries,
// signing on the token, and a login that checks the PIN every time and is never repeated by itself.
#include "platform/crypto/CertStore.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/Pkcs11.h"

#include "support/SoftHsmToken.h"
#include "support/TempDir.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace nvs::platform::crypto {
namespace {

class TokenTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    initializeCrypto();
    pki_ = new nvs::test::TestPki("Token Test CA");
    token_ = new nvs::test::SoftHsmToken("Cartao A3", "1234");
    first_ =
        new Certificate(pki_->issue(nvs::test::SubjectFields{"EMPRESA XYZ LTDA", "", "", "BR", "", "", ""}));
    second_ =
        new Certificate(pki_->issue(nvs::test::SubjectFields{"OUTRA EMPRESA SA", "", "", "BR", "", "", ""}));
    token_->import(*first_, "01");
    token_->import(*second_, "a2");
    setPkcs11Module(nvs::test::SoftHsmToken::modulePath());
  }  // The token's folder goes with the suite: nothing of a run stays in the temporary folder.
  static void TearDownTestSuite() {
    delete second_;
    delete first_;
    delete token_;
    delete pki_;
    token_ = nullptr;
    pki_ = nullptr;
  }

  void SetUp() override { setCertStoreRoot(store_.path()); }
  void TearDown() override {
    setTokenCertificateSource(nullptr);
    setCertStoreRoot({});
  }

  static Certificate tokenCertificate(const Certificate& aOf) {
    for (const Certificate& certificate : Pkcs11TokenSource().certificates())
      if (certificate == aOf)
        return certificate;
    ADD_FAILURE() << "certificate not on the token";
    return {};
  }

  static nvs::test::TestPki* pki_;
  static nvs::test::SoftHsmToken* token_;
  static Certificate* first_;
  static Certificate* second_;
  nvs::test::TempDir store_;
};
nvs::test::TestPki* TokenTest::pki_ = nullptr;
nvs::test::SoftHsmToken* TokenTest::token_ = nullptr;
Certificate* TokenTest::first_ = nullptr;
Certificate* TokenTest::second_ = nullptr;

TEST_F(TokenTest, TokenCertificatesFollowTheFileEntriesWithTheirKeyReference) {
  const Certificate fileEntry = pki_->issue(nvs::test::SubjectFields{"ARQUIVO", "", "", "BR", "", "", ""});
  CertStore store;
  store.add(fileEntry);
  EXPECT_EQ(store.certificates().size(), 1u) << "no token source installed yet";

  installPkcs11TokenSource();
  const std::vector<Certificate> all = store.certificates();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], fileEntry);
  EXPECT_EQ(all[0].tokenKey(), nullptr);
  // Object order is the token's own: find each by its DER.
  const std::size_t firstAt = all[1] == *first_ ? 1 : 2;
  EXPECT_EQ(all[firstAt], *first_);
  EXPECT_EQ(all[3 - firstAt], *second_);
  const TokenKeyReference* key = all[3 - firstAt].tokenKey();
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->module, std::filesystem::weakly_canonical(nvs::test::SoftHsmToken::modulePath()));
  EXPECT_EQ(key->tokenLabel, u"Cartao A3");
  EXPECT_FALSE(key->tokenSerial.empty());
  EXPECT_EQ(key->keyId, Bytes("\xa2", 1));

  // The key never leaves the token, and a token entry added to the files keeps no key there.
  EXPECT_TRUE(all[firstAt].hasPrivateKey());
  EXPECT_THROW(all[firstAt].privateKeyPem(), CryptoError);
  EXPECT_EQ(store.findByMd5(first_->md5()), std::optional<std::size_t>(firstAt));
}

TEST_F(TokenTest, WithoutAModuleSetTheModulesConfiguredForP11KitAreSearched) {
  setPkcs11Module({});
  const std::vector<std::filesystem::path> modules = pkcs11Modules();
  setPkcs11Module(nvs::test::SoftHsmToken::modulePath());
  const auto isSoftHsm = [](const std::filesystem::path& aPath) {
    return aPath.filename() == "libsofthsm2.so";
  };
  ASSERT_TRUE(std::any_of(modules.begin(), modules.end(), isSoftHsm))
      << "softhsm2 registers itself with p11-kit";

  setPkcs11Module({});
  std::vector<Certificate> found = Pkcs11TokenSource().certificates();
  setPkcs11Module(nvs::test::SoftHsmToken::modulePath());
  EXPECT_NE(std::find(found.begin(), found.end(), *first_), found.end());
  EXPECT_NE(std::find(found.begin(), found.end(), *second_), found.end());
}

TEST_F(TokenTest, SignsOnTheTokenExactlyAsWithTheFileKey) {
  const Certificate onToken = tokenCertificate(*first_);
  ASSERT_NE(onToken.tokenKey(), nullptr);
  loginToken(*onToken.tokenKey(), SecretBytes::fromText(u"1234"));
  const Bytes data = "<SignedInfo>dados</SignedInfo>";
  for (const DigestKind digest : {DigestKind::Sha1, DigestKind::Sha256}) {
    SCOPED_TRACE(static_cast<int>(digest));
    // PKCS#1 v1.5 is deterministic: the token must give the very bytes the file key gives.
    const Bytes signature = onToken.sign(digest, data);
    EXPECT_EQ(signature, first_->sign(digest, data));
    EXPECT_TRUE(onToken.verify(digest, data, signature));
  }
  EXPECT_TRUE(onToken.isPrivateKeyValid());

  // A login again (the PIN is checked anew, after a logout): the key found before is replaced, not reused.
  loginToken(*onToken.tokenKey(), SecretBytes::fromText(u"1234"));
  EXPECT_EQ(onToken.sign(DigestKind::Sha256, data), first_->sign(DigestKind::Sha256, data));
}

TEST_F(TokenTest, AWrongPinIsRefusedOnceEvenAfterAGoodLogin) {
  const Certificate onToken = tokenCertificate(*second_);
  const TokenKeyReference& key = *onToken.tokenKey();
  loginToken(key, SecretBytes::fromText(u"1234"));
  const std::size_t before = tokenLoginCount();
  try {
    loginToken(key, SecretBytes::fromText(u"9999"));
    FAIL() << "a wrong PIN must not pass on an earlier good login";
  } catch (const TokenLoginError& error) {
    EXPECT_EQ(error.failure(), TokenLoginFailure::Refused);
    EXPECT_EQ(error.returnValue(), 0xA0u); // CKR_PIN_INCORRECT
    EXPECT_EQ(error.Message().find(u"9999"), String::npos);
  }
  EXPECT_EQ(tokenLoginCount(), before + 1) << "one attempt, never repeated";
  // Logged out by the refused attempt: the key is out of reach, and says so clearly.
  EXPECT_EQ(onToken.privateKey(), nullptr);
  try {
    onToken.sign(DigestKind::Sha256, "x");
    FAIL() << "no key without a login";
  } catch (const CryptoError& error) {
    EXPECT_EQ(error.kind(), CryptoErrorKind::NoPrivateKey);
  }
}

TEST_F(TokenTest, NoModuleOrNoTokenFailsBeforeAnyLogin) {
  const std::size_t before = tokenLoginCount();
  TokenKeyReference key = *tokenCertificate(*first_).tokenKey();
  TokenKeyReference otherToken = key;
  otherToken.tokenLabel = u"Outro cartao";
  TokenKeyReference noModule = key;
  noModule.module = store_ / "missing-module.so";
  const std::pair<TokenKeyReference, TokenLoginFailure> cases[] = {
      {otherToken, TokenLoginFailure::TokenAbsent}, {noModule, TokenLoginFailure::ModuleUnavailable}};
  for (const auto& [reference, expected] : cases) {
    try {
      loginToken(reference, SecretBytes::fromText(u"1234"));
      ADD_FAILURE() << "must fail";
    } catch (const TokenLoginError& error) {
      EXPECT_EQ(error.failure(), expected);
    }
  }
  EXPECT_EQ(tokenLoginCount(), before);
}

} // namespace
} // namespace nvs::platform::crypto
