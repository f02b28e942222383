// The string cache: a map from full file name to text, one lock around every use, the module's instance
// made at start-up and freed at unload, and the cached file readers. No file is read under the lock.
#include "lib/core/nvsCachedStrings.h"

#include "base/nvsExceptions.h"
#include "lib/core/nvsFiles.h"

#include <atomic>
#include <filesystem>

namespace nvs {

namespace {

std::atomic<TnvsCachedStrings*>& cacheInstance() {
  static std::atomic<TnvsCachedStrings*> instance{nullptr};
  return instance;
}

} // namespace

void TnvsCachedStrings::DoCreate() {
  std::lock_guard guard(lock_);
  FCache.clear();
}

void TnvsCachedStrings::DoDestroy() {
  std::lock_guard guard(lock_);
  FCache.clear();
}

bool TnvsCachedStrings::KeyExists(StringView aKey) const {
  std::lock_guard guard(lock_);
  return FCache.contains(String(aKey));
}

String TnvsCachedStrings::Load(StringView aKey) const {
  return find(aKey).value_or(String());
}

std::optional<String> TnvsCachedStrings::find(StringView aKey) const {
  std::lock_guard guard(lock_);
  const auto it = FCache.find(String(aKey));
  if (it == FCache.end())
    return std::nullopt;
  return it->second;
}

void TnvsCachedStrings::Add(StringView aKey, StringView aValue) {
  std::lock_guard guard(lock_);
  if (!FCache.try_emplace(String(aKey), aValue).second)
    throw EnvsCacheException(u"Cache já foi registrado para " + String(aKey));
}

String TnvsCachedStrings::addIfAbsent(StringView aKey, String aValue) {
  std::lock_guard guard(lock_);
  return FCache.try_emplace(String(aKey), std::move(aValue)).first->second;
}

void TnvsCachedStrings::Remove(StringView aKey) {
  std::lock_guard guard(lock_);
  if (FCache.erase(String(aKey)) == 0)
    throw EListError::CreateFmt(u"List index out of bounds (%d)", {-1}); // the list's own text for a miss
}

TnvsCachedStrings& CacheManager() {
  TnvsCachedStrings* instance = cacheInstance().load(std::memory_order_acquire);
  if (!instance)
    throw EnvsCacheException(u"CacheManager ainda não foi inicializado.");
  return *instance;
}

void InitializeCachedStrings() {
  TnvsCachedStrings& instance = TnvsSingleton::Instance<TnvsCachedStrings>();
  cacheInstance().store(&instance, std::memory_order_release);
}

void FinalizeCachedStrings() {
  if (TnvsCachedStrings* instance = cacheInstance().exchange(nullptr, std::memory_order_acq_rel))
    instance->Free();
}

String CachedFileKey(StringView aFileName) {
  // Relative names are taken against the current folder, as the platform expands names; absolute() reads
  // only that folder, never the file, and lexical normalisation leaves links unresolved.
  const std::filesystem::path name(StringToUtf8(aFileName));
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(name, error);
  if (error)
    full = name; // the empty name: nothing to expand
  return Utf8ToString(full.lexically_normal().native());
}

String LoadTextFileCached(StringView aFileName, bool aRemoveBom, bool aUseCache) {
  const String key = CachedFileKey(aFileName);
  if (!aUseCache)
    return LoadTextFile(key, aRemoveBom);
  TnvsCachedStrings& cache = CacheManager();
  if (std::optional<String> cached = cache.find(key))
    return *std::move(cached);
  // A missing file is not remembered: it may appear later, as a schema fetched by a resource update does.
  if (!FileExists(key))
    return String();
  String text = LoadTextFile(key, aRemoveBom);
  if (text.empty() && !FileExists(key))
    return text; // removed while being read
  return cache.addIfAbsent(key, std::move(text));
}

String LoadFileCachedWide(StringView aFileName) {
  const String key = CachedFileKey(aFileName);
  TnvsCachedStrings& cache = CacheManager();
  if (std::optional<String> cached = cache.find(key))
    return *std::move(cached);
  if (!FileExists(key))
    throw EnvsException::CreateFmt(u"O arquivo \"%s\" não foi encontrado", {key});
  String text = ReadFileAsWideString(key);
  if (text.empty() && !FileExists(key))
    return text; // removed while being read
  return cache.addIfAbsent(key, std::move(text));
}

bool FileExistsCached(StringView aFileName) {
  if (aFileName.empty())
    return false;
  const String key = CachedFileKey(aFileName);
  return CacheManager().KeyExists(key) || FileExists(key);
}

} // namespace nvs
