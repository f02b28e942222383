// The client-certificate hand-over and PFX files read by path: what a transport receives, and what it must
// never receive (no certificate, no key, or a key of another certificate).
#include "platform/crypto/ClientCertificate.h"

#include "CryptoTestSupport.h"
#include "platform/crypto/CryptoError.h"
#include "support/TempDir.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

namespace nvs::platform::crypto {
namespace {

using nvs::test::SubjectFields;
using nvs::test::TempDir;
using nvs::test::TestPki;

[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::CryptoEnvironment);

template <class Call> std::optional<CryptoErrorKind> KindOf(Call&& aCall) {
  try {
    aCall();
  } catch (const CryptoError& e) {
    return e.kind();
  }
  return std::nullopt;
}

TEST(ClientCertificate, CarriesTheChainAfterTheCertificateAndTheKeyInPem) {
  TestPki pki;
  const Certificate one = pki.issue(SubjectFields{"UM", "", "", "", "", "", ""});
  const ClientCertificate handed = makeClientCertificate(one);
  EXPECT_EQ(handed.certificate, one);
  EXPECT_EQ(handed.certificatePem, one.pem() + pki.ca().pem());
  EXPECT_EQ(std::string(handed.keyPem.view()), std::string(one.privateKeyPem().view()));
}

TEST(ClientCertificate, RefusesWhatAHandshakeCouldNotUse) {
  TestPki pki;
  const Certificate one = pki.issue(SubjectFields{"UM", "", "", "", "", "", ""});
  const Certificate two = pki.issue(SubjectFields{"DOIS", "", "", "", "", "", ""});
  const Certificate mismatched = Certificate::fromPem(one.pem() + std::string(two.privateKeyPem().view()));
  const Certificate empty;
  const Certificate keyless = Certificate::fromDer(one.der());
  const std::pair<const Certificate*, CryptoErrorKind> cases[] = {
      {&empty, CryptoErrorKind::NoCertificate},
      {&keyless, CryptoErrorKind::NoPrivateKey},
      {&mismatched, CryptoErrorKind::InvalidInput}};
  for (const auto& [certificate, kind] : cases) {
    const Certificate* tried = certificate; // clang before 16 cannot capture a structured binding in a lambda
    EXPECT_EQ(KindOf([&] { makeClientCertificate(*tried); }), kind);
  }
}

TEST(Certificate, OpensAPfxFileByPathThroughALink) {
  TempDir dir;
  TestPki pki;
  const Certificate one = pki.issue(SubjectFields{"UM", "", "", "", "", "", ""});
  TestPki::writePfx(dir / "um.pfx", one, "pw");
  std::filesystem::create_symlink(dir / "um.pfx", dir / "link.pfx");
  EXPECT_EQ(Certificate::fromPkcs12File(dir / "link.pfx", SecretBytes("pw")), one);
  EXPECT_EQ(KindOf([&] { Certificate::fromPkcs12File(dir / "link.pfx", SecretBytes("no")); }),
            CryptoErrorKind::WrongPassword);
  EXPECT_EQ(KindOf([&] { Certificate::fromPkcs12File(dir / "none.pfx", SecretBytes("pw")); }),
            CryptoErrorKind::Store);
}

} // namespace
} // namespace nvs::platform::crypto
