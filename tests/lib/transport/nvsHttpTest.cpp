// The HTTP front end: the stack list, fallback only on the secure-channel texts, the certificate name
// copied back, its log lines, and whole posts through real stacks to loopback HTTPS servers.
#include "lib/transport/nvsHttp.h"

#include "base/nvsExceptions.h"
#include "platform/crypto/CertStore.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/Pkcs11.h"
#include "platform/crypto/Trust.h"
#include "support/LoopbackServer.h"
#include "support/ScopedEnv.h"
#include "support/ScopedReplyCeiling.h"
#include "support/SoftHsmToken.h"
#include "support/TempDir.h"
#include "support/TestPki.h"
#include "support/TlsPeers.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace nvs {
namespace {

using test::LoopbackServer;
using test::ScriptedReply;
namespace crypto = platform::crypto;

// Runs aCall and returns the message of the nvs Exception it throws. When nothing is thrown, it
// records a non-fatal test failure and returns an empty String, so the caller's comparison fails
// as well. Exceptions of any other type are not caught here and end the test.
String failureOf(const std::function<void()>& aCall) {
  try {
    aCall();
  } catch (const Exception& e) {
    return e.Message();
  }
  ADD_FAILURE() << "no failure";
  return {};
}

// Stacks that answer from a script: a stack with a failure text raises it, otherwise it returns its name.
class ScriptedStacks : public TnvsHttp {
public:
  // Failure text for each stack index that run receives. The tests use 0 for wininet, 1 for sbb
  // and 2 for winhttp. A stack with no entry succeeds.
  std::map<int, String> failures;
  // Every stack entered, in order and with repeats, so a test can tell which stacks the front end
  // tried and how many times.
  std::vector<int> calls;

protected:
  // The retry flag is ignored. Each override goes through run, so only the front end's choice of
  // stack is exercised and no network is touched.
  String PostWinInet(const String&, bool) override { return run(WinInet, u"wininet"); }
  String PostSbb(const String&) override { return run(Sbb, u"sbb"); }
  String PostWinHttp(const String&) override { return run(WinHttp, u"winhttp"); }

private:
  // The call is recorded before anything else, so a stack that throws still appears in calls. The
  // thrown Exception carries the scripted text unchanged, and that text is what the front end
  // inspects to decide whether to move on.
  String run(int aStack, const String& aName) {
    calls.push_back(aStack);
    if (failures.count(aStack))
      throw Exception(failures[aStack]);
    return aName;
  }
};

TEST(HttpLibs, ParsesTheStackListAndRefusesUnknownOrEmptyPieces) {
  // Blank or whitespace-only text falls back to wininet alone. Names match without regard to case
  // and with surrounding blanks trimmed, and a repeated name stays repeated, giving {0, 0}.
  struct Case {
    const char16_t* value;
    std::vector<int> stacks;
  } good[] = {{u"", {0}}, {u" \t", {0}}, {u"wininet", {0}}, {u" SBB , WinHttp ", {1, 2}}, {u"wininet,wininet", {0, 0}}};
  TnvsHttp http;
  // A fresh object reports wininet as its list text.
  EXPECT_EQ(http.HttpLibs(), u"wininet");
  for (const Case& c : good) {
    SCOPED_TRACE(StringToUtf8(c.value));
    http.SetHttpLibs(c.value);
    EXPECT_EQ(http.HttpLibsIndexes(), c.stacks);
  }
  // The text reads back exactly as last set, not rebuilt from the indexes.
  EXPECT_EQ(http.HttpLibs(), u"wininet,wininet");
  // Refused values: an empty piece between commas, a trailing comma, an unknown name, and ';',
  // which is not a separator.
  for (const char16_t* bad : {u"sbb,,winhttp", u"sbb,", u"curl", u" sbb ;winhttp"}) {
    SCOPED_TRACE(StringToUtf8(bad));
    // Set to sbb (index 1) before each bad value, so the check below can show that the stacks in
    // force survive the refusal.
    http.SetHttpLibs(u"sbb");
    // The error text ends with the rejected value as given, blanks included.
    EXPECT_EQ(failureOf([&] { http.SetHttpLibs(bad); }),
              String(u"Erro ao setar propriedade \"Bibliotecas HTTP\": valor inválido: ") + bad);
    // The rejected text is still what HttpLibs reports, while the indexes in force stay those of
    // sbb.
    EXPECT_EQ(http.HttpLibs(), bad);
    EXPECT_EQ(http.HttpLibsIndexes(), std::vector<int>{1}) << "the stacks in force stay";
  }
}

// Shared set-up for front-end tests. Proxy variables are cleared so loopback requests go straight
// to the server, and the certificate store is kept under this test's temporary directory.
class FrontEnd : public ::testing::Test {
protected:
  void SetUp() override {
    env_.clearProxies();
    crypto::initializeCrypto();
    crypto::setCertStoreRoot(dir_.path() / "certstore");
  }
  void TearDown() override {
    // Both are process-wide settings. Clearing them keeps a later test from using this test's
    // trust filler or a store in a removed temporary directory.
    platform::http::SetTrustStoreFiller(nullptr);
    crypto::setCertStoreRoot({});
  }
  // A holder that loads from a PFX file, so that setting the name list loads nothing by itself.
  void usePfx(TnvsHttp& aHttp, const std::string& aCommonName = "EMPRESA TESTE", const test::TestPki* aPki = nullptr) {
    // The PFX is named after its common name, so several holders can sit in one test's directory.
    const auto path = dir_.path() / (aCommonName + ".pfx");
    // certificate_ keeps the most recently issued certificate, which the tests compare with
    // NomeCertificado and with what the server recorded.
    certificate_ = (aPki ? *aPki : pki_).issue(test::SubjectFields{aCommonName, "", "", "BR", "", "", ""});
    // The password "pw" is written here and also set on aHttp below, so a later load can open the
    // file.
    test::TestPki::writePfx(path, certificate_, "pw");
    aHttp.SetFilePathCertificate(u16(path.string()));
    aHttp.SetPasswordCertificate(u"pw");
  }
  test::ScopedEnv env_;
  test::TempDir dir_;
  test::TestPki pki_;
  crypto::Certificate certificate_;
};

TEST_F(FrontEnd, MovesOnOnlyAfterASecureChannelTextAndNeverPastTheLastStack) {
  // An English secure-channel text with a URL suffix, in the form a stack failure takes.
  const String tls = u"An error occurred in the secure channel support - URL:x";
  // Each case gives the scripted failures, the stacks expected to be entered and the outcome. The
  // English and Portuguese secure-channel texts and the connection text move on to sbb. An
  // upper-case copy of the English text and an HTTP error are raised from the first stack. When
  // the last listed stack also fails with a fallback text, its text is raised, since no stack is
  // left.
  struct Case {
    const char* name;
    std::map<int, String> failures;
    std::vector<int> calls;
    String outcome;  // the result, or the failure's text
  } cases[] = {
      {"no failure", {}, {0}, u"wininet"},
      {"english text", {{0, tls}}, {0, 1}, u"sbb"},
      {"portuguese text", {{0, u"Erro no suporte a canais seguros - URL:x"}}, {0, 1}, u"sbb"},
      {"no connection", {{0, u"Uma conexão com o servidor não pôde ser estabelecida - URL:x"}}, {0, 1}, u"sbb"},
      {"capitals do not count", {{0, u"AN ERROR OCCURRED IN THE SECURE CHANNEL SUPPORT"}}, {0},
       u"AN ERROR OCCURRED IN THE SECURE CHANNEL SUPPORT"},
      {"other failure", {{0, u"Not Found (404) - 'x'"}}, {0}, u"Not Found (404) - 'x'"},
      {"last stack raises", {{0, tls}, {1, u"Erro no suporte a canais seguros"}}, {0, 1},
       u"Erro no suporte a canais seguros"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStacks http;
    usePfx(http);
    // Two stacks, so a fallback shows up as calls {0, 1}.
    http.SetHttpLibs(u"wininet,sbb");
    http.failures = c.failures;
    // A known name is set first so the test can see whether Post writes the name back. Success
    // turns it into "before\r\n"; failure leaves it as it was.
    http.SetNomeCertificado(u"before");
    // The scripted stacks return their own name on success, so any other outcome is a failure
    // text.
    const bool fails = c.outcome != u"wininet" && c.outcome != u"sbb";
    if (fails) {
      EXPECT_EQ(failureOf([&] { http.Post(u"<x/>"); }), c.outcome);
      EXPECT_EQ(http.NomeCertificado(), u"before") << "a failure copies nothing back";
    } else {
      EXPECT_EQ(http.Post(u"<x/>"), c.outcome);
      EXPECT_EQ(http.NomeCertificado(), u"before\r\n");
    }
    EXPECT_EQ(http.calls, c.calls);
  }
}

TEST_F(FrontEnd, TriesTheSameStackAgainWhenItIsListedTwiceAndLogsEachCall) {
  ScriptedStacks http;
  usePfx(http);
  std::vector<String> log;
  http.SetLogFunction([&log](const String& aLine) { log.push_back(aLine); });
  // Blanks after the comma are trimmed, so both entries are winhttp and index 2 is entered twice.
  http.SetHttpLibs(u"winhttp, winhttp");
  // The same secure-channel text fails both calls. The second call, being the last listed, raises
  // it.
  http.failures = {{2, u"Erro no suporte a canais seguros"}};
  EXPECT_EQ(failureOf([&] { http.Post(u"<x/>"); }), u"Erro no suporte a canais seguros");
  EXPECT_EQ(http.calls, (std::vector<int>{2, 2}));
  // One log line covers the whole Post, even though two stack calls were made.
  EXPECT_EQ(log, std::vector<String>{u"Camada Http: postando sem retry"});
}

// Adds a loopback HTTPS server whose certificate comes from pki_. pki_'s CA is placed in the
// store's trust, and the filler is handed each OpenSSL X509_STORE as a void pointer and adds the
// trust anchors to it.
class FrontEndTls : public FrontEnd {
protected:
  void SetUp() override {
    FrontEnd::SetUp();
    pki_.trustIn(dir_.path() / "certstore");
    platform::http::SetTrustStoreFiller(
        [](void* aStore) { crypto::addTrustAnchors(static_cast<X509_STORE*>(aStore)); });
    const crypto::Certificate server = pki_.serverCertificate();
    // The server presents its certificate followed by the CA, so clients can build the chain. The
    // third PEM is the CA that client certificates must chain to, and the refused-handshake test
    // relies on it.
    server_ = std::make_unique<LoopbackServer>(test::TlsOptions{
        server.pem() + pki_.ca().pem(), std::string(server.privateKeyPem().view()), pki_.ca().pem()});
  }
  void TearDown() override {
    // The server is stopped before the base tear-down clears the process-wide settings.
    server_.reset();
    FrontEnd::TearDown();
  }
  static std::string sefazReply(const std::string& aName) {
    // Canned SOAP reply bytes read from the test data directory.
    return test::ReadFileBytes(test::TestDataDir() / "sefaz-soap-replies" / aName);
  }
  static ScriptedReply soapReply(std::string aBody) {
    // A 200 reply with the SOAP 1.2 content type.
    return ScriptedReply::Ok(std::move(aBody), "application/soap+xml; charset=utf-8");
  }
  // The settings the service engine gives each status call.
  void statusCall(TnvsHttp& aHttp) {
    aHttp.SetURL(u16(server_->url("/ws/NfeStatusServico4.asmx")));
    aHttp.SetSoapAction(u"http://www.portalfiscal.inf.br/nfe/wsdl/NfeStatusServico2/nfeStatusServicoNF2");
    aHttp.SetTargetNamespace(u"http://www.portalfiscal.inf.br/nfe/wsdl/NfeStatusServico2");
    aHttp.SetResultTag(u"nfeStatusServicoNF2Result");
    aHttp.SetEncoding(u"UTF-8");
  }
  // A status call through aStacks with the company's certificate.
  void statusCallThrough(TnvsHttp& aHttp, const char16_t* aStacks) {
    usePfx(aHttp);
    statusCall(aHttp);
    aHttp.SetHttpLibs(aStacks);
  }
  std::unique_ptr<LoopbackServer> server_;
};

TEST_F(FrontEndTls, PostsThroughEachStackAndCopiesTheCertificateNameBack) {
  server_->on("/ws/NfeStatusServico4.asmx", soapReply(sefazReply("sped-nfe__retConsStatServ.xml")));
  for (const char16_t* stack : {u"wininet", u"sbb", u"winhttp"}) {
    SCOPED_TRACE(StringToUtf8(stack));
    TnvsHttp http;
    statusCallThrough(http, stack);
    const String result = http.Post(u"<nfeDadosMsg/>");
    EXPECT_TRUE(StringView(result).starts_with(u"<retConsStatServ")) << StringToUtf8(result);
    // The cStat value comes from the canned file, so finding it shows the body came through
    // intact.
    EXPECT_NE(result.find(u"<cStat>107</cStat>"), String::npos);
    // The name copied back is the certificate's identity text plus CRLF, the same rule the
    // scripted tests showed with "before".
    EXPECT_EQ(http.NomeCertificado(), crypto::IdentityText(certificate_) + u"\r\n");
    // The server's record of the client certificate shows the PFX was presented in the handshake
    // on each stack.
    EXPECT_NE(server_->requests().back().clientCertSubject.find("EMPRESA TESTE"), std::string::npos);
  }
}

TEST_F(FrontEndTls, VerifiesTheServerOnEveryStackUnlessTheHostOptsOut) {
  // A second CA, unknown to pki_'s trust, signs the server certificate. Client certificates are
  // still checked against pki_'s CA.
  const test::TestPki otherCa("Outra AC de servidor");
  const crypto::Certificate untrusted = otherCa.serverCertificate();
  LoopbackServer server(test::TlsOptions{untrusted.pem() + otherCa.ca().pem(),
                                         std::string(untrusted.privateKeyPem().view()), pki_.ca().pem()});
  server.on("/ws", soapReply(sefazReply("sped-nfe__retConsStatServ.xml")));
  TnvsHttp http;
  usePfx(http);
  statusCall(http);
  http.SetURL(u16(server.url("/ws")));
  http.SetHttpLibs(u"wininet,sbb,winhttp");
  // All three stacks are listed, yet the verification failure is raised rather than treated as a
  // reason to try the next stack.
  EXPECT_NE(failureOf([&] { http.Post(u"<x/>"); })
                .find(u"A autoridade certificadora do certificado do servidor é inválida ou desconhecida"),
            String::npos)
      << "an untrusted server is no reason to try another stack";
  // Verification fails during the handshake, so no request is recorded.
  EXPECT_TRUE(server.requests().empty());
  // The opt-out stays on the object, so each stack set below uses it.
  http.SetIgnoreInvalidCertificates(true);
  for (const char16_t* stack : {u"wininet", u"sbb", u"winhttp"}) {
    SCOPED_TRACE(StringToUtf8(stack));
    http.SetHttpLibs(stack);
    EXPECT_TRUE(StringView(http.Post(u"<x/>")).starts_with(u"<retConsStatServ"));
  }
  // Three requests, one per stack, since the failed attempt above recorded none.
  EXPECT_EQ(server.requests().size(), 3u);
}

// Presents its certificate only from the second WinInet attempt on, so the first handshake is refused.
class LateCertificate : public TnvsHttp {
public:
  // Counts calls to PostWinInet, whatever their outcome.
  int attempts = 0;
  // Runs just before the second call delegates, so a test can swap the certificate between two
  // attempts.
  std::function<void()> beforeSecond;

protected:
  String PostWinInet(const String& aContent, bool aRetry) override {
    // The count is compared with exactly 2, so setting attempts to another value keeps
    // beforeSecond from running again.
    if (++attempts == 2)
      beforeSecond();
    return TnvsHttp::PostWinInet(aContent, aRetry);
  }
};

TEST_F(FrontEndTls, FallsBackAfterARefusedHandshakeButNotAfterOtherFailures) {
  server_->on("/ws/NfeStatusServico4.asmx", soapReply(sefazReply("sped-nfe__retConsStatServ.xml")));
  LateCertificate http;
  statusCall(http);
  // Two wininet entries, so the fallback lands on the same stack with a different certificate.
  http.SetHttpLibs(u"wininet,wininet");
  // The first attempt presents a certificate of an authority the server does not accept.
  const test::TestPki stranger("Outra AC");
  // The server accepts only client certificates from pki_'s CA, so this handshake is refused. The
  // front end reports that refusal with a text that lets it move on.
  usePfx(http, "ESTRANHA", &stranger);
  // usePfx only sets the file and password, so LoadCertificate is called to make the second
  // attempt present the new certificate.
  http.beforeSecond = [&] {
    usePfx(http);
    http.LoadCertificate();
  };
  const String result = http.Post(u"<nfeDadosMsg/>");
  EXPECT_EQ(http.attempts, 2);
  EXPECT_TRUE(StringView(result).starts_with(u"<retConsStatServ")) << StringToUtf8(result);
  // Exactly one refused handshake: the first attempt.
  EXPECT_EQ(server_->failedHandshakes(), 1);

  const size_t before = server_->requests().size();
  server_->on("/ws/NfeStatusServico4.asmx", ScriptedReply::Status(404, "Not Found"));
  // Starting at 5 makes the next call count 6, past the value that runs beforeSecond.
  http.attempts = 5;
  // The 404 text is "Not Found (404) - '" followed by the URL and a closing quote.
  EXPECT_EQ(failureOf([&] { http.Post(u"<nfeDadosMsg/>"); }),
            u"Not Found (404) - '" + http.URL() + u"'");
  EXPECT_EQ(http.attempts, 6) << "no second stack after an HTTP error";
  // Only one request reached the server for the failing post.
  EXPECT_EQ(server_->requests().size(), before + 1);
}

// Drops the connection on the first request it prepares.
class DropFirst : public TnvsHttp {
public:
  // Called with the running count before each request is prepared. The test uses it to change the
  // server's reply for that very request.
  std::function<void(int)> onPrepare;
  int prepared = 0;
  // Counting in the WinInet preparation counts attempts through WinInet, whatever stack list is
  // set.
  void PrepareWinInetRequest(void* aHTTPReqResp, void* aData) override {
    onPrepare(++prepared);
    TnvsHttp::PrepareWinInetRequest(aHTTPReqResp, aData);
  }
};

TEST_F(FrontEndTls, RetriesThroughWinInetAfterADroppedConnectionWithTheEncodingInForce) {
  DropFirst http;
  usePfx(http);
  statusCall(http);
  // Only sbb is listed, yet PostRetry goes through WinInet preparation, as prepared shows.
  http.SetHttpLibs(u"sbb");
  std::vector<String> log;
  http.SetLogFunction([&log](const String& aLine) { log.push_back(aLine); });
  ScriptedReply drop;
  drop.dropConnection = true;
  http.onPrepare = [&](int aCall) {
    // The first request gets a dropped connection; the second, the retry, gets the canned reply.
    server_->on("/ws/NfeStatusServico4.asmx", aCall == 1 ? drop : soapReply(sefazReply("sped-nfe__retConsStatServ.xml")));
  };
  // The ç checks the encoding: in UTF-8 it is the two bytes C3 A7 compared at the end.
  const String result = http.PostRetry(u"<nfeDadosMsg>ç</nfeDadosMsg>", true);
  // Two preparations: the dropped attempt and one retry.
  EXPECT_EQ(http.prepared, 2);
  EXPECT_TRUE(StringView(result).starts_with(u"<retConsStatServ")) << StringToUtf8(result);
  EXPECT_EQ(http.NomeCertificado(), crypto::IdentityText(certificate_) + u"\r\n");
  // One line for the retried post, reading "com retry" where plain posts read "sem retry".
  EXPECT_EQ(log, std::vector<String>{u"Camada Http: postando com retry"});
  // Sent under charset="utf-8", so in UTF-8, even though no plain post came first.
  EXPECT_EQ(server_->requests().back().body, "<nfeDadosMsg>\xc3\xa7</nfeDadosMsg>");
}

TEST_F(FrontEndTls, CallsRestThroughTheHttpsClientAndLaterSoapPostsKeepItsContentType) {
  server_->on("/api/v1/status", ScriptedReply::Ok("{\"ok\":true}", "application/json"));
  server_->on("/ws/NfeStatusServico4.asmx", soapReply(sefazReply("sped-nfe__retConsStatServ.xml")));
  TnvsHttp http;
  usePfx(http);
  std::vector<String> log;
  http.SetLogFunction([&log](const String& aLine) { log.push_back(aLine); });
  http.SetURL(u16(server_->url("/api/v1/status")));
  // ResquestAPI sends the body with the given method to URL and returns the reply body unchanged.
  EXPECT_EQ(http.ResquestAPI(u"{}", u"POST"), u"{\"ok\":true}");
  // The log line names the method given to ResquestAPI.
  EXPECT_EQ(log, std::vector<String>{u"Camada Http: POST sem retry"});
  // The REST call presents the certificate and copies its name back as Post does.
  EXPECT_EQ(http.NomeCertificado(), crypto::IdentityText(certificate_) + u"\r\n");
  statusCall(http);
  http.SetHttpLibs(u"sbb");
  // A SOAP post through sbb on the same object, after the REST call.
  http.Post(u"<nfeDadosMsg/>");
  const auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].header("Content-Type").find("application/xml"), std::string::npos);
  // The SOAP post carries an application/xml content type, the same as the REST call before it.
  EXPECT_NE(requests[1].header("Content-Type").find("application/xml"), std::string::npos);
}

// Every road stops a reply past the ceiling with the same text, and the next call on the same object works.
TEST_F(FrontEndTls, EveryRoadStopsAReplyPastTheCeilingAndTheNextCallWorks) {
  // 256 * 1024 = 262144, the number in the expected text.
  constexpr uint64_t kCeiling = 256 * 1024;
  // Lowers the reply ceiling for this scope only.
  test::ScopedReplyCeiling ceiling(kCeiling);
  const String tooLarge = u"A resposta do servidor passa do limite de 262144 bytes";
  // A reply built from a 16384-byte body with endless set, so it keeps coming and only the ceiling
  // can stop it.
  const ScriptedReply endless = [] {
    ScriptedReply reply = soapReply(std::string(16384, ' '));
    reply.endless = true;
    return reply;
  }();
  // One byte past the ceiling: 262145 bytes, the smallest reply that must be refused.
  const ScriptedReply over = soapReply(std::string(kCeiling + 1, ' '));
  const ScriptedReply good = soapReply(sefazReply("sped-nfe__retConsStatServ.xml"));
  const auto post = [](TnvsHttp& aHttp) { return aHttp.Post(u"<nfeDadosMsg/>"); };
  // Each road pairs a stack list with a call: plain posts through each stack, the retrying post,
  // and the REST call.
  const struct {
    std::string road;
    const char16_t* stacks;
    std::function<String(TnvsHttp&)> call;
  } roads[] = {
      {"wininet", u"wininet", post},
      {"wininet with retry", u"wininet", [](TnvsHttp& aHttp) { return aHttp.PostRetry(u"<nfeDadosMsg/>", true); }},
      {"sbb", u"sbb", post},
      {"winhttp", u"winhttp", post},
      {"rest", u"wininet", [](TnvsHttp& aHttp) { return aHttp.ResquestAPI(u"{}", u"POST"); }},
  };
  for (const auto& road : roads) {
    // A fresh object per road, reused for both oversize replies and then the good one, so a
    // refusal must leave it usable.
    TnvsHttp http;
    statusCallThrough(http, road.stacks);
    for (const ScriptedReply* reply : {&endless, &over}) {
      SCOPED_TRACE(road.road + (reply == &endless ? ", endless reply" : ", one byte too many"));
      server_->on("/ws/NfeStatusServico4.asmx", *reply);
      const String failure = failureOf([&] { road.call(http); });
      // Searched with find, since a stack may add text around the ceiling message.
      EXPECT_NE(failure.find(tooLarge), String::npos) << StringToUtf8(failure);
    }
    server_->on("/ws/NfeStatusServico4.asmx", good);
    // After two refusals, the same object still gets a whole reply.
    EXPECT_NE(road.call(http).find(u"<cStat>107</cStat>"), String::npos) << road.road;
  }
}

TEST_F(FrontEndTls, EachStackKeepsItsConnectionForTheSameCertificateOnly) {
  test::TlsPeers::installTrust({});  // as the service engine runs: one store, following the ROOT folder
  // Keep-alive lets the test see connection reuse through the connection ids the server records.
  server_->setKeepAlive(true);
  server_->on("/ws/NfeStatusServico4.asmx", soapReply(sefazReply("sped-nfe__retConsStatServ.xml")));
  for (const char16_t* stack : {u"wininet", u"sbb", u"winhttp"}) {
    SCOPED_TRACE(StringToUtf8(stack));
    TnvsHttp http;
    statusCallThrough(http, stack);
    // Requests from earlier stacks are left out by counting from here.
    const size_t before = server_->requests().size();
    const auto post = [&http] { EXPECT_NE(http.Post(u"<nfeDadosMsg/>").find(u"<cStat>107</cStat>"), String::npos); };
    post();
    post();
    // A new holder under another name; LoadCertificate makes it the one in use.
    usePfx(http, "OUTRA EMPRESA");
    http.LoadCertificate();
    post();
    server_->closeIdleConnections();  // the server's keep-alive time ran out
    post();
    const std::vector<test::ReceivedRequest> all = server_->requests();
    // Keeps only this stack's four requests.
    const std::vector<test::ReceivedRequest> requests(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    ASSERT_EQ(requests.size(), 4u);
    // Same certificate, same connection.
    EXPECT_EQ(requests[1].connection, requests[0].connection);
    EXPECT_NE(requests[2].connection, requests[0].connection) << "another certificate, another connection";
    // Once the server has closed the idle connection, the next post opens a new one and still
    // presents the new certificate.
    EXPECT_NE(requests[3].connection, requests[2].connection);
    EXPECT_NE(requests[0].clientCertSubject.find("EMPRESA TESTE"), std::string::npos);
    EXPECT_NE(requests[2].clientCertSubject.find("OUTRA EMPRESA"), std::string::npos);
    EXPECT_NE(requests[3].clientCertSubject.find("OUTRA EMPRESA"), std::string::npos);
  }
}

TEST_F(FrontEndTls, PostsThroughEachStackWithASmartCardKey) {
  test::TlsPeers::installTrust({});
  server_->setKeepAlive(true);
  server_->on("/ws/NfeStatusServico4.asmx", soapReply(sefazReply("sped-nfe__retConsStatServ.xml")));
  // A software PKCS#11 token labelled "Cartao A3" with PIN 1234, into which a certificate issued
  // by pki_ is imported under id "01".
  test::SoftHsmToken token("Cartao A3", "1234");
  const crypto::Certificate onCard = pki_.issue(test::SubjectFields{"EMPRESA CARTAO", "", "", "BR", "", "", ""});
  token.import(onCard, "01");
  // The crypto layer loads the token's module, and UseSmartCardTokens makes certificate lookups
  // reach the token.
  crypto::setPkcs11Module(test::SoftHsmToken::modulePath());
  UseSmartCardTokens();
  for (const char16_t* stack : {u"wininet", u"sbb", u"winhttp"}) {
    SCOPED_TRACE(StringToUtf8(stack));
    TnvsHttp http;
    // No PFX is set: the certificate is chosen by its identity text and unlocked with the token's
    // PIN.
    http.SetPinCode(u"1234");
    http.SetNomeCertificado(crypto::IdentityText(onCard));
    statusCall(http);
    http.SetHttpLibs(stack);
    const String result = http.Post(u"<nfeDadosMsg/>");
    EXPECT_NE(result.find(u"<cStat>107</cStat>"), String::npos) << StringToUtf8(result);
    EXPECT_NE(server_->requests().back().clientCertSubject.find("EMPRESA CARTAO"), std::string::npos);
    // The next post needs no new handshake, so no signature on the card.
    const int connection = server_->requests().back().connection;
    EXPECT_NE(http.Post(u"<nfeDadosMsg/>").find(u"<cStat>107</cStat>"), String::npos);
    EXPECT_EQ(server_->requests().back().connection, connection);
  }
  // These are process-wide settings, reset so that later tests no longer see the token.
  SetSmartCardPinRoutine({});
  crypto::setTokenCertificateSource(nullptr);
  crypto::setPkcs11Module({});
}

} // namespace
} // namespace nvs
