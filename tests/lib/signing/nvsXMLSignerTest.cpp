// The XML signer against the independent verifier (xmlsec1) for every signature shape, the known-answer NF-e
// signature, the 4.00 schemas, and the certificate loading and message signatures with their texts.
#include "lib/signing/nvsXMLSigner.h"

#include "base/nvsBase64.h"
#include "lib/core/nvsFiles.h"
#include "lib/signing/nvsNorvaWS.h"
#include "platform/crypto/Crypto.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"
#include "support/TestPki.h"
#include "support/XmlSecVerifier.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <regex>

namespace nvs {
namespace {

using platform::crypto::Certificate;
using platform::crypto::CertStore;
using platform::crypto::DigestKind;
using test::CertificateOptions;
using test::ReadFileBytes;
using test::SubjectFields;
using test::TempDir;
using test::TestPki;
using test::WriteFileBytes;
using test::XmlSecVerify;
using T = TnvsXMLDsigTransformations;
using K = TnvsKeyInfoOptions;

const std::filesystem::path kKat = test::TestDataDir() / "nfe-signing-kat";
const std::filesystem::path kSamples = test::TestDataDir() / "nfe-samples";
constexpr const char* kNfeNs = "http://www.portalfiscal.inf.br/nfe";

// u and u8 convert between String and UTF-8, the form the verifier, regexes and searches work on.
String u(const std::string& aUtf8) { return Utf8ToString(aUtf8); }
std::string u8(StringView aText) { return StringToUtf8(aText); }

/// The text between <aTag> and </aTag> (first occurrence), without line breaks.
std::string between(const std::string& aXml, const std::string& aTag) {
  const std::size_t open = aXml.find("<" + aTag + ">");
  const std::size_t close = aXml.find("</" + aTag + ">");
  if (open == std::string::npos || close == std::string::npos)
    return {};
  // For "DigestValue" (11 characters) with open at 0, the value starts at 13, the length of
  // "<DigestValue>", and runs close − 13 characters.
  std::string value = aXml.substr(open + aTag.size() + 2, close - open - aTag.size() - 2);
  // Line breaks are dropped so a Base64 value wrapped across lines compares equal to the same
  // value on one line.
  std::erase(value, '\n');
  std::erase(value, '\r');
  return value;
}

// Runs the call and returns the class name and message of any Exception it throws. If nothing is
// thrown, a non-fatal failure is recorded and an empty pair comes back, so the caller's
// comparisons fail too.
template <class Call> std::pair<String, String> Failure(Call&& aCall) {
  try {
    aCall();
  } catch (const Exception& e) {
    return {e.ClassName(), e.Message()};
  }
  ADD_FAILURE() << "nothing was thrown";
  return {};
}

/// Schema validation with libxml2 alone, as an outside check of the signed document.
std::string schemaErrors(const std::string& aXml, const std::filesystem::path& aSchema) {
  std::string errors;
  xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(aSchema.c_str());
  xmlSchemaPtr schema = xmlSchemaParse(parser);
  xmlSchemaFreeParserCtxt(parser);
  if (!schema)
    return "schema did not load";
  // XML_PARSE_NONET stops libxml2 from fetching anything over the network while reading the signed
  // text.
  xmlDocPtr document = xmlReadMemory(aXml.data(), static_cast<int>(aXml.size()), nullptr, nullptr, XML_PARSE_NONET);
  xmlSchemaValidCtxtPtr context = xmlSchemaNewValidCtxt(schema);
  // The structured error callback receives &errors as its user pointer and appends each message to
  // it.
  xmlSchemaSetValidStructuredErrors(
      context, [](void* aOut, xmlErrorPtr aError) { *static_cast<std::string*>(aOut) += aError->message; }, &errors);
  const int result = document ? xmlSchemaValidateDoc(context, document) : -1;
  xmlSchemaFreeValidCtxt(context);
  xmlFreeDoc(document);
  xmlSchemaFree(schema);
  return result == 0 ? std::string() : errors.empty() ? "invalid" : errors;
}

class XMLSignerTest : public ::testing::Test {
protected:
  // The subject is the signing identity; the fixture writes its PFX, certificate PEM and CA PEM
  // for every test.
  static void SetUpTestSuite() {
    platform::crypto::initializeCrypto();
    pki_ = new TestPki();
    CertificateOptions options;
    options.subject = {"EMPRESA TESTE LTDA:06157250000116", "RFB e-CNPJ A1", "ICP-Brasil", "BR", "SP", "SAO PAULO",
                       ""};
    options.ownKey = false;
    signer_ = new Certificate(pki_->issue(options));
  }
  static void TearDownTestSuite() {
    delete signer_;
    delete pki_;
  }
  void SetUp() override {
    platform::crypto::setCertStoreRoot(dir_.path() / "certstore");
    pfx_ = dir_ / "signer.pfx";
    TestPki::writePfx(pfx_, *signer_, "segredo");
    certPem_ = (dir_ / "signer.pem").string();
    TestPki::writePem(certPem_, *signer_);
    caPem_ = (dir_ / "ca.pem").string();
    TestPki::writePem(caPem_, pki_->ca());
  }
  // The PIN routine is cleared because the store test's lambda captures a local vector by
  // reference and must not be called after that test ends.
  void TearDown() override {
    platform::crypto::setCertStoreRoot({});
    SetSmartCardPinRoutine({});
  }

  /// A signer loading the test certificate from its PFX file.
  std::unique_ptr<TnvsXMLSigner> fileSigner() {
    auto signer = std::make_unique<TnvsXMLSigner>();
    signer->SetCertificateFilePath(u(pfx_.string()));
    signer->SetCertificateFilePassword(u"segredo");
    signer->SetLogFunction([this](const String& aLine) { log_.push_back(aLine); });
    return signer;
  }

  /// xmlsec1 with the signer's certificate as the key (and the CA as trust for the X509Data it finds).
  test::XmlSecOutcome verify(const std::string& aXml, std::vector<std::string> aIdAttributes = {}) {
    // The CA is passed as trust so xmlsec1 accepts the X509Data certificate it finds in KeyInfo.
    std::vector<std::string> arguments = {"--pubkey-cert-pem", certPem_, "--trusted-pem", caPem_};
    arguments.insert(arguments.end(), aIdAttributes.begin(), aIdAttributes.end());
    return XmlSecVerify(aXml, arguments);
  }

  static TestPki* pki_;
  static Certificate* signer_;
  TempDir dir_;
  std::filesystem::path pfx_;
  std::string certPem_;
  std::string caPem_;
  std::vector<String> log_;
};
TestPki* XMLSignerTest::pki_ = nullptr;
Certificate* XMLSignerTest::signer_ = nullptr;

// infNFe sits in the NF-e namespace, so xmlsec1 is told the Id attribute by the namespace:name
// form.
const std::vector<std::string> kNfeId = {"--id-attr:Id", std::string(kNfeNs) + ":infNFe"};
const String kInfNFePath = u"//*[local-name()=\"infNFe\"]";

TEST_F(XMLSignerTest, ReproducesTheKnownAnswerAndTheSchemaAcceptsIt) {
  TnvsXMLSigner signer;
  signer.SetCertificateFilePath(u((kKat / "key.pfx").string()));
  signer.SetCertificateFilePassword(u"minhasenha");
  signer.SetAllowedTransformations({T::xtEnvelopedSignature, T::xtC14N});
  const std::string input = ReadFileBytes(kKat / "input-unsigned.xml");
  const std::string expected = ReadFileBytes(kKat / "signed-rsa-sha1.xml");

  // An empty parent path places the Signature right after the element the path and id select.
  const std::string signedXml =
      u8(signer.SignXML(u(input), kInfNFePath, u"NFe43180906929383000163550010000000266000010302", u""));

  // The three Base64 values must equal the known answer. between drops line breaks, so layout
  // differences in the expected file do not count.
  EXPECT_EQ(between(signedXml, "DigestValue"), between(expected, "DigestValue"));
  EXPECT_EQ(between(signedXml, "SignatureValue"), between(expected, "SignatureValue"));
  EXPECT_EQ(between(signedXml, "X509Certificate"), between(expected, "X509Certificate"));
  // rfind at 0 is a starts-with test: the output has no XML declaration before <NFe.
  EXPECT_EQ(signedXml.rfind("<NFe xmlns=", 0), 0u) << "no declaration before the document element";
  EXPECT_EQ(schemaErrors(signedXml, test::TestDataDir() / "nfe-xsd-v4" / "nfe_v4.00.xsd"), "");
  // The KAT certificate is self-signed: it is its own trust anchor.
  WriteFileBytes(dir_ / "kat.pem", "-----BEGIN CERTIFICATE-----\n" + between(expected, "X509Certificate") +
                                       "\n-----END CERTIFICATE-----\n");
  // The self-signed certificate written from the known answer serves as both the key and the trust
  // anchor.
  const auto outcome = XmlSecVerify(signedXml, {"--pubkey-cert-pem", (dir_ / "kat.pem").string(), "--trusted-pem",
                                                (dir_ / "kat.pem").string(), kNfeId[0], kNfeId[1]});
  EXPECT_TRUE(outcome.verified) << outcome.output;
}

// One row per combination: the signature method, the digest, the transforms allowed in the
// Reference and the key-info options.
struct Shape {
  const char* name;
  TnvsSignatureMethod signature;
  TnvsDigestMethod digest;
  TnvsAllowedTransformationsSet transforms;
  TnvsKeyInfoOptionsSet keyInfo;
};

TEST_F(XMLSignerTest, EveryEnvelopedShapeVerifiesAndATamperedCopyDoesNot) {
  const Shape shapes[] = {
      {"sha1, both transforms", TnvsSignatureMethod::smRSA_SHA1, TnvsDigestMethod::dmSHA1,
       {T::xtEnvelopedSignature, T::xtC14N}, {}},
      {"sha256, both transforms, both key options", TnvsSignatureMethod::smRSA_SHA256, TnvsDigestMethod::dmSHA256,
       {T::xtEnvelopedSignature, T::xtC14N}, {K::kioKeyValue, K::kioKeyDataSubjectName}},
      {"sha1, enveloped only, key value", TnvsSignatureMethod::smRSA_SHA1, TnvsDigestMethod::dmSHA1,
       {T::xtEnvelopedSignature}, {K::kioKeyValue}},
      {"sha256 with sha1 digest, c14n only, subject name", TnvsSignatureMethod::smRSA_SHA256,
       TnvsDigestMethod::dmSHA1, {T::xtC14N}, {K::kioKeyDataSubjectName}},
      {"sha1 with sha256 digest, no transforms", TnvsSignatureMethod::smRSA_SHA1, TnvsDigestMethod::dmSHA256, {}, {}},
  };
  // A root namespace declaration the signature must carry into SignedInfo (inclusive C14N in place).
  const std::string input = "<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" versao=\"4.00\"><idLote>1</idLote>"
                            "<NFe><infNFe Id=\"NFe1\" versao=\"4.00\"><ide><cUF>35</cUF><natOp>Venda &amp; "
                            "revenda ção</natOp></ide></infNFe></NFe></enviNFe>";
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    auto signer = fileSigner();
    // A fresh signer per row keeps options from one shape out of the next.
    signer->ChangeSignatureAlgorithm(shape.signature, shape.digest);
    signer->SetAllowedTransformations(shape.transforms);
    signer->SetKeyInfoOptions(shape.keyInfo);
    const std::string signedXml = u8(signer->SignXML(u(input), kInfNFePath, u"NFe1", u""));

    // The Signature is placed as the next sibling of </infNFe>, declaring the xmldsig default
    // namespace itself.
    EXPECT_NE(signedXml.find("</infNFe><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"),
              std::string::npos)
        << signedXml;
    // A Transforms element appears only when at least one transform is allowed.
    EXPECT_EQ(signedXml.find("<Transforms>") != std::string::npos, !shape.transforms.Empty());
    EXPECT_EQ(signedXml.find("<X509SubjectName>") != std::string::npos,
              shape.keyInfo.Contains(K::kioKeyDataSubjectName));
    if (shape.keyInfo.Contains(K::kioKeyValue)) {
      // When the key value is asked for, the RSAKeyValue follows the X509Data.
      EXPECT_LT(signedXml.find("</X509Data>"), signedXml.find("<KeyValue><RSAKeyValue><Modulus>"));
    }
    EXPECT_EQ(signedXml.find('\n'), std::string::npos) << "Base64 and the Signature stay on one line";
    const auto outcome = verify(signedXml, kNfeId);
    EXPECT_TRUE(outcome.verified) << outcome.output << signedXml;

    std::string tampered = signedXml;
    // 13 is the length of "<cUF>35</cUF>". Changing a signed value must break the digest check.
    tampered.replace(tampered.find("<cUF>35</cUF>"), 13, "<cUF>43</cUF>");
    EXPECT_FALSE(verify(tampered, kNfeId).verified);
  }
}

TEST_F(XMLSignerTest, ParentPathPlacesTheSignatureUnderThatNodeBeforeItsTrailingBlank) {
  auto signer = fileSigner();
  signer->SetAllowedTransformations({T::xtEnvelopedSignature, T::xtC14N});
  const std::string input = "<Lote>\n  <Rps>\n    <InfRps Id=\"r1\">\n      <Numero>1</Numero>\n    </InfRps>\n  "
                            "</Rps>\n  <Assinaturas>\n    <x/>\n  </Assinaturas>\n</Lote>";
  const std::string signedXml =
      u8(signer->SignXML(u(input), u"//*[local-name()=\"InfRps\"]", u"r1", u" //*[local-name()=\"Assinaturas\"] "));
  EXPECT_NE(signedXml.find("<x/><Signature xmlns="), std::string::npos) << signedXml;
  // The Signature becomes the last element of Assinaturas but goes before the "\n  " text that
  // closed it, so the closing layout survives.
  EXPECT_NE(signedXml.find("</Signature>\n  </Assinaturas>\n</Lote>"), std::string::npos) << signedXml;
  EXPECT_NE(signedXml.find("<Rps>\n    <InfRps Id=\"r1\">\n      <Numero>1</Numero>\n    </InfRps>\n  </Rps>"),
            std::string::npos)
      << "the document keeps its layout";
  const auto outcome = verify(signedXml, {"--id-attr:Id", "InfRps"});
  EXPECT_TRUE(outcome.verified) << outcome.output;
}

TEST_F(XMLSignerTest, PrettyPrintedNfeSignsBesideTheElementAndVerifies) {
  auto signer = fileSigner();
  signer->SetAllowedTransformations({T::xtEnvelopedSignature, T::xtC14N});
  const std::string input = ReadFileBytes(kSamples / "sped-nfe__signNFe_modelo_55.xml");
  const std::smatch id = [&] {
    std::smatch match;
    // The Id is taken from the sample itself, the first NFe followed by digits, so the reference
    // matches whatever the file holds.
    std::regex_search(input, match, std::regex("Id=\"(NFe[0-9]+)\""));
    return match;
  }();
  ASSERT_FALSE(id.empty());
  const std::string signedXml = u8(signer->SignXML(u(input), kInfNFePath, u(id[1].str()), u""));
  // Even from a file sample, the output carries no XML declaration.
  EXPECT_EQ(signedXml.find("<?xml"), std::string::npos);
  const auto outcome = verify(signedXml, kNfeId);
  EXPECT_TRUE(outcome.verified) << outcome.output;
}

TEST_F(XMLSignerTest, BlankReferenceGivesAnEmptyUriOverTheWholeDocument) {
  auto signer = fileSigner();
  signer->SetAllowedTransformations({T::xtEnvelopedSignature});
  const std::string signedXml =
      u8(signer->SignXML(u"<Pedido><Valor>10</Valor></Pedido>", u"/*", u"   ", u""));
  EXPECT_NE(signedXml.find("<Reference URI=\"\">"), std::string::npos) << signedXml;
  EXPECT_NE(signedXml.find("</Valor><Signature"), std::string::npos) << "the document element holds it";
  const auto outcome = verify(signedXml);
  EXPECT_TRUE(outcome.verified) << outcome.output;
}

TEST_F(XMLSignerTest, LocalNamePathsSignTheFirstMatchExactlyAsXPathDoes) {
  // The first pair is answered by walking the tree; the second, spelled with blanks, by libxml2's XPath.
  struct Case {
    const char* name;
    const char* xml;
    const char* reference;
    String nodePath;
    String nodePathByXPath;
    String parentPath;
    String parentPathByXPath;
    const char* signedAt; ///< what the signed text shows just before the Signature
  };
  // In the second row, //x matches the outer x (Id o), the inner x and x Id n in document order.
  // The outer one is signed, and the Signature lands after <x Id="n"/>, the last child of r. In
  // the fifth row only the third s holds a t, so the Signature follows its text 2. The last row
  // finds no z, so it must fail.
  const Case cases[] = {
      {"the first of several",
       "<lote><NFe><infNFe Id=\"a\">1</infNFe></NFe><NFe><infNFe Id=\"b\">2</infNFe></NFe></lote>", "a",
       u"//*[local-name()=\"infNFe\"]", u"//*[local-name() = \"infNFe\"]", u"", u"",
       "<infNFe Id=\"a\">1</infNFe><Signature"},
      {"an ancestor before its descendant", "<r><x Id=\"o\"><x Id=\"i\">1</x></x><x Id=\"n\"/></r>", "o",
       u"//*[local-name()='x']", u"//*[local-name() = 'x']", u"", u"", "<x Id=\"n\"/><Signature"},
      {"the document element itself", "<x Id=\"r\"><x Id=\"c\"/></x>", "r", u"//*[local-name()=\"x\"]",
       u"//*[ local-name()=\"x\"]", u"", u"", "<x Id=\"c\"/><Signature"},
      {"any namespace and prefix",
       "<p:r xmlns:p=\"urn:p\" xmlns:q=\"urn:q\"><!-- x --><p:w><q:x Id=\"a\">1</q:x></p:w><p:x "
       "Id=\"b\"/></p:r>",
       "a", u"//*[local-name()=\"x\"]", u"//*[local-name() =\"x\"]", u"", u"",
       "<q:x Id=\"a\">1</q:x><Signature"},
      {"a parent path whose first branches end early",
       "<r><s><i Id=\"k\">1</i></s><s><u/></s><s><t>2</t></s><s><t>3</t></s></r>", "k",
       u"//*[local-name()=\"i\"]", u"//*[local-name() = \"i\"]",
       u"/*[local-name()=\"r\"]/*[local-name()='s']/*[local-name()=\"t\"]",
       u"/*[local-name() = \"r\"]/*[local-name()='s']/*[local-name()=\"t\"]", "<t>2<Signature"},
      {"nothing matches the parent path's last step", "<r><i Id=\"k\">1</i></r>", "k",
       u"//*[local-name()=\"i\"]", u"//*[local-name() = \"i\"]",
       u"/*[local-name()=\"r\"]/*[local-name()=\"z\"]", u"/*[local-name() = \"r\"]/*[local-name()=\"z\"]",
       nullptr},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    auto signer = fileSigner();
    signer->SetAllowedTransformations({T::xtEnvelopedSignature, T::xtC14N});
    // Failures become "failed: " plus the message, so both spellings can be compared even when
    // signing throws.
    const auto sign = [&](const String& aNodePath, const String& aParentPath) {
      try {
        return u8(signer->SignXML(u(item.xml), aNodePath, u(item.reference), aParentPath));
      } catch (const Exception& error) {
        return "failed: " + u8(error.Message());
      }
    };
    const std::string walked = sign(item.nodePath, item.parentPath);
    // Both spellings must give byte-identical output, including identical failure text.
    EXPECT_EQ(walked, sign(item.nodePathByXPath, item.parentPathByXPath));
    if (item.signedAt) {
      EXPECT_NE(walked.find(item.signedAt), std::string::npos) << walked;
    } else {
      EXPECT_EQ(walked.rfind("failed: ", 0), 0u) << walked;
    }
  }
  // The one shape whose element a verifier finds by its Id checks out end to end.
  auto signer = fileSigner();
  signer->SetAllowedTransformations({T::xtEnvelopedSignature, T::xtC14N});
  // Only the first row is checked by xmlsec1, since there infNFe has no namespace and
  // "--id-attr:Id infNFe" finds it.
  const std::string signedXml = u8(signer->SignXML(u(cases[0].xml), kInfNFePath, u"a", u""));
  const auto outcome = verify(signedXml, {"--id-attr:Id", "infNFe"});
  EXPECT_TRUE(outcome.verified) << outcome.output;
}

TEST_F(XMLSignerTest, NextLineCharactersAreSignedAsLineFeeds) {
  auto signer = fileSigner();
  signer->SetAllowedTransformations({T::xtEnvelopedSignature, T::xtC14N});
  // U+0085 (NEL) characters are signed as line feeds, so this input must give exactly the output
  // of its line-feed twin.
  const String withNel = u"<a>\u0085<b Id=\"x\">linha\u0085linha ção\u0085</b>\u0085</a>";
  const String withLineFeed = u"<a>\n<b Id=\"x\">linha\nlinha ção\n</b>\n</a>";
  const std::string signedXml = u8(signer->SignXML(withNel, u"//b", u"x", u""));
  EXPECT_EQ(signedXml, u8(signer->SignXML(withLineFeed, u"//b", u"x", u"")));
  EXPECT_NE(signedXml.find("linha\nlinha ção\n</b><Signature"), std::string::npos) << signedXml;
  const auto outcome = verify(signedXml, {"--id-attr:Id", "b"});
  EXPECT_TRUE(outcome.verified) << outcome.output;
}

TEST_F(XMLSignerTest, WSSecurityEnvelopeVerifiesAndCarriesTheTokenReference) {
  auto signer = fileSigner();
  signer->SetSecurityType(TnvsSecurityType::stWSSecurity);
  // Ignored in this form: the envelope's own paths are used.
  const String body = u"<EnviarLoteRps xmlns=\"http://www.abrasf.org.br/nfse.xsd\"><Numero>7</Numero></EnviarLoteRps>";
  // In WS-Security form the paths given here are ignored, and the input becomes the body addressed
  // as "#WS".
  const std::string signedXml = u8(signer->SignXML(body, u"//nothing", u"WS", u"//nothing"));

  // The security token is labelled WSSEC_WS and is referenced from KeyInfo by that name.
  const std::string tokenId = "wsu:Id=\"WSSEC_WS\"";
  EXPECT_EQ(signedXml.rfind("<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">", 0), 0u);
  EXPECT_NE(signedXml.find(tokenId), std::string::npos);
  // The Signature follows the BinarySecurityToken, and its Reference uses the exclusive
  // canonicalisation transform.
  EXPECT_NE(signedXml.find("</wsse:BinarySecurityToken><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"),
            std::string::npos)
      << signedXml;
  EXPECT_NE(signedXml.find("<Reference URI=\"#WS\"><Transforms><Transform "
                           "Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/></Transforms>"),
            std::string::npos);
  EXPECT_NE(signedXml.find("<KeyInfo><wsse:SecurityTokenReference"), std::string::npos);
  EXPECT_NE(signedXml.find("<wsse:Reference URI=\"#WSSEC_WS\""), std::string::npos);
  // KeyInfo carries only the token reference, never an X509Data.
  EXPECT_EQ(signedXml.find("X509Data"), std::string::npos);
  EXPECT_NE(signedXml.find("wsu:Id=\"WS\">" + u8(body) + "</SOAP-ENV:Body></SOAP-ENV:Envelope>"), std::string::npos)
      << "the input is the body, unchanged";
  // The token's opening tag has attributes, so the bare-tag search in between finds nothing.
  EXPECT_EQ(between(signedXml, "wsse:BinarySecurityToken"), "") << "opening tag carries attributes";
  // The token content is the Base64 DER of the signing certificate, ending right at the closing
  // tag.
  EXPECT_NE(signedXml.find(u8(Base64EncodeText(signer_->der())) + "</wsse:BinarySecurityToken>"), std::string::npos);

  // Body is in the SOAP namespace, so the Id attribute is named with that namespace for xmlsec1.
  const std::vector<std::string> bodyId = {"--id-attr:Id", "http://schemas.xmlsoap.org/soap/envelope/:Body"};
  const auto outcome = XmlSecVerify(signedXml, {"--pubkey-cert-pem", certPem_, bodyId[0], bodyId[1]});
  EXPECT_TRUE(outcome.verified) << outcome.output << signedXml;
  std::string tampered = signedXml;
  // 18 is the length of "<Numero>7</Numero>". A changed body must fail verification.
  tampered.replace(tampered.find("<Numero>7</Numero>"), 18, "<Numero>8</Numero>");
  EXPECT_FALSE(XmlSecVerify(tampered, {"--pubkey-cert-pem", certPem_, bodyId[0], bodyId[1]}).verified);
}

// A namespace URI holding '&' is digested as the URI it is, its '&' written "&amp;" as Canonical XML writes
// it in any attribute value. xmlsec1 cannot judge these: it canonicalises through the same libxml2 tree,
// which holds the '&' as "&#38;". So the digests are of canonical octets written by hand (taken with
// openssl), and the signature value is checked over a SignedInfo written by hand.
TEST_F(XMLSignerTest, NamespaceUrisHoldingAmpersandsAreDigestedAsTheUrisTheyAre) {
  const std::string dsig = "http://www.w3.org/2000/09/xmldsig#";
  const std::string inclusive = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
  const std::string exclusive = "http://www.w3.org/2001/10/xml-exc-c14n#";
  struct Case {
    const char* name;
    bool wsSecurity;
    std::string xml;
    std::string digest;
    std::string signedInfoNamespaces;
  };
  // The second row writes the '&' as "&#38;" in the input. The prefixed inclusive row expects
  // xmlns:n in SignedInfo, since that prefix is in scope where the Signature sits. The
  // default-namespace row expects nothing, because the Signature declares its own default.
  // Exclusive canonicalisation renders no unused namespace.
  const Case cases[] = {
      {"default namespace, inclusive", false,
       "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe?a=1&amp;b=2\"><infNFe "
       "Id=\"NFe1\"><x>1</x></infNFe></NFe>",
       "s5DIyvrKKybNc6a6+guRuGoWj9U=", ""},
      {"prefixed namespace, inclusive", false,
       "<n:NFe xmlns:n=\"http://www.portalfiscal.inf.br/nfe?a=1&#38;b=2\"><n:infNFe Id=\"NFe1\"><n:x>1</n:x>"
       "</n:infNFe></n:NFe>",
       "VZw1Xnn6p4L9QfycR5RHZDK9ZA0=", " xmlns:n=\"http://www.portalfiscal.inf.br/nfe?a=1&amp;b=2\""},
      {"default namespace, exclusive", true,
       "<EnviarLoteRps xmlns=\"urn:x?a=1&amp;b=2\"><Numero>7</Numero></EnviarLoteRps>",
       "Ycb/tmVNGz5wswSZUat57cJm31g=", ""},
      {"prefixed namespace, exclusive", true,
       "<p:EnviarLoteRps xmlns:p=\"urn:p?q&amp;r\"><p:Numero>7</p:Numero></p:EnviarLoteRps>",
       "5tcOuPPi6OU/ev15o1+yy0U5Fxk=", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto signer = fileSigner();
    std::string signedInfo;
    std::string signedXml;
    if (c.wsSecurity) {
      signer->SetSecurityType(TnvsSecurityType::stWSSecurity);
      signedXml = u8(signer->SignXML(u(c.xml), u"", u"WS", u""));
      // The canonical SignedInfo written out in full, with explicit end tags, for the WS-Security
      // Reference to "#WS".
      signedInfo = "<SignedInfo xmlns=\"" + dsig + "\"><CanonicalizationMethod Algorithm=\"" + exclusive +
                   "\"></CanonicalizationMethod><SignatureMethod Algorithm=\"" + dsig +
                   "rsa-sha1\"></SignatureMethod><Reference URI=\"#WS\"><Transforms><Transform Algorithm=\"" +
                   exclusive + "\"></Transform></Transforms>";
    } else {
      signer->SetAllowedTransformations({T::xtEnvelopedSignature, T::xtC14N});
      signedXml = u8(signer->SignXML(u(c.xml), kInfNFePath, u"NFe1", u""));
      // Written back with the '&' as "&amp;", however the input wrote it.
      const std::string startTag = signedXml.substr(0, signedXml.find('>') + 1);
      EXPECT_TRUE(startTag.ends_with("nfe?a=1&amp;b=2\">")) << startTag;
      signedInfo =
          "<SignedInfo xmlns=\"" + dsig + "\"" + c.signedInfoNamespaces +
          "><CanonicalizationMethod Algorithm=\"" + inclusive +
          "\"></CanonicalizationMethod><SignatureMethod Algorithm=\"" + dsig +
          "rsa-sha1\"></SignatureMethod><Reference URI=\"#NFe1\"><Transforms><Transform Algorithm=\"" + dsig +
          "enveloped-signature\"></Transform><Transform Algorithm=\"" + inclusive +
          "\"></Transform></Transforms>";
    }
    signedInfo += "<DigestMethod Algorithm=\"" + dsig + "sha1\"></DigestMethod><DigestValue>" + c.digest +
                  "</DigestValue></Reference></SignedInfo>";
    EXPECT_EQ(between(signedXml, "DigestValue"), c.digest);
    // The signature value must verify with SHA-1 over the hand-written canonical SignedInfo, which
    // also fixes what the signer canonicalised.
    EXPECT_TRUE(signer_->verify(DigestKind::Sha1, signedInfo,
                                Base64DecodeStrict(between(signedXml, "SignatureValue"))))
        << signedXml;
  }
}

TEST_F(XMLSignerTest, TemplatesHaveTheirFixedLengths) {
  // The lengths count char16_t units up to the terminator, so any change to the template text
  // changes them.
  EXPECT_EQ(std::char_traits<char16_t>::length(kWSSecurityEnvelopeTemplate), 892u);
  EXPECT_EQ(std::char_traits<char16_t>::length(kSecurityTokenReferenceTemplate), 469u);
}

// When the node path misses, the cause is wrapped once. When the parent path misses, it is wrapped
// twice, the inner "Falha ao salvar" layer appearing as Exception. Both are thrown as
// EnvsXMLSignerException.
TEST_F(XMLSignerTest, FailuresAreWrappedWithTheCauseAndLogged) {
  struct Case {
    const char* name;
    String xml;
    String nodePath;
    String parentPath;
    String expected;
  };
  const Case cases[] = {
      {"node path selects nothing", u"<a><b/></a>", u"//c", u"",
       u"Falha durante o processo de assinatura. (EnvsXMLSignerException: Nenhum nó XML foi encontrado)"},
      {"parent path selects nothing", u"<a><b/></a>", u"//b", u"//c",
       u"Falha durante o processo de assinatura. (Exception: Falha ao salvar os dados da assinatura. "
       u"(EnvsXMLSignerException: Nenhum nó XML foi encontrado))"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    // The log is cleared per row so log_.back() must be this row's failure, logged with the same
    // text that is thrown.
    log_.clear();
    auto signer = fileSigner();
    const auto [className, message] =
        Failure([&] { signer->SignXML(item.xml, item.nodePath, u"x", item.parentPath); });
    EXPECT_EQ(className, u"EnvsXMLSignerException");
    EXPECT_EQ(u8(message), u8(item.expected));
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(u8(log_.back()), u8(item.expected));
  }
  auto signer = fileSigner();
  // Unparsable XML gives a message that starts with the outer prefix followed by "(Exception: ",
  // the text Pos is expected to find at position 1.
  const auto [className, message] = Failure([&] { signer->SignXML(u"<a><b></a>", u"//b", u"", u""); });
  EXPECT_EQ(className, u"EnvsXMLSignerException");
  EXPECT_EQ(Pos(u"Falha durante o processo de assinatura. (Exception: ", message), 1u) << u8(message);
  // A document declaring an external entity must throw with a message instead of being signed.
  EXPECT_FALSE(Failure([&] { signer->SignXML(u"<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>",
                                             u"/*", u"", u""); })
                   .second.empty());
}

TEST_F(XMLSignerTest, FileLoadingTextsAndIdentity) {
  auto signer = fileSigner();
  // The certificate is loaded on first use, and the first log line names the PFX path.
  EXPECT_EQ(signer->CertificateBase64(), Base64EncodeText(signer_->der()));
  EXPECT_EQ(u8(log_.front()), "Carregando certificado '" + pfx_.string() + "'");
  EXPECT_EQ(signer->CertificateSubjectName(), platform::crypto::IdentityText(*signer_));
  EXPECT_EQ(signer->LoadCertificadora(), u"FendraGovX Test CA");
  EXPECT_EQ(signer->GetCertificateNameByPath(u(pfx_.string()), u"segredo"), platform::crypto::IdentityText(*signer_));

  TnvsXMLSigner other;
  // A wrong password and a missing file each have their own message, the first quoting the path
  // and the reason.
  EXPECT_EQ(u8(Failure([&] { other.GetCertificateNameByPath(u(pfx_.string()), u"errada"); }).second),
            "Não foi possível carregar o certificado \"" + pfx_.string() +
                "\" devido ao seguinte problema: \"Senha inválida.\"");
  EXPECT_EQ(u8(Failure([&] { other.GetCertificateNameByPath(u"/nao/existe.pfx", u"x"); }).second),
            "Certificado não encontrado no caminho \"/nao/existe.pfx\"");
  other.SetCertificateLoadingMethod(TnvsCertificateLoadingMethod::clmStream);
  // Stream loading with no stream set fails with its own text. A stream with the wrong password
  // fails too, and succeeds once the password is changed.
  EXPECT_EQ(Failure([&] { other.CertificateBase64(); }).second, u"Stream do certificado não pode ser nil");
  const Bytes pfxBytes = ReadFileBytes(pfx_);
  other.SetCertificateStream(&pfxBytes);
  other.SetCertificateFilePassword(u"errada");
  EXPECT_EQ(Failure([&] { other.CertificateBase64(); }).second, u"Erro ao Carregar a Stream do Certificado");
  other.SetCertificateFilePassword(u"segredo");
  EXPECT_EQ(other.CertificateBase64(), Base64EncodeText(signer_->der()));
}

TEST_F(XMLSignerTest, DatesAreLocal) {
  // Validity dates come back as local time in the zone set for this scope.
  test::ScopedTimeZone zone("America/Sao_Paulo");
  auto signer = fileSigner();
  EXPECT_EQ(signer->GetCertificateExpiration(), SystemTimeToLocalDateTime(signer_->validTo()));
  EXPECT_EQ(signer->GetCertificateValidFrom(), SystemTimeToLocalDateTime(signer_->validFrom()));
  TnvsXMLSigner empty;
  empty.SetCertificateLoadingMethod(TnvsCertificateLoadingMethod::clmStream);
  // A stream signer with no stream throws instead of returning a date.
  EXPECT_THROW(empty.GetCertificateExpiration(), EnvsXMLSignerException);
}

TEST_F(XMLSignerTest, MessageSignaturesVerifyOverTheCp1252Bytes) {
  const String message = u"Ação fiscal nº 1 – €";
  auto signer = fileSigner();
  // SignMessage and SignMessageRsaSha1Base64 sign with SHA-1, and SignMessageSAT with SHA-256. All
  // three sign the message's ANSI (CP1252) bytes and return Base64.
  const Bytes sha1 = Base64DecodeStrict(StringToUtf8(signer->SignMessage(message)));
  EXPECT_TRUE(signer_->verify(DigestKind::Sha1, StringToAnsi(message), sha1));
  const Bytes sha256 = Base64DecodeStrict(StringToUtf8(signer->SignMessageSAT(message)));
  EXPECT_TRUE(signer_->verify(DigestKind::Sha256, StringToAnsi(message), sha256));
  const Bytes separate = Base64DecodeStrict(StringToUtf8(signer->SignMessageRsaSha1Base64(message)));
  EXPECT_TRUE(signer_->verify(DigestKind::Sha1, StringToAnsi(message), separate));
}

TEST_F(XMLSignerTest, MessageSignatureWithoutAKeyIsAnErrorNotAnEmptyText) {
  TnvsXMLSigner signer;
  signer.SetCertificateLoadingMethod(TnvsCertificateLoadingMethod::clmStream);
  const auto [className, message] = Failure([&] { signer.SignMessageRsaSha1Base64(u"abc"); });
  EXPECT_EQ(className, u"EnvsXMLSignerException");
  // With no key loaded, the failure is thrown with its reason quoted inside "Erro ao assinar
  // mensagem".
  EXPECT_EQ(message, u"Erro ao assinar mensagem: \"Nenhum certificado foi carregado\"");
}

class XMLSignerStoreTest : public XMLSignerTest {
protected:
  // Issues a certificate with a chosen subject and serial from the shared test PKI.
  Certificate issue(const SubjectFields& aSubject, Bytes aSerial) {
    CertificateOptions options;
    options.subject = aSubject;
    options.serial = std::move(aSerial);
    options.ownKey = false;
    return pki_->issue(options);
  }
};

TEST_F(XMLSignerStoreTest, SerialEntryPicksAmongSameNamesAndHeldCertificateKeepsSigning) {
  // Two certificates share CN FILIAL and differ in L and serial (01 and 02), so the selection can
  // be told apart.
  const Certificate first = issue({"FILIAL", "A1", "ICP", "BR", "SP", "CAMPINAS", ""}, Bytes("\x01", 1));
  const Certificate second = issue({"FILIAL", "A1", "ICP", "BR", "SP", "SANTOS", ""}, Bytes("\x02", 1));
  CertStore store;
  store.add(first);
  store.add(second);

  TnvsXMLSigner signer;
  // The SE=01 entry picks the first certificate even though L=SANTOS names the second.
  signer.SetCertificateSubjectName(u"CN=FILIAL, OU=A1, O=ICP, C=BR, S=SP, L=SANTOS, E=, SE=01");
  EXPECT_EQ(signer.CertificateBase64(), Base64EncodeText(first.der())) << "the serial wins over L";
  // Without a serial, L decides between the same-named certificates.
  signer.SetCertificateSubjectName(u"CN=FILIAL, L=SANTOS");
  EXPECT_EQ(signer.CertificateBase64(), Base64EncodeText(second.der()));
  EXPECT_EQ(signer.CertificateSubjectName(), platform::crypto::IdentityText(second));

  // Enveloped signatures keep the certificate held; the certificate query loads again.
  signer.SetCertificateSubjectName(u"CN=FILIAL, L=CAMPINAS");
  // SignXML keeps the certificate loaded for the earlier name, so the signature still carries the
  // second one. CertificateBase64 loads again by the new name and returns the first.
  const std::string signedXml = u8(signer.SignXML(u"<a><b Id=\"x\">1</b></a>", u"//b", u"x", u""));
  EXPECT_NE(signedXml.find(u8(Base64EncodeText(second.der()))), std::string::npos);
  EXPECT_EQ(signer.CertificateBase64(), Base64EncodeText(first.der()));

  TnvsXMLSigner missing;
  missing.SetCertificateSubjectName(u"CN=NINGUEM");
  // A name with no match fails loading. Message signing quotes that whole loading message inside
  // its own.
  EXPECT_EQ(Failure([&] { missing.CertificateBase64(); }).second,
            u"Não foi possível carregar o certificado \"CN=NINGUEM\" devido ao seguinte problema: \"Certificado "
            u"não encontrado.\"");
  EXPECT_EQ(u8(Failure([&] { missing.SignMessageRsaSha1Base64(u"m"); }).second),
            "Erro ao assinar mensagem: \"Não foi possível carregar o certificado \"CN=NINGUEM\" devido ao seguinte "
            "problema: \"Certificado não encontrado.\"\"");
}

TEST_F(XMLSignerStoreTest, PinIsHandedOverBeforeEveryXmlSignature) {
  CertStore store;
  store.add(*signer_);
  std::vector<std::pair<String, String>> calls;
  // The routine captures calls by reference, which is why TearDown clears it.
  SetSmartCardPinRoutine([&](const String& aName, const String& aPin, uint16_t aStore) {
    calls.emplace_back(aName, aPin);
    EXPECT_EQ(aStore, 4);
  });
  TnvsXMLSigner signer;
  signer.SetCertificateSubjectName(u"EMPRESA TESTE LTDA:06157250000116");
  signer.SetPinCode(u"1234");
  signer.SetStore(4);
  // Each SignXML calls the routine once, with the certificate identity, the PIN and the store
  // number 4.
  signer.SignXML(u"<a><b/></a>", u"//b", u"", u"");
  signer.SignXML(u"<a><b/></a>", u"//b", u"", u"");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, platform::crypto::IdentityText(*signer_));
  EXPECT_EQ(calls[1].second, u"1234");
}

} // namespace
} // namespace nvs
