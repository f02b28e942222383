// JSON and kv5 texts from hosts and services: parsed and written back, converted either way.
#include "FuzzInput.h"

#include "lib/core/nvsJson.h"
#include "lib/core/nvsKv5Json.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const nvs::String text = nvs::Utf8ToString(nvs::fuzz::bytesOf(aData, aSize));
  try {
    if (const auto value = nvs::ParseJson(text))
      nvs::WriteJson(*value);
  } catch (const std::exception&) {
  }
  try {
    nvs::ConvertJsonToKv5(text);
  } catch (const std::exception&) {
  }
  try {
    nvs::ConvertKv5ToJson(text);
  } catch (const std::exception&) {
  }
  return 0;
}
