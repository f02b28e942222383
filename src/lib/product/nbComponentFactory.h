// Named component factories: every object of the model is made by type name, through a factory that falls
// back on the process-wide factory "NorvaBox" for the types it does not know.
#pragma once

#include "lib/core/nvsBase.h"
#include "lib/product/nbComponents.h"
#include "lib/product/nbDictionary.h"

#include <functional>
#include <vector>

namespace nvs {

/// A component class as a factory holds it: makes an object of exactly that class through its
/// parameterless constructor.
using TnbComponentClass = std::unique_ptr<TnbComponent> (*)();

template <class C> TnbComponentClass ComponentClassOf() {
  return []() -> std::unique_ptr<TnbComponent> { return std::make_unique<C>(); };
}

/// A component that makes components itself, ahead of the classes of a factory.
class TnbSmallFactory : public TnbComponent {
  NB_COMPONENT_CLASS(TnbSmallFactory)
};

/// The class-level side of a small factory: what a factory holds and asks. The base leaves CreateComponent
/// abstract: calling it raises EAbstractError "Abstract Error".
class TnbSmallFactoryClass {
public:
  virtual ~TnbSmallFactoryClass() = default;
  virtual std::unique_ptr<TnbComponent> CreateComponent(const String& aComponentName,
                                                        const String& aDefaultsFileName) const;
};

using TSmallFactoryList = TnbDictionary<const TnbSmallFactoryClass*>;
using TOnCreateComponentEvent = std::function<void(const String& aComponentName, TnbComponent* aComponent)>;

class TnbComponentFactory {
public:
  explicit TnbComponentFactory(String aFactoryName = String()) : fFactoryName(std::move(aFactoryName)) {}
  virtual ~TnbComponentFactory() = default;
  TnbComponentFactory(const TnbComponentFactory&) = delete;
  TnbComponentFactory& operator=(const TnbComponentFactory&) = delete;

  const String& FactoryName() const { return fFactoryName; }
  void SetFactoryName(String aValue) { fFactoryName = std::move(aValue); }
  /// Kept for hosts of the model; no creation fires it.
  const TOnCreateComponentEvent& OnCreateComponent() const { return FOnCreateComponent; }
  void SetOnCreateComponent(TOnCreateComponentEvent aValue) { FOnCreateComponent = std::move(aValue); }
  /// Every name registered, classes and small factories alike, in registration order.
  const std::vector<String>& ComponentNames() const { return FComponentNames; }
  void SetComponentNames(std::vector<String> aValue) { FComponentNames = std::move(aValue); }

  /// Type names match exactly, case included; the first class registered under a name stays.
  void RegisterComponent(const String& aComponentName, TnbComponentClass aComponentClass);
  /// Small-factory names match ignoring ASCII case; the first one registered under a name stays.
  /// aSmallFactoryClass must outlive the factory.
  void RegisterSmallFactory(const String& aComponentName, const TnbSmallFactoryClass& aSmallFactoryClass);

  /// A small factory registered under aComponentType makes the component (with aComponentName only);
  /// otherwise the class of this factory, else of "NorvaBox", is made and named aComponentName (the type when
  /// empty) and described. Either way FactoryName becomes this factory's name. An unknown type raises
  /// EnbException "Componente [%s] não encontrado na factory [%s].".
  virtual std::unique_ptr<TnbComponent> CreateComponent(const String& aComponentType,
                                                        const String& aComponentName = String(),
                                                        const String& aComponentDescription = String(),
                                                        const String& aDefaultsFileName = String());
  /// The factory's defaults hook: loads nothing.
  void LoadComponentDefaults(const String& aDefaultsFileName, TnbComponent& aComponent);

private:
  TnbComponentClass findClass(const String& aComponentType) const;

  String fFactoryName;
  std::unordered_map<String, TnbComponentClass> fComponents;
  TSmallFactoryList fSmallFactories;
  TOnCreateComponentEvent FOnCreateComponent;
  std::vector<String> FComponentNames;
};

/// The process's registry of factories, which owns them; names match ignoring ASCII case.
class TnbComponentFactories : public TnvsSingleton {
public:
  /// A name already registered raises EListError "Duplicates not allowed"; the registry stays as it was.
  void RegisterFactory(const String& aFactoryname);
  /// Frees the factory; an unknown name raises EnbItemNotFoundException.
  void UnregisterFactory(const String& aFactoryname);

  int Count() const { return FFactories.Count(); }
  int GetIndexOf(StringView aKey) const { return FFactories.GetIndexOf(aKey); }
  const String& GetKeyOfIndex(int aIndex) const { return FFactories.GetKeyOfIndex(aIndex); }
  TnbComponentFactory& GetValueOfIndex(int aIndex) const { return *FFactories.GetValueOfIndex(aIndex); }
  TnbComponentFactory& GetItems(StringView aName) const { return *FFactories.GetItems(aName); }

protected:
  TnbComponentFactories() = default;
  /// Frees every factory, in registration order.
  void DoDestroy() override;

private:
  TnbDictionary<TnbComponentFactory*> FFactories;
};

/// The registry; before start-up and after unload it raises EnbException "WorkerFactory ainda não
/// inicializada.".
TnbComponentFactories& WorkerFactory();
/// WorkerFactory().GetItems("NorvaBox").
TnbComponentFactory& NorvaBoxFactory();

/// Makes the registry and registers "NorvaBox" in it (library start-up).
void InitializeComponentFactories();
/// Frees the registry with every factory (library unload); does nothing when there is none.
void FinalizeComponentFactories();

} // namespace nvs
