// A small certificate authority for tests: end-entity certificates with chosen subject fields, serials and
// dates, TLS server certificates for 127.0.0.1, and their PFX and PEM files in modern and legacy encryption.
#pragma once

#include "platform/crypto/Certificate.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace nvs::test {

/// Subject attributes in UTF-8; an empty field is left out of the name.
struct SubjectFields {
  std::string commonName;
  std::string organizationalUnit;
  std::string organization;
  std::string country;  ///< two letters
  std::string state;
  std::string locality;
  std::string email;
};

struct CertificateOptions {
  SubjectFields subject;
  /// Big-endian serial; empty gives a fresh random 8-byte serial.
  Bytes serial;
  /// Defaults: valid from a day ago for a year.
  std::chrono::system_clock::time_point notBefore{};
  std::chrono::system_clock::time_point notAfter{};
  std::vector<std::string> ipAddresses;  ///< subjectAltName IP entries
  std::vector<std::string> dnsNames;     ///< subjectAltName DNS entries
  bool serverAuth = false;               ///< extendedKeyUsage serverAuth (else clientAuth)
  /// Each certificate gets its own new key; false reuses one key per TestPki, for suites that need many
  /// certificates fast (key generation is the slow part).
  bool ownKey = true;
};

class TestPki {
public:
  /// A fresh self-signed CA (RSA 2048) valid from a day ago for ten years.
  explicit TestPki(const std::string& aCommonName = "FendraGovX Test CA");

  /// The CA certificate with its key.
  const platform::crypto::Certificate& ca() const { return ca_; }
  /// An end-entity certificate signed by the CA, with its own RSA 2048 key and the CA as its chain.
  platform::crypto::Certificate issue(const CertificateOptions& aOptions) const;
  platform::crypto::Certificate issue(const SubjectFields& aSubject) const;
  /// A TLS server certificate for 127.0.0.1 (subjectAltName IP 127.0.0.1 and DNS localhost).
  platform::crypto::Certificate serverCertificate() const;

  /// Writes the certificate, its key and chain as a PFX file.
  static void writePfx(const std::filesystem::path& aPath, const platform::crypto::Certificate& aCertificate,
                       const std::string& aPassword,
                       platform::crypto::Pkcs12Encryption aEncryption = platform::crypto::Pkcs12Encryption::Aes256);
  /// Writes the certificate in PEM, followed by its unencrypted key when aWithKey.
  static void writePem(const std::filesystem::path& aPath, const platform::crypto::Certificate& aCertificate,
                       bool aWithKey = false);
  /// Makes aRoot/ROOT/ trust this CA (as an administrator would), returning the file written.
  std::filesystem::path trustIn(const std::filesystem::path& aStoreRoot) const;

private:
  platform::crypto::Certificate ca_;
  // Made on first use; lends its key to the certificates issued without ownKey.
  mutable std::mutex sharedKeyLock_;
  mutable platform::crypto::Certificate sharedKeyHolder_;
};

} // namespace nvs::test
