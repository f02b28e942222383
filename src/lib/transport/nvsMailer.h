// The e-mail sender TnvsEmail: one message with attachments over SMTP, with its settings, progress lines and
// repeated attempts. The SMTP dialogue and the MIME text come from our own layer in platform/smtp.
#pragma once

#include "base/nvsExceptions.h"
#include "base/nvsText.h"
#include "lib/core/nvsStringList.h"

#include <cstdint>
#include <functional>

namespace nvs {

namespace platform::smtp {
class SmtpClient;
}

/// Receives each progress line of a send.
using TonProgress = std::function<void(const String& aMessage)>;

/// How the session uses TLS (the values hosts and settings store).
enum class TIdUseTLS : int32_t {
  utNoTLSSupport = 0,
  utUseImplicitTLS = 1,
  utUseRequireTLS = 2,
  utUseExplicitTLS = 3
};

/// The copy and blind-copy lists: one address per line. The run-time's list with its delimited form
/// (Delimiter, QuoteChar, DelimitedText), through which the settings object fills them.
class TnvsMailList : public TStringList {
public:
  char16_t Delimiter() const { return delimiter_; }
  void SetDelimiter(char16_t aValue) { delimiter_ = aValue; }
  char16_t QuoteChar() const { return quoteChar_; }
  void SetQuoteChar(char16_t aValue) { quoteChar_ = aValue; }
  /// The items joined by the delimiter, each quoted when it holds the delimiter, the quote or a character
  /// from 1 to 32; a list of one empty item gives two quotes.
  String DelimitedText() const;
  /// Clears the list and fills it from one delimited text; blanks and control characters separate items too
  /// (the list is not strict).
  void SetDelimitedText(StringView aText);

private:
  char16_t delimiter_ = u',';
  char16_t quoteChar_ = u'"';
};

class TnvsEmail {
public:
  TnvsEmail();
  ~TnvsEmail();
  TnvsEmail(const TnvsEmail&) = delete;
  TnvsEmail& operator=(const TnvsEmail&) = delete;

  const TonProgress& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TonProgress aValue) { FOnProgress = std::move(aValue); }
  const String& Usuario() const { return FUsuario; }
  void SetUsuario(String aValue) { FUsuario = std::move(aValue); }
  const String& Assunto() const { return FAssunto; }
  void SetAssunto(String aValue) { FAssunto = std::move(aValue); }
  const String& Senha() const { return FSenha; }
  void SetSenha(String aValue) { FSenha = std::move(aValue); }
  const String& Servidor() const { return FServidor; }
  void SetServidor(String aValue) { FServidor = std::move(aValue); }
  bool Autenticacao() const { return FAutenticacao; }
  void SetAutenticacao(bool aValue) { FAutenticacao = aValue; }
  const String& Mensagem() const { return FMensagem; }
  void SetMensagem(String aValue) { FMensagem = std::move(aValue); }
  /// The sender address. Writing it splits off the display name into Apelido; a text with "<" but no ">"
  /// raises EnvsEmail_ApelidoException and keeps both earlier values.
  const String& EmailRemetente() const { return FEmailRemetente; }
  void SetEmailRemetente(const String& aValue);
  const String& Apelido() const { return FApelido; }
  TnvsMailList& CCList() { return FCClist; }
  const TnvsMailList& CCList() const { return FCClist; }
  TnvsMailList& BCCList() { return FBCClist; }
  const TnvsMailList& BCCList() const { return FBCClist; }
  /// 0 means 465 with Autenticacao and 25 without.
  int32_t Porta() const { return FPorta; }
  void SetPorta(int32_t aValue) { FPorta = aValue; }
  /// Milliseconds for the connect and for each wait on the server.
  int32_t TimeOut() const { return FTimeOut; }
  void SetTimeOut(int32_t aValue) { FTimeOut = aValue; }
  bool isContentHTML() const { return FisContentHTML; }
  void SetisContentHTML(bool aValue) { FisContentHTML = aValue; }
  int32_t QtdeTentativasEmail() const { return FQtdeTentativasEmail; }
  void SetQtdeTentativasEmail(int32_t aValue) { FQtdeTentativasEmail = aValue; }
  TIdUseTLS UseTLS() const { return FUseTLS; }
  void SetUseTLS(TIdUseTLS aValue) { FUseTLS = aValue; }
  bool UseSecureBlackBox() const { return FUseSecureBlackBox; }
  void SetUseSecureBlackBox(bool aValue) { FUseSecureBlackBox = aValue; }

  /// Sends one message to aEmailDestinatario (an address list) with the files named one per line in
  /// aAnexos. Failures raise.
  void Enviar(const String& aEmailDestinatario, const String& aAnexos);
  /// Passes aText to OnProgress when one is set.
  void Progress(const String& aText);

  /// The recipients of the last send on the SecureBlackbox path, as split.
  const TnvsMailList& SBBDestList() const { return FSBBDestList; }

  /// The example sender address that ends the display-name message (process-wide; the setter is for tests).
  static String ExampleSenderAddress();
  static void SetExampleSenderAddress(String aValue);

private:
  struct PreparedMail;

  void CheckFields(const String& aEmailDestinatario) const;
  void SendIndy(const String& aEmailDestinatario, const String& aAnexos);
  void SendSecureBlackbox(const String& aEmailDestinatario, const String& aAnexos);
  PreparedMail BuildIndyMessage(const String& aEmailDestinatario, const String& aAnexos) const;
  PreparedMail BuildSecureBlackboxMessage(const String& aEmailDestinatario, const String& aAnexos);
  /// Connects and, with Autenticacao, logs in.
  void openSession(platform::smtp::SmtpClient& aClient) const;
  /// Sends with up to QtdeTentativasEmail attempts; each attempt after a failure opens a fresh session,
  /// since the failure may have left the last one closed or in the middle of a transaction.
  void sendAttempts(platform::smtp::SmtpClient& aClient, const PreparedMail& aMail);
  void SplitRecipients(const String& aEmailDestinatario);
  int32_t effectivePort() const;

  TonProgress FOnProgress;
  String FUsuario;
  String FAssunto;
  String FSenha;
  String FServidor;
  bool FAutenticacao = false;
  String FMensagem;
  String FEmailRemetente;
  String FApelido;
  TnvsMailList FCClist;
  TnvsMailList FBCClist;
  TnvsMailList FSBBDestList;
  int32_t FPorta = 0;
  int32_t FTimeOut = 15000;
  bool FisContentHTML = false;
  int32_t FQtdeTentativasEmail = 3;
  TIdUseTLS FUseTLS = TIdUseTLS::utUseRequireTLS;
  bool FUseSecureBlackBox = false;
};

} // namespace nvs
