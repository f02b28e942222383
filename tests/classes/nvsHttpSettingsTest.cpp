// HttpSettings and InvokeOptions through IDispatch by name: the defaults, every property's round trip onto
// the front end, the Boolean rule and its Retry exception, the wide time-out, and refused certificate kinds.
#include "SettingsTestKit.h"

#include "support/LoopbackServer.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestPki.h"

#include "platform/crypto/CertStore.h"
#include "platform/crypto/Crypto.h"

#include <gtest/gtest.h>

namespace nvs {
namespace {

using platform::com::VariantHolder;
using test::BoolArg;
using test::IntArg;
using test::Late;
using test::SettingsOwner;
using test::TextArg;
using test::u8;

// Each test gets a fresh owner; owner_ is declared first, so http_ and settings_ bind to an owner
// already built.
class HttpSettings : public ::testing::Test {
protected:
  SettingsOwner owner_;
  TnvsHttp& http_ = *owner_.http;
  Late settings_{owner_.httpSettings.get()};
};

// Creating the settings object already sets the front end's encoding to UTF-8. Names resolve
// whatever their case. Retry is compared with a raw 0 because it keeps the value written rather
// than reading -1 or 0.
TEST_F(HttpSettings, ANewObjectReadsTheDefaultsAndSetsTheFrontEndsEncoding) {
  EXPECT_EQ(http_.Encoding(), u"UTF-8");
  EXPECT_EQ(settings_.text(u"ContentTypeUTF8"), u"application/soap+xml; charset=\"utf-8\"");
  for (const char16_t* name : {u"LastResponse", u"CertificateName", u"Pincode", u"Proxy", u"ProxyUser",
                               u"ProxyPassword", u"CertificatePath", u"CertificatePassword"}) {
    SCOPED_TRACE(u8(name));
    EXPECT_EQ(settings_.text(name), u"");
  }
  EXPECT_EQ(settings_.text(u"encoding"), u"UTF-8") << "names ignore case";
  EXPECT_EQ(settings_.integer(u"Timeout"), 0);
  EXPECT_EQ(settings_.integer(u"CertificateType"), 0);
  EXPECT_EQ(settings_.boolean(u"RemoveBOM"), VARIANT_FALSE);
  EXPECT_EQ(settings_.boolean(u"IgnoreInvalidCertificates"), VARIANT_FALSE) << "servers are verified";
  EXPECT_EQ(settings_.boolean(u"SecuredConnection"), VARIANT_TRUE);
  EXPECT_EQ(settings_.boolean(u"Retry"), 0);
}

// Each text is written, checked on the engine and read back. It is then cleared with
// DISPATCH_PROPERTYPUTREF, which the object takes like an ordinary put.
TEST_F(HttpSettings, TextsReachTheFrontEndAndItsHolder) {
  struct Case {
    const char16_t* name;
    std::function<String()> engine;
  } cases[] = {
      {u"ContentTypeUTF8", [&] { return http_.ContentTypeUTF8(); }},
      {u"CertificateName", [&] { return http_.NomeCertificado(); }},
      {u"Pincode", [&] { return http_.PinCode(); }},
      {u"Proxy", [&] { return http_.Proxy(); }},
      {u"ProxyUser", [&] { return http_.Usuario(); }},
      {u"ProxyPassword", [&] { return http_.Senha(); }},
      {u"CertificatePath", [&] { return http_.FilePathCertificate(); }},
      {u"CertificatePassword", [&] { return http_.PasswordCertificate(); }},
      {u"Encoding", [&] { return http_.Encoding(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(u8(c.name));
    const String value = String(u"valor de ") + c.name + u" ção";
    ASSERT_EQ(settings_.put(c.name, TextArg(value)), S_OK);
    EXPECT_EQ(c.engine(), value);
    EXPECT_EQ(settings_.text(c.name), value);
    ASSERT_EQ(settings_.put(c.name, TextArg(u""), DISPATCH_PROPERTYPUTREF), S_OK) << "put by reference alike";
    EXPECT_EQ(c.engine(), u"");
  }
  // A null BSTR is the empty text.
  VARIANT null = TextArg(u"x");
  // The BSTR TextArg made is freed before the pointer is nulled, so only the null pointer reaches
  // put, which clears it.
  SysFreeString(null.bstrVal);
  null.bstrVal = nullptr;
  ASSERT_EQ(settings_.put(u"Encoding", null), S_OK);
  EXPECT_EQ(http_.Encoding(), u"");
}

// For the ordinary switches, any nonzero VARIANT_BOOL (1, -1 or 2) turns the engine on and reads
// back as VARIANT_TRUE; each round starts from FALSE so that the change is seen.
TEST_F(HttpSettings, BooleansReadMinusOneOrZeroButRetryKeepsWhatWasWritten) {
  struct Case {
    const char16_t* name;
    std::function<bool()> engine;
  } cases[] = {
      {u"RemoveBOM", [&] { return http_.RemoveBOM(); }},
      {u"IgnoreInvalidCertificates", [&] { return http_.IgnoreInvalidCertificates(); }},
      {u"SecuredConnection", [&] { return http_.ConexaoSegura(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(u8(c.name));
    for (const VARIANT_BOOL written : {VARIANT_BOOL(1), VARIANT_BOOL(-1), VARIANT_BOOL(2)}) {
      ASSERT_EQ(settings_.put(c.name, BoolArg(VARIANT_FALSE)), S_OK);
      EXPECT_FALSE(c.engine());
      EXPECT_EQ(settings_.boolean(c.name), VARIANT_FALSE);
      ASSERT_EQ(settings_.put(c.name, BoolArg(written)), S_OK);
      EXPECT_TRUE(c.engine());
      EXPECT_EQ(settings_.boolean(c.name), VARIANT_TRUE);
    }
  }
  // Retry keeps the very value a host writes through the interface.
  THttpSettings& early = *owner_.httpSettings.get();
  for (const VARIANT_BOOL written : {VARIANT_BOOL(1), VARIANT_BOOL(-1), VARIANT_BOOL(0), VARIANT_BOOL(7)}) {
    ASSERT_EQ(early.put_Retry(written), S_OK);
    VARIANT_BOOL read = 12345;
    ASSERT_EQ(early.get_Retry(&read), S_OK);
    EXPECT_EQ(read, written);
    EXPECT_EQ(early.Retry(), written);
  }
  // Written through IDispatch, VARIANT_TRUE reads back as VARIANT_TRUE.
  ASSERT_EQ(settings_.put(u"Retry", BoolArg(VARIANT_TRUE)), S_OK);
  EXPECT_EQ(settings_.boolean(u"Retry"), VARIANT_TRUE);
}

// Writes are widened with their sign into the engine's int64, so INT32_MIN stays negative; a read
// keeps only the low 32 bits.
TEST_F(HttpSettings, TheTimeoutIsWidenedWithItsSignAndReadAsItsLow32Bits) {
  for (const int32_t value : {0, 1500, -1, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(settings_.put(u"Timeout", IntArg(value)), S_OK);
    EXPECT_EQ(http_.TimeOut(), int64_t{value});
    EXPECT_EQ(settings_.integer(u"Timeout"), value);
  }
  // Adding 0x100000000 sets bit 32 above 250; the read drops it and gives 250.
  http_.SetTimeOut(int64_t{0x100000000} + 250);
  EXPECT_EQ(settings_.integer(u"Timeout"), 250);
  ASSERT_EQ(settings_.put(u"Timeout", TextArg(u"30000")), S_OK) << "a numeric text is coerced";
  EXPECT_EQ(http_.TimeOut(), 30000);
}

// Ordinals 0 through 4 map to the TCertificadoKind of the same value. Other values fail with
// DISP_E_EXCEPTION and a message naming the value.
TEST_F(HttpSettings, CertificateTypeMapsByOrdinalAndRefusesOtherValues) {
  for (int32_t ordinal = 0; ordinal <= 4; ++ordinal) {
    ASSERT_EQ(settings_.put(u"CertificateType", IntArg(ordinal)), S_OK);
    EXPECT_EQ(http_.TipoCertificado(), static_cast<TCertificadoKind>(ordinal));
    EXPECT_EQ(settings_.integer(u"CertificateType"), ordinal);
  }
  // A known kind, 2, is set first so that each refused write can be shown to leave it.
  ASSERT_EQ(settings_.put(u"CertificateType", IntArg(2)), S_OK);
  for (const int32_t bad : {5, 7, -1, 1000}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(settings_.put(u"CertificateType", IntArg(bad)), DISP_E_EXCEPTION);
    EXPECT_EQ(settings_.description(), u"Valor inválido para CertificateType: " + IntToStr(bad));
    EXPECT_EQ(settings_.integer(u"CertificateType"), 2) << "the previous value stays";
  }
}

// The property gives the same object each time. Each of its switches maps to one bit of the
// engine's InvokeOptions, which starts at 8 with only AutoCheckAccessPointViaUDDI on.
TEST_F(HttpSettings, InvokeOptionsIsOneObjectWhoseSwitchesEachChangeOneBit) {
  const auto first = settings_.object(u"InvokeOptions");
  const auto second = settings_.object(u"InvokeOptions");
  ASSERT_TRUE(first);
  EXPECT_EQ(first.get(), second.get());
  Late options(first.get());
  EXPECT_EQ(http_.InvokeOptions(), 8u);
  struct Read {
    const char16_t* name;
    DISPID id;
    VARIANT_BOOL initial;
    uint32_t bit;
  } switches[] = {
      {u"NoValueForEmptySOAPAction", 201, VARIANT_FALSE, 1},
      {u"IgnoreInvalidCerts", 202, VARIANT_FALSE, 2},
      {u"NoSOAPActionHeader", 203, VARIANT_FALSE, 4},
      {u"AutoCheckAccessPointViaUDDI", 204, VARIANT_TRUE, 8},
  };
  for (const Read& s : switches) {
    SCOPED_TRACE(u8(s.name));
    EXPECT_EQ(options.idOf(s.name), s.id);
    EXPECT_EQ(options.boolean(s.name), s.initial);
    // before is taken at each switch, so each bit is checked against the mask as it stands;
    // writing the initial value again must restore it exactly.
    const uint32_t before = http_.InvokeOptions();
    ASSERT_EQ(options.put(s.name, BoolArg(1)), S_OK);
    EXPECT_EQ(http_.InvokeOptions(), before | s.bit);
    EXPECT_EQ(options.boolean(s.name), VARIANT_TRUE);
    ASSERT_EQ(options.put(s.name, BoolArg(0)), S_OK);
    EXPECT_EQ(http_.InvokeOptions(), before & ~s.bit);
    EXPECT_EQ(options.boolean(s.name), VARIANT_FALSE);
    ASSERT_EQ(options.put(s.name, BoolArg(s.initial)), S_OK);
    EXPECT_EQ(http_.InvokeOptions(), before);
  }
  // NoSOAPActionHeader adds bit 4 to the default 8, giving 12; -1 counts as true, like 1.
  ASSERT_EQ(options.put(u"NoSOAPActionHeader", BoolArg(-1)), S_OK);
  EXPECT_EQ(http_.InvokeOptions(), 12u);
}

TEST_F(HttpSettings, LastResponseIsReadOnlyAndLateBindingKnowsTheDispIds) {
  EXPECT_EQ(settings_.idOf(u"Timeout"), 203);
  EXPECT_EQ(settings_.idOf(u"Encoding"), 217);
  // Only the refusal is checked, so any status other than S_OK passes.
  EXPECT_NE(settings_.put(u"LastResponse", TextArg(u"x")), S_OK);
}

// The front end sends the envelope in the encoding the settings object gave it: UTF-8 from the start, the
// ANSI code page once the host writes an empty text.
TEST_F(HttpSettings, TheFrontEndSendsUtf8FromTheStartAndAnsiAfterAnEmptyEncoding) {
  test::ScopedEnv env;
  // The proxy settings are cleared for the test's scope, which keeps proxy settings out of the
  // run.
  env.clearProxies();
  platform::crypto::initializeCrypto();
  test::TempDir dir;
  // The certificate store root points into the temporary directory for this test and is set back
  // to empty at its end.
  platform::crypto::setCertStoreRoot(dir.path() / "certstore");
  // A client certificate from a file, so that naming it loads nothing before the post.
  const test::TestPki pki;
  // The certificate is issued for a test subject and written to a PFX under the password 1234,
  // which the settings receive next.
  test::TestPki::writePfx(dir / "a1.pfx",
                          pki.issue(test::SubjectFields{"EMPRESA TESTE", "", "", "BR", "", "", ""}), "1234");
  ASSERT_EQ(settings_.put(u"CertificatePath", TextArg(Utf8ToString((dir / "a1.pfx").string()))), S_OK);
  ASSERT_EQ(settings_.put(u"CertificatePassword", TextArg(u"1234")), S_OK);
  test::LoopbackServer server;
  server.on("/ws",
            test::ScriptedReply::Ok("<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
                                    "<soap:Body><r>ok</r></soap:Body></soap:Envelope>",
                                    "application/soap+xml; charset=utf-8"));
  // The engine posts to the loopback URL, and r is the tag it takes the result from.
  http_.SetURL(Utf8ToString(server.url("/ws")));
  http_.SetTargetNamespace(u"urn:servico");
  http_.SetResultTag(u"r");
  // The first post uses the UTF-8 encoding set at creation.
  http_.Post(u"<a>ç</a>");
  // An empty encoding makes the next post use the ANSI code page.
  ASSERT_EQ(settings_.put(u"Encoding", TextArg(u"")), S_OK);
  http_.Post(u"<a>ç</a>");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The first body holds the two-byte UTF-8 form of c-cedilla and the second its one-byte cp1252
  // form, so each post used the encoding in force when it was sent.
  EXPECT_NE(requests[0].body.find("<a>\xC3\xA7</a>"), std::string::npos) << requests[0].body;
  EXPECT_NE(requests[1].body.find("<a>\xE7</a>"), std::string::npos) << requests[1].body;
  platform::crypto::setCertStoreRoot({});
}

} // namespace
} // namespace nvs
