// The prototype cache: built products kept per (complex type, XSD) under the document cache's lock, so
// that two schemas sharing a type name never hand out each other's structure.
#include "lib/product/nbPrototypeCache.h"

#include "base/nvsFormat.h"
#include "lib/core/nvsCache.h"
#include "lib/product/nbComponentFactory.h"

#include <map>
#include <tuple>

namespace nvs {

namespace {

struct PrototypeMaps {
  std::map<std::tuple<String, String>, std::unique_ptr<TnbProduct>> products;          // type, XSD
  std::map<std::tuple<String, String, String>, std::unique_ptr<TnbProductList>> lists; // type, item, XSD
};

// Process-wide like the document cache they hang on; only touched under its lock.
PrototypeMaps& prototypeMaps() {
  static PrototypeMaps maps;
  return maps;
}

// Builds on first use (a failed build stores nothing) and hands out a prototype, all under CacheLock: the
// build asks the same cache for the schema document on this thread, which the re-entrant lock allows.
template <class P, class Key, class Build>
std::unique_ptr<P> prototypeOf(std::map<Key, std::unique_ptr<P>>& aMap, const Key& aKey, Build aBuild) {
  std::lock_guard lock(CacheInstance().CacheLock());
  auto found = aMap.find(aKey);
  if (found == aMap.end())
    found = aMap.emplace(aKey, aBuild()).first;
  return ComponentAs<P>(found->second->Prototype());
}

void announce(const String& aMessage) {
  if (TOnCreateEvent handler = TnvsCache::OnCreate())
    handler(aMessage);
}

} // namespace

std::unique_ptr<TnbProduct> CreateProductPrototype(const String& aXSDFileName,
                                                   const String& aComplexTypeName) {
  return prototypeOf(prototypeMaps().products, std::make_tuple(aComplexTypeName, aXSDFileName), [&] {
    auto product =
        ComponentAs<TnbProduct>(NorvaBoxFactory().CreateComponent(u"PD_Product", aComplexTypeName));
    product->LoadFromXSD(aXSDFileName, aComplexTypeName);
    announce(Format(u"Cache de Product(%s) criado", {aComplexTypeName}));
    return product;
  });
}

std::unique_ptr<TnbProductList> CreateProductListPrototype(const String& aXSDFileName,
                                                           const String& aComplexTypeName,
                                                           const String& aComplexTypeItemName) {
  const auto key = std::make_tuple(aComplexTypeName, aComplexTypeItemName, aXSDFileName);
  return prototypeOf(prototypeMaps().lists, key, [&] {
    auto list =
        ComponentAs<TnbProductList>(NorvaBoxFactory().CreateComponent(u"PD_ProductList", aComplexTypeName));
    list->LoadFromXSD(aXSDFileName, aComplexTypeName, aComplexTypeItemName);
    announce(Format(u"Cache de ProductList(%s - %s) criado", {aComplexTypeName, aComplexTypeItemName}));
    return list;
  });
}

void RegisterPrototypeCache() {
  // Once per process: the hooks belong to the process, not to one cache instance.
  static const bool registered = [] {
    TnvsCache::AddUnloadHook([] {
      prototypeMaps().lists.clear();
      prototypeMaps().products.clear();
    });
    return true;
  }();
  (void)registered;
}

} // namespace nvs
