// Upper-case hexadecimal of bytes.
// Used for names on disk and identity texts, both of which must be exactly reproducible.
#include "platform/crypto/detail/Hex.h"

namespace nvs::platform::crypto::detail {

std::string upperHex(BytesView aBytes, std::string_view aSeparator) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(aBytes.size() * (2 + aSeparator.size()));
  for (std::size_t i = 0; i < aBytes.size(); ++i) {
    if (i > 0)
      text += aSeparator;
    const auto byte = static_cast<unsigned char>(aBytes[i]);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

} // namespace nvs::platform::crypto::detail
