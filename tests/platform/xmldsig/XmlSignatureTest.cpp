// The xmldsig layer's canonical octets against the known-answer files: the signed element in its document's
// context before the Signature exists, and SignedInfo canonicalised where it stands in the document.
#include "platform/xmldsig/XmlSignature.h"

#include "base/nvsBase64.h"
#include "platform/crypto/Crypto.h"
#include "platform/xml/XmlDocument.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

namespace nvs::platform::xmldsig {
namespace {

// Folder of known-answer files; the first test compares canonical octets against files read from
// it, and three tests load the signing certificate's PKCS#12 file from it.
const std::filesystem::path kKat = test::TestDataDir() / "nfe-signing-kat";

// Covers two moments: infNFe canonicalised before any Signature exists, then SignedInfo
// canonicalised where signEnveloped has put it under the document element.
TEST(XmlSignatureTest, CanonicalOctetsOfTheElementAndOfSignedInfoMatchTheKnownAnswers) {
  // Set up before the certificate is loaded and used for signing; the exclusive-form test below
  // skips it because it signs nothing.
  crypto::initializeCrypto();
  // Whitespace::Keep matters because canonical octets include whitespace text nodes, so dropping
  // them would change what is compared with the known answer.
  const auto document = xml::XmlDocument::parse(test::ReadFileBytes(kKat / "input-unsigned.xml"),
                                                xml::Whitespace::Keep);
  const xml::XmlNode root = document->documentElement();
  // Matching by local-name() finds infNFe whatever namespace it is in, without binding a prefix
  // for the XPath.
  const xml::XmlNode infNFe = xml::selectSingleNode(root, "//*[local-name()='infNFe']");
  // Stops the test here, since every later step uses infNFe.
  ASSERT_TRUE(infNFe);
  // Inherited from the document element: the default namespace appears on the apex.
  EXPECT_EQ(canonicalize(infNFe.raw(), Canonicalization::Inclusive), test::ReadFileBytes(kKat / "c14n-infNFe-sha1.bin"));

  const crypto::Certificate certificate = crypto::Certificate::fromPkcs12File(
      kKat / "key.pfx", crypto::SecretBytes::fromText(u"minhasenha"));
  SignatureRequest request;
  request.target = infNFe.raw();
  request.parent = root.raw();
  request.referenceUri = "#NFe43180906929383000163550010000000266000010302";
  // Order matters: enveloped-signature comes first, so the Signature is out of the digested view
  // before the inclusive canonicalisation.
  request.transforms = {Transform::EnvelopedSignature, Transform::Inclusive};
  _xmlNode* signature = signEnveloped(request, certificate);
  ASSERT_EQ(signature->parent, root.raw());
  // SignedInfo is the Signature's first child; canonicalising it in place brings in the namespaces
  // its ancestors declare.
  EXPECT_EQ(canonicalize(signature->children, Canonicalization::Inclusive),
            test::ReadFileBytes(kKat / "c14n-SignedInfo-sha1.bin"));
  // find returns npos only when the serialised Signature holds no line break at all.
  EXPECT_EQ(serialiseElement(signature).find('\n'), std::string::npos);
}

// Body uses e on its name and u on an attribute, while x is used by nothing below the Body:
// exclusive renders two declarations, inclusive all three in scope; p has no namespace, so neither
// form adds anything to it.
TEST(XmlSignatureTest, ExclusiveFormLeavesOutNamespacesTheSubtreeDoesNotUse) {
  const auto document = xml::XmlDocument::parse(
      "<e:Envelope xmlns:e=\"urn:e\" xmlns:u=\"urn:u\" xmlns:x=\"urn:x\"><e:Body u:Id=\"b\"><p>1</p></e:Body></e:Envelope>",
      xml::Whitespace::Keep);
  const xml::XmlNode body = xml::selectSingleNode(document->documentElement(), "//*[local-name()='Body']");
  EXPECT_EQ(canonicalize(body.raw(), Canonicalization::Exclusive),
            "<e:Body xmlns:e=\"urn:e\" xmlns:u=\"urn:u\" u:Id=\"b\"><p>1</p></e:Body>");
  EXPECT_EQ(canonicalize(body.raw(), Canonicalization::Inclusive),
            "<e:Body xmlns:e=\"urn:e\" xmlns:u=\"urn:u\" xmlns:x=\"urn:x\" u:Id=\"b\"><p>1</p></e:Body>");
}

// Three documents under two forms make six runs; each signature must verify against SignedInfo's
// in-place canonical octets, not against a detached copy.
TEST(XmlSignatureTest, SignatureValueCoversSignedInfoAsItIsCanonicalInPlace) {
  // What the signature covers is checked against SignedInfo canonicalised where it stands, with every
  // namespace and xml: attribute its ancestors give it, under both forms.
  crypto::initializeCrypto();
  const crypto::Certificate certificate =
      crypto::Certificate::fromPkcs12File(kKat / "key.pfx", crypto::SecretBytes::fromText(u"minhasenha"));
  struct Case {
    const char* name;
    const char* xml;
  };
  // The first case redeclares b lower down (urn:b1, then urn:b2), so the inner binding is the one
  // in scope at the target; the third puts xml:lang on two levels and xml:space above the target.
  const Case cases[] = {
      {"default and prefixed namespaces above, one prefix declared twice",
       "<a:lote xmlns=\"urn:d\" xmlns:a=\"urn:a\" xmlns:b=\"urn:b1\"><grupo xmlns:b=\"urn:b2\" "
       "xmlns:c=\"urn:c\">"
       "<a:doc Id=\"x\" b:k=\"1\">t</a:doc></grupo></a:lote>"},
      {"no namespace at all", "<lote><grupo><doc Id=\"x\">t</doc></grupo></lote>"},
      {"xml: attributes above", "<lote xml:lang=\"pt\" xmlns:p=\"urn:p\"><grupo xml:space=\"preserve\" "
                                "xml:lang=\"en\"><doc Id=\"x\">t</doc></grupo></lote>"},
  };
  for (const Case& item : cases) {
    for (const Canonicalization form : {Canonicalization::Inclusive, Canonicalization::Exclusive}) {
      // Labels any failure with the case and form, since one loop body runs six times.
      SCOPED_TRACE(std::string(item.name) +
                   (form == Canonicalization::Inclusive ? ", inclusive" : ", exclusive"));
      const auto document = xml::XmlDocument::parse(item.xml, xml::Whitespace::Keep);
      const xml::XmlNode target = xml::selectSingleNode(document->documentElement(), "//*[@Id='x']");
      ASSERT_TRUE(target);
      SignatureRequest request;
      request.target = target.raw();
      // The Signature becomes a sibling of the target, so it inherits every namespace and xml:
      // attribute of grupo and lote.
      request.parent = target.raw()->parent;
      request.referenceUri = "#x";
      request.canonicalization = form;
      const _xmlNode* signature = signEnveloped(request, certificate);
      const _xmlNode* signedInfo = signature->children;
      const std::string inPlace = canonicalize(signedInfo, form);
      const std::string value = serialiseElement(signedInfo->next);
      // Takes the text between the first '>' and the last '<': for
      // "<SignatureValue>ABCD</SignatureValue>", '>' is at 15 and '<' at 20, so substr(16, 4)
      // gives "ABCD".
      const std::string base64 = value.substr(value.find('>') + 1, value.rfind('<') - value.find('>') - 1);
      // Verification succeeds only if the RSA-SHA1 value was computed over exactly these octets;
      // on failure, the octets are printed.
      EXPECT_TRUE(certificate.verify(crypto::DigestKind::Sha1, inPlace, Base64DecodeStrict(base64)))
          << inPlace;
    }
  }
}

// libxml2 keeps an '&' of a namespace declaration as "&#38;" when it does not substitute entities; the
// canonical octets must hold the URI itself, escaped as Canonical XML escapes any attribute value. The
// expected octets are written here by hand and their SHA-1 digests were taken from them with openssl, so
// nothing of libxml2's C14N stands behind the answers.
TEST(XmlSignatureTest, NamespaceUrisAreCanonicalAndSignedAsTheUrisTheyAre) {
  crypto::initializeCrypto();
  const crypto::Certificate certificate =
      crypto::Certificate::fromPkcs12File(kKat / "key.pfx", crypto::SecretBytes::fromText(u"minhasenha"));
  // Both SignedInfo's namespace and the prefix of its signature, transform and digest algorithm
  // URIs in the expected text below.
  constexpr const char* kDsig = "http://www.w3.org/2000/09/xmldsig#";
  struct Case {
    const char* name;
    const char* xml;
    Canonicalization form;
    const char* canonical;
    const char* digest;
    const char* signedInfoNamespaces; // what the inclusive form of SignedInfo inherits besides its own
  };
  // "&amp;" in the source makes the URI hold a literal '&', which the canonical text must escape
  // again as "&amp;".
  const char* const kDefault = "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe?a=1&amp;b=2\"><infNFe "
                               "Id=\"NFe1\"><x>1</x></infNFe></NFe>";
  // infNFe and x both use the default namespace, so inclusive and exclusive give the same octets,
  // and the two default cases share one digest.
  const char* const kDefaultCanonical =
      "<infNFe xmlns=\"http://www.portalfiscal.inf.br/nfe?a=1&amp;b=2\" Id=\"NFe1\"><x>1</x></infNFe>";
  // One prefix declared again lower down with the same URI written another way: nothing to render there.
  const char* const kPrefixed =
      "<n:NFe xmlns:n=\"urn:n?a=1&#38;b=2\" xmlns:o=\"urn:o&amp;\"><n:infNFe Id=\"NFe1\">"
      "<n:x xmlns:n=\"urn:n?a=1&#x26;b=2\">1</n:x></n:infNFe></n:NFe>";
  // In the default cases SignedInfo's own xmlns for the dsig namespace overrides the inherited
  // default, so nothing is added; in the prefixed inclusive case n and o come down from NFe.
  const Case cases[] = {
      {"default namespace, inclusive", kDefault, Canonicalization::Inclusive, kDefaultCanonical,
       "s5DIyvrKKybNc6a6+guRuGoWj9U=", ""},
      {"default namespace, exclusive", kDefault, Canonicalization::Exclusive, kDefaultCanonical,
       "s5DIyvrKKybNc6a6+guRuGoWj9U=", ""},
      {"prefixed namespaces, inclusive", kPrefixed, Canonicalization::Inclusive,
       "<n:infNFe xmlns:n=\"urn:n?a=1&amp;b=2\" xmlns:o=\"urn:o&amp;\" Id=\"NFe1\"><n:x>1</n:x></n:infNFe>",
       "qXrlmrTbXAwBcGewhZKWjcGyxbk=", " xmlns:n=\"urn:n?a=1&amp;b=2\" xmlns:o=\"urn:o&amp;\""},
      {"prefixed namespaces, exclusive", kPrefixed, Canonicalization::Exclusive,
       "<n:infNFe xmlns:n=\"urn:n?a=1&amp;b=2\" Id=\"NFe1\"><n:x>1</n:x></n:infNFe>",
       "foi2v5AapqYLcjSDSUljo6wcy4o=", ""},
      {"inclusive, a processing instruction leaves the subtree to libxml2",
       "<NFe xmlns=\"urn:x?a=1&amp;b=2\"><infNFe Id=\"NFe1\"><?pi d?><x>1</x></infNFe></NFe>",
       Canonicalization::Inclusive,
       "<infNFe xmlns=\"urn:x?a=1&amp;b=2\" Id=\"NFe1\"><?pi d?><x>1</x></infNFe>",
       "MmNkO7Bkuj6Dl/Uq5YUkchgoAQ4=", ""},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    const auto document = xml::XmlDocument::parse(item.xml, xml::Whitespace::Keep);
    const xml::XmlNode target = xml::selectSingleNode(document->documentElement(), "//*[@Id='NFe1']");
    ASSERT_TRUE(target);
    EXPECT_EQ(canonicalize(target.raw(), item.form), item.canonical);

    SignatureRequest request;
    request.target = target.raw();
    request.parent = target.raw()->parent;
    request.referenceUri = "#NFe1";
    // Keeps the Reference's last Transform and the CanonicalizationMethod on the same algorithm.
    const Transform c14n =
        item.form == Canonicalization::Inclusive ? Transform::Inclusive : Transform::Exclusive;
    request.transforms = {Transform::EnvelopedSignature, c14n};
    request.canonicalization = item.form;
    const _xmlNode* signature = signEnveloped(request, certificate);
    const std::string c14nUri = algorithmUri(item.form);
    // Written out in full: in canonical form an empty element is a start and end tag pair, and
    // namespace declarations come before the other attributes.
    const std::string signedInfo =
        std::string("<SignedInfo xmlns=\"") + kDsig + "\"" +
        (item.form == Canonicalization::Inclusive ? item.signedInfoNamespaces : "") +
        "><CanonicalizationMethod Algorithm=\"" + c14nUri + "\"></CanonicalizationMethod>" +
        "<SignatureMethod Algorithm=\"" + kDsig + "rsa-sha1\"></SignatureMethod><Reference URI=\"#NFe1\">" +
        "<Transforms><Transform Algorithm=\"" + kDsig +
        "enveloped-signature\"></Transform><Transform Algorithm=\"" + c14nUri +
        "\"></Transform></Transforms><DigestMethod Algorithm=\"" + kDsig + "sha1\"></DigestMethod>" +
        "<DigestValue>" + item.digest + "</DigestValue></Reference></SignedInfo>";
    // SignedInfo canonicalised in place must equal the hand-written text, inherited declarations
    // included.
    EXPECT_EQ(canonicalize(signature->children, item.form), signedInfo);
    const std::string value = serialiseElement(signature->children->next);
    const std::string base64 = value.substr(value.find('>') + 1, value.rfind('<') - value.find('>') - 1);
    // Verifies against the hand-written text, so a signature over the library's own differing
    // octets fails here.
    EXPECT_TRUE(certificate.verify(crypto::DigestKind::Sha1, signedInfo, Base64DecodeStrict(base64)));
    // The signed document names the namespaces it was given.
    const std::string written = serialiseElement(document->documentElement().raw());
    // Writing and reparsing must give back the same namespace URI, with its '&' intact.
    EXPECT_EQ(xml::XmlDocument::parse(written)->documentElement().namespaceURI(),
              document->documentElement().namespaceURI());
  }
}

} // namespace
} // namespace nvs::platform::xmldsig
