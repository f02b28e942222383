// The certificate holder over the crypto layer's certificates and store. Every "now" comes from the
// injectable clock; every date handed out is a local OLE date.
#include "lib/signing/nvsNorvaWS.h"

#include "base/nvsClock.h"
#include "base/nvsExceptions.h"
#include "base/nvsFormat.h"
#include "base/nvsHex.h"
#include "lib/core/nvsCodecs.h"
#include "lib/core/nvsFiles.h"
#include "lib/signing/detail/CertificateName.h"
#include "lib/signing/detail/SmartCardPin.h"
#include "lib/signing/nvsCryptography.h"
#include "platform/crypto/CryptoError.h"
#include "platform/crypto/Pkcs11.h"

#include <algorithm>
#include <mutex>
#include <optional>

namespace nvs {

namespace {

using platform::crypto::Certificate;
using platform::crypto::CryptoError;
using platform::crypto::CryptoErrorKind;
using platform::crypto::NamePart;

/// The INI store names, by the ordinal of TCertificadoKind.
constexpr std::array<StringView, 5> kStoreNames = {u"MEMORY_STORE", u"LOCAL_MACHINE_STORE",
                                                   u"CURRENT_USER_STORE", u"ACTIVE_DIRECTORY_USER_STORE",
                                                   u"SMART_CARD_USER_STORE"};
constexpr StringView kLoadFailure =
    u"Não foi possível carregar o certificado \"%s\" devido ao seguinte problema: \"%s\"";
constexpr StringView kKeyKind = u"TipoCertificado";
constexpr StringView kKeyName = u"NomeCertificado";
constexpr StringView kKeyPin = u"PINCODE";
constexpr StringView kKeyStore = u"Repositorio";

struct PinRoutineSlot {
  std::mutex lock;
  TSmartCardPinRoutine routine;
};

PinRoutineSlot& pinRoutineSlot() {
  static PinRoutineSlot slot; // function-local: nothing runs when the library is loaded
  return slot;
}

/// Containment ignoring the case of the Latin letters, as names with accents are compared.
bool containsIgnoringCase(StringView aText, StringView aSub) {
  return Contains(AnsiUpperCase(aText), AnsiUpperCase(aSub));
}

/// The message of the exception being handled; a wrong PFX password reads as the signer reports it.
String causeOfCurrentException() {
  try {
    throw;
  } catch (const CryptoError& error) {
    if (error.kind() == CryptoErrorKind::WrongPassword)
      return u"Senha inválida.";
    return error.Message();
  } catch (const std::exception&) {
    return DescribeException(std::current_exception()).message;
  }
}

std::filesystem::path pathOf(StringView aFileName) {
  return std::filesystem::path(StringToUtf8(aFileName));
}

String commonNameOrEmpty(const Certificate& aCertificate) {
  try {
    return aCertificate.subject(NamePart::CommonName);
  } catch (const CryptoError&) {
    return {}; // deliberately empty: the line reporting the failure still gets written
  }
}

BytesView digestBytes(const TMessageDigest128& aDigest) {
  return BytesView(reinterpret_cast<const char*>(aDigest.data()), aDigest.size());
}

} // namespace

void ApplySmartCardPin(const String& aName, const String& aPin, uint16_t aStore) {
  TSmartCardPinRoutine routine;
  {
    PinRoutineSlot& slot = pinRoutineSlot();
    std::lock_guard guard(slot.lock);
    routine = slot.routine;
  }
  if (routine)
    routine(aName, aPin, aStore);
}

void SetSmartCardPinRoutine(TSmartCardPinRoutine aRoutine) {
  PinRoutineSlot& slot = pinRoutineSlot();
  std::lock_guard guard(slot.lock);
  slot.routine = std::move(aRoutine);
}

namespace {

/// PinLock and CachedPin: process-wide, as the PIN forms require.
struct PinState {
  std::mutex lock;
  String cachedPin;
};

PinState& pinState() {
  static PinState state; // function-local: nothing runs when the library is loaded
  return state;
}

constexpr StringView kCachedPinPrefix = u"PINFALSE|";

/// The CN entry of an identity text, or the whole trimmed name when it has none.
String wantedCommonName(const String& aName) {
  TStringList entries;
  entries.SetText(detail::PrepareCertificateName(aName));
  if (entries.IndexOfName(u"CN") >= 0)
    return Trim(detail::CommonNameOfEntry(entries.Values(u"CN")));
  return Trim(aName);
}

/// The token's refusal in the words the system has always used.
[[noreturn]] void throwLoginRefusal(unsigned long aReturnValue) {
  constexpr unsigned long kPinIncorrect = 0xA0; // CKR_PIN_INCORRECT
  constexpr unsigned long kPinLocked = 0xA4;    // CKR_PIN_LOCKED
  if (aReturnValue == kPinIncorrect)
    throw EnvsCertificateException(u"Pin Code informado não confere.");
  if (aReturnValue == kPinLocked)
    throw EnvsCertificateException(u"CAPICOM Error: -2146434964"); // SCARD_W_CHV_BLOCKED
  throw EnvsCertificateException(u"CAPICOM Error: " +
                                 IntToStr(static_cast<int32_t>(static_cast<uint32_t>(aReturnValue))));
}

} // namespace

platform::crypto::Certificate FindStoreCertificateContext(const String& aName, uint16_t aStore) {
  std::vector<Certificate> all;
  try {
    all = platform::crypto::CertStore().certificates();
  } catch (const CryptoError&) {
    throw EnvsException::CreateFmt(u"Erro ao tentar abrir repositório %d", {static_cast<int64_t>(aStore)});
  }
  // An exact match first: a shorter name contained in a longer one would send the PIN to another card.
  const String wanted = AnsiUpperCase(wantedCommonName(aName));
  if (!wanted.empty())
    for (const Certificate& certificate : all)
      if (AnsiUpperCase(Trim(commonNameOrEmpty(certificate))) == wanted)
        return certificate;
  for (const Certificate& certificate : all) {
    const String name = Trim(commonNameOrEmpty(certificate));
    if (!name.empty() && containsIgnoringCase(aName, name))
      return certificate;
  }
  return {};
}

void ApplyTokenSmartCardPin(const String& aName, const String& aPin, uint16_t aStore) {
  PinState& state = pinState();
  std::lock_guard guard(state.lock);
  String pin = aPin;
  const bool cachedForm = StartsText(kCachedPinPrefix, aPin);
  if (cachedForm) {
    pin = aPin.substr(kCachedPinPrefix.size());
    if (pin == state.cachedPin)
      return;
  }
  const Certificate certificate = FindStoreCertificateContext(aName, aStore);
  if (certificate.isEmpty())
    throw EnvsCertificateException::CreateFmt(
        u"Não foi possível encontrar o certificado \"%s\" no repositório do windows", {aName});
  const platform::crypto::TokenKeyReference* key = certificate.tokenKey();
  if (!key) {
    if (certificate.hasPrivateKey())
      throw EnvsCertificateException(u"Tipo de parametro Inválido (PIN)");
    throw EnvsException(u"Falha ao tentar ler propriedades do certificado");
  }
  try {
    platform::crypto::loginToken(*key, platform::crypto::SecretBytes(StringToAnsi(pin)));
  } catch (const platform::crypto::TokenLoginError& error) {
    if (error.failure() != platform::crypto::TokenLoginFailure::Refused)
      throw EnvsException(u"Não foi possivel carregar o contexto do certificado, verifique a senha configurada no "
                          u"arquivo ini, caso persista reinstale seu certificado");
    // The token saw this PIN and refused it: in the cached form it is not offered again.
    if (cachedForm)
      state.cachedPin = pin;
    throwLoginRefusal(error.returnValue());
  }
  if (cachedForm)
    state.cachedPin = pin;
}

void UseSmartCardTokens() {
  platform::crypto::installPkcs11TokenSource();
  SetSmartCardPinRoutine(ApplyTokenSmartCardPin);
}

namespace detail {

void ResetCachedSmartCardPin() {
  PinState& state = pinState();
  std::lock_guard guard(state.lock);
  state.cachedPin.clear();
}

} // namespace detail

TnvsCertificateHolder::TnvsCertificateHolder() {
  SelectMyStore();
  fNomeCertificado.SetOnSetText([this](const String& aText) { NomeCertificadoTextChanged(aText); });
}

TnvsCertificateHolder::~TnvsCertificateHolder() {
  if (fFilePathCertificate.empty())
    return;
  for (ImportedEntry& entry : FImportedEntries) {
    try {
      entry.store.remove(entry.thumbprint);
    } catch (const std::exception&) {
      // Deliberately ignored: a destructor cannot report, and the entry stays as any other certificate would.
    }
  }
}

void TnvsCertificateHolder::SetTipoCertificado(TCertificadoKind aValue) {
  FTipoCertificado = aValue;
  fCurrentStore = static_cast<uint16_t>(aValue);
}

void TnvsCertificateHolder::SetNomeCertificado(const TStringList& aValue) {
  // The list part alone is copied: the text-change handler stays, and a copy does not run it.
  static_cast<TStringList&>(fNomeCertificado) = aValue;
}

void TnvsCertificateHolder::NomeCertificadoTextChanged(const String& /*aText*/) {
  if (fFilePathCertificate.empty())
    LoadCertificate();
}

void TnvsCertificateHolder::SelectMyStore() {
  FCurrentUserStore = platform::crypto::CertStore();
}

bool TnvsCertificateHolder::isComponent(StringView aName) const {
  return FComponente == aName;
}

bool TnvsCertificateHolder::CertificateChanged() const {
  if (!fFilePathCertificate.empty())
    return !containsIgnoringCase(fFilePathCertificateOld, fFilePathCertificate);
  const String previous = Trim(fNomeCertificadoOld);
  const String current = Trim(fNomeCertificado.Text());
  const std::size_t previousSerial = Pos(u"SE=", previous);
  const std::size_t currentSerial = Pos(u"SE=", current);
  if (previousSerial > 0 && currentSerial > 0)
    return StringView(previous).substr(previousSerial - 1) != StringView(current).substr(currentSerial - 1);
  return !containsIgnoringCase(previous, current);
}

void TnvsCertificateHolder::LoadCertificate() {
  FContextoSBB = Certificate();
  if (!FCertSBB.isEmpty() && !CertificateChanged()) {
    FContextoSBB = FCertSBB;
    return;
  }
  if (!fFilePathCertificate.empty() && FileExists(fFilePathCertificate)) {
    loadCertificateFromFile();
    return;
  }
  SelectMyStore();
  LoadCertificateFromStore();
}

void TnvsCertificateHolder::loadCertificateFromFile() {
  try {
    // A wrong password or a damaged file fails here, before anything is held or imported.
    const Certificate loaded = Certificate::fromPkcs12File(
        pathOf(fFilePathCertificate), platform::crypto::SecretBytes::fromText(FPasswordCertificate));
    FCertSBB = loaded;
    if (!FCurrentUserStore.indexOf(loaded)) {
      FCurrentUserStore.add(loaded);
      // Remembered by thumbprint, never by position: the store may change under us before we remove it.
      FImportedEntries.push_back({FCurrentUserStore, loaded.thumbprint()});
    }
    FContextoSBB = FCertSBB;
    const String identity = platform::crypto::IdentityText(FCertSBB);
    fNomeCertificadoOld = identity;
    fNomeCertificado.SetText(identity); // the handler loads nothing: a path is set
    fFilePathCertificateOld = fFilePathCertificate;
  } catch (const std::exception&) {
    FContextoSBB = Certificate();
    throw EnvsCertificateException::CreateFmt(kLoadFailure,
                                              {fFilePathCertificate, causeOfCurrentException()});
  }
}

std::vector<Certificate> TnvsCertificateHolder::candidatesFor(const TStringList& aEntries) const {
  const std::vector<Certificate> all = FCurrentUserStore.certificates();
  if (FIsUsingHashCertificate) {
    const BytesView wanted = digestBytes(FCertificateHash);
    for (const Certificate& certificate : all)
      if (certificate.md5() == wanted)
        return {certificate};
  }
  // A name without a CN entry is taken as a plain common name.
  const String commonName = detail::CommonNameOfEntry(
      aEntries.IndexOfName(u"CN") >= 0 ? aEntries.Values(u"CN") : Trim(fNomeCertificado.Text()));
  std::vector<Certificate> candidates;
  for (const Certificate& certificate : all)
    if (certificate.subject(NamePart::CommonName) == commonName)
      candidates.push_back(certificate);
  return candidates;
}

Certificate TnvsCertificateHolder::chooseAmong(const std::vector<Certificate>& aCandidates,
                                               const TStringList& aEntries) const {
  if (aCandidates.size() == 1)
    return aCandidates.front();
  const String locality = aEntries.Values(u"L");
  const String unit = aEntries.Values(u"OU");
  const auto now = CurrentClock().Now();
  for (auto candidate = aCandidates.rbegin(); candidate != aCandidates.rend(); ++candidate) {
    if (candidate->validTo() < now)
      continue;
    if (!locality.empty() && candidate->subject(NamePart::Locality) != locality)
      continue;
    if (!unit.empty() && candidate->subject(NamePart::OrganizationalUnit) != unit)
      continue;
    return *candidate;
  }
  // None qualifies: the one in use stays only when it answers to this name too, so a certificate chosen for
  // an earlier name is never kept under a new one.
  if (!FCertSBB.isEmpty() && std::find(aCandidates.begin(), aCandidates.end(), FCertSBB) != aCandidates.end())
    return FCertSBB;
  return aCandidates.back();
}

void TnvsCertificateHolder::LoadCertificateFromStore() {
  const String nameText = fNomeCertificado.Text();
  try {
    TStringList entries;
    entries.SetText(detail::PrepareCertificateName(nameText));
    const std::vector<Certificate> candidates = candidatesFor(entries);
    if (candidates.empty()) {
      if (!isComponent(u"NFSE"))
        throw EnvsCertificateException(u"Certificado não encontrado.");
      // The service goes on without a certificate; keeping one chosen for another name would send that one.
      FCertSBB = Certificate();
    } else {
      FCertSBB = chooseAmong(candidates, entries);
    }
    if (!FCertSBB.isPrivateKeyValid() && !isComponent(u"NFSE"))
      throw EnvsCertificateException(u"Chave privada inexistente ou inválida");
    FContextoSBB = FCertSBB;
    fNomeCertificadoOld = nameText;
    fFilePathCertificateOld = fFilePathCertificate;
    if (!fPinCode.empty()) {
      try {
        ApplySmartCardPin(nameText, fPinCode, fCurrentStore);
      } catch (const std::exception&) {
        throw EnvsCertificateException::CreateFmt(u"Erro ao atribuir PIN code [%s]",
                                                  {causeOfCurrentException()});
      }
    }
  } catch (const std::exception&) {
    // The name text keeps its CR LF: hosts match this message as it always was.
    FContextoSBB = Certificate();
    throw EnvsCertificateException::CreateFmt(kLoadFailure, {nameText, causeOfCurrentException()});
  }
}

void TnvsCertificateHolder::AttachClientCertificate(ClientCertificateRequest& aRequest) {
  if (FContextoSBB.isEmpty())
    LoadCertificate();
  uint32_t error = kInvalidClientCertificate;
  if (!FContextoSBB.isEmpty()) {
    std::optional<platform::crypto::ClientCertificate> certificate;
    try {
      certificate = platform::crypto::makeClientCertificate(FContextoSBB);
    } catch (const CryptoError&) {
      // No key, or a key of another certificate: refused as an invalid parameter, like a null context.
    }
    if (certificate)
      error = aRequest.setClientCertificate(std::move(*certificate));
  }
  if (error != 0 && ConexaoSegura() && !SameText(FComponente, u"NFSE") && !SameText(FComponente, u"GNRE"))
    throw EnvsCertificateException::CreateFmt(u"Erro ao certificar documento. Erro: %d", {error});
}

void TnvsCertificateHolder::ListarCertificados(TStringList* aList, bool aComSerial,
                                               const String& aSerialDelimiter) {
  if (!aList)
    throw EnvsCheckParams(u"Parâmetro aList não foi instanciado (nil).");
  SelectMyStore();
  const auto now = CurrentClock().Now();
  const String delimiter = aSerialDelimiter.empty() ? String(u"|") : aSerialDelimiter;
  for (const Certificate& certificate : FCurrentUserStore.certificates()) {
    String line;
    try {
      if (FListValidCertificates && certificate.validTo() < now)
        continue;
      line = aComSerial ? BytesToHex(certificate.serialNumber()) + delimiter +
                              certificate.subject(NamePart::CommonName)
                        : platform::crypto::IdentityText(certificate);
    } catch (const CryptoError&) {
      line = u"[ERROR] " + commonNameOrEmpty(certificate);
    }
    aList->Add(line);
  }
}

bool TnvsCertificateHolder::RemoverCertificado(const String& CertificateName) {
  const String name = Trim(CertificateName);
  const bool byEntries = ContainsText(CertificateName, u"CN=");
  TStringList entries;
  if (byEntries)
    entries.SetText(StringReplace(name, u", ", u"\r\n"));
  SelectMyStore();
  for (const Certificate& certificate : FCurrentUserStore.certificates()) {
    const String commonName = certificate.subject(NamePart::CommonName);
    const bool matches =
        commonName == name || (byEntries && commonName == entries.Values(u"CN") &&
                               certificate.subject(NamePart::OrganizationalUnit) == entries.Values(u"OU") &&
                               certificate.subject(NamePart::Organization) == entries.Values(u"O"));
    if (matches)
      return FCurrentUserStore.remove(certificate.thumbprint());
  }
  return false;
}

TDateTime TnvsCertificateHolder::GetVencimentoCertificado() {
  return FCertSBB.hasPrivateKey() ? SystemTimeToLocalDateTime(FCertSBB.validTo()) : 0;
}

TDateTime TnvsCertificateHolder::GetValidadeInicialCertificado() {
  return FCertSBB.hasPrivateKey() ? SystemTimeToLocalDateTime(FCertSBB.validFrom()) : 0;
}

void TnvsCertificateHolder::CheckExpired() {
  const TDateTime expiry = GetVencimentoCertificado();
  // Compared as instants, so the hour a clock change repeats cannot hide an expiry.
  if (LocalDateTimeToSystemTime(expiry) < CurrentClock().Now())
    throw EnvsCertStoreException::CreateFmt(u"Certificado vencido em: %s", {DateTimeToStr(expiry)});
}

void TnvsCertificateHolder::CheckCertificateName() {
  if (fNomeCertificado.Count() == 0)
    throw EnvsCheckParams(u"O nome do certificado está vazio.");
}

String TnvsCertificateHolder::GetConfigFileName() {
  return fConfigINI ? fConfigINI->FileName() : String();
}

void TnvsCertificateHolder::LoadConfig() {
  TnvsIniFile* ini = ConfigINI();
  if (!ini)
    throw EnvsConfigINIException(u"Não foi possível carregar as configurações, pois o objeto ConfigINI não "
                                 u"foi definido corretamente.");
  const String fileName = GetConfigFileName();
  if (!FileExists(fileName))
    throw EnvsConfigINIException::CreateFmt(u"Arquivo ini de configuração não foi encontrado em %s",
                                            {fileName});
  const String section = SectionINI();
  const String kind = ini->ReadString(section, kKeyKind, u"");
  SetTipoCertificado(kind == u"SmartCard"      ? TCertificadoKind::ckSmartCard
                     : kind == u"LocalMachine" ? TCertificadoKind::ckLocalMachine
                                               : TCertificadoKind::ckFile);
  NomeCertificado().SetText(ini->ReadString(section, kKeyName, u""));
  SetPinCode(TnvsCriptografia::Decrypt(ini->ReadString(section, kKeyPin, u"")));
  LoadCertificate();
  // Read after the load on purpose: the store name only ever sets the store number.
  const int32_t storeHash = ElfHash(ini->ReadString(section, kKeyStore, u"CURRENT_USER_STORE"));
  for (std::size_t ordinal = 0; ordinal < kStoreNames.size(); ++ordinal)
    if (ElfHash(kStoreNames[ordinal]) == storeHash) {
      SetTipoCertificado(static_cast<TCertificadoKind>(ordinal));
      break;
    }
}

void TnvsCertificateHolder::SaveConfig() {
  TnvsIniFile* ini = ConfigINI();
  if (!ini)
    throw EnvsConfigINIException(
        u"Não foi possível salvar as configurações, pois o objeto ConfigINI não foi definido corretamente.");
  const String section = SectionINI();
  ini->WriteString(section, kKeyStore, kStoreNames[static_cast<std::size_t>(TipoCertificado())]);
  String name = NomeCertificado().Text();
  if (const std::size_t lineBreak = name.find(u"\r\n"); lineBreak != String::npos)
    name.erase(lineBreak, 2);
  ini->WriteString(section, kKeyName, name);
  ini->WriteString(section, kKeyPin, TnvsCriptografia::Encrypt(PinCode()));
}

} // namespace nvs
