// The certificate holder against a temporary store filled from the test PKI: name reading, the choice among
// certificates sharing a common name, PFX import and clean-up, listing, removal, dates, INI settings, the PIN
// hand-off, and the client certificate reaching a real TLS server that demands one.
#include "lib/signing/nvsNorvaWS.h"

#include "lib/core/nvsCodecs.h"
#include "lib/signing/detail/CertificateName.h"
#include "lib/signing/nvsCryptography.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/CryptoError.h"
#include "support/FakeClock.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/TestPki.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>

namespace nvs {
namespace {

using platform::crypto::Certificate;
using platform::crypto::CertStore;
using platform::crypto::ClientCertificate;
using platform::crypto::Pkcs12Encryption;
using test::CertificateOptions;
using test::FakeClock;
using test::SubjectFields;
using test::TempDir;
using test::TestPki;
using test::UtcTime;
using test::WriteFileBytes;

// The fake clock starts here, inside the window kValidFrom to kValidTo, so every certificate made
// with the default dates counts as valid until a test moves the clock.
const auto kNow = UtcTime(2026, 6, 1, 12);
// Default validity window for the certificates the fixture issues; the expired certificate gets
// its own earlier window that ends exactly where this one starts.
const auto kValidFrom = UtcTime(2026, 1, 1);
const auto kValidTo = UtcTime(2027, 1, 1);

/// The message of the exception aCall throws, with its class name; fails the test when nothing is thrown.
template <class Call> std::pair<String, String> Failure(Call&& aCall) {
  // Only exceptions derived from Exception are caught here; any other type escapes and fails the
  // test through gtest itself.
  try {
    aCall();
  } catch (const Exception& e) {
    return {e.ClassName(), e.Message()};
  }
  // ADD_FAILURE is non-fatal and the empty pair returned next cannot equal an expected class and
  // message, so the caller's comparison reports the miss as well.
  ADD_FAILURE() << "nothing was thrown";
  return {};
}

// SCOPED_TRACE and gtest messages stream narrow strings, so UTF-16 names are converted before
// being traced.
std::string Utf8(StringView aText) {
  return StringToUtf8(aText);
}

// Stands in for the transport: it keeps every certificate handed over and answers with a chosen
// status, which the holder turns into an error when it is not zero (12045 gives "Erro: 12045"
// below).
class RecordingRequest : public ClientCertificateRequest {
public:
  // Each call adds one entry, so the size of received counts the hand-offs that reached the
  // request rather than those refused before it.
  uint32_t setClientCertificate(ClientCertificate aCertificate) override {
    received.push_back(std::move(aCertificate));
    return answer;
  }
  uint32_t answer = 0;
  std::vector<ClientCertificate> received;
};

/// Records every PIN hand-off and fails with a chosen text when asked to.
struct PinRecorder {
  struct Call {
    String name;
    String pin;
    uint16_t store;
  };
  // The routine is process-wide and the lambda captures this, so a recorder must outlive every
  // load made while it is installed; the destructor and the fixture's TearDown both uninstall it.
  PinRecorder() {
    SetSmartCardPinRoutine([this](const String& aName, const String& aPin, uint16_t aStore) {
      calls.push_back({aName, aPin, aStore});
      // A non-empty failure makes the hand-off throw, which the holder wraps as "Erro ao atribuir
      // PIN code [...]" inside its load message, as the last case of
      // StoreLoadFailuresCarryTheWholeNameText expects.
      if (!failure.empty())
        throw EnvsCertificateException(failure);
    });
  }
  ~PinRecorder() { SetSmartCardPinRoutine({}); }
  std::vector<Call> calls;
  String failure;
};

// The PKI and its certificates are built once per suite and only read afterwards; each test gets
// its own temporary store directory, so stores never carry over between tests.
class CertificateHolderTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    pki_ = new TestPki();
    // An empty serial leaves the choice of serial to the PKI; the dates default to the shared
    // validity window.
    auto make = [](SubjectFields aSubject, Bytes aSerial = {},
                   std::chrono::system_clock::time_point aFrom = kValidFrom,
                   std::chrono::system_clock::time_point aTo = kValidTo) {
      CertificateOptions options;
      options.subject = std::move(aSubject);
      options.serial = std::move(aSerial);
      options.notBefore = aFrom;
      options.notAfter = aTo;
      options.ownKey = false;
      return pki_->issue(options);
    };
    // Aggregate initialisation fills Certs in declaration order, so each make call must stay in
    // the same place as the field it is meant for; campinas, expired, santos and a3 share a common
    // name and differ only in serial, dates, locality or OU.
    certs_ = new Certs{
        make({"EMPRESA, TESTE LTDA", "VENDAS", "TESTE SA", "BR", "SP", "CAMPINAS", "a@b.com.br"},
             Bytes("\x0A\xFF", 2)),
        make({"FILIAL", "RFB e-CNPJ A1", "ICP-Brasil", "BR", "SP", "CAMPINAS", ""}, Bytes("\x01", 1)),
        make({"FILIAL", "RFB e-CNPJ A1", "ICP-Brasil", "BR", "SP", "CAMPINAS", ""}, Bytes("\x02", 1),
             UtcTime(2025, 1, 1), UtcTime(2026, 1, 1)),
        make({"FILIAL", "RFB e-CNPJ A1", "ICP-Brasil", "BR", "SP", "SANTOS", ""}, Bytes("\x03", 1)),
        make({"FILIAL", "RFB e-CNPJ A3", "ICP-Brasil", "BR", "SP", "CAMPINAS", ""}, Bytes("\x04", 1)),
        make({"JOSÉ DA SILVA", "", "", "BR", "", "", ""}, Bytes("\x80\x01", 2)),
        make({"OUTRA EMPRESA", "", "", "BR", "", "", ""}),
        make({"ŁÓDŹ 漢字 LTDA", "", "", "PL", "", "", ""}),
    };
  }
  static void TearDownTestSuite() {
    delete certs_;
    delete pki_;
  }

  // Points the platform store at a directory under this test's TempDir; the holder and store()
  // then both see the same, initially empty, store.
  void SetUp() override { platform::crypto::setCertStoreRoot(dir_.path() / "certstore"); }
  // Resetting here as well keeps a test that throws midway from leaving its PIN routine or store
  // root to the next test.
  void TearDown() override {
    SetSmartCardPinRoutine({});
    platform::crypto::setCertStoreRoot({});
  }

  // Certificates are held by value; tests compare them with the holder's CertificateContext() and
  // add them to stores through fill().
  struct Certs {
    Certificate comma;    // CN with a comma, serial 0A FF
    Certificate campinas; // FILIAL, CAMPINAS, valid
    Certificate expired;  // FILIAL, CAMPINAS, expired
    Certificate santos;   // FILIAL, SANTOS, valid
    Certificate a3;       // FILIAL, CAMPINAS, another OU
    Certificate accented; // serial with its high bit set
    Certificate other;
    Certificate nonAnsi; // a common name that cp1252 cannot write
  };
  static const Certs& certs() { return *certs_; }

  // A fresh handle on the same directory each time, so additions and removals made through it are
  // seen by the holder, as another process's changes would be.
  CertStore store() const { return CertStore(dir_.path() / "certstore"); }
  // Certificates are added in the order given, and that order matters: the holder chooses the last
  // valid candidate and ListarCertificados follows store order.
  void fill(std::initializer_list<const Certificate*> aCertificates) {
    CertStore target = store();
    for (const Certificate* certificate : aCertificates)
      target.add(*certificate);
  }

  static TestPki* pki_;
  static Certs* certs_;
  TempDir dir_;
  // Every test starts at kNow; tests that move it only affect their own fixture instance.
  FakeClock clock_{kNow};
  // Local dates asserted below, such as expiry messages and GetVencimentoCertificado, are in this
  // zone, three hours behind UTC.
  test::ScopedTimeZone zone_{"America/Sao_Paulo"};
};

TestPki* CertificateHolderTest::pki_ = nullptr;
CertificateHolderTest::Certs* CertificateHolderTest::certs_ = nullptr;

// Entries split at ", " into CRLF lines, but the text of the first quoted value has its commas
// replaced with &nvsDlmt; wherever that text occurs. In the second case "A, B" is protected both
// inside its quotes and in the unquoted L=A, B, while the later quoted "C, D" is split like any
// other comma.
TEST(CertificateNameTest, ProtectsTheCommasOfTheFirstQuotedPartOnly) {
  struct Case {
    StringView name;
    StringView prepared;
  };
  const Case cases[] = {
      {u"CN=\"EMPRESA, TESTE LTDA\", OU=VENDAS", u"CN=\"EMPRESA&nvsDlmt; TESTE LTDA\"\r\nOU=VENDAS"},
      // Only the first quoted part counts, but its text is protected wherever it occurs.
      {u"CN=\"A, B\", O=\"C, D\", L=A, B", u"CN=\"A&nvsDlmt; B\"\r\nO=\"C\r\nD\"\r\nL=A&nvsDlmt; B"},
      // A line feed ends a quoted part: the match starts at the next quote, a closing one as it happens.
      {u"CN=\"A\n, B\", O=\"C, D\"", u"CN=\"A\n\r\nB\"&nvsDlmt; O=\"C\r\nD\""},
      {u"CN=\"\", OU=X", u"CN=\"\"\r\nOU=X"},
      {u"CN=\"UNCLOSED, X", u"CN=\"UNCLOSED\r\nX"},
      {u"EMPRESA, TESTE LTDA", u"EMPRESA\r\nTESTE LTDA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.name));
    EXPECT_EQ(detail::PrepareCertificateName(c.name), c.prepared);
  }
  // CommonNameOfEntry turns the placeholder back into a comma and strips the quotes, but only when
  // the whole value is quoted.
  EXPECT_EQ(detail::CommonNameOfEntry(u"\"EMPRESA&nvsDlmt; TESTE\""), u"EMPRESA, TESTE");
  EXPECT_EQ(detail::CommonNameOfEntry(u"EMPRESA \"X\""), u"EMPRESA \"X\"")
      << "quotes go only from a quoted value";
}

// The store also holds other, so each name form below must single out the comma certificate: the
// quoted identity text, the form with the placeholder already in, a CN entry, and a plain name
// whose surrounding blanks are trimmed.
TEST_F(CertificateHolderTest, IdentityTextOfACommonNameWithACommaFindsItAgain) {
  fill({&certs().other, &certs().comma});
  const String identity = platform::crypto::IdentityText(certs().comma);
  EXPECT_EQ(
      identity,
      u"CN=\"EMPRESA, TESTE LTDA\", OU=VENDAS, O=TESTE SA, C=BR, S=SP, L=CAMPINAS, E=a@b.com.br, SE=0A FF");
  const String names[] = {
      identity,
      u"CN=\"EMPRESA&nvsDlmt; TESTE LTDA\", OU=VENDAS, O=TESTE SA, C=BR, S=SP, L=CAMPINAS, E=a@b.com.br, "
      u"SE=0A FF",
      u"CN=EMPRESA&nvsDlmt; TESTE LTDA",
      u"  EMPRESA, TESTE LTDA  ", // a plain name without a CN entry
      u"\"EMPRESA, TESTE LTDA\"",
  };
  for (const String& name : names) {
    SCOPED_TRACE(Utf8(name));
    // A fresh holder per name keeps a certificate held from an earlier case from being reused.
    TnvsCertificateHolder holder;
    holder.NomeCertificado().SetText(name); // setting the text loads at once
    EXPECT_EQ(holder.CertificateContext(), certs().comma);
  }
}

// Names with accents or non-Latin letters go through the look-up unchanged, including one that a
// single-byte code page could not write.
TEST_F(CertificateHolderTest, NamesOutsideAsciiAreComparedAsTheyAre) {
  fill({&certs().accented, &certs().nonAnsi});
  const std::pair<String, const Certificate*> cases[] = {
      {u"JOSÉ DA SILVA", &certs().accented},
      {platform::crypto::IdentityText(certs().accented), &certs().accented},
      {u"CN=ŁÓDŹ 漢字 LTDA, C=PL", &certs().nonAnsi},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(Utf8(name));
    TnvsCertificateHolder holder;
    holder.NomeCertificado().SetText(name);
    EXPECT_EQ(holder.CertificateContext(), *expected);
  }
  TnvsCertificateHolder holder;
  // The lower-case name finds nothing; the message shows the name text with the CRLF that the name
  // list puts after its line.
  EXPECT_EQ(Failure([&] { holder.NomeCertificado().SetText(u"José da Silva"); }).second,
            u"Não foi possível carregar o certificado \"José da Silva\r\n\" devido ao seguinte problema: "
            u"\"Certificado não encontrado.\"")
      << "the common name is compared with its case";
}

// Store order is campinas, expired, santos, a3, other. "FILIAL" alone matches four; expired is
// invalid and a3 is last, so a3 wins. With L=RECIFE no candidate matches the locality and nothing
// is held, so the last candidate, a3, is taken anyway.
TEST_F(CertificateHolderTest, ChoosesTheLastValidCandidateMatchingLocalityAndUnit) {
  fill({&certs().campinas, &certs().expired, &certs().santos, &certs().a3, &certs().other});
  struct Case {
    StringView name;
    const Certificate* chosen;
  };
  const Case cases[] = {
      {u"FILIAL", &certs().a3},
      {u"CN=FILIAL, L=SANTOS", &certs().santos},
      {u"CN=FILIAL, OU=RFB e-CNPJ A1, L=CAMPINAS", &certs().campinas},
      {u"CN=FILIAL, OU=RFB e-CNPJ A3", &certs().a3},
      // The identity text of the expired one: it is passed over for a valid one with the same L and OU.
      {u"CN=FILIAL, OU=RFB e-CNPJ A1, O=ICP-Brasil, C=BR, S=SP, L=CAMPINAS, E=, SE=02", &certs().campinas},
      // Nothing qualifies and nothing is held: the last candidate.
      {u"CN=FILIAL, L=RECIFE", &certs().a3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.name));
    TnvsCertificateHolder holder;
    holder.NomeCertificado().SetText(c.name);
    EXPECT_EQ(holder.CertificateContext(), *c.chosen);
  }
}

// Campinas is held when the RECIFE name comes in; it shares the common name, so it stays. When
// other is held instead, it answers to a different name, so the look-up runs and falls to the last
// candidate; santos here, since a3 is not in this store.
TEST_F(CertificateHolderTest, KeepsTheHeldCertificateOnlyWhenItAnswersToTheNewName) {
  fill({&certs().campinas, &certs().santos, &certs().other});
  TnvsCertificateHolder holder;
  holder.NomeCertificado().SetText(u"CN=FILIAL, L=CAMPINAS");
  ASSERT_EQ(holder.CertificateContext(), certs().campinas);
  holder.NomeCertificado().SetText(u"CN=FILIAL, L=RECIFE");
  EXPECT_EQ(holder.CertificateContext(), certs().campinas) << "the held one is a candidate: it stays";

  holder.NomeCertificado().SetText(u"OUTRA EMPRESA");
  ASSERT_EQ(holder.CertificateContext(), certs().other);
  holder.NomeCertificado().SetText(u"CN=FILIAL, L=RECIFE");
  EXPECT_EQ(holder.CertificateContext(), certs().santos) << "a certificate of another name is never kept";
}

// The expiry message is the end of validity in local time; one second past kValidTo throws, while
// kValidTo itself still passes.
TEST_F(CertificateHolderTest, ExpiryFollowsTheClock) {
  fill({&certs().campinas, &certs().santos});
  TnvsCertificateHolder holder;
  holder.NomeCertificado().SetText(u"CN=FILIAL");
  EXPECT_EQ(holder.CertificateContext(), certs().santos);

  clock_.SetNow(kValidTo + std::chrono::seconds(1));
  EXPECT_EQ(Failure([&] { holder.CheckExpired(); }),
            std::make_pair(String(u"EnvsCertStoreException"),
                           String(u"Certificado vencido em: 31/12/2026 21:00:00")));
  clock_.SetNow(kValidTo);
  EXPECT_NO_THROW(holder.CheckExpired()) << "valid up to and including its last second";
}

// With a PIN set, each real load calls the PIN routine once, so the call count shows whether a
// name change caused a new look-up or reused the certificate in use.
TEST_F(CertificateHolderTest, ASerialEntryTellsNamesApartWhereContainmentWouldNot) {
  fill({&certs().campinas, &certs().santos});
  PinRecorder pins;
  TnvsCertificateHolder holder;
  holder.SetPinCode(u"1234");
  holder.NomeCertificado().SetText(u"CN=FILIAL, L=CAMPINAS, SE=01");
  ASSERT_EQ(pins.calls.size(), 1u);

  // The same text, or one contained in it: the certificate in use is taken again without a look-up.
  holder.NomeCertificado().SetText(u"CN=FILIAL, L=CAMPINAS, SE=01");
  holder.NomeCertificado().SetText(u"CN=FILIAL, L=CAMPINAS");
  EXPECT_EQ(pins.calls.size(), 1u);
  // Lower case still counts as the same name, since containment is checked without regard to case.
  holder.NomeCertificado().SetText(u"cn=filial, l=campinas, se=01");
  EXPECT_EQ(pins.calls.size(), 1u) << "containment ignores case";
  holder.NomeCertificado().SetText(u"cn=other, SE=01");
  EXPECT_EQ(pins.calls.size(), 1u) << "equal serial parts: the same certificate, whatever comes before";

  // The serial part differs from the held one, so this loads again even though the rest of the
  // text matches; calls rise to two, and the SANTOS name after it makes three.
  holder.NomeCertificado().SetText(u"CN=FILIAL, L=CAMPINAS, SE=03");
  EXPECT_EQ(pins.calls.size(), 2u) << "another serial is another certificate";
  holder.NomeCertificado().SetText(u"CN=FILIAL, L=SANTOS");
  EXPECT_EQ(pins.calls.size(), 3u) << "no serial part and not contained: changed";
  // The routine receives the name text with its trailing CRLF, and the PIN as it was set.
  EXPECT_EQ(pins.calls.back().name, u"CN=FILIAL, L=SANTOS\r\n");
  EXPECT_EQ(pins.calls.back().pin, u"1234");
}

// With hash look-up on, the MD5 of the expired certificate is copied into the 16-byte digest; that
// certificate is returned whatever the name says and despite its dates.
TEST_F(CertificateHolderTest, FindsByDigestFirstThenByName) {
  fill({&certs().campinas, &certs().expired, &certs().santos});
  TnvsCertificateHolder holder;
  holder.SetIsUsingHashCertificate(true);
  const Bytes md5 = certs().expired.md5();
  TMessageDigest128 digest{};
  std::copy(md5.begin(), md5.end(), digest.begin());
  holder.SetCertificateHash(digest);
  holder.NomeCertificado().SetText(u"ANY NAME");
  EXPECT_EQ(holder.CertificateContext(), certs().expired)
      << "the digest names one certificate, expired or not";

  // Flipping one byte makes a digest that matches nothing in the store, so the holder falls back
  // to the name look-up and its validity rules.
  digest[0] ^= 0xFF;
  holder.SetCertificateHash(digest);
  holder.NomeCertificado().SetText(u"CN=FILIAL, L=CAMPINAS");
  EXPECT_EQ(holder.CertificateContext(), certs().campinas) << "an unknown digest falls back to the name";
}

// Campinas is added from DER alone, so it sits in the store without a private key. Only the exact
// upper-case "NFSE" silences load failures here; "nfse" still throws. The PIN is set only for the
// case meant to fail the hand-off.
TEST_F(CertificateHolderTest, StoreLoadFailuresCarryTheWholeNameText) {
  fill({&certs().other});
  store().add(Certificate::fromDer(certs().campinas.der())); // in the store without its key
  const String wrap = u"Não foi possível carregar o certificado \"%s\" devido ao seguinte problema: \"%s\"";
  struct Case {
    StringView name;
    StringView componente;
    StringView pinFailure;
    StringView cause; // empty: no failure
  };
  const Case cases[] = {
      {u"CN=NINGUEM", u"", u"", u"Certificado não encontrado."},
      {u"CN=NINGUEM", u"nfse", u"", u"Certificado não encontrado."},
      {u"CN=NINGUEM", u"NFSE", u"", u""},
      {u"CN=FILIAL", u"", u"", u"Chave privada inexistente ou inválida"},
      {u"CN=FILIAL", u"NFSE", u"", u""},
      {u"OUTRA EMPRESA", u"", u"Pin Code informado não confere.",
       u"Erro ao atribuir PIN code [Pin Code informado não confere.]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.name) + " / " + Utf8(c.componente));
    PinRecorder pins;
    pins.failure = String(c.pinFailure);
    TnvsCertificateHolder holder;
    holder.SetComponente(String(c.componente));
    // "9999" is set only where a PIN failure is wanted; the other cases leave the PIN empty.
    holder.SetPinCode(c.pinFailure.empty() ? u"" : u"9999");
    if (c.cause.empty()) {
      EXPECT_NO_THROW(holder.NomeCertificado().SetText(c.name));
      continue;
    }
    const auto [className, message] = Failure([&] { holder.NomeCertificado().SetText(c.name); });
    EXPECT_EQ(className, u"EnvsCertificateException");
    // Format fills the two %s in order: the name text with its CRLF, then the cause.
    EXPECT_EQ(message, Format(wrap, {String(c.name) + u"\r\n", c.cause}));
    EXPECT_TRUE(holder.CertificateContext().isEmpty()) << "a failed load leaves nothing in use";
  }
}

// Under NFSE a failed look-up clears the certificate held for the earlier name instead of keeping
// it, and the expiry then reads as zero.
TEST_F(CertificateHolderTest, NfseGoesOnWithoutTheCertificateOfAnEarlierName) {
  fill({&certs().other});
  TnvsCertificateHolder holder;
  holder.SetComponente(u"NFSE");
  holder.NomeCertificado().SetText(u"OUTRA EMPRESA");
  ASSERT_EQ(holder.CertificateContext(), certs().other);
  holder.NomeCertificado().SetText(u"CN=NINGUEM");
  EXPECT_TRUE(holder.CertificateContext().isEmpty());
  EXPECT_EQ(holder.GetVencimentoCertificado(), 0.0);

  RecordingRequest request;
  // With nothing in use under NFSE, the attach is skipped silently and the request receives
  // nothing.
  EXPECT_NO_THROW(holder.AttachClientCertificate(request)) << "an NFSE post goes out without a certificate";
  EXPECT_TRUE(request.received.empty());
}

// Santos is added without its key. Because a file path is set, setting the name loads nothing; the
// attach loads on demand and, finding no file, searches the store by name.
TEST_F(CertificateHolderTest, AttachLoadsWhenNothingIsInUseAndReportsRefusals) {
  fill({&certs().campinas});
  store().add(Certificate::fromDer(certs().santos.der()));
  TnvsCertificateHolder holder;
  holder.SetFilePathCertificate(u"/nowhere/none.pfx");        // a missing file: the store is searched
  holder.NomeCertificado().SetText(u"CN=FILIAL, L=CAMPINAS"); // a path is set: nothing loads yet
  EXPECT_TRUE(holder.CertificateContext().isEmpty());
  RecordingRequest request;
  holder.AttachClientCertificate(request);
  ASSERT_EQ(request.received.size(), 1u);
  EXPECT_EQ(request.received[0].certificate, certs().campinas);
  EXPECT_NE(request.received[0].certificatePem.find("BEGIN CERTIFICATE"), std::string::npos);
  // The key PEM is exposed as a view, so it is copied into a std::string before searching for the
  // header.
  EXPECT_NE(std::string(request.received[0].keyPem.view()).find("BEGIN PRIVATE KEY"), std::string::npos);

  // A non-zero answer from the request becomes the "Erro ao certificar documento" message carrying
  // that number.
  request.answer = 12045;
  EXPECT_EQ(Failure([&] { holder.AttachClientCertificate(request); }).second,
            u"Erro ao certificar documento. Erro: 12045");
  // With the secure connection off, the same refusal is no longer raised; turning it back on
  // restores the check for the component cases that follow.
  holder.SetConexaoSegura(false);
  EXPECT_NO_THROW(holder.AttachClientCertificate(request));
  holder.SetConexaoSegura(true);
  // Both "gnre" and the mixed-case "NfSe" let the refusal pass at attach time.
  for (StringView componente : {u"gnre", u"NfSe"}) {
    holder.SetComponente(String(componente));
    EXPECT_NO_THROW(holder.AttachClientCertificate(request)) << Utf8(componente);
  }

  // A certificate without its key is refused before the request sees it, as a null context would be.
  TnvsCertificateHolder keyless;
  keyless.SetComponente(u"NFSE");
  keyless.NomeCertificado().SetText(u"CN=FILIAL, L=SANTOS");
  keyless.SetComponente(u"");
  RecordingRequest untouched;
  EXPECT_EQ(Failure([&] { keyless.AttachClientCertificate(untouched); }).second,
            u"Erro ao certificar documento. Erro: 87");
  EXPECT_TRUE(untouched.received.empty());
}

TEST_F(CertificateHolderTest, PfxIsImportedUsedAndRemovedAgain) {
  fill({&certs().other});
  // The same import, use and removal runs for both PKCS#12 encryptions the PKI can write.
  for (Pkcs12Encryption encryption : {Pkcs12Encryption::Aes256, Pkcs12Encryption::Rc2_40}) {
    SCOPED_TRACE(static_cast<int>(encryption));
    const auto path = dir_ / "empresa.pfx";
    TestPki::writePfx(path, certs().comma, "s3nh@", encryption);
    {
      TnvsCertificateHolder holder;
      holder.SetFilePathCertificate(u16(path.string()));
      holder.SetPasswordCertificate(u"s3nh@");
      holder.LoadCertificate();
      EXPECT_EQ(holder.CertificateContext(), certs().comma);
      EXPECT_EQ(holder.NomeCertificado().Text(), platform::crypto::IdentityText(certs().comma) + u"\r\n");
      // The store already held other at position 0, so the imported certificate lands at position
      // 1.
      EXPECT_EQ(store().indexOf(certs().comma), 1u) << "imported into MY";

      // The same path again: the certificate in use is taken again, even with the file gone.
      std::filesystem::remove(path);
      // Loading again with an unchanged path reuses the certificate in use and does not read the
      // file, which is gone by now.
      holder.LoadCertificate();
      EXPECT_EQ(holder.CertificateContext(), certs().comma);

      // Another process changes the store: the removal must still find exactly the imported entry.
      store().remove(certs().other.thumbprint());
      store().add(certs().santos);
      RecordingRequest request;
      holder.AttachClientCertificate(request);
      EXPECT_EQ(request.received.size(), 1u);
    }
    // The holder was destroyed at the end of the block above, which removes the certificate it
    // imported and only that one.
    EXPECT_FALSE(store().indexOf(certs().comma)) << "removed with the holder";
    EXPECT_TRUE(store().indexOf(certs().santos)) << "nothing else is removed";
    // Puts the store back to just other, so the next encryption starts as the first did.
    store().remove(certs().santos.thumbprint());
    store().add(certs().other);
  }
}

// The certificate was in the store before the import, so the holder does not remove it on
// destruction and it stays at position 0.
TEST_F(CertificateHolderTest, PfxAlreadyInTheStoreStaysThere) {
  fill({&certs().comma});
  const auto path = dir_ / "empresa.pfx";
  TestPki::writePfx(path, certs().comma, "x");
  {
    TnvsCertificateHolder holder;
    holder.SetFilePathCertificate(u16(path.string()));
    holder.SetPasswordCertificate(u"x");
    holder.LoadCertificate();
  }
  EXPECT_EQ(store().indexOf(certs().comma), 0u);
}

// A wrong password gives a fixed cause; for the damaged file only the prefix naming the path is
// checked, the cause being left to the PKCS#12 parser.
TEST_F(CertificateHolderTest, PfxFailuresNameThePath) {
  const auto path = dir_ / "empresa.pfx";
  TestPki::writePfx(path, certs().comma, "certa");
  WriteFileBytes(dir_ / "damaged.pfx", "not a pfx");
  struct Case {
    std::filesystem::path file;
    StringView password;
    StringView cause;
  };
  const Case cases[] = {
      {path, u"errada", u"Senha inválida."},
      {dir_ / "damaged.pfx", u"x", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    TnvsCertificateHolder holder;
    holder.SetFilePathCertificate(u16(c.file.string()));
    holder.SetPasswordCertificate(String(c.password));
    const auto [className, message] = Failure([&] { holder.LoadCertificate(); });
    EXPECT_EQ(className, u"EnvsCertificateException");
    const String prefix = u"Não foi possível carregar o certificado \"" + u16(c.file.string()) +
                          u"\" devido ao seguinte problema: \"";
    EXPECT_TRUE(StartsText(prefix, message)) << Utf8(message);
    if (!c.cause.empty()) {
      EXPECT_EQ(message, prefix + String(c.cause) + u"\"");
    }
    EXPECT_TRUE(holder.CertificateContext().isEmpty());
    // The store was never filled, so it must still be empty after a failed import.
    EXPECT_TRUE(store().certificates().empty()) << "nothing imported";
  }
}

// Listing appends to the list it is given, so "kept" stays first; without serials each line is an
// identity text, in store order.
TEST_F(CertificateHolderTest, ListsInStoreOrderWithAndWithoutSerial) {
  fill({&certs().comma, &certs().expired, &certs().accented});
  TnvsCertificateHolder holder;
  TStringList list;
  list.Add(u"kept");
  holder.ListarCertificados(&list, false, u"");
  EXPECT_EQ(list.Text(), u"kept\r\n" + platform::crypto::IdentityText(certs().comma) + u"\r\n" +
                             platform::crypto::IdentityText(certs().expired) + u"\r\n" +
                             platform::crypto::IdentityText(certs().accented) + u"\r\n");
  // The serial bytes 80 01 are listed as 00 80 01: a positive integer whose high bit is set
  // carries a leading zero byte in DER.
  EXPECT_NE(list.Text().find(u"CN=JOSÉ DA SILVA, OU=, O=, C=BR, S=, L=, E=, SE=00 80 01"), String::npos);

  list.Clear();
  holder.ListarCertificados(&list, true, u"");
  // With serials each line is the serial in hex without spaces, a separator ("|" when none is
  // given) and the common name.
  EXPECT_EQ(list.Text(), u"0AFF|EMPRESA, TESTE LTDA\r\n02|FILIAL\r\n008001|JOSÉ DA SILVA\r\n");
  list.Clear();
  // With valid-only listing the expired certificate is left out.
  holder.SetListValidCertificates(true);
  holder.ListarCertificados(&list, true, u" - ");
  EXPECT_EQ(list.Text(), u"0AFF - EMPRESA, TESTE LTDA\r\n008001 - JOSÉ DA SILVA\r\n");

  // A certificate that expired a second ago is no longer listed.
  clock_.SetNow(kValidTo + std::chrono::seconds(1));
  list.Clear();
  holder.ListarCertificados(&list, true, u"");
  EXPECT_EQ(list.Count(), 0);

  // A null list is rejected with a parameter check before anything is read.
  EXPECT_EQ(
      Failure([&] { holder.ListarCertificados(nullptr, false, u""); }),
      std::make_pair(String(u"EnvsCheckParams"), String(u"Parâmetro aList não foi instanciado (nil).")));
}

// Each case starts from a copy of the same four-certificate store, so a removal in one case cannot
// affect the next.
TEST_F(CertificateHolderTest, RemovesByPlainNameOrByEntries) {
  struct Case {
    StringView name;
    bool removed;
    const Certificate* gone;
  };
  const Case cases[] = {
      {u"  OUTRA EMPRESA ", true, &certs().other},
      {u"CN=FILIAL, OU=RFB e-CNPJ A1, O=ICP-Brasil", true, &certs().campinas},
      {u"cn=FILIAL, OU=RFB e-CNPJ A3, O=ICP-Brasil, C=BR", true, &certs().a3},
      {u"CN=FILIAL, OU=RFB e-CNPJ A3", false, nullptr}, // the O entry must match too
      {u"FILIAL LTDA", false, nullptr},
      // The quoted common name is cut at its comma: an identity text like this never matches.
      {u"CN=\"EMPRESA, TESTE LTDA\", OU=VENDAS, O=TESTE SA", false, nullptr},
      {u"EMPRESA, TESTE LTDA", true, &certs().comma},
  };
  fill({&certs().comma, &certs().campinas, &certs().a3, &certs().other});
  const auto filled = dir_ / "filled";
  std::filesystem::copy(dir_ / "certstore", filled, std::filesystem::copy_options::recursive);
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.name));
    std::filesystem::remove_all(dir_ / "certstore");
    std::filesystem::copy(filled, dir_ / "certstore", std::filesystem::copy_options::recursive);
    TnvsCertificateHolder holder;
    EXPECT_EQ(holder.RemoverCertificado(String(c.name)), c.removed);
    EXPECT_EQ(store().certificates().size(), c.removed ? 3u : 4u);
    if (c.gone) {
      EXPECT_FALSE(store().indexOf(*c.gone));
    }
  }
}

// With nothing held, the expiry is the zero date value and CheckExpired reports that zero date as
// expired.
TEST_F(CertificateHolderTest, DatesAreLocalAndZeroWithoutAKey) {
  fill({&certs().campinas});
  store().add(Certificate::fromDer(certs().santos.der()));
  TnvsCertificateHolder holder;
  EXPECT_EQ(holder.GetVencimentoCertificado(), 0.0) << "nothing held";
  EXPECT_EQ(Failure([&] { holder.CheckExpired(); }).second, u"Certificado vencido em: 30/12/1899");
  holder.NomeCertificado().SetText(u"CN=FILIAL, L=CAMPINAS");
  // São Paulo is three hours behind UTC.
  EXPECT_EQ(holder.GetValidadeInicialCertificado(), EncodeDate(2025, 12, 31) + EncodeTime(21, 0, 0, 0));
  EXPECT_EQ(holder.GetVencimentoCertificado(), EncodeDate(2026, 12, 31) + EncodeTime(21, 0, 0, 0));

  // NFSE allows loading the keyless santos; its dates then read as zero.
  holder.SetComponente(u"NFSE");
  holder.NomeCertificado().SetText(u"CN=FILIAL, L=SANTOS");
  EXPECT_EQ(holder.GetVencimentoCertificado(), 0.0) << "a certificate without a key has no dates";
}

// SetNomeCertificado copies the list without loading, unlike SetText on NomeCertificado(), so the
// check passes while nothing is in use.
TEST_F(CertificateHolderTest, CheckCertificateNameWantsALine) {
  TnvsCertificateHolder holder;
  EXPECT_EQ(Failure([&] { holder.CheckCertificateName(); }),
            std::make_pair(String(u"EnvsCheckParams"), String(u"O nome do certificado está vazio.")));
  TStringList name;
  name.Add(u"X");
  holder.SetNomeCertificado(name); // a copy loads nothing
  EXPECT_NO_THROW(holder.CheckCertificateName());
  EXPECT_TRUE(holder.CertificateContext().isEmpty());
}

// Without a ConfigINI both load and save throw, and the file name is empty; a ConfigINI whose file
// is missing fails with that path.
TEST_F(CertificateHolderTest, ConfigSectionRoundTrip) {
  fill({&certs().other});
  PinRecorder pins;
  TnvsCertificateHolder holder;
  EXPECT_EQ(
      Failure([&] { holder.LoadConfig(); }),
      std::make_pair(String(u"EnvsConfigINIException"),
                     String(u"Não foi possível carregar as configurações, pois o objeto ConfigINI não foi "
                            u"definido corretamente.")));
  EXPECT_EQ(
      Failure([&] { holder.SaveConfig(); }).second,
      u"Não foi possível salvar as configurações, pois o objeto ConfigINI não foi definido corretamente.");
  EXPECT_EQ(holder.GetConfigFileName(), u"");

  const String missing = u16((dir_ / "missing.ini").string());
  TnvsIniFile absent(missing);
  holder.SetConfigINI(&absent);
  EXPECT_EQ(Failure([&] { holder.LoadConfig(); }),
            std::make_pair(String(u"EnvsConfigINIException"),
                           u"Arquivo ini de configuração não foi encontrado em " + missing));

  const auto path = dir_ / "nfe.ini";
  // The [Outra] section also has a NomeCertificado, so only the configured section may be read;
  // the PIN is stored ciphered.
  WriteFileBytes(
      path, StringToUtf8(u"[Outra]\r\nNomeCertificado=NADA\r\n[Certificado]\r\nTipoCertificado=SmartCard\r\n"
                         u"NomeCertificado=OUTRA EMPRESA\r\nPINCODE=" +
                         TnvsCriptografia::Encrypt(u"4321") + u"\r\nRepositorio=LOCAL_MACHINE_STORE\r\n"));
  TnvsIniFile ini(u16(path.string()));
  holder.SetConfigINI(&ini);
  holder.SetSectionINI(u"Certificado");
  holder.LoadConfig();
  EXPECT_EQ(holder.CertificateContext(), certs().other);
  EXPECT_EQ(holder.PinCode(), u"4321");
  // Repositorio is read after TipoCertificado and overrides it, so the SmartCard type ends up as
  // local machine.
  EXPECT_EQ(holder.TipoCertificado(), TCertificadoKind::ckLocalMachine) << "the store name is read last";
  // The name loads as soon as it is read, before the PIN is; the second load finds the name unchanged.
  EXPECT_TRUE(pins.calls.empty());

  struct KindCase {
    StringView kind;
    StringView store;
    TCertificadoKind expected;
  };
  // An unknown store leaves the type from TipoCertificado, which is matched with its case:
  // "smartcard" falls to ckFile. A known store name always wins.
  const KindCase kinds[] = {
      {u"SmartCard", u"NO_SUCH_STORE", TCertificadoKind::ckSmartCard},
      {u"LocalMachine", u"NO_SUCH_STORE", TCertificadoKind::ckLocalMachine},
      {u"smartcard", u"NO_SUCH_STORE", TCertificadoKind::ckFile},
      {u"SmartCard", u"MEMORY_STORE", TCertificadoKind::ckMemory},
      {u"SmartCard", u"ACTIVE_DIRECTORY_USER_STORE", TCertificadoKind::ckActiveDiretory},
  };
  for (const KindCase& k : kinds) {
    SCOPED_TRACE(Utf8(k.kind) + " " + Utf8(k.store));
    ini.WriteString(u"Certificado", u"TipoCertificado", k.kind);
    ini.WriteString(u"Certificado", u"Repositorio", k.store);
    holder.LoadConfig();
    EXPECT_EQ(holder.TipoCertificado(), k.expected);
  }

  const auto saved = dir_ / "saved.ini";
  // TipoCertificado is already in the file so the check below can show that SaveConfig leaves it
  // untouched.
  WriteFileBytes(saved, "[Certificado]\r\nTipoCertificado=LocalMachine\r\n");
  TnvsIniFile out(u16(saved.string()));
  holder.SetConfigINI(&out);
  holder.SetTipoCertificado(TCertificadoKind::ckSmartCard);
  TStringList twoLines;
  twoLines.SetText(u"CN=A\r\nOU=B");
  holder.SetNomeCertificado(twoLines);
  holder.SetPinCode(u"4321");
  holder.SaveConfig();
  EXPECT_EQ(out.ReadString(u"Certificado", u"Repositorio", u""), u"SMART_CARD_USER_STORE");
  // The two name lines are joined with the first line break removed, giving CN=AOU=B.
  EXPECT_EQ(out.ReadString(u"Certificado", u"NomeCertificado", u""), u"CN=AOU=B")
      << "the first line break is removed";
  EXPECT_EQ(out.ReadString(u"Certificado", u"PINCODE", u""), TnvsCriptografia::Encrypt(u"4321"));
  EXPECT_NE(out.ReadString(u"Certificado", u"PINCODE", u""), u"4321") << "never in the clear";
  EXPECT_EQ(out.ReadString(u"Certificado", u"TipoCertificado", u""), u"LocalMachine") << "never written";
}

/// A libcurl GET that presents the handed-over certificate from memory, as the transport does.
class CurlRequest : public ClientCertificateRequest {
public:
  // A heap copy keeps the PEM buffers alive until get() uses them; returning 0 tells the holder
  // the certificate was accepted.
  uint32_t setClientCertificate(ClientCertificate aCertificate) override {
    certificate_ = std::make_unique<ClientCertificate>(std::move(aCertificate));
    return 0;
  }

  // Returns the HTTP status, or -1 when the transfer fails, for example when the server ends the
  // handshake for want of a client certificate.
  long get(const std::string& aUrl, const std::string& aTrustedPem) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    // CURL_BLOB_COPY makes libcurl copy the data when the option is set, so these local blob
    // structs may go out of scope before the transfer.
    curl_blob trusted{const_cast<char*>(aTrustedPem.data()), aTrustedPem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(curl.get(), CURLOPT_URL, aUrl.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO_BLOB, &trusted);
    // The unary plus turns the captureless lambda into a plain function pointer, which the
    // variadic curl_easy_setopt needs; returning the full size keeps libcurl from aborting on the
    // body.
    curl_easy_setopt(
        curl.get(), CURLOPT_WRITEFUNCTION,
        +[](char*, size_t aSize, size_t aCount, void*) { return aSize * aCount; });
    if (certificate_) {
      curl_blob cert{certificate_->certificatePem.data(), certificate_->certificatePem.size(),
                     CURL_BLOB_COPY};
      curl_blob key{const_cast<char*>(certificate_->keyPem.data()), certificate_->keyPem.size(),
                    CURL_BLOB_COPY};
      curl_easy_setopt(curl.get(), CURLOPT_SSLCERT_BLOB, &cert);
      curl_easy_setopt(curl.get(), CURLOPT_SSLCERTTYPE, "PEM");
      curl_easy_setopt(curl.get(), CURLOPT_SSLKEY_BLOB, &key);
      curl_easy_setopt(curl.get(), CURLOPT_SSLKEYTYPE, "PEM");
    }
    if (curl_easy_perform(curl.get()) != CURLE_OK)
      return -1;
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

private:
  std::unique_ptr<ClientCertificate> certificate_;
};

// The server trusts the test CA for client certificates; a bare request fails the handshake, while
// one carrying the certificate the holder imports and hands over gets 200.
TEST(ClientCertificateHandOverTest, ATlsServerDemandingAClientCertificateAcceptsTheHeldOne) {
  platform::crypto::initializeCrypto();
  TempDir dir;
  // This test is outside the fixture, so it sets and later resets the store root itself.
  platform::crypto::setCertStoreRoot(dir.path() / "certstore");
  TestPki pki;
  const Certificate server = pki.serverCertificate();
  const Certificate client = pki.issue(SubjectFields{"CLIENTE TLS", "", "", "BR", "", "", ""});
  // The server presents its own certificate with the CA after it, its private key, and the CA PEM
  // against which client certificates are checked.
  test::LoopbackServer https(test::TlsOptions{server.pem() + pki.ca().pem(),
                                              std::string(server.privateKeyPem().view()), pki.ca().pem()});
  https.on("/", test::ScriptedReply::Ok("ok"));

  EXPECT_EQ(CurlRequest().get(https.url(), pki.ca().pem()), -1) << "no certificate, no handshake";

  TestPki::writePfx(dir / "cliente.pfx", client, "pw");
  {
    TnvsCertificateHolder holder;
    holder.SetFilePathCertificate(u16((dir / "cliente.pfx").string()));
    holder.SetPasswordCertificate(u"pw");
    CurlRequest request;
    holder.AttachClientCertificate(request);
    EXPECT_EQ(request.get(https.url(), pki.ca().pem()), 200);
  }
  ASSERT_EQ(https.requests().size(), 1u);
  EXPECT_NE(https.requests()[0].clientCertSubject.find("CLIENTE TLS"), std::string::npos);
  // The default CertStore opens the root set above; the holder removed its import when destroyed,
  // leaving it empty.
  EXPECT_TRUE(CertStore().certificates().empty()) << "the imported certificate left with the holder";
  platform::crypto::setCertStoreRoot({});
}

} // namespace
} // namespace nvs
