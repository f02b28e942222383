/*
 * Writes bytes as upper-case hexadecimal text, either blank-separated through IntToHex or packed
 * through a digit table, and reads back the value of one hexadecimal digit.
 */
#include "base/nvsHex.h"

namespace nvs {

String BytesToHexString(BytesView aBytes) {
  String text;
  for (std::size_t i = 0; i < aBytes.size(); ++i) {
    if (i > 0)
      text.push_back(u' ');
    text += IntToHex(static_cast<unsigned char>(aBytes[i]), 2);
  }
  return text;
}

String BytesToHex(BytesView aBytes) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  String text;
  text.reserve(aBytes.size() * 2);
  for (const char c : aBytes) {
    const auto b = static_cast<unsigned char>(c);
    // The high nibble comes first: byte 0x3C gives '3' and then 'C'.
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0F]);
  }
  return text;
}

int HexDigitValue(char16_t aChar) {
  if (aChar >= u'0' && aChar <= u'9')
    return aChar - u'0';
  if (aChar >= u'a' && aChar <= u'f')
    return aChar - u'a' + 10;
  if (aChar >= u'A' && aChar <= u'F')
    return aChar - u'A' + 10;
  return -1;
}

} // namespace nvs
