// The factories and their registry: creation by type name, with "NorvaBox" as every factory's fallback.
#include "lib/product/nbComponentFactory.h"

#include <utility>

namespace nvs {

namespace {

// Name of the fallback factory: InitializeComponentFactories registers it and NorvaBoxFactory
// looks it up under it.
constexpr const char16_t* kNorvaBox = u"NorvaBox";

// The registry variable: set at start-up, cleared at unload, only read in between.
TnbComponentFactories* gWorkerFactory = nullptr;

} // namespace

std::unique_ptr<TnbComponent>
TnbSmallFactoryClass::CreateComponent(const String& /*aComponentName*/,
                                      const String& /*aDefaultsFileName*/) const {
  // The base class has no way to make a component. Every small factory that is actually registered
  // must override this.
  throw EAbstractError(u"Abstract Error");
}

void TnbComponentFactory::RegisterComponent(const String& aComponentName, TnbComponentClass aComponentClass) {
  // emplace inserts only when the name is absent. A second class under the same name is dropped,
  // so the first stays and the name is listed once.
  if (fComponents.emplace(aComponentName, aComponentClass).second)
    FComponentNames.push_back(aComponentName);
}

void TnbComponentFactory::RegisterSmallFactory(const String& aComponentName,
                                               const TnbSmallFactoryClass& aSmallFactoryClass) {
  // Returning early keeps the first small factory under this name and keeps the name from being
  // listed twice in ComponentNames.
  if (fSmallFactories.ContainsKey(aComponentName))
    return;
  fSmallFactories.Add(aComponentName, &aSmallFactoryClass);
  FComponentNames.push_back(aComponentName);
}

TnbComponentClass TnbComponentFactory::findClass(const String& aComponentType) const {
  // This factory's own classes are searched first; its small factories were already tried by
  // CreateComponent.
  if (const auto it = fComponents.find(aComponentType); it != fComponents.end())
    return it->second;
  // Only the classes of "NorvaBox" serve as the fallback, never its small factories.
  const TnbComponentFactory& norvaBox = NorvaBoxFactory();
  // NorvaBoxFactory raises when the registry is not set up. When this factory is "NorvaBox"
  // itself, this second search repeats the same miss.
  if (const auto it = norvaBox.fComponents.find(aComponentType); it != norvaBox.fComponents.end())
    return it->second;
  throw EnbException::CreateFmt(u"Componente [%s] não encontrado na factory [%s].",
                                {aComponentType, fFactoryName});
}

std::unique_ptr<TnbComponent> TnbComponentFactory::CreateComponent(const String& aComponentType,
                                                                   const String& aComponentName,
                                                                   const String& aComponentDescription,
                                                                   const String& aDefaultsFileName) {
  std::unique_ptr<TnbComponent> component;
  // A small factory receives only the name. The description and the defaults file are not passed,
  // and an empty name is not replaced by the type.
  if (const TnbSmallFactoryClass* smallFactory = fSmallFactories.TryGetValue(aComponentType)) {
    component = smallFactory->CreateComponent(aComponentName, String());
  } else {
    component = findClass(aComponentType)();
    // An empty name takes the type. For example, CreateComponent("Foo") yields a component named
    // "Foo".
    component->SetName(aComponentName.empty() ? aComponentType : aComponentName);
    component->SetDescription(aComponentDescription);
    LoadComponentDefaults(aDefaultsFileName, *component);
  }
  // Both paths end here, so every component records the factory that made it, even one found
  // through the "NorvaBox" fallback.
  component->SetFactoryName(fFactoryName);
  return component;
}

void TnbComponentFactory::LoadComponentDefaults(const String& /*aDefaultsFileName*/,
                                                TnbComponent& /*aComponent*/) {}

void TnbComponentFactories::RegisterFactory(const String& aFactoryname) {
  auto factory = std::make_unique<TnbComponentFactory>(aFactoryname);
  FFactories.Add(aFactoryname, factory.get()); // a duplicate throws here and the new factory is freed
  (void)factory.release();                     // owned through the dictionary from here on
}

void TnbComponentFactories::UnregisterFactory(const String& aFactoryname) {
  // GetItems raises for an unknown name before anything changes. Otherwise the unique_ptr deletes
  // the factory at scope end, after its entry is removed.
  std::unique_ptr<TnbComponentFactory> factory(FFactories.GetItems(aFactoryname));
  FFactories.Remove(aFactoryname);
}

void TnbComponentFactories::DoDestroy() {
  // Every owned factory is deleted first; Clear then drops the entries that would otherwise point
  // at freed factories.
  for (int i = 0; i < FFactories.Count(); ++i)
    delete FFactories.GetValueOfIndex(i);
  FFactories.Clear();
}

TnbComponentFactories& WorkerFactory() {
  if (!gWorkerFactory)
    throw EnbException(u"WorkerFactory ainda não inicializada.");
  return *gWorkerFactory;
}

TnbComponentFactory& NorvaBoxFactory() {
  return WorkerFactory().GetItems(kNorvaBox);
}

void InitializeComponentFactories() {
  // A second start-up call changes nothing and registers "NorvaBox" only once.
  if (gWorkerFactory)
    return;
  TnbComponentFactories& registry = TnvsSingleton::Instance<TnbComponentFactories>();
  gWorkerFactory = &registry;
  registry.RegisterFactory(kNorvaBox);
}

void FinalizeComponentFactories() {
  // The global is cleared before Free runs, so WorkerFactory raises during and after teardown, and
  // a second unload finds null and does nothing.
  TnbComponentFactories* registry = std::exchange(gWorkerFactory, nullptr);
  if (registry)
    registry->Free();
}

} // namespace nvs
