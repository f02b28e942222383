// The registry store: Windows key names in a file per root, the classes view, atomic edits under a lock.
#include "ComTestKit.h"

#include "platform/com/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

using namespace nvs::platform::com;
using nvs::test::ReadFileBytes;
using nvs::test::ScopedRegistry;
using nvs::test::WriteFileBytes;

// The expected text shows the stored form: a header line, then one bracketed full path per key,
// and each key's values after it. Ancestor keys appear even when they hold no value. @ stands for
// the default value, and a quoted name stands for a named value.
TEST(Registry, WritesAndReadsBackTheExactKeyNames) {
  ScopedRegistry registry;
  ScopedRegistry::registerClass(RegistryRoot::CurrentUser, CLSID_TestObject, u"ComTest.TestObject",
                                "/opt/x/ComTestServer.so");
  // user.reg is the CurrentUser file inside the folder ScopedRegistry provides. The whole text is
  // compared, so any change to key spelling, order or quoting fails here.
  const std::string file = ReadFileBytes(registry.dir() / "user.reg");
  EXPECT_EQ(file, "FendraGovX registry 1\n"
                  "[Software]\n"
                  "[Software\\Classes]\n"
                  "[Software\\Classes\\CLSID]\n"
                  "[Software\\Classes\\CLSID\\{6B1F3C70-2D4E-4A51-9C0B-7E5D2A9F4414}]\n"
                  "@=\"Test Object\"\n"
                  "[Software\\Classes\\CLSID\\{6B1F3C70-2D4E-4A51-9C0B-7E5D2A9F4414}\\InprocServer32]\n"
                  "@=\"/opt/x/ComTestServer.so\"\n"
                  "\"ThreadingModel\"=\"Both\"\n"
                  "[Software\\Classes\\CLSID\\{6B1F3C70-2D4E-4A51-9C0B-7E5D2A9F4414}\\ProgID]\n"
                  "@=\"ComTest.TestObject\"\n"
                  "[Software\\Classes\\ComTest.TestObject]\n"
                  "@=\"Test Object\"\n"
                  "[Software\\Classes\\ComTest.TestObject\\Clsid]\n"
                  "@=\"{6B1F3C70-2D4E-4A51-9C0B-7E5D2A9F4414}\"\n");
  RegistryKey tree;
  ASSERT_EQ(ReadRegistry(RegistryRoot::CurrentUser, tree), S_OK);
  // The path is given all in lower case, yet the key is found. name() below still returns the
  // spelling that was written, so lookup ignores case but storage keeps it.
  const RegistryKey* server =
      tree.find(u"software\\classes\\clsid\\{6b1f3c70-2d4e-4a51-9c0b-7e5d2a9f4414}\\inprocserver32");
  ASSERT_NE(server, nullptr); // names ignore case, as Windows' do
  EXPECT_EQ(server->name(), u"InprocServer32");
  EXPECT_EQ(server->value(u"threadingmodel"), u"Both");
  // An empty value name reads the default value, the one written as @.
  EXPECT_EQ(server->value(u""), u"/opt/x/ComTestServer.so");
  // An absent value gives an empty optional, which differs from a present but empty text.
  EXPECT_FALSE(server->value(u"Missing").has_value());
}

TEST(Registry, TextsSurviveQuotesBackslashesLineBreaksAndAccents) {
  ScopedRegistry registry;
  // The text combines a backslash, quotes, a line break and non-ASCII characters, and the value
  // name below also holds quotes. Each of these must be escaped on write and restored on read.
  const std::u16string odd = u"C:\\Arquivos \"de\" programas\nlinha 2 — ação";
  {
    // The block ends the edit's life before the file is read back. Each edit in these tests
    // follows the same order: open, change tree(), commit.
    RegistryEdit edit(RegistryRoot::LocalMachine);
    ASSERT_EQ(edit.open(), S_OK);
    edit.tree().create(u"Software\\Teste")->setValue(u"Valor \"x\"", odd);
    ASSERT_EQ(edit.commit(), S_OK);
  }
  RegistryKey tree;
  ASSERT_EQ(ReadRegistry(RegistryRoot::LocalMachine, tree), S_OK);
  // Exact equality shows that writing and reading are exact inverses for every character in the
  // text.
  EXPECT_EQ(tree.find(u"Software\\Teste")->value(u"Valor \"x\""), odd);
}

TEST(Registry, ClassesViewPrefersTheUsersKey) {
  ScopedRegistry registry;
  ScopedRegistry::registerClass(RegistryRoot::LocalMachine, CLSID_TestObject, u"ComTest.TestObject",
                                "/machine.so");
  // Keys in the classes view are given without the Software\Classes prefix that the per-root files
  // use.
  const std::u16string key = u"CLSID\\" + GuidToString(CLSID_TestObject) + u"\\InprocServer32";
  // With only the machine registration present, the view falls back to LocalMachine.
  EXPECT_EQ(ReadClassesValue(key, u""), u"/machine.so");
  ScopedRegistry::registerClass(RegistryRoot::CurrentUser, CLSID_TestObject, u"ComTest.TestObject",
                                "/user.so");
  // Once CurrentUser holds the same key, its value wins over the machine's.
  EXPECT_EQ(ReadClassesValue(key, u""), u"/user.so");
  // A class registered under neither root gives an empty optional.
  EXPECT_FALSE(ReadClassesValue(u"CLSID\\{00000000-0000-0000-0000-000000000001}", u"").has_value());
}

TEST(Registry, RemovingAKeyRemovesItsSubtreeOnly) {
  ScopedRegistry registry;
  ScopedRegistry::registerClass(RegistryRoot::CurrentUser, CLSID_TestObject, u"ComTest.TestObject", "/x.so");
  {
    RegistryEdit edit(RegistryRoot::CurrentUser);
    ASSERT_EQ(edit.open(), S_OK);
    // remove reports true when the path existed, and it drops the key together with its
    // InprocServer32 and ProgID children.
    EXPECT_TRUE(edit.tree().remove(u"Software\\Classes\\CLSID\\" + GuidToString(CLSID_TestObject)));
    // A missing path reports false and is not an error.
    EXPECT_FALSE(edit.tree().remove(u"Software\\Classes\\Nothing"));
    ASSERT_EQ(edit.commit(), S_OK);
  }
  RegistryKey tree;
  ASSERT_EQ(ReadRegistry(RegistryRoot::CurrentUser, tree), S_OK);
  EXPECT_EQ(tree.find(u"Software\\Classes\\CLSID\\" + GuidToString(CLSID_TestObject)), nullptr);
  // The parent CLSID key and the sibling ProgID branch survive the removal.
  ASSERT_NE(tree.find(u"Software\\Classes\\CLSID"), nullptr);
  EXPECT_NE(tree.find(u"Software\\Classes\\ComTest.TestObject\\Clsid"), nullptr);
}

TEST(Registry, ACorruptFileIsReportedAndNeverOverwritten) {
  ScopedRegistry registry;
  // The third line opens a quoted value that is never closed.
  const std::string corrupt = "FendraGovX registry 1\n[Software]\n@=\"unterminated\n";
  WriteFileBytes(registry.dir() / "user.reg", corrupt);
  RegistryKey tree;
  EXPECT_EQ(ReadRegistry(RegistryRoot::CurrentUser, tree), E_UNEXPECTED);
  EXPECT_NE(nvs::test::TakeDescription().find(u"linha 3"), std::u16string::npos);
  RegistryEdit edit(RegistryRoot::CurrentUser);
  // The edit cannot open a file it cannot parse.
  EXPECT_TRUE(FAILED(edit.open()));
  // The bytes are unchanged, so the failed open wrote nothing.
  EXPECT_EQ(ReadFileBytes(registry.dir() / "user.reg"), corrupt);
  // A wrong header line is also refused.
  WriteFileBytes(registry.dir() / "machine.reg", "not a registry\n");
  EXPECT_TRUE(FAILED(ReadRegistry(RegistryRoot::LocalMachine, tree)));
}

TEST(Registry, ConcurrentEditsLoseNothing) {
  ScopedRegistry registry;
  // Each call makes 25 keys, K0..K24 or K100..K124, with one open and commit per key. Two threads
  // therefore interleave 50 read-modify-write cycles on the same file.
  auto writer = [](int aFirst) {
    for (int i = aFirst; i < aFirst + 25; ++i) {
      RegistryEdit edit(RegistryRoot::CurrentUser);
      // An ASSERT here returns from the lambda only. That thread then stops adding keys, and the
      // count check below fails.
      ASSERT_EQ(edit.open(), S_OK);
      edit.tree().create(u"Software\\K" + nvs::IntToStr(i))->setValue(u"", nvs::IntToStr(i));
      ASSERT_EQ(edit.commit(), S_OK);
    }
  };
  std::thread a(writer, 0), b(writer, 100);
  a.join();
  b.join();
  RegistryKey tree;
  ASSERT_EQ(ReadRegistry(RegistryRoot::CurrentUser, tree), S_OK);
  // 50 subkeys means no commit overwrote a key that the other thread had just added.
  EXPECT_EQ(tree.find(u"Software")->subKeys().size(), 50u);
}

TEST(Registry, DefaultFilesFollowTheXdgConfigFolder) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // The value is copied now because setenv may invalidate the pointer getenv returned.
  const std::string restore = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", "/tmp/xdg-test-config", 1);
  // An absolute XDG_CONFIG_HOME is used as the base folder.
  EXPECT_EQ(RegistryFile(RegistryRoot::CurrentUser),
            "/tmp/xdg-test-config/FendraGovX/registry/HKEY_CURRENT_USER.reg");
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  // A relative value is ignored, and the path falls back to a .config folder three levels above
  // the file.
  EXPECT_EQ(RegistryFile(RegistryRoot::CurrentUser).parent_path().parent_path().parent_path().filename(),
            ".config");
  // The machine file takes a fixed path under /etc and does not depend on the variable.
  EXPECT_EQ(RegistryFile(RegistryRoot::LocalMachine), "/etc/FendraGovX/registry/HKEY_LOCAL_MACHINE.reg");
  // The variable is restored to its earlier state, or unset if it was unset, so later tests see
  // the same environment.
  if (saved)
    setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

} // namespace
