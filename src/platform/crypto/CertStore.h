// The current user's certificate store "MY", standing in for the Windows user store: one PEM file per
// certificate (certificate plus unencrypted PKCS#8 key, owner-only) and an index that keeps store order.
#pragma once

#include "platform/crypto/Certificate.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace nvs::platform::crypto {

/// The store root: <XDG data home>/FendraGovX/certstore/ unless set. XDG_DATA_HOME is honoured as the platform
/// convention (else ~/.local/share); the system reads no variable of its own.
std::filesystem::path certStoreRoot();
/// A C++ seam for tests and hosts; an empty path restores the default. Stores made afterwards use it.
void setCertStoreRoot(std::filesystem::path aRoot);

/// Certificates that live on smart-card tokens, listed after the file entries. The token layer installs one.
class TokenCertificateSource {
public:
  virtual ~TokenCertificateSource() = default;
  /// In slot and then object order; each certificate carries its token key (or none).
  virtual std::vector<Certificate> certificates() = 0;
};
/// Installs the process-wide token source (null removes it).
void setTokenCertificateSource(std::shared_ptr<TokenCertificateSource> aSource);

/// The personal store. Every change holds an exclusive flock on <root>/.lock and every read a shared one, so
/// several processes may use one store; each enumeration reads the index again.
class CertStore {
public:
  /// The store under certStoreRoot() as it is when the object is made.
  CertStore();
  explicit CertStore(std::filesystem::path aRoot);

  const std::filesystem::path& root() const { return root_; }

  /// Store order: the file entries in the order they were added, then the token certificates.
  std::vector<Certificate> certificates() const;
  /// Index in certificates() of the first certificate whose DER has this MD5 digest.
  std::optional<std::size_t> findByMd5(BytesView aMd5) const;
  /// Index in certificates() of the same certificate (by its DER).
  std::optional<std::size_t> indexOf(const Certificate& aCertificate) const;

  /// Adds the certificate with its private key when it has one, and returns its index. A certificate already
  /// present keeps its place; its file is rewritten only to add a key it lacked.
  std::size_t add(const Certificate& aCertificate);
  /// Removes the file entry with this thumbprint (upper- or lower-case hexadecimal SHA-1); false when absent.
  bool remove(StringView aThumbprint);

private:
  std::filesystem::path root_;
};

} // namespace nvs::platform::crypto
