// Owning wrappers for the libxml2 handles the xmldsig layer makes, one alias per C type.
// Only the layer's own sources include this.
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlIO.h>

#include <memory>

namespace nvs::platform::xmldsig::detail {

/// An output buffer we allocated; closing it frees the buffer and its content.
struct OutputBufferClose {
  void operator()(xmlOutputBuffer* aBuffer) const noexcept { xmlOutputBufferClose(aBuffer); }
};
using OutputBufferPtr = std::unique_ptr<xmlOutputBuffer, OutputBufferClose>;

/// A document we made; freeing it frees its tree.
struct DocFree {
  void operator()(xmlDoc* aDocument) const noexcept { xmlFreeDoc(aDocument); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

} // namespace nvs::platform::xmldsig::detail
