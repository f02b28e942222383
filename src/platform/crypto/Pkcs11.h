// Certificates and keys on PKCS#11 tokens (smart cards, A3 certificates) through libp11: the token side of
// the store "MY", and the one login that unlocks a token key.
#pragma once

#include "platform/crypto/CertStore.h"
#include "platform/crypto/CryptoError.h"
#include "platform/crypto/SecretBytes.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace nvs::platform::crypto {

/// The module to use instead of p11-kit's configured ones (a host setting); an empty path restores those.
void setPkcs11Module(std::filesystem::path aModule);
/// The modules searched for tokens: the one set, else the modules p11-kit is configured with, leaving out
/// its trust-policy modules (they hold trust anchors, not personal certificates).
std::vector<std::filesystem::path> pkcs11Modules();

/// Lists every token certificate of pkcs11Modules() in module, slot and object order, each carrying the
/// reference to its key (the token's key with the certificate's CKA_ID).
class Pkcs11TokenSource : public TokenCertificateSource {
public:
  std::vector<Certificate> certificates() override;
};
/// Makes the store "MY" list token certificates after its file entries, from now on.
void installPkcs11TokenSource();

/// Why a token login did not succeed. ModuleUnavailable and TokenAbsent happen before the token saw the PIN.
enum class TokenLoginFailure { ModuleUnavailable, TokenAbsent, Refused };

class TokenLoginError : public CryptoError {
public:
  TokenLoginError(TokenLoginFailure aFailure, unsigned long aReturnValue, String aMessage)
      : CryptoError(CryptoErrorKind::Internal, std::move(aMessage)), failure_(aFailure),
        returnValue_(aReturnValue) {}
  TokenLoginFailure failure() const noexcept { return failure_; }
  /// The token's CKR_* answer (Refused only).
  unsigned long returnValue() const noexcept { return returnValue_; }

private:
  TokenLoginFailure failure_;
  unsigned long returnValue_;
};

/// Logs the user in on the token of aKey with aPin (bytes as the token takes them). A session already logged
/// in is logged out first, so the PIN is always checked: a wrong PIN never passes on an earlier good one. One
/// attempt, never repeated: real tokens lock after a few wrong ones.
void loginToken(const TokenKeyReference& aKey, const SecretBytes& aPin);

/// The number of logins sent to tokens by this process (a test seam).
std::size_t tokenLoginCount();

} // namespace nvs::platform::crypto
