// The SOAP result extraction shared by every stack of the front end.
#include "lib/transport/nvsSOAPClient.h"

#include "lib/core/nvsExceptions.h"

namespace nvs {

String ExtractSoapResult(const String& aReply, bool, const String&, const String&) {
  throw EnvsException(u"Não foi possível carregar o XML: " + aReply);
}

} // namespace nvs
