// Canonical XML 1.0 (without comments) of one element's subtree, written byte for byte as libxml2's C14N
// writes it (namespace URIs escaped as attribute values, which libxml2 needs a copy of the document for),
// but driven from the subtree: libxml2 walks the whole document and, for every element, every namespace
// declaration of every ancestor, which is most of the cost of signing a small document.
// Only the layer's own sources include this.
#pragma once

#include "platform/xmldsig/XmlSignature.h"

namespace nvs::platform::xmldsig::detail {

/// Writes the canonical form of aApex's subtree to aSink and returns true; or returns false, having written
/// nothing, for a document it leaves to libxml2: anything under aApex other than elements, text, CDATA and
/// comments, an attribute whose value is not plain text, a node libxml2 refuses anywhere in the document
/// (an entity reference), or a namespace URI it refuses (relative or unparsable).
bool canonicalizeInclusive(const _xmlNode* aApex, const OutputSink& aSink);

} // namespace nvs::platform::xmldsig::detail
