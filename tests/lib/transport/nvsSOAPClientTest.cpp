// The WinInet-style SOAP client against loopback servers: the request on the wire, the body in one send
// or in pieces, the reply rules, the WinInet texts of transport failures, retries and client certificates.
#include "lib/transport/nvsSOAPClient.h"

#include "base/nvsExceptions.h"
#include "lib/signing/nvsNorvaWS.h"
#include "platform/crypto/CertStore.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/Trust.h"
#include "support/LoopbackServer.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace nvs {

// Hands the tests the sizes of the pieces the client wrote for its most recent body, read directly
// from the client's sentPieces_ member.
struct SOAPClientTestAccess {
  static const std::vector<size_t>& pieces(const TnvsSOAPClient& aClient) { return aClient.sentPieces_; }
};

namespace {

using test::LoopbackServer;
using test::ScriptedReply;
namespace crypto = platform::crypto;

// The default body for soapReply; since plain sets an empty result tag, tests expect Post and
// LastResponse to return this envelope exactly as sent.
const char* kEnvelope = "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                        "<r>ok</r></soap:Body></soap:Envelope>";

// Wraps aBody with the SOAP 1.2 content type. Status 500 gets the reason "Internal Server Error"
// and every other status gets "OK", so soapReply(body, 404) would pair 404 with "OK".
ScriptedReply soapReply(std::string aBody = kEnvelope, int aStatus = 200) {
  ScriptedReply reply = ScriptedReply::Ok(std::move(aBody), "application/soap+xml; charset=utf-8");
  reply.status = aStatus;
  reply.reason = aStatus == 500 ? "Internal Server Error" : "OK";
  return reply;
}

// Runs aCall and returns the message of the Exception it throws. If nothing is thrown, the test is
// marked failed and an empty String is returned, so a following find or equality check against
// expected text also fails.
String failureOf(const std::function<void()>& aCall) {
  try {
    aCall();
  } catch (const Exception& e) {
    return e.Message();
  }
  ADD_FAILURE() << "no failure";
  return {};
}

class SOAPClient : public ::testing::Test {
protected:
  // Each test starts with the proxy settings in env_ cleared, so requests to the loopback servers
  // are not routed through a proxy from the surrounding environment.
  void SetUp() override { env_.clearProxies(); }
  // A client posting the whole reply back (no extraction) to aUrl.
  static void plain(TnvsSOAPClient& aClient, const std::string& aUrl) {
    aClient.SetURL(u16(aUrl));
    // An empty result tag makes Post return the reply body unchanged, which every test using plain
    // relies on.
    aClient.SetResultTag(u"");
  }
  test::ScopedEnv env_;
};

// One POST is expected to carry the path and query verbatim, HTTP/1.1, the fixed user agent and
// the action wrapped in double quotes. It should also carry a quoted charset in the content type
// and a Content-Length of 4, the byte count of "<x/>".
TEST_F(SOAPClient, PostsTheEnvelopeWithTheAgentTheHeadersAndNothingElse) {
  LoopbackServer server;
  server.on("/ws/NfeStatusServico4.asmx", soapReply());
  TnvsSOAPClient client;
  plain(client, server.url("/ws/NfeStatusServico4.asmx?op=1"));
  client.SetSoapAction(u"http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4/nfeStatusServicoNF");
  EXPECT_EQ(client.Post(u"<x/>"), u16(kEnvelope));
  EXPECT_EQ(client.LastResponse(), u16(kEnvelope));
  EXPECT_EQ(client.ContentType(), u"application/soap+xml; charset=utf-8");

  // `const auto` holds its own copy of the request log, so the checks below read a fixed list.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/ws/NfeStatusServico4.asmx?op=1");
  EXPECT_EQ(r.version, "HTTP/1.1");
  EXPECT_EQ(r.header("User-Agent"), "Norvalis SOAP Connector 1.2");
  EXPECT_EQ(r.header("SOAPAction"), "\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4/nfeStatusServicoNF\"");
  EXPECT_EQ(r.header("Content-Type"), "application/soap+xml; charset=\"utf-8\"");
  EXPECT_EQ(r.header("Content-Length"), "4");
  // Accept and Expect must be absent, so every received header name is checked rather than looking
  // up just one.
  for (const auto& header : r.headers) {
    EXPECT_NE(header.first, "Accept");
    EXPECT_NE(header.first, "Expect");
  }
}

TEST_F(SOAPClient, WritesTheSoapActionHeaderInEachOfItsForms) {
  // Each row gives the action text, the invoke options, whether a SOAPAction header should appear
  // at all, and its expected value. An empty action is sent as two quotes, or as an empty value
  // under soNoValueForEmptySOAPAction. An already quoted action gets a second pair of quotes, and
  // soNoSOAPActionHeader drops the header even when there is an action.
  struct Case {
    const char16_t* action;
    TSOAPInvokeOptions options;
    bool sent;
    const char* value;
  } cases[] = {
      {u"", soAutoCheckAccessPointViaUDDI, true, "\"\""},
      {u"", soNoValueForEmptySOAPAction, true, ""},
      {u"urn:op", 0, true, "\"urn:op\""},
      {u"\"urn:op\"", 0, true, "\"\"urn:op\"\""},
      {u"urn:op", soNoSOAPActionHeader, false, ""},
  };
  LoopbackServer server;
  server.on("/", soapReply());
  TnvsSOAPClient client;
  plain(client, server.url("/"));
  EXPECT_EQ(client.InvokeOptions(), 8u) << "certificate checks stay on until the host opts out";
  // Counts the posts made so far; each case must add exactly one request to the server log, or the
  // ASSERT ends the loop.
  size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.action));
    client.SetSoapAction(c.action);
    client.SetInvokeOptions(c.options);
    client.Post(u"<x/>");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), ++seen);
    bool present = false;
    // The flag is ORed over all headers, which separates an absent header from one sent with an
    // empty value; the table expects header() to read "" in both cases.
    for (const auto& header : requests.back().headers)
      present = present || header.first == "SOAPAction";
    EXPECT_EQ(present, c.sent);
    EXPECT_EQ(requests.back().header("SOAPAction"), c.value);
  }
}

// An action containing CR LF is refused before any connection is made. The message contains the
// invalid-header text and the server's log stays empty, even though no route is registered.
TEST_F(SOAPClient, RefusesHeaderValuesThatWouldAddLines) {
  LoopbackServer server;
  TnvsSOAPClient client;
  plain(client, server.url("/"));
  client.SetSoapAction(u"urn:op\r\nX-Injected: 1");
  EXPECT_NE(failureOf([&] { client.Post(u"<x/>"); }).find(u"Cabeçalho HTTP inválido"), String::npos);
  EXPECT_TRUE(server.requests().empty());
}

// Encoding "utf8" puts ç on the wire as two bytes, while an empty encoding sends one byte. The
// reply's single bytes are expected back as the characters of "ação", because replies are read in
// the code page.
TEST_F(SOAPClient, EncodesTheBodyAsEncodingSaysAndReadsTheReplyInTheCodePage) {
  LoopbackServer server;
  server.on("/", soapReply("<r>a\xe7\xe3o</r>"));
  TnvsSOAPClient client;
  plain(client, server.url("/"));
  client.SetEncoding(u"utf8");
  client.Post(u"ç");
  client.SetEncoding(u"");
  EXPECT_EQ(client.Post(u"ç"), u"<r>ação</r>");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, "\xc3\xa7");
  EXPECT_EQ(requests[1].body, "\xe7");
}

// The body is c.size 'a' characters ending in 'z', all ASCII, so byte and character counts agree.
// For example, 100000 splits into 32768 + 32768 + 32768 + 1696, since three full pieces take 98304
// bytes. The final 'z' shows the last byte arrived where it belongs.
TEST_F(SOAPClient, SendsUpTo32768BytesAtOnceAndLargerBodiesInPiecesOfAtMostThat) {
  struct Case {
    size_t size;
    std::vector<size_t> pieces;
  } cases[] = {{32768, {32768}}, {32769, {32768, 1}}, {100000, {32768, 32768, 32768, 1696}}};
  LoopbackServer server;
  server.on("/", soapReply());
  TnvsSOAPClient client;
  plain(client, server.url("/"));
  // UTF-8 makes the wire body equal StringToUtf8(body), which is compared after each post.
  client.SetEncoding(u"UTF-8");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    String body(c.size, u'a');
    body.back() = u'z';
    client.Post(body);
    EXPECT_EQ(SOAPClientTestAccess::pieces(client), c.pieces);
    EXPECT_EQ(server.requests().back().body, StringToUtf8(body));
  }
}

// A 500 reply's body is returned as the result, and a text/html type carrying a charset is
// accepted. A 404 is raised as "reason (status) - 'url'". A 503 with an empty reason still gets
// "Service Unavailable", and a bare "TEXT/HTML" type is refused with the content-type message.
TEST_F(SOAPClient, ReadsStatus500AsASuccessAndRaisesOtherStatusesAndWrongContentTypes) {
  LoopbackServer server;
  server.on("/fault", soapReply("<fault/>", 500));
  server.on("/missing", ScriptedReply::Status(404, "Not Found"));
  server.on("/noreason", ScriptedReply::Status(503, ""));
  server.on("/html", ScriptedReply::Ok("<html/>", "TEXT/HTML"));
  server.on("/htmlcharset", ScriptedReply::Ok("<r/>", "text/html; charset=utf-8"));
  TnvsSOAPClient client;

  plain(client, server.url("/fault"));
  EXPECT_EQ(client.Post(u"<x/>"), u"<fault/>");
  plain(client, server.url("/htmlcharset"));
  EXPECT_EQ(client.Post(u"<x/>"), u"<r/>");
  // Saved after the last accepted reply, so the final check can show that a refused reply leaves
  // LastResponse untouched.
  const String lastGood = client.LastResponse();

  plain(client, server.url("/missing"));
  EXPECT_EQ(failureOf([&] { client.Post(u"<x/>"); }), u"Not Found (404) - '" + u16(server.url("/missing")) + u"'");
  plain(client, server.url("/noreason"));
  EXPECT_EQ(failureOf([&] { client.Post(u"<x/>"); }),
            u"Service Unavailable (503) - '" + u16(server.url("/noreason")) + u"'");
  plain(client, server.url("/html"));
  EXPECT_EQ(failureOf([&] { client.Post(u"<x/>"); }),
            u"Received content of invalid Content-Type setting: TEXT/HTML - SOAP expects \"text/xml\"");
  EXPECT_EQ(client.LastResponse(), lastGood) << "a refused reply is not kept";
}

// SetURL checks the scheme. Both an ftp URL and text with no scheme are refused with the same
// message and the earlier URL is kept. An empty string is accepted and clears the URL.
TEST_F(SOAPClient, AcceptsOnlyHttpAndHttpsUrls) {
  TnvsSOAPClient client;
  client.SetURL(u"https://nfe.fazenda.sp.gov.br/ws/a.asmx");
  EXPECT_EQ(failureOf([&] { client.SetURL(u"ftp://host/x"); }),
            u"Invalid url 'ftp://host/x' - only supports 'http' and 'https' schemes");
  EXPECT_EQ(failureOf([&] { client.SetURL(u"no url"); }),
            u"Invalid url 'no url' - only supports 'http' and 'https' schemes");
  EXPECT_EQ(client.URL(), u"https://nfe.fazenda.sp.gov.br/ws/a.asmx") << "a refused URL is not stored";
  client.SetURL(u"");
  EXPECT_EQ(client.URL(), u"");
}

TEST_F(SOAPClient, ReportsTransportFailuresWithWinInetTextsTheUrlAndTheAction) {
  // Takes the port of a server that is destroyed at the end of this block, so connecting to it is
  // expected to be refused.
  uint16_t closedPort = 0;
  {
    LoopbackServer gone;
    closedPort = gone.port();
  }
  TnvsSOAPClient client;
  // Transport failures are reported with " - URL:" plus the URL and " - SOAPAction:" plus the
  // action appended to the translated text.
  const String url = u"http://127.0.0.1:" + IntToStr(closedPort) + u"/ws";
  plain(client, StringToUtf8(url));
  client.SetSoapAction(u"urn:op");
  EXPECT_EQ(failureOf([&] { client.Post(u"<x/>"); }),
            u"Uma conexão com o servidor não pôde ser estabelecida - URL:" + url + u" - SOAPAction:urn:op");

  LoopbackServer server;
  ScriptedReply garbage;
  // A raw reply replaces the whole response with bytes that have no status line, which the client
  // reports as an invalid server response.
  garbage.raw = "garbage\r\n\r\n";
  server.on("/garbage", garbage);
  plain(client, server.url("/garbage"));
  EXPECT_NE(failureOf([&] { client.Post(u"<x/>"); }).find(u"A resposta do servidor é inválida"), String::npos);

  ScriptedReply slow = soapReply();
  // The reply is held back 4000 ms while both timeouts are set to 1000, so the wait expires before
  // anything arrives.
  slow.delay = std::chrono::milliseconds(4000);
  server.on("/slow", slow);
  plain(client, server.url("/slow"));
  client.SetReceiveTimeout(1000);
  client.SetSendTimeout(1000);
  EXPECT_NE(failureOf([&] { client.Post(u"<x/>"); }).find(u"A operação excedeu o tempo limite - URL:"), String::npos);
}

// The drop route closes the connection without a reply. With no provider fragment there is one
// send. When the fragment matches the URL's host there is exactly one more, so the log grows from
// 1 to 3. Post with true repeats the whole post, as the attempt counts below show.
TEST_F(SOAPClient, SendsOnceMoreOnlyForTheProviderFragmentAndRetriesWholePostsOnRequest) {
  LoopbackServer server;
  ScriptedReply drop;
  drop.dropConnection = true;
  server.on("/drop", drop);
  TnvsSOAPClient client;
  plain(client, server.url("/drop"));

  EXPECT_NE(failureOf([&] { client.Post(u"<x/>"); }).find(u"A resposta do servidor é inválida"), String::npos);
  EXPECT_EQ(server.requests().size(), 1u) << "no fragment set: one send";

  // The provider host fragment is shared by all clients, so it is reset to empty right after the
  // check to keep it from reaching later tests.
  SetSoapProviderHostFragment(u"127.0.0.1");
  EXPECT_NE(failureOf([&] { client.Post(u"<x/>"); }).find(u"A resposta do servidor é inválida"), String::npos);
  EXPECT_EQ(server.requests().size(), 3u) << "the provider's URL: exactly one more send";
  SetSoapProviderHostFragment(u"");

  // Post with retry: the first attempt meets a dropped connection, the second a reply.
  int attempts = 0;
  // The certificate callback runs once per attempt before that attempt's request is answered, so
  // rerouting inside it decides what each attempt meets. Here the first attempt gets a dropped
  // connection and the second gets "<second/>".
  client.SetOnGetCertificate([&](void*, void*) {
    server.on("/drop", ++attempts == 1 ? drop : soapReply("<second/>"));
  });
  EXPECT_EQ(client.Post(u"<x/>", true), u"<second/>");
  EXPECT_EQ(attempts, 2);
  attempts = 0;
  EXPECT_NE(failureOf([&] { client.Post(u"<x/>", false); }).find(u"inválida"), String::npos);
  EXPECT_EQ(attempts, 1);

  // Retrying also covers HTTP status failures. Both attempts get 404, and the message carries
  // "Second", so the error reported is the last attempt's.
  client.SetOnGetCertificate([&](void*, void*) {
    ++attempts;
    server.on("/drop", ScriptedReply::Status(404, attempts == 1 ? "First" : "Second"));
  });
  attempts = 0;
  EXPECT_EQ(failureOf([&] { client.Post(u"<x/>", true); }), u"Second (404) - '" + u16(server.url("/drop")) + u"'");
}

class SOAPClientTls : public SOAPClient {
protected:
  // Sets up crypto, roots the certificate store in the test's temp directory, and installs a
  // filler that adds trust anchors to each HTTP trust store. The filler and the root are
  // process-wide, so TearDown clears both.
  void SetUp() override {
    SOAPClient::SetUp();
    crypto::initializeCrypto();
    crypto::setCertStoreRoot(dir_.path() / "certstore");
    platform::http::SetTrustStoreFiller(
        [](void* aStore) { crypto::addTrustAnchors(static_cast<X509_STORE*>(aStore)); });
  }
  void TearDown() override {
    platform::http::SetTrustStoreFiller(nullptr);
    crypto::setCertStoreRoot({});
  }
  // The server presents its certificate followed by the CA, plus its private key. The third field
  // is the CA only when a client certificate is demanded; the tests pass an empty string for
  // servers that do not ask for one.
  test::TlsOptions serverTls(bool aRequireClient) const {
    const crypto::Certificate server = pki_.serverCertificate();
    return test::TlsOptions{server.pem() + pki_.ca().pem(), std::string(server.privateKeyPem().view()),
                            aRequireClient ? pki_.ca().pem() : std::string()};
  }
  test::TempDir dir_;
  test::TestPki pki_;
};

// With default options the test CA is unknown, and the failure quotes the empty action as two
// quotes. soIgnoreInvalidCerts lets the same server pass. After the CA is written to the store,
// the options without that flag succeed too.
TEST_F(SOAPClientTls, VerifiesTheServerUnlessTheHostOptsOut) {
  LoopbackServer server(serverTls(false));
  server.on("/", soapReply());
  TnvsSOAPClient client;
  plain(client, server.url("/"));
  EXPECT_EQ(failureOf([&] { client.Post(u"<x/>"); }),
            u"A autoridade certificadora do certificado do servidor é inválida ou desconhecida - URL:" +
                u16(server.url("/")) + u" - SOAPAction:\"\"");
  client.SetInvokeOptions(soIgnoreInvalidCerts | soAutoCheckAccessPointViaUDDI);
  EXPECT_EQ(client.Post(u"<x/>"), u16(kEnvelope));
  client.SetInvokeOptions(soAutoCheckAccessPointViaUDDI);
  pki_.trustIn(dir_.path() / "certstore");
  EXPECT_EQ(client.Post(u"<x/>"), u16(kEnvelope));
}

// A server demanding a client certificate fails the post with the secure-channel error. Once the
// callback attaches the certificate loaded from the PFX file, the server sees a subject containing
// "EMPRESA TESTE".
TEST_F(SOAPClientTls, PresentsTheHoldersCertificateThroughTheCallback) {
  pki_.trustIn(dir_.path() / "certstore");
  LoopbackServer server(serverTls(true));
  server.on("/", soapReply());
  TnvsSOAPClient client;
  plain(client, server.url("/"));
  EXPECT_NE(failureOf([&] { client.Post(u"<x/>"); }).find(u"Erro no suporte a canais seguros - URL:"), String::npos)
      << "no client certificate";

  const crypto::Certificate certificate = pki_.issue(test::SubjectFields{"EMPRESA TESTE", "", "", "BR", "", "", ""});
  test::TestPki::writePfx(dir_.path() / "cliente.pfx", certificate, "pw");
  TnvsCertificateHolder holder;
  holder.SetFilePathCertificate(u16((dir_.path() / "cliente.pfx").string()));
  holder.SetPasswordCertificate(u"pw");
  // aData points at the TnvsWinInetRequest being sent, and the holder attaches its certificate to
  // that request.
  client.SetOnGetCertificate([&holder](void*, void* aData) {
    holder.AttachClientCertificate(*static_cast<TnvsWinInetRequest*>(aData));
  });
  EXPECT_EQ(client.Post(u"<x/>"), u16(kEnvelope));
  ASSERT_FALSE(server.requests().empty());
  EXPECT_NE(server.requests().back().clientCertSubject.find("EMPRESA TESTE"), std::string::npos);
}

// Loads a captured reply from test data. A capture that begins with "HTTP/" loses everything up to
// the first empty line, written as two LF characters.
std::string sefazReply(const std::string& aName) {
  std::string text = test::ReadFileBytes(test::TestDataDir() / "sefaz-soap-replies" / aName);
  // Some captures keep the HTTP head in front of the envelope.
  if (text.rfind("HTTP/", 0) == 0)
    text.erase(0, text.find("\n\n") + 2);
  return text;
}

// Namespace of the result element in the status capture.
const char16_t* kStatusNs = u"http://www.portalfiscal.inf.br/nfe/wsdl/NfeStatusServico2";
// A SOAP 1.1 fault whose faultstring element is expected back whole, both here and from the 500
// route in the TLS test.
const char16_t* kSoap11Fault =
    u"<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
    u"<faultcode>s:Client</faultcode><faultstring>Rejeicao: assinatura</faultstring></s:Fault></s:Body></s:Envelope>";

// The result element is matched by namespace URI and local name, and the first child of the first
// match is returned, so twoChildren yields first rather than second or third. A SOAP 1.1 fault
// yields its faultstring element, while a SOAP 1.2 fault comes back unchanged. The three leading
// characters in bom are stripped only when removeBom is set. Namespaces declared with character
// references match their resolved URI.
TEST(ExtractSoapResult, FindsTheFirstResultChildElseTheSoap11FaultStringElseKeepsTheReply) {
  const String status = u16(sefazReply("sped-nfe__retConsStatServ.xml"));
  const String twoChildren = u"<e xmlns:t=\"urn:t\"><t:R><first a=\"1\"/><second/></t:R><t:R><third/></t:R></e>";
  const String soap12Fault =
      u"<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body><env:Fault>"
      u"<env:Reason><env:Text>x</env:Text></env:Reason></env:Fault></env:Body></env:Envelope>";
  const String bom = String(u"\u00EF\u00BB\u00BF") + twoChildren;
  struct Case {
    const char* name;
    String reply;
    bool removeBom;
    String ns;
    String tag;
    String expected;
  } cases[] = {
      {"sefaz status", status, false, kStatusNs, u"nfeStatusServicoNF2Result", u""},
      {"first of two children", twoChildren, false, u"urn:t", u"R", u"<first a=\"1\"/>"},
      {"soap 1.1 fault", kSoap11Fault, false, u"urn:t", u"R", u"<faultstring>Rejeicao: assinatura</faultstring>"},
      {"soap 1.2 fault", soap12Fault, false, u"urn:t", u"R", soap12Fault},
      {"bom removed", bom, true, u"urn:t", u"R", u"<first a=\"1\"/>"},
      {"no bom to remove", twoChildren, true, u"urn:t", u"R", u"<first a=\"1\"/>"},
      // The target namespace is the URI itself, whatever references its declaration in the reply holds.
      {"a target namespace holding '&'", u"<e xmlns:t=\"urn:t?a=1&#38;b=2\"><t:R><first/></t:R></e>", false,
       u"urn:t?a=1&b=2", u"R", u"<first/>"},
      {"a target namespace holding what reads as a reference",
       u"<e xmlns:t=\"urn:t?a&amp;lt;=1\"><t:R><first/></t:R></e>", false, u"urn:t?a&lt;=1", u"R",
       u"<first/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const String result = ExtractSoapResult(c.reply, c.removeBom, c.ns, c.tag);
    // An empty expected value marks the capture case, which is checked by its root prefix and
    // cStat instead of exact text.
    if (c.expected.empty()) {
      EXPECT_TRUE(StringView(result).starts_with(u"<retConsStatServ")) << StringToUtf8(result);
      EXPECT_NE(result.find(u"<cStat>107</cStat>"), String::npos);
    } else {
      EXPECT_EQ(result, c.expected);
    }
  }
}

// A reply that cannot be loaded, including one with an empty tag or a kept BOM, raises "Não foi
// possível carregar o XML: " followed by the reply. A reply of 4096 characters is still quoted in
// full.
TEST(ExtractSoapResult, ReportsARepliesThatCannotBeReadAsTheLoadFailure) {
  struct Case {
    const char* name;
    String reply;
    String tag;
  } cases[] = {
      {"not xml", u"Service Unavailable", u"R"},
      {"empty tag makes no path", u"<e/>", u""},
      {"bom kept", u"\u00EF\u00BB\u00BF<e/>", u"R"},
      {"as long as a message quotes", String(4096, u'x'), u"R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ExtractSoapResult(c.reply, false, u"urn:t", c.tag);
      ADD_FAILURE() << "no failure";
    } catch (const EnvsException& e) {
      EXPECT_EQ(e.Message(), u"Não foi possível carregar o XML: " + c.reply);
    }
  }
  // A longer reply is quoted by its start only.
  try {
    // 4096 'y' characters followed by 1 MiB of 'z'. The message keeps exactly the 'y' run plus
    // "...", which shows the cut falls at 4096.
    ExtractSoapResult(String(4096, u'y') + String(1 << 20, u'z'), false, u"urn:t", u"R");
    ADD_FAILURE() << "no failure";
  } catch (const EnvsException& e) {
    EXPECT_EQ(e.Message(), u"Não foi possível carregar o XML: " + String(4096, u'y') + u"...");
  }
}

// A full exchange over a server demanding a client certificate. Each Post sends UTF-8 and extracts
// the node named by the namespace and tag; the status and batch endpoints return their result
// elements, and the 500 route returns the faultstring.
TEST_F(SOAPClientTls, AnswersASefazLikeEndpointWithTheResultNodeOverAClientCertificate) {
  pki_.trustIn(dir_.path() / "certstore");
  LoopbackServer server(serverTls(true));
  server.on("/ws/nfestatusservico4.asmx", soapReply(sefazReply("sped-nfe__retConsStatServ.xml")));
  server.on("/ws/nfeautorizacao4.asmx", soapReply(sefazReply("sped-nfe__exemplo_retorno_sucesso_envia_lote.xml")));
  server.on("/ws/fault", soapReply(StringToUtf8(kSoap11Fault), 500));
  test::TestPki::writePfx(dir_.path() / "cliente.pfx",
                          pki_.issue(test::SubjectFields{"EMPRESA TESTE", "", "", "BR", "", "", ""}), "pw");
  TnvsCertificateHolder holder;
  holder.SetFilePathCertificate(u16((dir_.path() / "cliente.pfx").string()));
  holder.SetPasswordCertificate(u"pw");
  TnvsSOAPClient client;
  client.SetOnGetCertificate([&holder](void*, void* aData) {
    holder.AttachClientCertificate(*static_cast<TnvsWinInetRequest*>(aData));
  });
  client.SetEncoding(u"UTF-8");
  client.SetURL(u16(server.url("/ws/nfestatusservico4.asmx")));
  client.SetTargetNamespace(kStatusNs);
  client.SetResultTag(u"nfeStatusServicoNF2Result");
  const String status = client.Post(u16(test::ReadFileBytes(test::TestDataDir() / "sefaz-soap-replies" /
                                                            "sped-nfe__exemplo_xml_status.xml")));
  EXPECT_TRUE(StringView(status).starts_with(u"<retConsStatServ")) << StringToUtf8(status);
  // The reply is read in the code page, so its UTF-8 letters arrive as two characters each.
  EXPECT_NE(status.find(u"<xMotivo>Servi\u00C3\u00A7o em Opera\u00C3\u00A7\u00C3\u00A3o</xMotivo>"), String::npos);
  // LastResponse holds the whole reply converted from the code page, not the extracted node.
  EXPECT_EQ(client.LastResponse(), AnsiToString(sefazReply("sped-nfe__retConsStatServ.xml")));

  client.SetURL(u16(server.url("/ws/nfeautorizacao4.asmx")));
  client.SetTargetNamespace(u"http://www.portalfiscal.inf.br/nfe/wsdl/NFeAutorizacao4");
  client.SetResultTag(u"nfeResultMsg");
  const String lote = client.Post(u"<nfeDadosMsg/>");
  EXPECT_TRUE(StringView(lote).starts_with(u"<retEnviNFe")) << StringToUtf8(lote);
  EXPECT_NE(lote.find(u"<cStat>104</cStat>"), String::npos);

  client.SetURL(u16(server.url("/ws/fault")));
  EXPECT_EQ(client.Post(u"<nfeDadosMsg/>"), u"<faultstring>Rejeicao: assinatura</faultstring>");
  // The server demands a client certificate, so each of the three logged requests must show the
  // attached subject.
  for (const auto& request : server.requests())
    EXPECT_NE(request.clientCertSubject.find("EMPRESA TESTE"), std::string::npos);
}

} // namespace
} // namespace nvs
