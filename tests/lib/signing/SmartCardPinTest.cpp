// The smart-card PIN routine and token certificates in the holder, against a SoftHSM2 token made for this
// run: choice by name (exact before containment), the two PIN forms, a wrong PIN never tried again by itself,
// failures before the token leaving the remembered PIN alone, and TLS client authentication with the token
// key.
#include "lib/signing/nvsNorvaWS.h"

#include "lib/signing/detail/SmartCardPin.h"
#include "lib/signing/nvsXMLSigner.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/Pkcs11.h"
#include "platform/http/HttpTransport.h"
#include "support/LoopbackServer.h"
#include "support/SoftHsmToken.h"
#include "support/TempDir.h"
#include "support/TestPki.h"
#include "support/XmlSecVerifier.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <memory>

namespace nvs {
namespace {

using platform::crypto::Certificate;
using platform::crypto::CertStore;
using platform::crypto::DigestKind;
using platform::crypto::IdentityText;
using platform::crypto::tokenLoginCount;

constexpr StringView kSecretPin = u"918273"; // a wrong PIN that must never show up in any text

/// The message of the exception aCall throws; fails the test when nothing is thrown.
template <class Call> String FailureOf(Call&& aCall) {
  try {
    aCall();
  } catch (const Exception& e) {
    return e.Message();
  }
  // ADD_FAILURE does not stop the test, and the empty result then also fails any message
  // comparison.
  ADD_FAILURE() << "nothing was thrown";
  return {};
}

class SmartCardTest : public ::testing::Test {
protected:
  // Runs once per suite. Crypto is initialized before any key is made, and one SoftHSM2 token,
  // labelled "Cartao A3" with PIN "1234", serves every test. Both certificates come from the same
  // CA; only onCard_, named "EMPRESA XYZ LTDA", is imported into the token under id "01", while
  // inFile_, named "XYZ", stays outside it.
  static void SetUpTestSuite() {
    platform::crypto::initializeCrypto();
    pki_ = new test::TestPki("Smart Card CA");
    token_ = new test::SoftHsmToken("Cartao A3", "1234");
    onCard_ = new Certificate(pki_->issue(test::SubjectFields{"EMPRESA XYZ LTDA", "", "", "BR", "", "", ""}));
    inFile_ = new Certificate(pki_->issue(test::SubjectFields{"XYZ", "", "", "BR", "", "", ""}));
    token_->import(*onCard_, "01");
  }  // The token's folder goes with the suite: nothing of a run stays in the temporary folder.
  // Deletes in the reverse order of creation.
  static void TearDownTestSuite() {
    delete inFile_;
    delete onCard_;
    delete token_;
    delete pki_;
    token_ = nullptr;
    pki_ = nullptr;
  }


  void SetUp() override {
    // Each test gets its own store folder, so the store starts with inFile_ alone and certificates
    // added by one test never reach another.
    platform::crypto::setCertStoreRoot(dir_.path());
    platform::crypto::setPkcs11Module(test::SoftHsmToken::modulePath());
    // The shorter name comes first in store order: containment alone would pick it.
    CertStore().add(*inFile_);
    UseSmartCardTokens();
    // Clears any PIN remembered by the previous test, so login counts start from an empty cache.
    detail::ResetCachedSmartCardPin();
  }
  void TearDown() override {
    // Undoes SetUp's global settings in reverse order, then clears the remembered PIN again.
    SetSmartCardPinRoutine({});
    platform::crypto::setTokenCertificateSource(nullptr);
    platform::crypto::setPkcs11Module({});
    platform::crypto::setCertStoreRoot({});
    detail::ResetCachedSmartCardPin();
  }

  // This is the name that the holder and the lookups search for: the card certificate's identity
  // text.
  static String cardName() { return IdentityText(*onCard_); }

  static test::TestPki* pki_;
  static test::SoftHsmToken* token_;
  static Certificate* onCard_;
  static Certificate* inFile_;
  test::TempDir dir_;
};
test::TestPki* SmartCardTest::pki_ = nullptr;
test::SoftHsmToken* SmartCardTest::token_ = nullptr;
Certificate* SmartCardTest::onCard_ = nullptr;
Certificate* SmartCardTest::inFile_ = nullptr;

TEST_F(SmartCardTest, TheHolderChoosesTheCardByNameAndSignsWithItsKey) {
  // tokenLoginCount is global across tests, so each test compares against its own starting value.
  const std::size_t before = tokenLoginCount();
  TnvsCertificateHolder holder;
  holder.SetPinCode(u"1234");
  holder.NomeCertificado().SetText(cardName());
  const Certificate& held = holder.CertificateContext();
  ASSERT_EQ(held, *onCard_);
  ASSERT_NE(held.tokenKey(), nullptr);
  EXPECT_EQ(tokenLoginCount(), before + 1);
  // Matching signatures from the token key and from the issued certificate, for both digests, show
  // that the token holds the card certificate's key.
  for (const DigestKind digest : {DigestKind::Sha1, DigestKind::Sha256})
    EXPECT_EQ(held.sign(digest, "<SignedInfo/>"), onCard_->sign(digest, "<SignedInfo/>"));
}

TEST_F(SmartCardTest, TheCachedFormReachesTheCardOnlyForANewPin) {
  struct Case {
    const char* label;
    String first;
    String second;
    std::size_t logins;
  };
  // PINFALSE| marks the cached form, and its prefix matches in any case. Repeating the same PIN in
  // that form does not log in again, so two calls cost one login. The plain form logs in on every
  // call, and a plain call after a cached one logs in too.
  const Case cases[] = {
      {"cached form, same PIN", u"PINFALSE|1234", u"PINFALSE|1234", 1},
      {"prefix in small letters", u"pinfalse|1234", u"PinFalse|1234", 1},
      {"plain form", u"1234", u"1234", 2},
      {"plain form keeps the cache alone", u"PINFALSE|1234", u"1234", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    detail::ResetCachedSmartCardPin();
    const std::size_t before = tokenLoginCount();
    ApplyTokenSmartCardPin(cardName(), c.first, 2);
    ApplyTokenSmartCardPin(cardName(), c.second, 2);
    EXPECT_EQ(tokenLoginCount() - before, c.logins);
  }
  // After the plain form, the cached PIN is still the one given in the cached form.
  const std::size_t before = tokenLoginCount();
  // The last case's first call cached 1234, and its plain second call did not replace it, so this
  // cached call needs no login.
  ApplyTokenSmartCardPin(cardName(), u"PINFALSE|1234", 2);
  EXPECT_EQ(tokenLoginCount(), before);
}

TEST_F(SmartCardTest, AWrongPinFailsClearlyAndIsNeverTriedAgainByItself) {
  const String cached = u"PINFALSE|" + String(kSecretPin);
  std::size_t before = tokenLoginCount();
  // One login is made and refused, and the message does not contain the PIN.
  EXPECT_EQ(FailureOf([&] { ApplyTokenSmartCardPin(cardName(), cached, 2); }),
            u"Pin Code informado não confere.");
  EXPECT_EQ(tokenLoginCount(), before + 1);
  // The card refused it: the cached form does not offer it again.
  EXPECT_NO_THROW(ApplyTokenSmartCardPin(cardName(), cached, 2));
  // The refused PIN is remembered as refused: there is no throw and no new login.
  EXPECT_EQ(tokenLoginCount(), before + 1);

  // Through the holder: wrapped, and the PIN appears in no text.
  before = tokenLoginCount();
  TnvsCertificateHolder holder;
  holder.SetPinCode(String(kSecretPin));
  const String message = FailureOf([&] { holder.NomeCertificado().SetText(cardName()); });
  // The holder wraps the token's message inside its own.
  EXPECT_NE(message.find(u"Erro ao atribuir PIN code [Pin Code informado não confere.]"), String::npos)
      << StringToUtf8(message);
  EXPECT_EQ(message.find(kSecretPin), String::npos);
  EXPECT_EQ(tokenLoginCount(), before + 1) << "one login per call, never a retry";
  // A refused PIN leaves the holder without a certificate.
  EXPECT_TRUE(holder.CertificateContext().isEmpty());
}

TEST_F(SmartCardTest, FailuresBeforeTheCardLeaveTheRememberedPinAlone) {
  // Added from DER only, so this certificate has no key anywhere.
  CertStore().add(
      Certificate::fromDer(pki_->issue(test::SubjectFields{"SEM CHAVE", "", "", "BR", "", "", ""}).der()));
  struct Case {
    const char* label;
    String name;
    String message;
  };
  // The second case finds inFile_, whose key lies outside any token; the third finds the
  // certificate with no key. None of the three reaches the card.
  const Case cases[] = {
      {"not in the store", u"CN=NINGUEM, OU=X",
       u"Não foi possível encontrar o certificado \"CN=NINGUEM, OU=X\" no repositório do windows"},
      {"a key kept in a file", u"CN=XYZ, O=", u"Tipo de parametro Inválido (PIN)"},
      {"no key at all", u"CN=SEM CHAVE", u"Falha ao tentar ler propriedades do certificado"},
  };
  const std::size_t before = tokenLoginCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(FailureOf([&] { ApplyTokenSmartCardPin(c.name, u"PINFALSE|1234", 2); }), c.message);
  }
  EXPECT_EQ(tokenLoginCount(), before);
  ApplyTokenSmartCardPin(cardName(), u"PINFALSE|1234", 2);
  EXPECT_EQ(tokenLoginCount(), before + 1) << "the card never saw the PIN, so it is still offered";

  // A token that is gone: the module answers, the card does not.
  platform::crypto::TokenKeyReference gone = *FindStoreCertificateContext(cardName(), 2).tokenKey();
  gone.tokenLabel = u"Outro";
  EXPECT_THROW(platform::crypto::loginToken(gone, platform::crypto::SecretBytes::fromText(u"1234")),
               platform::crypto::TokenLoginError);
  // The module refuses that label without any login being counted.
  EXPECT_EQ(tokenLoginCount(), before + 1);
}

TEST_F(SmartCardTest, TheCardIsMatchedExactlyBeforeByContainment) {
  CertStore().add(pki_->issue(test::SubjectFields{"", "SEM NOME", "", "BR", "", "", ""}));
  // The exact match wins, even though inFile_ is earlier in the store and "XYZ" is contained in
  // the card's name.
  EXPECT_EQ(FindStoreCertificateContext(cardName(), 2), *onCard_);
  EXPECT_EQ(FindStoreCertificateContext(u"empresa xyz ltda", 2), *onCard_) << "ignoring case";
  // "FILIAL EMPRESA XYZ" equals no name; it contains inFile_'s "XYZ" but not the card's full name,
  // so inFile_ is chosen.
  EXPECT_EQ(FindStoreCertificateContext(u"FILIAL EMPRESA XYZ", 2), *inFile_)
      << "containment when none is equal";
  EXPECT_TRUE(FindStoreCertificateContext(u"ABC", 2).isEmpty()) << "an empty name is contained in nothing";
  EXPECT_TRUE(FindStoreCertificateContext(u"", 2).isEmpty());
}

TEST_F(SmartCardTest, AnNfeSignedOnTheCardPassesTheIndependentVerifier) {
  const std::filesystem::path kat = test::TestDataDir() / "nfe-signing-kat";
  // The card certificate and the CA are written as PEM so the external verifier can check the
  // signature and its chain.
  test::TestPki::writePem(dir_ / "card.pem", *onCard_);
  test::TestPki::writePem(dir_ / "ca.pem", pki_->ca());
  std::vector<String> log;
  TnvsXMLSigner signer;
  signer.SetCertificateSubjectName(cardName());
  signer.SetPinCode(u"PINFALSE|1234");
  signer.SetLogFunction([&log](const String& aLine) { log.push_back(aLine); });
  const std::size_t before = tokenLoginCount();

  const std::string input = test::ReadFileBytes(kat / "input-unsigned.xml");
  const std::string signedXml =
      StringToUtf8(signer.SignXML(Utf8ToString(input), u"//*[local-name()=\"infNFe\"]",
                                  u"NFe43180906929383000163550010000000266000010302", u""));
  // One login covers the whole signing.
  EXPECT_EQ(tokenLoginCount(), before + 1);
  // The verifier is told about infNFe's Id attribute so that the reference URI resolves to that
  // element.
  const test::XmlSecOutcome outcome = test::XmlSecVerify(
      signedXml, {"--pubkey-cert-pem", (dir_ / "card.pem").string(), "--trusted-pem",
                  (dir_ / "ca.pem").string(), "--id-attr:Id", "http://www.portalfiscal.inf.br/nfe:infNFe"});
  EXPECT_TRUE(outcome.verified) << outcome.output;

  // A wrong PIN: a clear failure, one login, and no log line carries the PIN.
  signer.SetPinCode(String(kSecretPin));
  const String message = FailureOf([&] {
    signer.SignXML(Utf8ToString(input), u"//*[local-name()=\"infNFe\"]",
                   u"NFe43180906929383000163550010000000266000010302", u"");
  });
  EXPECT_NE(message.find(u"Pin Code informado não confere."), String::npos) << StringToUtf8(message);
  // The wrong PIN, given in plain form, reaches the card: a second login.
  EXPECT_EQ(tokenLoginCount(), before + 2);
  // No line the signer logged during either signing contains the PIN.
  for (const String& line : log)
    EXPECT_EQ(line.find(kSecretPin), String::npos) << StringToUtf8(line);
  EXPECT_EQ(message.find(kSecretPin), String::npos);
}

TEST_F(SmartCardTest, TheTokenKeyAuthenticatesATlsClient) {
  const Certificate server = pki_->serverCertificate();
  // The server presents its own certificate and accepts client certificates issued by the test CA.
  test::LoopbackServer loopback(
      test::TlsOptions{server.pem(), std::string(server.privateKeyPem().view()), pki_->ca().pem()});
  loopback.on("/ok", test::ScriptedReply::Ok("autenticado"));

  TnvsCertificateHolder holder;
  holder.SetPinCode(u"1234");
  holder.NomeCertificado().SetText(cardName());
  // Shared so that the install callback below keeps the client certificate alive for as long as
  // the request may use it.
  auto client = std::make_shared<platform::crypto::ClientCertificate>(
      platform::crypto::makeClientCertificate(holder.CertificateContext()));
  EXPECT_TRUE(client->keyPem.empty()) << "a token key never leaves the card";

  platform::http::Request request;
  request.url = loopback.url("/ok");
  // Lets the client trust the server certificate issued by the test CA.
  request.trust.extraAnchorsPem = pki_->ca().pem();
  // Called with the TLS context during the transfer; the void* is cast to OpenSSL's SSL_CTX.
  request.clientCertificate.installInContext = [client](void* aContext) {
    return platform::crypto::installClientCertificate(static_cast<SSL_CTX*>(aContext), *client);
  };
  EXPECT_EQ(platform::http::Perform(request).body, "autenticado");
  // The server saw the card certificate as the client's identity.
  EXPECT_NE(loopback.requests().back().clientCertSubject.find("EMPRESA XYZ LTDA"), std::string::npos);

  // Logged out by a refused PIN: the key is out of reach and the transfer fails instead of going out bare.
  EXPECT_THROW(ApplyTokenSmartCardPin(cardName(), String(kSecretPin), 2), EnvsCertificateException);
  // Perform must throw here; reaching the next line fails the test.
  try {
    platform::http::Perform(request);
    ADD_FAILURE() << "no client key, no connection";
  } catch (const platform::http::HttpError& error) {
    // The failure is classed as a client certificate error.
    EXPECT_EQ(error.kind(), platform::http::ErrorKind::ClientCertificate);
  }
}

} // namespace
} // namespace nvs
