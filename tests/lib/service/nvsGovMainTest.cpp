// The service engine with real signers, front ends, PFX files, store certificates and a loopback HTTPS
// server: the certificate choice and its messages, signing with the loading rule, SOAP and REST posts with
// the hash certificate handed on and the reply repaired to UTF-8, the stack setting and the hash as text.
#include "lib/service/nvsGovMain.h"

#include "base/nvsClock.h"
#include "platform/crypto/CertStore.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/Trust.h"
#include "platform/http/HttpTransport.h"
#include "support/FakeClock.h"
#include "support/LoopbackServer.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <openssl/x509_vfy.h>

#include <functional>

namespace nvs {
namespace {

namespace crypto = platform::crypto;
using namespace std::chrono_literals;
using test::TestPki;

// Narrows a String to UTF-8 so it can be compared with narrow literals and streamed into gtest
// messages.
std::string u8(StringView aText) {
  return StringToUtf8(aText);
}

// What a caught Exception carried: its class name and its message. Both are empty when the call
// raised nothing.
struct Failure {
  String className;
  String message;
};

// Runs the call and returns the class name and message of the Exception it raised. If the call
// returns normally, it records a non-fatal test failure and returns an empty Failure, so the
// checks that follow fail as well. Exceptions not derived from Exception are not caught here and
// propagate.
Failure failureOf(const std::function<void()>& aCall) {
  try {
    aCall();
  } catch (const Exception& e) {
    return {e.ClassName(), e.Message()};
  }
  ADD_FAILURE() << "no failure";
  return {};
}

// Copies the certificate's MD5 into a value-initialized hash, the form the signer and front end
// take in SetHashCertificado and report from CertificateHash.
TnvsCertificateHash hashOf(const crypto::Certificate& aCertificate) {
  const Bytes md5 = aCertificate.md5();
  TnvsCertificateHash hash{};
  std::copy(md5.begin(), md5.end(), hash.begin());
  return hash;
}

// Converts to local time because that is how the engine reports dates and writes them into its
// expiry messages. Expected values therefore follow whatever time zone is in force.
TDateTime expiryOf(const crypto::Certificate& aCertificate) {
  return SystemTimeToLocalDateTime(aCertificate.validTo());
}

// The certificates are issued once per suite and shared by every test. Each test gets its own
// temporary directory, certificate store root, engine, signer and front end.
class GovMain : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Crypto must be initialized before the test CA issues anything.
    crypto::initializeCrypto();
    pki_ = new TestPki();
    test::CertificateOptions options;
    options.subject = {"EMPRESA TESTE, LTDA:12345678000195", "A1", "ICP", "BR", "SP", "SAO PAULO", ""};
    // This serial is what ListsClearTheCallersListAndRemoveTakesAName expects to see as the "0AFF"
    // prefix.
    options.serial = Bytes("\x0A\xFF", 2);
    options.ownKey = false;
    valid_ = new crypto::Certificate(pki_->issue(options));
    options.subject.commonName = "OUTRA EMPRESA";
    // Cleared so that only the first certificate carries that serial.
    options.serial.clear();
    other_ = new crypto::Certificate(pki_->issue(options));
    options.subject.commonName = "EMPRESA VENCIDA";
    // The expired certificate's validity window lasted thirty days and ended one day before the
    // suite started.
    options.notBefore = std::chrono::system_clock::now() - 24h * 30;
    options.notAfter = std::chrono::system_clock::now() - 24h;
    expired_ = new crypto::Certificate(pki_->issue(options));
  }
  static void TearDownTestSuite() {
    // Deleted in reverse order of creation, the CA last.
    delete expired_;
    delete other_;
    delete valid_;
    delete pki_;
  }
  void SetUp() override {
    // Proxy variables are cleared so the loopback posts connect directly.
    env_.clearProxies();
    // The store root sits in the per-test directory, so certificates added by one test are gone
    // for the next.
    crypto::setCertStoreRoot(dir_.path() / "certstore");
  }
  void TearDown() override {
    // Undoes the trust filler installed by GovMainPosting and the store root, so that later suites
    // start without either.
    platform::http::SetTrustStoreFiller(nullptr);
    crypto::setCertStoreRoot({});
  }

  // Writes the certificate as a PFX protected by "1234" into the temporary directory and returns
  // its path. Reusing a name overwrites the earlier file.
  String pfx(const crypto::Certificate& aCertificate, const std::string& aName) {
    const auto path = dir_.path() / aName;
    TestPki::writePfx(path, aCertificate, "1234");
    return Utf8ToString(path.string());
  }
  // The default password matches the one pfx writes; passing any other value gives the
  // wrong-password case.
  void useFile(const crypto::Certificate& aCertificate, const String& aPassword = u"1234") {
    signer_.SetCaminhoCertificado(pfx(aCertificate, "signer.pfx"));
    signer_.SetSenhaCertificado(aPassword);
  }

  static TestPki* pki_;
  static crypto::Certificate* valid_;
  static crypto::Certificate* other_;
  static crypto::Certificate* expired_;
  test::ScopedEnv env_;
  test::TempDir dir_;
  TnvsGovMain engine_;
  TnvsSigner signer_;
  TnvsHttp http_;
};
TestPki* GovMain::pki_ = nullptr;
crypto::Certificate* GovMain::valid_ = nullptr;
crypto::Certificate* GovMain::other_ = nullptr;
crypto::Certificate* GovMain::expired_ = nullptr;

TEST_F(GovMain, ChoosesTheCertificateThatAnswersTheDatesFirstMatchWins) {
  // Both certificates go into the store so that lookups by name and by hash can find them.
  crypto::CertStore().add(*valid_);
  crypto::CertStore().add(*other_);
  const TnvsCertificateHash zero{};
  struct Case {
    const char* name;
    std::function<void(TnvsSigner&, TnvsHttp&)> configure;
    const crypto::Certificate* answers; // null: "Certificado não configurado!"
  } cases[] = {
      {"nothing configured", [](TnvsSigner&, TnvsHttp&) {}, nullptr},
      {"an all-zero hash is no hash", [&](TnvsSigner& s, TnvsHttp&) { s.SetHashCertificado(zero); }, nullptr},
      {"the signer's PFX file",
       [&](TnvsSigner& s, TnvsHttp& h) {
         s.SetCaminhoCertificado(pfx(*valid_, "a.pfx"));
         s.SetSenhaCertificado(u"1234");
         h.SetNomeCertificado(crypto::IdentityText(*other_));
       },
       valid_},
      {"the signer's name",
       [&](TnvsSigner& s, TnvsHttp& h) {
         s.SetNomeCertificado(crypto::IdentityText(*other_));
         h.SetNomeCertificado(crypto::IdentityText(*valid_));
       },
       other_},
      {"the signer's hash alone",
       [&](TnvsSigner& s, TnvsHttp& h) {
         s.SetHashCertificado(hashOf(*other_));
         h.SetNomeCertificado(crypto::IdentityText(*valid_));
       },
       other_},
      {"the front end's name", [&](TnvsSigner&, TnvsHttp& h) { h.SetNomeCertificado(u"OUTRA EMPRESA"); },
       other_},
  };
  // Each case gets a new signer and front end so that no setting carries over from the case
  // before. The cases show the order: the signer's PFX file beats the front end's name, the
  // signer's name or hash beats the front end's name, and the front end's name is used only when
  // the signer has nothing set.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TnvsSigner signer;
    TnvsHttp http;
    c.configure(signer, http);
    if (!c.answers) {
      // With nothing usable configured, both date queries must raise the same class and message.
      for (auto date : {&TnvsGovMain::CertificateExpiration, &TnvsGovMain::CertificateValidFrom}) {
        const Failure failure = failureOf([&] { (engine_.*date)(signer, http); });
        EXPECT_EQ(u8(failure.className), "EnvsException");
        EXPECT_EQ(failure.message, u"Certificado não configurado!");
      }
      continue;
    }
    EXPECT_EQ(engine_.CertificateExpiration(signer, http), expiryOf(*c.answers));
    EXPECT_EQ(engine_.CertificateValidFrom(signer, http), SystemTimeToLocalDateTime(c.answers->validFrom()));
  }
}

TEST_F(GovMain, AnUnreadableCertificateHasTheZeroDate) {
  // A wrong password yields the zero date rather than an exception, and the loading method still
  // reports the file.
  useFile(*valid_, u"errada");
  EXPECT_EQ(engine_.CertificateExpiration(signer_, http_), 0.0) << "a wrong password";
  EXPECT_EQ(signer_.MetodoCarregamento(), TnvsMetodoCarregamentoCertificado::mcArquivo);
  TnvsSigner byName;
  byName.SetNomeCertificado(u"NINGUEM");
  // A signer name missing from the store also gives the zero date.
  EXPECT_EQ(engine_.CertificateValidFrom(byName, http_), 0.0) << "a name the store lacks";
  TnvsSigner none;
  http_.SetNomeCertificado(u"NINGUEM");
  // This signer has nothing set, so the lookup falls to the front end's name, which is also
  // missing from the store.
  EXPECT_EQ(engine_.CertificateExpiration(none, http_), 0.0) << "the front end's name, not in the store";
}

// Each message as the engine raises it, and as it reaches the host through the engines' boundary.
TEST_F(GovMain, CheckCertificateTellsUnreadableFromExpiredInEveryZone) {
  // The expiry message embeds the local date text, so each case must hold in more than one zone.
  for (const char* zone : {"UTC", "America/Sao_Paulo"}) {
    SCOPED_TRACE(zone);
    test::ScopedTimeZone tz(zone);
    struct Case {
      const char* name;
      std::function<void(TnvsSigner&)> configure;
      std::string className;
      String message; // empty: the check passes
      String atHost;
    } cases[] = {
        {"valid PFX",
         [&](TnvsSigner& s) {
           s.SetCaminhoCertificado(pfx(*valid_, "v.pfx"));
           s.SetSenhaCertificado(u"1234");
         },
         "", u"", u""},
        {"wrong password",
         [&](TnvsSigner& s) {
           s.SetCaminhoCertificado(pfx(*valid_, "v.pfx"));
           s.SetSenhaCertificado(u"errada");
         },
         "EnvsInvalidCertificate", kVencimentoIlegivelSenha,
         u"Não foi possível carregar o vencimento do certificado, verifique a senha do certificado"},
        {"store name not found", [](TnvsSigner& s) { s.SetNomeCertificado(u"NINGUEM"); },
         "EnvsInvalidCertificate", kVencimentoIlegivel,
         u"Não foi possível carregar o vencimento do certificado"},
        {"PFX file gone: the store is used",
         [&](TnvsSigner& s) {
           // A path to a missing file makes the engine try the store. The store is empty here, so
           // the message lacks the password hint.
           s.SetCaminhoCertificado(Utf8ToString((dir_.path() / "sumiu.pfx").string()));
           s.SetSenhaCertificado(u"1234");
         },
         "EnvsInvalidCertificate", kVencimentoIlegivel,
         u"Não foi possível carregar o vencimento do certificado"},
        {"expired yesterday",
         [&](TnvsSigner& s) {
           s.SetCaminhoCertificado(pfx(*expired_, "e.pfx"));
           s.SetSenhaCertificado(u"1234");
         },
         "EnvsException", u"Certificado vencido em: " + DateTimeToStr(expiryOf(*expired_)),
         u"Certificado vencido em: " + DateTimeToStr(expiryOf(*expired_))},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      TnvsSigner signer;
      c.configure(signer);
      if (c.message.empty()) {
        EXPECT_NO_THROW(engine_.CheckCertificate(signer));
        continue;
      }
      const Failure failure = failureOf([&] { engine_.CheckCertificate(signer); });
      EXPECT_EQ(u8(failure.className), c.className);
      EXPECT_EQ(failure.message, c.message);
      // EngineCall turns any engine failure into an EOleException. These cases show the host's
      // text for each message constant.
      const Failure atHost =
          failureOf([&] { EngineCall(engine_, [&] { engine_.CheckCertificate(signer); }); });
      EXPECT_EQ(u8(atHost.className), "EOleException");
      EXPECT_EQ(atHost.message, c.atHost);
    }
  }
}

TEST_F(GovMain, CheckCertificateComparesWithTheCurrentClock) {
  useFile(*valid_);
  // The fake clock is set one second past the end of validity, so the check must report the
  // certificate as expired.
  test::FakeClock clock(valid_->validTo() + 1s);
  EXPECT_EQ(failureOf([&] { engine_.CheckCertificate(signer_); }).message,
            u"Certificado vencido em: " + DateTimeToStr(expiryOf(*valid_)));
  // Moving the clock to one second before the end makes the same certificate pass. The check
  // therefore reads the injected clock, not the wall clock.
  clock.SetNow(valid_->validTo() - 1s);
  EXPECT_NO_THROW(engine_.CheckCertificate(signer_));
}

TEST_F(GovMain, TheMissingCertificateKeepsItsExclamationMarkAtTheHost) {
  // A bare signer and front end give the not-configured message, which must reach the host with
  // its exclamation mark intact.
  const Failure atHost =
      failureOf([&] { EngineCall(engine_, [&] { engine_.CertificateExpiration(signer_, http_); }); });
  EXPECT_EQ(atHost.message, u"Certificado não configurado!");
}

TEST_F(GovMain, CertificateNameByPathUsesTheGivenFileOrTheSignersOwn) {
  const String otherFile = pfx(*other_, "outro.pfx");
  // With a path and a password, the given file is read and its identity text is returned.
  EXPECT_EQ(engine_.CertificateNameByPath(signer_, otherFile, u"1234"), crypto::IdentityText(*other_));
  // An existing file with an empty password, and a missing file with a password, both fail as not
  // configured, because the bare signer has no file of its own to fall back on.
  for (const String& password : {String(), String(u"1234")}) {
    const String path =
        password.empty() ? otherFile : Utf8ToString((dir_.path() / "nao-existe.pfx").string());
    SCOPED_TRACE(u8(path));
    TnvsSigner bare;
    const Failure failure = failureOf([&] { engine_.CertificateNameByPath(bare, path, password); });
    EXPECT_EQ(u8(failure.className), "EnvsException");
    EXPECT_EQ(failure.message, u"Certificado não configurado!");
  }
  useFile(*valid_);
  // With an empty password, the engine ignores the given path and reads the signer's own file
  // instead.
  EXPECT_EQ(engine_.CertificateNameByPath(signer_, otherFile, u""), crypto::IdentityText(*valid_))
      << "no password: the signer's own file";
  EXPECT_EQ(signer_.MetodoCarregamento(), TnvsMetodoCarregamentoCertificado::mcArquivo);
}

TEST_F(GovMain, ListsClearTheCallersListAndRemoveTakesAName) {
  crypto::CertStore().add(*valid_);
  crypto::CertStore().add(*other_);
  // The entry added in advance must be gone afterwards, which shows the engine clears the list
  // before filling it.
  TStringList list;
  list.Add(u"velho");
  engine_.ListCertificates(signer_, list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0], crypto::IdentityText(*valid_));
  EXPECT_EQ(list[1], crypto::IdentityText(*other_));
  // Each entry starts with the serial in hex, then the separator, then the rest of the entry.
  engine_.ListCertificatesWithSerial(signer_, list, u";");
  ASSERT_EQ(list.Count(), 2);
  EXPECT_TRUE(StringView(list[0]).starts_with(u"0AFF;")) << u8(list[0]);
  // Removal by common name succeeds once. The second call finds nothing and returns false.
  EXPECT_TRUE(engine_.RemoveCertificate(signer_, u"OUTRA EMPRESA"));
  EXPECT_FALSE(engine_.RemoveCertificate(signer_, u"OUTRA EMPRESA"));
  engine_.ListCertificates(signer_, list);
  EXPECT_EQ(list.Count(), 1);
}

// Every case sets both a name and a file. The file wins and the signer's name is replaced by the
// file's identity text, except after SignMessageRsaSha1Base64, which leaves the name as it was.
TEST_F(GovMain, EverySigningOperationLoadsTheSetFileAndHandsBackItsName) {
  const String rps = u"<Lote><Rps><InfRps Id=\"r1\"><Numero>1</Numero></InfRps></Rps></Lote>";
  struct Case {
    const char* name;
    String idTag;
    std::function<String(TnvsSigner&)> sign;
    const char* expect;    // a piece of the result
    bool namesBack = true; // the message signature with its own certificate leaves the name alone
  } cases[] = {
      {"SignXml", u"", [&](TnvsSigner& s) { return engine_.SignXml(s, u"<a><InfRps><b/></InfRps></a>"); },
       "<Signature"},
      {"SignXmlById", u"Id", [&](TnvsSigner& s) { return engine_.SignXmlById(s, rps, u"r1"); }, "rsa-sha1"},
      {"SignXmlByIdSHA256", u"Id", [&](TnvsSigner& s) { return engine_.SignXmlByIdSHA256(s, rps, u"r1"); },
       "rsa-sha256"},
      {"SignXmlNfse", u"Id", [&](TnvsSigner& s) { return engine_.SignXmlNfse(s, rps, u"r1"); }, "<Signature"},
      {"SignMessage", u"", [&](TnvsSigner& s) { return engine_.SignMessage(s, u"mensagem"); }, ""},
      {"SignMessageRsaSha1Base64", u"",
       [&](TnvsSigner& s) { return engine_.SignMessageRsaSha1Base64(s, u"mensagem"); }, "", false},
      {"SignMessageSAT", u"", [&](TnvsSigner& s) { return engine_.SignMessageSAT(s, u"mensagem"); }, ""},
  };
  const String pfxPath = pfx(*valid_, "assina.pfx");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TnvsSigner signer;
    signer.SetElementoXml(u"InfRps");
    signer.SetIdTag(c.idTag);
    signer.SetNomeCertificado(u"um nome qualquer");
    signer.SetCaminhoCertificado(pfxPath);
    signer.SetSenhaCertificado(u"1234");
    String result;
    EXPECT_NO_THROW(result = c.sign(signer));
    // More than 40 characters rules out an empty or token result. An empty expected piece matches
    // any result, because find of an empty string returns 0.
    EXPECT_GT(result.size(), 40u);
    EXPECT_NE(u8(result).find(c.expect), std::string::npos) << u8(result);
    EXPECT_EQ(signer.MetodoCarregamento(), TnvsMetodoCarregamentoCertificado::mcArquivo);
    EXPECT_EQ(signer.NomeCertificado(), c.namesBack ? crypto::IdentityText(*valid_) : u"um nome qualquer");
  }
}

TEST_F(GovMain, ConfigureSetsOnlyTheHttpStacks) {
  struct Case {
    String name, value;
    std::vector<int> stacks;
  } cases[] = {
      {u"  httplibs\t", u"sbb,winhttp", {1, 2}},
      {u"HTTPLIBS", u"winhttp", {2}},
      {u"Timeout", u"sbb", {2}},
      {u"Http Libs", u"sbb", {2}},
  };
  // Cases run in order on the same front end. The first shows the name is trimmed and
  // case-insensitive and that sbb and winhttp map to stacks 1 and 2. "Timeout" and "Http Libs"
  // return empty and leave the {2} of the previous case untouched.
  for (const Case& c : cases) {
    SCOPED_TRACE(u8(c.name));
    EXPECT_EQ(engine_.Configure(http_, c.name, c.value), u"");
    EXPECT_EQ(http_.HttpLibsIndexes(), c.stacks);
  }
  // An unknown stack name raises and keeps the earlier setting of {2}.
  const Failure failure = failureOf([&] { engine_.Configure(http_, u"HttpLibs", u"curl"); });
  EXPECT_EQ(failure.message, u"Erro ao setar propriedade \"Bibliotecas HTTP\": valor inválido: curl");
  EXPECT_EQ(http_.HttpLibsIndexes(), std::vector<int>{2});
}

TEST(GovMainDigest, ConvertsBetweenHashAndLowerCaseHex) {
  const TnvsCertificateHash expected{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                     0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
  const String lower = u"0123456789abcdeffedcba9876543210";
  // Upper- or mixed-case hex is accepted, while DigestToStr always writes lower case.
  EXPECT_EQ(TnvsGovMain::StrToDigest(u"0123456789ABCDEFfedcba9876543210"), expected);
  EXPECT_EQ(TnvsGovMain::DigestToStr(expected), lower);
  const TnvsCertificateHash zero{};
  // Inputs of 31 or 33 digits, a non-hex digit, an empty text and a leading space each give the
  // all-zero hash instead of raising.
  for (const String& bad : {String(lower, 1), lower + u"0", u"g" + String(lower, 1), String(),
                            String(u" 123456789abcdeffedcba9876543210")}) {
    SCOPED_TRACE(u8(bad));
    EXPECT_EQ(TnvsGovMain::StrToDigest(bad), zero);
  }
  EXPECT_EQ(TnvsGovMain::DigestToStr(zero), String(32, u'0'));
}

// Posting through a loopback HTTPS server that demands a client certificate from the test CA.
class GovMainPosting : public GovMain {
protected:
  // The test CA is trusted through the test's store, and the filler adds the anchors to each
  // X509_STORE the transport builds. The server sends its chain with the CA and requires client
  // certificates issued by that same CA.
  void SetUp() override {
    GovMain::SetUp();
    pki_->trustIn(dir_.path() / "certstore");
    platform::http::SetTrustStoreFiller(
        [](void* aStore) { crypto::addTrustAnchors(static_cast<X509_STORE*>(aStore)); });
    const crypto::Certificate server = pki_->serverCertificate();
    server_ = std::make_unique<test::LoopbackServer>(test::TlsOptions{
        server.pem() + pki_->ca().pem(), std::string(server.privateKeyPem().view()), pki_->ca().pem()});
    http_.SetEncoding(u"UTF-8");
    // Every line the front end logs is kept, so tests can check whether a post used retry.
    http_.SetLogFunction([this](const String& aLine) { log_.push_back(aLine); });
  }
  void TearDown() override {
    server_.reset();
    GovMain::TearDown();
  }
  String url(const std::string& aPath) const { return Utf8ToString(server_->url(aPath)); }
  // A SOAP post with fixed component, body, action, result tag and namespace. Only the path and
  // the retry flag vary.
  String post(const String& aPath, bool aRetry = false) {
    return engine_.PostSOAP(http_, signer_, u"NFe", url(u8(aPath)), u"<nfeDadosMsg/>", kAction, u"nfeResult",
                            kNamespace, aRetry);
  }

  static constexpr const char16_t* kAction = u"http://www.portalfiscal.inf.br/nfe/wsdl/Servico/acao";
  static constexpr const char16_t* kNamespace = u"http://www.portalfiscal.inf.br/nfe/wsdl/Servico";
  std::unique_ptr<test::LoopbackServer> server_;
  std::vector<String> log_;
};

const std::string kReply =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
    "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
    "<soap:Body><nfeResult xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/Servico\"><ret><cStat>107</cStat>"
    "<xMotivo>Servi\xC3\xA7o em "
    "Opera\xC3\xA7\xC3\xA3o</xMotivo></ret></nfeResult></soap:Body></soap:Envelope>";

// The reply is reduced to the children of the result tag, with the namespace copied onto them and
// the UTF-8 accents read correctly. The checks that follow show the engine handed the signer's
// hash and every post parameter on to the front end.
TEST_F(GovMainPosting, PostsWithTheSignersHashCertificateAndRepairsTheReply) {
  crypto::CertStore().add(*valid_);
  server_->on("/ws", test::ScriptedReply::Ok(kReply, "application/soap+xml; charset=utf-8"));
  signer_.SetHashCertificado(hashOf(*valid_));
  const String result = post(u"/ws");
  EXPECT_EQ(result, u"<ret xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/Servico\"><cStat>107</cStat>"
                    u"<xMotivo>Serviço em Operação</xMotivo></ret>")
      << u8(result);
  ASSERT_EQ(server_->requests().size(), 1u);
  EXPECT_NE(server_->requests()[0].clientCertSubject.find("EMPRESA TESTE"), std::string::npos);
  EXPECT_TRUE(http_.IsUsingHashCertificate());
  EXPECT_EQ(http_.CertificateHash(), hashOf(*valid_));
  EXPECT_EQ(http_.URL(), url("/ws"));
  EXPECT_EQ(http_.SoapAction(), kAction);
  EXPECT_EQ(http_.ResultTag(), u"nfeResult");
  EXPECT_EQ(http_.TargetNamespace(), kNamespace);
  EXPECT_EQ(http_.Componente(), u"NFe");

  // A later signer without a hash leaves the front end choosing by the same hash.
  TnvsSigner plain;
  // The plain signer carries no hash, yet the front end keeps the one set by the previous post and
  // presents the same client certificate.
  EXPECT_EQ(
      engine_.PostSOAP(http_, plain, u"NFe", url("/ws"), u"<x/>", kAction, u"nfeResult", kNamespace, false),
      result);
  EXPECT_TRUE(http_.IsUsingHashCertificate());
  EXPECT_NE(server_->requests().back().clientCertSubject.find("EMPRESA TESTE"), std::string::npos);
}

TEST_F(GovMainPosting, RetryChoosesTheRetryingPostAndRepairKeepsWhatIsNotUtf8) {
  // Here the client certificate comes from the front end's own PFX, not from the signer.
  http_.SetFilePathCertificate(pfx(*valid_, "http.pfx"));
  http_.SetPasswordCertificate(u"1234");
  http_.SetNomeCertificado(u"EMPRESA TESTE");
  struct Case {
    const char* name;
    std::string body; // the result node's text as the server sends it
    String expected;
  } cases[] = {
      {"ASCII", "Autorizado", u"Autorizado"},
      {"a lone E9 byte", "caf\xE9", u"café"},
      {"UTF-8", "Servi\xC3\xA7o", u"Serviço"},
  };
  // Each body is posted both without and with retry. A lone byte E9 that is not valid UTF-8 is
  // kept as the Latin-1 letter, while valid UTF-8 is decoded.
  for (const bool retry : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (retry ? " with retry" : ""));
      server_->on("/ws",
                  test::ScriptedReply::Ok(
                      "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
                      "<soap:Body><nfeResult xmlns=\"" +
                          u8(kNamespace) + "\"><r>" + c.body + "</r></nfeResult></soap:Body></soap:Envelope>",
                      "application/soap+xml"));
      log_.clear();
      EXPECT_EQ(post(u"/ws", retry), u"<r xmlns=\"" + String(kNamespace) + u"\">" + c.expected + u"</r>");
      ASSERT_FALSE(log_.empty());
      // The first log line names which posting path was taken.
      EXPECT_EQ(log_[0], retry ? u"Camada Http: postando com retry" : u"Camada Http: postando sem retry");
    }
  }
  // After posting, the front end's name is the PFX identity text followed by CR LF.
  EXPECT_EQ(http_.NomeCertificado(), crypto::IdentityText(*valid_) + u"\r\n");
}

// A PFX password the front end's holder refuses raises an own class, which the engine does not let out.
TEST_F(GovMainPosting, FailuresLeaveAsPlainFailuresWithTheSameText) {
  // A wrong PFX password on the front end makes both the SOAP and the REST paths fail before
  // anything is sent.
  http_.SetFilePathCertificate(pfx(*valid_, "http.pfx"));
  http_.SetPasswordCertificate(u"errada");
  for (const bool rest : {false, true}) {
    SCOPED_TRACE(rest ? "RestAPI" : "PostSOAP");
    TnvsHttp direct;
    direct.SetFilePathCertificate(http_.FilePathCertificate());
    direct.SetPasswordCertificate(u"errada");
    direct.SetURL(url("/ws"));
    direct.SetSoapAction(kAction);
    // The front end on its own raises a class of its own, not the base Exception.
    const Failure original = failureOf([&] {
      if (rest)
        direct.ResquestAPI(u"{}", u"POST");
      else
        direct.Post(u"<x/>");
    });
    EXPECT_NE(u8(original.className), "Exception");
    // Through the engine, the same failure surfaces as a plain Exception with an identical
    // message.
    const Failure failure = failureOf([&] {
      if (rest)
        engine_.RestAPI(http_, signer_, u"NFe", u"POST", url("/ws"), u"{}", u"", u"");
      else
        post(u"/ws");
    });
    EXPECT_EQ(u8(failure.className), "Exception");
    EXPECT_EQ(failure.message, original.message);
  }
  // No request reached the server, which shows the failure happens while loading the certificate.
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(GovMainPosting, RestSendsTheSoapActionOfTheLastPostAndNoRetry) {
  http_.SetFilePathCertificate(pfx(*valid_, "http.pfx"));
  http_.SetPasswordCertificate(u"1234");
  server_->on("/ws", test::ScriptedReply::Ok(kReply, "application/soap+xml; charset=utf-8"));
  server_->on("/api", test::ScriptedReply::Ok("{\"motivo\":\"Servi\xC3\xA7o\"}", "application/json"));
  // The SOAP post sets the front end's SOAP action, which the REST call below then sends
  // unchanged.
  post(u"/ws");
  log_.clear();
  const String reply =
      engine_.RestAPI(http_, signer_, u"NFSe", u"GET", url("/api"), u"{\"a\":1}", u"r", u"ns");
  EXPECT_EQ(reply, u"{\"motivo\":\"Serviço\"}");
  const test::ReceivedRequest request = server_->requests().back();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/api");
  EXPECT_EQ(request.header("SOAPAction"), u8(kAction));
  // The log shows the method and that REST never retries.
  EXPECT_EQ(log_, std::vector<String>{u"Camada Http: GET sem retry"});
  EXPECT_EQ(http_.Componente(), u"NFSe");
  EXPECT_EQ(http_.ResultTag(), u"r");
}

} // namespace
} // namespace nvs
