// The HTTP request layer over libcurl (OpenSSL): an easy handle per request, or one a session keeps with its
// connections, owned together with every list and buffer it points to, and failures classified into a
// small set of kinds.
#include "platform/http/HttpTransport.h"

#include "platform/http/detail/handles.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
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

// The process-wide trust, as set by SetTrustStoreFiller.
struct TrustProvider {
  TrustStoreFiller filler;
  SharedTrustStore shared;
};

TrustProvider& trustProvider() {
  static TrustProvider provider;
  return provider;
}

TrustProvider currentTrustProvider() {
  std::lock_guard guard(trustLock());
  return trustProvider();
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
  TrustProvider trust;
  BodySource* source = nullptr;
  Bytes anchorsPem;
  std::string anchorsFile;
  bool verifyPeer = false;
  std::function<bool(void* aSslContext)> installClient;
  // The store a session verifies its connections against (not owned), instead of asking the provider again.
  X509_STORE* sessionStore = nullptr;
  CURL* handle = nullptr;
  // A request libcurl starts again on a fresh connection after a reused one died without a reply: how many
  // starts since the last reply, the request bytes sent before the first, and why a new start was refused.
  int starts = 0;
  curl_off_t sentBeforeStart = 0;
  std::optional<ErrorKind> refusedRestart;
  // The inactivity timer: the last time a byte moved either way, or the connection was still being made.
  bool connected = false;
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

curl_off_t requestBytesSent(CURL* aHandle) {
  long sent = 0;  // every request of the transfer so far, redirects included
  curl_easy_getinfo(aHandle, CURLINFO_REQUEST_SIZE, &sent);
  return sent;
}

// Called once the connection, new (after its TLS handshake) or reused, is ready and before the request goes
// out: from here on the inactivity timer is in charge instead of the connect time-out (the connect times
// say nothing on a reused connection). libcurl calls it again when it starts the same request over on a
// fresh connection because a reused one died without a reply. That is harmless only while nothing of the
// request reached the old connection (the server may have acted on it) and only once.
int onPrerequest(void* aUser, char*, char*, int, int) {
  auto* transfer = static_cast<Transfer*>(aUser);
  transfer->connected = true;
  if (transfer->starts > 0) {
    if (requestBytesSent(transfer->handle) > transfer->sentBeforeStart) {
      transfer->refusedRestart = ErrorKind::BadResponse;
      return CURL_PREREQFUNC_ABORT;
    }
    if (transfer->starts > 1) {
      transfer->refusedRestart = ErrorKind::SendFailed;
      return CURL_PREREQFUNC_ABORT;
    }
  }
  ++transfer->starts;
  return CURL_PREREQFUNC_OK;
}

// libcurl calls this about once a second, and whenever data moves. Its low-speed check averages over
// several seconds, so a small upload would keep a silent server's connection alive well past the limit.
int onProgress(void* aUser, curl_off_t, curl_off_t aDownloaded, curl_off_t, curl_off_t aUploaded) {
  auto* transfer = static_cast<Transfer*>(aUser);
  const auto now = std::chrono::steady_clock::now();
  if (aDownloaded != transfer->lastDownloaded || aUploaded != transfer->lastUploaded || !transfer->connected) {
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
      // A final reply came, so what follows is a new request (a redirect's), not a start over of this one.
      if (line.substr(codeStart == std::string_view::npos ? line.size() : codeStart + 1, 1) != "1") {
        transfer->starts = 0;
        transfer->sentBeforeStart = requestBytesSent(transfer->handle);
      }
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

struct TrustStoreFree {
  void operator()(X509_STORE* aStore) const noexcept { X509_STORE_free(aStore); }
};
using TrustStorePtr = std::unique_ptr<X509_STORE, TrustStoreFree>;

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
    auto* context = static_cast<SSL_CTX*>(aSslCtx);
    const bool ownAnchors = !transfer->anchorsPem.empty() || !transfer->anchorsFile.empty();
    if (transfer->sessionStore && !ownAnchors) {
      SSL_CTX_set1_cert_store(context, transfer->sessionStore);
      return CURLE_OK;
    }
    if (transfer->trust.shared && !ownAnchors) {
      // The shared store stands for exactly what the filler would put in the context's own store.
      TrustStorePtr shared(static_cast<X509_STORE*>(transfer->trust.shared()));
      if (!shared)
        return CURLE_SSL_CACERT_BADFILE;
      SSL_CTX_set1_cert_store(context, shared.get());
      return CURLE_OK;
    }
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    if (transfer->trust.filler) {
      transfer->trust.filler(store);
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
    aTransfer.trust = currentTrustProvider();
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

void checkScheme(const Request& aRequest) {
  ensureCurlInitialised();
  // Checked here as well as by libcurl's protocol list, so that the failure is the same for every scheme.
  if (HttpScheme(aRequest.url).empty())
    throw HttpError(ErrorKind::UnsupportedProtocol, CURLE_UNSUPPORTED_PROTOCOL, "only http and https are allowed",
                    0, false);
}

CurlPtr newHandle() {
  CurlPtr curl(curl_easy_init());
  if (!curl)
    throw HttpError(ErrorKind::Other, CURLE_FAILED_INIT, "curl_easy_init failed", 0, false);
  return curl;
}

// One transfer on aHandle, which holds no option of an earlier request. aSessionStore, when given, is the
// store every verifying connection of the handle is checked against.
Response transferOn(CURL* aHandle, const Request& aRequest, BodySink* aSink, X509_STORE* aSessionStore) {
  CURL* handle = aHandle;
  Transfer transfer;
  transfer.sink = aSink;
  transfer.handle = handle;
  transfer.sessionStore = aSessionStore;
  transfer.ceiling = aRequest.maxReplyBytes > 0 ? aRequest.maxReplyBytes : ReplyCeiling();
  char errorBuffer[CURL_ERROR_SIZE] = {};

  setOption(handle, CURLOPT_ERRORBUFFER, errorBuffer);
  setOption(handle, CURLOPT_NOSIGNAL, 1L);  // a library inside a host: no SIGALRM, no signal handlers
  setOption(handle, CURLOPT_URL, aRequest.url.c_str());
  setOption(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  setOption(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  setOption(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  setOption(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(aRequest.connectTimeout.count()));
  setOption(handle, CURLOPT_PREREQFUNCTION, &onPrerequest);
  setOption(handle, CURLOPT_PREREQDATA, static_cast<void*>(&transfer));
  // Every new connection makes a full handshake and verifies the server again.
  setOption(handle, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  setOption(handle, CURLOPT_MAXAGE_CONN, static_cast<long>(kIdleConnectionLife.count()));
  if (aRequest.inactivityTimeout.count() > 0) {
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
  const bool overTls =
      HttpScheme(transfer.response.effectiveUrl.empty() ? aRequest.url : transfer.response.effectiveUrl) == "https";
  if (result == CURLE_ABORTED_BY_CALLBACK && transfer.refusedRestart) {
    // As the same failure on a connection of its own would read: the reply that never came.
    const bool sent = *transfer.refusedRestart == ErrorKind::BadResponse;
    throw HttpError(*transfer.refusedRestart, sent ? CURLE_GOT_NOTHING : CURLE_SEND_ERROR,
                    sent ? "Empty reply from server" : "the connection closed before the request went out", 0,
                    overTls);
  }
  if (result != CURLE_OK) {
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

Response performOnce(const Request& aRequest, BodySink* aSink) {
  checkScheme(aRequest);
  CurlPtr curl = newHandle();
  return transferOn(curl.get(), aRequest, aSink, nullptr);
}

// --- Kept connections -----------------------------------------------------------------------------------

void appendField(std::string& aKey, std::string_view aField) {
  aKey += std::to_string(aField.size());
  aKey += ':';
  aKey += aField;
}

// A digest stands for secrets and long texts in a key: the key itself then holds neither.
std::string digestOf(std::string_view aText) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(aText.data(), aText.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::bad_alloc();
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string clientIdentity(const ClientCertificate& aClient) {
  if (aClient.installInContext)
    return "context " + aClient.identity;
  if (aClient.certificate.empty())
    return "none";
  std::string material;
  for (std::string_view field : {std::string_view(aClient.certificate), std::string_view(aClient.certificateType),
                                 std::string_view(aClient.privateKey), std::string_view(aClient.privateKeyType),
                                 std::string_view(aClient.password)})
    appendField(material, field);
  std::string identity = "memory " + digestOf(material);
  OPENSSL_cleanse(material.data(), material.size());
  return identity;
}

// The proxy a request goes through, as libcurl reads it from the environment for this transfer.
std::string proxyIdentity(ProxyMode aMode) {
  if (aMode == ProxyMode::None)
    return "direct";
  std::string identity = "environment";
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY"}) {
    const char* value = std::getenv(name);
    appendField(identity, value ? std::string("=") + value : std::string());
  }
  return identity;
}

// What a kept connection must have been made with to carry aRequest, besides the scheme, host and port
// libcurl matches itself; nothing when the request takes a connection of its own.
std::optional<std::string> connectionKey(const Request& aRequest) {
  const TrustOptions& trust = aRequest.trust;
  const ClientCertificate& client = aRequest.clientCertificate;
  // A CA file may change under the same name; an unnamed context callback cannot be told from another.
  if (!trust.extraCaFile.empty() || (client.installInContext && client.identity.empty()))
    return std::nullopt;
  std::string key;
  appendField(key, trust.verifyPeer ? "verify" : "no verify");
  appendField(key, trust.extraAnchorsPem.empty() ? std::string() : digestOf(trust.extraAnchorsPem));
  appendField(key, aRequest.maxTlsVersion == TlsVersion::Tls12 ? "TLS 1.2" : "TLS");
  appendField(key, aRequest.cipherList);
  appendField(key, proxyIdentity(aRequest.proxy));
  appendField(key, clientIdentity(client));
  return key;
}

// One easy handle a session keeps, with the sockets of its open connections.
struct KeptHandle {
  std::string key;
  std::vector<curl_socket_t> sockets;
  std::chrono::steady_clock::time_point lastUsed;
  CurlPtr curl;  // declared last: cleaned up first, while its close callback may still edit the sockets

  // Whether a connection of the handle is readable while idle: an idle HTTP/1.1 connection gets nothing,
  // so the server closed it (a FIN, a reset, or a TLS close_notify that libcurl's own liveness check takes
  // for data and would send the next request into).
  bool holdsDeadConnection() const {
    for (const curl_socket_t socket : sockets) {
      pollfd poll{socket, POLLIN, 0};
      if (::poll(&poll, 1, 0) != 0)
        return true;
    }
    return false;
  }
};

curl_socket_t onOpenSocket(void* aUser, curlsocktype, curl_sockaddr* aAddress) {
  auto* kept = static_cast<KeptHandle*>(aUser);
  const int socket = ::socket(aAddress->family, aAddress->socktype | SOCK_CLOEXEC, aAddress->protocol);
  if (socket < 0)
    return CURL_SOCKET_BAD;
  try {
    kept->sockets.push_back(socket);
  } catch (...) {  // C callback boundary: without a record the socket could not be watched
    ::close(socket);
    return CURL_SOCKET_BAD;
  }
  return socket;
}

int onCloseSocket(void* aUser, curl_socket_t aSocket) {
  auto* kept = static_cast<KeptHandle*>(aUser);
  std::erase(kept->sockets, aSocket);
  return ::close(aSocket);
}

TrustStorePtr upRef(X509_STORE* aStore) {
  if (aStore)
    X509_STORE_up_ref(aStore);
  return TrustStorePtr(aStore);
}

// The process trust store in force, when the provider shares one: connections made under it may be kept.
// Nothing when it cannot be had; the request then runs on a connection of its own, as before.
std::optional<TrustStorePtr> currentSharedStore() {
  const TrustProvider provider = currentTrustProvider();
  if (!provider.shared)
    return std::nullopt;
  try {
    TrustStorePtr store(static_cast<X509_STORE*>(provider.shared()));
    if (store)
      return store;
  } catch (...) {  // the request itself reports it when it needs the store
  }
  return std::nullopt;
}

constexpr size_t kMaxIdleHandles = 8;

} // namespace

// The idle handles of a session and the trust store their connections were verified against.
struct Session::Pool {
  std::mutex lock;
  TrustStorePtr trust;
  uint64_t generation = 0;  // counts the changes of trust; a handle taken under an older one is not kept
  std::vector<std::unique_ptr<KeptHandle>> idle;

  // aStore: the store the request's connections are verified against, or nullptr when it needs none.
  std::unique_ptr<KeptHandle> take(const std::string& aKey, X509_STORE* aStore, uint64_t& aGeneration) {
    std::vector<std::unique_ptr<KeptHandle>> closing;  // closed outside the lock
    std::unique_ptr<KeptHandle> found;
    {
      std::lock_guard guard(lock);
      if (aStore && aStore != trust.get()) {
        // The trust changed: no connection verified under the old one carries another request.
        closing.swap(idle);
        trust = upRef(aStore);
        ++generation;
      }
      aGeneration = generation;
      const auto match = std::find_if(idle.begin(), idle.end(), [&aKey](const auto& aKept) { return aKept->key == aKey; });
      if (match != idle.end()) {
        found = std::move(*match);
        idle.erase(match);
      }
    }
    if (found && (std::chrono::steady_clock::now() - found->lastUsed > kIdleConnectionLife ||
                  found->holdsDeadConnection()))
      found.reset();
    if (!found) {
      found = std::make_unique<KeptHandle>();
      found->key = aKey;
      found->curl = newHandle();
    }
    return found;
  }

  void giveBack(std::unique_ptr<KeptHandle> aKept, uint64_t aGeneration) noexcept {
    // The request's options go, the key's copy among them; connections and caches stay.
    curl_easy_reset(aKept->curl.get());
    aKept->lastUsed = std::chrono::steady_clock::now();
    std::unique_ptr<KeptHandle> closing;  // closed outside the lock
    std::lock_guard guard(lock);
    if (aGeneration != generation)
      return;  // taken under a trust no longer in force: aKept closes here
    try {
      idle.push_back(std::move(aKept));
    } catch (const std::bad_alloc&) {
      return;  // not kept: its connections close
    }
    if (idle.size() > kMaxIdleHandles) {
      closing = std::move(idle.front());
      idle.erase(idle.begin());
    }
  }
};

Session::Session() : pool_(std::make_unique<Pool>()) { ensureCurlInitialised(); }

Session::~Session() = default;

Session::Session(Session&& aOther) noexcept = default;

Session& Session::operator=(Session&& aOther) noexcept = default;

Response Session::Perform(const Request& aRequest) { return performKept(aRequest, nullptr); }

Response Session::Perform(const Request& aRequest, BodySink& aSink) { return performKept(aRequest, &aSink); }

Response Session::performKept(const Request& aRequest, BodySink* aSink) {
  checkScheme(aRequest);
  if (!pool_)
    pool_ = std::make_unique<Pool>();
  const std::optional<std::string> key = connectionKey(aRequest);
  // Plain HTTP verifies nothing, unless a redirect may lead to HTTPS.
  const bool verifies =
      aRequest.trust.verifyPeer && (HttpScheme(aRequest.url) == "https" || aRequest.followRedirects);
  const std::optional<TrustStorePtr> store = key && verifies ? currentSharedStore() : std::nullopt;
  // A verifying connection is kept only while the trust it was verified against can be followed.
  if (!key || (verifies && !store))
    return performOnce(aRequest, aSink);
  X509_STORE* trust = store ? store->get() : nullptr;
  // A handle only for this transfer, given back on every way out.
  struct Lease {
    Pool& pool;
    uint64_t generation = 0;
    std::unique_ptr<KeptHandle> kept;
    ~Lease() {
      if (kept)
        pool.giveBack(std::move(kept), generation);
    }
  } lease{*pool_, 0, nullptr};
  lease.kept = pool_->take(*key, trust, lease.generation);
  CURL* handle = lease.kept->curl.get();
  setOption(handle, CURLOPT_OPENSOCKETFUNCTION, &onOpenSocket);
  setOption(handle, CURLOPT_OPENSOCKETDATA, static_cast<void*>(lease.kept.get()));
  setOption(handle, CURLOPT_CLOSESOCKETFUNCTION, &onCloseSocket);
  setOption(handle, CURLOPT_CLOSESOCKETDATA, static_cast<void*>(lease.kept.get()));
  return transferOn(handle, aRequest, aSink, trust);
}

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

Response Perform(const Request& aRequest) { return performOnce(aRequest, nullptr); }

Response Perform(const Request& aRequest, BodySink& aSink) { return performOnce(aRequest, &aSink); }

uint64_t ReplyCeiling() { return replyCeiling().load(); }

void SetReplyCeiling(uint64_t aBytes) { replyCeiling().store(aBytes > 0 ? aBytes : kDefaultReplyCeiling); }

void SetTrustStoreFiller(TrustStoreFiller aFiller, SharedTrustStore aShared) {
  std::lock_guard guard(trustLock());
  trustProvider() = {std::move(aFiller), std::move(aShared)};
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
