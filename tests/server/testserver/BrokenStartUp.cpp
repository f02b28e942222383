// A server module whose start-up sequence fails, as one whose crypto providers cannot be loaded would: it
// loads, and every activation then reports why.
#include "server/module/ServerModule.h"

#include "ServerTest_tables.h"

namespace nvs {

const platform::com::TypeLibDesc& ServerTypeLibrary() {
  return tlb::ServerTest::kLibrary;
}

void StartUpServer(ComServer& /*aServer*/) {
  throw EnvsException(u"não foi possível carregar o provedor OpenSSL \"legacy\"");
}

void ShutDownServer(ComServer& aServer) {
  aServer.RemoveFactories();
}

} // namespace nvs
