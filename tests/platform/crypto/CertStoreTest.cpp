// The personal store on disk: order, look-up by MD5, removal, owner-only files, token entries after the files,
// and several writers (threads and processes) at once without a lost or doubled entry.
#include "platform/crypto/CertStore.h"

#include "CryptoTestSupport.h"
#include "platform/crypto/CryptoError.h"
#include "support/TempDir.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace nvs::platform::crypto {
namespace {

using nvs::test::ReadFileBytes;
using nvs::test::TempDir;
using nvs::test::TestPki;
using namespace test;

[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CryptoEnvironment);

/// One CA and a handful of certificates for the whole suite: key generation is the slow part.
class CertStoreTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    pki_ = new TestPki();
    certificates_ = new std::vector<Certificate>();
    for (int i = 0; i < 12; ++i) {
      nvs::test::CertificateOptions options;
      options.subject = {"Empresa " + std::to_string(i) + ", Ltda", "RFB e-CNPJ A1", "ICP-Brasil", "BR", "SP",
                         "Campinas", ""};
      options.ownKey = false;
      certificates_->push_back(pki_->issue(options));
    }
  }
  static void TearDownTestSuite() {
    delete certificates_;
    delete pki_;
  }
  static const Certificate& cert(int aIndex) { return (*certificates_)[static_cast<std::size_t>(aIndex)]; }

  static std::vector<String> Thumbprints(const CertStore& aStore) {
    std::vector<String> out;
    for (const Certificate& c : aStore.certificates())
      out.push_back(c.thumbprint());
    return out;
  }

  TempDir dir_;
  static TestPki* pki_;
  static std::vector<Certificate>* certificates_;
};

TestPki* CertStoreTest::pki_ = nullptr;
std::vector<Certificate>* CertStoreTest::certificates_ = nullptr;

TEST_F(CertStoreTest, KeepsInsertionOrderAcrossInstancesAndFindsByMd5) {
  CertStore store(dir_.path());
  EXPECT_TRUE(store.certificates().empty()) << "a store that does not exist yet is empty";
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "MY")) << "reading creates nothing";
  std::size_t position = 0;
  for (int i : {3, 0, 2, 1})
    EXPECT_EQ(store.add(cert(i)), position++);
  // Adding again changes neither the order nor the count.
  EXPECT_EQ(store.add(cert(0)), 1u);
  const std::vector<String> expected = {cert(3).thumbprint(), cert(0).thumbprint(), cert(2).thumbprint(),
                                        cert(1).thumbprint()};
  EXPECT_EQ(Thumbprints(CertStore(dir_.path())), expected);

  const std::vector<Certificate> listed = CertStore(dir_.path()).certificates();
  EXPECT_TRUE(listed[2].isPrivateKeyValid()) << "the key comes back with the certificate";
  EXPECT_EQ(store.findByMd5(cert(2).md5()), 2u);
  EXPECT_EQ(store.findByMd5(cert(7).md5()), std::nullopt);
  EXPECT_EQ(store.findByMd5(""), std::nullopt);
  EXPECT_EQ(store.indexOf(cert(1)), 3u);
}

TEST_F(CertStoreTest, RemovesByThumbprintOnlyAndNeverFollowsAPath) {
  CertStore store(dir_.path());
  for (int i : {0, 1, 2})
    store.add(cert(i));
  EXPECT_TRUE(store.remove(LowerCase(cert(1).thumbprint())));
  EXPECT_FALSE(store.remove(cert(1).thumbprint())) << "already gone";
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "MY" / (StringToUtf8(cert(1).thumbprint()) + ".pem")));
  for (const String& bad : {String(u""), String(u"../../etc/passwd"), String(u"index"), String(40, u'.')})
    EXPECT_FALSE(store.remove(bad));
  EXPECT_EQ(Thumbprints(store), (std::vector<String>{cert(0).thumbprint(), cert(2).thumbprint()}));
  // Added again after removal, it goes to the end.
  store.add(cert(1));
  EXPECT_EQ(store.indexOf(cert(1)), 2u);
}

TEST_F(CertStoreTest, EntriesAreOwnerOnlyPemWithAnUnencryptedPkcs8Key) {
  CertStore store(dir_.path());
  store.add(cert(4));
  const std::filesystem::path entry = dir_.path() / "MY" / (StringToUtf8(cert(4).thumbprint()) + ".pem");
  struct stat info {};
  ASSERT_EQ(::stat(entry.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir_.path() / "MY").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const Bytes text = ReadFileBytes(entry);
  EXPECT_EQ(text.find("-----BEGIN CERTIFICATE-----"), 0u);
  EXPECT_NE(text.find("-----BEGIN PRIVATE KEY-----"), Bytes::npos);
  EXPECT_EQ(text.find("ENCRYPTED"), Bytes::npos);
  EXPECT_EQ(ReadFileBytes(dir_.path() / "MY" / "index"), StringToUtf8(cert(4).thumbprint()) + "\n");
}

TEST_F(CertStoreTest, AddingTheKeyLaterCompletesTheEntryButAKeylessCopyNeverRemovesIt) {
  CertStore store(dir_.path());
  const Certificate withoutKey = Certificate::fromDer(cert(5).der());
  store.add(withoutKey);
  EXPECT_FALSE(store.certificates()[0].hasPrivateKey());
  store.add(cert(5));
  EXPECT_TRUE(store.certificates()[0].isPrivateKeyValid());
  store.add(withoutKey);
  EXPECT_TRUE(store.certificates()[0].isPrivateKeyValid()) << "nothing lost";
  EXPECT_EQ(store.certificates().size(), 1u);
}

TEST_F(CertStoreTest, DamagedOrMissingEntriesAreLeftOutNotFatal) {
  CertStore store(dir_.path());
  for (int i : {0, 1, 2})
    store.add(cert(i));
  nvs::test::WriteFileBytes(dir_.path() / "MY" / (StringToUtf8(cert(0).thumbprint()) + ".pem"), "garbage");
  std::filesystem::remove(dir_.path() / "MY" / (StringToUtf8(cert(2).thumbprint()) + ".pem"));
  EXPECT_EQ(Thumbprints(store), std::vector<String>{cert(1).thumbprint()});
  // The damaged entry is repaired by adding the certificate again.
  store.add(cert(0));
  EXPECT_EQ(store.certificates().size(), 2u);
}

class FixedTokens : public TokenCertificateSource {
public:
  explicit FixedTokens(std::vector<Certificate> aCertificates) : certificates_(std::move(aCertificates)) {}
  std::vector<Certificate> certificates() override { return certificates_; }

private:
  std::vector<Certificate> certificates_;
};

TEST_F(CertStoreTest, TokenCertificatesFollowTheFileEntries) {
  CertStore store(dir_.path());
  store.add(cert(0));
  setTokenCertificateSource(std::make_shared<FixedTokens>(std::vector<Certificate>{cert(8), cert(9)}));
  EXPECT_EQ(Thumbprints(store), (std::vector<String>{cert(0).thumbprint(), cert(8).thumbprint(), cert(9).thumbprint()}));
  EXPECT_EQ(store.findByMd5(cert(9).md5()), 2u);
  store.add(cert(1));
  EXPECT_EQ(store.indexOf(cert(1)), 1u) << "a new file entry still comes before the tokens";
  setTokenCertificateSource(nullptr);
  EXPECT_EQ(store.certificates().size(), 2u);
}

TEST_F(CertStoreTest, ConcurrentThreadsLoseNothing) {
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 6; ++t)
    writers.emplace_back([this, t, &failures] {
      try {
        CertStore store(dir_.path());
        store.add(cert(t));
        store.add(cert(t + 6));
        store.add(cert(0));  // the same certificate from everyone: still one entry
      } catch (const Exception&) {
        ++failures;
      }
    });
  for (std::thread& writer : writers)
    writer.join();
  EXPECT_EQ(failures.load(), 0);
  const std::vector<String> listed = Thumbprints(CertStore(dir_.path()));
  EXPECT_EQ(listed.size(), 12u);
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(std::count(listed.begin(), listed.end(), cert(i).thumbprint()), 1) << i;
}

TEST_F(CertStoreTest, ConcurrentProcessesLoseNothing) {
  std::vector<pid_t> children;
  for (int p = 0; p < 4; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int status = 0;
      try {
        CertStore store(dir_.path());
        for (int round = 0; round < 3; ++round) {
          store.add(cert(p * 3 + round));
          store.add(cert(11));
          store.remove(cert(11).thumbprint());  // churn on one entry while the others are added
        }
      } catch (const std::exception&) {  // the child reports through its exit status only
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::vector<String> listed = Thumbprints(CertStore(dir_.path()));
  for (int i = 0; i < 11; ++i)
    EXPECT_EQ(std::count(listed.begin(), listed.end(), cert(i).thumbprint()), 1) << i;
  EXPECT_LE(listed.size(), 12u);
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "MY"))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << "temporary file left behind";
}

TEST(CertStoreRoot, DefaultsUnderTheXdgDataHomeAndCanBeSet) {
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", "/srv/dados", 1);
  setCertStoreRoot({});
  EXPECT_EQ(certStoreRoot(), std::filesystem::path("/srv/dados/FendraGovX/certstore"));
  ::setenv("XDG_DATA_HOME", "relativo", 1);  // not absolute: ignored, as the convention says
  EXPECT_EQ(certStoreRoot().filename(), "certstore");
  EXPECT_NE(certStoreRoot().string().find("/.local/share/FendraGovX/certstore"), std::string::npos);
  setCertStoreRoot("/tmp/outra-raiz");
  EXPECT_EQ(CertStore().root(), std::filesystem::path("/tmp/outra-raiz"));
  setCertStoreRoot({});
  if (old)
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
}

} // namespace
} // namespace nvs::platform::crypto
