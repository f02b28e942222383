// The core area's start-up and unload, called by the server's one start-up sequence.
#include "lib/core/nvsCoreUnit.h"

#include "lib/core/nvsCache.h"
#include "lib/core/nvsCachedStrings.h"
#include "platform/xml/XmlDocument.h"

namespace nvs {

void InitializeCore() {
  InitializeCachedStrings();
  platform::xml::initializeXml();
}

void FinalizeCore() {
  // Parsed documents go before the string cache; libxml2's own global state stays with the process, as
  // the host or another library may still be using it.
  TnvsCache::FreeInstance();
  FinalizeCachedStrings();
}

} // namespace nvs
