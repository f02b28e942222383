// The BSTR allocator every host and the server share: a 32-bit byte length before the text, a 16-bit NUL
// after. One allocator for the process is why this lives in libcomrt and nowhere else.
#include "platform/com/ComApi.h"

#include "base/nvsText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Byte lengths are kept in 32 bits; anything near that limit is refused rather than wrapped.
constexpr std::size_t kMaxBytes = 0x7FFFFFF0u;

BSTR allocateBytes(const void* aSource, std::size_t aBytes) {
  if (aBytes > kMaxBytes)
    return nullptr;
  // Prefix, text, and a two-byte NUL (also after an odd byte count, so the text always ends in a full NUL
  // unit).
  auto* block = static_cast<uint8_t*>(std::malloc(sizeof(uint32_t) + aBytes + sizeof(OLECHAR) + 1));
  if (!block)
    return nullptr;
  const uint32_t length = static_cast<uint32_t>(aBytes);
  std::memcpy(block, &length, sizeof length);
  uint8_t* text = block + sizeof(uint32_t);
  if (aSource)
    std::memcpy(text, aSource, aBytes);
  else
    std::memset(text, 0, aBytes);
  std::memset(text + aBytes, 0, sizeof(OLECHAR) + 1);
  return reinterpret_cast<BSTR>(text);
}

uint32_t byteLength(BSTR aBstr) {
  uint32_t length = 0;
  std::memcpy(&length, reinterpret_cast<const uint8_t*>(aBstr) - sizeof(uint32_t), sizeof length);
  return length;
}

} // namespace

extern "C" {

BSTR SysAllocString(LPCOLESTR psz) {
  if (!psz)
    return nullptr;
  std::size_t length = 0;
  while (psz[length] != 0)
    ++length;
  return allocateBytes(psz, length * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  return allocateBytes(strIn, static_cast<std::size_t>(ui) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* psz, UINT len) {
  return allocateBytes(psz, len);
}

void SysFreeString(BSTR bstrString) {
  if (bstrString)
    std::free(reinterpret_cast<uint8_t*>(bstrString) - sizeof(uint32_t));
}

UINT SysStringLen(BSTR pbstr) {
  return pbstr ? byteLength(pbstr) / sizeof(OLECHAR) : 0;
}

UINT SysStringByteLen(BSTR bstr) {
  return bstr ? byteLength(bstr) : 0;
}

BSTR SysAllocStringUtf8(const char* psz) {
  try {
    const std::u16string text = nvs::Utf8ToString(psz ? std::string_view(psz) : std::string_view());
    return allocateBytes(text.data(), text.size() * sizeof(OLECHAR));
  } catch (...) { // nothing may unwind into a C caller; the one failure here is memory
    return nullptr;
  }
}

char* SysStringToUtf8(BSTR bstr) {
  try {
    const std::string text = nvs::StringToUtf8(std::u16string_view(bstr, SysStringLen(bstr)));
    // The host frees it with free(): malloc, not new.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy)
      std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
  } catch (...) { // nothing may unwind into a C caller; the one failure here is memory
    return nullptr;
  }
}

} // extern "C"
