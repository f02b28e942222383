// The service object of FendraGovX.ocx as a host meets it: created by ProgID through the registry, called
// late-bound by name, its settings objects and certificate list reached through it, its log lines received as
// OnProgress through the connection point, its failures read from EXCEPINFO.
#include "HostedObjectTest.h"

#include "FendraGovX.h"

#include "platform/crypto/CertStore.h"
#include "platform/crypto/Crypto.h"

#include "support/LoopbackServer.h"
#include "support/ScopedEnv.h"
#include "support/SmtpTestServer.h"
#include "support/TempDir.h"
#include "support/TestPki.h"
#include "support/XmlSecVerifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace nvs::platform::com;
using nvs::test::Arg;
using nvs::test::invoke;
using nvs::test::itemsOf;
using nvs::test::Outcome;
using nvs::test::RecordingSink;
using nvs::test::TempDir;
using nvs::test::TestPki;
namespace crypto = nvs::platform::crypto;

// DISPID under which each event from the service's connection point is expected to arrive;
// progressOf checks every recorded event against it.
constexpr DISPID kOnProgress = 201;
// Description, with E_UNEXPECTED, that each settings object gives once the nvsGovX it came from
// has been released while the host still holds the settings object.
constexpr std::u16string_view kNotBound = u"Objeto de configurações não está vinculado a um objeto nvsGovX.";
// Id passed to SignXmlById; the signer is set to look for it in the Id attribute of the infNFe
// element of the sample.
constexpr const char* kNfeId = "NFe43180906929383000163550010000000266000010302";
// Used as the result namespace of the posts and, with a suffix, as their action.
constexpr const char16_t* kNamespace = u"http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4";

// Conversions between the service's UTF-16 text and the UTF-8 that the test tools and gtest
// messages take.
std::string utf8(const std::u16string& aText) {
  return nvs::StringToUtf8(aText);
}

std::u16string u16(const std::string& aText) {
  return nvs::Utf8ToString(aText);
}

/// The trim of the reporting road: trailing characters of codes 0 to 32 and full stops.
std::u16string trimmed(std::u16string aText) {
  // Example: u"Falhou. \n" loses the newline (10), the space (32) and the full stop, leaving
  // u"Falhou"; any code above 32 other than '.' stops the loop, and a text made only of such
  // characters ends empty.
  while (!aText.empty() && (aText.back() <= 32 || aText.back() == u'.'))
    aText.pop_back();
  return aText;
}

class GovX : public nvs::test::HostedObjectTest {
protected:
  // One CA and one certificate serve the whole suite; they live in statics because the suite hooks
  // are static, and TearDownTestSuite deletes them after the last test.
  static void SetUpTestSuite() {
    crypto::initializeCrypto();
    pki_ = new TestPki();
    nvs::test::CertificateOptions options;
    // Later tests search for "EMPRESA TESTE" in this subject through the client certificate,
    // CertificateName and the certificate list.
    options.subject = {"EMPRESA TESTE LTDA:12345678000195", "A1", "ICP", "BR", "RS", "PORTO ALEGRE", ""};
    options.ownKey = false;
    certificate_ = new crypto::Certificate(pki_->issue(options));
  }
  static void TearDownTestSuite() {
    delete certificate_;
    delete pki_;
  }

  // Each test gets a fresh data folder, trust store and PFX, all prepared before create, so the
  // object made here already sees them.
  void SetUp() override {
    // The server's certificate store (and its trusted roots) lives under the test's own data folder.
    env_.set("XDG_DATA_HOME", dir_.path().string()).clearProxies();
    storeRoot_ = dir_.path() / "FendraGovX" / "certstore";
    // The test CA is placed as a trusted root under the store folder the server uses.
    pki_->trustIn(storeRoot_);
    pfx_ = (dir_ / "empresa.pfx").string();
    // The PFX is rewritten for every test from the suite certificate with password "1234", the one
    // useCertificateFile hands to the service.
    TestPki::writePfx(pfx_, *certificate_, "1234");
    // Activates the class through its ProgID with the expected CLSID; object_ and call() then
    // address this instance.
    create(u"FendraGovX.nvsGovX", CLSID_nvsGovX);
  }
  // Each connect must be paired with disconnect before a local sink is destroyed.
  void connect(RecordingSink& aSink) { HostedObjectTest::connect(aSink, IID_InvsGovXEvents); }

  // Reads a settings object as a property; tests compare these pointers, so the same object must
  // come back on every read.
  ComPtr<IDispatch> settings(const char16_t* aName) { return call(aName, {}, DISPATCH_PROPERTYGET).object; }
  // A failed put is reported with the member's name but does not stop the test, so later checks
  // still run.
  static void put(IDispatch* aObject, const char16_t* aName, Arg aValue) {
    EXPECT_EQ(invoke(aObject, aName, {std::move(aValue)}, DISPATCH_PROPERTYPUT).hr, S_OK) << utf8(aName);
  }

  /// The signer and the HTTP front end both use the test PFX file.
  void useCertificateFile() {
    for (const char16_t* name : {u"SignerSettings", u"HttpSettings"}) {
      const ComPtr<IDispatch> object = settings(name);
      put(object.get(), u"CertificatePath", u16(pfx_));
      put(object.get(), u"CertificatePassword", std::u16string(u"1234"));
    }
  }

  // Flags any event that is not OnProgress or that has other than one argument; an event without
  // arguments still yields an empty line, so the result keeps one entry per event.
  static std::vector<std::u16string> progressOf(const RecordingSink& aSink) {
    std::vector<std::u16string> lines;
    for (const RecordingSink::Event& event : aSink.events) {
      EXPECT_EQ(event.dispid, kOnProgress);
      EXPECT_EQ(event.args.size(), 1u);
      lines.push_back(event.args.empty() ? u"" : event.args[0]);
    }
    return lines;
  }

  static TestPki* pki_;
  static crypto::Certificate* certificate_;
  RecordingSink sink_{RecordingSink::Mode::Record, IID_InvsGovXEvents}; // outlives the connection
  // Members are destroyed in reverse order, so env_ is restored before dir_ is removed, and sink_
  // goes last.
  TempDir dir_;
  nvs::test::ScopedEnv env_;
  std::filesystem::path storeRoot_;
  std::string pfx_;
};
TestPki* GovX::pki_ = nullptr;
crypto::Certificate* GovX::certificate_ = nullptr;

TEST_F(GovX, ANewObjectHasItsStoredPropertiesAndTheSameSettingsObjectsOnEveryRead) {
  EXPECT_EQ(call(u"Componente", {}, DISPATCH_PROPERTYGET).text, u"");
  // DiagnosticMode starts on, and CertificateHash reads as 32 zeros while none is set.
  EXPECT_EQ(call(u"DiagnosticMode", {}, DISPATCH_PROPERTYGET).number, VARIANT_TRUE);
  EXPECT_EQ(call(u"Version", {}, DISPATCH_PROPERTYGET).text, u"3.0.0.0001");
  EXPECT_EQ(call(u"CertificateHash", {}, DISPATCH_PROPERTYGET).text, std::u16string(32, u'0'));
  for (const char16_t* name : {u"HttpSettings", u"SignerSettings", u"EmailSettings", u"PrintSettings"}) {
    SCOPED_TRACE(utf8(name));
    // Two reads of the same settings object must give the same pointer, not two objects over one
    // state.
    const ComPtr<IDispatch> first = settings(name), second = settings(name);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
  }

  // Stored exactly as written.
  auto govx = ComPtr<InvsGovX>::queryFrom(object_.get(), IID_InvsGovX);
  ASSERT_TRUE(govx);
  // The vtable call bypasses IDispatch, so the raw value 1, not VARIANT_TRUE (-1), reaches the
  // property and is read back unchanged.
  ASSERT_EQ(govx->put_DiagnosticMode(1), S_OK);
  VARIANT_BOOL mode = 0;
  ASSERT_EQ(govx->get_DiagnosticMode(&mode), S_OK);
  EXPECT_EQ(mode, 1);
  put(object_.get(), u"Componente", std::u16string(u"NFe"));
  EXPECT_EQ(call(u"Componente", {}, DISPATCH_PROPERTYGET).text, u"NFe");

  struct Case {
    std::u16string written, read;
  } hashes[] = {
      {u"0123456789ABCDEFFEDCBA9876543210", u"0123456789abcdeffedcba9876543210"},
      {u"", std::u16string(32, u'0')},
      {u"not a hash", std::u16string(32, u'0')},
  };
  // Hashes are normalised on write: 32 hex digits come back lower-cased, while an empty or non-hex
  // text reads as 32 zeros, the same as an unset hash.
  for (const Case& c : hashes) {
    SCOPED_TRACE(utf8(c.written));
    put(object_.get(), u"CertificateHash", c.written);
    EXPECT_EQ(call(u"CertificateHash", {}, DISPATCH_PROPERTYGET).text, c.read);
  }
}

TEST_F(GovX, TelemetryMembersAcceptAnythingWhateverDiagnosticModeHolds) {
  struct Case {
    const char16_t* member;
    int arguments;
  } cases[] = {
      {u"TelemetryPageView", 6},
      {u"TelemetryEvent", 7},
      {u"TelemetryPing", 9},
      {u"TelemetryTiming", 11},
      {u"TelemetryCommunicationResult", 11},
      {u"TelemetryException", 11},
      {u"TelemetryCommunicationResultXpath", 11},
      {u"TelemetryGenericHit", 13},
      {u"TelemetrySystemMachine", 5},
      {u"TelemetryDataBaseInfo", 9},
      {u"TelemetryTimingObs", 12},
  };
  // Every member, called with its own count of string arguments, must return S_OK with diagnostic
  // mode both on and off.
  for (const bool diagnostic : {true, false}) {
    put(object_.get(), u"DiagnosticMode", diagnostic);
    for (const Case& c : cases) {
      SCOPED_TRACE(utf8(c.member));
      EXPECT_EQ(call(c.member, std::vector<Arg>(c.arguments, Arg(std::u16string(u"x")))).hr, S_OK);
    }
  }
  // The argument names keep their spelling for named-argument binding.
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"TelemetryEvent"), const_cast<LPOLESTR>(u"aAnonymouseClientId")};
  DISPID ids[2] = {};
  // One call resolves the member and its argument together: the member must keep DISPID 230 and
  // the argument id 2.
  EXPECT_EQ(object_->GetIDsOfNames(IID_NULL, names, 2, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 230);
  EXPECT_EQ(ids[1], 2);
}

TEST_F(GovX, SignsAnNfeThatXmlsecVerifiesAndReportsEachLogLineAsProgress) {
  // An empty read stops the test before anything is signed.
  const std::string nfe = nvs::test::ReadFileBytes(nvs::test::TestDataDir() / "nfe-samples" /
                                                   "sped-nfe__nfe_layout4_contingencia_sem_assinatura.xml");
  ASSERT_FALSE(nfe.empty());
  useCertificateFile();
  const ComPtr<IDispatch> signer = settings(u"SignerSettings");
  // The signer finds the node by the Id attribute of infNFe, the same attribute and element given
  // to xmlsec below.
  put(signer.get(), u"IdTag", std::u16string(u"Id"));
  put(signer.get(), u"XmlElement", std::u16string(u"infNFe"));
  put(signer.get(), u"AllowedTransformations", 3);
  // The sink is advised only after the settings are written, so the events it records come from
  // the signing call.
  connect(sink_);

  // ASSERT stops the test here, so the failure description is streamed with it.
  const Outcome signedNfe = call(u"SignXmlById", {u16(nfe), u16(kNfeId)});
  ASSERT_EQ(signedNfe.hr, S_OK) << utf8(signedNfe.error);
  const std::string pem = (dir_ / "empresa.pem").string();
  TestPki::writePem(pem, *certificate_);
  // xmlsec checks the signature with the certificate's public key and resolves the reference
  // through the Id attribute of infNFe.
  const auto verified =
      nvs::test::XmlSecVerify(utf8(signedNfe.text), {"--pubkey-cert-pem", pem, "--id-attr:Id", "infNFe"});
  EXPECT_TRUE(verified.verified) << verified.output;
  // A CertificateName equal to the suite certificate's identity text shows that the signer loaded
  // the test PFX.
  EXPECT_EQ(invoke(signer.get(), u"CertificateName", {}, DISPATCH_PROPERTYGET).text,
            nvs::platform::crypto::IdentityText(*certificate_));

  const std::vector<std::u16string> lines = progressOf(sink_);
  ASSERT_FALSE(lines.empty());
  // One progress line must name the file load together with the exact PFX path, and another must
  // begin the signing report.
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"Metodo de carregamento: Arquivo. Caminho: " + u16(pfx_)),
            lines.end());
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::u16string& line) { return line.starts_with(u"Assinando o xml"); }));
}

// Events still reach the sink when its handler returns a failure or throws, and neither outcome
// changes the member's result.
TEST_F(GovX, AFailingOrThrowingHandlerDoesNotReachTheMember) {
  useCertificateFile();
  for (const RecordingSink::Mode mode : {RecordingSink::Mode::ReturnFailure, RecordingSink::Mode::Throw}) {
    // Each mode gets a fresh local sink; the disconnect at the end of the pass runs before the
    // sink leaves scope.
    RecordingSink sink(mode, IID_InvsGovXEvents);
    connect(sink);
    const Outcome signedMessage = call(u"SignMessage", {u"mensagem"});
    EXPECT_EQ(signedMessage.hr, S_OK) << utf8(signedMessage.error);
    EXPECT_FALSE(signedMessage.text.empty());
    EXPECT_FALSE(sink.events.empty());
    disconnect();
  }
  // Without a sink the same call succeeds silently.
  EXPECT_EQ(call(u"SignMessage", {u"mensagem"}).hr, S_OK);
}

// A SEFAZ-like endpoint that demands a client certificate from the test CA.
class GovXPosting : public GovX {
protected:
  // The base SetUp runs first so the CA and object exist; the endpoint presents the server
  // certificate with the CA chain and asks for client certificates checked against the same CA.
  void SetUp() override {
    GovX::SetUp();
    const crypto::Certificate server = pki_->serverCertificate();
    endpoint_ = std::make_unique<nvs::test::LoopbackServer>(nvs::test::TlsOptions{
        server.pem() + pki_->ca().pem(), std::string(server.privateKeyPem().view()), pki_->ca().pem()});
  }
  // The endpoint is stopped before the base teardown runs.
  void TearDown() override {
    endpoint_.reset();
    GovX::TearDown();
  }
  // Loopback URL for a path, in the UTF-16 the service takes.
  std::u16string url(const std::string& aPath) const { return u16(endpoint_->url(aPath)); }

  std::unique_ptr<nvs::test::LoopbackServer> endpoint_;
};

// A SOAP 1.2 status reply; its text is written as UTF-8 bytes, and the test finds the same
// characters in the UTF-16 reply that the member returns.
const std::string kStatusReply =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
    "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
    "<nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4\"><retConsStatServ>"
    "<cStat>107</cStat><xMotivo>Servi\xC3\xA7o em Opera\xC3\xA7\xC3\xA3o</xMotivo></retConsStatServ>"
    "</nfeResultMsg></soap:Body></soap:Envelope>";

TEST_F(GovXPosting, PostsSoapWithTheClientCertificateAndRetryChoosesTheRetryingPost) {
  useCertificateFile();
  endpoint_->on("/ws", nvs::test::ScriptedReply::Ok(kStatusReply, "application/soap+xml; charset=utf-8"));
  put(object_.get(), u"Componente", std::u16string(u"NFe"));
  const ComPtr<IDispatch> http = settings(u"HttpSettings");
  // Each pass has its own sink, so its first progress line belongs to that post; a good reply
  // means one request per pass, two in all.
  for (const bool retry : {false, true}) {
    SCOPED_TRACE(retry ? "with retry" : "without retry");
    put(http.get(), u"Retry", retry);
    RecordingSink sink(RecordingSink::Mode::Record, IID_InvsGovXEvents);
    connect(sink);
    // Arguments in order: URL, body, action (the namespace plus "/x"), reply element name and
    // result namespace.
    const Outcome reply =
        call(u"PostSOAP", {url("/ws"), u"<consStatServ/>", std::u16string(kNamespace) + u"/x",
                           u"nfeResultMsg", kNamespace});
    ASSERT_EQ(reply.hr, S_OK) << utf8(reply.error);
    EXPECT_NE(reply.text.find(u"<xMotivo>Serviço em Operação</xMotivo>"), std::u16string::npos)
        << utf8(reply.text);
    const std::vector<std::u16string> lines = progressOf(sink);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], retry ? u"Camada Http: postando com retry" : u"Camada Http: postando sem retry");
    disconnect();
  }
  const auto requests = endpoint_->requests();
  ASSERT_EQ(requests.size(), 2u);
  // The endpoint recorded the client certificate's subject, showing that the post presented the
  // PFX set in HttpSettings.
  EXPECT_NE(requests[0].clientCertSubject.find("EMPRESA TESTE"), std::string::npos);
  EXPECT_NE(requests[0].body.find("<consStatServ/>"), std::string::npos);
  EXPECT_NE(utf8(invoke(http.get(), u"CertificateName", {}, DISPATCH_PROPERTYGET).text).find("EMPRESA TESTE"),
            std::string::npos);
}

// With a wrong password, neither member reaches the endpoint, as the empty request list at the end
// shows.
TEST_F(GovXPosting, RestKeepsTheFailureTextWhereSoapTrimsIt) {
  const ComPtr<IDispatch> http = settings(u"HttpSettings");
  put(http.get(), u"CertificatePath", u16(pfx_));
  put(http.get(), u"CertificatePassword", std::u16string(u"errada"));
  const Outcome soap = call(u"PostSOAP", {url("/ws"), u"<x/>", u"acao", u"r", u"ns"});
  const Outcome rest = call(u"RestAPI", {u"POST", url("/ws"), u"{}", u"r", u"ns"});
  // Both report DISP_E_EXCEPTION carrying E_UNEXPECTED, a description and no result value.
  for (const Outcome* outcome : {&soap, &rest}) {
    EXPECT_EQ(outcome->hr, DISP_E_EXCEPTION);
    EXPECT_EQ(outcome->scode, E_UNEXPECTED);
    EXPECT_FALSE(outcome->error.empty());
    EXPECT_EQ(outcome->type, VT_EMPTY);
  }
  // The SOAP text is already trimmed, and the REST text equals it once trailing codes up to 32 and
  // full stops are cut.
  EXPECT_EQ(soap.error, trimmed(soap.error));
  EXPECT_EQ(trimmed(rest.error), soap.error);
  EXPECT_TRUE(endpoint_->requests().empty());
}

TEST_F(GovX, TheCertificateListIsOneLiveViewThatFailsCleanlyOnceItsObjectIsGone) {
  // The suite certificate is added under the store folder that SetUp gave the server, then the
  // process-wide root is cleared, so the list comes from the server's own store location.
  crypto::setCertStoreRoot(storeRoot_);
  crypto::CertStore().add(*certificate_);
  crypto::setCertStoreRoot({});
  const Outcome first = call(u"ListCertificates");
  ASSERT_EQ(first.hr, S_OK) << utf8(first.error);
  ASSERT_TRUE(first.object);
  const std::vector<std::u16string> plain = itemsOf(first.object.get());
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_NE(utf8(plain[0]).find("EMPRESA TESTE"), std::string::npos);

  // The second listing returns the same object and rewrites the first view's items, each now
  // holding the ";" separator.
  const Outcome second = call(u"ListCertificatesWithSerial", {u";"});
  ASSERT_EQ(second.hr, S_OK) << utf8(second.error);
  EXPECT_EQ(second.object.get(), first.object.get());
  const std::vector<std::u16string> withSerial = itemsOf(first.object.get());
  ASSERT_EQ(withSerial.size(), 1u);
  EXPECT_NE(withSerial[0], plain[0]);
  EXPECT_NE(withSerial[0].find(u';'), std::u16string::npos);

  // The host keeps the view and the settings objects after releasing its nvsGovX.
  const ComPtr<IDispatch> view = first.object;
  const ComPtr<IDispatch> http = settings(u"HttpSettings"), signer = settings(u"SignerSettings"),
                          email = settings(u"EmailSettings"), print = settings(u"PrintSettings");
  const ComPtr<IDispatch> options = invoke(http.get(), u"InvokeOptions", {}, DISPATCH_PROPERTYGET).object;
  ASSERT_TRUE(options);
  // Releasing the host's nvsGovX leaves the server unable to unload, since the view and the
  // settings objects are still held.
  object_ = nullptr;
  EXPECT_EQ(server_.canUnloadNow(), S_FALSE);

  // Once its object is gone, the view fails on use with E_UNEXPECTED and a text of its own.
  const Outcome count = invoke(view.get(), u"Count", {}, DISPATCH_METHOD);
  EXPECT_EQ(count.scode, E_UNEXPECTED);
  EXPECT_EQ(count.error, u"A lista de textos não está mais disponível");
  struct Case {
    IDispatch* object;
    const char16_t* member;
  } cases[] = {
      {http.get(), u"Timeout"},
      {signer.get(), u"IdTag"},
      {email.get(), u"CC"},
      {print.get(), u"DataSources"},
      {options.get(), u"IgnoreInvalidCerts"},
  };
  // Each settings object, and the invoke options reached through HttpSettings, fails a read with
  // kNotBound.
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.member));
    const Outcome outcome = invoke(c.object, c.member, {}, DISPATCH_PROPERTYGET);
    EXPECT_EQ(outcome.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(outcome.scode, E_UNEXPECTED);
    EXPECT_EQ(outcome.error, kNotBound);
  }
  // Retry is the settings object's own value.
  put(http.get(), u"Retry", true);
  EXPECT_EQ(invoke(http.get(), u"Retry", {}, DISPATCH_PROPERTYGET).number, VARIANT_TRUE);
}

TEST_F(GovX, MailsThroughItsSenderWithProgressAndTrimsTheSendersFailure) {
  // The SMTP server speaks TLS with the test CA's server certificate, and the login and password
  // set below come from its options.
  const nvs::test::SmtpServerOptions options = nvs::test::TlsServerOptions(pki_->serverCertificate());
  nvs::test::SmtpTestServer smtp(options);
  const std::filesystem::path attachment = dir_ / "nota.xml";
  std::ofstream(attachment) << "<NFe/>";
  const ComPtr<IDispatch> email = settings(u"EmailSettings");
  put(email.get(), u"Server", std::u16string(u"127.0.0.1"));
  // The port the server picked is passed as a plain int.
  put(email.get(), u"Port", static_cast<int>(smtp.port()));
  put(email.get(), u"Authentication", true);
  put(email.get(), u"Login", u16(options.user));
  put(email.get(), u"Password", u16(options.password));
  put(email.get(), u"SenderEmail", std::u16string(u"nfe@empresa.com.br"));
  put(email.get(), u"Subject", std::u16string(u"NF-e 26"));
  put(email.get(), u"Timeout", 5000);
  connect(sink_);

  // Arguments are the recipient and the attachment path; exactly one message must arrive at that
  // recipient, with the file attached under its own name and content.
  const Outcome sent = call(u"SendEmail", {u"cliente@exemplo.com.br", u16(attachment.string())});
  ASSERT_EQ(sent.hr, S_OK) << utf8(sent.error);
  const auto messages = smtp.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rcptTos, std::vector<std::string>{"cliente@exemplo.com.br"});
  EXPECT_TRUE(std::any_of(messages[0].parts.begin(), messages[0].parts.end(), [](const auto& part) {
    return part.fileName == "nota.xml" && part.data == "<NFe/>";
  }));
  EXPECT_FALSE(progressOf(sink_).empty());

  // An empty recipient is refused with E_UNEXPECTED and this exact description, which has no
  // trailing full stop.
  const Outcome refused = call(u"SendEmail", {u"", u""});
  EXPECT_EQ(refused.scode, E_UNEXPECTED);
  EXPECT_EQ(refused.error, u"o campo EmailDestinatario está vazio");
}

TEST_F(GovX, ExportsTheDanfeLikeReportAsPdf) {
  // The example from the source tree supplies both the report layout and its JSON data.
  const std::filesystem::path sample = std::filesystem::path(NVS_SOURCE_DIR) / "examples" / "danfe";
  const std::filesystem::path pdf = dir_ / "danfe.pdf";
  const ComPtr<IDispatch> print = settings(u"PrintSettings");
  put(print.get(), u"RTMFile", u16((sample / "danfe.xml").string()));
  put(print.get(), u"DataSources", u16(nvs::test::ReadFileBytes(sample / "nfe-488.json")));
  put(print.get(), u"ReportFormat", 1);
  put(print.get(), u"SaveAs", u16(pdf.string()));
  const Outcome exported = call(u"ExportReport");
  ASSERT_EQ(exported.hr, S_OK) << utf8(exported.error);
  // pdfinfo exiting with 0 confirms that the saved file parses as a PDF; its output is discarded.
  EXPECT_EQ(std::system(("pdfinfo '" + pdf.string() + "' >/dev/null 2>&1").c_str()), 0);
}

TEST_F(GovX, FailuresReachTheHostAsUnexpectedWithTheirDescription) {
  // Each member is called on a fresh object with only the arguments listed and nothing configured,
  // and each is expected to fail.
  struct Case {
    const char16_t* member;
    std::vector<Arg> args;
  } cases[] = {
      {u"CheckCertificate", {}},
      {u"SignXml", {u"<a/>"}},
      {u"CertificateExpiration", {}},
      {u"SendEmail", {u"destino@example.invalid", u""}},
      {u"ExportReport", {}},
      {u"Configure", {u"HttpLibs", u"curl"}},
      {u"GerarJsonParaKv5", {u"{not json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.member));
    const Outcome outcome = call(c.member, c.args);
    // Every failure reaches the host the same way: DISP_E_EXCEPTION with E_UNEXPECTED in
    // EXCEPINFO, a non-empty description and no result.
    EXPECT_EQ(outcome.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(outcome.scode, E_UNEXPECTED);
    EXPECT_FALSE(outcome.error.empty());
    EXPECT_EQ(outcome.type, VT_EMPTY);
  }
}

} // namespace

// The report export reaches fontconfig, which keeps a few bytes it allocates once, while parsing its
// configuration files, for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer suppression syntax: leaks whose frames lie in the fontconfig library are not
  // reported.
  return "leak:libfontconfig.so\n";
}
