// The singleton registry: one (class, object) entry per singleton class, for the life of the library.
#include "lib/core/nvsBase.h"

#include "base/nvsExceptions.h"

#include <unordered_map>

namespace nvs {

namespace {

// Recursive: a DoCreate may itself ask for another singleton.
struct Registry {
  std::recursive_mutex lock;
  std::unordered_map<std::type_index, TnvsSingleton*> objects;
};

// An object, not a leaked pointer: the server module can be unloaded and loaded again, and its owners free
// their singletons at unload, before this goes.
Registry& registry() {
  static Registry instance;
  return instance;
}

} // namespace

void TnvsSingleton::Create() { throw EnvsSingletonException(u"Construtor inválido para singletons"); }

TnvsSingleton& TnvsSingleton::instanceOf(std::type_index aClass, Maker aMaker) {
  Registry& reg = registry();
  std::lock_guard guard(reg.lock);
  if (auto it = reg.objects.find(aClass); it != reg.objects.end())
    return *it->second;
  TnvsSingleton* object = aMaker();
  try {
    object->DoCreate();
  } catch (...) {
    delete object;  // never registered: no DoDestroy
    throw;
  }
  object->registeredAs_ = aClass;
  reg.objects.emplace(aClass, object);
  return *object;
}

void TnvsSingleton::Free() {
  Registry& reg = registry();
  bool wasRegistered = false;
  {
    std::lock_guard guard(reg.lock);
    if (registeredAs_) {
      auto it = reg.objects.find(*registeredAs_);
      if (it != reg.objects.end() && it->second == this) {
        reg.objects.erase(it);
        wasRegistered = true;
      }
    }
  }
  if (wasRegistered)
    DoDestroy();
  delete this;
}

} // namespace nvs
