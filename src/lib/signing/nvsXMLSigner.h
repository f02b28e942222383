// The XML signer: enveloped XML signatures of one element, the same inside a WS-Security SOAP 1.1 envelope,
// and RSA signatures of messages, made with one certificate it loads itself (store "MY", PFX file or stream).
#pragma once

#include "base/nvsDateTime.h"
#include "base/nvsExceptions.h"
#include "base/nvsType.h"
#include "platform/crypto/CertStore.h"
#include "platform/crypto/Certificate.h"

#include <array>
#include <cstdint>

namespace nvs {

enum class TnvsCertificateLoadingMethod : int32_t { clmStorage, clmFile, clmStream };
enum class TnvsSecurityType : int32_t { stXMLSecurity, stWSSecurity };
enum class TnvsXMLDsigTransformations : int32_t { xtEnvelopedSignature, xtC14N };
enum class TnvsKeyInfoOptions : int32_t { kioKeyValue, kioKeyDataSubjectName };

/// A Delphi-style set over a small enumeration.
template <class E> class TnvsSet {
public:
  constexpr TnvsSet() = default;
  constexpr TnvsSet(std::initializer_list<E> aItems) {
    for (E item : aItems)
      Include(item);
  }
  constexpr bool Contains(E aItem) const { return (bits_ & bit(aItem)) != 0; }
  constexpr void Include(E aItem) { bits_ |= bit(aItem); }
  constexpr void Exclude(E aItem) { bits_ &= ~bit(aItem); }
  constexpr bool Empty() const { return bits_ == 0; }
  friend constexpr bool operator==(TnvsSet aLeft, TnvsSet aRight) { return aLeft.bits_ == aRight.bits_; }

private:
  static constexpr uint32_t bit(E aItem) { return 1u << static_cast<uint32_t>(aItem); }
  uint32_t bits_ = 0;
};
using TnvsAllowedTransformationsSet = TnvsSet<TnvsXMLDsigTransformations>;
using TnvsKeyInfoOptionsSet = TnvsSet<TnvsKeyInfoOptions>;

/// An MD5 digest of a certificate's DER encoding.
using TnvsCertificateHash = std::array<uint8_t, 16>;

/// PFX data handed over by the caller (not owned; must outlive its use).
using TnvsCertificateStream = Bytes;

/// The WS-Security envelope around a signed body: the token's wsu:Id, the certificate's Base64, the body's
/// wsu:Id and the body.
extern const char16_t kWSSecurityEnvelopeTemplate[];
/// The KeyInfo content pointing at the token: the token's wsu:Id.
extern const char16_t kSecurityTokenReferenceTemplate[];

class TnvsXMLSigner {
public:
  /// RSA-SHA1 and SHA-1, store loading, plain enveloped signatures, no transforms, no key-info options.
  TnvsXMLSigner();
  virtual ~TnvsXMLSigner() = default;
  TnvsXMLSigner(const TnvsXMLSigner&) = delete;
  TnvsXMLSigner& operator=(const TnvsXMLSigner&) = delete;

  // --- Properties -------------------------------------------------------------------------------------
  const String& CertificateFilePath() const { return FCertificateFilePath; }
  void SetCertificateFilePath(const String& aValue) { FCertificateFilePath = aValue; }
  const String& CertificateFilePassword() const { return FCertificateFilePassword; }
  void SetCertificateFilePassword(const String& aValue) { FCertificateFilePassword = aValue; }
  /// The name to look for; after each load the identity text of the certificate loaded.
  const String& CertificateSubjectName() const { return FCertificateSubjectName; }
  void SetCertificateSubjectName(const String& aValue) { FCertificateSubjectName = aValue; }
  const TnvsCertificateStream* CertificateStream() const { return FCertificateStream; }
  void SetCertificateStream(const TnvsCertificateStream* aValue) { FCertificateStream = aValue; }
  TnvsCertificateLoadingMethod CertificateLoadingMethod() const { return FCertificateLoadingMethod; }
  void SetCertificateLoadingMethod(TnvsCertificateLoadingMethod aValue) { FCertificateLoadingMethod = aValue; }
  TnvsSecurityType SecurityType() const { return FSecurityType; }
  void SetSecurityType(TnvsSecurityType aValue) { FSecurityType = aValue; }
  TnvsAllowedTransformationsSet AllowedTransformations() const { return FAllowedTransformations; }
  void SetAllowedTransformations(TnvsAllowedTransformationsSet aValue) { FAllowedTransformations = aValue; }
  TnvsKeyInfoOptionsSet KeyInfoOptions() const { return FKeyInfoOptions; }
  void SetKeyInfoOptions(TnvsKeyInfoOptionsSet aValue) { FKeyInfoOptions = aValue; }
  const TnvsLogFunction& LogFunction() const { return FLogFunction; }
  void SetLogFunction(TnvsLogFunction aValue) { FLogFunction = std::move(aValue); }
  const String& PinCode() const { return FPinCode; }
  void SetPinCode(const String& aValue) { FPinCode = aValue; }
  uint16_t Store() const { return FStore; }
  void SetStore(uint16_t aValue) { FStore = aValue; }
  const TnvsCertificateHash& CertificateHash() const { return FCertificateHash; }
  /// Also makes the look-up go by this digest first.
  void SetCertificateHash(const TnvsCertificateHash& aValue);
  platform::crypto::CertStore& CurrentUserStorage() { return FCurrentUserStorage; }
  TnvsSignatureMethod SignatureMethod() const { return FSignatureMethod; }
  void SetSignatureMethod(TnvsSignatureMethod aValue) { FSignatureMethod = aValue; }
  TnvsDigestMethod DigestMethod() const { return FDigestMethod; }
  void SetDigestMethod(TnvsDigestMethod aValue) { FDigestMethod = aValue; }

  // --- Operations -------------------------------------------------------------------------------------
  /// RSA-SHA256 for smRSA_SHA256 and RSA-SHA1 otherwise; SHA-256 for dmSHA256 and SHA-1 otherwise.
  void ChangeSignatureAlgorithm(TnvsSignatureMethod aSignatureMethod, TnvsDigestMethod aDigestMethod);
  /// Signs the first element aUriXPath selects (stXMLSecurity) or wraps aXMLString in the WS-Security envelope
  /// and signs its body (stWSSecurity). Returns the document element's XML, without a declaration.
  String SignXML(const String& aXMLString, const String& aUriXPath, const String& aUriReference,
                 const String& aSignatureParentXPath);
  /// RSA PKCS#1 v1.5 signatures of the message's cp1252 bytes, in Base64: SHA-1 and SHA-256 with the held
  /// certificate, SHA-1 with a certificate of its own.
  String SignMessage(const String& aMessage);
  String SignMessageSAT(const String& aMessage);
  String SignMessageRsaSha1Base64(const String& aMessage);
  /// Loads the certificate; its DER encoding in Base64, on one line.
  String CertificateBase64();
  /// Valid-to / valid-from as local dates, or 0 without a certificate.
  TDateTime GetCertificateExpiration();
  TDateTime GetCertificateValidFrom();
  /// The identity text of a PFX file.
  String GetCertificateNameByPath(const String& aPath, const String& aPassword);
  /// The issuer's common name of the certificate loaded.
  String LoadCertificadora();

  /// The certificate held (empty before the first load).
  const platform::crypto::Certificate& HeldCertificate() const { return FCertificate; }

  /// A new certificate from a PFX file.
  virtual platform::crypto::Certificate CreateCertificateFromFile(const String& aPath, const String& aPassword);
  /// Fills aCertificate with the store certificate named aName (L, CN and OU entries) that has a private key.
  virtual void FindCertificateInStore(const String& aName, platform::crypto::Certificate& aCertificate,
                                      const String& aStores);

protected:
  void LoadCertificate();
  void LoadCertificateFromFile(const String& aPath, const String& aPassword);
  void LoadCertificateFromStore(const String& aName, const String& aStores);
  void LoadCertificateFromStream(const TnvsCertificateStream* aStream, const String& aPassword);
  platform::crypto::Certificate GetMessageCertificate();
  bool CertificateChanged() const;
  void Log(const String& aMessage) const;

private:
  String signMessageWith(const platform::crypto::Certificate& aCertificate, platform::crypto::DigestKind aKind,
                         const String& aMessage);
  String signDocument(const String& aDocument, const String& aNodeXPath, const String& aReference,
                      const String& aParentXPath);
  void takeIdentity();

  platform::crypto::CertStore FStorage;
  String FPinCode;
  platform::crypto::CertStore FCurrentUserStorage;
  platform::crypto::Certificate FCertificate;
  String FCertificateSubjectName;
  String FCertificateSubjectNameOld;
  String FCertificateFilePassword;
  String FCertificateFilePath;
  String FCertificateFilePathOld;
  TnvsCertificateLoadingMethod FCertificateLoadingMethod = TnvsCertificateLoadingMethod::clmStorage;
  TnvsAllowedTransformationsSet FAllowedTransformations;
  TnvsKeyInfoOptionsSet FKeyInfoOptions;
  TnvsSecurityType FSecurityType = TnvsSecurityType::stXMLSecurity;
  TnvsLogFunction FLogFunction;
  uint16_t FStore = 0;
  TnvsCertificateHash FCertificateHash{};
  bool FUsingCertificateHash = false;
  const TnvsCertificateStream* FCertificateStream = nullptr;
  TnvsSignatureMethod FSignatureMethod = TnvsSignatureMethod::smRSA_SHA1;
  TnvsDigestMethod FDigestMethod = TnvsDigestMethod::dmSHA1;
};

} // namespace nvs
