// The HTTPS client against loopback servers that demand a client certificate from the test CA: what goes on
// the wire for each method and content type, what comes back, and the codes and texts of its failures.
#include "lib/transport/nvsSbbHttp.h"

#include "lib/signing/nvsNorvaWS.h"
#include "platform/crypto/CertStore.h"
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

// Tests write URLs, paths and expected texts as UTF-8 std::string; this turns them into the
// client's String type so they can be passed to setters and compared with replies.
String u(const std::string& aUtf8) {
  return Utf8ToString(aUtf8);
}

// Runs the call and renders any Exception as "ClassName: Message", so one equality checks both the
// class and the text. A call that returns normally yields "(no failure)", which never equals an
// expected error text. Throws not derived from Exception are not caught and fail the test by
// themselves.
String failureOf(const std::function<void()>& aCall) {
  try {
    aCall();
  } catch (const Exception& e) {
    return String(e.ClassName()) + u": " + e.Message();
  }
  return u"(no failure)";
}

class SbbHttp : public ::testing::Test {
protected:
  // The TLS peers (test CA, server and client certificates, and a certificate store directory) are
  // built once and shared by every test in the suite. The four raw pointers point into peers_, so
  // they stay valid only until TearDownTestSuite deletes it.
  static void SetUpTestSuite() {
    peers_ = new test::TlsPeers();
    pki_ = &peers_->pki();
    store_ = &peers_->store();
    server_ = &peers_->server();
    client_ = &peers_->client();
  }
  static void TearDownTestSuite() { delete peers_; }
  // Trust in the test CA is installed before each test and removed in TearDown, which gtest runs
  // even after a failed assertion, so each test starts from the same trust state.
  void SetUp() override { peers_->installTrust(); }
  void TearDown() override {
    test::TlsPeers::removeTrust();
    // The provider fragment is process-wide state, not a member of the client; clearing it here
    // keeps one test's fragment from changing the Accept header that a later test sees.
    SetSbbAcceptProviderFragment(u"");
  }

  // Server TLS options presenting aServer. By default the server demands a client certificate from
  // the test CA; passing false lets a server take clients without one, for cases where the fault
  // under test is on the server's side.
  static test::TlsOptions tls(const crypto::Certificate& aServer, bool aRequireClient = true) {
    return peers_->serverTls(aServer, aRequireClient);
  }
  // Each call builds a new client aimed at aUrl, carrying the suite's client certificate and a
  // 30000 ms time-out, so no setting made in one test reaches another.
  TnvsSbbHttp client(const std::string& aUrl) const {
    TnvsSbbHttp http;
    http.SetURL(u(aUrl));
    http.SetX509Certificate(*client_);
    http.SetTimeout(30000);
    return http;
  }

  // peers_ owns everything; the other four fields only borrow from it.
  static test::TlsPeers* peers_;
  static test::TestPki* pki_;
  static test::TempDir* store_;
  static const crypto::Certificate* server_;
  static const crypto::Certificate* client_;
};
test::TlsPeers* SbbHttp::peers_ = nullptr;
test::TestPki* SbbHttp::pki_ = nullptr;
test::TempDir* SbbHttp::store_ = nullptr;
const crypto::Certificate* SbbHttp::server_ = nullptr;
const crypto::Certificate* SbbHttp::client_ = nullptr;

TEST_F(SbbHttp, PostsSoap12WithTheClientCertificateHeadersAndUtf8Body) {
  LoopbackServer server(tls(*server_));
  // The reply holds the UTF-8 bytes C3 A7 C3 A3 for "çã".
  server.on("/ws", ScriptedReply::Ok("<r>a\xc3\xa7\xc3\xa3o</r>", "application/soap+xml"));
  TnvsSbbHttp http = client(server.url("/ws"));
  http.SetSoapAction(u"urn:Consulta");

  const String reply = http.Send(u"<env>Informação</env>", u"", u"");
  // The reply is read in the code page; the engine repairs UTF-8 later.
  EXPECT_EQ(reply, u"<r>a\u00c3\u00a7\u00c3\u00a3o</r>");
  EXPECT_EQ(http.Status(), 200);

  const auto received = server.requests();
  ASSERT_EQ(received.size(), 1u);
  const test::ReceivedRequest& request = received[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.version, "HTTP/1.1");
  EXPECT_EQ(request.target, "/ws");
  // A SOAP action that was set goes on the wire exactly as given.
  EXPECT_EQ(request.header("SOAPAction"), "urn:Consulta") << "the action goes unquoted";
  // Authorization was never set, so the header carries its default of two quote marks, the same
  // default SoapAction has.
  EXPECT_EQ(request.header("AUTHORIZATION"), "\"\"");
  // No content type was set, so the default goes out, trailing semicolon included.
  EXPECT_EQ(request.header("Content-Type"), "application/soap+xml;charset=UTF-8;");
  EXPECT_EQ(request.header("Accept"), "*/*");
  // The default content type declares UTF-8, so the body is UTF-8.
  EXPECT_EQ(request.body, "<env>Informa\xc3\xa7\xc3\xa3o</env>");
  // The subject the server saw proves the client certificate was presented in the handshake.
  EXPECT_NE(request.clientCertSubject.find("Empresa Teste Ltda"), std::string::npos)
      << request.clientCertSubject;
  EXPECT_EQ(request.tlsVersion, "TLSv1.2") << "the client offers TLS 1.2 at most";
  EXPECT_EQ(request.tlsCipher, "AES128-SHA") << "the first of the client's six suites";
}

TEST_F(SbbHttp, PresentsTheCertificateTheHolderLoadedFromAPfx) {
  // The front end's road: the holder opens the PFX (importing it into MY) and hands its certificate over.
  crypto::setCertStoreRoot(store_->path());
  LoopbackServer server(tls(*server_));
  server.on("/ws", ScriptedReply::Ok("<ok/>"));
  {
    TnvsCertificateHolder holder;
    holder.SetFilePathCertificate(Utf8ToString((*store_ / "cliente.pfx").string()));
    holder.SetPasswordCertificate(u"senha");
    holder.LoadCertificate();
    TnvsSbbHttp http = client(server.url("/ws"));
    http.SetX509Certificate(holder.HeldCertificate());
    EXPECT_EQ(http.Send(u"<x/>", u"", u""), u"<ok/>");
  }
  // Resetting the root keeps later tests from reading the certificate store in the test directory.
  crypto::setCertStoreRoot({});
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].clientCertSubject.find("Empresa Teste Ltda"), std::string::npos);
}

TEST_F(SbbHttp, PostsSoap11AsTextXmlWithAcceptForTheProviderAndCodePageBody) {
  LoopbackServer server(tls(*server_));
  server.on("/nfse/ws", ScriptedReply::Ok("<ok/>", "text/xml"));
  // The fragment is uppercase while the URL path is lowercase; the text/xml Accept rows below show
  // the match ignores case.
  SetSbbAcceptProviderFragment(u"/NFSE/");
  TnvsSbbHttp http = client(server.url("/nfse/ws"));
  http.SetAuthorization(u"Bearer abc");

  struct Case {
    const char16_t* contentType;
    const char* accept; // the Accept header the server sees
    const char* body;
  };
  const Case cases[] = {
      {u"TEXT/XML", "text/xml", "<a>Informa\xe7\xe3o</a>"},
      {u"text/xml", "text/xml", "<a>Informa\xe7\xe3o</a>"},
      {u"text/xml; charset=utf-8", "*/*", "<a>Informa\xc3\xa7\xc3\xa3o</a>"},
      {u"application/xml", "*/*", "<a>Informa\xe7\xe3o</a>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.contentType));
    http.SetContentType(c.contentType);
    EXPECT_EQ(http.Send(u"<a>Informação</a>", u"POST", u""), u"<ok/>");
    // back() is the request just made; it is copied because the server keeps receiving.
    const test::ReceivedRequest request = server.requests().back();
    EXPECT_EQ(request.header("Content-Type"), StringToUtf8(c.contentType));
    EXPECT_EQ(request.header("Accept"), c.accept);
    EXPECT_EQ(request.header("AUTHORIZATION"), "Bearer abc");
    // No action was set on this client, so SOAPAction carries the two-quote default.
    EXPECT_EQ(request.header("SOAPAction"), "\"\"");
    EXPECT_EQ(request.body, c.body);
  }

  // Another provider's URL earns no Accept header; an empty fragment matches nothing.
  SetSbbAcceptProviderFragment(u"/outro/");
  http.SetContentType(u"text/xml");
  // Only the header is checked, so the reply is ignored.
  http.Send(u"x", u"", u"");
  EXPECT_EQ(server.requests().back().header("Accept"), "*/*");
  SetSbbAcceptProviderFragment(u"");
  http.Send(u"x", u"", u"");
  EXPECT_EQ(server.requests().back().header("Accept"), "*/*");
}

TEST_F(SbbHttp, KnowsPostGetAndPostWebIgnoringCaseAndRefusesOtherMethods) {
  LoopbackServer server(tls(*server_));
  server.on("/api", ScriptedReply::Ok("{\"ok\":true}", "application/json"));
  TnvsSbbHttp http = client(server.url("/api"));
  http.SetContentType(u"application/xml");

  struct Case {
    const char16_t* method;
    const char* wire;
    const char* body;
  };
  // An empty method means POST, and the method is matched ignoring case. GET sends no body even
  // though one is passed, yet the Content-Type header still goes.
  const Case cases[] = {{u"", "POST", "<x/>"},
                        {u"post", "POST", "<x/>"},
                        {u"Post", "POST", "<x/>"},
                        {u"GET", "GET", ""},
                        {u"get", "GET", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.method));
    EXPECT_EQ(http.Send(u"<x/>", c.method, u""), u"{\"ok\":true}");
    const test::ReceivedRequest request = server.requests().back();
    EXPECT_EQ(request.method, c.wire);
    EXPECT_EQ(request.body, c.body);
    EXPECT_EQ(request.header("Content-Type"), "application/xml");
  }

  // Counting before the refused methods lets the check after the loop prove none of them reached
  // the server.
  const std::size_t sent = server.requests().size();
  for (const char16_t* method : {u"PUT", u"DELETE", u"PATCH"}) {
    SCOPED_TRACE(StringToUtf8(method));
    // The refusal text carries the method exactly as passed, in its original case.
    EXPECT_EQ(failureOf([&] { http.Send(u"<x/>", method, u""); }),
              u"Exception: Método HTTP não suportado: " + String(method));
  }
  EXPECT_EQ(server.requests().size(), sent) << "nothing goes out for an unknown method";
}

TEST_F(SbbHttp, PostsWebFormsWithTheFileFieldAsTheNameSays) {
  LoopbackServer server(tls(*server_));
  server.on("/form", ScriptedReply::Ok("recebido"));
  test::TempDir dir;
  test::WriteFileBytes(dir / "nota.xml", "<nota>1</nota>");
  TnvsSbbHttp http = client(server.url("/form"));
  http.SetContentType(u"application/xml");
  // Fields are separated by CR LF. The value "josé" must reach the wire as the single code-page
  // byte E9. A line with no "=" ("sem-igual") becomes a field of that name with an empty value, as
  // the body checks below require.
  const String fields = u"cnpj=12345678000199\r\nusuario=jos\u00e9\r\n\r\nsem-igual\n";

  struct Case {
    String fileName;
    std::string filePart; // the f1 part's headers and content as they must appear
  };
  const String existing = u(dir / "nota.xml");
  // The file field is always named f1. For "null", the part carries the client's content type
  // (application/xml) and no content. An existing path sends the file's bytes as text/xml. Any
  // other text, XML or empty, is sent as the content itself under text/xml, with the text as the
  // filename.
  const Case cases[] = {
      {u"null", "name=\"f1\"; filename=\"null\"\r\nContent-Type: application/xml\r\n\r\n\r\n"},
      {existing, "name=\"f1\"; filename=\"" + StringToUtf8(existing) +
                     "\"\r\nContent-Type: text/xml\r\n\r\n<nota>1</nota>\r\n"},
      {u"<lote>texto</lote>", "name=\"f1\"; filename=\"<lote>texto</lote>\"\r\nContent-Type: text/xml\r\n\r\n"
                              "<lote>texto</lote>\r\n"},
      {u"", "name=\"f1\"; filename=\"\"\r\nContent-Type: text/xml\r\n\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.fileName));
    // POSTWEB goes on the wire as a POST with a multipart body.
    EXPECT_EQ(http.Send(fields, u"POSTWEB", c.fileName), u"recebido");
    const test::ReceivedRequest request = server.requests().back();
    EXPECT_EQ(request.method, "POST");
    // The boundary changes per request, so rfind(…, 0) == 0 only checks that the header starts
    // with the multipart type.
    EXPECT_EQ(request.header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u)
        << request.header("Content-Type");
    EXPECT_NE(request.body.find("name=\"cnpj\"\r\n\r\n12345678000199\r\n"), std::string::npos)
        << request.body;
    EXPECT_NE(request.body.find("name=\"usuario\"\r\n\r\njos\xe9\r\n"), std::string::npos)
        << "code page value";
    EXPECT_NE(request.body.find("name=\"sem-igual\"\r\n\r\n\r\n"), std::string::npos);
    EXPECT_NE(request.body.find(c.filePart), std::string::npos) << request.body;
  }

  // A directory cannot be read as a file: that failure passes on and nothing is sent.
  const std::size_t sent = server.requests().size();
  // A directory path fails when the client opens it as a file, before any connection is made.
  const String failure = failureOf([&] { http.Send(fields, u"POSTWEB", u(dir.path())); });
  EXPECT_EQ(failure.rfind(u"EFOpenError: Cannot open file", 0), 0u) << StringToUtf8(failure);
  EXPECT_EQ(server.requests().size(), sent);
}

TEST_F(SbbHttp, ReturnsErrorStatusRepliesAsBodies) {
  LoopbackServer server(tls(*server_));
  server.on("/falha", ScriptedReply::Status(500, "Internal Server Error", "<soap:Fault>erro</soap:Fault>"));
  TnvsSbbHttp http = client(server.url("/falha"));
  // Error statuses do not throw: the 500 reply's body comes back as the result, and Status()
  // reports the code.
  EXPECT_EQ(http.Send(u"<x/>", u"", u""), u"<soap:Fault>erro</soap:Fault>");
  EXPECT_EQ(http.Status(), 500);
  EXPECT_EQ(http.Send(u"<x/>", u"GET", u""), u"<soap:Fault>erro</soap:Fault>");
}

// Every failure as the host reads it: the client's error class, the code and the code's row.
TEST_F(SbbHttp, TurnsTransportFailuresIntoTheClientsCodes) {
  // The strict server demands a client certificate; the check after the loop shows no request ever
  // reached it.
  LoopbackServer strict(tls(*server_));
  strict.on("/ws", ScriptedReply::Ok("ok"));
  // A second, unrelated CA: its server certificate does not chain to the test CA that the client
  // trusts.
  test::TestPki stranger("Unknown CA");
  const crypto::Certificate strangerServer = stranger.serverCertificate();
  LoopbackServer untrusted(
      test::TlsOptions{strangerServer.pem(), std::string(strangerServer.privateKeyPem().view()), ""});
  test::CertificateOptions elsewhere;
  elsewhere.subject.commonName = "outro.example";
  elsewhere.dnsNames = {"outro.example"};
  elsewhere.serverAuth = true;
  LoopbackServer wrongName(tls(pki_->issue(elsewhere), false));
  test::CertificateOptions old;
  old.subject.commonName = "127.0.0.1";
  old.ipAddresses = {"127.0.0.1"};
  old.serverAuth = true;
  // Valid from 60 days before the test runs until 30 days before it, so the certificate is expired
  // whenever the test runs.
  old.notBefore = std::chrono::system_clock::now() - std::chrono::hours(24 * 60);
  old.notAfter = std::chrono::system_clock::now() - std::chrono::hours(24 * 30);
  LoopbackServer expired(tls(pki_->issue(old), false));
  LoopbackServer slow(tls(*server_, false));
  ScriptedReply late = ScriptedReply::Ok("tarde");
  // The 3000 ms delay exceeds the 1000 ms time-out given to the time-out case below.
  late.delay = std::chrono::milliseconds(3000);
  slow.on("/ws", late);
  LoopbackServer plain;
  ScriptedReply garbage;
  garbage.raw = "\x16\x03\x01 definitely not HTTP\r\n\r\n";
  plain.on("/lixo", garbage);
  ScriptedReply cut = ScriptedReply::Ok(std::string(4000, 'x'));
  // Only the first 100 bytes of the 4000-byte reply are sent before the connection closes.
  cut.cutAfter = 100;
  plain.on("/cortado", cut);

  const String notValid = u"The certificate provided by the peer is not valid.";
  struct Case {
    const char* what;
    std::string url;
    bool withCertificate;
    String message;
  };
  // Each message is the "code - (NAME) text" row that the client's error table holds for the
  // failure.
  const Case cases[] = {
      {"no client certificate", strict.url("/ws"), false,
       u"75782 - (ERROR_SSL_HANDSHAKE_FAILURE) Incompatible versions or cipher suite lists. Try to play with "
       u"version and cipher suite sets. Check that the server certificate is provided and has an associated "
       u"private key."},
      {"untrusted server", untrusted.url("/ws"), true, u"75790 - (ERROR_SSL_UNKNOWN_CA) " + notValid},
      {"wrong host name", wrongName.url("/ws"), true, u"75784 - (ERROR_SSL_BAD_CERTIFICATE) " + notValid},
      {"expired server certificate", expired.url("/ws"), true,
       u"75787 - (ERROR_SSL_CERTIFICATE_EXPIRED) " + notValid},
      {"time-out", slow.url("/ws"), true,
       u"96270 - (SB_SOCKET_ERROR_TIMEOUT) Timeout occured while trying to use the socket connection"},
      {"refused connection", "https://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/ws", true,
       u"100353 - (SB_HTTP_ERROR_CONNECT_FAILED) Error happened when opening connection to the remote host. "
       u"This includes impossibility to connect, forceful closing of socket after connection and SSL/TLS "
       u"handshake failure."},
      {"garbage reply", plain.url("/lixo"), true,
       u"100359 - (SB_HTTP_ERROR_CANT_PARSE_RESPONSE) HTTP error: cannot parse response."},
      {"body cut short", plain.url("/cortado"), true,
       u"100354 - (SB_HTTP_ERROR_REQUEST_NOT_COMPLETED) Communication failed for unidentified reason during "
       u"sending request or retrieving response."},
      {"scheme other than http", "ftp://127.0.0.1/ws", true,
       u"100355 - (SB_HTTP_ERROR_INVALID_PROTOCOL_IN_URI) HTTP error: invalid protocol in URI."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TnvsSbbHttp http = client(c.url);
    // Only the slow server's case waits briefly; the others must not time out on a busy machine.
    http.SetTimeout(std::string(c.what) == "time-out" ? 1000 : 30000);
    // An empty Certificate replaces the suite's client certificate, so the handshake goes without
    // one.
    if (!c.withCertificate)
      http.SetX509Certificate(crypto::Certificate());
    // Every failure, whatever its cause, is an Exception whose text names EnvsHttpsClientError and
    // then the code's row.
    EXPECT_EQ(failureOf([&] { http.Send(u"<x/>", u"", u""); }),
              u"Exception: Erro de HTTP [EnvsHttpsClientError]: Código " + c.message);
  }
  EXPECT_TRUE(strict.requests().empty());
}

TEST_F(SbbHttp, AcceptsAnyServerOnlyWhenTheHostOptsOut) {
  test::TestPki stranger("Unknown CA");
  const crypto::Certificate strangerServer = stranger.serverCertificate();
  // This server presents the stranger's certificate but is given the test CA, so it can still
  // accept the client certificate.
  LoopbackServer untrusted(test::TlsOptions{
      strangerServer.pem(), std::string(strangerServer.privateKeyPem().view()), pki_->ca().pem()});
  untrusted.on("/ws", ScriptedReply::Ok("aceito"));
  TnvsSbbHttp http = client(untrusted.url("/ws"));
  EXPECT_FALSE(http.IgnoreInvalidCertificates());
  // With verification on, the untrusted server fails with code 75790.
  EXPECT_NE(failureOf([&] { http.Send(u"<x/>", u"", u""); }).find(u"75790"), String::npos);

  http.SetIgnoreInvalidCertificates(true);
  EXPECT_EQ(http.Send(u"<x/>", u"", u""), u"aceito");
  // Opting out only relaxes the check on the server; the handshake still carries the client
  // certificate.
  EXPECT_FALSE(untrusted.requests().back().clientCertSubject.empty()) << "the client certificate still goes";
}

TEST_F(SbbHttp, RefusesHeaderValuesThatWouldAddHeaderLines) {
  LoopbackServer server(tls(*server_));
  TnvsSbbHttp http = client(server.url("/ws"));
  http.SetSoapAction(u"urn:a\r\nX-Injected: 1");
  // A CR LF in a header value is refused before any connection is made, so the server's request
  // list stays empty.
  EXPECT_EQ(failureOf([&] { http.Send(u"<x/>", u"", u""); }),
            u"Exception: Valor inválido para o cabeçalho HTTP SOAPAction: quebra de linha");
  EXPECT_TRUE(server.requests().empty());
}

// No fixture and no server: this test only reads properties. An empty action or authorization
// reads back as two quote marks, ContentType stays empty while ContentTypeInForce falls back to
// the SOAP 1.2 default, and Status is 0 before any Send.
TEST(SbbHttpProperties, QuoteEmptyActionAndAuthorizationAndKeepTheRest) {
  TnvsSbbHttp http;
  EXPECT_EQ(http.SoapAction(), u"\"\"");
  EXPECT_EQ(http.Authorization(), u"\"\"");
  EXPECT_EQ(http.ContentType(), u"");
  EXPECT_EQ(http.ContentTypeInForce(), u"application/soap+xml;charset=UTF-8;");
  EXPECT_TRUE(http.X509Certificate().isEmpty());
  EXPECT_EQ(http.Status(), 0);
  http.SetSoapAction(u"urn:x");
  http.SetAuthorization(u"Basic dTpw");
  http.SetContentType(u"application/xml");
  EXPECT_EQ(http.SoapAction(), u"urn:x");
  EXPECT_EQ(http.Authorization(), u"Basic dTpw");
  EXPECT_EQ(http.ContentTypeInForce(), u"application/xml");
}

} // namespace
} // namespace nvs
