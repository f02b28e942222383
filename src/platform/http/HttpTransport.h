// The one HTTP request layer every HTTP client of the system goes through: a request in, a response or an
// error with a kind out. Clients keep their own options and turn the error kinds into their own texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nvs::platform::http {

using Bytes = std::string;  // a byte buffer, never text
using HeaderList = std::vector<std::pair<std::string, std::string>>;

/// Where proxy settings come from. The WinInet stand-ins (downloads, the SOAP client) honour the usual
/// proxy variables as the system's proxy; every other client goes direct.
enum class ProxyMode { None, Environment };

/// A client certificate and its private key, handed over in memory (PEM, DER or P12 bytes). libcurl keeps
/// its own copy for the transfer; nothing is written to disk.
struct ClientCertificate {
  Bytes certificate;
  std::string certificateType = "PEM";  // "PEM", "DER" or "P12"
  Bytes privateKey;                     // empty when the key travels with the certificate (P12)
  std::string privateKeyType = "PEM";   // "PEM" or "DER"
  std::string password;                 // for an encrypted key or a P12; never logged
  /// Instead of the bytes above: sets certificate and key on the OpenSSL SSL_CTX (passed as void*) before the
  /// handshake, for a key that cannot leave its device. Returns false to fail the transfer.
  std::function<bool(void* aSslContext)> installInContext;
  /// What tells one certificate behind installInContext from another (its thumbprint, say), so that a
  /// Session keeps their connections apart; without it such a request never reuses a connection.
  std::string identity;

  bool empty() const { return certificate.empty() && !installInContext; }
};

/// How the server is checked. The default verifies the chain and the host name against the process-wide
/// trust (SetTrustStoreFiller) plus any anchors given here.
struct TrustOptions {
  /// False only for the explicit opt-outs of the SOAP and REST stacks; downloads always verify.
  bool verifyPeer = true;
  /// Further anchors for this request: PEM certificates, and a CA file (a PEM bundle).
  Bytes extraAnchorsPem;
  std::string extraCaFile;
};

/// Hands out a request body piece by piece, so a large body is never copied whole. read is called with room
/// for up to aMax bytes and returns how many it wrote (0 only at the end); it may throw, which stops the
/// transfer with that exception.
class BodySource {
public:
  virtual ~BodySource() = default;
  /// The whole length, announced as Content-Length before the first piece.
  virtual uint64_t size() const = 0;
  virtual size_t read(char* aBuffer, size_t aMax) = 0;
};

/// The highest TLS version a request may negotiate.
enum class TlsVersion { Default, Tls12 };

/// One part of a multipart/form-data body: a field, or a file when it has a file name.
struct FormPart {
  std::string name;
  Bytes data;
  std::optional<std::string> fileName;  // sent as the part's filename, even when empty
  std::string contentType;              // empty: libcurl's default for the part
};

struct Request {
  std::string method = "GET";  // any token; GET, POST and HEAD get libcurl's own handling
  std::string url;             // http:// or https:// only
  HeaderList headers;          // sent as given; an empty value sends the header with no value
  Bytes body;                  // sent for any method other than GET and HEAD when not empty, always for POST
  std::chrono::milliseconds connectTimeout{60000};
  /// Once connected, the transfer is abandoned after this long without a byte of the request or the reply
  /// moving (zero: never); connecting is bounded by connectTimeout. Checked about once a second.
  std::chrono::milliseconds inactivityTimeout{60000};
  bool followRedirects = false;
  long maxRedirects = 10;
  ProxyMode proxy = ProxyMode::None;
  TrustOptions trust;
  ClientCertificate clientCertificate;  // empty: none
  /// When set (not owned; it must outlive Perform), the body is read from it instead of `body`.
  BodySource* bodySource = nullptr;
  /// Headers libcurl would add by itself that are not to be sent at all (such as "Accept").
  std::vector<std::string> omittedHeaders;
  TlsVersion maxTlsVersion = TlsVersion::Default;
  /// OpenSSL cipher list for TLS 1.2 and below (empty: OpenSSL's default). Unknown names are skipped.
  std::string cipherList;
  /// When not empty, the request is a multipart/form-data POST of these parts and body is ignored.
  std::vector<FormPart> form;
  /// The most bytes the reply may bring, headers and body together; 0 means ReplyCeiling(). A reply that
  /// announces or sends more stops the transfer at once with ErrorKind::ReplyTooLarge.
  uint64_t maxReplyBytes = 0;
};

/// The ceiling of every reply unless a request sets its own: 64 MiB. Fiscal web services answer in a few
/// MB at most, so only a broken or hostile server reaches it, and the text copies a client makes of a reply
/// stay within a few hundred MB.
inline constexpr uint64_t kDefaultReplyCeiling = uint64_t{64} << 20;
/// The process-wide reply ceiling; 0 restores the default. The product keeps the default: no installed
/// interface reaches this setter, which lets the tests meet the ceiling with small replies.
uint64_t ReplyCeiling();
void SetReplyCeiling(uint64_t aBytes);

struct Response {
  long status = 0;
  std::string reason;    // the reason phrase of the final status line
  std::string statusLine;  // the final status line as received, without its CR LF ("HTTP/1.0 404 Not Found")
  HeaderList headers;    // of the final response, in order
  Bytes body;            // only when no sink was given
  std::string effectiveUrl;
};

/// Receives the body of the final response as it arrives. A sink may throw; the transfer then stops and
/// the sink's exception reaches the caller of Perform.
class BodySink {
public:
  virtual ~BodySink() = default;
  virtual void write(std::string_view aChunk) = 0;
};

/// Writes the body to an open file descriptor it does not own, retrying short writes.
class FileSink : public BodySink {
public:
  explicit FileSink(int aFd) : fd_(aFd) {}
  void write(std::string_view aChunk) override;

private:
  int fd_;
};

enum class ErrorKind {
  InvalidUrl,          // malformed URL
  UnsupportedProtocol, // a scheme other than http or https, also on a redirect
  Resolve,             // the host name cannot be resolved
  Connect,             // the TCP connection cannot be made
  Timeout,             // connect time-out or inactivity
  TlsHandshake,        // the TLS handshake failed, or the peer sent a TLS alert (a refused client certificate)
  PeerUntrusted,       // the server certificate failed verification (see verifyResult)
  ClientCertificate,   // the client certificate or key could not be used
  SendFailed,
  ReceiveFailed,       // the connection broke, or the body was shorter than announced
  BadResponse,         // not a well-formed HTTP reply
  TooManyRedirects,
  ReplyTooLarge,       // the reply passed its ceiling (Request::maxReplyBytes)
  Other,
};

/// A failed transfer: the kind, libcurl's result code and error text, and for an untrusted server the
/// OpenSSL verify result (X509_V_ERR_...), so that each client can choose its own code and wording.
class HttpError : public std::runtime_error {
public:
  HttpError(ErrorKind aKind, int aCurlCode, std::string aDetail, long aVerifyResult, bool aOverTls);

  ErrorKind kind() const noexcept { return kind_; }
  int curlCode() const noexcept { return curlCode_; }
  const std::string& detail() const noexcept { return detail_; }
  long verifyResult() const noexcept { return verifyResult_; }
  bool overTls() const noexcept { return overTls_; }

private:
  ErrorKind kind_;
  int curlCode_;
  std::string detail_;
  long verifyResult_;
  bool overTls_;
};

/// Sends the request on a connection of its own, closed afterwards, and returns the final response (after
/// redirects, when followed), its body in Response::body. Any HTTP status is a response; only transport
/// failures throw HttpError.
Response Perform(const Request& aRequest);
/// The same, with the body handed to aSink instead.
Response Perform(const Request& aRequest, BodySink& aSink);

/// How long a kept connection may sit idle and still carry the next request; an older one is closed then.
inline constexpr std::chrono::seconds kIdleConnectionLife{60};

/// Keeps connections open between the requests of one owner (a client object), as the Windows HTTP clients
/// keep theirs. A request reuses a live connection made for the same scheme, host and port (libcurl's own
/// match) only when client certificate, TLS settings, trust options and proxy are the same as well: each such
/// combination has handles of its own, so a connection made for one certificate never carries a request
/// made with another. Every idle connection is dropped once the process trust store changes (the ROOT
/// anchors changed), and each new connection makes a full handshake with full verification (no TLS session
/// is resumed). A connection found closed by the server is replaced before the request goes out; one that
/// dies after the request went out is not sent again. Requests whose trust cannot be followed that way
/// (verification without a shared trust store, a CA file, an installInContext without identity) use a
/// connection of their own, as Perform does. Several threads may share a session: each transfer holds its
/// handle alone. Connections close with the session.
class Session {
public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  /// The connections move along; a moved-from session starts over with none.
  Session(Session&& aOther) noexcept;
  Session& operator=(Session&& aOther) noexcept;

  Response Perform(const Request& aRequest);
  Response Perform(const Request& aRequest, BodySink& aSink);

private:
  struct Pool;
  Response performKept(const Request& aRequest, BodySink* aSink);

  std::unique_ptr<Pool> pool_;
};

/// Fills the verify store of every verifying request: an OpenSSL X509_STORE*, handed over as void* so
/// that this header needs no OpenSSL. The crypto layer's trust provider (OpenSSL's default verify paths plus
/// the certificate store's ROOT anchors) plugs in here once, at start-up; until then, and after nullptr,
/// OpenSSL's default verify paths alone are used. A filler may throw; the request then fails with that.
/// aShared, when given, hands out the store the filler would fill, already filled: one reference to an
/// X509_STORE* (as void*) that every connection shares and nobody changes; the layer lets its reference go.
/// Requests without anchors of their own then use it instead of filling a store per connection. Setting a
/// filler always replaces both.
using TrustStoreFiller = std::function<void(void* aX509Store)>;
using SharedTrustStore = std::function<void*()>;
void SetTrustStoreFiller(TrustStoreFiller aFiller, SharedTrustStore aShared = nullptr);

/// The parts of an absolute URL, as a request line and a connection need them.
struct UrlParts {
  std::string scheme;        // lower case
  std::string host;
  int port = 0;              // the scheme's default when the URL names none (0 for unknown schemes)
  std::string pathAndQuery;  // "/" at least; the query follows with its "?"
};

/// Splits an absolute URL of any scheme; false when aUrl is not one.
bool SplitUrl(std::string_view aUrl, UrlParts& aParts);

/// "http" or "https" (lower case) when the URL's scheme is one of them, else empty.
std::string HttpScheme(std::string_view aUrl);

} // namespace nvs::platform::http
