// The trust provider: anchors read from ROOT/, chain verification, and a real TLS handshake (in memory) whose
// client trusts exactly what the provider adds, with the 127.0.0.1 address checked.
#include "platform/crypto/Trust.h"

#include "CryptoTestSupport.h"
#include "platform/crypto/detail/handles.h"
#include "support/TempDir.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>

namespace nvs::platform::crypto {
namespace {

using nvs::test::TempDir;
using nvs::test::TestPki;
using namespace test;

// Same registration as in the other crypto tests: CryptoEnvironment is set up before any test in
// this file.
[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CryptoEnvironment);

struct SslCtxFree {
  void operator()(SSL_CTX* aContext) const { SSL_CTX_free(aContext); }
};
struct SslFree {
  void operator()(SSL* aSsl) const { SSL_free(aSsl); }
};

/// The client's verify result of one handshake against aServer, trusting what addTrustAnchors gives.
long HandshakeVerifyResult(const Certificate& aServer, const std::filesystem::path& aRoot, const char* aExpectedIp) {
  std::unique_ptr<SSL_CTX, SslCtxFree> serverContext(SSL_CTX_new(TLS_server_method()));
  std::unique_ptr<SSL_CTX, SslCtxFree> clientContext(SSL_CTX_new(TLS_client_method()));
  // EXPECT rather than ASSERT, because ASSERT cannot return from a function returning long; the
  // handshake still runs and its verify result tells what went wrong.
  EXPECT_EQ(SSL_CTX_use_certificate(serverContext.get(), aServer.x509()), 1);
  EXPECT_EQ(SSL_CTX_use_PrivateKey(serverContext.get(), aServer.privateKey()), 1);
  // With SSL_VERIFY_PEER and no callback, a failed chain check aborts the client handshake, but
  // the verify result stays readable afterwards.
  SSL_CTX_set_verify(clientContext.get(), SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set1_cert_store(clientContext.get(), acquireTrustStore(aRoot).get());  // takes its own reference

  std::unique_ptr<SSL, SslFree> server(SSL_new(serverContext.get()));
  std::unique_ptr<SSL, SslFree> client(SSL_new(clientContext.get()));
  // Makes verification match the certificate's IP address against aExpectedIp; a mismatch reports
  // X509_V_ERR_IP_ADDRESS_MISMATCH.
  X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(client.get()), aExpectedIp);
  BIO* clientBio = nullptr;
  BIO* serverBio = nullptr;
  // An in-memory connected pair with default buffer sizes (0), so no socket is needed.
  EXPECT_EQ(BIO_new_bio_pair(&clientBio, 0, &serverBio, 0), 1);
  SSL_set_bio(client.get(), clientBio, clientBio);  // each SSL owns its end of the pair
  SSL_set_bio(server.get(), serverBio, serverBio);
  SSL_set_connect_state(client.get());
  SSL_set_accept_state(server.get());
  bool clientDone = false;
  // Each call moves its side on until it needs the peer's data; 20 rounds bound a handshake that
  // never settles, and a fatal client error, such as a failed verify, also ends the loop.
  for (int round = 0; round < 20 && !clientDone; ++round) {
    const int clientResult = SSL_do_handshake(client.get());
    // The server's return value is ignored; its progress shows up in the client's next step.
    SSL_do_handshake(server.get());
    clientDone = clientResult == 1 || SSL_get_error(client.get(), clientResult) == SSL_ERROR_SSL;
  }
  // Drops errors a failed handshake leaves in the thread's OpenSSL queue, so they do not reach
  // later calls in the same test.
  ERR_clear_error();
  return SSL_get_verify_result(client.get());
}

// Each test gets a fresh temporary root, while the PKI, and so its CA, is shared by the whole
// suite.
class TrustTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { pki_ = new TestPki("Raiz de Teste"); }
  static void TearDownTestSuite() { delete pki_; }
  TempDir root_;
  static TestPki* pki_;
};
TestPki* TrustTest::pki_ = nullptr;

TEST_F(TrustTest, AnchorsComeFromRootPemFilesOnly) {
  EXPECT_TRUE(rootAnchors(root_.path()).empty()) << "no ROOT folder: no anchors, no failure";
  pki_->trustIn(root_.path());
  TestPki other("Outra Raiz");
  // A bundle with two certificates, a file of another kind and a damaged file.
  nvs::test::WriteFileBytes(root_.path() / "ROOT" / "bundle.crt", other.ca().pem() + pki_->ca().pem());
  // The .txt file holds a valid certificate yet adds no anchor.
  nvs::test::WriteFileBytes(root_.path() / "ROOT" / "leia-me.txt", other.ca().pem());
  // A damaged PEM file adds no anchor and does not make rootAnchors fail.
  nvs::test::WriteFileBytes(root_.path() / "ROOT" / "quebrado.pem", "-----BEGIN CERTIFICATE-----\nxx\n");
  const std::vector<Certificate> anchors = rootAnchors(root_.path());
  ASSERT_EQ(anchors.size(), 3u);
  EXPECT_EQ(anchors[0], pki_->ca()) << "file-name order: the thumbprint file sorts first";
  EXPECT_EQ(anchors[1], other.ca());
}

TEST_F(TrustTest, VerifiesAgainstRootAnchorsAndReportsWhy) {
  const Certificate leaf = pki_->serverCertificate();
  // The CA travels with the leaf as an untrusted intermediate: present, but not an anchor.
  TrustVerdict verdict = verifyCertificate(leaf, root_.path());
  EXPECT_FALSE(verdict.trusted);
  // The self-signed CA is in the chain but not trusted, which gives this code.
  EXPECT_EQ(verdict.code, X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN);
  EXPECT_FALSE(verdict.reason.empty());
  // Rebuilding from DER drops the attached CA, so the issuer cannot be found at all and the code
  // changes.
  verdict = verifyCertificate(Certificate::fromDer(leaf.der()), root_.path());
  EXPECT_EQ(verdict.code, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);

  pki_->trustIn(root_.path());
  verdict = verifyCertificate(leaf, root_.path());
  EXPECT_TRUE(verdict.trusted) << StringToUtf8(verdict.reason);
  EXPECT_EQ(verdict.code, X509_V_OK);

  nvs::test::CertificateOptions expired;
  expired.subject.commonName = "vencido";
  expired.notBefore = std::chrono::system_clock::now() - std::chrono::hours(48);
  // A validity window wholly in the past, ending one second ago.
  expired.notAfter = std::chrono::system_clock::now() - std::chrono::seconds(1);
  verdict = verifyCertificate(pki_->issue(expired), root_.path());
  EXPECT_FALSE(verdict.trusted);
  EXPECT_EQ(verdict.code, X509_V_ERR_CERT_HAS_EXPIRED);
}

TEST_F(TrustTest, SharedStoreIsRebuiltOnlyWhenRootChanges) {
  TrustStorePtr first = acquireTrustStore(root_.path());
  // An unchanged root gives back the same shared store.
  EXPECT_EQ(acquireTrustStore(root_.path()).get(), first.get());
  const std::filesystem::path anchor = pki_->trustIn(root_.path());
  TrustStorePtr second = acquireTrustStore(root_.path());
  EXPECT_NE(second.get(), first.get());
  EXPECT_EQ(acquireTrustStore(root_.path()).get(), second.get());
  // Removing an anchor is detected as well as adding one.
  std::filesystem::remove(anchor);
  EXPECT_NE(acquireTrustStore(root_.path()).get(), second.get());
  // A plain store filled by addTrustAnchors holds the ROOT anchor too.
  pki_->trustIn(root_.path());
  detail::X509StorePtr own(X509_STORE_new());
  addTrustAnchors(own.get(), root_.path());
  bool found = false;
  // The store keeps its objects; X509_OBJECT_get0_X509 gives null for an entry that is not a
  // certificate, hence the check on held.
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(own.get());
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    X509* held = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    found = found || (held && X509_cmp(held, pki_->ca().x509()) == 0);
  }
  EXPECT_TRUE(found);
}

TEST_F(TrustTest, TlsClientTrustsTheLoopbackServerOnlyThroughTheProvider) {
  const Certificate server = pki_->serverCertificate();
  // The server sends only its leaf, without the CA, so untrusted it fails for a missing issuer
  // rather than for a self-signed CA in the chain.
  EXPECT_EQ(HandshakeVerifyResult(server, root_.path(), "127.0.0.1"), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
  pki_->trustIn(root_.path());
  EXPECT_EQ(HandshakeVerifyResult(server, root_.path(), "127.0.0.1"), X509_V_OK);
  // Same trust, wrong expected address: the chain passes, but the IP check fails.
  EXPECT_EQ(HandshakeVerifyResult(server, root_.path(), "127.0.0.2"), X509_V_ERR_IP_ADDRESS_MISMATCH);
}

} // namespace
} // namespace nvs::platform::crypto
