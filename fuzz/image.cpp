// Pictures as hosts hand them over: decoded as JPEG and as PNG.
#include "FuzzInput.h"

#include "platform/shell/ImageDecode.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const std::string_view bytes = nvs::fuzz::bytesOf(aData, aSize);
  try {
    nvs::platform::shell::DecodeJpeg(bytes);
  } catch (const std::exception&) {
  }
  try {
    nvs::platform::shell::DecodePng(bytes);
  } catch (const std::exception&) {
  }
  return 0;
}
