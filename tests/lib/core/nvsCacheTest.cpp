// Tests of the process-wide document cache: one parse per distinct text, copies sharing it that outlive
// their entries, the re-entrant lock, the unload hooks and many threads on one large document.
#include "lib/core/nvsCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace nvs {
namespace {

class nvsCacheTest : public ::testing::Test {
protected:
  void SetUp() override {
    TnvsCache::FreeInstance();
    TnvsCache::SetOnCreate([this](const String& aMessage) {
      std::lock_guard lock(mutex_);
      messages_.push_back(aMessage);
    });
  }
  void TearDown() override {
    TnvsCache::SetOnCreate({});
    TnvsCache::FreeInstance();
  }
  std::size_t created() {
    std::lock_guard lock(mutex_);
    return messages_.size();
  }

  std::mutex mutex_;
  std::vector<String> messages_;
};

const String kXml = u"<a><b>1</b></a>";

TEST_F(nvsCacheTest, GeneralEntriesParseOnceAndAnnounceThemselves) {
  auto first = CacheInstance().CreateXPathByXml(kXml);
  auto second = CacheInstance().CreateXPathByXml(kXml, false);
  EXPECT_EQ(first->XMLDOMDocument(), second->XMLDOMDocument());
  ASSERT_EQ(created(), 1u);
  EXPECT_EQ(messages_[0], u"Cache de XPath criado");
  EXPECT_TRUE(first->SelectSingleNode(u"//b"));
  EXPECT_FALSE(second->SelectedNode()); // selections are per copy

  // Keys are compared exactly: one blank more is another document.
  auto other = CacheInstance().CreateXPathByXml(u"<a><b>1</b></a> ");
  EXPECT_NE(other->XMLDOMDocument(), first->XMLDOMDocument());
  EXPECT_EQ(created(), 2u);
  EXPECT_EQ(&CacheInstance(), &TnvsCache::GetInstance());
}

TEST_F(nvsCacheTest, PreAddedEntriesComeAndGo) {
  // Never pre-added: a fresh parse each time, stored nowhere, not announced.
  auto fresh1 = CacheInstance().CreateXPathByXml(kXml, true);
  auto fresh2 = CacheInstance().CreateXPathByXml(kXml, true);
  EXPECT_NE(fresh1->XMLDOMDocument(), fresh2->XMLDOMDocument());
  EXPECT_EQ(created(), 0u);

  CacheInstance().PreAddXPathCache(kXml);
  auto copy = CacheInstance().CreateXPathByXml(kXml, true);
  CacheInstance().PreAddXPathCache(kXml); // already there: the first document stays
  EXPECT_EQ(CacheInstance().CreateXPathByXml(kXml, true)->XMLDOMDocument(), copy->XMLDOMDocument());
  EXPECT_EQ(created(), 0u);

  CacheInstance().RemovePreAddedXPathCache(u"<never/>");
  CacheInstance().RemovePreAddedXPathCache(kXml);
  EXPECT_NE(CacheInstance().CreateXPathByXml(kXml, true)->XMLDOMDocument(), copy->XMLDOMDocument());
  EXPECT_TRUE(copy->SelectSingleNode(u"/a/b")); // a copy outlives its entry
  EXPECT_EQ(NodeText(copy->SelectedNode()), u"1");
}

TEST_F(nvsCacheTest, TextsThatDoNotLoadAddNothing) {
  for (bool preAdded : {false, true}) {
    Exception e = [&] {
      try {
        if (preAdded)
          CacheInstance().PreAddXPathCache(u"<a>");
        else
          CacheInstance().CreateXPathByXml(u"<a>");
      } catch (const Exception& caught) {
        return caught;
      }
      return Exception(u"nothing raised");
    }();
    EXPECT_TRUE(StartsText(u"could not load xml ", e.Message())) << StringToUtf8(e.Message());
    // The lock was released on the way out.
    std::thread other([] {
      EXPECT_TRUE(CacheInstance().CacheLock().try_lock());
      CacheInstance().CacheLock().unlock();
    });
    other.join();
  }
  EXPECT_EQ(created(), 0u);
  EXPECT_THROW(CacheInstance().CreateXPathByXml(u"<a>", true), Exception);
}

TEST_F(nvsCacheTest, LockIsReentrantAndUnloadHooksRunFirst) {
  {
    std::lock_guard outer(CacheInstance().CacheLock());
    auto copy = CacheInstance().CreateXPathByXml(kXml); // takes the lock again on this thread
    EXPECT_TRUE(copy->SelectSingleNode(u"//b"));
  }
  static std::vector<int> order; // hooks are process-wide, so this test leaves inert ones behind
  static bool active = true;
  order.clear();
  TnvsCache::AddUnloadHook([] {
    if (active)
      order.push_back(1);
  });
  TnvsCache::AddUnloadHook([] {
    if (active)
      order.push_back(2);
  });
  auto survivor = CacheInstance().CreateXPathByXml(kXml);
  std::size_t before = created();
  TnvsCache::FreeInstance();
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  EXPECT_EQ(created(), before);
  active = false;
  EXPECT_TRUE(survivor->SelectSingleNode(u"/a/b"));
}

TEST_F(nvsCacheTest, ManyThreadsShareOneLargeDocument) {
  String xml = u"<?xml version=\"1.0\"?><lote xmlns=\"urn:lote\">";
  for (int i = 0; i < 40000; ++i)
    xml += u"<item n=\"" + IntToStr(i) + u"\"><nome>Produto " + IntToStr(i) + u" ação</nome></item>";
  xml += u"</lote>";
  ASSERT_GT(xml.size(), 2'000'000u);
  CacheInstance().PreAddXPathCache(xml);

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        auto copy = CacheInstance().CreateXPathByXml(xml, true);
        auto general = CacheInstance().CreateXPathByXml(u"<x n=\"" + IntToStr(i % 3) + u"\"/>");
        copy->AddNameSpace(u"xmlns:l=\"urn:lote\"");
        int n = t * 1000 + i * 7;
        if (!copy->SelectSingleNode(u"//l:item[@n='" + IntToStr(n) + u"']/l:nome") ||
            NodeText(copy->SelectedNode()) != u"Produto " + IntToStr(n) + u" ação" ||
            !general->SelectSingleNode(u"/x"))
          ++failures;
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(created(), 3u); // three distinct small texts, each parsed once
}

} // namespace
} // namespace nvs
