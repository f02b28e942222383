// A SoftHSM2 token standing in for a smart card: made in a per-run folder, with certificates and keys put on
// it the way an issuer would, through pkcs11-tool.
#pragma once

#include "platform/crypto/Certificate.h"
#include "support/TempDir.h"

#include <filesystem>
#include <string>

namespace nvs::test {

/// SoftHSM reads its configuration once, when the module is first initialised in a process, so a suite
/// makes one token for the whole process (SetUpTestSuite) and keeps it. SOFTHSM2_CONF, SoftHSM's own
/// variable, points at the per-run configuration from construction on.
class SoftHsmToken {
public:
  SoftHsmToken(const std::string& aLabel, const std::string& aUserPin);

  static std::filesystem::path modulePath();
  const std::string& label() const { return label_; }

  /// Writes the certificate and its private key onto the token under the CKA_ID aIdHex (e.g. "01").
  void import(const platform::crypto::Certificate& aCertificate, const std::string& aIdHex) const;

private:
  void run(const std::string& aCommand) const;

  TempDir dir_;
  std::string label_;
  std::string userPin_;
};

} // namespace nvs::test
