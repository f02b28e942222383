// STAND-IN: test certificates for the SMTP tests until the shared PKI helper is on main.
// EC keys keep generation fast under the sanitizers; each call gives an unrelated CA.
#include "support/SmtpTestCerts.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace nvs::test {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// Turns any failed OpenSSL step into an exception naming that step, so a broken certificate setup
// stops the test at once.
void check(bool aOk, const char* aWhat) {
  if (!aOk)
    throw std::runtime_error(std::string("test PKI: ") + aWhat);
}

// A new P-256 key pair on each call; a null result from EVP_EC_gen throws.
KeyPtr makeKey() {
  KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  check(key != nullptr, "EC key generation");
  return key;
}

// Builds the extension from its configuration text with aIssuer as issuer and aCert as subject in
// the context, which the "hash" subject key identifier needs in order to read the certificate's
// public key; X509_add_ext appends a copy, so the local extension is freed afterwards.
void addExtension(X509* aCert, X509* aIssuer, int aNid, const char* aValue) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, aIssuer, aCert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, aNid, aValue);
  check(ext != nullptr, "extension");
  X509_add_ext(aCert, ext, -1);
  X509_EXTENSION_free(ext);
}

CertPtr makeCert(EVP_PKEY* aKey, const char* aCommonName, X509* aIssuer, EVP_PKEY* aIssuerKey, long aSerial) {
  CertPtr cert(X509_new(), X509_free);
  check(cert != nullptr, "X509_new");
  // The value 2 means X.509 version 3, which the extensions added below require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), aSerial);
  // Valid from an hour before now until a day after, so small clock differences between the test
  // and the server do not reject it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), aKey);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(aCommonName),
                             -1, -1, 0);
  X509* issuer = aIssuer ? aIssuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer));
  if (aIssuer == nullptr) {
    addExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert.get(), issuer, NID_basic_constraints, "CA:FALSE");
    addExtension(cert.get(), issuer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    addExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
  }
  addExtension(cert.get(), issuer, NID_subject_key_identifier, "hash");
  // X509_sign returns the signature length, so only a positive value counts as success.
  check(X509_sign(cert.get(), aIssuerKey ? aIssuerKey : aKey, EVP_sha256()) > 0, "X509_sign");
  return cert;
}

// Writes into a memory BIO whose buffer BIO_get_mem_data exposes, and copies it into the string
// before the BIO is freed.
std::string certPem(X509* aCert) {
  std::unique_ptr<BIO, decltype(&BIO_free_all)> bio(BIO_new(BIO_s_mem()), BIO_free_all);
  PEM_write_bio_X509(bio.get(), aCert);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string keyPem(EVP_PKEY* aKey) {
  std::unique_ptr<BIO, decltype(&BIO_free_all)> bio(BIO_new(BIO_s_mem()), BIO_free_all);
  // No cipher and no passphrase, so the key PEM is written unencrypted and can be loaded directly.
  PEM_write_bio_PrivateKey(bio.get(), aKey, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

} // namespace

// Builds a CA with serial 1 and then a server certificate with serial 2 issued and signed by that
// CA.
SmtpTestPki MakeSmtpTestPki() {
  const KeyPtr caKey = makeKey();
  // Each CA has a name of its own, so that another test CA is plainly not the issuer.
  unsigned char tag[6];
  // Six random bytes become twelve hex digits in the CA's common name, for example "SMTP Test CA
  // 0a1b2c3d4e5f".
  RAND_bytes(tag, sizeof tag);
  char caName[64];
  std::snprintf(caName, sizeof caName, "SMTP Test CA %02x%02x%02x%02x%02x%02x", tag[0], tag[1], tag[2],
                tag[3], tag[4], tag[5]);
  const CertPtr ca = makeCert(caKey.get(), caName, nullptr, nullptr, 1);
  const KeyPtr serverKey = makeKey();
  const CertPtr server = makeCert(serverKey.get(), "localhost", ca.get(), caKey.get(), 2);
  // The order matches the fields of SmtpTestPki: CA certificate, server certificate, then server
  // key.
  return {certPem(ca.get()), certPem(server.get()), keyPem(serverKey.get())};
}

} // namespace nvs::test
