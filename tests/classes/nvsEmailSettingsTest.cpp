// EmailSettings through IDispatch by name: defaults, round trips onto the sender, the sender's display-name
// forms and refusal, and the copy lists as delimited texts.
#include "SettingsTestKit.h"

#include <gtest/gtest.h>

#include <functional>

namespace nvs {
namespace {

using test::BoolArg;
using test::IntArg;
using test::Late;
using test::SettingsOwner;
using test::TextArg;
using test::u8;

// Copies the entries in order so that a whole list can be compared in one EXPECT_EQ.
std::vector<String> itemsOf(const TnvsMailList& aList) {
  std::vector<String> items;
  for (int32_t i = 0; i < aList.Count(); ++i)
    items.push_back(aList.Strings(i));
  return items;
}

// Each test gets a fresh owner; owner_ is declared first, so it is built before email_ and
// settings_ are taken from it.
class EmailSettings : public ::testing::Test {
protected:
  SettingsOwner owner_;
  TnvsEmail& email_ = *owner_.email;
  Late settings_{owner_.emailSettings.get()};
};

// Texts start empty, Timeout at 15000 and Port at 0; the idOf checks fix the dispatch numbers the
// names must resolve to.
TEST_F(EmailSettings, ANewObjectReadsTheDefaultsOfANewSender) {
  for (const char16_t* name : {u"Server", u"SenderEmail", u"Subject", u"Message", u"Login", u"Password",
                               u"Nickname", u"CC", u"BCC"}) {
    SCOPED_TRACE(u8(name));
    EXPECT_EQ(settings_.text(name), u"");
  }
  EXPECT_EQ(settings_.integer(u"Timeout"), 15000);
  EXPECT_EQ(settings_.integer(u"Port"), 0);
  EXPECT_EQ(settings_.boolean(u"Authentication"), VARIANT_FALSE);
  EXPECT_EQ(settings_.boolean(u"isContentHTML"), VARIANT_FALSE);
  EXPECT_EQ(settings_.idOf(u"Server"), 201);
  EXPECT_EQ(settings_.idOf(u"Nickname"), 210);
  EXPECT_EQ(settings_.idOf(u"BCC"), 213);
}

// The second ending, empty, shows that a text can be cleared after the long one.
TEST_F(EmailSettings, TextsReachTheSenderUnchanged) {
  // Line breaks, a NUL, a lone surrogate and characters outside cp1252 pass both ways as written.
  test::ExpectTextsReachTheEngine(
      settings_,
      {{u"Server", [&] { return email_.Servidor(); }},
       {u"Subject", [&] { return email_.Assunto(); }},
       {u"Message", [&] { return email_.Mensagem(); }},
       {u"Login", [&] { return email_.Usuario(); }},
       {u"Password", [&] { return email_.Senha(); }}},
      {u" ção\r\n<b>\u20AC</b>\t" + String(1, u'\0') + u"fim\U0001F600" + String(1, char16_t(0xD800)), u""});
}

TEST_F(EmailSettings, NumbersAndSwitchesReachTheSender) {
  // Negative values and both ends of the int32 range pass unchanged onto the sender and back.
  for (const int32_t value : {465, -1, 0, 2147483647}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(settings_.put(u"Port", IntArg(value)), S_OK);
    ASSERT_EQ(settings_.put(u"Timeout", IntArg(value)), S_OK);
    EXPECT_EQ(email_.Porta(), value);
    EXPECT_EQ(email_.TimeOut(), value);
    EXPECT_EQ(settings_.integer(u"Port"), value);
    EXPECT_EQ(settings_.integer(u"Timeout"), value);
  }
  struct Case {
    const char16_t* name;
    std::function<bool()> engine;
  } switches[] = {
      {u"Authentication", [&] { return email_.Autenticacao(); }},
      {u"isContentHTML", [&] { return email_.isContentHTML(); }},
  };
  for (const Case& c : switches) {
    SCOPED_TRACE(u8(c.name));
    // Any value but zero is true and reads back as -1.
    for (const VARIANT_BOOL written : {VARIANT_BOOL(1), VARIANT_TRUE, VARIANT_FALSE}) {
      // Each write is read back before the next, so the FALSE write after two true ones shows that
      // a switch can be turned off.
      ASSERT_EQ(settings_.put(c.name, BoolArg(written)), S_OK);
      EXPECT_EQ(c.engine(), written != 0);
      EXPECT_EQ(settings_.boolean(c.name), written != 0 ? VARIANT_TRUE : VARIANT_FALSE);
    }
  }
}

// The address part goes to the sender. Nickname reads the display name or, when there is none, the
// whole address. The leading angle form and the trailing one are both split, and an empty text
// clears both.
TEST_F(EmailSettings, SenderEmailSplitsOffTheDisplayNameReadAsNickname) {
  const struct {
    const char16_t* written;
    const char16_t* nickname;
    const char16_t* address;
  } cases[] = {
      {u"nfe@empresa.com.br", u"nfe@empresa.com.br", u"nfe@empresa.com.br"},
      {u"<Empresa Ltda>nfe@empresa.com.br", u"Empresa Ltda", u"nfe@empresa.com.br"},
      {u"Empresa Ltda <nfe@empresa.com.br>", u"Empresa Ltda", u"nfe@empresa.com.br"},
      {u"", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(u8(c.written));
    ASSERT_EQ(settings_.put(u"SenderEmail", TextArg(c.written)), S_OK);
    EXPECT_EQ(settings_.text(u"SenderEmail"), c.address);
    EXPECT_EQ(settings_.text(u"Nickname"), c.nickname);
    EXPECT_EQ(email_.EmailRemetente(), c.address);
  }
  // Nickname is set through SenderEmail alone.
  EXPECT_EQ(settings_.put(u"Nickname", TextArg(u"Outro")), DISP_E_MEMBERNOTFOUND);
}

TEST_F(EmailSettings, AnUnclosedDisplayNameIsRefusedUnchangedAndTheEarlierSenderStays) {
  // The message ends with the engine's own example address, so the expected text follows whatever
  // TnvsEmail gives.
  const String refused = u"O Apelido para o Remetente não foi informado corretamente. Utilize como o exemplo: "
                         u"<Apelido>" +
                         TnvsEmail::ExampleSenderAddress();
  // A valid sender is set first, so that the refusals can be shown to leave it and its nickname
  // untouched.
  ASSERT_EQ(settings_.put(u"SenderEmail", TextArg(u"<Empresa>nfe@empresa.com.br")), S_OK);
  for (const char16_t* written : {u"<Empresa nfe@empresa.com.br", u"Empresa <nfe@empresa.com.br"}) {
    SCOPED_TRACE(u8(written));
    // Through IDispatch the refusal comes back as DISP_E_EXCEPTION, with the message in the
    // exception information that Late keeps as description.
    EXPECT_EQ(settings_.put(u"SenderEmail", TextArg(written)), DISP_E_EXCEPTION);
    EXPECT_EQ(settings_.description(), refused);
    EXPECT_EQ(settings_.text(u"SenderEmail"), u"nfe@empresa.com.br");
    EXPECT_EQ(settings_.text(u"Nickname"), u"Empresa");
  }
  // Early binding: E_UNEXPECTED with the same text as the thread's error description.
  platform::com::BstrPtr written(u"<sem fim");
  // Calling the interface method directly gives E_UNEXPECTED and sets the thread's error object,
  // which GetErrorInfo then hands over.
  EXPECT_EQ(owner_.emailSettings->put_SenderEmail(written.get()), E_UNEXPECTED);
  platform::com::ComPtr<IErrorInfo> error;
  ASSERT_EQ(GetErrorInfo(0, error.put()), S_OK);
  platform::com::BstrPtr description;
  error->GetDescription(description.put());
  EXPECT_EQ(description.text(), refused);
}

// Writing splits on commas and ASCII blanks, so a semicolon stays inside an item, and a blank
// after it starts a new item. Reading joins the items with commas, so the read-back need not match
// the text written.
TEST_F(EmailSettings, CopyListsAreWrittenAndReadAsDelimitedTexts) {
  const String nul(1, u'\0');
  // An empty text gives no items. A pair of quotes gives one empty item, which reads back quoted
  // so that it stays apart from the empty list. A lone comma gives two empty items and reads back
  // as the comma alone.
  const struct {
    String written;
    std::vector<String> items;
    String readBack;
  } cases[] = {
      {u"a@b.com, c@d.com", {u"a@b.com", u"c@d.com"}, u"a@b.com,c@d.com"},
      {u"  a@b.com \t\r\n c@d.com  ", {u"a@b.com", u"c@d.com"}, u"a@b.com,c@d.com"},
      {u"a@b.com;c@d.com", {u"a@b.com;c@d.com"}, u"a@b.com;c@d.com"},
      {u"a@b.com; c@d.com", {u"a@b.com;", u"c@d.com"}, u"a@b.com;,c@d.com"},
      {u"a@b.com,", {u"a@b.com", u""}, u"a@b.com,"},
      {u"a@b.com, ,c@d.com", {u"a@b.com", u"", u"c@d.com"}, u"a@b.com,,c@d.com"},
      {u"", {}, u""},
      {u"\"\"", {u""}, u"\"\""},
      {u",", {u"", u""}, u","},
      // Quoted items keep commas, blanks and quotes (doubled inside), and are quoted again when read.
      {u"\"Fulano, Contador <f@x.com>\" c@d.com", {u"Fulano, Contador <f@x.com>", u"c@d.com"},
       u"\"Fulano, Contador <f@x.com>\",c@d.com"},
      {u"\"diz \"\"oi\"\"\",a@b.com", {u"diz \"oi\"", u"a@b.com"}, u"\"diz \"\"oi\"\"\",a@b.com"},
      {u"\"a\"b", {u"a", u"b"}, u"a,b"},
      {u"\"sem fim, a@b.com", {u"sem fim, a@b.com"}, u"\"sem fim, a@b.com\""},
      // A blank outside ASCII is part of an address; a NUL ends the text.
      {u"a@b.com\u00A0c@d.com", {u"a@b.com\u00A0c@d.com"}, u"a@b.com\u00A0c@d.com"},
      {u"a@b.com," + nul + u"c@d.com", {u"a@b.com", u""}, u"a@b.com,"},
      {u"\"a@b" + nul + u"\",c@d.com", {u"a@b"}, u"a@b"},
  };
  for (const char16_t* name : {u"CC", u"BCC"}) {
    // The same rows run for CC and BCC, each checked against its own engine list.
    const TnvsMailList& list = String(name) == u"CC" ? email_.CCList() : email_.BCCList();
    for (const auto& c : cases) {
      SCOPED_TRACE(u8(name) + ": " + u8(c.written));
      // Each put replaces the list, so the rows do not pile up.
      ASSERT_EQ(settings_.put(name, TextArg(c.written)), S_OK);
      EXPECT_EQ(itemsOf(list), c.items);
      // The read-back is the list joined again: blanks are dropped and quotes added only where an
      // item holds a comma, a blank or a quote, or where the list is a single empty item.
      EXPECT_EQ(settings_.text(name), c.readBack);
    }
  }
  // Each property fills its own list, replacing what it held.
  ASSERT_EQ(settings_.put(u"CC", TextArg(u"a@b.com c@d.com")), S_OK);
  ASSERT_EQ(settings_.put(u"BCC", TextArg(u"e@f.com")), S_OK);
  ASSERT_EQ(settings_.put(u"CC", TextArg(u"g@h.com")), S_OK);
  EXPECT_EQ(itemsOf(email_.CCList()), std::vector<String>{u"g@h.com"});
  EXPECT_EQ(itemsOf(email_.BCCList()), std::vector<String>{u"e@f.com"});
}

} // namespace
} // namespace nvs
