// HTTPS POSTs per second with a client certificate to a loopback server. On a new connection each (the
// server closes after every reply): the request layer with the process trust shared between connections,
// the same with the trust filled again for every connection, and bare libcurl. On kept connections: SOAP
// posts through TnvsHttp next to bare libcurl reusing one connection, in the same loop, as a ratio.
#include "lib/transport/nvsHttp.h"
#include "platform/crypto/CertStore.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/Trust.h"
#include "platform/http/HttpTransport.h"
#include "support/LoopbackServer.h"
#include "support/TlsPeers.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>

namespace {

namespace crypto = nvs::platform::crypto;
namespace http = nvs::platform::http;

const std::string kBody(4096, 'x');  // about the size of a small SOAP envelope

// The peers: a CA trusted through a store folder, a server for 127.0.0.1 that demands a client certificate,
// once closing every connection after its reply and once keeping them.
struct Peers {
  nvs::test::TlsPeers tls;
  nvs::test::LoopbackServer loopback{tls.serverTls(tls.server())};
  nvs::test::LoopbackServer kept{tls.serverTls(tls.server())};

  Peers() {
    loopback.on("/soap", nvs::test::ScriptedReply::Ok("<ok/>", "text/xml"));
    kept.setKeepAlive(true);
    kept.on("/soap", nvs::test::ScriptedReply::Ok(
                         "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                         "<r xmlns=\"urn:bench\"><rResult><ok/></rResult></r></soap:Body></soap:Envelope>",
                         "application/soap+xml; charset=utf-8"));
  }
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

size_t discardBody(char*, size_t aSize, size_t aCount, void*) { return aSize * aCount; }

// Bare libcurl: one handle with the CA, the client certificate and the post, kept for every transfer when
// the caller keeps the object (then it reuses its connection), or made for one transfer.
class BareCurl {
public:
  explicit BareCurl(const std::string& aUrl)
      : ca_(peers().tls.pki().ca().pem()), certificate_(peers().tls.client().pem()),
        key_(peers().tls.client().privateKeyPem().view()), url_(aUrl), curl_(curl_easy_init()) {
    curl_blob caBlob = blob(ca_), certBlob = blob(certificate_), keyBlob = blob(key_);
    curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, kBody.data());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(kBody.size()));
    curl_easy_setopt(curl_, CURLOPT_CAINFO_BLOB, &caBlob);
    curl_easy_setopt(curl_, CURLOPT_SSLCERT_BLOB, &certBlob);
    curl_easy_setopt(curl_, CURLOPT_SSLKEY_BLOB, &keyBlob);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &discardBody);
  }
  ~BareCurl() { curl_easy_cleanup(curl_); }
  BareCurl(const BareCurl&) = delete;
  BareCurl& operator=(const BareCurl&) = delete;

  void post() {
    const CURLcode code = curl_easy_perform(curl_);
    if (code != CURLE_OK)
      throw std::runtime_error(curl_easy_strerror(code));
  }

private:
  static curl_blob blob(const std::string& aText) {
    return curl_blob{const_cast<char*>(aText.data()), aText.size(), CURL_BLOB_COPY};
  }

  std::string ca_;
  std::string certificate_;
  std::string key_;
  std::string url_;
  CURL* curl_;
};

void BM_BareCurlNewConnection(benchmark::State& aState) {
  const std::string url = peers().loopback.url("/soap");
  for (auto _ : aState)
    BareCurl(url).post();
  aState.SetItemsProcessed(aState.iterations());
}

// The front end as the service engine drives it: the company's PFX, the process trust following the ROOT
// folder, a SOAP post through the WinInet-style stack with the result extracted.
void preparePosts(nvs::TnvsHttp& aHttp) {
  aHttp.SetFilePathCertificate(nvs::Utf8ToString((peers().tls.store() / "cliente.pfx").string()));
  aHttp.SetPasswordCertificate(u"senha");
  aHttp.SetURL(nvs::Utf8ToString(peers().kept.url("/soap")));
  aHttp.SetSoapAction(u"urn:bench/r");
  aHttp.SetTargetNamespace(u"urn:bench");
  aHttp.SetResultTag(u"rResult");
  aHttp.SetEncoding(u"UTF-8");
}

void postThrough(nvs::TnvsHttp& aHttp, const nvs::String& aEnvelope) {
  const nvs::String result = aHttp.Post(aEnvelope);
  if (result.find(u"<ok") != 0)
    throw std::runtime_error("unexpected result: " + nvs::StringToUtf8(result));
}

// One post each way per iteration, in turn, so that a noisy machine weighs on both sides alike; the
// counters give each side's time per post and the ratio of ours to bare libcurl reusing its connection.
template <typename Post>
void againstCurlReusingItsConnection(benchmark::State& aState, Post aPost) {
  BareCurl curl(peers().kept.url("/soap"));
  aPost();  // the handshakes are not what is measured
  curl.post();
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{}, bare{};
  for (auto _ : aState) {
    const auto start = Clock::now();
    aPost();
    const auto middle = Clock::now();
    curl.post();
    ours += middle - start;
    bare += Clock::now() - middle;
  }
  const double posts = static_cast<double>(aState.iterations());
  const auto us = [posts](Clock::duration aTime) {
    return std::chrono::duration<double, std::micro>(aTime).count() / posts;
  };
  aState.counters["ours_us"] = us(ours);
  aState.counters["curl_reusing_us"] = us(bare);
  aState.counters["ours_posts_per_s"] = 1e6 / us(ours);
  aState.counters["ratio"] = us(ours) / us(bare);
}

// SOAP posts through the front end, as the service engine makes them.
void BM_TnvsHttpAgainstCurlReusingItsConnection(benchmark::State& aState) {
  crypto::initializeCrypto();
  crypto::setCertStoreRoot(peers().tls.store().path());
  peers().tls.installTrust();
  const nvs::String envelope = nvs::Utf8ToString(kBody);
  {
    nvs::TnvsHttp http;
    preparePosts(http);
    againstCurlReusingItsConnection(aState, [&] { postThrough(http, envelope); });
  }
  http::SetTrustStoreFiller(nullptr);
  crypto::setCertStoreRoot({});
}

// The same post through the request layer's session alone: what the front end adds shows as the difference.
void BM_SessionAgainstCurlReusingItsConnection(benchmark::State& aState) {
  peers().tls.installTrust();
  http::Request request = soapPost();
  request.url = peers().kept.url("/soap");
  {
    http::Session session;
    againstCurlReusingItsConnection(aState, [&] {
      if (session.Perform(request).status != 200)
        throw std::runtime_error("unexpected status");
    });
  }
  http::SetTrustStoreFiller(nullptr);
}

BENCHMARK(BM_PerformSharedTrust)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PerformFilledTrust)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareCurlNewConnection)->Unit(benchmark::kMillisecond)->UseRealTime();
// Repeated, so that the spread of the ratio on a shared machine shows next to its median.
BENCHMARK(BM_SessionAgainstCurlReusingItsConnection)
    ->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TnvsHttpAgainstCurlReusingItsConnection)
    ->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
