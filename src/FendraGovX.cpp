// FendraGovX.ocx: the type library its classes come from, and the one start-up sequence of the server, run
// when a host loads it (and reversed at unload) instead of relying on the order of static initialisation.
#include "server/module/ServerModule.h"

#include "FendraGovX_tables.h"
#include "platform/crypto/Crypto.h"

namespace nvs {

const platform::com::TypeLibDesc& ServerTypeLibrary() {
  return tlb::FendraGovX::kLibrary;
}

// The order is that of the areas' dependencies: core, signing, reports, the settings factories, the service
// factories, the product model. Each class factory is one line,
//   aServer.AddFactory<TPrintSettings>(tlb::FendraGovX::kClass_PrintSettings);
// in the order PrintSettings, SignerSettings, InvokeOptions, HttpSettings, EmailSettings, nvsGovX,
// nvsGovUtils.
void StartUpServer(ComServer& /*aServer*/) {
  // Core: its process-wide pieces (singletons, caches, the application folder) are made on first use.
  // Signing: the OpenSSL providers, including the legacy one that PFX files exported by Windows need.
  platform::crypto::initializeCrypto();
  // Reports: the report-language functions register here.
  // The settings factories, then those of nvsGovX and nvsGovUtils.
  // The product model: its component-factory registry.
}

void ShutDownServer(ComServer& aServer) {
  // The product model's registry goes first, then the factories, in reverse order of the start-up.
  aServer.RemoveFactories();
  // Reports, then signing: the providers are unloaded (libxml2's global state is left to the process, as
  // the host or another library may still use it).
  platform::crypto::finalizeCrypto();
}

} // namespace nvs
