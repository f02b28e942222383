// The string cache: its entries, its errors, its keys, and its use from several threads at once.
#include "lib/core/nvsCachedStrings.h"

#include "lib/core/nvsExceptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace nvs {
namespace {

class CachedStringsTest : public ::testing::Test {
protected:
  void SetUp() override { InitializeCachedStrings(); }
  void TearDown() override { FinalizeCachedStrings(); }
};

TEST(CacheManager, FailsOutsideTheModuleLifetime) {
  for (int round = 0; round < 2; ++round) {
    try {
      CacheManager();
      ADD_FAILURE() << "no exception";
    } catch (const EnvsCacheException& e) {
      EXPECT_EQ(e.Message(), u"CacheManager ainda não foi inicializado.");
    }
    InitializeCachedStrings();
    CacheManager().Add(u"k", u"v");
    FinalizeCachedStrings();  // frees the entries with the instance
  }
}

TEST_F(CachedStringsTest, KeepsEntriesUntilRemoved) {
  TnvsCachedStrings& cache = CacheManager();
  EXPECT_EQ(&cache, &CacheManager());
  EXPECT_FALSE(cache.KeyExists(u"/a/b.xml"));
  EXPECT_EQ(cache.Load(u"/a/b.xml"), u"");
  EXPECT_EQ(cache.find(u"/a/b.xml"), std::nullopt);

  const String value = u"<a>\r\nção\n=x=\r</a>";
  cache.Add(u"/a/b.xml", value);
  cache.Add(u"/a/empty.xml", u"");
  EXPECT_TRUE(cache.KeyExists(u"/a/b.xml"));
  EXPECT_EQ(cache.Load(u"/a/b.xml"), value);
  EXPECT_TRUE(cache.KeyExists(u"/a/empty.xml"));
  EXPECT_EQ(cache.find(u"/a/empty.xml"), String());
  EXPECT_FALSE(cache.KeyExists(u"/A/B.XML"));  // file names keep their case

  cache.Remove(u"/a/b.xml");
  EXPECT_FALSE(cache.KeyExists(u"/a/b.xml"));
  cache.Add(u"/a/b.xml", u"again");
  EXPECT_EQ(cache.Load(u"/a/b.xml"), u"again");
}

TEST_F(CachedStringsTest, NamesThatDifferOnlyInAccentsHaveTheirOwnEntries) {
  TnvsCachedStrings& cache = CacheManager();
  cache.Add(u"/dados/nota-ação.xml", u"first");
  cache.Add(u"/dados/nota-açãa.xml", u"second");
  EXPECT_EQ(cache.Load(u"/dados/nota-ação.xml"), u"first");
  EXPECT_EQ(cache.Load(u"/dados/nota-açãa.xml"), u"second");
}

TEST_F(CachedStringsTest, DuplicateAddAndMissingRemoveFail) {
  TnvsCachedStrings& cache = CacheManager();
  cache.Add(u"/x.xsd", u"1");
  try {
    cache.Add(u"/x.xsd", u"2");
    ADD_FAILURE() << "no exception";
  } catch (const EnvsCacheException& e) {
    EXPECT_EQ(e.Message(), u"Cache já foi registrado para /x.xsd");
  }
  EXPECT_EQ(cache.Load(u"/x.xsd"), u"1");
  try {
    cache.Remove(u"/y.xsd");
    ADD_FAILURE() << "no exception";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), u"List index out of bounds (-1)");
  }
}

TEST_F(CachedStringsTest, FirstStoredValueWins) {
  TnvsCachedStrings& cache = CacheManager();
  EXPECT_EQ(cache.addIfAbsent(u"/k", u"first"), u"first");
  EXPECT_EQ(cache.addIfAbsent(u"/k", u"second"), u"first");
  EXPECT_EQ(cache.Load(u"/k"), u"first");
}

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
      {u"a\\b.xml", cwd + u"/a\\b.xml"},  // a backslash is part of the name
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
  xml += String(1, u'\0') + u"</xs:schema>";
  EXPECT_NO_THROW(CachedFileKey(xml));
  EXPECT_EQ(CachedFileKey(xml), CachedFileKey(xml));
}

// Run under the sanitizers (and ThreadSanitizer when built with it): every operation from many threads.
TEST_F(CachedStringsTest, ConcurrentUseIsSafe) {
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
  TnvsCachedStrings& cache = CacheManager();
  for (int k = 0; k < kKeys; ++k)
    EXPECT_TRUE(cache.KeyExists(u"/k" + IntToStr(k)));
  EXPECT_FALSE(cache.KeyExists(u"/own/0/0"));
}

} // namespace
} // namespace nvs
