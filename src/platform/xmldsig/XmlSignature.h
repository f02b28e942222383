// The xmldsig layer: enveloped XML signatures (W3C XML-DSig) made in place in a libxml2 tree, with our own
// canonicalisation driving over libxml2's C14N and the crypto layer's digests and RSA keys.
#pragma once

#include "platform/crypto/Certificate.h"

#include <functional>
#include <string>
#include <vector>

struct _xmlNode;
struct _xmlDoc;

namespace nvs::platform::xmldsig {

/// Canonical XML 1.0 (inclusive) or Exclusive XML Canonicalization 1.0, both without comments.
enum class Canonicalization { Inclusive, Exclusive };
enum class SignatureMethod { RsaSha1, RsaSha256 };
enum class DigestMethod { Sha1, Sha256 };
/// The transforms a Reference may list, in the order given.
enum class Transform { EnvelopedSignature, Inclusive, Exclusive };

/// What KeyInfo carries: X509Data first, then KeyValue.
struct KeyInfoContent {
  /// X509Certificate (Base64 DER of the end-entity certificate); without it and without the subject name the
  /// X509Data element is left empty, for callers that put their own token reference there.
  bool certificate = true;
  /// X509SubjectName in RFC 2253 form, after the certificate.
  bool subjectName = false;
  /// KeyValue/RSAKeyValue (Modulus, Exponent).
  bool keyValue = false;
};

/// One enveloped signature: what is signed, where the Signature goes and how it is made.
struct SignatureRequest {
  _xmlNode* target = nullptr; ///< the element the Reference digests
  _xmlNode* parent = nullptr; ///< the element that receives the Signature
  std::string referenceUri;   ///< UTF-8, written as it stands ("" or "#id")
  std::vector<Transform> transforms;
  DigestMethod digest = DigestMethod::Sha1;
  SignatureMethod signature = SignatureMethod::RsaSha1;
  Canonicalization canonicalization = Canonicalization::Inclusive;
  KeyInfoContent keyInfo;
};

/// The algorithm identifiers written into the Signature.
const char* algorithmUri(Canonicalization aMethod);
const char* algorithmUri(SignatureMethod aMethod);
const char* algorithmUri(DigestMethod aMethod);
const char* algorithmUri(Transform aTransform);
inline constexpr const char* kXmlDsigNamespace = "http://www.w3.org/2000/09/xmldsig#";

/// Receives output in pieces, as libxml2 writes it.
using OutputSink = std::function<void(BytesView)>;

/// The canonical form of aSubtree (an element and everything under it) in its document's context, so the
/// namespaces and xml: attributes it inherits appear on it as a verifier sees them.
std::string canonicalize(const _xmlNode* aSubtree, Canonicalization aMethod);
/// The same octets handed to aSink piece by piece, never held whole.
void canonicalizeInto(const _xmlNode* aSubtree, Canonicalization aMethod, const OutputSink& aSink);

/// Signs: digests the target as it is now (which is what the enveloped-signature transform gives a
/// verifier), builds the Signature without any whitespace in the XML-DSig namespace as the default
/// namespace, appends it to the parent (before a trailing whitespace-only text node), canonicalises
/// SignedInfo where it now stands and fills SignatureValue. Returns the Signature element.
/// Throws Exception with the cause (a certificate without a usable key fails with the crypto layer's error).
_xmlNode* signEnveloped(const SignatureRequest& aRequest, const crypto::Certificate& aCertificate);

/// The element and its subtree as XML text in UTF-8: no declaration, no formatting, characters as they are.
std::string serialiseElement(const _xmlNode* aElement);
/// The same text handed to aSink piece by piece (nothing for a null element).
void serialiseElementInto(const _xmlNode* aElement, const OutputSink& aSink);

} // namespace nvs::platform::xmldsig
