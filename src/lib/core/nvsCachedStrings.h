// The process-wide string cache: each file's text is read once, and every later cached read of the same
// file gets the kept text without touching the disk. Safe to use from several threads at once.
#pragma once

#include "base/nvsText.h"
#include "lib/core/nvsBase.h"

#include <mutex>
#include <optional>
#include <unordered_map>

namespace nvs {

/// Texts by key, for the life of the process: no eviction, no expiry, first stored value wins. Every
/// operation holds the cache's lock.
class TnvsCachedStrings : public TnvsSingleton {
public:
  bool KeyExists(StringView aKey) const;
  /// The key's value; empty when there is none.
  String Load(StringView aKey) const;
  /// Fails with EnvsCacheException "Cache já foi registrado para <aKey>" when the key is already cached.
  void Add(StringView aKey, StringView aValue);
  /// Fails with EListError "List index out of bounds (-1)" when the key is not cached.
  void Remove(StringView aKey);

  /// The key's value, telling an empty value from a missing entry.
  std::optional<String> find(StringView aKey) const;
  /// Stores aValue unless the key is cached by now, and returns what the cache holds for the key; so
  /// readers that race on the same file all get the text stored first.
  String addIfAbsent(StringView aKey, String aValue);

protected:
  TnvsCachedStrings() = default;
  void DoCreate() override;
  void DoDestroy() override;

private:
  mutable std::mutex lock_;
  std::unordered_map<String, String> FCache;
};

/// The instance; fails with EnvsCacheException "CacheManager ainda não foi inicializado." before
/// InitializeCachedStrings or after FinalizeCachedStrings.
TnvsCachedStrings& CacheManager();
/// Start-up and unload of the cache module.
void InitializeCachedStrings();
void FinalizeCachedStrings();

/// The cache key of a file name: the absolute, lexically normal name. It is formed without touching the
/// disk and without resolving links, so it never fails, whatever the text (a whole XML text may stand
/// where a file name could).
String CachedFileKey(StringView aFileName);

/// With aUseCache, the cached text of the file (its key's entry), read by LoadTextFile with aRemoveBom and
/// kept on first use; a file that does not exist gives an empty text and is not kept, so it is seen once it
/// appears. Without aUseCache, LoadTextFile of the key, leaving the cache alone.
String LoadTextFileCached(StringView aFileName, bool aRemoveBom, bool aUseCache);
/// The cached text of the file, read by ReadFileAsWideString (byte-order mark kept) and kept on first use.
/// Fails with EnvsException "O arquivo "<key>" não foi encontrado" when it is neither cached nor on disk.
String LoadFileCachedWide(StringView aFileName);
/// False for an empty name; otherwise whether the key is cached or the file exists. Never fails on a text
/// that is no file name.
bool FileExistsCached(StringView aFileName);

} // namespace nvs
