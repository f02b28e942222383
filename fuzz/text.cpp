// Text files with or without a byte-order mark, read the way every text file of the system is read.
#include "FuzzInput.h"

#include "lib/core/nvsFiles.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const std::string_view bytes = nvs::fuzz::bytesOf(aData, aSize);
  try {
    nvs::ReadStreamText(bytes);
    nvs::RemoveUtf8Bom(nvs::AnsiToString(bytes));
  } catch (const std::exception&) {
  }
  return 0;
}
