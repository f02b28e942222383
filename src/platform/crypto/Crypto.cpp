// The providers, loaded once per process and unloaded at the library's unload.
// The handles are the only process-wide state of the layer besides the store settings.
#include "platform/crypto/Crypto.h"

#include "platform/crypto/detail/ErrorQueue.h"

#include <openssl/provider.h>

#include <mutex>

namespace nvs::platform::crypto {

namespace {

struct Providers {
  std::mutex lock;
  OSSL_PROVIDER* defaultProvider = nullptr;
  OSSL_PROVIDER* legacyProvider = nullptr;
};

Providers& providers() {
  static Providers instance;  // function-local: no constructor runs when the library is loaded
  return instance;
}

OSSL_PROVIDER* loadProvider(const char* aName) {
  detail::ErrorQueueScope errors;
  OSSL_PROVIDER* provider = OSSL_PROVIDER_load(nullptr, aName);
  if (!provider)
    detail::throwCrypto(CryptoErrorKind::UnsupportedAlgorithm,
                        std::string("não foi possível carregar o provedor OpenSSL \"") + aName + "\"", errors);
  return provider;
}

} // namespace

void initializeCrypto() {
  Providers& state = providers();
  std::lock_guard guard(state.lock);
  if (!state.defaultProvider)
    state.defaultProvider = loadProvider("default");
  if (!state.legacyProvider)
    state.legacyProvider = loadProvider("legacy");
}

void finalizeCrypto() {
  Providers& state = providers();
  std::lock_guard guard(state.lock);
  if (state.legacyProvider)
    OSSL_PROVIDER_unload(state.legacyProvider);
  if (state.defaultProvider)
    OSSL_PROVIDER_unload(state.defaultProvider);
  state.legacyProvider = nullptr;
  state.defaultProvider = nullptr;
}

} // namespace nvs::platform::crypto
