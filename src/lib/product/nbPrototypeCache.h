// The prototype cache: each complex type of each XSD is built once per process, under the document cache's
// lock, and handed out as prototypes. The built products are freed when the document cache goes.
#pragma once

#include "lib/product/nbProducts.h"

namespace nvs {

/// A prototype of the product of complex type aComplexTypeName from aXSDFileName (a file name or the XSD
/// text), built on first use ("Cache de Product(%s) criado" to the document cache's OnCreate). A failed
/// build caches nothing.
std::unique_ptr<TnbProduct> CreateProductPrototype(const String& aXSDFileName,
                                                   const String& aComplexTypeName);
/// The same for a product list of items of aComplexTypeItemName ("Cache de ProductList(%s - %s) criado").
std::unique_ptr<TnbProductList> CreateProductListPrototype(const String& aXSDFileName,
                                                           const String& aComplexTypeName,
                                                           const String& aComplexTypeItemName);

/// Has the document cache free the built products at its unload (once per process).
void RegisterPrototypeCache();

} // namespace nvs
