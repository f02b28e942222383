/*
 * Maps each property of IEmailSettings onto one getter or setter of a TnvsEmail. The object is
 * built over a weak_ptr to the sender, and every accessor hands the base class TnvsSettingsObject
 * a lambda that reads or writes one field of the TnvsEmail it receives by reference: texts go
 * through getText, flags through getBool, numbers through getValue, and writes through set.
 * Incoming BSTRs are turned into text by textOf and VARIANT_BOOLs into bool by boolOf inside the
 * lambda, so no value is held here between calls.
 */
#include "classes/nvsEmailSettings.h"

#include "FendraGovX_tables.h"

namespace nvs {

// Delegates with an empty weak_ptr, so this object views no sender.
TEmailSettings::TEmailSettings() : TEmailSettings(std::weak_ptr<TnvsEmail>()) {}

// kClass_EmailSettings is handed to the base together with the sender; the weak_ptr is moved in,
// so this object holds no strong reference of its own.
TEmailSettings::TEmailSettings(std::weak_ptr<TnvsEmail> aEmail)
    : TnvsSettingsObject(tlb::FendraGovX::kClass_EmailSettings, std::move(aEmail)) {}

HRESULT TEmailSettings::get_Server(BSTR* Value) {
  return getText(Value, [](TnvsEmail& aEmail) { return aEmail.Servidor(); });
}
HRESULT TEmailSettings::put_Server(BSTR Value) {
  // The lambda captures Value by reference, which holds only because set runs it before returning.
  return set([&](TnvsEmail& aEmail) { aEmail.SetServidor(textOf(Value)); });
}
HRESULT TEmailSettings::get_Authentication(VARIANT_BOOL* Value) {
  return getBool(Value, [](TnvsEmail& aEmail) { return aEmail.Autenticacao(); });
}
HRESULT TEmailSettings::put_Authentication(VARIANT_BOOL Value) {
  return set([&](TnvsEmail& aEmail) { aEmail.SetAutenticacao(boolOf(Value)); });
}
HRESULT TEmailSettings::get_SenderEmail(BSTR* Value) {
  return getText(Value, [](TnvsEmail& aEmail) { return aEmail.EmailRemetente(); });
}
HRESULT TEmailSettings::put_SenderEmail(BSTR Value) {
  return set([&](TnvsEmail& aEmail) { aEmail.SetEmailRemetente(textOf(Value)); });
}
HRESULT TEmailSettings::get_Subject(BSTR* Value) {
  return getText(Value, [](TnvsEmail& aEmail) { return aEmail.Assunto(); });
}
HRESULT TEmailSettings::put_Subject(BSTR Value) {
  return set([&](TnvsEmail& aEmail) { aEmail.SetAssunto(textOf(Value)); });
}
HRESULT TEmailSettings::get_Message(BSTR* Value) {
  return getText(Value, [](TnvsEmail& aEmail) { return aEmail.Mensagem(); });
}
HRESULT TEmailSettings::put_Message(BSTR Value) {
  return set([&](TnvsEmail& aEmail) { aEmail.SetMensagem(textOf(Value)); });
}
HRESULT TEmailSettings::get_Login(BSTR* Value) {
  return getText(Value, [](TnvsEmail& aEmail) { return aEmail.Usuario(); });
}
HRESULT TEmailSettings::put_Login(BSTR Value) {
  return set([&](TnvsEmail& aEmail) { aEmail.SetUsuario(textOf(Value)); });
}
HRESULT TEmailSettings::get_Password(BSTR* Value) {
  return getText(Value, [](TnvsEmail& aEmail) { return aEmail.Senha(); });
}
HRESULT TEmailSettings::put_Password(BSTR Value) {
  return set([&](TnvsEmail& aEmail) { aEmail.SetSenha(textOf(Value)); });
}
HRESULT TEmailSettings::get_Port(LONG* Value) {
  // Porta() is narrowed to the COM LONG by an explicit cast.
  return getValue(Value, [](TnvsEmail& aEmail) { return static_cast<LONG>(aEmail.Porta()); });
}
HRESULT TEmailSettings::put_Port(LONG Value) {
  return set([&](TnvsEmail& aEmail) { aEmail.SetPorta(Value); });
}
HRESULT TEmailSettings::get_Timeout(LONG* Value) {
  return getValue(Value, [](TnvsEmail& aEmail) { return static_cast<LONG>(aEmail.TimeOut()); });
}
HRESULT TEmailSettings::put_Timeout(LONG Value) {
  return set([&](TnvsEmail& aEmail) { aEmail.SetTimeOut(Value); });
}
// Only a getter: the nickname is what the sender keeps from the display name split off when
// SenderEmail is written.
HRESULT TEmailSettings::get_Nickname(BSTR* Value) {
  return getText(Value, [](TnvsEmail& aEmail) { return aEmail.Apelido(); });
}
HRESULT TEmailSettings::get_isContentHTML(VARIANT_BOOL* Value) {
  return getBool(Value, [](TnvsEmail& aEmail) { return aEmail.isContentHTML(); });
}
HRESULT TEmailSettings::put_isContentHTML(VARIANT_BOOL Value) {
  return set([&](TnvsEmail& aEmail) { aEmail.SetisContentHTML(boolOf(Value)); });
}
HRESULT TEmailSettings::get_CC(BSTR* Value) {
  // Both copy lists travel as one delimited text: the read joins the list's items, and the write
  // replaces the whole list with the items parsed from the text.
  return getText(Value, [](TnvsEmail& aEmail) { return aEmail.CCList().DelimitedText(); });
}
HRESULT TEmailSettings::put_CC(BSTR Value) {
  return set([&](TnvsEmail& aEmail) { aEmail.CCList().SetDelimitedText(textOf(Value)); });
}
HRESULT TEmailSettings::get_BCC(BSTR* Value) {
  return getText(Value, [](TnvsEmail& aEmail) { return aEmail.BCCList().DelimitedText(); });
}
HRESULT TEmailSettings::put_BCC(BSTR Value) {
  return set([&](TnvsEmail& aEmail) { aEmail.BCCList().SetDelimitedText(textOf(Value)); });
}

} // namespace nvs
