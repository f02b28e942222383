// The xmldsig layer's canonical octets against the known-answer files: the signed element in its document's
// context before the Signature exists, and SignedInfo canonicalised where it stands in the document.
#include "platform/xmldsig/XmlSignature.h"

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

} // namespace
} // namespace nvs::platform::xmldsig
