// Factories and their registry: creation by type name, the fallback on "NorvaBox", small factories, and the
// registry's life from start-up to unload.
#include "lib/product/nbComponentFactory.h"

#include "ProductTestKit.h"

#include <vector>

namespace nvs {
namespace {

using test::Outcome;

// Each test starts the model afresh, so factories registered here are gone after teardown.
class FactoryTest : public test::ProductModelTest {};

// Makes Boolean parts itself, to show that a small factory comes before a class of the same name.
class BooleanMaker : public TnbSmallFactoryClass {
public:
  // Ignores the requested type and always makes a Boolean part. It keeps the name exactly as given
  // and puts the defaults file into the help text, so a test can see which arguments arrived.
  std::unique_ptr<TnbComponent> CreateComponent(const String& aComponentName,
                                                const String& aDefaultsFileName) const override {
    auto made = std::make_unique<TnbBooleanPart>();
    made->SetName(aComponentName);
    made->SetHelpText(u"defaults:" + aDefaultsFileName);
    return made;
  }
};

TEST_F(FactoryTest, NorvaBoxMakesTheModelsClassesByExactTypeName) {
  struct Case {
    const char16_t* type;
    const char16_t* className;
  };
  // The order is the order of registration, which ComponentNames must reproduce.
  const Case cases[] = {{u"PD_Product", u"TnbProduct"},     {u"PD_ProductList", u"TnbProductList"},
                        {u"PT_Boolean", u"TnbBooleanPart"}, {u"PT_String", u"TnbStringPart"},
                        {u"PT_Float", u"TnbFloatPart"},     {u"PT_DateTime", u"TnbDateTimePart"},
                        {u"PT_Integer", u"TnbIntegerPart"}, {u"PT_Object", u"TnbObjectPart"},
                        {u"PT_Stream", u"TnbStreamPart"}};
  std::vector<String> names;
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.type));
    // The name is empty here, while the description and defaults file are given.
    const auto made = NorvaBoxFactory().CreateComponent(c.type, u"", u"descrição", u"defaults.ini");
    EXPECT_EQ(String(made->ClassName()), c.className);
    EXPECT_EQ(made->Name(), c.type); // no name given: named after the type
    EXPECT_EQ(made->Description(), u"descrição");
    EXPECT_EQ(made->FactoryName(), u"NorvaBox");
    names.push_back(c.type);
  }
  // ComponentNames lists exactly these nine types, in this order.
  EXPECT_EQ(NorvaBoxFactory().ComponentNames(), names);
  EXPECT_EQ(NorvaBoxFactory().CreateComponent(u"PT_String", u"obs")->Name(), u"obs");
  // Lookup is exact and case-sensitive: the lowercase, unknown and empty names all raise.
  for (const char16_t* unknown : {u"pt_string", u"PT_Xml", u""}) {
    SCOPED_TRACE(StringToUtf8(unknown));
    EXPECT_EQ(Outcome([&] {
                NorvaBoxFactory().CreateComponent(unknown);
                return String();
              }),
              u"EnbException: Componente [" + String(unknown) + u"] não encontrado na factory [NorvaBox].");
  }
}

TEST_F(FactoryTest, OtherFactoriesFallBackOnNorvaBoxClassesButKeepTheirName) {
  WorkerFactory().RegisterFactory(u"Outra");
  // GetItems finds the factory ignoring case, while FactoryName keeps the spelling it was
  // registered with.
  TnbComponentFactory& outra = WorkerFactory().GetItems(u"OUTRA");
  EXPECT_EQ(outra.FactoryName(), u"Outra");
  // Outra has no classes of its own yet, so it uses NorvaBox's class but stamps its own factory
  // name.
  const auto made = outra.CreateComponent(u"PT_String", u"x");
  EXPECT_EQ(String(made->ClassName()), u"TnbStringPart");
  EXPECT_EQ(made->FactoryName(), u"Outra");

  // Its own classes come first and match with case; the first class registered under a name stays.
  outra.RegisterComponent(u"PT_String", ComponentClassOf<TnbIntegerPart>());
  outra.RegisterComponent(u"PT_String", ComponentClassOf<TnbFloatPart>());
  // The integer class registered first wins, and the second registration adds no second name.
  EXPECT_EQ(String(outra.CreateComponent(u"PT_String")->ClassName()), u"TnbIntegerPart");
  EXPECT_EQ(outra.ComponentNames(), std::vector<String>{u"PT_String"});

  // The fallback reaches NorvaBox's classes, never its small factories.
  static const BooleanMaker maker;
  // The small factory is registered on NorvaBox itself, yet Outra's fallback does not find it.
  NorvaBoxFactory().RegisterSmallFactory(u"PT_Sim", maker);
  EXPECT_EQ(Outcome([&] {
              outra.CreateComponent(u"PT_Sim");
              return String();
            }),
            u"EnbException: Componente [PT_Sim] não encontrado na factory [Outra].");
  bool fired = false;
  // The handler is stored but not called when a component is created.
  outra.SetOnCreateComponent([&](const String&, TnbComponent*) { fired = true; });
  outra.CreateComponent(u"PT_Float");
  EXPECT_FALSE(fired); // kept for hosts, never fired
}

TEST_F(FactoryTest, SmallFactoriesComeFirstIgnoringCase) {
  WorkerFactory().RegisterFactory(u"Outra");
  TnbComponentFactory& outra = WorkerFactory().GetItems(u"Outra");
  static const BooleanMaker maker;
  // The base class's CreateComponent raises EAbstractError, as the end of the test shows.
  static const TnbSmallFactoryClass abstractMaker;
  outra.RegisterComponent(u"Campo", ComponentClassOf<TnbStringPart>());
  // The small factory wins over the class for "Campo" because small factories are looked up first
  // and without regard to case.
  outra.RegisterSmallFactory(u"campo", maker);
  outra.RegisterSmallFactory(u"CAMPO", abstractMaker); // a second one under the same name is ignored
  outra.RegisterSmallFactory(u"Vazio", abstractMaker);
  // The class and the first small factory are both listed, while the ignored "CAMPO" is not.
  EXPECT_EQ(outra.ComponentNames(), (std::vector<String>{u"Campo", u"campo", u"Vazio"}));

  const auto made = outra.CreateComponent(u"Campo", u"", u"descrição", u"defaults.ini");
  EXPECT_EQ(String(made->ClassName()), u"TnbBooleanPart");
  EXPECT_EQ(made->Name(), u"");              // the small factory gets the name as given
  EXPECT_EQ(made->HelpText(), u"defaults:"); // and no defaults file
  EXPECT_EQ(made->Description(), u"");
  EXPECT_EQ(made->FactoryName(), u"Outra");
  EXPECT_EQ(Outcome([&] {
              // Lowercase "vazio" still reaches the abstract maker, showing the case-insensitive
              // lookup.
              outra.CreateComponent(u"vazio");
              return String();
            }),
            u"EAbstractError: Abstract Error");
}

TEST_F(FactoryTest, RegistryKeepsOneFactoryPerNameIgnoringCase) {
  TnbComponentFactories& registry = WorkerFactory();
  // After start-up the registry holds only NorvaBox.
  EXPECT_EQ(registry.Count(), 1);
  EXPECT_EQ(&registry.GetItems(u"norvabox"), &NorvaBoxFactory());
  EXPECT_EQ(registry.GetKeyOfIndex(0), u"NorvaBox");
  EXPECT_EQ(Outcome([&] {
              // The duplicate check ignores case, and the count stays at one.
              registry.RegisterFactory(u"NORVABOX");
              return String();
            }),
            u"EListError: Duplicates not allowed");
  EXPECT_EQ(registry.Count(), 1);
  registry.RegisterFactory(u"Outra");
  registry.RegisterFactory(u"Terceira");
  // Indices follow registration order, and a removal shifts later entries down.
  EXPECT_EQ(registry.GetIndexOf(u"terceira"), 2);
  EXPECT_EQ(registry.GetValueOfIndex(1).FactoryName(), u"Outra");
  registry.UnregisterFactory(u"outra");
  EXPECT_EQ(registry.GetIndexOf(u"Outra"), -1);
  EXPECT_EQ(registry.GetIndexOf(u"Terceira"), 1);
  // A removed factory and one never registered both raise the same not-found error, from GetItems
  // and from UnregisterFactory alike.
  for (const char16_t* name : {u"Outra", u"Nada"}) {
    SCOPED_TRACE(StringToUtf8(name));
    EXPECT_EQ(Outcome([&] {
                registry.GetItems(name);
                return String();
              }),
              u"EnbItemNotFoundException: Item [" + String(name) + u"] não foi encontrado");
    EXPECT_EQ(Outcome([&] {
                registry.UnregisterFactory(name);
                return String();
              }),
              u"EnbItemNotFoundException: Item [" + String(name) + u"] não foi encontrado");
  }
}

TEST_F(FactoryTest, RegistryIsGoneAfterUnloadUntilTheNextStartUp) {
  WorkerFactory().RegisterFactory(u"Outra");
  FinalizeProductModel();
  FinalizeProductModel(); // a second unload finds nothing to free
  // Both accessors raise the same message while the model is unloaded.
  const String notReady = u"EnbException: WorkerFactory ainda não inicializada.";
  EXPECT_EQ(Outcome([] {
              WorkerFactory();
              return String();
            }),
            notReady);
  EXPECT_EQ(Outcome([] {
              NorvaBoxFactory();
              return String();
            }),
            notReady);
  // A new start-up rebuilds the registry from nothing: Outra is gone and NorvaBox again has its
  // nine types.
  InitializeProductModel();
  EXPECT_EQ(WorkerFactory().Count(), 1);
  EXPECT_EQ(NorvaBoxFactory().ComponentNames().size(), 9u);
}

} // namespace
} // namespace nvs
