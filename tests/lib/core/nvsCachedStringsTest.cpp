// The string cache: its entries, its errors, its keys, and its use from several threads at once.
#include "lib/core/nvsCachedStrings.h"

#include "base/nvsExceptions.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace nvs {
namespace {

class CachedStringsTest : public ::testing::Test {
protected:
  // Each test starts with a freshly made cache and ends by freeing it, so entries from one test
  // never reach the next.
  void SetUp() override { InitializeCachedStrings(); }
  void TearDown() override { FinalizeCachedStrings(); }
};

TEST(CacheManager, FailsOutsideTheModuleLifetime) {
  // Two rounds show that FinalizeCachedStrings returns the module to its uninitialized state,
  // where CacheManager throws again, and that the entry added in round one goes away with its
  // instance.
  for (int round = 0; round < 2; ++round) {
    try {
      CacheManager();
      ADD_FAILURE() << "no exception";
    } catch (const EnvsCacheException& e) {
      EXPECT_EQ(e.Message(), u"CacheManager ainda não foi inicializado.");
    }
    InitializeCachedStrings();
    CacheManager().Add(u"k", u"v");
    FinalizeCachedStrings(); // frees the entries with the instance
  }
}

TEST_F(CachedStringsTest, KeepsEntriesUntilRemoved) {
  TnvsCachedStrings& cache = CacheManager();
  EXPECT_EQ(&cache, &CacheManager());
  EXPECT_FALSE(cache.KeyExists(u"/a/b.xml"));
  // A missing key loads as the empty string, so only find, which gives nullopt here, tells a
  // missing key from a key stored with an empty value.
  EXPECT_EQ(cache.Load(u"/a/b.xml"), u"");
  EXPECT_EQ(cache.find(u"/a/b.xml"), std::nullopt);

  // Line breaks of every kind and non-ASCII characters are stored and returned unchanged.
  const String value = u"<a>\r\nção\n=x=\r</a>";
  cache.Add(u"/a/b.xml", value);
  cache.Add(u"/a/empty.xml", u"");
  EXPECT_TRUE(cache.KeyExists(u"/a/b.xml"));
  EXPECT_EQ(cache.Load(u"/a/b.xml"), value);
  EXPECT_TRUE(cache.KeyExists(u"/a/empty.xml"));
  EXPECT_EQ(cache.find(u"/a/empty.xml"), String());
  EXPECT_FALSE(cache.KeyExists(u"/A/B.XML")); // file names keep their case

  // After Remove the same key can be added again without the duplicate error.
  cache.Remove(u"/a/b.xml");
  EXPECT_FALSE(cache.KeyExists(u"/a/b.xml"));
  cache.Add(u"/a/b.xml", u"again");
  EXPECT_EQ(cache.Load(u"/a/b.xml"), u"again");
}

TEST_F(CachedStringsTest, NamesThatDifferOnlyInAccentsHaveTheirOwnEntries) {
  TnvsCachedStrings& cache = CacheManager();
  // Keys are compared exactly, with no folding of accents, so these two names are separate
  // entries.
  cache.Add(u"/dados/nota-ação.xml", u"first");
  cache.Add(u"/dados/nota-açãa.xml", u"second");
  EXPECT_EQ(cache.Load(u"/dados/nota-ação.xml"), u"first");
  EXPECT_EQ(cache.Load(u"/dados/nota-açãa.xml"), u"second");
}

TEST_F(CachedStringsTest, DuplicateAddAndMissingRemoveFail) {
  TnvsCachedStrings& cache = CacheManager();
  cache.Add(u"/x.xsd", u"1");
  try {
    // A second Add of the same key throws and leaves the first value in place.
    cache.Add(u"/x.xsd", u"2");
    ADD_FAILURE() << "no exception";
  } catch (const EnvsCacheException& e) {
    EXPECT_EQ(e.Message(), u"Cache já foi registrado para /x.xsd");
  }
  EXPECT_EQ(cache.Load(u"/x.xsd"), u"1");
  try {
    // Removing a key that is absent fails with the list's out-of-bounds error at index -1, not
    // with EnvsCacheException.
    cache.Remove(u"/y.xsd");
    ADD_FAILURE() << "no exception";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), u"List index out of bounds (-1)");
  }
}

TEST_F(CachedStringsTest, FirstStoredValueWins) {
  TnvsCachedStrings& cache = CacheManager();
  // addIfAbsent returns the value now in the cache, which is the argument only when the key was
  // new.
  EXPECT_EQ(cache.addIfAbsent(u"/k", u"first"), u"first");
  EXPECT_EQ(cache.addIfAbsent(u"/k", u"second"), u"first");
  EXPECT_EQ(cache.Load(u"/k"), u"first");
}

// Each case is worked through lexically: "." and empty segments are dropped, "x/.." cancels out,
// relative names are joined to the current directory, and case and accents stay; since the disk is
// never read, folders that do not exist are fine, and "" maps to "".
TEST(CachedFileKey, IsAbsoluteAndLexicallyNormalWithoutTouchingTheDisk) {
  const String cwd = Utf8ToString(std::filesystem::current_path().native());
  const struct {
    String name;
    String key;
  } cases[] = {
      {u"/a/b/c.xml", u"/a/b/c.xml"},
      {u"/a/./b//c.xml", u"/a/b/c.xml"},
      {u"/a/x/../b/c.xml", u"/a/b/c.xml"},
      {u"//a/b", u"/a/b"},
      {u"/a/Schema.XSD", u"/a/Schema.XSD"},
      {u"/nao/existe/../nota-ção.xml", u"/nao/nota-ção.xml"},
      {u"c.xml", cwd + u"/c.xml"},
      {u"./sub/../c.xml", cwd + u"/c.xml"},
      {u"a\\b.xml", cwd + u"/a\\b.xml"}, // a backslash is part of the name
      {u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.name));
    EXPECT_EQ(CachedFileKey(c.name), c.key);
  }
}

TEST(CachedFileKey, NeverFailsOnTextsThatAreNoFileNames) {
  String xml = u"<?xml version=\"1.0\"?><xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">";
  for (int i = 0; i < 5000; ++i)
    xml += u"<xs:element name=\"e" + IntToStr(i) + u"\"/>";
  // A schema text with an embedded NUL must still give a key, and the same key each time.
  xml += String(1, u'\0') + u"</xs:schema>";
  EXPECT_NO_THROW(CachedFileKey(xml));
  EXPECT_EQ(CachedFileKey(xml), CachedFileKey(xml));
}

// Run under the sanitizers (and ThreadSanitizer when built with it): every operation from many threads.
TEST_F(CachedStringsTest, ConcurrentUseIsSafe) {
  // Every thread uses the shared keys /k0 to /k199 through addIfAbsent, so the first thread to
  // arrive decides each value and the rest read it back; the /own/t/k keys carry the thread index,
  // so no two threads touch the same one.
  constexpr int kThreads = 8;
  constexpr int kKeys = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      TnvsCachedStrings& cache = CacheManager();
      for (int k = 0; k < kKeys; ++k) {
        const String key = u"/k" + IntToStr(k);
        const String stored = cache.addIfAbsent(key, u"v" + IntToStr(t));
        EXPECT_EQ(stored.substr(0, 1), u"v");
        EXPECT_TRUE(cache.KeyExists(key));
        const String own = u"/own/" + IntToStr(t) + u"/" + IntToStr(k);
        cache.Add(own, key);
        EXPECT_EQ(cache.Load(own), key);
        cache.Remove(own);
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  // After the join every shared key remains, and every per-thread key was removed by its own
  // thread.
  TnvsCachedStrings& cache = CacheManager();
  for (int k = 0; k < kKeys; ++k)
    EXPECT_TRUE(cache.KeyExists(u"/k" + IntToStr(k)));
  EXPECT_FALSE(cache.KeyExists(u"/own/0/0"));
}

using test::TempDir;
using test::WriteFileBytes;

// Adds a temporary folder; write stores the bytes and returns the file's full name in the form the
// readers take.
class CachedReadersTest : public CachedStringsTest {
protected:
  String path(const std::string& aName) const { return Utf8ToString((dir_ / aName).string()); }
  String write(const std::string& aName, const Bytes& aBytes) const {
    WriteFileBytes(dir_ / aName, aBytes);
    return path(aName);
  }

  TempDir dir_;
};

TEST_F(CachedReadersTest, FirstCachedReadDecidesTheText) {
  const String name = write("nota.xml", "\xEF\xBB\xBF<a>ação</a>");
  // The first cached read strips the UTF-8 mark and stores the result; later reads return that
  // text even after the file changes and even when aRemoveBom is false.
  EXPECT_EQ(LoadTextFileCached(name, /*aRemoveBom=*/true, /*aUseCache=*/true), u"<a>ação</a>");
  write("nota.xml", "<b/>");
  EXPECT_EQ(LoadTextFileCached(name, true, true), u"<a>ação</a>");
  EXPECT_EQ(LoadTextFileCached(name, /*aRemoveBom=*/false, true), u"<a>ação</a>");
  EXPECT_EQ(CacheManager().Load(name), u"<a>ação</a>");
  // Without the cache the file is read again and the cache keeps what it had.
  EXPECT_EQ(LoadTextFileCached(name, true, /*aUseCache=*/false), u"<b/>");
  EXPECT_EQ(LoadTextFileCached(name, true, true), u"<a>ação</a>");
}

TEST_F(CachedReadersTest, OtherSpellingsOfTheSameNameShareTheEntry) {
  std::filesystem::create_directory(dir_ / "sub");
  const String name = write("sub/x.xsd", "<xs:schema/>");
  EXPECT_EQ(LoadTextFileCached(name, true, true), u"<xs:schema/>");
  write("sub/x.xsd", "changed");
  // These spellings reduce to the same key, so each returns the first text although the file now
  // holds other bytes.
  EXPECT_EQ(LoadTextFileCached(path("sub/./x.xsd"), true, true), u"<xs:schema/>");
  EXPECT_EQ(LoadTextFileCached(path("sub/../sub//x.xsd"), true, true), u"<xs:schema/>");
  EXPECT_EQ(LoadFileCachedWide(path("./sub/x.xsd")), u"<xs:schema/>");
}

// Keys are formed without resolving links: a link is a name of its own, read through to its target.
TEST_F(CachedReadersTest, LinkIsItsOwnEntry) {
  const String target = write("target.xml", "<t/>");
  std::filesystem::create_symlink(dir_ / "target.xml", dir_ / "link.xml");
  // The target's entry was stored before the change; the link, read later, gets an entry of its
  // own with the new contents.
  EXPECT_EQ(LoadTextFileCached(target, true, true), u"<t/>");
  write("target.xml", "<u/>");
  EXPECT_EQ(LoadTextFileCached(path("link.xml"), true, true), u"<u/>");
  EXPECT_EQ(LoadTextFileCached(target, true, true), u"<t/>");
}

TEST_F(CachedReadersTest, MissingFileIsNotRemembered) {
  const String name = path("later.xsd");
  // A missing file reads as empty and adds no entry, so the file's later contents are still read
  // once it exists.
  EXPECT_EQ(LoadTextFileCached(name, true, true), u"");
  EXPECT_FALSE(CacheManager().KeyExists(name));
  EXPECT_FALSE(FileExistsCached(name));
  write("later.xsd", "<xs:schema/>");
  EXPECT_TRUE(FileExistsCached(name));
  EXPECT_EQ(LoadTextFileCached(name, true, true), u"<xs:schema/>");
  EXPECT_TRUE(CacheManager().KeyExists(name));
}

TEST_F(CachedReadersTest, EmptyFileIsCachedLikeAnyOther) {
  // An empty file is stored, and its empty text then hides what the file holds later.
  const String name = write("empty.xml", "");
  EXPECT_EQ(LoadTextFileCached(name, true, true), u"");
  EXPECT_TRUE(CacheManager().KeyExists(name));
  write("empty.xml", "<a/>");
  EXPECT_EQ(LoadTextFileCached(name, true, true), u"");
}

TEST_F(CachedReadersTest, WideReaderKeepsTheMarkAndNamesTheMissingFile) {
  const String name = write("bom.xml", "\xEF\xBB\xBF<a/>");
  // ReadFileAsWideString decodes by the mark; the wide reader removes nothing more.
  EXPECT_EQ(LoadFileCachedWide(name), u"<a/>");
  // These bytes decode to the three characters shown, not to a mark, so neither reader removes
  // them, even with aRemoveBom true.
  const String ansiBom = write("ansi-bom.xml", "\xC3\xAF\xC2\xBB\xC2\xBF<b/>");
  EXPECT_EQ(LoadFileCachedWide(ansiBom), u"\u00EF\u00BB\u00BF<b/>");
  EXPECT_EQ(LoadTextFileCached(path("./ansi-bom.xml"), /*aRemoveBom=*/true, true), u"\u00EF\u00BB\u00BF<b/>");

  const String missing = path("sub/../missing.xsd");
  try {
    LoadFileCachedWide(missing);
    ADD_FAILURE() << "no exception";
  } catch (const EnvsException& e) {
    EXPECT_EQ(String(e.ClassName()), u"EnvsException");
    // The error names the file by its normalized key, with "sub/.." removed, and the failed read
    // leaves no entry.
    EXPECT_EQ(e.Message(), u"O arquivo \"" + path("missing.xsd") + u"\" não foi encontrado");
  }
  EXPECT_FALSE(CacheManager().KeyExists(path("missing.xsd")));
}

TEST_F(CachedReadersTest, FileExistsCachedAnswersFromTheCacheFirst) {
  const String name = write("gone.xml", "<a/>");
  // An empty name is never a file.
  EXPECT_FALSE(FileExistsCached(u""));
  EXPECT_TRUE(FileExistsCached(name));
  EXPECT_EQ(LoadFileCachedWide(name), u"<a/>");
  std::filesystem::remove(dir_ / "gone.xml");
  // The file is gone from disk, yet both calls still succeed from the entry that the earlier read
  // stored.
  EXPECT_TRUE(FileExistsCached(name));
  EXPECT_EQ(LoadFileCachedWide(name), u"<a/>");
  EXPECT_FALSE(FileExistsCached(path("never.xml")));
  EXPECT_FALSE(FileExistsCached(dir_.text())); // a folder is no file

  String xsd = u"<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">";
  xsd.append(70000, u' ');
  xsd += u"<xs:element name=\"a\"/></xs:schema>";
  // Long schema text and a name with a NUL are no file names; both give false rather than an
  // error.
  EXPECT_FALSE(FileExistsCached(xsd));
  EXPECT_FALSE(FileExistsCached(name + String(1, u'\0')));
}

TEST(CachedReaders, NeedTheModuleExceptForUncachedReads) {
  TempDir dir;
  WriteFileBytes(dir / "a.xml", "<a/>");
  const String name = Utf8ToString((dir / "a.xml").string());
  // Without the module only the uncached read works; any form that uses the cache throws
  // EnvsCacheException.
  EXPECT_EQ(LoadTextFileCached(name, true, /*aUseCache=*/false), u"<a/>");
  EXPECT_THROW(LoadTextFileCached(name, true, true), EnvsCacheException);
  EXPECT_THROW(LoadFileCachedWide(name), EnvsCacheException);
  EXPECT_THROW(FileExistsCached(name), EnvsCacheException);
}

TEST_F(CachedReadersTest, ThreadsReadingTheSameFilesAgree) {
  constexpr int kFiles = 20;
  std::vector<String> names;
  for (int f = 0; f < kFiles; ++f)
    names.push_back(write("f" + std::to_string(f) + ".xml", "<f>" + std::to_string(f) + "</f>"));
  std::vector<std::thread> threads;
  // Eight threads each make 20 passes over the 20 files, mixing existence checks with cached
  // reads, and must always see the file's own text.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int round = 0; round < 20; ++round)
        for (int f = 0; f < kFiles; ++f) {
          EXPECT_TRUE(FileExistsCached(names[f]));
          EXPECT_EQ(LoadTextFileCached(names[f], true, true), u"<f>" + IntToStr(f) + u"</f>");
        }
    });
  for (std::thread& thread : threads)
    thread.join();
}

} // namespace
} // namespace nvs
