// The model's start-up: the registry first, then the classes every factory can fall back on.
#include "lib/product/nbProductUnit.h"

#include "lib/product/nbComponentFactory.h"
#include "lib/product/nbProducts.h"
#include "lib/product/nbPrototypeCache.h"

namespace nvs {

namespace {

void registerModelClasses(TnbComponentFactory& aNorvaBox) {
  aNorvaBox.RegisterComponent(u"PD_Product", ComponentClassOf<TnbProduct>());
  aNorvaBox.RegisterComponent(u"PD_ProductList", ComponentClassOf<TnbProductList>());
  aNorvaBox.RegisterComponent(u"PT_Boolean", ComponentClassOf<TnbBooleanPart>());
  aNorvaBox.RegisterComponent(u"PT_String", ComponentClassOf<TnbStringPart>());
  aNorvaBox.RegisterComponent(u"PT_Float", ComponentClassOf<TnbFloatPart>());
  aNorvaBox.RegisterComponent(u"PT_DateTime", ComponentClassOf<TnbDateTimePart>());
  aNorvaBox.RegisterComponent(u"PT_Integer", ComponentClassOf<TnbIntegerPart>());
  aNorvaBox.RegisterComponent(u"PT_Object", ComponentClassOf<TnbObjectPart>());
  aNorvaBox.RegisterComponent(u"PT_Stream", ComponentClassOf<TnbStreamPart>());
}

} // namespace

void InitializeProductModel() {
  InitializeComponentFactories();
  registerModelClasses(NorvaBoxFactory());
  // The built prototypes go with the document cache they are kept under.
  RegisterPrototypeCache();
}

void FinalizeProductModel() {
  FinalizeComponentFactories();
}

} // namespace nvs
