// The e-mail sender against a real SMTP server (aiosmtpd on 127.0.0.1): what arrives, the progress lines in
// order, the attempts, and each failure with its text; plus the sender-name rules and the field checks.
#include "lib/transport/nvsMailer.h"

#include "platform/crypto/CertStore.h"
#include "support/SmtpTestServer.h"
#include "support/TempDir.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

namespace nvs {
namespace {

using test::SmtpServerOptions;
using test::SmtpTestServer;

// The progress lines the sender emits, in the order the tests expect them.
const String kCarregandoConfig = u"Carregando configurações do Servidor e Usuário.";
const String kCarregandoAnexos = u"Carregando Anexos.";
const String kConexaoOk = u"Conexão com servidor estabelecida com sucesso.";
const String kEnviando = u"Enviando Email.";
const String kEnviado = u"E-mail enviado com sucesso.";
const String kEncerrando = u"Encerrando conexão com Servidor.";
// The line for connection attempt n, one per connection opened.
String iniciando(int n) {
  return u"Iniciando conexão com Servidor tentativa: " + IntToStr(n) + u".";
}
// The line for send attempt n over an open connection.
String tentativa(int n) {
  return u"Tentativa de envio de e-mail - " + IntToStr(n);
}

/// Runs aAction and gives the class name and message of what it raised (nothing when it raised nothing).
std::optional<CaughtException> raised(const std::function<void()>& aAction) {
  // Only errors derived from std::exception are caught; others leave the test.
  try {
    aAction();
  } catch (const std::exception&) {
    return DescribeException(std::current_exception());
  }
  return std::nullopt;
}

// Each test gets its own certificate store whose trust holds pki_'s CA. It is set up in the
// constructor so it is in place before any sender connects, and reset in the destructor because
// the store root is process-wide.
class MailerTest : public ::testing::Test {
protected:
  MailerTest() {
    // Members are initialised before this body runs, so pki_ and the server certificate already
    // exist here.
    platform::crypto::setCertStoreRoot(store_.path());
    pki_.trustIn(store_.path());
  }
  ~MailerTest() override { platform::crypto::setCertStoreRoot({}); }

  // TLS options for a test server that presents a certificate signed by pki_'s CA.
  SmtpServerOptions serverOptions() const { return test::TlsServerOptions(serverCertificate_); }
  /// A sender set up as a host would: server, login, TLS through Autenticacao, and the progress recorded.
  void configure(TnvsEmail& aMail, const SmtpTestServer& aServer, const SmtpServerOptions& aOptions) {
    aMail.SetServidor(u"127.0.0.1");
    // The test server's own port, so the defaulting of port 0 plays no part.
    aMail.SetPorta(aServer.port());
    aMail.SetAutenticacao(true);
    aMail.SetUsuario(Utf8ToString(aOptions.user));
    aMail.SetSenha(Utf8ToString(aOptions.password));
    aMail.SetEmailRemetente(u"Empresa Emissora <nfe@empresa.com.br>");
    aMail.SetAssunto(u"NF-e 1234");
    aMail.SetMensagem(u"Segue a nota.");
    // 5000 instead of the default 15000 keeps failing tests short.
    aMail.SetTimeOut(5000);
    // Progress is collected so it can be compared with the expected line sequences.
    aMail.SetOnProgress([this](const String& aLine) { progress_.push_back(aLine); });
  }

  test::TempDir store_; // the certificate store whose ROOT trusts the test CA
  test::TestPki pki_;
  // Issued once per test, after pki_ in member order.
  platform::crypto::Certificate serverCertificate_ = pki_.serverCertificate();
  std::vector<String> progress_;
  // Directory for attachment files.
  test::TempDir files_;
};

TEST(MailerSettings, StartsWithTheDocumentedDefaults) {
  TnvsEmail mail;
  EXPECT_EQ(mail.TimeOut(), 15000);
  EXPECT_EQ(mail.QtdeTentativasEmail(), 3);
  // TLS is required by default, so a plain server fails unless the settings change.
  EXPECT_EQ(mail.UseTLS(), TIdUseTLS::utUseRequireTLS);
  // Port 0 lets the sender pick the port from Autenticacao, as tested further down.
  EXPECT_EQ(mail.Porta(), 0);
  EXPECT_FALSE(mail.Autenticacao());
  EXPECT_FALSE(mail.isContentHTML());
  EXPECT_FALSE(mail.UseSecureBlackBox());
  EXPECT_TRUE(mail.EmailRemetente().empty());
  EXPECT_EQ(mail.CCList().Count(), 0);
}

TEST(MailerSettings, SplitsTheSenderIntoNameAndAddress) {
  // A bare address serves as both name and address. "<Name>address" and "Name <address>" both
  // split. Leading and trailing blanks, and the quotes around a name, are dropped.
  const struct {
    String written;
    String apelido;
    String address;
  } cases[] = {
      {u"nfe@empresa.com.br", u"nfe@empresa.com.br", u"nfe@empresa.com.br"},
      {u"<Empresa>nfe@empresa.com.br", u"Empresa", u"nfe@empresa.com.br"},
      {u"   <Empresa>nfe@empresa.com.br", u"Empresa", u"nfe@empresa.com.br"},
      // The standard form gives its address (the name and the brackets are not taken for the address).
      {u"Empresa <nfe@empresa.com.br>", u"Empresa", u"nfe@empresa.com.br"},
      {u"\"Empresa, Filial\" <nfe@empresa.com.br>  ", u"Empresa, Filial", u"nfe@empresa.com.br"},
      // Text on both sides of the brackets keeps the original reading.
      {u"Empresa <x> nfe@empresa.com.br", u"x> nfe@empresa.com.br", u" nfe@empresa.com.br"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.written));
    TnvsEmail mail;
    mail.SetEmailRemetente(c.written);
    // Apelido is the name part; EmailRemetente reads back only the address.
    EXPECT_EQ(mail.Apelido(), c.apelido);
    EXPECT_EQ(mail.EmailRemetente(), c.address);
  }
}

TEST(MailerSettings, RefusesAnUnclosedNameAndKeepsTheEarlierSender) {
  TnvsEmail mail;
  mail.SetEmailRemetente(u"<Empresa>nfe@empresa.com.br");
  // An opening '<' with no closing one is refused.
  const auto error = raised([&] { mail.SetEmailRemetente(u"<Empresa nfe@empresa.com.br"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->className, u"EnvsEmail_ApelidoException");
  EXPECT_EQ(error->message,
            u"O Apelido para o Remetente não foi informado corretamente. Utilize como o exemplo: "
            u"<Apelido>fulano@empresa.com.br");
  // The refused value changes nothing: the earlier name and address stay.
  EXPECT_EQ(mail.Apelido(), u"Empresa");
  EXPECT_EQ(mail.EmailRemetente(), u"nfe@empresa.com.br");
}

TEST(MailerSettings, CopyListsTakeTheirDelimitedText) {
  // Blanks split unquoted text just as commas do, and blanks around commas are dropped. ';' is
  // kept as text, a trailing comma leaves an empty item, and empty text gives no items. Quotes
  // keep a name with blanks in one item and come back in the read-back text.
  const struct {
    String written;
    std::vector<String> items;
    String readBack;
  } cases[] = {
      {u"a@b.com, c@d.com", {u"a@b.com", u"c@d.com"}, u"a@b.com,c@d.com"},
      {u"a@b.com c@d.com", {u"a@b.com", u"c@d.com"}, u"a@b.com,c@d.com"},
      {u"a@b.com;c@d.com", {u"a@b.com;c@d.com"}, u"a@b.com;c@d.com"},
      {u"a@b.com; c@d.com", {u"a@b.com;", u"c@d.com"}, u"a@b.com;,c@d.com"},
      {u"a@b.com,", {u"a@b.com", u""}, u"a@b.com,"},
      {u"", {}, u""},
      {u"\"Fulano <a@b.com>\",c@d.com", {u"Fulano <a@b.com>", u"c@d.com"}, u"\"Fulano <a@b.com>\",c@d.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.written));
    TnvsEmail mail;
    // Comma is the delimiter, though blanks also split, as the cases show.
    mail.CCList().SetDelimiter(u',');
    mail.CCList().SetDelimitedText(c.written);
    std::vector<String> items;
    for (int i = 0; i < mail.CCList().Count(); ++i)
      items.push_back(mail.CCList().Strings(i));
    EXPECT_EQ(items, c.items);
    // Read-back joins the items with the delimiter, quoting only items that need it.
    EXPECT_EQ(mail.CCList().DelimitedText(), c.readBack);
  }
}

TEST_F(MailerTest, ChecksRecipientsBeforeAnythingElse) {
  TnvsEmail mail;
  mail.SetOnProgress([this](const String& aLine) { progress_.push_back(aLine); });
  // A To argument of only blanks, with empty copy lists, counts as no recipient. The check runs
  // before any progress line.
  auto error = raised([&] { mail.Enviar(u"  ", u""); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->className, u"EnvsEmail_CamposnullException");
  EXPECT_EQ(error->message, u"o campo EmailDestinatario está vazio.");
  EXPECT_TRUE(progress_.empty());

  // A blind copy alone is a recipient; the server settings are checked next, inside the send.
  mail.BCCList().Add(u"oculto@exemplo.com.br");
  error = raised([&] { mail.Enviar(u"", u""); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->className, u"EnvsEmail_EnviarEmailException");
  EXPECT_EQ(error->message, u"Servidor (STMP) não informado");
  // The failure is raised inside the send, after the config line, and the closing line is still
  // emitted.
  EXPECT_EQ(progress_, (std::vector<String>{kCarregandoConfig, kEncerrando}));

  // The UseSecureBlackBox path also requires a sender address, which this object never got.
  mail.SetUseSecureBlackBox(true);
  error = raised([&] { mail.Enviar(u"a@b.com", u""); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->className, u"EnvsEmail_CamposnullException");
  EXPECT_EQ(error->message, u"o campo EmailRemetente está vazio.");
}

TEST_F(MailerTest, RequiresServerUserAndPassword) {
  // The cases run in the order server, user, password. In each, that field is missing or only
  // blanks while the earlier ones are given, and the message names it.
  const struct {
    String servidor, usuario, senha, message;
  } cases[] = {
      {u" ", u"u", u"s", u"Servidor (STMP) não informado"},
      {u"127.0.0.1", u"", u"s", u"Usuário do Email não informado"},
      {u"127.0.0.1", u"u", u"\t", u"Senha do Email não informada"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.message));
    TnvsEmail mail; // Autenticacao off: the login is still required on this path
    mail.SetServidor(c.servidor);
    mail.SetUsuario(c.usuario);
    mail.SetSenha(c.senha);
    const auto error = raised([&] { mail.Enviar(u"a@b.com", u""); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->className, u"EnvsEmail_EnviarEmailException");
    EXPECT_EQ(error->message, c.message);
  }
}

TEST_F(MailerTest, DeliversAttachmentsSubjectCopiesAndBlindCopies) {
  const SmtpServerOptions options = serverOptions();
  SmtpTestServer server(options);
  TnvsEmail mail;
  configure(mail, server, options);
  // A subject outside ASCII, which must arrive decoded and unchanged.
  mail.SetAssunto(u"Emissão da NF-e nº 1234 — autorização concluída com êxito, João");
  // A line holding only ".": in SMTP data that line would end the message unless escaped, so the
  // part comparison below shows it survived.
  mail.SetMensagem(u"Prezado cliente,\r\nsegue a nota fiscal eletrônica.\r\n.\r\nAtenciosamente");
  // The quoted entry keeps its name and address together as one copy.
  mail.CCList().SetDelimitedText(u"copia1@exemplo.com.br, \"Contador <copia2@exemplo.com.br>\"");
  mail.BCCList().Add(u"oculto@exemplo.com.br");

  std::string binary;
  // 100000 bytes from a fixed formula, so the attachment holds non-text bytes that base64 must
  // carry through unchanged.
  for (int i = 0; i < 100000; ++i)
    binary += static_cast<char>((i * 131) ^ (i >> 7));
  const Bytes xml = "<?xml version=\"1.0\"?>\n<NFe>ação</NFe>\n";
  test::WriteFileBytes(files_ / "nota.xml", xml);
  test::WriteFileBytes(files_ / "danfe.pdf", binary);
  // Recipients are separated by ';', and attachments by CRLF with the directory text as prefix.
  mail.Enviar(u"Cliente <cliente@exemplo.com.br>; outro@exemplo.com.br",
              files_.text() + u"nota.xml\r\n" + files_.text() + u"danfe.pdf\r\n");

  // One connection and one send attempt.
  EXPECT_EQ(progress_, (std::vector<String>{kCarregandoConfig, kCarregandoAnexos, iniciando(1), kConexaoOk,
                                            kEnviando, tentativa(1), kEnviado, kEncerrando}));
  const auto mails = server.messages();
  ASSERT_EQ(mails.size(), 1u);
  const test::ReceivedMail& m = mails[0];
  EXPECT_TRUE(m.tls);
  EXPECT_EQ(m.login, options.user);
  EXPECT_TRUE(m.defects.empty());
  EXPECT_EQ(m.subject, "Emissão da NF-e nº 1234 — autorização concluída com êxito, João");
  // The envelope sender is the bare address, while the From header keeps the name.
  EXPECT_EQ(m.mailFrom, "nfe@empresa.com.br");
  EXPECT_EQ(m.from, "Empresa Emissora <nfe@empresa.com.br>");
  // The ';'-separated To text arrives as a comma-separated header.
  EXPECT_EQ(m.to, "Cliente <cliente@exemplo.com.br>, outro@exemplo.com.br");
  EXPECT_EQ(m.cc, "copia1@exemplo.com.br, Contador <copia2@exemplo.com.br>");
  // The blind copy goes only through the envelope: there is no header and no trace in the raw
  // message, yet it is the last envelope recipient.
  EXPECT_FALSE(m.hasBccHeader);
  EXPECT_EQ(m.raw.find("oculto@"), std::string::npos);
  EXPECT_EQ(m.rcptTos, (std::vector<std::string>{"cliente@exemplo.com.br", "outro@exemplo.com.br",
                                                 "copia1@exemplo.com.br", "copia2@exemplo.com.br",
                                                 "oculto@exemplo.com.br"}));
  EXPECT_FALSE(m.date.empty());
  // The Message-ID uses the sender's domain.
  EXPECT_NE(m.messageId.find("@empresa.com.br>"), std::string::npos);

  EXPECT_EQ(m.contentType, "multipart/mixed");
  ASSERT_EQ(m.parts.size(), 3u);
  EXPECT_EQ(m.parts[0].contentType, "text/plain");
  // The body fits Latin-1, so it is sent in iso-8859-1 and compared with its ANSI bytes plus CRLF.
  EXPECT_EQ(m.parts[0].charset, "iso-8859-1");
  EXPECT_EQ(m.parts[0].data, StringToAnsi(mail.Mensagem()) + "\r\n");
  EXPECT_EQ(m.parts[1].fileName, "nota.xml");
  EXPECT_EQ(m.parts[1].disposition, "attachment");
  EXPECT_EQ(m.parts[1].transferEncoding, "base64");
  EXPECT_EQ(m.parts[1].data, xml);
  EXPECT_EQ(m.parts[2].fileName, "danfe.pdf");
  EXPECT_EQ(m.parts[2].data, binary);
}

TEST_F(MailerTest, SendsABodyOutsideLatin1InUtf8) {
  const SmtpServerOptions options = serverOptions();
  SmtpTestServer server(options);
  TnvsEmail mail;
  configure(mail, server, options);
  // The euro sign, the em dash and the curly quotes fall outside Latin-1, so the body is sent in
  // UTF-8 instead.
  mail.SetMensagem(u"Total: \u20ac 10,00 \u2014 “nota” emitida");
  mail.Enviar(u"cliente@exemplo.com.br", u"");
  const auto mails = server.messages();
  ASSERT_EQ(mails.size(), 1u);
  ASSERT_EQ(mails[0].parts.size(), 1u);
  EXPECT_EQ(mails[0].parts[0].charset, "utf-8");
  EXPECT_EQ(mails[0].parts[0].data, StringToUtf8(mail.Mensagem()) + "\r\n");
}

TEST_F(MailerTest, SendsAnHtmlBodyAsAMultipartMessage) {
  const SmtpServerOptions options = serverOptions();
  SmtpTestServer server(options);
  TnvsEmail mail;
  configure(mail, server, options);
  mail.SetisContentHTML(true);
  mail.SetMensagem(u"<html><body><p>Nota fiscal eletrônica emitida.</p></body></html>");
  // The "<Name>address" sender form, with an accented name.
  mail.SetEmailRemetente(u"<José da Silva>jose@empresa.com.br");
  mail.Enviar(u"cliente@exemplo.com.br", u"");
  const auto mails = server.messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].contentType, "multipart/mixed");
  // The top-level header mentions UTF-8, while the HTML part below is declared iso-8859-1.
  EXPECT_NE(mails[0].contentTypeHeader.find("UTF-8"), std::string::npos) << mails[0].contentTypeHeader;
  EXPECT_EQ(mails[0].from, "José da Silva <jose@empresa.com.br>");
  ASSERT_EQ(mails[0].parts.size(), 1u);
  EXPECT_EQ(mails[0].parts[0].contentType, "text/html");
  EXPECT_EQ(mails[0].parts[0].charset, "iso-8859-1");
  // Decoded from ANSI, the part equals the message plus CRLF.
  EXPECT_EQ(AnsiToString(mails[0].parts[0].data), mail.Mensagem() + u"\r\n");
}

TEST_F(MailerTest, StopsAtOnceOnlyWhenTheServerSaysTheCredentialsAreWrong) {
  // Only the "Username and Password not accepted" reply stops after one attempt. Another 535 text
  // is retried up to the default of three.
  const struct {
    const char* reply;
    int attempts;
  } cases[] = {{"535 5.7.8 Username and Password not accepted", 1},
               {"535 5.7.8 Authentication credentials invalid", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    SmtpServerOptions options = serverOptions();
    // The server answers every login with this reply.
    options.authFailure = c.reply;
    SmtpTestServer server(options);
    TnvsEmail mail;
    progress_.clear();
    configure(mail, server, options);
    mail.SetSenha(u"senha-errada");
    const auto error = raised([&] { mail.Enviar(u"cliente@exemplo.com.br", u""); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->className, u"EnvsEmail_EnviarEmailException");
    // The error message is the server's reply text.
    EXPECT_EQ(error->message, Utf8ToString(c.reply));
    // The connection-established line never appears, since each attempt fails at login.
    std::vector<String> expected{kCarregandoConfig, kCarregandoAnexos};
    for (int n = 1; n <= c.attempts; ++n)
      expected.push_back(iniciando(n));
    expected.push_back(kEncerrando);
    EXPECT_EQ(progress_, expected);
    EXPECT_EQ(server.authAttempts(), std::vector<std::string>(c.attempts, "LOGIN refused"));
    // One connection per attempt.
    EXPECT_EQ(server.connections(), c.attempts);
    EXPECT_TRUE(server.messages().empty());
  }
}

TEST_F(MailerTest, FailsWithoutStartTlsAndWithAnUntrustedServer) {
  SmtpServerOptions noTls = serverOptions();
  // The server never offers STARTTLS, while TLS is required by default.
  noTls.offerStartTls = false;
  SmtpTestServer plain(noTls);
  TnvsEmail mail;
  configure(mail, plain, noTls);
  auto error = raised([&] { mail.Enviar(u"cliente@exemplo.com.br", u""); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->className, u"EnvsEmail_EnviarEmailException");
  EXPECT_EQ(error->message, u"The server 127.0.0.1:" + IntToStr(plain.port()) +
                                u" does not offer STARTTLS, and TLS is required");
  // Three connections: the refusal is retried like other failures.
  EXPECT_EQ(plain.connections(), 3);

  // STARTTLS "if offered" goes on in clear, but the password is never sent that way.
  progress_.clear();
  // Explicit TLS lets the session go on without STARTTLS, but the sender will not send the
  // password, so the failure comes before any login.
  mail.SetUseTLS(TIdUseTLS::utUseExplicitTLS);
  error = raised([&] { mail.Enviar(u"cliente@exemplo.com.br", u""); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, u"The password is not sent to 127.0.0.1:" + IntToStr(plain.port()) +
                                u" over a connection without TLS");
  EXPECT_TRUE(plain.authAttempts().empty());

  // A server certificate from a CA that the store does not trust.
  const test::TestPki other("Another Test CA");
  const SmtpServerOptions options = test::TlsServerOptions(other.serverCertificate());
  SmtpTestServer server(options);
  TnvsEmail untrusting;
  configure(untrusting, server, options);
  error = raised([&] { untrusting.Enviar(u"cliente@exemplo.com.br", u""); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->className, u"EnvsEmail_EnviarEmailException");
  EXPECT_EQ(error->message, u"The certificate of 127.0.0.1:" + IntToStr(server.port()) +
                                u" could not be verified: unable to get local issuer certificate");
  // Verification failed before any login was tried.
  EXPECT_TRUE(server.authAttempts().empty());
}

TEST_F(MailerTest, RepeatsTheSendAndReadsAttachmentsEachTime) {
  SmtpServerOptions options = serverOptions();
  // The first DATA is refused, once.
  options.failDataTimes = 1;
  SmtpTestServer server(options);
  TnvsEmail mail;
  configure(mail, server, options);
  test::WriteFileBytes(files_ / "a.txt", "anexo");
  mail.Enviar(u"cliente@exemplo.com.br", files_.text() + u"a.txt");
  // One connection line and two send attempts: the retry reuses the connection.
  EXPECT_EQ(progress_, (std::vector<String>{kCarregandoConfig, kCarregandoAnexos, iniciando(1), kConexaoOk,
                                            kEnviando, tentativa(1), tentativa(2), kEnviado, kEncerrando}));
  EXPECT_EQ(server.messages().size(), 1u);

  progress_.clear();
  // A missing attachment gets past the loading step and fails at each of the three send attempts,
  // since the files are read at send time.
  const auto error = raised([&] { mail.Enviar(u"cliente@exemplo.com.br", files_.text() + u"falta.pdf"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->className, u"EnvsEmail_EnviarEmailException");
  EXPECT_EQ(error->message,
            u"Cannot open file \"" + files_.text() + u"falta.pdf\". No such file or directory");
  EXPECT_EQ(progress_,
            (std::vector<String>{kCarregandoConfig, kCarregandoAnexos, iniciando(1), kConexaoOk, kEnviando,
                                 tentativa(1), tentativa(2), tentativa(3), kEncerrando}));
}

// A server that closes the session right after EHLO: each later attempt opens a fresh connection, so the
// caller sees what really happened rather than a complaint about the dead session, and a server that comes
// back gets the message.
TEST_F(MailerTest, EachSendAttemptAfterAFailureStartsAFreshSession) {
  const struct {
    bool secureBlackbox;
    int drops;
    bool delivered;
  } cases[] = {{false, 99, false}, {false, 1, true}, {true, 99, false}, {true, 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.secureBlackbox ? "second path" : "first path") + ", drops " +
                 std::to_string(c.drops));
    SmtpServerOptions options;
    options.tls = SmtpServerOptions::Tls::None;
    options.authRequired = false;
    options.dropAfterEhlo = c.drops;
    SmtpTestServer server(options);
    TnvsEmail mail;
    progress_.clear();
    configure(mail, server, options);
    mail.SetAutenticacao(false);
    mail.SetUseSecureBlackBox(c.secureBlackbox);
    const auto error = raised([&] { mail.Enviar(u"cliente@exemplo.com.br", u""); });
    // Delivered cases need min(drops, 3) + 1 connections, so 1 drop gives 2 and 2 drops give 3.
    // Failures use all three.
    const int attempts = c.delivered ? std::min(c.drops, 3) + 1 : 3;
    EXPECT_EQ(server.connections(), attempts);
    if (c.delivered) {
      EXPECT_FALSE(error);
      EXPECT_EQ(server.messages().size(), 1u);
    } else {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->className, u"EnvsEmail_EnviarEmailException");
      // The reported text names the closed connection, which is the real cause.
      EXPECT_EQ(error->message, u"The server 127.0.0.1:" + IntToStr(server.port()) + u" closed the connection");
      EXPECT_TRUE(server.messages().empty());
    }
    // One progress line per send attempt, each of them on its own connection.
    EXPECT_EQ(std::count_if(progress_.begin(), progress_.end(),
                            [](const String& aLine) { return StartsText(u"Tentativa de envio", aLine); }),
              attempts);
  }
}

TEST_F(MailerTest, WithoutAuthenticationSendsInClearAndNeverLogsIn) {
  SmtpServerOptions options;
  options.tls = SmtpServerOptions::Tls::None;
  options.authRequired = false;
  SmtpTestServer server(options);
  TnvsEmail mail;
  configure(mail, server, options);
  // With Autenticacao off, the send goes on in clear even with UseTLS at its default, and no login
  // is made.
  mail.SetAutenticacao(false);
  mail.Enviar(u"cliente@exemplo.com.br", u"");
  ASSERT_EQ(server.messages().size(), 1u);
  EXPECT_FALSE(server.messages()[0].tls);
  EXPECT_TRUE(server.authAttempts().empty());
}

TEST_F(MailerTest, NoAttemptsMeansNoConnection) {
  const SmtpServerOptions options = serverOptions();
  SmtpTestServer server(options);
  TnvsEmail mail;
  configure(mail, server, options);
  // Zero attempts give the config and attachment lines, then the closing line, with no connection
  // and no error.
  mail.SetQtdeTentativasEmail(0);
  mail.Enviar(u"cliente@exemplo.com.br", u"");
  EXPECT_EQ(progress_, (std::vector<String>{kCarregandoConfig, kCarregandoAnexos, kEncerrando}));
  EXPECT_EQ(server.connections(), 0);
}

bool portAnswers(uint16_t aPort) {
  // A plain TCP connect to loopback; the result is true only if something accepts it.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(aPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return open;
}

TEST_F(MailerTest, PortZeroMeans465WithAuthenticationAnd25Without) {
  // Skipped when something already listens, since the test needs both ports refused.
  if (portAnswers(25) || portAnswers(465))
    GTEST_SKIP() << "a local mail server listens on 25 or 465";
  // true expects port 465 and false expects 25. User and password are set because they are
  // required even without Autenticacao.
  for (const bool autenticacao : {true, false}) {
    SCOPED_TRACE(autenticacao);
    TnvsEmail mail;
    mail.SetServidor(u"127.0.0.1");
    mail.SetUsuario(u"u");
    mail.SetSenha(u"s");
    mail.SetAutenticacao(autenticacao);
    progress_.clear();
    mail.SetOnProgress([this](const String& aLine) { progress_.push_back(aLine); });
    const auto error = raised([&] { mail.Enviar(u"a@b.com", u""); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, u"Could not connect to 127.0.0.1:" + String(autenticacao ? u"465" : u"25") +
                                  u": Connection refused");
    // Three connection attempts, each refused, then the closing line.
    EXPECT_EQ(progress_, (std::vector<String>{kCarregandoConfig, kCarregandoAnexos, iniciando(1),
                                              iniciando(2), iniciando(3), kEncerrando}));
  }
}

TEST_F(MailerTest, SecureBlackboxPathSendsWithItsOwnMessageShape) {
  SmtpServerOptions options = serverOptions();
  // The server offers CRAM-MD5, which this path uses for its login.
  options.cramMd5 = true;
  SmtpTestServer server(options);
  TnvsEmail mail;
  configure(mail, server, options);
  mail.SetUseSecureBlackBox(true);
  mail.CCList().Add(u"copia@exemplo.com.br");
  mail.BCCList().Add(u"oculto@exemplo.com.br");
  test::WriteFileBytes(files_ / "nota.xml", "<NFe/>");
  mail.Enviar(u"a@exemplo.com.br,b@exemplo.com.br", files_.text() + u"nota.xml");

  // This path emits fewer lines: no connection, sending or closing line.
  EXPECT_EQ(progress_, (std::vector<String>{kCarregandoConfig, kCarregandoAnexos, tentativa(1), kEnviado}));
  EXPECT_EQ(server.authAttempts(), std::vector<std::string>{"CRAM-MD5 ok"});
  const auto mails = server.messages();
  ASSERT_EQ(mails.size(), 1u);
  // Here the envelope order is To, then the blind copy, then the copy.
  EXPECT_EQ(mails[0].rcptTos, (std::vector<std::string>{"a@exemplo.com.br", "b@exemplo.com.br",
                                                        "oculto@exemplo.com.br", "copia@exemplo.com.br"}));
  EXPECT_FALSE(mails[0].hasBccHeader);
  ASSERT_EQ(mails[0].parts.size(), 2u);
  // Attachments go as application/octet-stream.
  EXPECT_EQ(mails[0].parts[1].contentType, "application/octet-stream");
  EXPECT_EQ(mails[0].parts[1].fileName, "nota.xml");
  EXPECT_EQ(mails[0].parts[1].data, "<NFe/>");

  // Recipients split at "," when there is one, else at ";"; the pieces are not trimmed.
  const struct {
    String written;
    std::vector<String> split;
  } cases[] = {
      {u"a,b;c", {u"a", u"b;c"}}, {u" a;b ", {u"a", u"b"}}, {u"a, b", {u"a", u" b"}}, {u"a", {u"a"}}};
  // " a;b " shows that the whole text is trimmed first, while "a, b" shows that the pieces are
  // not.
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.written));
    mail.SetPorta(1); // nothing listens there: the split is done before connecting
    EXPECT_TRUE(raised([&] { mail.Enviar(c.written, u""); }));
    std::vector<String> split;
    // SBBDestList holds the split even though the send failed.
    for (int i = 0; i < mail.SBBDestList().Count(); ++i)
      split.push_back(mail.SBBDestList().Strings(i));
    EXPECT_EQ(split, c.split);
  }
}

} // namespace
} // namespace nvs
