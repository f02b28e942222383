// The certificate holder: chooses one certificate with its private key (from a PFX file, or from the user's
// store "MY" by name or digest), keeps it for signing and TLS client authentication, and keeps its settings.
#pragma once

#include "base/nvsDateTime.h"
#include "base/nvsType.h"
#include "lib/core/nvsIniFile.h"
#include "lib/core/nvsStringList.h"
#include "platform/crypto/CertStore.h"
#include "platform/crypto/ClientCertificate.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace nvs {

/// An MD5 digest.
using TMessageDigest128 = std::array<uint8_t, 16>;
/// Receives the certificate name and may change it.
using TOnCheckCertificateEvent = std::function<void(String& aCertificateName)>;

/// The smart-card PIN routine: hands aPin to the key of the store certificate named by aName (an identity
/// text or a name contained in one), for the store number aStore.
using TSmartCardPinRoutine = std::function<void(const String& aName, const String& aPin, uint16_t aStore)>;
/// Runs the installed PIN routine; without one it does nothing (keys kept in files need no PIN).
void ApplySmartCardPin(const String& aName, const String& aPin, uint16_t aStore);
/// Installs the routine ApplySmartCardPin runs, process-wide; an empty one restores the no-op.
void SetSmartCardPinRoutine(TSmartCardPinRoutine aRoutine);

/// The smart-card routine over PKCS#11 tokens, for SetSmartCardPinRoutine. Serialised process-wide. aPin is
/// applied on every call, or, written "PINFALSE|" + PIN (prefix in any case), only when that PIN differs from
/// the last one given so; a PIN the token rejected is never tried again by itself.
void ApplyTokenSmartCardPin(const String& aName, const String& aPin, uint16_t aStore);
/// The store "MY" certificate aName designates for the PIN: the first whose common name equals the name's CN
/// entry (or the whole trimmed name), else the first whose common name is contained in aName; both ignoring
/// case. Empty when none.
platform::crypto::Certificate FindStoreCertificateContext(const String& aName, uint16_t aStore);
/// Lists token certificates in "MY" and installs ApplyTokenSmartCardPin as the PIN routine.
void UseSmartCardTokens();

/// The transport's side of AttachClientCertificate: a request that takes the certificate it presents in its
/// TLS handshake, as a WinInet request takes a certificate context.
class ClientCertificateRequest {
public:
  virtual ~ClientCertificateRequest() = default;
  /// Returns 0, or the (Windows-numbered) error of a refusal.
  virtual uint32_t setClientCertificate(platform::crypto::ClientCertificate aCertificate) = 0;
};

/// The error number of a request given no usable certificate (ERROR_INVALID_PARAMETER).
inline constexpr uint32_t kInvalidClientCertificate = 87;

/// Base of the signer front end and the HTTP front end. Used on one thread at a time.
class TnvsCertificateHolder {
public:
  TnvsCertificateHolder();
  /// While a PFX path is set, removes the store entries this holder imported from PFX files (failures
  /// ignored).
  virtual ~TnvsCertificateHolder();
  TnvsCertificateHolder(const TnvsCertificateHolder&) = delete;
  TnvsCertificateHolder& operator=(const TnvsCertificateHolder&) = delete;

  // --- Properties -------------------------------------------------------------------------------------
  virtual TCertificadoKind TipoCertificado() const { return FTipoCertificado; }
  /// Also sets the store number to the value's ordinal.
  virtual void SetTipoCertificado(TCertificadoKind aValue);
  virtual const String& Proxy() const { return FProxy; }
  virtual void SetProxy(const String& aValue) { FProxy = aValue; }
  virtual const String& Usuario() const { return FUsuario; }
  virtual void SetUsuario(const String& aValue) { FUsuario = aValue; }
  virtual const String& Senha() const { return FSenha; }
  virtual void SetSenha(const String& aValue) { FSenha = aValue; }
  virtual bool ConexaoSegura() const { return FConexaoSegura; }
  virtual void SetConexaoSegura(bool aValue) { FConexaoSegura = aValue; }
  const String& PinCode() const { return fPinCode; }
  virtual void SetPinCode(const String& aValue) { fPinCode = aValue; }
  const String& FilePathCertificate() const { return fFilePathCertificate; }
  void SetFilePathCertificate(const String& aValue) { fFilePathCertificate = aValue; }
  const String& PasswordCertificate() const { return FPasswordCertificate; }
  void SetPasswordCertificate(const String& aValue) { FPasswordCertificate = aValue; }
  const TMessageDigest128& CertificateHash() const { return FCertificateHash; }
  void SetCertificateHash(const TMessageDigest128& aValue) { FCertificateHash = aValue; }
  bool IsUsingHashCertificate() const { return FIsUsingHashCertificate; }
  void SetIsUsingHashCertificate(bool aValue) { FIsUsingHashCertificate = aValue; }
  bool ListValidCertificates() const { return FListValidCertificates; }
  void SetListValidCertificates(bool aValue) { FListValidCertificates = aValue; }
  virtual const TOnCheckCertificateEvent& OnCheckCertificate() const { return fOnCheckCertificate; }
  virtual void SetOnCheckCertificate(TOnCheckCertificateEvent aValue) {
    fOnCheckCertificate = std::move(aValue);
  }
  /// The name list; setting its text loads the certificate at once when no PFX path is set.
  virtual TnvsCertString& NomeCertificado() { return fNomeCertificado; }
  /// Copies the lines of aValue (a copy does not load anything).
  virtual void SetNomeCertificado(const TStringList& aValue);
  /// Not owned; null when there is none.
  virtual TnvsIniFile* ConfigINI() const { return fConfigINI; }
  virtual void SetConfigINI(TnvsIniFile* aValue) { fConfigINI = aValue; }
  virtual const String& SectionINI() const { return fSectionINI; }
  virtual void SetSectionINI(const String& aValue) { fSectionINI = aValue; }
  const String& Componente() const { return FComponente; }
  void SetComponente(const String& aValue) { FComponente = aValue; }

  // --- Operations -------------------------------------------------------------------------------------
  /// Appends one line per store certificate: its identity text, or with aComSerial its serial in hexadecimal,
  /// aSerialDelimiter ("|" when empty) and its common name.
  void ListarCertificados(TStringList* aList, bool aComSerial, const String& aSerialDelimiter);
  /// Removes the first store certificate named so (a plain common name, or CN, OU and O entries).
  virtual bool RemoverCertificado(const String& CertificateName);
  /// Loads the certificate (PFX file or store) and applies the PIN; on failure nothing is left in use.
  virtual void LoadCertificate();
  /// Hands the certificate in use to the request, loading it first when none is in use.
  virtual void AttachClientCertificate(ClientCertificateRequest& aRequest);
  /// Valid-to / valid-from of the held certificate as local dates, or 0 without a private key.
  virtual TDateTime GetVencimentoCertificado();
  virtual TDateTime GetValidadeInicialCertificado();
  virtual void CheckExpired();
  virtual void CheckCertificateName();
  virtual void LoadConfig();
  virtual void SaveConfig();
  virtual String GetConfigFileName();
  /// Makes the store "MY" (under the store root as it is now) the holder's store.
  void SelectMyStore();

  /// The certificate in use, with its key; empty when nothing is in use (the null context).
  const platform::crypto::Certificate& CertificateContext() const { return FContextoSBB; }
  /// The held certificate (kept after a failed load that got as far as choosing one).
  const platform::crypto::Certificate& HeldCertificate() const { return FCertSBB; }

protected:
  virtual void NomeCertificadoTextChanged(const String& aText);
  bool CertificateChanged() const;
  void LoadCertificateFromStore();

  platform::crypto::Certificate FContextoSBB;
  platform::crypto::Certificate FCertSBB;
  platform::crypto::CertStore FCurrentUserStore;
  String FProxy;
  String FUsuario;
  String FSenha;
  bool FConexaoSegura = true;
  TCertificadoKind FTipoCertificado = TCertificadoKind::ckMemory;
  TnvsCertString fNomeCertificado;
  String fNomeCertificadoOld;
  TOnCheckCertificateEvent fOnCheckCertificate;
  String fSectionINI;
  TnvsIniFile* fConfigINI = nullptr;
  String fPinCode;
  TMessageDigest128 FCertificateHash{};
  String FPasswordCertificate;
  String fFilePathCertificate;
  String fFilePathCertificateOld;
  bool FIsUsingHashCertificate = false;
  /// The store entries this holder added from PFX files (absent before), by thumbprint and store.
  struct ImportedEntry {
    platform::crypto::CertStore store;
    String thumbprint;
  };
  std::vector<ImportedEntry> FImportedEntries;
  bool FListValidCertificates = false;
  uint16_t fCurrentStore = 0;
  String FComponente;

private:
  void loadCertificateFromFile();
  std::vector<platform::crypto::Certificate> candidatesFor(const TStringList& aEntries) const;
  platform::crypto::Certificate chooseAmong(const std::vector<platform::crypto::Certificate>& aCandidates,
                                            const TStringList& aEntries) const;
  bool isComponent(StringView aName) const;
};

} // namespace nvs
