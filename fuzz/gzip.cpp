// Gzip members from services and hosts: the gzip text routine, the raw member reader and the Base64-gzip
// decoder with and without Base64.
#include "FuzzInput.h"

#include "base/nvsExceptions.h"
#include "lib/core/nvsBase64Gz.h"
#include "lib/core/nvsCodecs.h"

#include <exception>

namespace {

template <class Call> void refusedOrDone(Call aCall) {
  try {
    aCall();
  } catch (const std::exception&) {
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const std::string_view bytes = nvs::fuzz::bytesOf(aData, aSize);
  refusedOrDone([&] { nvs::GZipDecompressString(nvs::PackBytes(bytes)); });
  refusedOrDone([&] { nvs::InflateGZipStream(bytes); });
  for (const bool base64 : {false, true}) {
    refusedOrDone([&] {
      nvs::TnvsBase64Gz decoder;
      decoder.SetUseBase64(base64);
      decoder.Decompress(nvs::AnsiToString(bytes));
    });
  }
  return 0;
}
