// Activation through the registry: ProgID to class ID, the server module loaded from InprocServer32, its
// class factory asked for the object, idle modules unloaded again.
#include "ComTestKit.h"

#include "platform/com/ErrorInfo.h"

#include <gtest/gtest.h>

namespace {

using namespace nvs::platform::com;
using nvs::test::ScopedRegistry;

// Registers under LocalMachine, then resolves the ProgID twice: once through CLSIDFromProgID and
// once through CLSIDFromString, which is shown here to accept a ProgID as well.
TEST(Activation, CreatesByProgIdThroughTheRegistry) {
  ScopedRegistry registry;
  ScopedRegistry::registerClass(RegistryRoot::LocalMachine, CLSID_TestObject, u"ComTest.TestObject",
                                NVS_COM_TESTSERVER);
  CLSID clsid;
  // The lowercase spelling still finds the mixed-case name registered above.
  ASSERT_EQ(CLSIDFromProgID(u"comtest.testobject", &clsid), S_OK); // ProgIDs ignore case
  EXPECT_TRUE(clsid == CLSID_TestObject);
  ASSERT_EQ(CLSIDFromString(u"ComTest.TestObject", &clsid), S_OK);
  EXPECT_TRUE(clsid == CLSID_TestObject);

  ComPtr<ITestObject> first, second;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ITestObject, first.putVoid()), S_OK);
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ITestObject, second.putVoid()), S_OK);
  // Each CoCreateInstance call asks the factory for a new object, so two activations give two
  // distinct pointers.
  EXPECT_NE(first.get(), second.get());
  BstrPtr name(u"primeiro");
  first->put_Name(name.get());
  BstrPtr read;
  second->get_Name(read.put());
  // The name written into the first object does not show up in the second, whose name is still
  // empty.
  EXPECT_EQ(read.text(), u""); // independent objects

  // The server's error info reaches this host: one runtime, one slot.
  BstrPtr message(u"Erro do servidor.");
  // Fail sets error info on the server side and returns E_UNEXPECTED; FailureTextOf then reads
  // that description back in this host.
  EXPECT_EQ(first->Fail(message.get()), E_UNEXPECTED);
  EXPECT_EQ(FailureTextOf(E_UNEXPECTED), u"Erro do servidor");
}

TEST(Activation, ReportsWhatIsMissing) {
  ScopedRegistry registry;
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(u"ComTest.TestObject", &clsid), CO_E_CLASSSTRING);
  EXPECT_TRUE(clsid == GUID_NULL);
  // Seeded with a non-null value so the test proves a failed activation writes nullptr back.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);

  // A bare file name with no folder is refused before any load is tried.
  ScopedRegistry::registerClass(RegistryRoot::CurrentUser, CLSID_TestObject, u"ComTest.TestObject",
                                "ComTestServer.so");
  EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            CO_E_DLLNOTFOUND); // only full paths are loaded
  // Takes the description left by the failure above out of the slot, so the check below sees only
  // the next failure.
  nvs::test::TakeDescription();
  ScopedRegistry::registerClass(RegistryRoot::CurrentUser, CLSID_TestObject, u"ComTest.TestObject",
                                (registry.dir() / "absent.so").string());
  EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            CO_E_DLLNOTFOUND);
  // The error description names the file that could not be loaded.
  EXPECT_NE(nvs::test::TakeDescription().find(u"absent.so"), std::u16string::npos);
}

TEST(Activation, FactoryRefusesAggregationAndUnknownClasses) {
  ScopedRegistry registry;
  ScopedRegistry::registerClass(RegistryRoot::CurrentUser, CLSID_TestObject, u"ComTest.TestObject",
                                NVS_COM_TESTSERVER);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(
      CoGetClassObject(CLSID_TestObject, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.putVoid()),
      S_OK);
  ComPtr<IUnknown> outer;
  // A plain creation succeeds and gives the IUnknown that is passed below as a would-be outer
  // object.
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, outer.putVoid()), S_OK);
  void* inner = nullptr;
  EXPECT_EQ(factory->CreateInstance(outer.get(), IID_IUnknown, &inner), CLASS_E_NOAGGREGATION);
  // The created object does not expose IClassFactory. After both refusals inner is still null.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &inner), E_NOINTERFACE);
  EXPECT_EQ(inner, nullptr);
}

TEST(Activation, FreeUnusedLibrariesWaitsForTheLastObject) {
  ScopedRegistry registry;
  ScopedRegistry::registerClass(RegistryRoot::CurrentUser, CLSID_TestObject, u"ComTest.TestObject",
                                NVS_COM_TESTSERVER);
  ComPtr<ITestObject> object;
  ASSERT_EQ(
      CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_ITestObject, object.putVoid()),
      S_OK);
  CoFreeUnusedLibraries(); // the object is alive: the module stays
  LONG sum = 0;
  // The call works, so the first CoFreeUnusedLibraries left the module loaded while the object was
  // alive.
  EXPECT_EQ(object->Sum(1, 2, &sum), S_OK);
  EXPECT_EQ(sum, 3);
  // Releasing the last object lets the next CoFreeUnusedLibraries unload the module.
  object.reset();
  CoFreeUnusedLibraries();
  // Loaded again on demand.
  ASSERT_EQ(
      CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_ITestObject, object.putVoid()),
      S_OK);
  EXPECT_EQ(object->Sum(2, 2, &sum), S_OK);
  EXPECT_EQ(sum, 4);
}

} // namespace
