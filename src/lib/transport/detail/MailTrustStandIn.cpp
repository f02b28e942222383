// STAND-IN: the trust anchors of the e-mail sender until the crypto layer's trust provider is on main.
// A process-wide PEM text guarded by a lock: the sender reads it at each connect.
#include "lib/transport/detail/MailTrustStandIn.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>

namespace nvs::transport_detail {
namespace {

struct Anchors {
  std::mutex lock;
  std::string pem;
};

Anchors& anchors() {
  static Anchors value;
  return value;
}

} // namespace

void SetMailTrustAnchorsPem(std::string aPem) {
  Anchors& a = anchors();
  const std::lock_guard<std::mutex> hold(a.lock);
  a.pem = std::move(aPem);
}

platform::smtp::TrustSetup MailTrust() {
  std::string pem;
  {
    Anchors& a = anchors();
    const std::lock_guard<std::mutex> hold(a.lock);
    pem = a.pem;
  }
  return [pem](x509_store_st* aStore) {
    if (pem.empty())
      return;
    const std::unique_ptr<BIO, decltype(&BIO_free_all)> bio(BIO_new_mem_buf(pem.data(), int(pem.size())),
                                                            BIO_free_all);
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
      X509_STORE_add_cert(aStore, cert); // the store takes its own reference
      X509_free(cert);
    }
  };
}

} // namespace nvs::transport_detail
