// Builds the token with the command-line tools a card issuer's staff would use, so the library reads objects
// it did not write itself. Tool output goes to a log in the token's folder, shown when a step fails.
#include "support/SoftHsmToken.h"

#include <cstdlib>
#include <stdexcept>

namespace nvs::test {

SoftHsmToken::SoftHsmToken(const std::string& aLabel, const std::string& aUserPin)
    : label_(aLabel), userPin_(aUserPin) {
  std::filesystem::create_directories(dir_ / "tokens");
  WriteFileBytes(dir_ / "softhsm2.conf", "directories.tokendir = " + (dir_ / "tokens").string() +
                                             "\nobjectstore.backend = file\nlog.level = ERROR\n");
  ::setenv("SOFTHSM2_CONF", (dir_ / "softhsm2.conf").c_str(), 1);
  run("softhsm2-util --init-token --free --label '" + label_ + "' --pin '" + userPin_ + "' --so-pin 0000");
}

std::filesystem::path SoftHsmToken::modulePath() {
  return "/usr/lib/softhsm/libsofthsm2.so";
}

void SoftHsmToken::import(const platform::crypto::Certificate& aCertificate,
                          const std::string& aIdHex) const {
  WriteFileBytes(dir_ / "key.der", Bytes(aCertificate.privateKeyDer().view()));
  WriteFileBytes(dir_ / "cert.der", aCertificate.der());
  const std::string tool = "pkcs11-tool --module " + modulePath().string() + " --token-label '" + label_ +
                           "' --login --pin '" + userPin_ + "' --id " + aIdHex;
  run(tool + " --write-object '" + (dir_ / "key.der").string() + "' --type privkey --label key" + aIdHex);
  run(tool + " --write-object '" + (dir_ / "cert.der").string() + "' --type cert --label cert" + aIdHex);
  std::filesystem::remove(dir_ / "key.der");
}

void SoftHsmToken::run(const std::string& aCommand) const {
  const std::string log = (dir_ / "tools.log").string();
  if (std::system((aCommand + " >>'" + log + "' 2>&1").c_str()) != 0)
    throw std::runtime_error("token set-up failed: " + aCommand + "\n" + ReadFileBytes(dir_ / "tools.log"));
}

} // namespace nvs::test
