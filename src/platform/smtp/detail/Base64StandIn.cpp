// STAND-IN: Base64 for the SMTP layer until core's Base64 module is on main; then this file goes.
// Plain table code: the inputs are SASL lines and attachments, both small enough for a single pass.
#include "platform/smtp/detail/Base64StandIn.h"

#include <array>
#include <cstdint>

namespace nvs::platform::smtp::detail {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps one character to its 6-bit value; anything outside the alphabet, '=' included, gives -1,
// which base64Decode treats as a failure.
int decodeValue(char aChar) {
  if (aChar >= 'A' && aChar <= 'Z')
    return aChar - 'A';
  if (aChar >= 'a' && aChar <= 'z')
    return aChar - 'a' + 26;
  if (aChar >= '0' && aChar <= '9')
    return aChar - '0' + 52;
  if (aChar == '+')
    return 62;
  if (aChar == '/')
    return 63;
  return -1;
}

} // namespace

std::string base64Encode(std::string_view aBytes) {
  std::string out;
  // Each group of up to 3 input bytes becomes 4 characters, so 7 bytes reserve (9 / 3) * 4 = 12.
  out.reserve((aBytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Each whole group packs 24 bits and splits them into four 6-bit indices, taken from the high
  // bits down.
  for (; i + 3 <= aBytes.size(); i += 3) {
    const uint32_t n = (uint32_t(uint8_t(aBytes[i])) << 16) | (uint32_t(uint8_t(aBytes[i + 1])) << 8) |
                       uint8_t(aBytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One or two leftover bytes are zero-filled. One byte, 'M' (0x4D), gives "TQ==". Two bytes give
  // three characters and one '='.
  const std::size_t rest = aBytes.size() - i;
  if (rest > 0) {
    uint32_t n = uint32_t(uint8_t(aBytes[i])) << 16;
    if (rest == 2)
      n |= uint32_t(uint8_t(aBytes[i + 1])) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string base64EncodeLines(std::string_view aBytes) {
  const std::string flat = base64Encode(aBytes);
  std::string out;
  out.reserve(flat.size() + flat.size() / 76 * 2 + 2);
  // Each 76-character line ends in CR LF, and so does a shorter last line. Empty input gives empty
  // output.
  for (std::size_t i = 0; i < flat.size(); i += 76) {
    out.append(flat, i, 76);
    out += "\r\n";
  }
  return out;
}

bool base64Decode(std::string_view aText, std::string& aBytes) {
  aBytes.clear();
  // Only whole 4-character groups pass, so unpadded "TQ" fails.
  if (aText.size() % 4 != 0)
    return false;
  for (std::size_t i = 0; i < aText.size(); i += 4) {
    std::array<int, 4> v{};
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = aText[i + k];
      // '=' counts as padding only in the third or fourth place of the last group. A character
      // after it fails through pad > 0.
      if (c == '=' && i + 4 == aText.size() && k >= 2) {
        ++pad;
        v[k] = 0;
        continue;
      }
      if (pad > 0 || (v[k] = decodeValue(c)) < 0)
        return false;
    }
    const uint32_t n =
        (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    // Each group yields three bytes, less one for each '='.
    aBytes += char((n >> 16) & 0xFF);
    if (pad < 2)
      aBytes += char((n >> 8) & 0xFF);
    if (pad < 1)
      aBytes += char(n & 0xFF);
  }
  return true;
}

} // namespace nvs::platform::smtp::detail
