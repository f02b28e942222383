// HTTPS POSTs per second with a client certificate to a loopback server, each on a new connection (the server
// closes after every reply): the request layer with the process trust shared between connections, the same
// with the trust filled again for every connection, and bare libcurl, so that our cost shows as a ratio.
#include "platform/crypto/Trust.h"
#include "platform/http/HttpTransport.h"
#include "support/LoopbackServer.h"
#include "support/TlsPeers.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

namespace crypto = nvs::platform::crypto;
namespace http = nvs::platform::http;

const std::string kBody(4096, 'x');  // about the size of a small SOAP envelope

// The peers: a CA trusted through a store folder, a server for 127.0.0.1 that demands a client certificate.
struct Peers {
  nvs::test::TlsPeers tls;
  nvs::test::LoopbackServer loopback{tls.serverTls(tls.server())};

  Peers() { loopback.on("/soap", nvs::test::ScriptedReply::Ok("<ok/>", "text/xml")); }
};

Peers& peers() {
  static Peers instance;
  return instance;
}

http::Request soapPost() {
  http::Request request;
  request.method = "POST";
  request.url = peers().loopback.url("/soap");
  request.headers = {{"Content-Type", "application/soap+xml; charset=utf-8"}};
  request.body = kBody;
  request.clientCertificate.certificate = peers().tls.client().pem();
  request.clientCertificate.privateKey = std::string(peers().tls.client().privateKeyPem().view());
  return request;
}

void fillTrust(void* aStore) {
  crypto::addTrustAnchors(static_cast<X509_STORE*>(aStore), peers().tls.store().path());
}

void runPosts(benchmark::State& aState) {
  const http::Request request = soapPost();
  for (auto _ : aState) {
    http::Response response = http::Perform(request);
    if (response.status != 200)
      throw std::runtime_error("unexpected status");
  }
  aState.SetItemsProcessed(aState.iterations());
}

// As the library runs: one store for the process, shared by every connection.
void BM_PerformSharedTrust(benchmark::State& aState) {
  peers().tls.installTrust();
  runPosts(aState);
  http::SetTrustStoreFiller(nullptr);
}

// The store filled again for every connection (what a request with anchors of its own still costs).
void BM_PerformFilledTrust(benchmark::State& aState) {
  http::SetTrustStoreFiller(fillTrust);
  runPosts(aState);
  http::SetTrustStoreFiller(nullptr);
}

void BM_BareCurlNewConnection(benchmark::State& aState) {
  const std::string ca = peers().tls.pki().ca().pem();
  const std::string cert = peers().tls.client().pem();
  const std::string key(peers().tls.client().privateKeyPem().view());
  const std::string url = peers().loopback.url("/soap");
  auto blob = [](const std::string& aText) {
    return curl_blob{const_cast<char*>(aText.data()), aText.size(), CURL_BLOB_COPY};
  };
  for (auto _ : aState) {
    CURL* curl = curl_easy_init();
    curl_blob caBlob = blob(ca), certBlob = blob(cert), keyBlob = blob(key);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, kBody.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(kBody.size()));
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &caBlob);
    curl_easy_setopt(curl, CURLOPT_SSLCERT_BLOB, &certBlob);
    curl_easy_setopt(curl, CURLOPT_SSLKEY_BLOB, &keyBlob);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t aSize, size_t aCount, void*) { return aSize * aCount; });
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK)
      throw std::runtime_error(curl_easy_strerror(code));
  }
  aState.SetItemsProcessed(aState.iterations());
}

BENCHMARK(BM_PerformSharedTrust)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PerformFilledTrust)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareCurlNewConnection)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
