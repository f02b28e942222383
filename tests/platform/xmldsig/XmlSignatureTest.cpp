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

const std::filesystem::path kKat = test::TestDataDir() / "nfe-signing-kat";

TEST(XmlSignatureTest, CanonicalOctetsOfTheElementAndOfSignedInfoMatchTheKnownAnswers) {
  crypto::initializeCrypto();
  const auto document = xml::XmlDocument::parse(test::ReadFileBytes(kKat / "input-unsigned.xml"),
                                                xml::Whitespace::Keep);
  const xml::XmlNode root = document->documentElement();
  const xml::XmlNode infNFe = xml::selectSingleNode(root, "//*[local-name()='infNFe']");
  ASSERT_TRUE(infNFe);
  // Inherited from the document element: the default namespace appears on the apex.
  EXPECT_EQ(canonicalize(infNFe.raw(), Canonicalization::Inclusive), test::ReadFileBytes(kKat / "c14n-infNFe-sha1.bin"));

  const crypto::Certificate certificate = crypto::Certificate::fromPkcs12File(
      kKat / "key.pfx", crypto::SecretBytes::fromText(u"minhasenha"));
  SignatureRequest request;
  request.target = infNFe.raw();
  request.parent = root.raw();
  request.referenceUri = "#NFe43180906929383000163550010000000266000010302";
  request.transforms = {Transform::EnvelopedSignature, Transform::Inclusive};
  _xmlNode* signature = signEnveloped(request, certificate);
  ASSERT_EQ(signature->parent, root.raw());
  EXPECT_EQ(canonicalize(signature->children, Canonicalization::Inclusive),
            test::ReadFileBytes(kKat / "c14n-SignedInfo-sha1.bin"));
  EXPECT_EQ(serialiseElement(signature).find('\n'), std::string::npos);
}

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
      SCOPED_TRACE(std::string(item.name) +
                   (form == Canonicalization::Inclusive ? ", inclusive" : ", exclusive"));
      const auto document = xml::XmlDocument::parse(item.xml, xml::Whitespace::Keep);
      const xml::XmlNode target = xml::selectSingleNode(document->documentElement(), "//*[@Id='x']");
      ASSERT_TRUE(target);
      SignatureRequest request;
      request.target = target.raw();
      request.parent = target.raw()->parent;
      request.referenceUri = "#x";
      request.canonicalization = form;
      const _xmlNode* signature = signEnveloped(request, certificate);
      const _xmlNode* signedInfo = signature->children;
      const std::string inPlace = canonicalize(signedInfo, form);
      const std::string value = serialiseElement(signedInfo->next);
      const std::string base64 = value.substr(value.find('>') + 1, value.rfind('<') - value.find('>') - 1);
      EXPECT_TRUE(certificate.verify(crypto::DigestKind::Sha1, inPlace, Base64DecodeStrict(base64)))
          << inPlace;
    }
  }
}

} // namespace
} // namespace nvs::platform::xmldsig
