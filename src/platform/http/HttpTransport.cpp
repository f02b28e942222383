// The HTTP request layer over libcurl (OpenSSL): one easy handle per request, owned together with every
// list and buffer it points to, and failures classified into a small set of kinds.
#include "platform/http/HttpTransport.h"

#include "platform/http/detail/handles.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>

namespace nvs::platform::http {

namespace {

using detail::CurlMimePtr;
using detail::CurlPtr;
using detail::CurlSlistPtr;

void ensureCurlInitialised() {
  // libcurl >= 7.84 makes this thread-safe; the static makes it once per process.
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK)
    throw HttpError(ErrorKind::Other, init, curl_easy_strerror(init), 0, false);
}

std::mutex& trustLock() {
  static std::mutex lock;
  return lock;
}

TrustStoreFiller& trustFiller() {
  static TrustStoreFiller filler;
  return filler;
}

TrustStoreFiller currentTrustFiller() {
  std::lock_guard guard(trustLock());
  return trustFiller();
}

std::string lowerAscii(std::string_view aText) {
  std::string out(aText);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

std::string trimmed(std::string_view aText) {
  const auto first = aText.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos)
    return {};
  const auto last = aText.find_last_not_of(" \t\r\n");
  return std::string(aText.substr(first, last - first + 1));
}

// Everything the C callbacks touch during one transfer. Exceptions raised inside a callback are parked
// here and rethrown once curl_easy_perform has returned: they must never unwind through libcurl.
struct Transfer {
  Response response;
  BodySink* sink = nullptr;
  std::exception_ptr failure;
  // What fills the verify store: the process-wide trust, then the request's own anchors.
  TrustStoreFiller trustFiller;
  BodySource* source = nullptr;
  Bytes anchorsPem;
  std::string anchorsFile;
  bool verifyPeer = false;
  std::function<bool(void* aSslContext)> installClient;
  // The inactivity timer: the last time a byte moved either way, or the connection was still being made.
  CURL* handle = nullptr;
  bool overTls = false;
  std::chrono::milliseconds inactivity{0};
  std::chrono::steady_clock::time_point lastActivity;
  curl_off_t lastDownloaded = 0;
  curl_off_t lastUploaded = 0;
  bool inactive = false;
  // The reply so far, headers and body, against its ceiling.
  uint64_t received = 0;
  uint64_t ceiling = 0;
  bool tooLarge = false;
};

// Counts reply bytes; false once they pass the ceiling, which the caller turns into a stop of the transfer.
bool withinCeiling(Transfer& aTransfer, size_t aLength) {
  aTransfer.received += aLength;
  if (aTransfer.received <= aTransfer.ceiling)
    return true;
  aTransfer.tooLarge = true;
  return false;
}

std::atomic<uint64_t>& replyCeiling() {
  static std::atomic<uint64_t> ceiling{kDefaultReplyCeiling};
  return ceiling;
}

// Whether the connection (with its TLS handshake) is up; until then the connect time-out is in charge.
bool connected(const Transfer& aTransfer) {
  curl_off_t elapsed = 0;
  const CURLINFO info = aTransfer.overTls ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T;
  return curl_easy_getinfo(aTransfer.handle, info, &elapsed) == CURLE_OK && elapsed > 0;
}

// libcurl calls this about once a second, and whenever data moves. Its low-speed check averages over
// several seconds, so a small upload would keep a silent server's connection alive well past the limit.
int onProgress(void* aUser, curl_off_t, curl_off_t aDownloaded, curl_off_t, curl_off_t aUploaded) {
  auto* transfer = static_cast<Transfer*>(aUser);
  const auto now = std::chrono::steady_clock::now();
  if (aDownloaded != transfer->lastDownloaded || aUploaded != transfer->lastUploaded || !connected(*transfer)) {
    transfer->lastDownloaded = aDownloaded;
    transfer->lastUploaded = aUploaded;
    transfer->lastActivity = now;
    return 0;
  }
  if (now - transfer->lastActivity < transfer->inactivity)
    return 0;
  transfer->inactive = true;
  return 1;  // aborts the transfer
}

size_t onBody(char* aData, size_t aSize, size_t aCount, void* aUser) {
  auto* transfer = static_cast<Transfer*>(aUser);
  const size_t length = aSize * aCount;
  if (!withinCeiling(*transfer, length))
    return 0;  // stops the transfer
  try {
    if (transfer->sink)
      transfer->sink->write(std::string_view(aData, length));
    else
      transfer->response.body.append(aData, length);
    return length;
  } catch (...) {  // C callback boundary: park the exception, make libcurl stop
    transfer->failure = std::current_exception();
    return 0;
  }
}

size_t onRead(char* aBuffer, size_t aSize, size_t aCount, void* aUser) {
  auto* transfer = static_cast<Transfer*>(aUser);
  try {
    return transfer->source->read(aBuffer, aSize * aCount);
  } catch (...) {  // C callback boundary: park the exception, make libcurl stop
    transfer->failure = std::current_exception();
    return CURL_READFUNC_ABORT;
  }
}

size_t onHeader(char* aData, size_t aSize, size_t aCount, void* aUser) {
  auto* transfer = static_cast<Transfer*>(aUser);
  const size_t length = aSize * aCount;
  if (!withinCeiling(*transfer, length))
    return 0;  // stops the transfer
  try {
    const std::string_view line(aData, length);
    if (line.substr(0, 5) == "HTTP/") {
      // A new status line (a redirect, or 100 Continue) starts a new response: only the last one counts.
      transfer->response.headers.clear();
      transfer->response.reason.clear();
      transfer->response.statusLine = trimmed(line);
      const auto codeStart = line.find(' ');
      if (codeStart != std::string_view::npos) {
        const auto reasonStart = line.find(' ', codeStart + 1);
        if (reasonStart != std::string_view::npos)
          transfer->response.reason = trimmed(line.substr(reasonStart + 1));
      }
      return length;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos)
      transfer->response.headers.emplace_back(std::string(line.substr(0, colon)),
                                              trimmed(line.substr(colon + 1)));
    return length;
  } catch (...) {  // C callback boundary
    transfer->failure = std::current_exception();
    return 0;
  }
}

// Adds PEM certificates to the verify store; returns false when the text holds something unreadable.
bool addPemAnchors(X509_STORE* aStore, const Bytes& aPem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(aPem.data(), static_cast<int>(aPem.size())),
                                                &BIO_free);
  if (!bio)
    return false;
  int added = 0;
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    // The store takes its own reference; ours is released at once.
    X509_STORE_add_cert(aStore, cert);
    X509_free(cert);
    ++added;
  }
  // The end of the PEM text leaves a "no start line" error behind; it is expected.
  ERR_clear_error();
  return added > 0;
}

// Called by libcurl after it has set up the TLS context and before the handshake.
CURLcode onSslContext(CURL*, void* aSslCtx, void* aUser) {
  auto* transfer = static_cast<Transfer*>(aUser);
  try {
    if (transfer->installClient && !transfer->installClient(aSslCtx)) {
      ERR_clear_error();
      return CURLE_SSL_CERTPROBLEM;
    }
    if (!transfer->verifyPeer)
      return CURLE_OK;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(aSslCtx));
    if (transfer->trustFiller) {
      transfer->trustFiller(store);
    } else {
      // OpenSSL's default verify paths, honouring SSL_CERT_FILE and SSL_CERT_DIR.
      X509_STORE_set_default_paths(store);
    }
    ERR_clear_error();
    if (!transfer->anchorsPem.empty() && !addPemAnchors(store, transfer->anchorsPem))
      return CURLE_SSL_CACERT_BADFILE;
    if (!transfer->anchorsFile.empty() && X509_STORE_load_file(store, transfer->anchorsFile.c_str()) != 1) {
      ERR_clear_error();
      return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
  } catch (...) {  // C callback boundary
    transfer->failure = std::current_exception();
    return CURLE_ABORTED_BY_CALLBACK;
  }
}

template <typename T>
void setOption(CURL* aCurl, CURLoption aOption, T aValue) {
  const CURLcode code = curl_easy_setopt(aCurl, aOption, aValue);
  if (code != CURLE_OK)
    throw HttpError(ErrorKind::Other, code, curl_easy_strerror(code), 0, false);
}

void setBlob(CURL* aCurl, CURLoption aOption, const Bytes& aBytes) {
  curl_blob blob{const_cast<char*>(aBytes.data()), aBytes.size(), CURL_BLOB_COPY};
  setOption(aCurl, aOption, &blob);
}

CurlSlistPtr buildHeaders(const HeaderList& aHeaders, const std::vector<std::string>& aOmitted) {
  CurlSlistPtr list;
  bool hasExpect = false;
  auto append = [&list](const std::string& aLine) {
    curl_slist* grown = curl_slist_append(list.get(), aLine.c_str());
    if (!grown)
      throw std::bad_alloc();
    list.release();  // curl_slist_append returned the same list, now one longer
    list.reset(grown);
  };
  for (const auto& [name, value] : aHeaders) {
    hasExpect = hasExpect || lowerAscii(name) == "expect";
    // libcurl sends "Name;" as a header with no value, and drops "Name:" (its way of removing a header).
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  // "Name:" with nothing after the colon is libcurl's way of leaving out a header of its own.
  for (const std::string& name : aOmitted)
    append(name + ":");
  // No "Expect: 100-continue" round trip before larger bodies unless the caller asks for it.
  if (!hasExpect)
    append("Expect:");
  return list;
}

void applyMethodAndBody(CURL* aCurl, const Request& aRequest, Transfer& aTransfer) {
  const std::string& method = aRequest.method;
  if (aRequest.bodySource && method != "GET" && method != "HEAD") {
    aTransfer.source = aRequest.bodySource;
    setOption(aCurl, CURLOPT_POST, 1L);
    setOption(aCurl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(aRequest.bodySource->size()));
    setOption(aCurl, CURLOPT_READFUNCTION, &onRead);
    setOption(aCurl, CURLOPT_READDATA, static_cast<void*>(&aTransfer));
    if (method != "POST")
      setOption(aCurl, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    setOption(aCurl, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    setOption(aCurl, CURLOPT_NOBODY, 1L);
  } else {
    if (method == "POST" || !aRequest.body.empty()) {
      // The request outlives the transfer, so libcurl may read the body in place.
      setOption(aCurl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(aRequest.body.size()));
      setOption(aCurl, CURLOPT_POSTFIELDS, aRequest.body.data());
    }
    if (method != "POST")
      setOption(aCurl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

void checkMime(CURLcode aCode) {
  if (aCode != CURLE_OK)
    throw HttpError(ErrorKind::Other, aCode, curl_easy_strerror(aCode), 0, false);
}

// The parts are copied into the MIME structure (curl_mime_data copies), which the caller keeps until the
// transfer is over; libcurl sets the multipart Content-Type with its boundary.
CurlMimePtr buildForm(CURL* aCurl, const std::vector<FormPart>& aParts) {
  CurlMimePtr mime(curl_mime_init(aCurl));
  if (!mime)
    throw std::bad_alloc();
  for (const FormPart& part : aParts) {
    curl_mimepart* added = curl_mime_addpart(mime.get());
    if (!added)
      throw std::bad_alloc();
    checkMime(curl_mime_name(added, part.name.c_str()));
    checkMime(curl_mime_data(added, part.data.data(), part.data.size()));
    if (part.fileName)
      checkMime(curl_mime_filename(added, part.fileName->c_str()));
    if (!part.contentType.empty())
      checkMime(curl_mime_type(added, part.contentType.c_str()));
  }
  return mime;
}

void applyTls(CURL* aCurl, const Request& aRequest, Transfer& aTransfer) {
  if (aRequest.maxTlsVersion == TlsVersion::Tls12)
    setOption(aCurl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_DEFAULT) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
  if (!aRequest.cipherList.empty())
    setOption(aCurl, CURLOPT_SSL_CIPHER_LIST, aRequest.cipherList.c_str());
  const TrustOptions& trust = aRequest.trust;
  setOption(aCurl, CURLOPT_SSL_VERIFYPEER, trust.verifyPeer ? 1L : 0L);
  setOption(aCurl, CURLOPT_SSL_VERIFYHOST, trust.verifyPeer ? 2L : 0L);
  if (trust.verifyPeer) {
    aTransfer.trustFiller = currentTrustFiller();
    aTransfer.anchorsPem = trust.extraAnchorsPem;
    aTransfer.anchorsFile = trust.extraCaFile;
    // The store is filled in onSslContext, from OpenSSL's default verify paths among others: the same
    // bundle libcurl would load itself, and loading it twice costs more than the handshake.
    setOption(aCurl, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    setOption(aCurl, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    // A store cached across transfers would carry one request's anchors into the next.
    setOption(aCurl, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  }
  const ClientCertificate& client = aRequest.clientCertificate;
  aTransfer.verifyPeer = trust.verifyPeer;
  aTransfer.installClient = client.installInContext;
  if (trust.verifyPeer || client.installInContext) {
    setOption(aCurl, CURLOPT_SSL_CTX_FUNCTION, &onSslContext);
    setOption(aCurl, CURLOPT_SSL_CTX_DATA, static_cast<void*>(&aTransfer));
  }
  if (!client.certificate.empty()) {
    setBlob(aCurl, CURLOPT_SSLCERT_BLOB, client.certificate);
    setOption(aCurl, CURLOPT_SSLCERTTYPE, client.certificateType.c_str());
    if (!client.privateKey.empty()) {
      setBlob(aCurl, CURLOPT_SSLKEY_BLOB, client.privateKey);
      setOption(aCurl, CURLOPT_SSLKEYTYPE, client.privateKeyType.c_str());
    }
    if (!client.password.empty())
      setOption(aCurl, CURLOPT_KEYPASSWD, client.password.c_str());
  }
}

ErrorKind classify(CURLcode aCode, bool aOverTls, const std::string& aDetail) {
  // Under TLS 1.3 a server that refuses the client certificate says so with an alert after the
  // handshake, which libcurl reports as a send or receive error.
  const bool tlsAlert = aOverTls && lowerAscii(aDetail).find("alert") != std::string::npos;
  switch (aCode) {
  case CURLE_URL_MALFORMAT:
    return ErrorKind::InvalidUrl;
  case CURLE_UNSUPPORTED_PROTOCOL:
    // libcurl also reports a reply without a status line (HTTP/0.9, refused since 7.66) this way.
    return aDetail.find("HTTP/0.9") != std::string::npos ? ErrorKind::BadResponse : ErrorKind::UnsupportedProtocol;
  case CURLE_COULDNT_RESOLVE_HOST:
  case CURLE_COULDNT_RESOLVE_PROXY:
    return ErrorKind::Resolve;
  case CURLE_COULDNT_CONNECT:
    return ErrorKind::Connect;
  case CURLE_OPERATION_TIMEDOUT:
    return ErrorKind::Timeout;
  case CURLE_SSL_CONNECT_ERROR:
  case CURLE_SSL_CIPHER:
    return ErrorKind::TlsHandshake;
  case CURLE_PEER_FAILED_VERIFICATION:
    return ErrorKind::PeerUntrusted;
  case CURLE_SSL_CERTPROBLEM:
    return ErrorKind::ClientCertificate;
  case CURLE_SEND_ERROR:
    return tlsAlert ? ErrorKind::TlsHandshake : ErrorKind::SendFailed;
  case CURLE_RECV_ERROR:
    return tlsAlert ? ErrorKind::TlsHandshake : ErrorKind::ReceiveFailed;
  case CURLE_PARTIAL_FILE:
    return ErrorKind::ReceiveFailed;
  case CURLE_WEIRD_SERVER_REPLY:
  case CURLE_GOT_NOTHING:
    return ErrorKind::BadResponse;
  case CURLE_TOO_MANY_REDIRECTS:
    return ErrorKind::TooManyRedirects;
  case CURLE_FILESIZE_EXCEEDED:
    return ErrorKind::ReplyTooLarge;
  default:
    return ErrorKind::Other;
  }
}

std::string describeKind(ErrorKind aKind) {
  switch (aKind) {
  case ErrorKind::InvalidUrl: return "invalid URL";
  case ErrorKind::UnsupportedProtocol: return "unsupported protocol";
  case ErrorKind::Resolve: return "host not resolved";
  case ErrorKind::Connect: return "connection failed";
  case ErrorKind::Timeout: return "timed out";
  case ErrorKind::TlsHandshake: return "TLS handshake failed";
  case ErrorKind::PeerUntrusted: return "server certificate not trusted";
  case ErrorKind::ClientCertificate: return "client certificate unusable";
  case ErrorKind::SendFailed: return "send failed";
  case ErrorKind::ReceiveFailed: return "receive failed";
  case ErrorKind::BadResponse: return "bad response";
  case ErrorKind::TooManyRedirects: return "too many redirects";
  case ErrorKind::ReplyTooLarge: return "reply too large";
  case ErrorKind::Other: return "transfer failed";
  }
  return "transfer failed";
}

Response performWith(const Request& aRequest, BodySink* aSink) {
  ensureCurlInitialised();
  // Checked here as well as by libcurl's protocol list, so that the failure is the same for every scheme.
  if (HttpScheme(aRequest.url).empty())
    throw HttpError(ErrorKind::UnsupportedProtocol, CURLE_UNSUPPORTED_PROTOCOL, "only http and https are allowed",
                    0, false);
  CurlPtr curl(curl_easy_init());
  if (!curl)
    throw HttpError(ErrorKind::Other, CURLE_FAILED_INIT, "curl_easy_init failed", 0, false);
  CURL* handle = curl.get();
  Transfer transfer;
  transfer.sink = aSink;
  transfer.ceiling = aRequest.maxReplyBytes > 0 ? aRequest.maxReplyBytes : ReplyCeiling();
  char errorBuffer[CURL_ERROR_SIZE] = {};

  setOption(handle, CURLOPT_ERRORBUFFER, errorBuffer);
  setOption(handle, CURLOPT_NOSIGNAL, 1L);  // a library inside a host: no SIGALRM, no signal handlers
  setOption(handle, CURLOPT_URL, aRequest.url.c_str());
  setOption(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  setOption(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  setOption(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  setOption(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(aRequest.connectTimeout.count()));
  if (aRequest.inactivityTimeout.count() > 0) {
    transfer.handle = handle;
    transfer.overTls = HttpScheme(aRequest.url) == "https";
    transfer.inactivity = aRequest.inactivityTimeout;
    transfer.lastActivity = std::chrono::steady_clock::now();
    setOption(handle, CURLOPT_XFERINFOFUNCTION, &onProgress);
    setOption(handle, CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
    setOption(handle, CURLOPT_NOPROGRESS, 0L);
  }
  setOption(handle, CURLOPT_FOLLOWLOCATION, aRequest.followRedirects ? 1L : 0L);
  setOption(handle, CURLOPT_MAXREDIRS, aRequest.maxRedirects);
  if (aRequest.proxy == ProxyMode::None)
    setOption(handle, CURLOPT_PROXY, "");  // "" also disables the proxy variables
  CurlSlistPtr headers = buildHeaders(aRequest.headers, aRequest.omittedHeaders);
  setOption(handle, CURLOPT_HTTPHEADER, headers.get());
  CurlMimePtr form;  // freed before the easy handle, which libcurl allows once the transfer is over
  if (aRequest.form.empty()) {
    applyMethodAndBody(handle, aRequest, transfer);
  } else {
    form = buildForm(handle, aRequest.form);
    setOption(handle, CURLOPT_MIMEPOST, form.get());
  }
  applyTls(handle, aRequest, transfer);
  setOption(handle, CURLOPT_WRITEFUNCTION, &onBody);
  setOption(handle, CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  setOption(handle, CURLOPT_HEADERFUNCTION, &onHeader);
  setOption(handle, CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  // A body announced larger than the ceiling is refused before its first byte.
  setOption(handle, CURLOPT_MAXFILESIZE_LARGE,
            static_cast<curl_off_t>(std::min<uint64_t>(transfer.ceiling, std::numeric_limits<curl_off_t>::max())));

  const CURLcode result = curl_easy_perform(handle);
  if (transfer.failure)
    std::rethrow_exception(transfer.failure);

  char* effective = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
    transfer.response.effectiveUrl = effective;
  if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
    throw HttpError(ErrorKind::ReplyTooLarge, CURLE_FILESIZE_EXCEEDED,
                    "the reply passed the ceiling of " + std::to_string(transfer.ceiling) + " bytes", 0,
                    HttpScheme(aRequest.url) == "https");
  if (result == CURLE_ABORTED_BY_CALLBACK && transfer.inactive)
    throw HttpError(ErrorKind::Timeout, CURLE_OPERATION_TIMEDOUT,
                    "no data moved for " + std::to_string(aRequest.inactivityTimeout.count()) + " ms", 0,
                    HttpScheme(aRequest.url) == "https");
  if (result != CURLE_OK) {
    const bool overTls = HttpScheme(transfer.response.effectiveUrl.empty() ? aRequest.url
                                                                          : transfer.response.effectiveUrl) == "https";
    long verifyResult = 0;
    std::string detail = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(result));
    if (result == CURLE_PEER_FAILED_VERIFICATION) {
      curl_easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
      // libcurl checks the host name itself, after OpenSSL accepted the chain, and says so only in its
      // text ("... does not match target host name ..."); give it OpenSSL's code so clients need no parsing.
      if (detail.find("target host name") != std::string::npos)
        verifyResult = X509_V_ERR_HOSTNAME_MISMATCH;
    }
    const ErrorKind kind = classify(result, overTls, detail);
    throw HttpError(kind, result, std::move(detail), verifyResult, overTls);
  }
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  return std::move(transfer.response);
}

} // namespace

HttpError::HttpError(ErrorKind aKind, int aCurlCode, std::string aDetail, long aVerifyResult, bool aOverTls)
    : std::runtime_error(describeKind(aKind) + ": " + aDetail), kind_(aKind), curlCode_(aCurlCode),
      detail_(std::move(aDetail)), verifyResult_(aVerifyResult), overTls_(aOverTls) {}

void FileSink::write(std::string_view aChunk) {
  while (!aChunk.empty()) {
    const ssize_t written = ::write(fd_, aChunk.data(), aChunk.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      throw std::system_error(errno, std::generic_category(), "writing the response body");
    }
    aChunk.remove_prefix(static_cast<size_t>(written));
  }
}

Response Perform(const Request& aRequest) { return performWith(aRequest, nullptr); }

Response Perform(const Request& aRequest, BodySink& aSink) { return performWith(aRequest, &aSink); }

uint64_t ReplyCeiling() { return replyCeiling().load(); }

void SetReplyCeiling(uint64_t aBytes) { replyCeiling().store(aBytes > 0 ? aBytes : kDefaultReplyCeiling); }

void SetTrustStoreFiller(TrustStoreFiller aFiller) {
  std::lock_guard guard(trustLock());
  trustFiller() = std::move(aFiller);
}

bool SplitUrl(std::string_view aUrl, UrlParts& aParts) {
  detail::CurlUrlPtr url(curl_url());
  if (!url)
    throw std::bad_alloc();
  const std::string text(aUrl);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return false;
  auto part = [&url](CURLUPart aPart, unsigned aFlags) {
    char* value = nullptr;
    if (curl_url_get(url.get(), aPart, &value, aFlags) != CURLUE_OK || !value)
      return std::string();
    std::string out(value);
    curl_free(value);
    return out;
  };
  UrlParts parts;
  parts.scheme = lowerAscii(part(CURLUPART_SCHEME, 0));
  parts.host = part(CURLUPART_HOST, 0);
  const std::string port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  parts.port = port.empty() ? 0 : std::stoi(port);
  parts.pathAndQuery = part(CURLUPART_PATH, 0);
  if (parts.pathAndQuery.empty())
    parts.pathAndQuery = "/";
  const std::string query = part(CURLUPART_QUERY, 0);
  if (!query.empty())
    parts.pathAndQuery += "?" + query;
  aParts = std::move(parts);
  return true;
}

std::string HttpScheme(std::string_view aUrl) {
  const auto colon = aUrl.find("://");
  if (colon == std::string_view::npos)
    return {};
  const std::string scheme = lowerAscii(aUrl.substr(0, colon));
  return scheme == "http" || scheme == "https" ? scheme : std::string{};
}

} // namespace nvs::platform::http
