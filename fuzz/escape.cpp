// Entity escaping both ways over any text.
#include "FuzzInput.h"

#include "lib/core/nvsEscUn.h"

#include <exception>

// Runs entity unescaping over the raw text, then escapes a copy and unescapes it again; a
// std::exception counts as a refusal, so only crashes or other throws surface.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const nvs::String text = nvs::Utf8ToString(nvs::fuzz::bytesOf(aData, aSize));
  try {
    nvs::String unescaped = text;
    nvs::TnvsEscUn::unescape(unescaped);
    nvs::String escaped = text;
    nvs::TnvsEscUn::escape(escaped);
    nvs::TnvsEscUn::unescape(escaped);
  } catch (const std::exception&) {
  }
  return 0;
}
