// The process-wide cache of parsed XML documents. Parsing happens under the cache lock, once per distinct
// text; the copies handed out share the parsed tree and are used outside any lock.
#include "lib/core/nvsCache.h"

#include <atomic>
#include <vector>

namespace nvs {

namespace {

// instance is atomic so that GetInstance can read it without the lock. handlersLock guards
// onCreate and unloadHooks apart from the cache's own cacheLock_.
struct ModuleState {
  std::mutex instanceLock; // CacheInstanceLock: guards creating and freeing the instance
  std::atomic<TnvsCache*> instance{nullptr};
  std::mutex handlersLock;
  TOnCreateEvent onCreate;
  std::vector<std::function<void()>> unloadHooks;
};

ModuleState& state() {
  static ModuleState* module =
      new ModuleState(); // never destroyed: the instance may be freed at exit after it
  return *module;
}

std::unique_ptr<TnvsXPath> loadXPath(const String& aXml) {
  auto xpath = std::make_unique<TnvsXPath>();
  xpath->SetXml(aXml);
  return xpath;
}

} // namespace

// Double-checked: the acquire load skips the lock once an instance exists. Under instanceLock a
// relaxed reload is enough, and the release store publishes a fully built cache. If two threads
// make the first call together, only one constructs it.
TnvsCache& TnvsCache::GetInstance() {
  ModuleState& module = state();
  if (TnvsCache* instance = module.instance.load(std::memory_order_acquire))
    return *instance;
  std::lock_guard lock(module.instanceLock);
  TnvsCache* instance = module.instance.load(std::memory_order_relaxed);
  if (instance == nullptr) {
    instance = new TnvsCache();
    module.instance.store(instance, std::memory_order_release);
  }
  return *instance;
}

// Deleting under instanceLock keeps a concurrent GetInstance from seeing a half-freed object; a
// later GetInstance makes a fresh cache.
void TnvsCache::FreeInstance() {
  ModuleState& module = state();
  std::lock_guard lock(module.instanceLock);
  delete module.instance.exchange(nullptr, std::memory_order_acq_rel);
}

// The hooks are copied under handlersLock and run without it, so a hook may register hooks or read
// OnCreate. They run last-added first, with cacheLock_ held.
TnvsCache::~TnvsCache() {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lock(state().handlersLock);
    hooks = state().unloadHooks;
  }
  std::lock_guard lock(cacheLock_);
  for (auto hook = hooks.rbegin(); hook != hooks.rend(); ++hook)
    (*hook)();
  preAddedXPathCache_.clear();
  xpathCache_.clear();
}

TnvsCache& CacheInstance() {
  return TnvsCache::GetInstance();
}

// A text already present returns at once, so adding the same XML twice parses it only once.
void TnvsCache::PreAddXPathCache(const String& aXml) {
  std::lock_guard lock(cacheLock_);
  if (preAddedXPathCache_.contains(aXml))
    return;
  std::unique_ptr<TnvsXPath> xpath = loadXPath(aXml);
  preAddedXPathCache_.emplace(aXml, std::move(xpath));
}

void TnvsCache::RemovePreAddedXPathCache(const String& aXml) {
  std::lock_guard lock(cacheLock_);
  preAddedXPathCache_.erase(aXml);
}

// In the pre-added path, a text that was never pre-added is parsed fresh and not stored. Otherwise
// the first request stores the parse, and the OnCreate handler fires only then, with cacheLock_
// held.
std::unique_ptr<TnvsXPath> TnvsCache::CreateXPathByXml(const String& aXml, bool aPreAdded) {
  std::lock_guard lock(cacheLock_);
  if (aPreAdded) {
    auto found = preAddedXPathCache_.find(aXml);
    return found != preAddedXPathCache_.end() ? found->second->Prototype() : loadXPath(aXml);
  }
  auto found = xpathCache_.find(aXml);
  if (found == xpathCache_.end()) {
    found = xpathCache_.emplace(aXml, loadXPath(aXml)).first;
    if (TOnCreateEvent handler = OnCreate())
      handler(u"Cache de XPath criado");
  }
  return found->second->Prototype();
}

// Returns a copy, so callers invoke the handler after handlersLock has been released.
TOnCreateEvent TnvsCache::OnCreate() {
  std::lock_guard lock(state().handlersLock);
  return state().onCreate;
}

void TnvsCache::SetOnCreate(TOnCreateEvent aValue) {
  std::lock_guard lock(state().handlersLock);
  state().onCreate = std::move(aValue);
}

void TnvsCache::AddUnloadHook(std::function<void()> aHook) {
  std::lock_guard lock(state().handlersLock);
  state().unloadHooks.push_back(std::move(aHook));
}

} // namespace nvs
