// The signer front end: the element paths, the loading settings and their log lines, the WS-Security switch,
// the certificate name handed back, and the error texts it adds or re-raises.
#include "lib/signing/nvsSigner.h"

#include "platform/crypto/Crypto.h"
#include "support/TempDir.h"
#include "support/TestPki.h"
#include "support/XmlSecVerifier.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace nvs {
namespace {

using platform::crypto::Certificate;
using platform::crypto::CertStore;
using test::TempDir;
using test::TestPki;

// Tests the signer front end TnvsSigner. It covers how BuildElementXPath turns an id tag, id and
// element name into a local-name() path. Through a shared fixture, it also checks signing from a
// PFX file, the log lines each call emits, the switch to WS-Security chosen by element name, the
// fallback from a missing file to the certificate store, and the text of re-raised errors. Each
// test gets one suite-wide certificate, written as PFX and PEM into its own temporary directory,
// and a log captured through a lambda. Signed output is checked by text search and by xmlsec1 with
// the PEM as key; u8 gives the UTF-8 text these searches and traces need.
std::string u8(StringView aText) { return StringToUtf8(aText); }

TEST(BuildElementXPathTest, ByNameOrByNameAndAttribute) {
  struct Case {
    String idTag, id, element, expected;
  };
  // The rows show the rules. All three inputs are trimmed, so " NFe1 " becomes NFe1. A blank id
  // tag drops the attribute test and ignores the id. A non-blank tag with an empty id still yields
  // @Id="" rather than no condition.
  const Case cases[] = {
      {u"", u"", u"infNFe", u"//*[local-name()=\"infNFe\"]"},
      {u"  ", u"x", u" infNFe ", u"//*[local-name()=\"infNFe\"]"},
      {u" Id ", u" NFe1 ", u"infNFe", u"//*[local-name()=\"infNFe\" and @Id=\"NFe1\"]"},
      {u"Id", u"", u"InfRps", u"//*[local-name()=\"InfRps\" and @Id=\"\"]"},
  };
  for (const Case& item : cases) {
    // Each row is traced by its expected path, so a failing row can be told apart in the output.
    SCOPED_TRACE(u8(item.expected));
    EXPECT_EQ(BuildElementXPath(item.idTag, item.id, item.element), item.expected);
  }
}

class SignerTest : public ::testing::Test {
protected:
  // Crypto is initialised before the first certificate is issued. One certificate serves every
  // test, and TearDownTestSuite deletes it before the PKI that issued it.
  static void SetUpTestSuite() {
    platform::crypto::initializeCrypto();
    pki_ = new TestPki();
    test::CertificateOptions options;
    options.subject = {"PRESTADOR LTDA", "A1", "ICP", "BR", "SP", "CAMPINAS", ""};
    options.ownKey = false;
    certificate_ = new Certificate(pki_->issue(options));
  }
  static void TearDownTestSuite() {
    delete certificate_;
    delete pki_;
  }
  void SetUp() override {
    // Each fixture instance has its own TempDir, so pointing the store root there keeps
    // certificates added in one test out of the next; TearDown resets the root to empty.
    platform::crypto::setCertStoreRoot(dir_.path() / "certstore");
    pfx_ = dir_ / "a1.pfx";
    // The password written here must match the one useFile and the stream test hand to the signer.
    TestPki::writePfx(pfx_, *certificate_, "senha");
    pem_ = (dir_ / "a1.pem").string();
    TestPki::writePem(pem_, *certificate_);
    // Tests read log_ by position, so the order of SetUp calls and signer calls decides which
    // index holds which line.
    signer_.SetLogFunction([this](const String& aLine) { log_.push_back(aLine); });
  }
  void TearDown() override { platform::crypto::setCertStoreRoot({}); }

  void useFile() {
    signer_.SetCaminhoCertificado(Utf8ToString(pfx_.string()));
    signer_.SetSenhaCertificado(u"senha");
  }
  // The PEM is the verifier's public key. The id arguments, such as "--id-attr:Id InfRps", let
  // xmlsec1 resolve a "#r2" reference. A failed check is recorded with the verifier's output and
  // also returned.
  bool verifies(const String& aXml, std::vector<std::string> aIds) {
    std::vector<std::string> arguments = {"--pubkey-cert-pem", pem_};
    arguments.insert(arguments.end(), aIds.begin(), aIds.end());
    const auto outcome = test::XmlSecVerify(u8(aXml), arguments);
    EXPECT_TRUE(outcome.verified) << outcome.output;
    return outcome.verified;
  }

  static TestPki* pki_;
  static Certificate* certificate_;
  TempDir dir_;
  std::filesystem::path pfx_;
  std::string pem_;
  TnvsSigner signer_;
  std::vector<String> log_;
};
TestPki* SignerTest::pki_ = nullptr;
Certificate* SignerTest::certificate_ = nullptr;

// Two InfRps elements, Id r1 and r2, in separate Rps elements, so the tests can tell which one the
// id or parent path picked.
const String kRps = u"<Lote><Rps><InfRps Id=\"r1\"><Numero>1</Numero></InfRps></Rps><Rps><InfRps Id=\"r2\">"
                    u"<Numero>2</Numero></InfRps></Rps></Lote>";

TEST_F(SignerTest, SignsTheElementByIdFromAFileAndHandsBackItsName) {
  useFile();
  signer_.SetElementoXml(u"InfRps");
  signer_.SetIdTag(u"Id");
  signer_.SetTransformacoesPermitidas(TnvsTransformacoesPermitidas::tpAmbas);
  signer_.SetDadosAdicionais(TnvsDadosAdicionais::daKeyDataSubjectName);
  signer_.SetNomeCertificado(u"qualquer nome");

  // The id is passed with blanks. The reference comes out trimmed as "#r2", while the log line
  // keeps the raw " r2 ".
  const String signedXml = signer_.AssinarXmlSHA256(kRps, u" r2 ");
  const std::string text = u8(signedXml);
  EXPECT_NE(text.find("</InfRps><Signature"), std::string::npos);
  EXPECT_NE(text.find("<Reference URI=\"#r2\">"), std::string::npos);
  EXPECT_NE(text.find("rsa-sha256"), std::string::npos);
  EXPECT_NE(text.find("<X509SubjectName>"), std::string::npos);
  // The first "r2" in the text is the Id of the second InfRps, so it must come before the
  // Signature that follows that element.
  EXPECT_LT(text.find("r2"), text.find("<Signature")) << "the second Rps holds it";
  verifies(signedXml, {"--id-attr:Id", "InfRps"});
  // The name set before signing is replaced by the identity text of the certificate actually
  // loaded.
  EXPECT_EQ(signer_.NomeCertificado(), platform::crypto::IdentityText(*certificate_));
  EXPECT_EQ(signer_.TipoCertificado(), TCertificadoKind::ckFile);
  // The loading line is logged before the signing line, so index 0 names the PFX path and index 1
  // describes the signature.
  ASSERT_GE(log_.size(), 2u);
  EXPECT_EQ(u8(log_[0]), "Metodo de carregamento: Arquivo. Caminho: " + pfx_.string());
  EXPECT_EQ(u8(log_[1]), "Assinando o xml com as transformações [tpAmbas], com os dados adicionais "
                         "[daKeyDataSubjectName], no elemento 'InfRps' usando como referência o nó 'Id' com o valor  r2 ");
}

TEST_F(SignerTest, AssinarXmlWithoutIdWantsTheAttributeEmptyAndReferencesTheElementName) {
  useFile();
  signer_.SetElementoXml(u"InfRps");
  // With no id tag the reference uses the element name, "#InfRps", and the log line has no "usando
  // como referência" part.
  const String plain = signer_.AssinarXml(u"<a><InfRps><b/></InfRps></a>");
  EXPECT_NE(u8(plain).find("<Reference URI=\"#InfRps\"><DigestMethod"), std::string::npos) << u8(plain);
  const String line = u"Assinando o xml com as transformações [tpNenhuma], com os dados adicionais [daNenhum], "
                      u"no elemento 'InfRps'";
  EXPECT_NE(std::find(log_.begin(), log_.end(), line), log_.end());
  signer_.SetIdTag(u"Id");
  // Once an id tag is set, calling without an id picks the InfRps whose Id is empty, the second
  // one, so the Signature follows its <c/>.
  const String chosen = signer_.AssinarXml(u"<a><InfRps Id=\"x\"/><InfRps Id=\"\"><c/></InfRps></a>");
  EXPECT_NE(u8(chosen).find("<c/></InfRps><Signature"), std::string::npos) << u8(chosen);
}

TEST_F(SignerTest, WsSecurityInAnyCaseWrapsTheInputAndTheNextCallSignsPlainAgain) {
  useFile();
  // The element name is matched regardless of case. The input is wrapped as the SOAP body with
  // wsu:Id="WS", and the id tag and parent path are ignored.
  signer_.SetElementoXml(u"wSsEcUrItY");
  signer_.SetIdTag(u"ignorado");
  signer_.SetXPathNodePaiAssinatura(u"//ignorado");
  const String body = u"<ConsultarNfse><Numero>1</Numero></ConsultarNfse>";
  const String envelope = signer_.AssinarXmlNfse(body, u"nada");
  EXPECT_NE(u8(envelope).find("<SOAP-ENV:Body xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
                              "oasis-200401-wss-wssecurity-utility-1.0.xsd\" wsu:Id=\"WS\">" + u8(body)),
            std::string::npos);
  verifies(envelope, {"--id-attr:Id", "http://schemas.xmlsoap.org/soap/envelope/:Body"});
  // The NFSe entry point logs "xml de nfse" and quotes the id value.
  EXPECT_EQ(u8(log_.front()), "Assinando o xml de nfse com as transformações [tpNenhuma], com os dados adicionais "
                              "[daNenhum], no elemento 'wSsEcUrItY' usando como referência o nó 'ignorado' com o "
                              "valor 'nada'");

  // The WS-Security choice is not kept: with another element name the same signer signs plainly.
  signer_.SetElementoXml(u"InfRps");
  signer_.SetIdTag(u"Id");
  signer_.SetXPathNodePaiAssinatura(u"/Lote");
  const String plain = signer_.AssinarXmlNfse(kRps, u"r1");
  EXPECT_EQ(u8(plain).find("SOAP-ENV"), std::string::npos);
  // The parent path /Lote makes the Signature the last child of Lote, after the second Rps.
  EXPECT_NE(u8(plain).find("</Rps><Signature"), std::string::npos) << "under the parent path, after the last Rps";
}

TEST_F(SignerTest, NfseFailuresArriveAsSignerExceptionsWithTheSameMessage) {
  useFile();
  signer_.SetElementoXml(u"Nada");
  try {
    // No element named Nada exists, so the inner signer fails. Its exception reaches the caller
    // with the same class and message, not wrapped a second time.
    signer_.AssinarXmlNfse(kRps, u"r1");
    FAIL() << "nothing was thrown";
  } catch (const EnvsXMLSignerException& e) {
    EXPECT_EQ(e.Message(),
              u"Falha durante o processo de assinatura. (EnvsXMLSignerException: Nenhum nó XML foi encontrado)");
  }
}

TEST_F(SignerTest, LoadingSettings) {
  // An empty path is rejected with its own exception class, and the reason is logged before
  // throwing.
  EXPECT_THROW(signer_.SetCaminhoCertificado(u""), EnvsSignerCaminhoCertificado);
  EXPECT_EQ(u8(log_.back()), "Caminho do certificado não pode ser vazio.");

  // A path and password whose file is gone: the store is used.
  signer_.SetCaminhoCertificado(u"/nao/existe.pfx");
  signer_.SetSenhaCertificado(u"senha");
  // The file is missing, so asking for file loading switches the method to the repository.
  // TipoCertificado and the inner signer's loading method follow, and the switch is logged.
  signer_.SetMetodoCarregamento(TnvsMetodoCarregamentoCertificado::mcArquivo);
  EXPECT_EQ(signer_.MetodoCarregamento(), TnvsMetodoCarregamentoCertificado::mcRepositorio);
  EXPECT_EQ(signer_.TipoCertificado(), TCertificadoKind::ckLocalMachine);
  EXPECT_EQ(signer_.Signer().CertificateLoadingMethod(), TnvsCertificateLoadingMethod::clmStorage);
  EXPECT_EQ(log_.back(), u"Metodo de carregamento: Repositório");

  // The certificate is added to this test's store so it can be selected by the name "PRESTADOR
  // LTDA".
  CertStore().add(*certificate_);
  signer_.SetNomeCertificado(u"PRESTADOR LTDA");
  const String base64 = signer_.AssinarMensagemSAT(u"it's");
  EXPECT_FALSE(base64.empty());
  // The message is logged with its apostrophe doubled. Two more log lines follow it, so it sits
  // third from the end.
  EXPECT_EQ(log_[log_.size() - 3], u"Assinando a seguinte mensagem: 'it''s'");
  EXPECT_EQ(signer_.NomeCertificado(), platform::crypto::IdentityText(*certificate_));
  // An empty argument returns the issuer name of the store certificate, which is the test PKI's
  // CA.
  EXPECT_EQ(signer_.GetNomeCertificadora(u""), u"FendraGovX Test CA");
  EXPECT_GT(signer_.GetVencimentoCertificado(), signer_.GetValidadeInicialCertificado());

  TnvsSigner streamed;
  const Bytes pfx = test::ReadFileBytes(pfx_);
  // The signer keeps only the pointer, so the bytes in pfx must stay alive while it signs.
  streamed.SetStreamCertificado(&pfx);
  streamed.SetSenhaCertificado(u"senha");
  streamed.SetMetodoCarregamento(TnvsMetodoCarregamentoCertificado::mcStream);
  EXPECT_FALSE(streamed.AssinarMensagemNfse(u"m").empty());
  // Reading a name by path works even when the signer is in stream mode.
  EXPECT_EQ(streamed.GetNomeCertificadoViaCaminho(Utf8ToString(pfx_.string()), u"senha"),
            platform::crypto::IdentityText(*certificate_));
}

TEST_F(SignerTest, HashAndPinReachTheXmlSigner) {
  // One non-zero byte in the hash is enough for IsUsingHashCertificate to report true.
  TnvsCertificateHash hash{};
  hash[0] = 7;
  signer_.SetHashCertificado(hash);
  EXPECT_EQ(signer_.HashCertificado(), hash);
  EXPECT_TRUE(signer_.IsUsingHashCertificate());
  // The PIN text, including '|', is handed unchanged to the inner XML signer and read back from
  // both.
  signer_.SetPinCode(u"PINFALSE|1234");
  EXPECT_EQ(signer_.Signer().PinCode(), u"PINFALSE|1234");
  EXPECT_EQ(signer_.PinCode(), u"PINFALSE|1234");
}

} // namespace
} // namespace nvs
