// The utility engine's download, unzip and certificate installation: Boolean answers that never raise for
// the first two, and for the third a PFX that lands once in the user's store, owner-only, where the
// certificate holder lists and removes it, with every failure under the installation message.
#include "lib/service/nvsGovMainUtils.h"

#include "lib/signing/nvsNorvaWS.h"
#include "platform/crypto/CertStore.h"
#include "support/FileFixtures.h"
#include "support/LoopbackServer.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace nvs {
namespace {

namespace fs = std::filesystem;
using platform::crypto::Certificate;
using platform::crypto::CertStore;
using platform::crypto::Pkcs12Encryption;
using platform::crypto::SecretBytes;
using test::ReadFileBytes;
using test::WriteFileBytes;

// Paths cross into the engine as their narrow string, read as UTF-8.
String text(const fs::path& aPath) {
  return Utf8ToString(aPath.string());
}

// Every installation failure starts with this text; failureOf strips it and hands back the rest.
const String kPrefix = u"Não foi possível instalar o certificado devido ao seguinte problema:";

TEST(DownloadFile, AnswersTrueOnlyForAWholeBodyAndNeverRaises) {
  test::ScopedEnv env;
  // Proxies from the environment are cleared so the requests go straight to the local server.
  env.clearProxies();
  test::LoopbackServer server;
  server.on("/ok", test::ScriptedReply::Ok("conteúdo"));
  server.on("/missing", test::ScriptedReply::Status(404, "Not Found", "404"));
  server.on("/to-file", test::ScriptedReply::Redirect("file:///etc/hostname"));
  test::TempDir dir;
  TnvsGovMainUtils utils;

  EXPECT_TRUE(utils.DownloadFile(Utf8ToString(server.url("/ok")), text(dir / "recurso.txt")));
  EXPECT_EQ(ReadFileBytes(dir / "recurso.txt"), "conteúdo");
  // Each of these is refused: a 404, a redirect to a file: URL, a file: URL given directly and an
  // empty URL. Each answers false, leaves the earlier download as it was and makes no new file.
  for (const String& url : {Utf8ToString(server.url("/missing")), Utf8ToString(server.url("/to-file")),
                            String(u"file:///etc/hostname"), String(u"")}) {
    SCOPED_TRACE(StringToUtf8(url));
    EXPECT_FALSE(utils.DownloadFile(url, text(dir / "recurso.txt")));
    EXPECT_EQ(ReadFileBytes(dir / "recurso.txt"), "conteúdo");
    EXPECT_FALSE(utils.DownloadFile(url, text(dir / "novo.txt")));
  }
  // Only the first download's file is left, so no failure left a partial or empty file behind.
  EXPECT_EQ(test::ListFiles(dir.path()), std::vector<std::string>{"recurso.txt"});
}

TEST(UnZipFile, ExtractsIntoANewFolderAndRefusesArchivesThatReachOutside) {
  test::TempDir dir;
  // The backslash in an entry name is read as a folder separator, and both levels of the new
  // destination are made.
  test::MakeZip(dir / "bom.zip", {{"schemas\\leiaute.xsd", "<xs:schema/>"}, {"leiame.txt", "ok"}});
  test::MakeZip(dir / "mau.zip", {{"leiame.txt", "ok"}, {"../evil.txt", "evil"}});
  test::MakeZip(dir / "absoluto.zip", {{"/tmp/abs.txt", "evil"}});
  WriteFileBytes(dir / "texto.zip", "não é zip");
  TnvsGovMainUtils utils;

  EXPECT_TRUE(utils.UnZipFile(text(dir / "bom.zip"), text(dir / "destino/novo")));
  EXPECT_EQ(test::ListFiles(dir / "destino/novo"),
            (std::vector<std::string>{"leiame.txt", "schemas/leiaute.xsd"}));
  // In mau.zip an ordinary entry comes before the one that climbs out, yet the destination is not
  // even created, so the archive is refused before anything is extracted.
  for (const char* archive : {"mau.zip", "absoluto.zip", "texto.zip", "faltando.zip"}) {
    SCOPED_TRACE(archive);
    EXPECT_FALSE(utils.UnZipFile(text(dir / archive), text(dir / "recusado")));
    EXPECT_FALSE(fs::exists(dir / "recusado"));
  }
  EXPECT_FALSE(fs::exists(dir / "evil.txt"));
}

class InstallCertificateTest : public ::testing::Test {
protected:
  // Each test's store lives in its own temporary folder, and the empty root set in TearDown clears
  // that setting.
  void SetUp() override { platform::crypto::setCertStoreRoot(store_); }
  void TearDown() override { platform::crypto::setCertStoreRoot({}); }

  std::vector<Certificate> stored() const { return CertStore(store_).certificates(); }
  // The installation message, and what follows it, for a call that must fail.
  String failureOf(const fs::path& aPfx, const String& aPassword) {
    try {
      utils_.InstallCertificate(text(aPfx), aPassword);
    } catch (const EnvsException& e) {
      // The class name must be exactly EnvsException.
      EXPECT_EQ(String(e.ClassName()), u"EnvsException");
      EXPECT_EQ(e.Message().substr(0, kPrefix.size()), kPrefix);
      // std::min keeps substr from starting past the end when the message is shorter than the
      // prefix; the check above has already failed in that case.
      return e.Message().substr(std::min(kPrefix.size(), e.Message().size()));
    }
    ADD_FAILURE() << "nothing raised";
    return {};
  }

  // One CA and one company certificate for the suite: key generation is the slow part.
  static const Certificate& company() {
    static const test::TestPki pki;
    static const Certificate certificate =
        pki.issue(test::SubjectFields{"EMPRESA TESTE LTDA:11222333000181", "TI", "Empresa Teste", "BR", "SP",
                                      "Sao Paulo", "teste@example.com"});
    return certificate;
  }
  test::TempDir dir_;
  const fs::path store_ = dir_ / "certstore";
  TnvsGovMainUtils utils_;
};

TEST_F(InstallCertificateTest, AddsTheKeyedCertificateOnceWithAnOwnerOnlyKey) {
  const struct {
    const char* file;
    Pkcs12Encryption encryption;
  } exports[] = {{"moderno.pfx", Pkcs12Encryption::Aes256}, {"legado.pfx", Pkcs12Encryption::Rc2_40}};
  for (const auto& pfx : exports) {
    SCOPED_TRACE(pfx.file);
    test::TestPki::writePfx(dir_ / pfx.file, company(), "1234", pfx.encryption);
    // Installing twice, and then again from the second export, still leaves one certificate, so a
    // repeat from either encryption is not added again.
    for (int time = 0; time < 2; ++time)
      utils_.InstallCertificate(text(dir_ / pfx.file), u"1234");
    // The CA that came in the PFX's chain stays out: only the certificate the key belongs to.
    const std::vector<Certificate> certificates = stored();
    ASSERT_EQ(certificates.size(), 1u);
    EXPECT_EQ(certificates[0], company());
    EXPECT_TRUE(certificates[0].isPrivateKeyValid());
  }
  // After both installs the MY folder is owner-only (0700), and every .pem file in it is owner
  // read-write (0600).
  struct stat info {};
  ASSERT_EQ(::stat((store_ / "MY").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  for (const fs::directory_entry& entry : fs::directory_iterator(store_ / "MY")) {
    if (entry.path().extension() != ".pem")
      continue;
    ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << entry.path();
  }
}

TEST_F(InstallCertificateTest, TheCertificateHolderListsAndRemovesWhatWasInstalled) {
  test::TestPki::writePfx(dir_ / "empresa.pfx", company(), "1234");
  utils_.InstallCertificate(text(dir_ / "empresa.pfx"), u"1234");
  TnvsCertificateHolder holder;
  TStringList listed;
  holder.ListarCertificados(&listed, false, u"");
  ASSERT_EQ(listed.Count(), 1);
  EXPECT_EQ(listed[0], platform::crypto::IdentityText(company()));
  // Removal goes by the subject's name as it was issued.
  EXPECT_TRUE(holder.RemoverCertificado(u"EMPRESA TESTE LTDA:11222333000181"));
  EXPECT_TRUE(stored().empty());
}

TEST_F(InstallCertificateTest, ACertificateWithoutKeyIsInstalledAsItIs) {
  const Certificate bare = Certificate::fromDer(company().der());
  // A PKCS#12 holding only the certificate, protected by the same password.
  WriteFileBytes(dir_ / "sem-chave.pfx", bare.toPkcs12(SecretBytes::fromText(u"1234")));
  utils_.InstallCertificate(text(dir_ / "sem-chave.pfx"), u"1234");
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_FALSE(stored()[0].hasPrivateKey());
}

TEST_F(InstallCertificateTest, EveryFailureCarriesTheInstallationMessageAndChangesNothing) {
  test::TestPki::writePfx(dir_ / "empresa.pfx", company(), "1234");
  WriteFileBytes(dir_ / "texto.pfx", "não é um PFX");
  // Wrong and empty passwords give the same text.
  EXPECT_EQ(failureOf(dir_ / "empresa.pfx", u"4321"), u"senha do certificado incorreta");
  EXPECT_EQ(failureOf(dir_ / "empresa.pfx", u""), u"senha do certificado incorreta");
  EXPECT_EQ(failureOf(dir_ / "faltando.pfx", u"1234"),
            u"Cannot open file \"" + text(dir_ / "faltando.pfx") + u"\". No such file or directory");
  // Only the first 40 units are fixed, which is the length of the expected text.
  EXPECT_EQ(failureOf(dir_ / "texto.pfx", u"1234").substr(0, 40),
            u"os dados não são um PFX (PKCS#12) válido");
  // None of the failures above added anything to the store.
  EXPECT_TRUE(stored().empty());
  // A store that cannot be written refuses the certificate under the same message.
  WriteFileBytes(store_, "um arquivo no lugar da pasta");
  // With a plain file in the store's place its folders cannot be made; only a non-empty remainder
  // is required.
  EXPECT_FALSE(failureOf(dir_ / "empresa.pfx", u"1234").empty());
}

} // namespace
} // namespace nvs
