// Shared bits of the crypto suites: provider start-up once per test program, hex and Base64 helpers.
// Base64 comes from OpenSSL here, so the tests need nothing from the library under test.
#pragma once

#include "platform/crypto/Crypto.h"

#include "base/nvsText.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace nvs::platform::crypto::test {

class CryptoEnvironment : public ::testing::Environment {
public:
  void SetUp() override { initializeCrypto(); }
};

inline Bytes FromHex(std::string_view aHex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < aHex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(aHex.substr(i, 2)), nullptr, 16));
  return out;
}

inline std::string ToHex(BytesView aBytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : aBytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

/// Strict Base64 decoding of one block of text (whitespace removed first).
inline Bytes FromBase64(std::string aText) {
  std::erase_if(aText, [](char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; });
  Bytes out(aText.size() / 4 * 3 + 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(aText.data()),
                                     static_cast<int>(aText.size()));
  if (length < 0)
    throw std::runtime_error("bad Base64");
  out.resize(static_cast<std::size_t>(length));
  // EVP_DecodeBlock counts the padding as zero bytes.
  for (auto it = aText.rbegin(); it != aText.rend() && *it == '='; ++it)
    out.pop_back();
  return out;
}

} // namespace nvs::platform::crypto::test
