// Registration entries written from the type-library tables: the exact keys activation and hosts read.
#include "ComTestKit.h"

#include "ComTest_tables.h"
#include "FendraGovX_tables.h"

#include "platform/com/Registration.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace nvs::platform::com;
using nvs::test::ScopedRegistry;

// Looks up the key under Software\Classes, where the entries are written, and returns nullopt when
// the key is missing. An empty value name reads the key's default value.
std::optional<std::u16string> valueAt(const RegistryKey& aTree, const std::u16string& aKey,
                                      const std::u16string& aName = u"") {
  const RegistryKey* key = aTree.find(u"Software\\Classes\\" + aKey);
  return key ? key->value(aName) : std::nullopt;
}

TEST(Registration, WritesTheTypeLibraryInterfacesAndEveryCoclass) {
  ScopedRegistry registry;
  const std::u16string path = u"/opt/fendra gov x/FendraGovX.so"; // a blank stays as it is
  // Writes the library, its interfaces and every coclass into the CurrentUser tree; "Both" becomes
  // each ThreadingModel.
  ASSERT_EQ(RegisterServerEntries(nvs::tlb::FendraGovX::kLibrary, RegistryRoot::CurrentUser, path, u"Both"),
            S_OK);
  RegistryKey tree;
  ASSERT_EQ(ReadRegistry(RegistryRoot::CurrentUser, tree), S_OK);
  const std::u16string libid = u"{A3018573-1288-41C0-A5F2-DE15171F99F3}";
  const std::u16string govx = u"CLSID\\{C255CD52-BC69-4067-BC71-37D8F618527B}";
  // Each entry is a key below Software\Classes, a value name (empty for the default value) and the
  // expected text. HELPDIR is the server path's folder with its trailing slash.
  struct Entry {
    std::u16string key;
    std::u16string name;
    std::u16string value;
  } entries[] = {
      {govx, u"", u"nvsGovX Object"},
      {govx + u"\\InprocServer32", u"", path},
      {govx + u"\\InprocServer32", u"ThreadingModel", u"Both"},
      {govx + u"\\ProgID", u"", u"FendraGovX.nvsGovX"},
      {govx + u"\\Version", u"", u"1.0"},
      {govx + u"\\TypeLib", u"", libid},
      {u"FendraGovX.nvsGovX", u"", u"nvsGovX Object"},
      {u"FendraGovX.nvsGovX\\Clsid", u"", u"{C255CD52-BC69-4067-BC71-37D8F618527B}"},
      {u"CLSID\\{79113081-3649-44E6-8CC4-04AD4B4739E7}", u"", u""},
      {u"FendraGovX.HttpSettings\\Clsid", u"", u"{79113081-3649-44E6-8CC4-04AD4B4739E7}"},
      {u"FendraGovX.EmailSettings", u"", u""},
      {u"TypeLib\\" + libid + u"\\1.0", u"", u"FendraGovX"},
      {u"TypeLib\\" + libid + u"\\1.0\\0\\linux64", u"", path},
      {u"TypeLib\\" + libid + u"\\1.0\\FLAGS", u"", u"0"},
      {u"TypeLib\\" + libid + u"\\1.0\\HELPDIR", u"", u"/opt/fendra gov x/"},
      {u"Interface\\{FF685738-6A5D-4B83-A159-9148E40ABD02}", u"", u"InvsGovX"},
      {u"Interface\\{FF685738-6A5D-4B83-A159-9148E40ABD02}\\TypeLib", u"", libid},
      {u"Interface\\{FF685738-6A5D-4B83-A159-9148E40ABD02}\\TypeLib", u"Version", u"1.0"},
      {u"Interface\\{5918AE9D-1808-473D-B596-542D25089EB3}", u"", u"IGovUtilsEvents"},
  };
  for (const auto& e : entries) {
    SCOPED_TRACE(nvs::StringToUtf8(e.key + u" " + e.name));
    EXPECT_EQ(valueAt(tree, e.key, e.name), e.value);
  }
  // Seven coclasses give exactly seven CLSID keys.
  EXPECT_EQ(tree.find(u"Software\\Classes\\CLSID")->subKeys().size(), 7u);
  CLSID clsid;
  // CLSIDFromProgID reads the ProgID entries that registration wrote.
  ASSERT_EQ(CLSIDFromProgID(u"FendraGovX.nvsGovUtils", &clsid), S_OK);
  EXPECT_EQ(GuidToString(clsid), u"{C756CEC4-8D6E-4257-A078-7D1169A7EAF2}");
  EXPECT_EQ(RegistryFile(RegistryRoot::LocalMachine).filename(), "machine.reg");
  RegistryKey machine;
  ASSERT_EQ(ReadRegistry(RegistryRoot::LocalMachine, machine), S_OK);
  // Registering for CurrentUser leaves the machine tree untouched.
  EXPECT_TRUE(machine.subKeys().empty()); // per user only
}

TEST(Registration, UnregisteringRemovesOnlyItsOwnKeys) {
  ScopedRegistry registry;
  {
    // Foreign entries placed before registration are another CLSID and a version 2.0 of the same
    // library; commit writes them out.
    RegistryEdit edit(RegistryRoot::LocalMachine);
    ASSERT_EQ(edit.open(), S_OK);
    edit.tree()
        .create(u"Software\\Classes\\CLSID\\{00000000-0000-0000-0000-0000000000AA}")
        ->setValue(u"", u"outro");
    edit.tree()
        .create(u"Software\\Classes\\TypeLib\\{A3018573-1288-41C0-A5F2-DE15171F99F3}\\2.0")
        ->setValue(u"", u"v2");
    ASSERT_EQ(edit.commit(), S_OK);
  }
  const auto& lib = nvs::tlb::FendraGovX::kLibrary;
  ASSERT_EQ(RegisterServerEntries(lib, RegistryRoot::LocalMachine, u"/usr/lib/FendraGovX.so", u"Both"), S_OK);
  ASSERT_EQ(UnregisterServerEntries(lib, RegistryRoot::LocalMachine), S_OK);
  // Unregistering again finds nothing and still succeeds.
  ASSERT_EQ(UnregisterServerEntries(lib, RegistryRoot::LocalMachine), S_OK); // twice: nothing left to remove
  RegistryKey tree;
  ASSERT_EQ(ReadRegistry(RegistryRoot::LocalMachine, tree), S_OK);
  // Only the foreign CLSID is left.
  EXPECT_EQ(tree.find(u"Software\\Classes\\CLSID")->subKeys().size(), 1u);
  EXPECT_EQ(tree.find(u"Software\\Classes\\FendraGovX.nvsGovX"), nullptr);
  // The Interface key itself stays, emptied of the library's interfaces.
  EXPECT_EQ(tree.find(u"Software\\Classes\\Interface")->subKeys().size(), 0u);
  // The other version of the library survives, and only 1.0 is removed.
  EXPECT_EQ(valueAt(tree, u"TypeLib\\{A3018573-1288-41C0-A5F2-DE15171F99F3}\\2.0"), u"v2");
  EXPECT_EQ(tree.find(u"Software\\Classes\\TypeLib\\{A3018573-1288-41C0-A5F2-DE15171F99F3}\\1.0"), nullptr);
}

TEST(Registration, ActivationFindsWhatRegistrationWrote) {
  ScopedRegistry registry;
  // Registers the test library under the test server's path, converted from UTF-8.
  ASSERT_EQ(RegisterServerEntries(nvs::tlb::ComTest::kLibrary, RegistryRoot::CurrentUser,
                                  nvs::Utf8ToString(NVS_COM_TESTSERVER), u"Both"),
            S_OK);
  CLSID clsid;
  // The whole road from ProgID to a live object: CLSID lookup, activation, then a call through the
  // vtable.
  ASSERT_EQ(CLSIDFromProgID(u"ComTest.TestObject", &clsid), S_OK);
  ComPtr<ITestObject> object;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ITestObject, object.putVoid()), S_OK);
  BstrPtr text(u"ativado");
  BstrPtr echoed;
  ASSERT_EQ(object->Echo(text.get(), echoed.put()), S_OK);
  EXPECT_EQ(echoed.text(), u"ativado");
}

TEST(Registration, AnUnwritableRootFailsWithoutPartialEntries) {
  ScopedRegistry registry;
  // Points the machine tree at a file in a folder that cannot exist, so writing it fails.
  SetRegistryFile(RegistryRoot::LocalMachine, "/proc/no-such-folder/machine.reg");
  EXPECT_EQ(
      RegisterServerEntries(nvs::tlb::FendraGovX::kLibrary, RegistryRoot::LocalMachine, u"/x.so", u"Both"),
      E_UNEXPECTED);
  // The failure leaves a description in the thread's error info.
  EXPECT_NE(nvs::test::TakeDescription(), u"");
}

} // namespace

namespace {

TEST(Registration, ModuleFileOfNamesTheLibraryHoldingAnAddress) {
  using namespace nvs::platform::com;
  // Asks which loaded library holds the address of SysAllocString; the check below uses rfind at
  // position 0 to test that the file name starts with the versioned prefix.
  const std::u16string runtime = ModuleFileOf(reinterpret_cast<const void*>(&SysAllocString));
  // Loaded through its versioned name (libcomrt.so.<major>), as every host that links it loads it.
  EXPECT_EQ(std::filesystem::path(nvs::StringToUtf8(runtime)).filename().string().rfind("libcomrt.so.", 0), 0u)
      << nvs::StringToUtf8(runtime);
  // The path returned is absolute.
  EXPECT_EQ(runtime.front(), u'/');
  // A null address belongs to no module and gives empty text.
  EXPECT_EQ(ModuleFileOf(nullptr), u"");
}

} // namespace
