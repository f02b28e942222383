// An element and its subtree as libxml2's saver writes it to a UTF-8 output without formatting, byte for
// byte, in one pass over the tree: the saver's buffering and its UTF-8 to UTF-8 conversion cost more than
// the writing itself. Only the layer's own sources include this.
#pragma once

#include "platform/xmldsig/XmlSignature.h"

namespace nvs::platform::xmldsig::detail {

/// Writes aElement's subtree to aSink in pieces of a few kilobytes.
void writeElement(const _xmlNode* aElement, const OutputSink& aSink);

} // namespace nvs::platform::xmldsig::detail
