// Enveloped signatures over a libxml2 tree. The Signature is put in its final place before SignedInfo is
// canonicalised, because inclusive C14N pulls the ancestors' namespaces into SignedInfo (XML-DSig 4.3.1).
#include "platform/xmldsig/XmlSignature.h"

#include "base/nvsBase64.h"
#include "base/nvsExceptions.h"
#include "platform/crypto/Hash.h"
#include "platform/xmldsig/detail/ElementWriter.h"
#include "platform/xmldsig/detail/InclusiveC14N.h"
#include "platform/xmldsig/detail/Libxml2C14N.h"
#include "platform/xmldsig/detail/handles.h"

#include <libxml/tree.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace nvs::platform::xmldsig {

namespace {

const xmlChar* xc(const char* aText) { return reinterpret_cast<const xmlChar*>(aText); }

[[noreturn]] void fail(StringView aWhat) { throw Exception(String(aWhat)); }

crypto::DigestKind digestKind(DigestMethod aMethod) {
  switch (aMethod) {
  case DigestMethod::Sha1:
    return crypto::DigestKind::Sha1;
  case DigestMethod::Sha256:
    return crypto::DigestKind::Sha256;
  }
  return crypto::DigestKind::Sha1;
}

crypto::DigestKind digestKind(SignatureMethod aMethod) {
  switch (aMethod) {
  case SignatureMethod::RsaSha1:
    return crypto::DigestKind::Sha1;
  case SignatureMethod::RsaSha256:
    return crypto::DigestKind::Sha256;
  }
  return crypto::DigestKind::Sha1;
}

xmlNode* addChild(xmlNode* aParent, const char* aName) {
  xmlNode* child = xmlNewChild(aParent, aParent->ns, xc(aName), nullptr);
  if (!child)
    throw std::bad_alloc();
  return child;
}

xmlNode* addAlgorithmChild(xmlNode* aParent, const char* aName, const char* aAlgorithm) {
  xmlNode* child = addChild(aParent, aName);
  if (!xmlNewProp(child, xc("Algorithm"), xc(aAlgorithm)))
    throw std::bad_alloc();
  return child;
}

void setText(xmlNode* aElement, const Bytes& aText) {
  // Base64 and RFC 2253 names: xmlNodeAddContentLen stores the characters, the serialiser escapes them.
  xmlNodeAddContentLen(aElement, xc(aText.c_str()), static_cast<int>(aText.size()));
}

Bytes bignumBytes(const BIGNUM* aNumber) {
  Bytes bytes(static_cast<std::size_t>(BN_num_bytes(aNumber)), '\0');
  BN_bn2bin(aNumber, reinterpret_cast<unsigned char*>(bytes.data()));
  return bytes;
}

struct BignumFree {
  void operator()(BIGNUM* aNumber) const noexcept { BN_free(aNumber); }
};

Bytes rsaParameter(EVP_PKEY* aKey, const char* aName) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(aKey, aName, &raw) != 1)
    fail(u"A chave do certificado não é uma chave RSA");
  std::unique_ptr<BIGNUM, BignumFree> number(raw); // get_bn_param hands us a new BIGNUM
  return bignumBytes(number.get());
}

struct BioFree {
  void operator()(BIO* aBio) const noexcept { BIO_free_all(aBio); }
};

Bytes subjectNameRfc2253(X509* aCertificate) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio)
    throw std::bad_alloc();
  if (X509_NAME_print_ex(bio.get(), X509_get_subject_name(aCertificate), 0, XN_FLAG_RFC2253) < 0)
    fail(u"Não foi possível escrever o nome do titular do certificado");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return length > 0 ? Bytes(data, static_cast<std::size_t>(length)) : Bytes();
}

void addKeyInfo(xmlNode* aSignature, const KeyInfoContent& aContent, const crypto::Certificate& aCertificate) {
  xmlNode* keyInfo = addChild(aSignature, "KeyInfo");
  xmlNode* x509Data = addChild(keyInfo, "X509Data");
  if (aContent.certificate)
    setText(addChild(x509Data, "X509Certificate"), Base64Encode(aCertificate.der()));
  if (aContent.subjectName)
    setText(addChild(x509Data, "X509SubjectName"), subjectNameRfc2253(aCertificate.x509()));
  if (aContent.keyValue) {
    EVP_PKEY* publicKey = X509_get0_pubkey(aCertificate.x509()); // a view owned by the certificate
    if (!publicKey)
      fail(u"O certificado não tem chave pública legível");
    xmlNode* rsaKeyValue = addChild(addChild(keyInfo, "KeyValue"), "RSAKeyValue");
    setText(addChild(rsaKeyValue, "Modulus"), Base64Encode(rsaParameter(publicKey, OSSL_PKEY_PARAM_RSA_N)));
    setText(addChild(rsaKeyValue, "Exponent"), Base64Encode(rsaParameter(publicKey, OSSL_PKEY_PARAM_RSA_E)));
  }
}

/// Appends aChild as aParent's last child, but before a trailing whitespace-only text node, so the
/// document's own layout around the closing tag is kept.
void appendBeforeTrailingBlank(xmlNode* aParent, xmlNode* aChild) {
  xmlNode* last = aParent->last;
  const bool trailingBlank = last && last->type == XML_TEXT_NODE && xmlIsBlankNode(last);
  xmlNode* added = trailingBlank ? xmlAddPrevSibling(last, aChild) : xmlAddChild(aParent, aChild);
  if (!added)
    fail(u"Não foi possível inserir a assinatura no documento");
}

/// The canonical form a verifier turns the Reference's node-set into: the last C14N transform, else
/// Canonical XML 1.0 (XML-DSig 4.3.3.2).
Canonicalization referenceCanonicalization(const std::vector<Transform>& aTransforms) {
  for (auto transform = aTransforms.rbegin(); transform != aTransforms.rend(); ++transform) {
    if (*transform == Transform::Exclusive)
      return Canonicalization::Exclusive;
    if (*transform == Transform::Inclusive)
      return Canonicalization::Inclusive;
  }
  return Canonicalization::Inclusive;
}

struct NodeFree {
  void operator()(xmlNode* aNode) const noexcept { xmlFreeNode(aNode); }
};

/// True when an element above aNode carries an attribute of the xml namespace (xml:lang, xml:space...).
bool hasXmlAttributeAbove(const xmlNode* aNode) {
  for (const xmlNode* node = aNode->parent; node && node->type == XML_ELEMENT_NODE; node = node->parent)
    for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next)
      if (attribute->ns && xmlStrEqual(attribute->ns->href, XML_XML_NAMESPACE))
        return true;
  return false;
}

/// Gives aRoot, the root of a copy, every namespace in scope where aOriginal stands (the copy already
/// declares those its own names use).
void declareNamespacesInScope(const xmlNode* aOriginal, xmlNode* aRoot) {
  struct ListFree {
    void operator()(xmlNs** aList) const noexcept { xmlFree(aList); }
  };
  const std::unique_ptr<xmlNs*, ListFree> inScopeList(xmlGetNsList(aOriginal->doc, aOriginal));
  xmlNs** inScope = inScopeList.get();
  for (xmlNs** ns = inScope; ns && *ns; ++ns) {
    const xmlChar* prefix = (*ns)->prefix;
    bool declared = false;
    for (const xmlNs* own = aRoot->nsDef; own && !declared; own = own->next)
      declared = xmlStrEqual(own->prefix, prefix);
    // The xml prefix is never declared (libxml2 refuses it, C14N leaves it out).
    if (!declared && !xmlStrEqual(prefix, xc("xml")) && !xmlNewNs(aRoot, (*ns)->href, prefix))
      throw std::bad_alloc();
  }
}

/// SignedInfo's canonical form, as canonicalize gives it in place. libxml2's exclusive C14N walks the whole
/// document it is given, so that form is made from a copy that carries the namespaces in scope where
/// SignedInfo stands, unless an ancestor has xml: attributes (the copy would not show them).
std::string canonicalSignedInfo(const xmlNode* aSignedInfo, Canonicalization aMethod) {
  if (aMethod == Canonicalization::Inclusive || hasXmlAttributeAbove(aSignedInfo))
    return canonicalize(aSignedInfo, aMethod);
  detail::DocPtr document(xmlNewDoc(xc("1.0")));
  if (!document)
    throw std::bad_alloc();
  xmlNode* copy = xmlDocCopyNode(const_cast<xmlNode*>(aSignedInfo), document.get(), /*extended=*/1);
  if (!copy)
    throw std::bad_alloc();
  xmlDocSetRootElement(document.get(), copy);
  declareNamespacesInScope(aSignedInfo, copy);
  return canonicalize(copy, aMethod);
}

} // namespace

const char* algorithmUri(Canonicalization aMethod) {
  switch (aMethod) {
  case Canonicalization::Inclusive:
    return "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
  case Canonicalization::Exclusive:
    return "http://www.w3.org/2001/10/xml-exc-c14n#";
  }
  return "";
}

const char* algorithmUri(SignatureMethod aMethod) {
  switch (aMethod) {
  case SignatureMethod::RsaSha1:
    return "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
  case SignatureMethod::RsaSha256:
    return "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
  }
  return "";
}

const char* algorithmUri(DigestMethod aMethod) {
  switch (aMethod) {
  case DigestMethod::Sha1:
    return "http://www.w3.org/2000/09/xmldsig#sha1";
  case DigestMethod::Sha256:
    return "http://www.w3.org/2001/04/xmlenc#sha256";
  }
  return "";
}

const char* algorithmUri(Transform aTransform) {
  switch (aTransform) {
  case Transform::EnvelopedSignature:
    return "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
  case Transform::Inclusive:
    return algorithmUri(Canonicalization::Inclusive);
  case Transform::Exclusive:
    return algorithmUri(Canonicalization::Exclusive);
  }
  return "";
}

std::string canonicalize(const _xmlNode* aSubtree, Canonicalization aMethod) {
  std::string out;
  canonicalizeInto(aSubtree, aMethod, [&out](BytesView aPiece) { out.append(aPiece); });
  return out;
}

void canonicalizeInto(const _xmlNode* aSubtree, Canonicalization aMethod, const OutputSink& aSink) {
  if (!aSubtree || !aSubtree->doc)
    fail(u"Nó XML inválido para canonicalização");
  if (aMethod == Canonicalization::Inclusive && detail::canonicalizeInclusive(aSubtree, aSink))
    return;
  detail::canonicalizeWithLibxml2(aSubtree, aMethod, aSink);
}

_xmlNode* signEnveloped(const SignatureRequest& aRequest, const crypto::Certificate& aCertificate) {
  if (!aRequest.target || !aRequest.parent || aRequest.target->type != XML_ELEMENT_NODE ||
      aRequest.parent->type != XML_ELEMENT_NODE || aRequest.target->doc != aRequest.parent->doc)
    fail(u"Nó XML inválido para a assinatura");
  if (aCertificate.isEmpty())
    fail(u"Nenhum certificado para assinar");
  // Before the Signature exists: the same octets a verifier gets after removing it (enveloped-signature).
  // They go to the digest as libxml2 writes them, never gathered into one text.
  crypto::Hasher hasher(digestKind(aRequest.digest));
  canonicalizeInto(aRequest.target, referenceCanonicalization(aRequest.transforms),
                   [&hasher](BytesView aPiece) { hasher.update(aPiece); });
  const Bytes digestValue = Base64Encode(hasher.finish());

  xmlDoc* document = aRequest.target->doc;
  std::unique_ptr<xmlNode, NodeFree> signature(xmlNewDocNode(document, nullptr, xc("Signature"), nullptr));
  if (!signature)
    throw std::bad_alloc();
  xmlNs* dsig = xmlNewNs(signature.get(), xc(kXmlDsigNamespace), /*prefix=*/nullptr);
  if (!dsig)
    throw std::bad_alloc();
  xmlSetNs(signature.get(), dsig);

  xmlNode* signedInfo = addChild(signature.get(), "SignedInfo");
  addAlgorithmChild(signedInfo, "CanonicalizationMethod", algorithmUri(aRequest.canonicalization));
  addAlgorithmChild(signedInfo, "SignatureMethod", algorithmUri(aRequest.signature));
  xmlNode* reference = addChild(signedInfo, "Reference");
  if (!xmlNewProp(reference, xc("URI"), xc(aRequest.referenceUri.c_str())))
    throw std::bad_alloc();
  if (!aRequest.transforms.empty()) {
    xmlNode* transforms = addChild(reference, "Transforms");
    for (Transform transform : aRequest.transforms)
      addAlgorithmChild(transforms, "Transform", algorithmUri(transform));
  }
  addAlgorithmChild(reference, "DigestMethod", algorithmUri(aRequest.digest));
  setText(addChild(reference, "DigestValue"), digestValue);
  xmlNode* signatureValue = addChild(signature.get(), "SignatureValue");
  addKeyInfo(signature.get(), aRequest.keyInfo, aCertificate);

  xmlNode* placed = signature.get();
  appendBeforeTrailingBlank(aRequest.parent, placed);
  signature.release(); // the document owns it now

  const std::string canonical = canonicalSignedInfo(signedInfo, aRequest.canonicalization);
  setText(signatureValue, Base64Encode(aCertificate.sign(digestKind(aRequest.signature), canonical)));
  return placed;
}

std::string serialiseElement(const _xmlNode* aElement) {
  std::string out;
  serialiseElementInto(aElement, [&out](BytesView aPiece) { out.append(aPiece); });
  return out;
}

void serialiseElementInto(const _xmlNode* aElement, const OutputSink& aSink) {
  if (aElement)
    detail::writeElement(aElement, aSink);
}

} // namespace nvs::platform::xmldsig
