// The model's start-up: the registry first, then the classes every factory can fall back on.
#include "lib/product/nbProductUnit.h"

#include "lib/product/nbComponentFactory.h"

namespace nvs {

namespace {

void registerModelClasses(TnbComponentFactory& aNorvaBox) {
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
}

void FinalizeProductModel() { FinalizeComponentFactories(); }

} // namespace nvs
