// Base64 encoder and decoders over bytes (RFC 4648): the one implementation the signer, the mail writer,
// the Base64-gzip decoder and the utility engine share.
#include "base/nvsBase64.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace nvs {

namespace {

// Index i holds the character for the 6-bit value i; makeDecodeTable builds the reverse map from
// this same string.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kMimeLineLength = 76;
// Marks every byte with no Base64 value, '=' included, so padding is handled by the callers and
// never by the table.
constexpr int8_t kNotInAlphabet = -1;

// Built at compile time: all 256 entries start as -1, then each alphabet character gets its index,
// so 'A' maps to 0 and '/' to 63.
constexpr std::array<int8_t, 256> makeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& v : table)
    v = kNotInAlphabet;
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}

constexpr std::array<int8_t, 256> kDecode = makeDecodeTable();

int8_t sextet(char aChar) {
  return kDecode[static_cast<unsigned char>(aChar)];
}
// Code units of 256 and above cannot index the table and are outside the alphabet; lower ones map
// as their Latin-1 byte does.
int8_t sextet(char16_t aChar) {
  return aChar < 256 ? kDecode[aChar] : kNotInAlphabet;
}

// Appends the first aBytes (1..3) of the three bytes that the four sextets of aGroup stand for.
void appendGroup(Bytes& aOut, const std::array<uint8_t, 4>& aGroup, int aBytes) {
  // Packs the four sextets into 24 bits, high first: the sextets 19, 22, 5, 46 of "TWFu" give
  // 0x4D616E, the bytes 'M', 'a', 'n'.
  const uint32_t bits = (uint32_t{aGroup[0]} << 18) | (uint32_t{aGroup[1]} << 12) |
                        (uint32_t{aGroup[2]} << 6) | uint32_t{aGroup[3]};
  aOut.push_back(static_cast<char>((bits >> 16) & 0xFF));
  if (aBytes > 1)
    aOut.push_back(static_cast<char>((bits >> 8) & 0xFF));
  if (aBytes > 2)
    aOut.push_back(static_cast<char>(bits & 0xFF));
}

template <class View> bool isBase64(View aText) {
  if (aText.empty() || aText.size() % 4 != 0)
    return false;
  std::size_t end = aText.size();
  // At most two trailing '=' are set aside; a third stays in range and fails the alphabet check,
  // so "QQ==" passes and "Q===" does not.
  for (int pad = 0; pad < 2 && aText[end - 1] == '='; ++pad)
    --end;
  for (std::size_t i = 0; i < end; ++i) {
    if (sextet(aText[i]) == kNotInAlphabet)
      return false;
  }
  return true;
}

} // namespace

Bytes Base64Encode(BytesView aBytes, Base64Layout aLayout) {
  // Every started group of three input bytes yields four characters: 4 bytes give (4 + 2) / 3 * 4
  // = 8.
  const std::size_t encodedLength = (aBytes.size() + 2) / 3 * 4;
  Bytes out;
  // Exactly two more bytes per full line of 76, the CR LF that put adds after each 76th character:
  // 152 characters reserve 4 extra.
  out.reserve(encodedLength + (aLayout == Base64Layout::MimeLines ? encodedLength / kMimeLineLength * 2 : 0));
  std::size_t lineLength = 0;
  auto put = [&](char aChar) {
    out.push_back(aChar);
    if (aLayout == Base64Layout::MimeLines && ++lineLength == kMimeLineLength) {
      out.append("\r\n");
      lineLength = 0;
    }
  };
  for (std::size_t i = 0; i < aBytes.size(); i += 3) {
    // n is 3 except for a last, shorter group of 1 or 2 bytes.
    const std::size_t n = std::min<std::size_t>(3, aBytes.size() - i);
    uint32_t bits = uint32_t{static_cast<unsigned char>(aBytes[i])} << 16;
    if (n > 1)
      bits |= uint32_t{static_cast<unsigned char>(aBytes[i + 1])} << 8;
    if (n > 2)
      bits |= uint32_t{static_cast<unsigned char>(aBytes[i + 2])};
    put(kAlphabet[(bits >> 18) & 0x3F]);
    put(kAlphabet[(bits >> 12) & 0x3F]);
    // A missing second or third byte becomes '=': one byte left, "M", gives "TQ==".
    put(n > 1 ? kAlphabet[(bits >> 6) & 0x3F] : '=');
    put(n > 2 ? kAlphabet[bits & 0x3F] : '=');
  }
  return out;
}

String Base64EncodeText(BytesView aBytes, Base64Layout aLayout) {
  const Bytes ascii = Base64Encode(aBytes, aLayout);
  return String(ascii.begin(), ascii.end());
}

Bytes Base64DecodeStrict(BytesView aBase64) {
  Bytes out;
  out.reserve(aBase64.size() / 4 * 3);
  // Only whole groups of four are read; one to three trailing characters are dropped.
  const std::size_t whole = aBase64.size() / 4 * 4;
  for (std::size_t i = 0; i < whole; i += 4) {
    std::array<uint8_t, 4> group{};
    int padding = 0;
    // Only "=" that end the group shorten it, at most two; anything else outside the alphabet counts as 0.
    for (int k = 3; k >= 2 && aBase64[i + k] == '='; --k)
      ++padding;
    for (int k = 0; k < 4; ++k) {
      const int8_t v = sextet(aBase64[i + k]);
      // '=' also maps to 0 here; it already shortened the group through padding.
      group[k] = v == kNotInAlphabet ? 0 : static_cast<uint8_t>(v);
    }
    // "TQ==" has padding 2, so only the first of the three bytes, 'M', is kept.
    appendGroup(out, group, 3 - padding);
  }
  return out;
}

Bytes Base64DecodeSkipping(BytesView aBase64) {
  Bytes out;
  out.reserve(aBase64.size() / 4 * 3);
  std::array<uint8_t, 4> group{};
  int filled = 0;
  for (const char c : aBase64) {
    const int8_t v = sextet(c);
    if (v == kNotInAlphabet)
      continue;
    group[filled++] = static_cast<uint8_t>(v);
    if (filled == 4) {
      appendGroup(out, group, 3);
      // Cleared so that the unfilled slots of a final partial group read as 0.
      group = {};
      filled = 0;
    }
  }
  // Two sextets hold 12 bits, enough for 1 byte; three hold 18 bits, enough for 2; a lone sextet
  // has only 6 bits and is dropped. "TQ" gives 'M'.
  if (filled >= 2)
    appendGroup(out, group, filled - 1);
  return out;
}

bool IsBase64Text(StringView aText) {
  return isBase64(aText);
}
bool IsBase64Text(BytesView aText) {
  return isBase64(aText);
}

} // namespace nvs
