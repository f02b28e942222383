// The service engine's e-mail, resource update, local update service, kv5 conversion and telemetry, against
// a loopback HTTP server, a real SMTP server and archives made in the test: a resource replaced whole or not
// at all, the update service's exact query and status rules, and kv5 round trips.
#include "lib/service/nvsGovMain.h"

#include "platform/crypto/CertStore.h"
#include "support/FileFixtures.h"
#include "support/LoopbackServer.h"
#include "support/ScopedEnv.h"
#include "support/SmtpTestServer.h"
#include "support/TempDir.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace nvs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReadFileBytes;
using test::ScriptedReply;
using test::WriteFileBytes;

// The class name and message of a caught Exception, kept apart so tests can check each one.
struct Failure {
  String className;
  String message;
};

// Gives nullopt when aCall returns normally. That lets EXPECT_FALSE assert that a call stays
// silent, while a filled value is inspected. Exceptions of other types propagate.
std::optional<Failure> failureOf(const std::function<void()>& aCall) {
  try {
    aCall();
  } catch (const Exception& e) {
    return Failure{e.ClassName(), e.Message()};
  }
  return std::nullopt;
}

String text(const fs::path& aPath) {
  return Utf8ToString(aPath.string());
}

// --- UpdateResource
// -----------------------------------------------------------------------------------------

/// A loopback server, a private temporary folder through TMPDIR and a target folder holding the resource's
/// current version.
class UpdateResourceTest : public ::testing::Test {
protected:
  // The proxies are cleared so requests to the loopback server go straight to it. TMPDIR is set
  // only in this body, after engine_ has been constructed, yet the tests expect the work folder
  // under tmp_, so the engine must read TMPDIR when it is called. The target starts with known old
  // bytes so every test can tell a replacement from a kept file.
  UpdateResourceTest() {
    env_.clearProxies();
    env_.set("TMPDIR", tmp_.path().string());
    fs::create_directories(dir_ / "schemas");
    WriteFileBytes(target(), "versão antiga");
  }

  fs::path target() const { return dir_ / "schemas" / "leiaute.xsd"; }
  String url(const std::string& aPath) const { return Utf8ToString(server_.url(aPath)); }
  /// The folder the engine works in.
  fs::path work() const { return tmp_.path() / ("fendragovx-" + std::to_string(::geteuid())); }
  // The trailing slash matches how the engine's messages name folders inside the work folder, for
  // example workText() + "leiaute".
  String workText() const { return text(work()) + u"/"; }
  // Gives an empty list when the work folder does not exist. "Nothing left" therefore holds
  // whether the engine removed the folder or only what it made. Entries are relative paths such as
  // "leiaute/leiame.txt".
  std::vector<std::string> leftInWork() const {
    return fs::exists(work()) ? test::ListFiles(work()) : std::vector<std::string>{};
  }

  test::ScopedEnv env_;
  test::TempDir tmp_;
  test::TempDir dir_;
  test::LoopbackServer server_;
  TnvsGovMain engine_;
};

TEST_F(UpdateResourceTest, ReplacesThePlainFileInOneRenameAndLeavesNothingBehind) {
  server_.on("/leiaute.xsd", ScriptedReply::Ok("<xs:schema/> nova"));
  // A second name of the old file: an in-place rewrite would change it too, a rename leaves it alone.
  fs::create_hard_link(target(), dir_ / "antigo.xsd");

  engine_.UpdateResource(url("/leiaute.xsd"), text(target()));

  EXPECT_EQ(ReadFileBytes(target()), "<xs:schema/> nova");
  EXPECT_EQ(ReadFileBytes(dir_ / "antigo.xsd"), "versão antiga");
  // Only the link and the target remain in the target's folder, so no temporary file was written
  // next to the target.
  EXPECT_EQ(test::ListFiles(dir_.path()), (std::vector<std::string>{"antigo.xsd", "schemas/leiaute.xsd"}));
  EXPECT_TRUE(leftInWork().empty());
  // Masked with perms::all, the work folder gives rwx to the owner and nothing to group or others.
  EXPECT_EQ(fs::status(work()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(UpdateResourceTest, AFailedPlainDownloadIsSilentAndKeepsTheTarget) {
  ScriptedReply truncated = ScriptedReply::Ok("<xs:schema/> nova e longa");
  // The body is cut after 5 bytes, so the download ends short.
  truncated.cutAfter = 5;
  server_.on("/cortado.xsd", truncated);
  server_.on("/ausente.xsd", ScriptedReply::Status(404, "Not Found", "não há"));
  ScriptedReply dropped;
  dropped.dropConnection = true;
  server_.on("/sem-resposta.xsd", dropped);
  // What an earlier run or another program left under the temporary name is never taken for the download.
  fs::create_directories(work());
  WriteFileBytes(work() / "leiaute.xsd", "plantado");

  for (const String& source :
       {url("/cortado.xsd"), url("/ausente.xsd"), url("/sem-resposta.xsd"),
        Utf8ToString("http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/x.xsd"),
        String(u"file:///etc/hostname")}) {
    SCOPED_TRACE(StringToUtf8(source));
    // An empty optional means UpdateResource raised nothing.
    EXPECT_FALSE(failureOf([&] { engine_.UpdateResource(source, text(target())); }));
    EXPECT_EQ(ReadFileBytes(target()), "versão antiga");
    EXPECT_TRUE(leftInWork().empty());
  }
}

// A symlink sits at the temporary download name and points to another file. The target gets "nova"
// while alheio.txt keeps "de outro", so the download is not written through the link.
TEST_F(UpdateResourceTest, ALinkPlantedUnderTheTemporaryNameIsNeverWrittenThrough) {
  server_.on("/leiaute.xsd", ScriptedReply::Ok("nova"));
  WriteFileBytes(dir_ / "alheio.txt", "de outro");
  fs::create_directories(work());
  fs::create_symlink(dir_ / "alheio.txt", work() / "leiaute.xsd");

  engine_.UpdateResource(url("/leiaute.xsd"), text(target()));

  EXPECT_EQ(ReadFileBytes(target()), "nova");
  EXPECT_EQ(ReadFileBytes(dir_ / "alheio.txt"), "de outro");
  EXPECT_TRUE(leftInWork().empty());
}

// The archive must hold an entry with the target's file name. It is extracted into a folder named
// after the target's stem ("leiaute") inside the work folder.
TEST_F(UpdateResourceTest, TakesTheFileOfTheSameNameOutOfAnArchive) {
  test::MakeZip(tmp_ / "pacote.zip", {{"leiaute.xsd", "<xs:schema/> do pacote"}});
  test::MakeZip(tmp_ / "completo.zip", {{"leiaute.xsd", "<xs:schema/> completo"}, {"leiame.txt", "outro"}});
  // Any case of ".zip" anywhere in the URL chooses the archive road.
  server_.on("/download/PACOTE.ZIP", ScriptedReply::Ok(ReadFileBytes(tmp_ / "pacote.zip")));
  server_.on("/baixar", ScriptedReply::Ok(ReadFileBytes(tmp_ / "completo.zip")));

  engine_.UpdateResource(url("/download/PACOTE.ZIP"), text(target()));
  EXPECT_EQ(ReadFileBytes(target()), "<xs:schema/> do pacote");
  EXPECT_TRUE(leftInWork().empty());

  // The extracted folder still holding other entries stays; the archive goes.
  engine_.UpdateResource(url("/baixar?arquivo=completo.zip"), text(target()));
  EXPECT_EQ(ReadFileBytes(target()), "<xs:schema/> completo");
  // Only the copied entry leaves the extraction folder. The unrelated entry keeps the folder
  // alive, and the downloaded archive itself is gone.
  EXPECT_EQ(leftInWork(), std::vector<std::string>{"leiaute/leiame.txt"});
}

// Unlike plain downloads, archive failures raise EnvsException, and each message names the failing
// step. A missing entry names the target; an entry escaping with "../" or a body that is not a zip
// names the extraction folder; a short or 404 download names the URL.
TEST_F(UpdateResourceTest, ArchiveFailuresNameTheirStepAndKeepTheTarget) {
  test::MakeZip(tmp_ / "outro.zip", {{"tabela.txt", "outro"}});
  test::MakeZip(tmp_ / "fuga.zip", {{"leiaute.xsd", "nova"}, {"../evil.xsd", "fora"}});
  ScriptedReply truncated = ScriptedReply::Ok(ReadFileBytes(tmp_ / "outro.zip"));
  truncated.cutAfter = 10;
  server_.on("/outro.zip", ScriptedReply::Ok(ReadFileBytes(tmp_ / "outro.zip")));
  server_.on("/fuga.zip", ScriptedReply::Ok(ReadFileBytes(tmp_ / "fuga.zip")));
  server_.on("/texto.zip", ScriptedReply::Ok("isto não é um arquivo zip"));
  server_.on("/cortado.zip", truncated);
  server_.on("/ausente.zip", ScriptedReply::Status(404, "Not Found"));
  // This is the extraction folder the unzip failures name: the work folder plus the target's stem.
  const String folder = workText() + u"leiaute";
  const String targetText = text(target());

  struct Case {
    const char* path;
    String message;
    std::vector<std::string> left; // what stays in the temporary folder
  };
  const Case cases[] = {
      {"/outro.zip", u"Erro ao gravar o arquivo no diretório: " + targetText, {"leiaute/tabela.txt"}},
      {"/fuga.zip", u"Erro ao descompactar arquivo: " + folder, {}},
      {"/texto.zip", u"Erro ao descompactar arquivo: " + folder, {}},
      {"/cortado.zip", u"Erro ao realizar download do arquivo: " + url("/cortado.zip"), {}},
      {"/ausente.zip", u"Erro ao realizar download do arquivo: " + url("/ausente.zip"), {}},
  };
  // The folder is cleared after each case so every case starts from an empty work folder and its
  // left list is exact.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto failure = failureOf([&] { engine_.UpdateResource(url(c.path), targetText); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->className, u"EnvsException");
    EXPECT_EQ(failure->message, c.message);
    EXPECT_EQ(ReadFileBytes(target()), "versão antiga");
    EXPECT_EQ(leftInWork(), c.left);
    fs::remove_all(work());
  }
  // The "../evil.xsd" entry landed neither beside the target nor in the temporary root. The valid
  // leiaute.xsd in the same archive was not used either, since the target kept its old bytes.
  EXPECT_FALSE(fs::exists(dir_ / "schemas" / "evil.xsd"));
  EXPECT_FALSE(fs::exists(tmp_ / "evil.xsd"));
}

// A leftover extraction folder already holds a file with the target's name. The new archive lacks
// that entry, and the call must fail rather than copy the stale file.
TEST_F(UpdateResourceTest, AStaleExtractionIsNeverCopiedOverTheTarget) {
  test::MakeZip(tmp_ / "outro.zip", {{"tabela.txt", "outro"}});
  server_.on("/outro.zip", ScriptedReply::Ok(ReadFileBytes(tmp_ / "outro.zip")));
  fs::create_directories(work() / "leiaute");
  WriteFileBytes(work() / "leiaute" / "leiaute.xsd", "antiga extração");

  const auto failure = failureOf([&] { engine_.UpdateResource(url("/outro.zip"), text(target())); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message, u"Erro ao gravar o arquivo no diretório: " + text(target()));
  EXPECT_EQ(ReadFileBytes(target()), "versão antiga");
}

TEST_F(UpdateResourceTest, OddTargetNamesFailWithoutTouchingTheTemporaryFolder) {
  test::MakeZip(tmp_ / "pacote.zip", {{"recurso", "nova"}});
  server_.on("/pacote.zip", ScriptedReply::Ok(ReadFileBytes(tmp_ / "pacote.zip")));
  server_.on("/recurso", ScriptedReply::Ok("nova"));
  WriteFileBytes(dir_ / "recurso", "versão antiga");
  fs::create_directories(work());
  WriteFileBytes(work() / "de-outra-chamada.txt", "fica");

  // Without an extension the archive keeps the bare name, and so is its own extraction folder.
  auto failure = failureOf([&] { engine_.UpdateResource(url("/pacote.zip"), text(dir_ / "recurso")); });
  ASSERT_TRUE(failure);
  // The unzip failure names the work folder plus the bare name, which is both the saved archive
  // and the extraction folder.
  EXPECT_EQ(failure->message, u"Erro ao descompactar arquivo: " + workText() + u"recurso");

  // A target naming a folder gives no file name to download to, which fails silently; a missing folder
  // cannot receive the copy.
  const std::pair<String, bool> targets[] = {{text(dir_.path()) + u"/", false},
                                             {text(dir_ / ".."), false},
                                             {text(dir_ / "falta" / "recurso"), true}};
  // A trailing slash and ".." return silently. A target in a missing folder raises a write error
  // that quotes the target as it was passed.
  for (const auto& [bad, raises] : targets) {
    SCOPED_TRACE(StringToUtf8(bad));
    // bad is captured by copy because a structured binding cannot be captured directly by a lambda
    // before C++20.
    failure = failureOf([&, bad = bad] { engine_.UpdateResource(url("/recurso"), bad); });
    ASSERT_EQ(failure.has_value(), raises);
    if (raises) {
      EXPECT_EQ(failure->message, u"Erro ao gravar o arquivo no diretório: " + bad);
    }
  }
  // None of these failures touch the old file, another call's file in the work folder, or the
  // temporary root itself.
  EXPECT_EQ(ReadFileBytes(dir_ / "recurso"), "versão antiga");
  EXPECT_EQ(leftInWork(), std::vector<std::string>{"de-outra-chamada.txt"});
  EXPECT_TRUE(fs::exists(tmp_.path()));
}

// --- RequestAutoUpdaterLocal -------------------------------------------------------------------------------

class AutoUpdaterTest : public ::testing::Test {
protected:
  AutoUpdaterTest() { env_.clearProxies(); }

  String url(const std::string& aPath) const { return Utf8ToString(server_.url(aPath)); }
  // Sends as version "1.2.3", product "NFe" and pid 42 with method GET, so each case varies only
  // the content, the address and the timeout.
  String request(const String& aContent, const String& aUrl, int32_t aTimeout = 5000) {
    return engine_.RequestAutoUpdaterLocal(u"1.2.3", u"NFe", aContent, u"GET", aUrl, aTimeout, 42);
  }

  test::ScopedEnv env_;
  test::LoopbackServer server_;
  TnvsGovMain engine_;
};

TEST_F(AutoUpdaterTest, SendsTheVersionProductPidAndLinesEncoded) {
  server_.on("/atualizar", ScriptedReply::Ok("ok"));
  // The route is registered in its encoded form because the request target arrives
  // percent-encoded.
  server_.on("/com%20espa%C3%A7o", ScriptedReply::Ok("ok"));
  struct Case {
    const char* name;
    String content;
    std::string path;
    std::string target;
  };
  // The query is the address, then "?versao=…&produto=…&pid=…&", then the content's lines joined
  // with "&". For example, "a=1\r\nb=2\rc=3\nd=4\r\n" gives "…&a=1&b=2&c=3&d=4". "\"Pão\"" loses
  // its quotes and becomes P%C3%A3o, and "%25" becomes "%2525".
  const Case cases[] = {
      {"lines at CR LF, CR or LF, a final break adds nothing", u"a=1\r\nb=2\rc=3\nd=4\r\n", "/atualizar",
       "/atualizar?versao=1.2.3&produto=NFe&pid=42&a=1&b=2&c=3&d=4"},
      {"no content leaves a trailing &", u"", "/atualizar", "/atualizar?versao=1.2.3&produto=NFe&pid=42&"},
      {"an empty line in between stays", u"a=1\n\nb=2", "/atualizar",
       "/atualizar?versao=1.2.3&produto=NFe&pid=42&a=1&&b=2"},
      {"quotes removed, unsafe characters as UTF-8 escapes", u"nome=\"Pão\" e{x}|y\\z^[1]`<>#*\x7f\t",
       "/atualizar",
       "/atualizar?versao=1.2.3&produto=NFe&pid=42&nome=P%C3%A3o%20e%7Bx%7D%7Cy%5Cz%5E%5B1%5D%60%3C%3E%23%2A%"
       "7F%09"},
      {"a percent is escaped again, other ASCII stays", u"v=50%25&k=a/b?c:d@e!$'()+,;~", "/atualizar",
       "/atualizar?versao=1.2.3&produto=NFe&pid=42&v=50%2525&k=a/b?c:d@e!$'()+,;~"},
      {"outside the basic plane", u"s=\U0001F600", "/atualizar",
       "/atualizar?versao=1.2.3&produto=NFe&pid=42&s=%F0%9F%98%80"},
      {"the address keeps its own query, then a second ?", u"a=1", "/atualizar?canal=beta",
       "/atualizar?canal=beta?versao=1.2.3&produto=NFe&pid=42&a=1"},
      {"the address's path encoded too", u"a=1", "/com espaço",
       "/com%20espa%C3%A7o?versao=1.2.3&produto=NFe&pid=42&a=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The address is built from the port instead of url() so the raw path, with its space or own
    // query, reaches the engine unencoded.
    const String address = u"http://127.0.0.1:" + IntToStr(server_.port()) + Utf8ToString(c.path);
    EXPECT_EQ(request(c.content, address), u"ok");
    const auto received = server_.requests();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().method, "GET");
    EXPECT_EQ(received.back().target, c.target);
  }
  // Quotes are stripped from the version too, giving versao=9. A negative pid is written with its
  // sign, and a timeout of 0 still gets an answer.
  EXPECT_EQ(engine_.RequestAutoUpdaterLocal(u"\"9\"", u"CTe", u"", u"GET", url("/atualizar"), 0, -7), u"ok");
  EXPECT_EQ(server_.requests().back().target, "/atualizar?versao=9&produto=CTe&pid=-7&");
}

TEST_F(AutoUpdaterTest, AcceptsOnlyTheMethodGetWrittenSo) {
  server_.on("/atualizar", ScriptedReply::Ok("ok"));
  for (const String& method : {String(u"get"), String(u"POST"), String(u"Get "), String(u"")}) {
    SCOPED_TRACE(StringToUtf8(method));
    const auto failure = failureOf(
        [&] { engine_.RequestAutoUpdaterLocal(u"1", u"NFe", u"", method, url("/atualizar"), 1000, 1); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->className, u"Exception");
    EXPECT_EQ(failure->message, u"Método " + method + u" não implementado, métodos aceitos [GET]");
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(AutoUpdaterTest, AnswersByStatus) {
  server_.on("/ok", ScriptedReply::Ok("versão 2.0", "text/plain; charset=utf-8"));
  // The single byte \xe3 is decoded as ISO-8859-1 because the header says so.
  server_.on("/latin", ScriptedReply::Ok("vers\xe3o 3", "text/plain; charset=ISO-8859-1"));
  // With no charset, both a Latin-1 byte here and UTF-8 bytes on the next line come back as
  // "versão".
  server_.on("/sem-charset", ScriptedReply::Ok("vers\xe3o 4", "text/plain"));
  server_.on("/sem-charset-utf8", ScriptedReply::Ok("versão 5", "text/plain"));
  server_.on("/criado", ScriptedReply::Status(201, "Created", "Falha."));
  server_.on("/vazio", ScriptedReply::Status(204, "No Content"));
  server_.on("/desvio", ScriptedReply::Redirect(server_.url("/ok")));
  server_.on("/para-arquivo", ScriptedReply::Redirect("file:///etc/hostname"));
  server_.on("/ausente", ScriptedReply::Status(404, "Not Found", "nada aqui"));
  ScriptedReply old;
  // A raw reply sends an HTTP/1.0 status line verbatim, so the failure message can be checked to
  // keep the server's own version and reason text.
  old.raw = "HTTP/1.0 500 Erro Interno\r\nContent-Length: 0\r\n\r\n";
  server_.on("/antigo", old);

  struct Case {
    const char* path;
    std::optional<String> result; // or the failure's message
    String message;
  };
  // Among these cases, 200 and 204 answer with the body (empty for 204), and the redirect is
  // followed to /ok. 201 fails with its body as the message, while 404 and 500 fail with their
  // status line and ignore any body.
  const Case cases[] = {
      {"/ok", u"versão 2.0", u""},
      {"/latin", u"versão 3", u""},
      {"/sem-charset", u"versão 4", u""},
      {"/sem-charset-utf8", u"versão 5", u""},
      {"/criado", std::nullopt, u"Falha."},
      {"/vazio", u"", u""},
      {"/desvio", u"versão 2.0", u""},
      {"/ausente", std::nullopt, u"HTTP/1.1 404 Not Found"},
      {"/antigo", std::nullopt, u"HTTP/1.0 500 Erro Interno"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.result) {
      EXPECT_EQ(request(u"a=1", url(c.path)), *c.result);
      continue;
    }
    const auto failure = failureOf([&] { request(u"a=1", url(c.path)); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->className, u"Exception");
    EXPECT_EQ(failure->message, c.message);
  }
  // A redirect leaves http and https only to fail.
  const auto refused = failureOf([&] { request(u"a=1", url("/para-arquivo")); });
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->message.empty());
  EXPECT_EQ(server_.requests().size(), std::size(cases) + 1 + 1); // the redirect's own request counted
}

TEST_F(AutoUpdaterTest, TransportFailuresAndSilenceFailWithTheirOwnText) {
  ScriptedReply silent = ScriptedReply::Ok("tarde demais");
  // The reply is delayed 60s against a timeout of 200, so the request gives up first.
  silent.delay = 60s; // the server stops waiting when the test ends
  server_.on("/lento", silent);
  const String closed = u"http://127.0.0.1:" + IntToStr(test::closedLoopbackPort()) + u"/atualizar";

  for (const String& address : {url("/lento"), closed}) {
    SCOPED_TRACE(StringToUtf8(address));
    const auto failure = failureOf([&] { request(u"a=1", address, 200); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->className, u"Exception");
    // Only the class and a non-empty message are fixed here; the exact text of transport failures
    // is not.
    EXPECT_FALSE(failure->message.empty());
  }
}

// --- SendEmail, reports, kv5 and telemetry --------------------------------------------------------------------------

/// A certificate store whose ROOT trusts the test CA, in force for one test.
struct TrustingStore {
  // Points the platform's certificate store at a temporary folder and makes it trust the test CA.
  // The destructor body runs before the members are destroyed, so the root is reset before the
  // store folder is removed.
  TrustingStore() {
    platform::crypto::setCertStoreRoot(store.path());
    pki.trustIn(store.path());
  }
  ~TrustingStore() { platform::crypto::setCertStoreRoot({}); }
  test::TempDir store;
  test::TestPki pki;
};

TEST(GovMainServices, SendEmailHandsBothTextsToTheSender) {
  TrustingStore trust;
  test::TestPki& pki = trust.pki;
  // The SMTP server uses TLS with a certificate from the same test PKI that TrustingStore made
  // trusted, and login uses the server's own credentials.
  const test::SmtpServerOptions options = test::TlsServerOptions(pki.serverCertificate());
  test::SmtpTestServer server(options);
  test::TempDir files;
  WriteFileBytes(files / "nota.xml", "<NFe/>");
  TnvsEmail mail;
  mail.SetServidor(u"127.0.0.1");
  mail.SetPorta(server.port());
  mail.SetAutenticacao(true);
  mail.SetUsuario(Utf8ToString(options.user));
  mail.SetSenha(Utf8ToString(options.password));
  mail.SetEmailRemetente(u"nfe@empresa.com.br");
  mail.SetAssunto(u"NF-e 1");
  mail.SetTimeOut(5000);
  TnvsGovMain engine;

  // The arguments are the configured sender, the recipient and an attachment path. The server must
  // receive one message for that recipient, carrying a part named after the file's base name with
  // its exact bytes.
  engine.SendEmail(mail, u"cliente@exemplo.com.br", text(files / "nota.xml"));
  const auto messages = server.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rcptTos, std::vector<std::string>{"cliente@exemplo.com.br"});
  bool attached = false;
  for (const auto& part : messages[0].parts)
    attached = attached || (part.fileName == "nota.xml" && part.data == "<NFe/>");
  EXPECT_TRUE(attached);

  // The sender's own failure passes as it is, full stop included: the trim belongs to the COM boundary.
  const auto failure = failureOf([&] { engine.SendEmail(mail, u"", u""); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->className, u"EnvsEmail_CamposnullException");
  EXPECT_EQ(failure->message, u"o campo EmailDestinatario está vazio.");
  // The refused send never reached the server.
  EXPECT_EQ(server.messages().size(), 1u);
}

/// A printer that records which run was asked for and fails the way it is told to.
class RecordingPrint : public TnvsCustomGovPrint {
public:
  void Imprimir() override { run(u"Imprimir"); }
  void Visualizar() override { run(u"Visualizar"); }
  void Editar() override { run(u"Editar"); }
  void Exportar() override { run(u"Exportar"); }

  std::vector<String> runs;
  String failure;

private:
  // The run is recorded before the failure is thrown, so failed runs are counted too.
  void run(const String& aName) {
    runs.push_back(aName);
    if (!failure.empty())
      throw EnvsPrintRBException(failure);
  }
};

TEST(GovMainServices, EachReportOperationRunsItsOwnPrinterStep) {
  TnvsGovMain engine;
  RecordingPrint print;
  engine.PrintReport(print);
  engine.PreviewReport(print);
  engine.EditReport(print);
  engine.ExportReport(print);
  // Each engine operation calls exactly one printer method, in the order the operations were
  // called.
  EXPECT_EQ(print.runs, (std::vector<String>{u"Imprimir", u"Visualizar", u"Editar", u"Exportar"}));

  // The printer's failure passes as it is, trailing blanks and full stop included.
  print.failure = u"Impressora não encontrada. ";
  // A pointer-to-member loop runs each operation once more with the failure set: 4 successful runs
  // plus 4 failed runs give 8.
  for (void (TnvsGovMain::*operation)(TnvsCustomGovPrint&) :
       {&TnvsGovMain::PrintReport, &TnvsGovMain::PreviewReport, &TnvsGovMain::EditReport,
        &TnvsGovMain::ExportReport}) {
    const auto failure = failureOf([&] { (engine.*operation)(print); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->className, u"EnvsPrintRBException");
    EXPECT_EQ(failure->message, u"Impressora não encontrada. ");
  }
  EXPECT_EQ(print.runs.size(), 8u);

  // The real printer without data sources refuses every run with its own text.
  TnvsCustomGovPrint real;
  // A printer with no data sources set refuses the run.
  const auto failure = failureOf([&] { engine.ExportReport(real); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->className, u"EnvsPrintRBException");
  EXPECT_EQ(failure->message, u"A propriedade DataSources está vazia");
}

TEST(GovMainServices, Kv5RoundTripsThroughTheEngine) {
  TnvsGovMain engine;
  const String kv5 = u"INCLUIRNOTA\r\nDescrição=Pão de açúcar\r\nurl=http://x/?a=1\r\nINCLUIRITEM\r\n"
                     u"codigo=1\r\nSALVARITEM\r\nSALVARNOTA\r\n";
  const String json = engine.Kv5ToJson(kv5);
  EXPECT_EQ(json, u"{\"INCLUIRNOTA\":[{\"Descrição\":\"Pão de açúcar\",\"url\":\"http://x/?a=1\","
                  u"\"INCLUIRITEM\":[{\"codigo\":\"1\"}]}]}");
  // Converting back restores the same text, including the CRLF breaks and the closing commands.
  EXPECT_EQ(engine.JsonToKv5(json), kv5);
  EXPECT_EQ(engine.Kv5ToJson(engine.JsonToKv5(json)), json);

  // Truncated JSON is refused with a plain Exception.
  const auto failure = failureOf([&] { engine.JsonToKv5(u"{\"a\":"); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->className, u"Exception");
  EXPECT_EQ(failure->message, u"Json inválido");
}

TEST(GovMainServices, TelemetryAcceptsAnythingAndDoesNothing) {
  TnvsGovMain engine;
  const String any = u"qualquer \"coisa\"";
  const String none;
  // The inputs include malformed XML and XPath, an odd exception class name and non-numeric text,
  // and none of the calls may throw.
  EXPECT_NO_THROW({
    engine.TelemetryPageView(any, none, any, none, any, none);
    engine.TelemetryEvent(any, any, any, any, any, any, none);
    engine.TelemetryPing(any, any, any, any, any, any, any, any, any);
    engine.TelemetryTiming(any, any, any, any, any, any, any, u"x", any, any, any);
    engine.TelemetryTimingObs(none, none, none, none, none, none, none, none, none, none, none, none);
    engine.TelemetryCommunicationResult(any, any, any, any, any, any, any, u"999", any, any, any);
    engine.TelemetryCommunicationResultXpath(any, any, any, any, any, any, any, u"<a", u"//[", any, any);
    engine.TelemetryException(any, any, any, any, any, any, any, u"EAccessViolation", any, any, any);
    engine.TelemetryGenericHit(any, any, any, any, any, any, any, any, any, any, any, any, any);
    engine.TelemetrySystemMachine(any, any, any, any, any);
    engine.TelemetryDataBaseInfo(any, any, any, any, any, any, any, any, any);
  });
}

} // namespace
} // namespace nvs
