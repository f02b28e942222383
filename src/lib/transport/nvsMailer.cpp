// The e-mail sender: settings, the sender's display name, the recipient lists and the two send paths with
// their attempts and progress lines. Every failure while sending reaches the caller as one exception class.
#include "lib/transport/nvsMailer.h"

#include "lib/core/detail/fileio.h"

#include "platform/crypto/SecretBytes.h"
#include "platform/smtp/MimeMessage.h"
#include "platform/smtp/SmtpClient.h"

#include <algorithm>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <vector>

namespace nvs {
namespace {

namespace smtp = platform::smtp;

constexpr char16_t kMsgCarregandoConfiguracoes[] = u"Carregando configurações do Servidor e Usuário.";
constexpr char16_t kMsgCarregandoAnexos[] = u"Carregando Anexos.";
constexpr char16_t kMsgIniciandoConexao[] = u"Iniciando conexão com Servidor tentativa: %d.";
constexpr char16_t kMsgConexaoEstabelecida[] = u"Conexão com servidor estabelecida com sucesso.";
constexpr char16_t kMsgEnviandoEmail[] = u"Enviando Email.";
constexpr char16_t kMsgTentativaEnvio[] = u"Tentativa de envio de e-mail - %d";
constexpr char16_t kMsgEmailEnviado[] = u"E-mail enviado com sucesso.";
constexpr char16_t kMsgEncerrando[] = u"Encerrando conexão com Servidor.";
// A login refused with these words will be refused again: the attempts stop at once.
constexpr char16_t kCredentialsRefused[] = u"Username and Password not accepted";

struct ExampleAddress {
  std::mutex lock;
  String value = u"fulano@empresa.com.br";
};

ExampleAddress& exampleAddress() {
  static ExampleAddress value;
  return value;
}

/// The body in ISO-8859-1 when every character fits, as mail readers have always been sent; otherwise in
/// UTF-8, so that a euro sign or a typographic dash pasted into the message is not lost.
void setBodyText(smtp::MimeMessage& aMessage, StringView aText) {
  const bool latin1 = std::all_of(aText.begin(), aText.end(), [](char16_t c) { return c <= 0xFF; });
  if (!latin1) {
    aMessage.bodyCharset = "UTF-8";
    aMessage.body = StringToUtf8(aText);
    return;
  }
  aMessage.bodyCharset = "ISO-8859-1";
  aMessage.body.assign(aText.begin(), aText.end());  // each character is its own Latin-1 byte
}

String unquoted(const String& aText) {
  if (aText.size() >= 2 && aText.front() == u'"' && aText.back() == u'"')
    return aText.substr(1, aText.size() - 2);
  return aText;
}

/// One entry of an address list: "Name <address>", "\"Name, Inc.\" <address>" or a bare address.
smtp::MailAddress parseMailbox(const String& aItem) {
  const std::size_t open = aItem.find(u'<');
  const std::size_t close = open == String::npos ? String::npos : aItem.find(u'>', open);
  if (close == String::npos)
    return {"", StringToUtf8(Trim(aItem))};
  return {StringToUtf8(Trim(unquoted(Trim(aItem.substr(0, open))))),
          StringToUtf8(Trim(aItem.substr(open + 1, close - open - 1)))};
}

/// An address list as callers write it: entries separated by "," or ";" outside quotes and angle brackets;
/// empty entries are skipped.
std::vector<smtp::MailAddress> parseAddressList(const String& aText) {
  std::vector<smtp::MailAddress> list;
  String item;
  bool quoted = false;
  bool bracketed = false;
  auto flush = [&] {
    if (!Trim(item).empty())
      list.push_back(parseMailbox(item));
    item.clear();
  };
  for (char16_t c : aText) {
    if (c == u'"' && !bracketed)
      quoted = !quoted;
    else if (c == u'<' && !quoted)
      bracketed = true;
    else if (c == u'>' && !quoted)
      bracketed = false;
    if ((c == u',' || c == u';') && !quoted && !bracketed) {
      flush();
      continue;
    }
    item += c;
  }
  flush();
  return list;
}

/// A list's trimmed text with its line breaks turned into ",", the form the message headers take.
String joinedLines(const TnvsMailList& aList) {
  return StringReplace(Trim(aList.Text()), u"\r\n", u",");
}

std::vector<String> attachmentLines(const String& aAnexos) {
  TStringList lines;
  lines.SetText(Trim(aAnexos));
  return {lines.begin(), lines.end()};
}

/// The whole file, read when the message is written, as the attachment's data.
smtp::MimeAttachment readAttachment(const String& aPath) {
  smtp::MimeAttachment attachment;
  attachment.data = detail::readWholeFile(aPath);
  const std::string path = StringToUtf8(aPath);
  attachment.fileName = path.substr(path.rfind('/') + 1); // npos + 1 is 0: no folder
  return attachment;
}

String messageOf(std::exception_ptr aError) {
  return DescribeException(aError).message;
}

smtp::TlsMode tlsModeOf(TIdUseTLS aUseTLS) {
  switch (aUseTLS) {
  case TIdUseTLS::utNoTLSSupport:
    return smtp::TlsMode::None;
  case TIdUseTLS::utUseImplicitTLS:
    return smtp::TlsMode::Implicit;
  case TIdUseTLS::utUseRequireTLS:
    return smtp::TlsMode::StartTlsRequired;
  case TIdUseTLS::utUseExplicitTLS:
    return smtp::TlsMode::StartTlsIfOffered;
  }
  return smtp::TlsMode::StartTlsRequired;
}

} // namespace

String TnvsMailList::DelimitedText() const {
  if (Count() == 1 && Strings(0).empty())
    return String(2, quoteChar_);
  String text;
  for (int32_t i = 0; i < Count(); ++i) {
    if (i > 0)
      text += delimiter_;
    const String& item = Strings(i);
    const bool quote = std::any_of(item.begin(), item.end(), [this](char16_t c) {
      return c == delimiter_ || c == quoteChar_ || (c >= 1 && c <= 32);
    });
    if (!quote) {
      text += item;
      continue;
    }
    text += quoteChar_;
    for (char16_t c : item) {
      if (c == quoteChar_)
        text += quoteChar_;
      text += c;
    }
    text += quoteChar_;
  }
  return text;
}

void TnvsMailList::SetDelimitedText(StringView aText) {
  Clear();
  auto isBlank = [](char16_t c) { return c >= 1 && c <= 32; };
  // A NUL ends the text (hosts that build it with character pointers see nothing after it either).
  const std::size_t size = std::min(aText.size(), aText.find(u'\0'));
  std::size_t at = 0;
  auto skipBlanks = [&] {
    while (at < size && isBlank(aText[at]))
      ++at;
  };
  skipBlanks();
  while (at < size) {
    String item;
    if (aText[at] == quoteChar_) {
      // Up to the matching quote, two quotes standing for one; without one, to the end of the text.
      for (++at; at < size; ++at) {
        if (aText[at] == quoteChar_ && (at + 1 >= size || aText[at + 1] != quoteChar_)) {
          ++at;
          break;
        }
        if (aText[at] == quoteChar_)
          ++at;
        item += aText[at];
      }
    } else {
      while (at < size && aText[at] != delimiter_ && aText[at] > 32)
        item += aText[at++];
    }
    Add(item);
    skipBlanks();
    if (at < size && aText[at] == delimiter_) {
      if (at + 1 == size)
        Add(u"");
      ++at;
      skipBlanks();
    }
  }
}

struct TnvsEmail::PreparedMail {
  smtp::MimeMessage message; // everything but the attachments' data
  std::vector<String> attachments;
  smtp::Envelope envelope;

  /// The message text; the attachment files are read now, at each send attempt.
  std::string compose() const {
    smtp::MimeMessage copy = message;
    for (const String& path : attachments)
      copy.attachments.push_back(readAttachment(path));
    return smtp::writeMime(copy);
  }
};

TnvsEmail::TnvsEmail() = default;
TnvsEmail::~TnvsEmail() = default;

String TnvsEmail::ExampleSenderAddress() {
  ExampleAddress& a = exampleAddress();
  const std::lock_guard<std::mutex> hold(a.lock);
  return a.value;
}

void TnvsEmail::SetExampleSenderAddress(String aValue) {
  ExampleAddress& a = exampleAddress();
  const std::lock_guard<std::mutex> hold(a.lock);
  a.value = std::move(aValue);
}

void TnvsEmail::Progress(const String& aText) {
  if (FOnProgress)
    FOnProgress(aText);
}

void TnvsEmail::SetEmailRemetente(const String& aValue) {
  const std::size_t open = aValue.find(u'<');
  const std::size_t close = aValue.find(u'>');
  if (open == String::npos) {
    FApelido = aValue;
    FEmailRemetente = aValue;
    return;
  }
  if (close == String::npos)
    throw EnvsEmail_ApelidoException(
        u"O Apelido para o Remetente não foi informado corretamente. Utilize como o exemplo: <Apelido>" +
        ExampleSenderAddress());
  const String before = aValue.substr(0, open);
  const String after = aValue.substr(close + 1);
  if (Trim(before).empty()) {
    // "<Apelido>address": the name in the brackets, the address after them.
    FApelido = close > open ? aValue.substr(open + 1, close - open - 1) : String();
    FEmailRemetente = after;
  } else if (close > open && Trim(after).empty()) {
    // The standard form "Name <address>".
    FApelido = Trim(unquoted(Trim(before)));
    FEmailRemetente = Trim(aValue.substr(open + 1, close - open - 1));
  } else {
    FApelido = aValue.substr(open + 1);
    FEmailRemetente = after;
  }
}

void TnvsEmail::CheckFields(const String& aEmailDestinatario) const {
  if (Trim(aEmailDestinatario).empty() && Trim(FBCClist.Text()).empty() && Trim(FCClist.Text()).empty())
    throw EnvsEmail_CamposnullException(u"o campo EmailDestinatario está vazio.");
  if (FUseSecureBlackBox && Trim(FEmailRemetente).empty())
    throw EnvsEmail_CamposnullException(u"o campo EmailRemetente está vazio.");
}

void TnvsEmail::Enviar(const String& aEmailDestinatario, const String& aAnexos) {
  CheckFields(aEmailDestinatario);
  if (FUseSecureBlackBox)
    SendSecureBlackbox(aEmailDestinatario, aAnexos);
  else
    SendIndy(aEmailDestinatario, aAnexos);
}

int32_t TnvsEmail::effectivePort() const {
  if (FPorta != 0)
    return FPorta;
  return FAutenticacao ? 465 : 25;
}

namespace {

/// The session settings both paths share: host, port and time-out. The certificate of the server is always
/// verified; there is no setting to turn that off.
smtp::SmtpSettings baseSettings(const String& aServidor, int32_t aPort, int32_t aTimeOut) {
  smtp::SmtpSettings settings;
  settings.host = StringToUtf8(Trim(aServidor));
  settings.port = aPort;
  // A time-out of 0 or less would let a silent server hold the caller for good; it gets the default.
  settings.timeout = std::chrono::milliseconds(aTimeOut > 0 ? aTimeOut : 15000);
  return settings;
}

} // namespace

void TnvsEmail::SendIndy(const String& aEmailDestinatario, const String& aAnexos) {
  std::optional<smtp::SmtpClient> client;
  auto closeSession = [&] {
    Progress(kMsgEncerrando);
    if (client)
      client->quit();
  };
  try {
    Progress(kMsgCarregandoConfiguracoes);
    if (Trim(FServidor).empty())
      throw EnvsCheckParams(u"Servidor (STMP) não informado");
    if (Trim(FUsuario).empty())
      throw EnvsCheckParams(u"Usuário do Email não informado");
    if (Trim(FSenha).empty())
      throw EnvsCheckParams(u"Senha do Email não informada");
    smtp::SmtpSettings settings = baseSettings(FServidor, effectivePort(), FTimeOut);
    settings.tls = FAutenticacao ? tlsModeOf(FUseTLS) : smtp::TlsMode::None;
    settings.mechanisms = {smtp::AuthMechanism::Login, smtp::AuthMechanism::Plain};
    client.emplace(std::move(settings));

    Progress(kMsgCarregandoAnexos);
    const PreparedMail mail = BuildIndyMessage(aEmailDestinatario, aAnexos);

    for (int32_t attempt = 1; attempt <= FQtdeTentativasEmail; ++attempt) {
      Progress(Format(kMsgIniciandoConexao, {attempt}));
      try {
        openSession(*client);
        Progress(kMsgConexaoEstabelecida);
        break;
      } catch (const std::exception&) {
        const String message = messageOf(std::current_exception());
        if (attempt >= FQtdeTentativasEmail || ContainsText(message, kCredentialsRefused))
          throw;
        client->quit(); // the next attempt starts from a fresh connection
      }
    }

    if (client->connected()) {
      Progress(kMsgEnviandoEmail);
      sendAttempts(*client, mail);
    }
  } catch (const std::exception&) {
    const String message = messageOf(std::current_exception());
    closeSession();
    throw EnvsEmail_EnviarEmailException(message);
  }
  closeSession();
}

void TnvsEmail::openSession(smtp::SmtpClient& aClient) const {
  aClient.connect();
  // Without Autenticacao the session has no TLS, and the password never travels in clear.
  if (FAutenticacao)
    aClient.login(StringToUtf8(FUsuario), platform::crypto::SecretBytes::fromText(FSenha).view());
}

void TnvsEmail::sendAttempts(smtp::SmtpClient& aClient, const PreparedMail& aMail) {
  for (int32_t attempt = 1; attempt <= FQtdeTentativasEmail; ++attempt) {
    Progress(Format(kMsgTentativaEnvio, {attempt}));
    try {
      if (attempt > 1) {
        aClient.quit();
        openSession(aClient);
      }
      aClient.send(aMail.envelope, aMail.compose());
      Progress(kMsgEmailEnviado);
      return;
    } catch (const std::exception&) {
      // The caller sees the cause of the last attempt; a refused login will be refused again.
      if (attempt >= FQtdeTentativasEmail || ContainsText(messageOf(std::current_exception()), kCredentialsRefused))
        throw;
    }
  }
}

TnvsEmail::PreparedMail TnvsEmail::BuildIndyMessage(const String& aEmailDestinatario,
                                                    const String& aAnexos) const {
  PreparedMail mail;
  smtp::MimeMessage& m = mail.message;
  m.from = {StringToUtf8(FApelido), StringToUtf8(Trim(FEmailRemetente))};
  m.subject = StringToUtf8(FAssunto);
  setBodyText(m, FMensagem);
  if (FisContentHTML) {
    m.bodySubtype = "html";
    m.alwaysMultipart = true;
    m.multipartCharset = "UTF-8";
  }
  m.to = parseAddressList(aEmailDestinatario);
  m.cc = parseAddressList(joinedLines(FCClist));
  const std::vector<smtp::MailAddress> bcc = parseAddressList(joinedLines(FBCClist));
  mail.envelope.from = m.from.address;
  for (const std::vector<smtp::MailAddress>* group :
       std::initializer_list<const std::vector<smtp::MailAddress>*>{&m.to, &m.cc, &bcc})
    for (const smtp::MailAddress& mailbox : *group)
      mail.envelope.recipients.push_back(mailbox.address);
  mail.attachments = attachmentLines(aAnexos);
  return mail;
}

void TnvsEmail::SendSecureBlackbox(const String& aEmailDestinatario, const String& aAnexos) {
  try {
    Progress(kMsgCarregandoConfiguracoes);
    smtp::SmtpSettings settings = baseSettings(FServidor, effectivePort(), FTimeOut);
    // Explicit-manual mode never issues STARTTLS by itself, so that session stays in clear.
    settings.tls = !FAutenticacao || FUseTLS == TIdUseTLS::utNoTLSSupport ? smtp::TlsMode::None
                   : FUseTLS == TIdUseTLS::utUseImplicitTLS               ? smtp::TlsMode::Implicit
                                                                          : smtp::TlsMode::StartTlsRequired;
    settings.mechanisms = {smtp::AuthMechanism::CramMd5, smtp::AuthMechanism::Plain,
                           smtp::AuthMechanism::Login};

    Progress(kMsgCarregandoAnexos);
    const PreparedMail mail = BuildSecureBlackboxMessage(aEmailDestinatario, aAnexos);

    smtp::SmtpClient client(std::move(settings));
    openSession(client);
    sendAttempts(client, mail);
    client.quit();
  } catch (const std::exception&) {
    throw EnvsEmail_EnviarEmailException(messageOf(std::current_exception()));
  }
}

void TnvsEmail::SplitRecipients(const String& aEmailDestinatario) {
  FSBBDestList.Clear();
  const String text = Trim(aEmailDestinatario);
  const char16_t separator = Contains(aEmailDestinatario, u",")   ? u','
                             : Contains(aEmailDestinatario, u";") ? u';'
                                                                  : u'\0';
  if (separator == u'\0') {
    FSBBDestList.Add(text);
    return;
  }
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = text.find(separator, at);
    FSBBDestList.Add(text.substr(at, end == String::npos ? String::npos : end - at));
    if (end == String::npos)
      break;
    at = end + 1;
  }
}

TnvsEmail::PreparedMail TnvsEmail::BuildSecureBlackboxMessage(const String& aEmailDestinatario,
                                                              const String& aAnexos) {
  PreparedMail mail;
  smtp::MimeMessage& m = mail.message;
  if (FisContentHTML) {
    m.bodySubtype = "html";
    setBodyText(m, FMensagem);
  } else {
    m.bodyCharset = "UTF-8";
    m.body = StringToUtf8(FMensagem);
  }
  mail.attachments = attachmentLines(aAnexos);
  m.from = {StringToUtf8(FApelido), StringToUtf8(Trim(FEmailRemetente))};
  SplitRecipients(aEmailDestinatario);
  auto addEach = [&](const TnvsMailList& aList, std::vector<smtp::MailAddress>* aHeader) {
    for (int i = 0; i < aList.Count(); ++i) {
      const std::string address = StringToUtf8(aList.Strings(i));
      if (aHeader)
        aHeader->push_back({"", address});
      mail.envelope.recipients.push_back(address);
    }
  };
  addEach(FSBBDestList, &m.to);
  addEach(FBCClist, nullptr);
  addEach(FCClist, &m.cc);
  m.subject = StringToUtf8(FAssunto);
  mail.envelope.from = m.from.address;
  return mail;
}

} // namespace nvs
