// An X.509 certificate with its private key when it has one: PKCS#12 in and out, DER and PEM, name parts,
// serial, validity, digests, RSA signatures, and the identity text by which the system names certificates.
#pragma once

#include "base/nvsText.h"
#include "platform/crypto/Hash.h"
#include "platform/crypto/SecretBytes.h"

#include <openssl/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

namespace nvs::platform::crypto {

/// The subject and issuer attributes the system reads.
enum class NamePart { CommonName, OrganizationalUnit, Organization, Country, StateOrProvince, Locality, EmailAddress };

/// How toPkcs12 protects its contents.
enum class Pkcs12Encryption {
  Aes256,    ///< PBES2 with AES-256-CBC, HMAC-SHA-256 integrity (OpenSSL 3's default)
  Rc2_40,    ///< the classic Windows export: certificates under RC2-40, key under 3DES, HMAC-SHA-1
  TripleDes, ///< everything under 3DES, HMAC-SHA-1
};

/// Where a key kept on a PKCS#11 token lives: the module that reaches it, the token (label and serial number)
/// and the key's CKA_ID (the certificate's own CKA_ID on the token).
struct TokenKeyReference {
  std::filesystem::path module;
  String tokenLabel;
  String tokenSerial;
  Bytes keyId;
};

/// A private key that never leaves its device: the certificate carries this instead of key material.
class KeyBackend {
public:
  virtual ~KeyBackend() = default;
  virtual const TokenKeyReference& reference() const = 0;
  /// The key for OpenSSL (operations run on the device), or null while the device does not give access to it
  /// (token absent, PIN not yet given).
  virtual EVP_PKEY* key() const = 0;
};

/// Immutable; copies share the same certificate and key (a copy "with its private key" is an up-reference).
/// An empty certificate (default-constructed) holds nothing; every reader of it fails with NoCertificate.
class Certificate {
public:
  Certificate();

  /// Opens PFX bytes: the certificate that goes with the key, the key, and the other certificates as the chain.
  /// Fails with WrongPassword, NotPkcs12, UnsupportedAlgorithm or NoCertificate.
  static Certificate fromPkcs12(BytesView aPfx, const SecretBytes& aPassword);
  /// fromPkcs12 over a file's bytes, read into wiped memory. Also fails with Store when the file is missing or
  /// unreadable.
  static Certificate fromPkcs12File(const std::filesystem::path& aPath, const SecretBytes& aPassword);
  static Certificate fromDer(BytesView aDer);
  /// The first certificate of a PEM text, with the first private key the text holds (unencrypted only).
  static Certificate fromPem(BytesView aPem);
  /// The same certificate (and chain) with its key on a device instead of in memory.
  static Certificate withKeyBackend(const Certificate& aCertificate, std::shared_ptr<const KeyBackend> aKey);

  bool isEmpty() const { return !impl_; }
  /// Certificate, key and chain in a PFX.
  Bytes toPkcs12(const SecretBytes& aPassword, Pkcs12Encryption aEncryption = Pkcs12Encryption::Aes256) const;
  Bytes der() const;
  Bytes pem() const;
  /// The private key as unencrypted PKCS#8 (PEM or DER). Fails with NoPrivateKey, also for a token key.
  SecretBytes privateKeyPem() const;
  SecretBytes privateKeyDer() const;

  /// The first value of the attribute (UTF-8 decoded), empty when absent.
  String subject(NamePart aPart) const;
  String issuer(NamePart aPart) const;
  /// The serial number's bytes as the certificate stores them (the DER INTEGER's content, sign byte included).
  Bytes serialNumber() const;
  std::chrono::system_clock::time_point validFrom() const;
  std::chrono::system_clock::time_point validTo() const;

  /// Digests of the DER encoding.
  Bytes md5() const { return digest(DigestKind::Md5, der()); }
  Bytes sha1() const { return digest(DigestKind::Sha1, der()); }
  /// The upper-case hexadecimal SHA-1 of the DER encoding.
  String thumbprint() const;

  /// A key in memory or a reference to one on a token.
  bool hasPrivateKey() const;
  /// A key is present and belongs to this certificate's public key. A token key the device does not give
  /// access to yet (no PIN given) counts as valid: the device checks it when it is used.
  bool isPrivateKeyValid() const;
  /// The reference of a key kept on a token; null for a key in memory or none.
  const TokenKeyReference* tokenKey() const;
  /// The other certificates that came with it (from a PFX).
  const std::vector<Certificate>& chain() const;

  /// RSA PKCS#1 v1.5 signature of aData, DigestInfo included, with SHA-1 or SHA-256, in memory or on the token.
  /// Fails with NoPrivateKey (also for a token key the device does not give access to).
  Bytes sign(DigestKind aDigest, BytesView aData) const;
  /// Checks such a signature against this certificate's public key.
  bool verify(DigestKind aDigest, BytesView aData, BytesView aSignature) const;

  /// Views for the other platform layers (TLS, XML signatures); owned by this object, null when empty. A
  /// token key is null while the device does not give access to it.
  X509* x509() const;
  EVP_PKEY* privateKey() const;

  /// The same certificate and key (compares the DER encodings).
  friend bool operator==(const Certificate& aLeft, const Certificate& aRight);

private:
  struct Impl;
  explicit Certificate(std::shared_ptr<const Impl> aImpl) : impl_(std::move(aImpl)) {}
  const Impl& impl() const;
  friend struct CertificateFactory;

  std::shared_ptr<const Impl> impl_;
};

/// The identity text: "CN=%s, OU=%s, O=%s, C=%s, S=%s, L=%s, E=%s, SE=%s" with the subject's parts and the
/// serial's bytes in hexadecimal separated by blanks. The common name is quoted when it holds a comma.
String IdentityText(const Certificate& aCertificate);

} // namespace nvs::platform::crypto
