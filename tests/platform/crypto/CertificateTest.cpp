// Certificates: the real PFX files users have (legacy ones included), PFX written back out, name parts and
// identity texts, digests and RSA signatures against known answers.
#include "platform/crypto/Certificate.h"

#include "CryptoTestSupport.h"
#include "platform/crypto/CryptoError.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace nvs::platform::crypto {
namespace {

using nvs::test::ReadFileBytes;
using nvs::test::TestDataDir;
using namespace test;

[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CryptoEnvironment);

struct PfxCase {
  const char* file;
  const char* password;
};

// The passwords the files were published with.
constexpr PfxCase kTestPfx[] = {
    {"sped-common__certificado_teste.pfx", "associacao"},
    {"sped-common__expected.pfx", "associacao"},   // RC2-40 certificates, 3DES key, SHA-1 MAC: needs "legacy"
    {"sped-common__expected1.pfx", "associacao"},  // the same
    {"sped-nfe__cert_cnpj_06157250000116_senha_minhasenha.pfx", "minhasenha"},
    {"sped-nfe__cert_cpf_90483926086_minhasenha.pfx", "minhasenha"},
    {"sped-nfe__novo_cert_cnpj_06157250000116_senha_minhasenha.pfx", "minhasenha"},
    {"sped-nfe__novo_cert_cpf_90483926086_minhasenha.pfx", "minhasenha"},
    {"sped-nfe__novo_expired_certificate.pfx", "associacao"},
    {"sped-nfe__novo_test_certificate.pfx", "nfephp"},
    {"sped-nfe__test_certificate.pfx", "nfephp"},  // RC2-40 and 3DES
};

Certificate OpenTestPfx(const char* aFile, const char* aPassword) {
  return Certificate::fromPkcs12(ReadFileBytes(TestDataDir() / "test-pfx" / aFile), SecretBytes(aPassword));
}

CryptoErrorKind KindOf(const std::function<void()>& aAction) {
  try {
    aAction();
  } catch (const CryptoError& e) {
    EXPECT_FALSE(e.Message().empty());
    EXPECT_EQ(String(e.ClassName()), u"Exception");
    return e.kind();
  }
  ADD_FAILURE() << "no CryptoError";
  return CryptoErrorKind::Internal;
}

TEST(Certificate, EveryTestPfxOpensWithItsPasswordAndRefusesAWrongOne) {
  std::set<std::string> covered;
  for (const PfxCase& c : kTestPfx) {
    SCOPED_TRACE(c.file);
    covered.insert(c.file);
    const Certificate certificate = OpenTestPfx(c.file, c.password);
    EXPECT_TRUE(certificate.hasPrivateKey());
    EXPECT_TRUE(certificate.isPrivateKeyValid());
    EXPECT_FALSE(certificate.subject(NamePart::CommonName).empty());
    EXPECT_EQ(certificate.thumbprint().size(), 40u);
    EXPECT_EQ(KindOf([&] { OpenTestPfx(c.file, "senha-errada"); }), CryptoErrorKind::WrongPassword);
    EXPECT_EQ(KindOf([&] { OpenTestPfx(c.file, ""); }), CryptoErrorKind::WrongPassword);
  }
  for (const auto& entry : std::filesystem::directory_iterator(TestDataDir() / "test-pfx")) {
    if (entry.path().extension() == ".pfx") {
      EXPECT_TRUE(covered.count(entry.path().filename().string())) << entry.path() << " is not in the table";
    }
  }
}

TEST(Certificate, ReadsNamesSerialDatesAndChainOfARealCertificate) {
  const Certificate rs = OpenTestPfx("sped-common__certificado_teste.pfx", "associacao");
  EXPECT_EQ(IdentityText(rs), u"CN=NFe - Associacao NF-e:99999090910270, OU=Teste Projeto NFe RS, "
                              u"O=Teste Projeto NFe RS, C=BR, S=RS, L=PORTO ALEGRE, E=, SE=31 38 38");
  EXPECT_EQ(rs.validFrom(), nvs::test::UtcTime(2009, 5, 22, 17, 7, 3));
  EXPECT_EQ(rs.validTo(), nvs::test::UtcTime(2010, 10, 2, 17, 7, 3));
  EXPECT_EQ(ToHex(rs.md5()), "4bbf8c3e8c7672854f58ec6a5c7f54cd");
  EXPECT_EQ(rs.chain().size(), 2u);

  // UTF8String attributes are decoded as stored: this file's issuer wrote "São Paulo" encoded twice.
  const Certificate sp = OpenTestPfx("sped-nfe__cert_cnpj_06157250000116_senha_minhasenha.pfx", "minhasenha");
  EXPECT_EQ(sp.subject(NamePart::StateOrProvince), u"S\u00C3\u00A3o Paulo");
  EXPECT_EQ(sp.subject(NamePart::EmailAddress), u"email@suaempresa.com.br");
  EXPECT_EQ(ToHex(sp.md5()), "7e816a13a8b7bddbe183737d29fccce9");

  // A serial whose first byte has the high bit set is stored with its leading zero byte.
  const Certificate php = OpenTestPfx("sped-nfe__test_certificate.pfx", "nfephp");
  EXPECT_EQ(ToHex(php.serialNumber()), "00f5e3bf4ec443bd9e");
  EXPECT_TRUE(php.chain().empty());
}

TEST(Certificate, IdentityTextQuotesACommonNameWithACommaAndKeepsQuotes) {
  nvs::test::TestPki pki;
  struct Case {
    std::string commonName;
    String expectedCn;
  };
  const Case cases[] = {
      {"EMPRESA EXEMPLO LTDA:12345678000199", u"EMPRESA EXEMPLO LTDA:12345678000199"},
      {"EMPRESA, COMERCIO E SERVICOS LTDA", u"\"EMPRESA, COMERCIO E SERVICOS LTDA\""},
      {"Padaria \"Pão Quente\", Ltda", u"\"Padaria \"Pão Quente\", Ltda\""},
      {"Loja \"Dois Irmãos\"", u"Loja \"Dois Irmãos\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commonName);
    nvs::test::CertificateOptions options;
    options.subject = {c.commonName, "RFB e-CNPJ A1", "ICP-Brasil", "BR", "SP", "São Paulo", "fiscal@empresa.com.br"};
    options.serial = Bytes("\x0A\xFF", 2);
    const Certificate certificate = pki.issue(options);
    EXPECT_EQ(IdentityText(certificate), u"CN=" + c.expectedCn +
                                             u", OU=RFB e-CNPJ A1, O=ICP-Brasil, C=BR, S=SP, L=São Paulo, "
                                             u"E=fiscal@empresa.com.br, SE=0A FF");
  }
  // Absent attributes are empty.
  const Certificate bare = pki.issue(nvs::test::SubjectFields{"Somente CN", "", "", "", "", "", ""});
  EXPECT_EQ(IdentityText(bare).substr(0, 42), u"CN=Somente CN, OU=, O=, C=, S=, L=, E=, SE");
  EXPECT_EQ(bare.issuer(NamePart::CommonName), u"FendraGovX Test CA");
}

TEST(Certificate, WritesPfxInModernAndLegacyEncryptionAndReadsItBack) {
  nvs::test::TestPki pki;
  const Certificate original = pki.issue(nvs::test::SubjectFields{"Ida e Volta", "", "Teste", "BR", "", "", ""});
  for (Pkcs12Encryption encryption : {Pkcs12Encryption::Aes256, Pkcs12Encryption::Rc2_40, Pkcs12Encryption::TripleDes}) {
    SCOPED_TRACE(static_cast<int>(encryption));
    const Bytes pfx = original.toPkcs12(SecretBytes::fromText(u"senhaçã"), encryption);
    const Certificate back = Certificate::fromPkcs12(pfx, SecretBytes::fromText(u"senhaçã"));
    EXPECT_EQ(back, original);
    EXPECT_TRUE(back.isPrivateKeyValid());
    EXPECT_EQ(back.privateKeyDer().view(), original.privateKeyDer().view());
    ASSERT_EQ(back.chain().size(), 1u);
    EXPECT_EQ(back.chain()[0], pki.ca());
    EXPECT_EQ(KindOf([&] { Certificate::fromPkcs12(pfx, SecretBytes("senhaca")); }), CryptoErrorKind::WrongPassword);
  }
  // An empty password round-trips too (Windows exports without a password exist).
  const Bytes open = original.toPkcs12(SecretBytes(), Pkcs12Encryption::Rc2_40);
  EXPECT_EQ(Certificate::fromPkcs12(open, SecretBytes()), original);
}

TEST(Certificate, MalformedInputFailsWithItsKind) {
  EXPECT_EQ(KindOf([] { Certificate::fromPkcs12("not a pfx at all", SecretBytes("x")); }), CryptoErrorKind::NotPkcs12);
  EXPECT_EQ(KindOf([] { Certificate::fromPkcs12("", SecretBytes("x")); }), CryptoErrorKind::NotPkcs12);
  EXPECT_EQ(KindOf([] { Certificate::fromDer("\x30\x03\x02\x01"); }), CryptoErrorKind::InvalidInput);
  EXPECT_EQ(KindOf([] { Certificate::fromPem("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"); }),
            CryptoErrorKind::InvalidInput);
  const Certificate empty;
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_FALSE(empty.hasPrivateKey());
  EXPECT_EQ(KindOf([&] { (void)empty.der(); }), CryptoErrorKind::NoCertificate);
  // A damaged PFX (a byte flipped in the middle) is refused, never half read.
  Bytes pfx = ReadFileBytes(TestDataDir() / "test-pfx" / "sped-nfe__novo_test_certificate.pfx");
  pfx[pfx.size() / 2] = static_cast<char>(pfx[pfx.size() / 2] ^ 0x55);
  EXPECT_THROW(Certificate::fromPkcs12(pfx, SecretBytes("nfephp")), CryptoError);
}

TEST(Certificate, PemAndDerRoundTripAndCopiesShareTheKey) {
  nvs::test::TestPki pki;
  const Certificate original = pki.issue(nvs::test::SubjectFields{"PEM", "", "", "", "", "", ""});
  const Bytes pemWithKey = original.pem() + Bytes(original.privateKeyPem().view());
  EXPECT_NE(pemWithKey.find("-----BEGIN PRIVATE KEY-----"), Bytes::npos) << "unencrypted PKCS#8";
  const Certificate fromPem = Certificate::fromPem(pemWithKey);
  EXPECT_EQ(fromPem, original);
  EXPECT_TRUE(fromPem.isPrivateKeyValid());
  const Certificate fromDer = Certificate::fromDer(original.der());
  EXPECT_EQ(fromDer, original);
  EXPECT_FALSE(fromDer.hasPrivateKey());
  EXPECT_EQ(KindOf([&] { (void)fromDer.sign(DigestKind::Sha1, "x"); }), CryptoErrorKind::NoPrivateKey);
  // A copy keeps the key, and outlives the original.
  Certificate copy;
  {
    Certificate temporary = Certificate::fromPem(pemWithKey);
    copy = temporary;
  }
  EXPECT_EQ(copy.privateKey() != nullptr, true);
  EXPECT_TRUE(copy.verify(DigestKind::Sha256, "dados", copy.sign(DigestKind::Sha256, "dados")));
  // An encrypted key is never asked for (no prompt on the host's terminal): the certificate comes alone.
  BIO* encrypted = BIO_new(BIO_s_mem());
  ASSERT_EQ(PEM_write_bio_PKCS8PrivateKey(encrypted, original.privateKey(), EVP_aes_256_cbc(), nullptr, 0, nullptr,
                                          const_cast<char*>("segredo")),
            1);
  char* data = nullptr;
  const long length = BIO_get_mem_data(encrypted, &data);
  const Bytes withEncryptedKey = original.pem() + Bytes(data, static_cast<std::size_t>(length));
  BIO_free(encrypted);
  ASSERT_NE(withEncryptedKey.find("ENCRYPTED PRIVATE KEY"), Bytes::npos);
  EXPECT_FALSE(Certificate::fromPem(withEncryptedKey).hasPrivateKey());
  // Another certificate's key does not fit.
  const Certificate other = pki.issue(nvs::test::SubjectFields{"Outro", "", "", "", "", "", ""});
  const Certificate mismatched = Certificate::fromPem(original.pem() + Bytes(other.privateKeyPem().view()));
  EXPECT_TRUE(mismatched.hasPrivateKey());
  EXPECT_FALSE(mismatched.isPrivateKeyValid());
}

TEST(Certificate, RsaSignatureMatchesTheKnownNfeSignature) {
  // The SignatureValue of a published signed NF-e over its canonical SignedInfo: PKCS#1 v1.5 is deterministic.
  const Certificate key = Certificate::fromPkcs12(ReadFileBytes(TestDataDir() / "nfe-signing-kat" / "key.pfx"),
                                                  SecretBytes("minhasenha"));
  const Bytes signedInfo = ReadFileBytes(TestDataDir() / "nfe-signing-kat" / "c14n-SignedInfo-sha1.bin");
  const Bytes document = ReadFileBytes(TestDataDir() / "nfe-signing-kat" / "signed-rsa-sha1.xml");
  const std::size_t start = document.find("<SignatureValue>") + 16;
  const Bytes expected = FromBase64(document.substr(start, document.find("</SignatureValue>") - start));
  const Bytes signature = key.sign(DigestKind::Sha1, signedInfo);
  EXPECT_EQ(signature, expected);
  EXPECT_TRUE(key.verify(DigestKind::Sha1, signedInfo, signature));
  EXPECT_FALSE(key.verify(DigestKind::Sha256, signedInfo, signature));
  Bytes tampered = signedInfo;
  tampered[10] ^= 1;
  EXPECT_FALSE(key.verify(DigestKind::Sha1, tampered, signature));
  const Bytes sha256 = key.sign(DigestKind::Sha256, signedInfo);
  EXPECT_EQ(sha256.size(), signature.size());
  EXPECT_TRUE(key.verify(DigestKind::Sha256, signedInfo, sha256));
}

} // namespace
} // namespace nvs::platform::crypto
