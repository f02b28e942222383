// The WinHTTP stack against loopback servers that demand a client certificate from the test CA: the POST it
// sends, the reply text for each encoding, and the WinHTTP texts its failures carry (the front end's fallback
// between stacks looks for some of them).
#include "lib/transport/nvsWinHttp.h"

#include "platform/crypto/Trust.h"
#include "platform/http/HttpTransport.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/TestPki.h"
#include "support/TlsPeers.h"

#include <gtest/gtest.h>

#include <openssl/x509_vfy.h>

#include <chrono>

namespace nvs {
namespace {

namespace crypto = platform::crypto;
using test::LoopbackServer;
using test::ScriptedReply;

// errorCode is filled only from an EWinHttpRequestError; any other failure leaves it 0.
struct Failure {
  String className;
  String message;
  int32_t errorCode = 0;
};

// Sends a fixed body. EWinHttpRequestError is caught first so its code is kept; any other
// Exception is reported with code 0, and a call that returns normally yields "(no failure)".
Failure failureOf(TnvsWinHttp& aHttp) {
  try {
    aHttp.Send(u"<x/>");
  } catch (const EWinHttpRequestError& e) {
    return {e.ClassName(), e.Message(), e.ErrorCode()};
  } catch (const Exception& e) {
    return {e.ClassName(), e.Message(), 0};
  }
  return {u"(no failure)", {}, 0};
}

class WinHttp : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Unlike the other client suite, the peers are built with RC2-40 PKCS#12 encryption.
    peers_ = new test::TlsPeers(crypto::Pkcs12Encryption::Rc2_40);
    pki_ = &peers_->pki();
    store_ = &peers_->store();
    server_ = &peers_->server();
    client_ = &peers_->client();
  }
  static void TearDownTestSuite() { delete peers_; }
  void SetUp() override { peers_->installTrust(); }
  void TearDown() override {
    test::TlsPeers::removeTrust();
  }

  static test::TlsOptions tls(const crypto::Certificate& aServer, bool aRequireClient = true) {
    return peers_->serverTls(aServer, aRequireClient);
  }
  // A new client per call, with the suite's client certificate and a 30000 ms time-out in place of
  // the 10000 ms default.
  static TnvsWinHttp client(const std::string& aUrl) {
    TnvsWinHttp http;
    http.SetURL(Utf8ToString(aUrl));
    http.SetX509Certificate(*client_);
    http.SetTimeout(30000);
    return http;
  }

  static test::TlsPeers* peers_;
  static test::TestPki* pki_;
  static test::TempDir* store_;
  static const crypto::Certificate* server_;
  static const crypto::Certificate* client_;
};
test::TlsPeers* WinHttp::peers_ = nullptr;
test::TestPki* WinHttp::pki_ = nullptr;
test::TempDir* WinHttp::store_ = nullptr;
const crypto::Certificate* WinHttp::server_ = nullptr;
const crypto::Certificate* WinHttp::client_ = nullptr;

TEST_F(WinHttp, PostsTheEnvelopeAsUtf8WithItsHeadersAndTheClientCertificate) {
  LoopbackServer server(tls(*server_));
  server.on("/ws", ScriptedReply::Ok("<ok/>", "application/soap+xml"));
  TnvsWinHttp http = client(server.url("/ws"));
  // A fresh client's time-out is 10000 ms.
  EXPECT_EQ(TnvsWinHttp().Timeout(), 10000);
  EXPECT_EQ(http.SoapAction(), u"\"\"");

  EXPECT_EQ(http.Send(u"<env>Informação</env>"), u"<ok/>");
  http.SetSoapAction(u"http://www.portalfiscal.inf.br/nfe/wsdl/NFeAutorizacao4/nfeAutorizacaoLote");
  EXPECT_EQ(http.Send(u"<env/>"), u"<ok/>");

  const auto received = server.requests();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].version, "HTTP/1.1");
  // The charset is quoted here, unlike the unquoted default of the other client.
  EXPECT_EQ(received[0].header("Content-Type"), "application/soap+xml; charset=\"utf-8\"");
  EXPECT_EQ(received[0].header("SOAPAction"), "\"\"") << "the header goes even for an empty action";
  // The body is UTF-8 whatever the reply's encoding setting is.
  EXPECT_EQ(received[0].body, "<env>Informa\xc3\xa7\xc3\xa3o</env>");
  EXPECT_NE(received[0].clientCertSubject.find("Empresa Teste Ltda"), std::string::npos);
  EXPECT_EQ(received[1].header("SOAPAction"),
            "http://www.portalfiscal.inf.br/nfe/wsdl/NFeAutorizacao4/nfeAutorizacaoLote");
}

TEST_F(WinHttp, DecodesTheReplyAsUtf8OnlyForAUtf8EncodingAndUtf8Bytes) {
  LoopbackServer server(tls(*server_));
  server.on("/utf8", ScriptedReply::Ok("<r>Autoriza\xc3\xa7\xc3\xa3o</r>", "application/soap+xml"));
  // Not UTF-8 (a lone FF): decoding it would lose the accents, so the code-page text stays.
  server.on("/ansi", ScriptedReply::Ok("<r>Autoriza\xe7\xe3o \xff</r>", "application/soap+xml"));
  struct Case {
    const char16_t* encoding;
    const char* path;
    String reply;
  };
  // An empty encoding and "utf8" both decode a UTF-8 reply as UTF-8. ISO-8859-1 keeps one
  // character per byte, so C3 A7 becomes U+00C3 U+00A7. The /ansi bytes are not valid UTF-8, so
  // even with UTF-8 set they are read per byte: E7 gives "ç" and FF gives "ÿ".
  const Case cases[] = {
      {u"", "/utf8", u"<r>Autorização</r>"},
      {u"UTF-8", "/utf8", u"<r>Autorização</r>"},
      {u"utf8", "/utf8", u"<r>Autorização</r>"},
      {u"ISO-8859-1", "/utf8", u"<r>Autoriza\u00c3\u00a7\u00c3\u00a3o</r>"},
      {u"", "/ansi", u"<r>Autorização \u00ff</r>"},
      {u"UTF-8", "/ansi", u"<r>Autorização \u00ff</r>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.encoding) + c.path);
    TnvsWinHttp http = client(server.url(c.path));
    http.SetEncoding(c.encoding);
    EXPECT_EQ(http.Send(u"<x/>"), c.reply);
  }
}

TEST_F(WinHttp, ReturnsErrorStatusRepliesAsText) {
  LoopbackServer server(tls(*server_));
  server.on("/ws", ScriptedReply::Status(500, "Internal Server Error", "<Fault>falhou</Fault>"));
  TnvsWinHttp http = client(server.url("/ws"));
  // A 500 reply's body comes back as text instead of raising an error.
  EXPECT_EQ(http.Send(u"<x/>"), u"<Fault>falhou</Fault>");
}

TEST_F(WinHttp, ReportsTransportFailuresWithWinHttpTexts) {
  LoopbackServer strict(tls(*server_));
  strict.on("/ws", ScriptedReply::Ok("ok"));
  test::TestPki stranger("Unknown CA");
  const crypto::Certificate strangerServer = stranger.serverCertificate();
  LoopbackServer untrusted(
      test::TlsOptions{strangerServer.pem(), std::string(strangerServer.privateKeyPem().view()), ""});
  test::CertificateOptions elsewhere;
  elsewhere.subject.commonName = "outro.example";
  elsewhere.dnsNames = {"outro.example"};
  elsewhere.serverAuth = true;
  elsewhere.ownKey = false;
  LoopbackServer wrongName(tls(pki_->issue(elsewhere), false));
  test::CertificateOptions old;
  old.subject.commonName = "127.0.0.1";
  old.ipAddresses = {"127.0.0.1"};
  old.serverAuth = true;
  old.ownKey = false;
  old.notBefore = std::chrono::system_clock::now() - std::chrono::hours(24 * 60);
  // Expired 30 days before the test runs.
  old.notAfter = std::chrono::system_clock::now() - std::chrono::hours(24 * 30);
  LoopbackServer expired(tls(pki_->issue(old), false));
  // Unlike the other client's suite, the slow server here speaks plain HTTP.
  LoopbackServer slow;
  ScriptedReply late = ScriptedReply::Ok("tarde");
  late.delay = std::chrono::milliseconds(3000);
  slow.on("/ws", late);
  LoopbackServer plain;
  ScriptedReply garbage;
  garbage.raw = "\x16\x03\x01 definitely not HTTP\r\n\r\n";
  plain.on("/lixo", garbage);
  ScriptedReply cut = ScriptedReply::Ok(std::string(4000, 'x'));
  cut.cutAfter = 100;
  plain.on("/cortado", cut);

  struct Case {
    const char* what;
    std::string url;
    bool withCertificate;
    int32_t error;
    const char16_t* text;
  };
  // Each error is a WinHTTP error number, and each text is the message the client reports for it.
  const Case cases[] = {
      {"no client certificate", strict.url("/ws"), false, 12157, u"Erro no suporte a canais seguros"},
      {"refused connection", "https://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/ws", true,
       12029, u"Uma conexão com o servidor não pôde ser estabelecida"},
      {"time-out", slow.url("/ws"), true, 12002, u"A operação excedeu o tempo limite"},
      {"untrusted server", untrusted.url("/ws"), true, 12045,
       u"O certificado do servidor não foi emitido por uma autoridade de certificação confiável"},
      {"wrong host name", wrongName.url("/ws"), true, 12038,
       u"O nome no certificado do servidor não corresponde ao endereço do servidor"},
      {"expired server certificate", expired.url("/ws"), true, 12037,
       u"O certificado do servidor expirou ou ainda não é válido"},
      {"garbage reply", plain.url("/lixo"), true, 12152,
       u"A resposta do servidor é inválida ou não pôde ser reconhecida"},
      {"body cut short", plain.url("/cortado"), true, 12030,
       u"A conexão com o servidor foi encerrada de forma anormal"},
      {"scheme other than http", "ftp://127.0.0.1/ws", true, 12006,
       u"A URL não usa um protocolo reconhecido"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TnvsWinHttp http = client(c.url);
    // Only the slow server's case waits briefly; the others must not time out on a busy machine.
    http.SetTimeout(std::string(c.what) == "time-out" ? 1000 : 30000);
    if (!c.withCertificate)
      http.SetX509Certificate(crypto::Certificate());
    const Failure failure = failureOf(http);
    // Every transport failure surfaces as EOleException.
    EXPECT_EQ(failure.className, u"EOleException");
    EXPECT_EQ(failure.message, c.text);
    // The code is the number OR'd into 0x80070000: for example 12157 (0x2F7D) becomes 0x80072F7D,
    // which is negative as an int32_t.
    EXPECT_EQ(failure.errorCode, static_cast<int32_t>(0x80070000u | static_cast<uint32_t>(c.error)));
  }
  // The handshake without a client certificate failed, so no request reached the strict server.
  EXPECT_TRUE(strict.requests().empty());
}

TEST_F(WinHttp, AcceptsAnyHttpsServerOnlyWhenTheHostOptsOut) {
  test::TestPki stranger("Unknown CA");
  const crypto::Certificate strangerServer = stranger.serverCertificate();
  LoopbackServer untrusted(test::TlsOptions{
      strangerServer.pem(), std::string(strangerServer.privateKeyPem().view()), pki_->ca().pem()});
  untrusted.on("/ws", ScriptedReply::Ok("aceito"));
  LoopbackServer plain;
  plain.on("/ws", ScriptedReply::Ok("claro"));

  TnvsWinHttp http = client(untrusted.url("/ws"));
  EXPECT_FALSE(http.IgnoreInvalidCertificates());
  // With verification on, the untrusted server is reported with the invalid-CA code.
  EXPECT_EQ(failureOf(http).errorCode, static_cast<int32_t>(0x80070000u | winhttp::kInvalidCa));
  http.SetIgnoreInvalidCertificates(true);
  EXPECT_EQ(http.Send(u"<x/>"), u"aceito");
  // The URL's scheme is compared ignoring case.
  http.SetURL(StringReplace(Utf8ToString(untrusted.url("/ws")), u"https", u"HTTPS"));
  EXPECT_EQ(http.Send(u"<x/>"), u"aceito");
  // The client certificate still goes to a server whose own certificate is not checked.
  EXPECT_FALSE(untrusted.requests().back().clientCertSubject.empty());

  // The opt-out does not stop a plain HTTP request from working.
  TnvsWinHttp overHttp = client(plain.url("/ws"));
  overHttp.SetIgnoreInvalidCertificates(true);
  EXPECT_EQ(overHttp.Send(u"<x/>"), u"claro");
}

TEST_F(WinHttp, PutsThe60SecondDefaultInPlaceOfNoTimeout) {
  // A zero time-out would let a silent server hold the host's thread for ever; the request still waits
  // longer than a short delay.
  LoopbackServer server;
  ScriptedReply late = ScriptedReply::Ok("tarde");
  late.delay = std::chrono::milliseconds(1500);
  server.on("/ws", late);
  TnvsWinHttp http = client(server.url("/ws"));
  // Zero is replaced by a 60-second time-out, so the reply delayed by 1500 ms still arrives and is
  // returned.
  http.SetTimeout(0);
  EXPECT_EQ(http.Send(u"<x/>"), u"tarde");
}

} // namespace
} // namespace nvs
