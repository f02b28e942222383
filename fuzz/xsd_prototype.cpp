// Products built from XSD complex types through the prototype cache: the first line names the type, the
// rest is the schema text. Every input starts from an empty document cache, so that the schemas and
// prototypes of earlier inputs neither pile up nor answer for this one.
#include "FuzzInput.h"
#include "ProductModel.h"

#include "lib/core/nvsCache.h"
#include "lib/product/nbPrototypeCache.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  nvs::fuzz::StartProductModel();
  const std::string_view bytes = nvs::fuzz::bytesOf(aData, aSize);
  const size_t lineEnd = bytes.find('\n');
  if (lineEnd == std::string_view::npos)
    return 0;
  const nvs::String type = nvs::Utf8ToString(bytes.substr(0, lineEnd));
  const nvs::String xsd = nvs::Utf8ToString(bytes.substr(lineEnd + 1));
  // A schema text that names an existing file would be read from it: only markup is tried.
  if (!xsd.starts_with(u"<"))
    return 0;
  try {
    auto product = nvs::CreateProductPrototype(xsd, type);
    (void)product->AsXML();
    (void)product->Prototype();
  } catch (const std::exception&) { // a schema the model cannot build from is an answer, not a finding
  }
  nvs::TnvsCache::FreeInstance();
  return 0;
}
