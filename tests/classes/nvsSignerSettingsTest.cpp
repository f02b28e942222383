// SignerSettings through IDispatch by name: defaults, round trips onto the signer, the enumerations by
// ordinal with their refusals, the refused empty PFX path, and the name of the certificate that signed.
#include "SettingsTestKit.h"

#include "platform/crypto/CertStore.h"
#include "platform/crypto/Crypto.h"
#include "support/TempDir.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

namespace nvs {
namespace {

using test::IntArg;
using test::Late;
using test::SettingsOwner;
using test::TextArg;
using test::u8;

// Each test gets a new owner and a late-bound wrapper over its SignerSettings. owner_ is declared
// first because signer_ and settings_ are initialised from it.
class SignerSettings : public ::testing::Test {
protected:
  SettingsOwner owner_;
  TnvsSigner& signer_ = *owner_.signer;
  Late settings_{owner_.signerSettings.get()};
};

// Text members read empty, and the enumeration members read 0.
TEST_F(SignerSettings, ANewObjectReadsEmptyTextsAndZeroChoices) {
  for (const char16_t* name : {u"CertificateName", u"IdTag", u"XmlElement", u"XPathParentNodeSign",
                               u"Pincode", u"CertificatePath", u"CertificatePassword"}) {
    SCOPED_TRACE(u8(name));
    EXPECT_EQ(settings_.text(name), u"");
  }
  for (const char16_t* name : {u"AdditionalData", u"AllowedTransformations", u"CertificateType"}) {
    SCOPED_TRACE(u8(name));
    EXPECT_EQ(settings_.integer(name), 0);
  }
  EXPECT_EQ(settings_.idOf(u"CertificateName"), 202);
  EXPECT_EQ(settings_.idOf(u"CertificatePassword"), 211);
}

TEST_F(SignerSettings, TextsReachTheSignerAndThePinItsXmlSigner) {
  test::ExpectTextsReachTheEngine(settings_,
                                  {{u"CertificateName", [&] { return signer_.NomeCertificado(); }},
                                   {u"IdTag", [&] { return signer_.IdTag(); }},
                                   {u"XmlElement", [&] { return signer_.ElementoXml(); }},
                                   {u"XPathParentNodeSign", [&] { return signer_.XPathNodePaiAssinatura(); }},
                                   {u"Pincode", [&] { return signer_.Signer().PinCode(); }},
                                   {u"CertificatePath", [&] { return signer_.CaminhoCertificado(); }},
                                   {u"CertificatePassword", [&] { return signer_.SenhaCertificado(); }}},
                                  {u" ção"});
  // The last Pincode value written also comes back from the signer's own PinCode, not only from
  // its XML signer.
  EXPECT_EQ(signer_.PinCode(), u"valor de Pincode ção") << "the holder's PIN too";
}

// Counts are 4, 4 and 5, so for CertificateType the values 4, 3, 2 and 1 are accepted and 5 is
// refused. Ordinal 0 is skipped.
TEST_F(SignerSettings, ChoicesMapByOrdinalAndOutOfRangeValuesAreRefused) {
  struct Case {
    const char16_t* name;
    int32_t count;
    std::function<int32_t()> engine;
  } cases[] = {
      {u"AdditionalData", 4, [&] { return static_cast<int32_t>(signer_.DadosAdicionais()); }},
      {u"AllowedTransformations", 4,
       [&] { return static_cast<int32_t>(signer_.TransformacoesPermitidas()); }},
      {u"CertificateType", 5, [&] { return static_cast<int32_t>(signer_.TipoCertificado()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(u8(c.name));
    // The loop counts down so that 1 is the last accepted value, which the refusals below expect
    // to stay.
    for (int32_t ordinal = c.count - 1; ordinal >= 1; --ordinal) {
      ASSERT_EQ(settings_.put(c.name, IntArg(ordinal)), S_OK);
      EXPECT_EQ(c.engine(), ordinal);
      EXPECT_EQ(settings_.integer(c.name), ordinal);
    }
    // The refused values are one past the last ordinal, a negative value, and 255.
    for (const int32_t bad : {c.count, -1, 255}) {
      EXPECT_EQ(settings_.put(c.name, IntArg(bad)), DISP_E_EXCEPTION);
      EXPECT_EQ(settings_.description(), String(u"Valor inválido para ") + c.name + u": " + IntToStr(bad));
      EXPECT_EQ(c.engine(), 1) << "the previous value stays";
    }
  }
  // The loop left ordinal 1 here. Writing 3 then shows how the ordinals map onto the enumerators.
  EXPECT_EQ(signer_.TransformacoesPermitidas(), TnvsTransformacoesPermitidas::tpEnvelopedSignature);
  ASSERT_EQ(settings_.put(u"AllowedTransformations", IntArg(3)), S_OK);
  EXPECT_EQ(signer_.TransformacoesPermitidas(), TnvsTransformacoesPermitidas::tpAmbas);
}

TEST_F(SignerSettings, AnEmptyPathIsRefusedUnchangedLoggedOnceAndTheOldPathStays) {
  std::vector<String> log;
  signer_.SetLogFunction([&](const String& aLine) { log.push_back(aLine); });
  // The refusal is checked both with no earlier path and with a path set just before.
  for (const String& earlier : {String(), String(u"/certificados/a1.pfx")}) {
    SCOPED_TRACE(u8(earlier));
    if (!earlier.empty()) {
      ASSERT_EQ(settings_.put(u"CertificatePath", TextArg(earlier)), S_OK);
    }
    log.clear();
    // An empty path is refused with the Portuguese message. It is logged exactly once, and the
    // earlier path reads back unchanged.
    EXPECT_EQ(settings_.put(u"CertificatePath", TextArg(u"")), DISP_E_EXCEPTION);
    EXPECT_EQ(settings_.description(), u"Caminho do certificado não pode ser vazio.");
    EXPECT_EQ(log, std::vector<String>{u"Caminho do certificado não pode ser vazio."});
    EXPECT_EQ(settings_.text(u"CertificatePath"), earlier);
  }
  // Early binding: the status and the thread's error info.
  EXPECT_EQ(owner_.signerSettings->put_CertificatePath(nullptr), E_UNEXPECTED);
  platform::com::ComPtr<IErrorInfo> error;
  ASSERT_EQ(GetErrorInfo(0, error.put()), S_OK);
  platform::com::BstrPtr description;
  error->GetDescription(description.put());
  EXPECT_EQ(description.text(), u"Caminho do certificado não pode ser vazio.");
  GUID guid{};
  error->GetGUID(&guid);
  EXPECT_EQ(guid, IID_IUnknown);
}

TEST_F(SignerSettings, CertificateNameReadsTheIdentityOfTheCertificateThatSigned) {
  platform::crypto::initializeCrypto();
  test::TempDir dir;
  // The certificate store is rooted inside the temporary directory for this test.
  platform::crypto::setCertStoreRoot(dir.path() / "certstore");
  const test::TestPki pki;
  const platform::crypto::Certificate certificate =
      pki.issue(test::SubjectFields{"EMPRESA TESTE", "A1", "ICP", "BR", "SP", "CAMPINAS", ""});
  test::TestPki::writePfx(dir / "a1.pfx", certificate, "1234");
  ASSERT_EQ(settings_.put(u"CertificatePath", TextArg(Utf8ToString((dir / "a1.pfx").string()))), S_OK);
  ASSERT_EQ(settings_.put(u"CertificatePassword", TextArg(u"1234")), S_OK);
  // The name written here is replaced by the signing certificate's identity once AssinarXml loads
  // the PFX from the path and password.
  ASSERT_EQ(settings_.put(u"CertificateName", TextArg(u"um nome")), S_OK);
  ASSERT_EQ(settings_.put(u"XmlElement", TextArg(u"InfRps")), S_OK);
  // Loading is switched to the file method, so the certificate is read from CertificatePath rather
  // than by name.
  signer_.SetMetodoCarregamento(TnvsMetodoCarregamentoCertificado::mcArquivo);
  signer_.AssinarXml(u"<a><InfRps><b/></InfRps></a>");
  EXPECT_EQ(settings_.text(u"CertificateName"), platform::crypto::IdentityText(certificate));
  // The store root is cleared before dir, and the store inside it, are removed at the end of the
  // scope.
  platform::crypto::setCertStoreRoot({});
}

} // namespace
} // namespace nvs
