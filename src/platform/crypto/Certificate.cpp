// Certificates over OpenSSL's X509 and EVP_PKEY.
// Every handle is owned the moment OpenSSL hands it over; the Impl is shared and never changed after creation
// (but for the key's PEM, exported once on first use).
#include "platform/crypto/Certificate.h"

#include "base/nvsFormat.h"
#include "base/nvsHex.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/detail/CertificateFactory.h"
#include "platform/crypto/detail/Digest.h"
#include "platform/crypto/detail/ErrorQueue.h"
#include "platform/crypto/detail/StoreFiles.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12err.h>
#include <openssl/rsa.h>

#include <cerrno>
#include <ctime>
#include <limits>
#include <mutex>

namespace nvs::platform::crypto {

// Builds each Certificate from OpenSSL objects and answers questions about it from a shared Impl.
// Every loader (fromPkcs12, fromDer, fromPem) ends in CertificateFactory::adopt, which encodes the
// DER once and stores it beside the handles. withKeyBackend makes a second Impl over the same X509
// whose key lives behind a KeyBackend, and privateKey() prefers an in-memory key over that
// backend. The PEM texts are cached under call_once, while privateKeyDer is encoded again on each
// call. Equality and CertStore's lookups compare only the cached DER.
struct Certificate::Impl {
  detail::X509Ptr certificate;
  detail::EvpPkeyPtr key;
  // Set only by withKeyBackend; hasPrivateKey counts it like an in-memory key, and privateKey()
  // falls back to it when key is empty.
  std::shared_ptr<const KeyBackend> backend;
  // Extra certificates from a PFX, in file order and each without a key; toPkcs12 writes them back
  // as the PFX's other certificates.
  std::vector<Certificate> chain;
  // Filled at creation by adopt or withKeyBackend and not changed afterwards; der() and operator==
  // read it instead of encoding again.
  Bytes der;
  // The certificate and the key as PEM, written on first use: OpenSSL's encoder set-up costs far more than a
  // copy, and a client certificate is handed over for every request. The key is wiped with the Impl.
  mutable std::once_flag pemOnce;
  mutable Bytes pem;
  mutable std::once_flag keyPemOnce;
  mutable SecretBytes keyPem;
};

namespace {

const unsigned char* ubytes(BytesView aView) { return reinterpret_cast<const unsigned char*>(aView.data()); }

// The limit is INT_MAX rather than LONG_MAX because fromPem passes the result on to
// BIO_new_mem_buf, which takes an int. For example, a 3 GiB buffer throws InvalidInput before any
// parsing.
long checkedLong(std::size_t aSize) {
  if (aSize > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    detail::throwCrypto(CryptoErrorKind::InvalidInput, "dados grandes demais");
  return static_cast<long>(aSize);
}

// BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied out before the BIO is
// freed. A length of zero or less gives empty bytes.
Bytes bioContents(BIO* aBio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(aBio, &data);
  return length > 0 ? Bytes(data, static_cast<std::size_t>(length)) : Bytes();
}

// Same as bioContents, but the copy is held as SecretBytes so key text never passes through a
// plain Bytes.
SecretBytes secretBioContents(BIO* aBio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(aBio, &data);
  return length > 0 ? SecretBytes(BytesView(data, static_cast<std::size_t>(length))) : SecretBytes();
}

/// A memory BIO whose buffer is wiped on free (the secure heap when one is set up, cleansed either way).
detail::BioPtr secretBio() {
  detail::BioPtr bio(BIO_new(BIO_s_secmem()));
  if (!bio)
    detail::throwCrypto(CryptoErrorKind::Internal, "sem memória para a chave");
  return bio;
}

// NID_undef after the switch is reached only for a value outside the enum; namePart then finds no
// entry and returns empty text.
int nidOf(NamePart aPart) {
  switch (aPart) {
  case NamePart::CommonName:
    return NID_commonName;
  case NamePart::OrganizationalUnit:
    return NID_organizationalUnitName;
  case NamePart::Organization:
    return NID_organizationName;
  case NamePart::Country:
    return NID_countryName;
  case NamePart::StateOrProvince:
    return NID_stateOrProvinceName;
  case NamePart::Locality:
    return NID_localityName;
  case NamePart::EmailAddress:
    return NID_pkcs9_emailAddress;
  }
  return NID_undef;
}

// Only the first entry of the part counts, because the search starts after position -1. A missing
// part, or one that cannot be converted to UTF-8, gives empty text rather than an error.
String namePart(const X509_NAME* aName, NamePart aPart) {
  const int index = X509_NAME_get_index_by_NID(aName, nidOf(aPart), -1);
  if (index < 0)
    return {};
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(aName, index));
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length < 0)
    return {};
  // ASN1_STRING_to_UTF8 allocated this buffer. Owning it here frees it after the conversion below,
  // even if Utf8ToString throws.
  detail::OpensslBytePtr owned(utf8);
  return Utf8ToString(BytesView(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length)));
}

// ASN1_TIME_to_tm fills UTC fields, so timegm is used and no local time zone is applied. A null or
// unreadable time throws InvalidInput.
std::chrono::system_clock::time_point timeOf(const ASN1_TIME* aTime) {
  std::tm parts{};
  if (!aTime || !ASN1_TIME_to_tm(aTime, &parts))
    detail::throwCrypto(CryptoErrorKind::InvalidInput, "data de validade ilegível no certificado");
  return std::chrono::system_clock::from_time_t(timegm(&parts));
}

// The kind is chosen from the reason of the last queued error, and unsupported algorithms are
// checked first. When the MAC was already checked, the password is settled, so any other failure
// counts as NotPkcs12.
CryptoErrorKind classifyPkcs12Failure(unsigned long aError, bool aMacChecked) {
  const int reason = ERR_GET_REASON(aError);
  if (reason == ERR_R_UNSUPPORTED || reason == EVP_R_UNSUPPORTED_ALGORITHM ||
      reason == EVP_R_UNSUPPORTED_CIPHER)
    return CryptoErrorKind::UnsupportedAlgorithm;
  // Without a MAC nothing vouched for the password, so a failed decryption most likely means a wrong one.
  return aMacChecked ? CryptoErrorKind::NotPkcs12 : CryptoErrorKind::WrongPassword;
}

void adoptChain(STACK_OF(X509) * aStack, std::vector<Certificate>& aChain) {
  // Shifting hands each certificate's ownership to us, in file order; the emptied stack is freed by its owner.
  while (sk_X509_num(aStack) > 0)
    aChain.push_back(CertificateFactory::adopt(detail::X509Ptr(sk_X509_shift(aStack)), nullptr));
}

} // namespace

// A null certificate throws NoCertificate. If DER encoding fails, the throw happens before the
// Impl takes the handles, so their smart pointers still free them.
Certificate CertificateFactory::adopt(detail::X509Ptr aCertificate, detail::EvpPkeyPtr aKey,
                                      std::vector<Certificate> aChain) {
  if (!aCertificate)
    detail::throwCrypto(CryptoErrorKind::NoCertificate, "nenhum certificado");
  auto impl = std::make_shared<Certificate::Impl>();
  detail::ErrorQueueScope errors;
  unsigned char* der = nullptr;
  // With *der null, i2d_X509 allocates the output buffer itself. It is copied into impl->der and
  // then freed by owned.
  const int length = i2d_X509(aCertificate.get(), &der);
  if (length <= 0)
    detail::throwCrypto(CryptoErrorKind::InvalidInput, "certificado impossível de codificar em DER", errors);
  detail::OpensslBytePtr owned(der);
  impl->der.assign(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  impl->certificate = std::move(aCertificate);
  impl->key = std::move(aKey);
  impl->chain = std::move(aChain);
  return Certificate(std::move(impl));
}

Certificate::Certificate() = default;

// The new Impl shares the X509 (through upRef), the chain and the DER, but it takes no in-memory
// key, even if the source has one. Its pem cache starts empty and is filled again on first use.
// With only the backend, privateKeyPem and privateKeyDer refuse to export, while sign uses
// backend->key().
Certificate Certificate::withKeyBackend(const Certificate& aCertificate, std::shared_ptr<const KeyBackend> aKey) {
  const Impl& source = aCertificate.impl();
  auto impl = std::make_shared<Impl>();
  impl->certificate = detail::upRef(source.certificate.get());
  impl->backend = std::move(aKey);
  impl->chain = source.chain;
  impl->der = source.der;
  return Certificate(std::move(impl));
}

// Accessors that need the data go through here, so a default-constructed Certificate throws
// NoCertificate instead of dereferencing null. hasPrivateKey, tokenKey, x509 and privateKey test
// impl_ themselves and return false or null.
const Certificate::Impl& Certificate::impl() const {
  if (!impl_)
    detail::throwCrypto(CryptoErrorKind::NoCertificate, "nenhum certificado carregado");
  return *impl_;
}

// The MAC is checked before PKCS12_parse so that a wrong password can be told apart from damaged
// or unsupported data.
Certificate Certificate::fromPkcs12(BytesView aPfx, const SecretBytes& aPassword) {
  initializeCrypto();
  detail::ErrorQueueScope errors;
  const unsigned char* cursor = ubytes(aPfx);
  detail::Pkcs12Ptr pkcs12(d2i_PKCS12(nullptr, &cursor, checkedLong(aPfx.size())));
  if (!pkcs12)
    detail::throwCrypto(CryptoErrorKind::NotPkcs12, "os dados não são um PFX (PKCS#12) válido", errors);
  const bool hasMac = PKCS12_mac_present(pkcs12.get());
  if (hasMac) {
    // An empty password may have been applied as "no password" (no BMPString terminator) by the exporter.
    const bool matches = PKCS12_verify_mac(pkcs12.get(), aPassword.c_str(), static_cast<int>(aPassword.size())) ||
                         (aPassword.empty() && PKCS12_verify_mac(pkcs12.get(), nullptr, 0));
    if (!matches) {
      // A reported MAC mismatch, or a failure that queued no error, is treated as a wrong
      // password. Any other reason is classified with the MAC counted as checked.
      if (ERR_GET_REASON(errors.lastError()) == PKCS12_R_MAC_VERIFY_FAILURE || errors.lastError() == 0)
        detail::throwCrypto(CryptoErrorKind::WrongPassword, "senha do certificado incorreta");
      detail::throwCrypto(classifyPkcs12Failure(errors.lastError(), true), "falha ao verificar o PFX", errors);
    }
  }
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509)* others = nullptr;
  // Without a MAC, hasMac is false here, so a failure is reported as WrongPassword unless its
  // reason names an unsupported algorithm.
  if (!PKCS12_parse(pkcs12.get(), aPassword.c_str(), &key, &certificate, &others))
    detail::throwCrypto(classifyPkcs12Failure(errors.lastError(), hasMac), "falha ao abrir o PFX", errors);
  // PKCS12_parse hands over three owned objects.
  detail::EvpPkeyPtr ownedKey(key);
  detail::X509Ptr ownedCertificate(certificate);
  detail::X509StackPtr ownedOthers(others);
  std::vector<Certificate> chain;
  // The extra certificates are adopted before the main one is tested. That way, when no
  // certificate pairs with the key, the first extra can take its place.
  if (ownedOthers)
    adoptChain(ownedOthers.get(), chain);
  if (!ownedCertificate) {
    // No key to pair with: the first certificate of the file stands for it.
    if (chain.empty())
      detail::throwCrypto(CryptoErrorKind::NoCertificate, "o PFX não contém certificado");
    // The main certificate takes its own handle before the chain entry that holds it is erased.
    ownedCertificate = detail::upRef(chain.front().x509());
    chain.erase(chain.begin());
  }
  return CertificateFactory::adopt(std::move(ownedCertificate), std::move(ownedKey), std::move(chain));
}

// An unreadable file gives nothing from readHostFileSecret. It is then reported as a store error
// carrying ENOENT.
Certificate Certificate::fromPkcs12File(const std::filesystem::path& aPath, const SecretBytes& aPassword) {
  std::optional<SecretBytes> bytes = detail::readHostFileSecret(aPath);
  if (!bytes)
    detail::throwStoreError("não foi possível ler o arquivo", aPath, ENOENT);
  return fromPkcs12(bytes->view(), aPassword);
}

// Only the leading certificate is decoded; bytes after it are ignored, and the result carries no
// key.
Certificate Certificate::fromDer(BytesView aDer) {
  detail::ErrorQueueScope errors;
  const unsigned char* cursor = ubytes(aDer);
  detail::X509Ptr certificate(d2i_X509(nullptr, &cursor, checkedLong(aDer.size())));
  if (!certificate)
    detail::throwCrypto(CryptoErrorKind::InvalidInput, "certificado DER inválido", errors);
  return CertificateFactory::adopt(std::move(certificate), nullptr);
}

// The text is read twice through separate BIOs: once for the first certificate block and once for
// the first private key block anywhere in the text. The order of the two blocks therefore does not
// matter, and the certificate-then-key files that CertStore's writeEntry writes load back with
// their key.
Certificate Certificate::fromPem(BytesView aPem) {
  detail::ErrorQueueScope errors;
  detail::BioPtr bio(BIO_new_mem_buf(aPem.data(), static_cast<int>(checkedLong(aPem.size()))));
  detail::X509Ptr certificate(PEM_read_bio_X509(bio.get(), nullptr, detail::refusePassword, nullptr));
  if (!certificate)
    detail::throwCrypto(CryptoErrorKind::InvalidInput, "certificado PEM inválido", errors);
  // The size was already checked by checkedLong above, so this int cast stays in range.
  detail::BioPtr keyBio(BIO_new_mem_buf(aPem.data(), static_cast<int>(aPem.size())));
  detail::EvpPkeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, detail::refusePassword, nullptr));
  ERR_clear_error();  // a text without a key is not a failure
  return CertificateFactory::adopt(std::move(certificate), std::move(key));
}

// The PFX is created without a MAC (mac_iter -1) and given one afterwards with PKCS12_set_mac,
// which is where the MAC digest can be chosen. No friendly name is set.
Bytes Certificate::toPkcs12(const SecretBytes& aPassword, Pkcs12Encryption aEncryption) const {
  initializeCrypto();
  const Impl& self = impl();
  detail::ErrorQueueScope errors;
  detail::X509StackPtr others(sk_X509_new_null());
  for (const Certificate& member : self.chain) {
    detail::X509Ptr extra = detail::upRef(member.x509());
    if (!others || !sk_X509_push(others.get(), extra.get()))
      detail::throwCrypto(CryptoErrorKind::Internal, "sem memória para a cadeia", errors);
    extra.release();  // the stack owns it now
  }
  // Aes256 keeps these defaults: AES-256-CBC for both the key and the certificates, with an
  // SHA-256 MAC. Rc2_40 uses 40-bit RC2 only for the certificates and still protects the key with
  // 3DES.
  int keyNid = NID_aes_256_cbc;
  int certificateNid = NID_aes_256_cbc;
  const EVP_MD* macDigest = EVP_sha256();
  switch (aEncryption) {
  case Pkcs12Encryption::Aes256:
    break;
  case Pkcs12Encryption::Rc2_40:
    keyNid = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
    certificateNid = NID_pbe_WithSHA1And40BitRC2_CBC;
    macDigest = EVP_sha1();
    break;
  case Pkcs12Encryption::TripleDes:
    keyNid = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
    certificateNid = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
    macDigest = EVP_sha1();
    break;
  }
  // One iteration count serves both the encryption in PKCS12_create and the MAC in PKCS12_set_mac.
  constexpr int kIterations = 2048;
  detail::Pkcs12Ptr pkcs12(PKCS12_create(aPassword.c_str(), nullptr, self.key.get(), self.certificate.get(),
                                         others.get(), keyNid, certificateNid, kIterations, /*mac_iter=*/-1, 0));
  if (!pkcs12 || !PKCS12_set_mac(pkcs12.get(), aPassword.c_str(), static_cast<int>(aPassword.size()), nullptr, 0,
                                 kIterations, macDigest))
    detail::throwCrypto(CryptoErrorKind::Internal, "falha ao gerar o PFX", errors);
  unsigned char* der = nullptr;
  const int length = i2d_PKCS12(pkcs12.get(), &der);
  if (length <= 0)
    detail::throwCrypto(CryptoErrorKind::Internal, "falha ao codificar o PFX", errors);
  detail::OpensslBytePtr owned(der);
  return Bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
}

Bytes Certificate::der() const { return impl().der; }

// The X509 is encoded only inside call_once, so concurrent callers on a shared Impl write pem at
// most once per success, and every caller gets a copy of the same text.
Bytes Certificate::pem() const {
  const Impl& shared = impl();
  std::call_once(shared.pemOnce, [&shared] {  // a failure leaves it to the next call
    detail::ErrorQueueScope errors;
    detail::BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || !PEM_write_bio_X509(bio.get(), shared.certificate.get()))
      detail::throwCrypto(CryptoErrorKind::Internal, "falha ao escrever o certificado em PEM", errors);
    shared.pem = bioContents(bio.get());
  });
  return shared.pem;
}

// There are two separate refusals: no key of any kind, or a token key (a backend without key),
// which never leaves its token. Only an in-memory key is exported, once per Impl, and each caller
// gets its own clone.
SecretBytes Certificate::privateKeyPem() const {
  if (!hasPrivateKey())
    detail::throwCrypto(CryptoErrorKind::NoPrivateKey, "o certificado não tem chave privada");
  if (!impl_->key)
    detail::throwCrypto(CryptoErrorKind::NoPrivateKey, "a chave privada está no token e não pode ser exportada");
  const Impl& shared = *impl_;
  std::call_once(shared.keyPemOnce, [&shared] {  // a failure leaves it to the next call
    detail::ErrorQueueScope errors;
    detail::BioPtr bio = secretBio();
    // PEM_write_bio_PrivateKey writes PKCS#8 ("BEGIN PRIVATE KEY"); no cipher means no encryption.
    if (!PEM_write_bio_PrivateKey(bio.get(), shared.key.get(), nullptr, nullptr, 0, nullptr, nullptr))
      detail::throwCrypto(CryptoErrorKind::Internal, "falha ao exportar a chave privada", errors);
    shared.keyPem = secretBioContents(bio.get());
  });
  return shared.keyPem.clone();
}

// Unlike privateKeyPem, this keeps no cache and encodes on every call. With no cipher,
// i2d_PKCS8PrivateKey_bio writes unencrypted PKCS#8 DER.
SecretBytes Certificate::privateKeyDer() const {
  if (!hasPrivateKey())
    detail::throwCrypto(CryptoErrorKind::NoPrivateKey, "o certificado não tem chave privada");
  if (!impl_->key)
    detail::throwCrypto(CryptoErrorKind::NoPrivateKey, "a chave privada está no token e não pode ser exportada");
  detail::ErrorQueueScope errors;
  detail::BioPtr bio = secretBio();
  if (!i2d_PKCS8PrivateKey_bio(bio.get(), impl().key.get(), nullptr, nullptr, 0, nullptr, nullptr))
    detail::throwCrypto(CryptoErrorKind::Internal, "falha ao exportar a chave privada", errors);
  return secretBioContents(bio.get());
}

String Certificate::subject(NamePart aPart) const {
  return namePart(X509_get_subject_name(impl().certificate.get()), aPart);
}

String Certificate::issuer(NamePart aPart) const {
  return namePart(X509_get_issuer_name(impl().certificate.get()), aPart);
}

Bytes Certificate::serialNumber() const {
  const ASN1_INTEGER* serial = X509_get0_serialNumber(impl().certificate.get());
  unsigned char* der = nullptr;
  const int length = i2d_ASN1_INTEGER(serial, &der);
  if (length < 2)
    return {};
  detail::OpensslBytePtr owned(der);
  // Skip the tag and the length octets: what remains is the INTEGER's content as stored.
  std::size_t header = 2;
  // A short-form length (high bit clear) leaves a two-byte header. The long form adds the count
  // held in the low seven bits. For example, a 129-byte serial is encoded as 02 81 81 …, so the
  // header is 2 + 1 = 3.
  if (der[1] & 0x80)
    header += der[1] & 0x7F;
  // Guards against a length-of-length that claims more octets than were encoded.
  if (header > static_cast<std::size_t>(length))
    return {};
  return Bytes(reinterpret_cast<const char*>(der) + header, static_cast<std::size_t>(length) - header);
}

std::chrono::system_clock::time_point Certificate::validFrom() const {
  return timeOf(X509_get0_notBefore(impl().certificate.get()));
}

std::chrono::system_clock::time_point Certificate::validTo() const {
  return timeOf(X509_get0_notAfter(impl().certificate.get()));
}

// CertStore::add converts this text to UTF-8 and uses it as the entry's file name and index line.
String Certificate::thumbprint() const { return BytesToHex(sha1()); }

// A backend counts even while its key cannot be reached, for example when the token is absent.
bool Certificate::hasPrivateKey() const { return impl_ && (impl_->key || impl_->backend); }

bool Certificate::isPrivateKeyValid() const {
  if (!hasPrivateKey())
    return false;
  EVP_PKEY* key = privateKey();
  if (!key)
    return true;  // a token key out of reach for now: the token judges it when it is used
  detail::ErrorQueueScope errors;
  // X509_check_private_key tests the key against the certificate's public key; any mismatch or
  // error gives false.
  return X509_check_private_key(impl_->certificate.get(), key) == 1;
}

// The pointer stays valid for as long as some Certificate keeps this Impl, and with it the
// backend.
const TokenKeyReference* Certificate::tokenKey() const {
  return impl_ && impl_->backend ? &impl_->backend->reference() : nullptr;
}

const std::vector<Certificate>& Certificate::chain() const { return impl().chain; }

// Signs with RSA PKCS#1 v1.5 over the chosen digest, using the in-memory or token key; any other
// key type throws InvalidInput. The first EVP_DigestSign call, with null output, only reports the
// largest length. The second call writes the signature and may shorten it, hence the resize.
Bytes Certificate::sign(DigestKind aDigest, BytesView aData) const {
  if (!hasPrivateKey())
    detail::throwCrypto(CryptoErrorKind::NoPrivateKey, "o certificado não tem chave privada");
  EVP_PKEY* key = privateKey();
  if (!key)
    detail::throwCrypto(CryptoErrorKind::NoPrivateKey,
                        "a chave privada do token não está acessível (token ausente ou PIN não informado)");
  detail::ErrorQueueScope errors;
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
    detail::throwCrypto(CryptoErrorKind::InvalidInput, "a chave do certificado não é RSA");
  detail::EvpMdCtxPtr context(EVP_MD_CTX_new());
  EVP_PKEY_CTX* keyContext = nullptr;  // owned by context
  size_t length = 0;
  if (!context ||
      EVP_DigestSignInit(context.get(), &keyContext, detail::evpDigest(aDigest), nullptr, key) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length, ubytes(aData), aData.size()) != 1)
    detail::throwCrypto(CryptoErrorKind::Internal, "falha ao preparar a assinatura RSA", errors);
  Bytes signature(length, '\0');
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, ubytes(aData),
                     aData.size()) != 1)
    detail::throwCrypto(CryptoErrorKind::Internal, "falha ao assinar com RSA", errors);
  signature.resize(length);
  return signature;
}

// Any public key type is accepted, and PKCS#1 v1.5 padding is set only for RSA. Setup failures
// throw, while a signature that does not match, or any verify error, returns false.
bool Certificate::verify(DigestKind aDigest, BytesView aData, BytesView aSignature) const {
  detail::ErrorQueueScope errors;
  EVP_PKEY* publicKey = X509_get0_pubkey(impl().certificate.get());
  detail::EvpMdCtxPtr context(EVP_MD_CTX_new());
  EVP_PKEY_CTX* keyContext = nullptr;  // owned by context
  if (!publicKey || !context ||
      EVP_DigestVerifyInit(context.get(), &keyContext, detail::evpDigest(aDigest), nullptr, publicKey) != 1 ||
      (EVP_PKEY_is_a(publicKey, "RSA") && EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) != 1))
    detail::throwCrypto(CryptoErrorKind::Internal, "falha ao preparar a verificação", errors);
  return EVP_DigestVerify(context.get(), ubytes(aSignature), aSignature.size(), ubytes(aData), aData.size()) == 1;
}

X509* Certificate::x509() const { return impl_ ? impl_->certificate.get() : nullptr; }

// The in-memory key comes first, then the backend's current key, which may be null. sign turns
// that null into NoPrivateKey, and isPrivateKeyValid treats it as valid.
EVP_PKEY* Certificate::privateKey() const {
  if (!impl_)
    return nullptr;
  return impl_->key ? impl_->key.get() : (impl_->backend ? impl_->backend->key() : nullptr);
}

// Two empty certificates are equal, and an empty one never equals a loaded one. Otherwise the DER
// alone decides, so copies with and without a key compare equal; CertStore::add relies on this to
// find an entry after writing it.
bool operator==(const Certificate& aLeft, const Certificate& aRight) {
  if (!aLeft.impl_ || !aRight.impl_)
    return !aLeft.impl_ && !aRight.impl_;
  return aLeft.impl_->der == aRight.impl_->der;
}

// A common name containing a comma is quoted, so "X, Y" becomes CN="X, Y". The other parts go in
// as they are (empty when absent), followed by the serial in hexadecimal.
String IdentityText(const Certificate& aCertificate) {
  String commonName = aCertificate.subject(NamePart::CommonName);
  if (commonName.find(u',') != String::npos)
    commonName = u"\"" + commonName + u"\"";
  return Format(u"CN=%s, OU=%s, O=%s, C=%s, S=%s, L=%s, E=%s, SE=%s",
                {commonName, aCertificate.subject(NamePart::OrganizationalUnit),
                 aCertificate.subject(NamePart::Organization), aCertificate.subject(NamePart::Country),
                 aCertificate.subject(NamePart::StateOrProvince), aCertificate.subject(NamePart::Locality),
                 aCertificate.subject(NamePart::EmailAddress),
                 BytesToHexString(aCertificate.serialNumber())});
}

} // namespace nvs::platform::crypto
