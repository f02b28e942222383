// SOAP replies as a server may send them: parsed, searched for the result or the fault, and a document
// that fails to load reported.
#include "FuzzInput.h"

#include "lib/transport/nvsSOAPClient.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const nvs::String reply = nvs::Utf8ToString(nvs::fuzz::bytesOf(aData, aSize));
  try {
    nvs::ExtractSoapResult(reply, true, u"http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4",
                           u"nfeResultMsg");
  } catch (const std::exception&) { // a refused document is an answer, not a finding
  }
  return 0;
}
