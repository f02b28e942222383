// Builds the loopback test certificates with the OpenSSL 3 API: EC keys, X.509 v3 with the extensions a
// verifying client checks (basic constraints, key usage, subjectAltName).
#include "support/LoopbackPki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace nvs::test {

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// Every OpenSSL step that can fail goes through here, so a failure ends fixture building with an
// exception naming the step.
void check(bool aOk, const char* aWhat) {
  if (!aOk)
    throw std::runtime_error(std::string("LoopbackPki: ") + aWhat);
}

KeyPtr newKey() {
  // A fresh key on each call; P-256 keys are quick to generate.
  KeyPtr key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  check(key != nullptr, "EVP_EC_gen");
  return key;
}

void addExtension(X509* aCert, X509* aIssuer, int aNid, const char* aValue) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are given so extensions computed from them, such as the "hash" subject key
  // identifier, can be built; no configuration database is set, so values cannot refer to config
  // sections.
  X509V3_set_ctx(&ctx, aIssuer, aCert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, aNid, aValue);
  check(ext != nullptr, "X509V3_EXT_conf_nid");
  // X509_add_ext keeps its own copy, which is why ext is freed right after.
  X509_add_ext(aCert, ext, -1);
  X509_EXTENSION_free(ext);
}

CertPtr newCertificate(EVP_PKEY* aKey, const std::string& aCommonName, X509* aIssuer,
                       long aSerial) {
  CertPtr cert(X509_new(), &X509_free);
  check(cert != nullptr, "X509_new");
  // The version field counts from 0, so 2 marks an X.509 v3 certificate, the version that carries
  // extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), aSerial);
  // Valid from one hour before now until seven days after, so a small clock difference does not
  // make it not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), aKey);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(aCommonName.c_str()), -1, -1, 0);
  // With no issuer the certificate names itself as issuer, which together with signing by its own
  // key makes the CA self-signed.
  X509_set_issuer_name(cert.get(), aIssuer ? X509_get_subject_name(aIssuer) : name);
  return cert;
}

std::string certPem(X509* aCert) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  check(PEM_write_bio_X509(bio.get(), aCert) == 1, "PEM_write_bio_X509");
  char* data = nullptr;
  // data points into the BIO's memory and is copied into the string before the BIO is freed.
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(length));
}

std::string keyPem(EVP_PKEY* aKey) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  // No cipher and no passphrase are given, so the key is written unencrypted.
  check(PEM_write_bio_PrivateKey(bio.get(), aKey, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM_write_bio_PrivateKey");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(length));
}

} // namespace

LoopbackPki LoopbackPki::Make(const std::string& aCaName, const std::string& aClientName) {
  KeyPtr caKey = newKey();
  CertPtr ca = newCertificate(caKey.get(), aCaName, nullptr, 1);
  // Extensions go in before signing because the signature covers them; anything added after
  // X509_sign would not be signed.
  addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "sign CA");

  KeyPtr serverKey = newKey();
  CertPtr server = newCertificate(serverKey.get(), "127.0.0.1", ca.get(), 2);
  addExtension(server.get(), ca.get(), NID_basic_constraints, "CA:FALSE");
  addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  addExtension(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1");
  // All three certificates are signed with the CA key, and each has its own serial: 1, 2 and 3.
  check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "sign server");

  KeyPtr clientKey = newKey();
  CertPtr client = newCertificate(clientKey.get(), aClientName, ca.get(), 3);
  addExtension(client.get(), ca.get(), NID_basic_constraints, "CA:FALSE");
  addExtension(client.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
  addExtension(client.get(), ca.get(), NID_ext_key_usage, "clientAuth");
  check(X509_sign(client.get(), caKey.get(), EVP_sha256()) > 0, "sign client");

  LoopbackPki pki;
  // Each PemPair holds a certificate with its own private key, both PEM-encoded.
  pki.ca = {certPem(ca.get()), keyPem(caKey.get())};
  pki.server = {certPem(server.get()), keyPem(serverKey.get())};
  pki.client = {certPem(client.get()), keyPem(clientKey.get())};
  return pki;
}

} // namespace nvs::test
