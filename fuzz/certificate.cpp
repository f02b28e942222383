// Certificates as hosts and files bring them: PEM, DER, and PFX with the password the seeds use.
#include "FuzzInput.h"

#include "platform/crypto/Certificate.h"
#include "platform/crypto/SecretBytes.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  namespace crypto = nvs::platform::crypto;
  const std::string_view bytes = nvs::fuzz::bytesOf(aData, aSize);
  try {
    crypto::Certificate::fromPem(bytes);
  } catch (const std::exception&) {
  }
  try {
    crypto::Certificate::fromDer(bytes);
  } catch (const std::exception&) {
  }
  try {
    crypto::Certificate::fromPkcs12(bytes, crypto::SecretBytes(std::string_view("1234")));
  } catch (const std::exception&) {
  }
  return 0;
}
