// The test PKI over the OpenSSL API, so tests depend on no command-line tool.
// Keys are RSA 2048 (what the system's users hold); each certificate gets its own key.
#include "support/TestPki.h"

#include "platform/crypto/Crypto.h"
#include "platform/crypto/detail/CertificateFactory.h"
#include "platform/crypto/detail/handles.h"
#include "support/TempDir.h"

#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace nvs::test {

namespace crypto = platform::crypto;
namespace detail = platform::crypto::detail;

namespace {

// Turns any failed OpenSSL step into a runtime_error naming that step; nothing from OpenSSL's
// error queue is added.
void check(bool aOk, const char* aWhat) {
  if (!aOk)
    throw std::runtime_error(std::string("TestPki: ") + aWhat + " failed");
}

detail::EvpPkeyPtr newKey() {
  detail::EvpPkeyPtr key(EVP_RSA_gen(2048));
  check(key != nullptr, "RSA key generation");
  return key;
}

// Entries are appended in call order as separate RDNs at the end of the name (position -1, set 0).
// The name therefore reads country, state, locality, organization, unit, common name, e-mail,
// whatever order the fields are declared in.
detail::X509NamePtr makeName(const SubjectFields& aFields) {
  detail::X509NamePtr name(X509_NAME_new());
  check(name != nullptr, "X509_NAME_new");
  auto add = [&](int aNid, const std::string& aValue) {
    // An empty field is skipped, so it never appears in the name as an empty attribute.
    if (aValue.empty())
      return;
    check(X509_NAME_add_entry_by_NID(name.get(), aNid, MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(aValue.data()),
                                     static_cast<int>(aValue.size()), -1, 0),
          "subject attribute");
  };
  add(NID_countryName, aFields.country);
  add(NID_stateOrProvinceName, aFields.state);
  add(NID_localityName, aFields.locality);
  add(NID_organizationName, aFields.organization);
  add(NID_organizationalUnitName, aFields.organizationalUnit);
  add(NID_commonName, aFields.commonName);
  add(NID_pkcs9_emailAddress, aFields.email);
  return name;
}

// aSerial is taken by value so an empty one can be filled locally. BN_bin2bn reads the bytes as an
// unsigned big-endian number.
void setSerial(X509* aCertificate, Bytes aSerial) {
  if (aSerial.empty()) {
    aSerial.assign(8, '\0');
    check(RAND_bytes(reinterpret_cast<unsigned char*>(aSerial.data()), 8) == 1, "RAND_bytes");
    // Clearing the top bit keeps the DER integer positive, and setting 0x10 keeps the first byte
    // nonzero, so the serial keeps all 8 bytes. Example: a random first byte 0xE3 becomes (0xE3 &
    // 0x7F) | 0x10 = 0x73.
    aSerial[0] = static_cast<char>((aSerial[0] & 0x7F) | 0x10);
  }
  detail::BignumPtr number(
      BN_bin2bn(reinterpret_cast<const unsigned char*>(aSerial.data()), static_cast<int>(aSerial.size()), nullptr));
  check(number != nullptr, "BN_bin2bn");
  detail::Asn1IntegerPtr serial(BN_to_ASN1_INTEGER(number.get(), nullptr));
  check(serial && X509_set_serialNumber(aCertificate, serial.get()), "serial number");
}

void setValidity(X509* aCertificate, std::chrono::system_clock::time_point aFrom,
                 std::chrono::system_clock::time_point aTo) {
  // to_time_t drops sub-second precision, so the dates are stored in whole seconds.
  check(ASN1_TIME_set(X509_getm_notBefore(aCertificate), std::chrono::system_clock::to_time_t(aFrom)) != nullptr,
        "notBefore");
  check(ASN1_TIME_set(X509_getm_notAfter(aCertificate), std::chrono::system_clock::to_time_t(aTo)) != nullptr,
        "notAfter");
}

void addExtension(X509* aCertificate, X509* aIssuer, int aNid, const std::string& aValue) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Passing the issuer and subject certificates lets values such as "hash" and "keyid:always" be
  // computed from their keys. With nodb, no configuration database is available for the value
  // strings.
  X509V3_set_ctx(&context, aIssuer, aCertificate, nullptr, nullptr, 0);
  detail::X509ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, aNid, aValue.c_str()));
  check(extension && X509_add_ext(aCertificate, extension.get(), -1), "extension");
}

detail::X509Ptr newCertificate(const X509_NAME* aSubject, EVP_PKEY* aKey, const Bytes& aSerial,
                               std::chrono::system_clock::time_point aFrom,
                               std::chrono::system_clock::time_point aTo) {
  detail::X509Ptr certificate(X509_new());
  // Version value 2 is X.509 v3, which extensions require. The issuer name is left to the caller.
  check(certificate && X509_set_version(certificate.get(), 2), "X509_new");
  setSerial(certificate.get(), aSerial);
  check(X509_set_subject_name(certificate.get(), aSubject) && X509_set_pubkey(certificate.get(), aKey), "subject");
  setValidity(certificate.get(), aFrom, aTo);
  return certificate;
}

} // namespace

TestPki::TestPki(const std::string& aCommonName) {
  crypto::initializeCrypto();
  const auto now = std::chrono::system_clock::now();
  detail::EvpPkeyPtr key = newKey();
  // The brace list fills SubjectFields in declaration order: common name, unit, organization,
  // country, state, locality, and an empty e-mail that is left out.
  detail::X509NamePtr name = makeName({aCommonName, "Testes", "FendraGovX", "BR", "SP", "Sao Paulo", ""});
  detail::X509Ptr certificate = newCertificate(name.get(), key.get(), {}, now - std::chrono::hours(24),
                                               now + std::chrono::hours(24 * 3650));
  check(X509_set_issuer_name(certificate.get(), name.get()), "issuer");
  // The CA is its own issuer, so its subject key identifier comes from its own key.
  addExtension(certificate.get(), certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(certificate.get(), certificate.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(certificate.get(), certificate.get(), NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers the name, dates and extensions added before
  // it.
  check(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "CA signature");
  // The certificate and key are moved into ca_, which leaves the local pointers empty.
  ca_ = crypto::CertificateFactory::adopt(std::move(certificate), std::move(key));
}

crypto::Certificate TestPki::issue(const CertificateOptions& aOptions) const {
  const auto now = std::chrono::system_clock::now();
  // A time_point equal to the epoch counts as unset, so the defaults apply: from 24 hours ago to
  // 365 days from now.
  const auto from = aOptions.notBefore == std::chrono::system_clock::time_point{} ? now - std::chrono::hours(24)
                                                                                  : aOptions.notBefore;
  const auto to = aOptions.notAfter == std::chrono::system_clock::time_point{} ? now + std::chrono::hours(24 * 365)
                                                                               : aOptions.notAfter;
  detail::EvpPkeyPtr key;
  if (aOptions.ownKey) {
    key = newKey();
  } else {
    // The lock makes the lazy creation happen once across threads. The holder comes from a
    // recursive issue() with default options, so ownKey is true and the recursion never takes this
    // lock again. upRef lets the holder and the new certificate share one key.
    std::lock_guard guard(sharedKeyLock_);
    if (sharedKeyHolder_.isEmpty())
      sharedKeyHolder_ = issue(SubjectFields{"chave compartilhada", "", "", "", "", "", ""});
    key = detail::upRef(sharedKeyHolder_.privateKey());
  }
  detail::X509NamePtr name = makeName(aOptions.subject);
  detail::X509Ptr certificate = newCertificate(name.get(), key.get(), aOptions.serial, from, to);
  // The issuer name is copied from the CA's subject. Passing ca_ as the issuer lets keyid:always
  // copy the CA's subject key identifier.
  check(X509_set_issuer_name(certificate.get(), X509_get_subject_name(ca_.x509())), "issuer");
  addExtension(certificate.get(), ca_.x509(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(certificate.get(), ca_.x509(), NID_key_usage, "critical,digitalSignature,keyEncipherment,nonRepudiation");
  addExtension(certificate.get(), ca_.x509(), NID_ext_key_usage, aOptions.serverAuth ? "serverAuth" : "clientAuth,emailProtection");
  addExtension(certificate.get(), ca_.x509(), NID_authority_key_identifier, "keyid:always");
  std::string alternatives;
  for (const std::string& ip : aOptions.ipAddresses)
    alternatives += (alternatives.empty() ? "IP:" : ",IP:") + ip;
  for (const std::string& dns : aOptions.dnsNames)
    alternatives += (alternatives.empty() ? "DNS:" : ",DNS:") + dns;
  // With neither list set, no subjectAltName extension is added at all.
  if (!alternatives.empty())
    addExtension(certificate.get(), ca_.x509(), NID_subject_alt_name, alternatives);
  check(X509_sign(certificate.get(), ca_.privateKey(), EVP_sha256()) > 0, "signature");
  // The CA is attached as the certificate's chain.
  return crypto::CertificateFactory::adopt(std::move(certificate), std::move(key), {ca_});
}

crypto::Certificate TestPki::issue(const SubjectFields& aSubject) const {
  CertificateOptions options;
  options.subject = aSubject;
  return issue(options);
}

crypto::Certificate TestPki::serverCertificate() const {
  CertificateOptions options;
  options.subject.commonName = "127.0.0.1";
  options.subject.organization = "FendraGovX";
  options.subject.country = "BR";
  options.ipAddresses = {"127.0.0.1"};
  options.dnsNames = {"localhost"};
  options.serverAuth = true;
  return issue(options);
}

void TestPki::writePfx(const std::filesystem::path& aPath, const crypto::Certificate& aCertificate,
                       const std::string& aPassword, crypto::Pkcs12Encryption aEncryption) {
  // The password is wrapped as SecretBytes before the PKCS#12 export.
  WriteFileBytes(aPath, aCertificate.toPkcs12(crypto::SecretBytes(aPassword), aEncryption));
}

void TestPki::writePem(const std::filesystem::path& aPath, const crypto::Certificate& aCertificate, bool aWithKey) {
  Bytes text = aCertificate.pem();
  if (aWithKey)
    text += aCertificate.privateKeyPem().view();
  WriteFileBytes(aPath, text);
}

std::filesystem::path TestPki::trustIn(const std::filesystem::path& aStoreRoot) const {
  std::filesystem::create_directories(aStoreRoot / "ROOT");
  // The file is named after the CA thumbprint, so trusting the same CA again overwrites one file
  // instead of adding another.
  const std::filesystem::path file = aStoreRoot / "ROOT" / (StringToUtf8(ca_.thumbprint()) + ".pem");
  writePem(file, ca_);
  return file;
}

} // namespace nvs::test
