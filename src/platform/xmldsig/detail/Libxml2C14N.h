// libxml2's C14N (both forms) of one element's subtree in its document, for what the layer's own writer
// leaves to it. Only the layer's own sources include this.
#pragma once

#include "platform/xmldsig/XmlSignature.h"

namespace nvs::platform::xmldsig::detail {

/// Writes the canonical form of aApex's subtree to aSink. Throws Exception when libxml2 refuses the
/// document (a relative or unparsable namespace URI, an entity reference).
void canonicalizeWithLibxml2(const _xmlNode* aApex, Canonicalization aMethod, const OutputSink& aSink);

} // namespace nvs::platform::xmldsig::detail
