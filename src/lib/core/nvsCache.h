// The process-wide cache of parsed XML documents: parse a text once, hand out cheap copies sharing it.
// The product model keeps its prototype maps under the same lock and frees them through the unload hooks.
#pragma once

#include "lib/core/nvsXml.h"

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace nvs {

/// Called when the general dictionary gains an entry.
using TOnCreateEvent = std::function<void(const String& aMessage)>;

class TnvsCache {
public:
  /// The instance, made on first use (safe when the first callers arrive together).
  static TnvsCache& GetInstance();
  /// Frees the instance with every cached document (the module's finalisation; tests). Copies handed
  /// out stay usable. The next GetInstance makes a new, empty one.
  static void FreeInstance();

  /// Guards every dictionary operation here and the product model's prototype builds. Re-entrant: a
  /// prototype build holds it and asks the cache for schema documents on the same thread.
  std::recursive_mutex& CacheLock() { return cacheLock_; }

  /// Parses aXml into the pre-added dictionary unless it is there already. A text that does not load
  /// raises "could not load xml %s [%s]" and adds nothing.
  void PreAddXPathCache(const String& aXml);
  /// Removes and frees the pre-added entry of aXml; an absent key changes nothing.
  void RemovePreAddedXPathCache(const String& aXml);
  /// A copy sharing the cached document of aXml. aPreAdded: the pre-added one, else a fresh parse that is
  /// not stored. Otherwise: the general one, parsed, stored and announced through OnCreate on first use.
  /// The caller owns the copy; freeing it never touches the cache.
  std::unique_ptr<TnvsXPath> CreateXPathByXml(const String& aXml, bool aPreAdded = false);

  static TOnCreateEvent OnCreate();
  static void SetOnCreate(TOnCreateEvent aValue);

  /// Registers work that runs when an instance is freed, under CacheLock and before the XPath
  /// dictionaries go, the last registered first (the product model frees its prototype maps here).
  /// Hooks belong to the process, not to one instance; they must not call GetInstance.
  static void AddUnloadHook(std::function<void()> aHook);

  TnvsCache(const TnvsCache&) = delete;
  TnvsCache& operator=(const TnvsCache&) = delete;

private:
  using TXPathDictionary = std::unordered_map<String, std::unique_ptr<TnvsXPath>>;

  TnvsCache() = default;
  ~TnvsCache();

  std::recursive_mutex cacheLock_;
  TXPathDictionary xpathCache_;
  TXPathDictionary preAddedXPathCache_;
};

/// The module's accessor: TnvsCache::GetInstance().
TnvsCache& CacheInstance();

} // namespace nvs
