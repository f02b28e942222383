// The HTTP front end: the stack order from HttpLibs, fallback on the secure-channel failures only, the
// certificate name handed to the holder and copied back, and the callback that prepares WinInet requests.
#include "lib/transport/nvsHttp.h"

#include "base/nvsExceptions.h"
#include "lib/transport/nvsSbbHttp.h"
#include "lib/transport/nvsWinHttp.h"

#include <array>
#include <mutex>

namespace nvs {

namespace {

// The position of each name is the number SetHttpLibs stores for it. Post's switch sends every
// number other than WinInet and Sbb to WinHTTP.
constexpr std::array<StringView, 3> kStackNames{u"wininet", u"sbb", u"winhttp"};
// Each text is searched for inside an exception message. Only a failure whose message holds one of
// them lets Post move on to the next stack.
constexpr std::array<StringView, 3> kSecureChannelTexts{
    u"Erro no suporte a canais seguros", u"An error occurred in the secure channel support",
    u"Uma conexão com o servidor não pôde ser estabelecida"};
/// The security flags of an HTTPS request whose certificate errors are ignored.
constexpr uint32_t kLaxRequestFlags =
    wininet::kFlagNoCacheWrite | wininet::kFlagSecure | wininet::kFlagKeepConnection | wininet::kIgnoreCertificateErrors;

// The lock and the suffix live in function-local statics, so both are built on first use. Every
// read and write of the suffix goes through this one mutex.
std::mutex& suffixLock() {
  static std::mutex lock;
  return lock;
}

// Touch this only while holding suffixLock().
String& governmentSuffix() {
  static String suffix = u".gov.br";
  return suffix;
}

// Empty pieces are kept: "a,,b" gives "a", "", "b", and "" gives one empty piece. SetHttpLibs then
// rejects such a piece, so "wininet," throws.
std::vector<String> splitAtCommas(StringView aText) {
  std::vector<String> pieces;
  size_t start = 0;
  for (;;) {
    const size_t comma = aText.find(u',', start);
    pieces.emplace_back(aText.substr(start, comma == StringView::npos ? StringView::npos : comma - start));
    if (comma == StringView::npos)
      return pieces;
    start = comma + 1;
  }
}

} // namespace

// The copy is taken under the lock, so the caller can use it after the lock is released.
String HttpGovernmentDomainSuffix() {
  std::lock_guard guard(suffixLock());
  return governmentSuffix();
}

void SetHttpGovernmentDomainSuffix(StringView aValue) {
  std::lock_guard guard(suffixLock());
  governmentSuffix() = String(aValue);
}

bool IsSecureChannelError(StringView aMessage) {
  for (StringView text : kSecureChannelTexts)
    if (Contains(aMessage, text))
      return true;
  return false;
}

// The SOAP client calls back into PrepareWinInetRequest through the captured this.
// SetHttpLibs(u"wininet") makes WinInet alone the starting order.
TnvsHttp::TnvsHttp()
    : FSoapClient(std::make_unique<TnvsSOAPClient>()), FSbbHttp(std::make_unique<TnvsSbbHttp>()),
      winHttpSession_(std::make_shared<platform::http::Session>()) {
  FSoapClient->SetOnGetCertificate(
      [this](void* aHTTPReqResp, void* aData) { PrepareWinInetRequest(aHTTPReqResp, aData); });
  SetHttpLibs(u"wininet");
}

TnvsHttp::~TnvsHttp() = default;

// A blank value means "wininet". Names are trimmed and compared case-insensitively, and duplicates
// are kept, so a stack can be tried twice. For example, " sbb , WinHTTP" stores {1, 2]. An unknown
// name throws after FHttpLibs has taken the new text but before FHttpLibsIndexes changes.
void TnvsHttp::SetHttpLibs(const String& aValue) {
  FHttpLibs = aValue;
  if (Trim(FHttpLibs).empty())
    FHttpLibs = u"wininet";
  std::vector<int> indexes;
  for (const String& piece : splitAtCommas(FHttpLibs)) {
    const String name = Trim(piece);
    int index = -1;
    for (size_t i = 0; i < kStackNames.size(); ++i)
      if (SameText(name, kStackNames[i]))
        index = static_cast<int>(i);
    if (index < 0)
      throw Exception(u"Erro ao setar propriedade \"Bibliotecas HTTP\": valor inválido: " + aValue);
    indexes.push_back(index);
  }
  FHttpLibsIndexes = std::move(indexes);
}

void TnvsHttp::SetSoapAction(const String& aValue) {
  FSoapClient->SetSoapAction(aValue);
  FSbbHttp->SetSoapAction(aValue);
}

void TnvsHttp::Log(const String& aText) const {
  if (FLogFunction)
    FLogFunction(aText);
}

String TnvsHttp::nameListText() { return TnvsCertificateHolder::NomeCertificado().Text(); }

void TnvsHttp::setSoapTimeouts() {
  const auto timeout = static_cast<int32_t>(FTimeout);
  FSoapClient->SetConnectTimeout(timeout);
  FSoapClient->SetSendTimeout(timeout);
  FSoapClient->SetReceiveTimeout(timeout);
}

String TnvsHttp::Post(const String& aContent) {
  Log(u"Camada Http: postando sem retry");
  // The holder's name list is loaded from FNomeCertificado before any stack runs and read back
  // after a success. If every stack fails, FNomeCertificado stays as it was.
  TnvsCertificateHolder::NomeCertificado().SetText(FNomeCertificado);
  String result;
  for (size_t position = 0; position < FHttpLibsIndexes.size(); ++position) {
    try {
      switch (FHttpLibsIndexes[position]) {
      case WinInet: result = PostWinInet(aContent, false); break;
      case Sbb: result = PostSbb(aContent); break;
      default: result = PostWinHttp(aContent); break;
      }
      break;
    } catch (const Exception& e) {
      // With "sbb,winhttp", an Sbb failure reading "Erro no suporte a canais seguros" goes on to
      // WinHTTP, while any other failure stops at Sbb. The last stack's failure always propagates.
      if (position + 1 == FHttpLibsIndexes.size() || !IsSecureChannelError(e.Message()))
        throw;
    }
  }
  FNomeCertificado = nameListText();
  return result;
}

void TnvsHttp::prepareSoapClient() {
  setSoapTimeouts();
  // The body's encoding must match the charset the Content-Type announces on every path, retries included.
  FSoapClient->SetEncoding(FEncoding);
  const String suffix = HttpGovernmentDomainSuffix();
  FSoapClient->SetIgnoreWrongUsage(FIgnoreInvalidCertificates && !suffix.empty() && ContainsText(URL(), suffix));
}

String TnvsHttp::PostWinInet(const String& aContent, bool aRetry) {
  prepareSoapClient();
  return FSoapClient->Post(aContent, aRetry);
}

// Goes through WinInet only, with no fallback to the other stacks.
String TnvsHttp::PostRetry(const String& aContent, bool aRetry) {
  Log(u"Camada Http: postando com retry");
  TnvsCertificateHolder::NomeCertificado().SetText(FNomeCertificado);
  prepareSoapClient();
  String result = FSoapClient->Post(aContent, aRetry);
  FNomeCertificado = nameListText();
  return result;
}

String TnvsHttp::PostSbb(const String& aContent) {
  // Loads the certificate first so that FCertSBB is current before it is handed over.
  LoadCertificate();
  FSbbHttp->SetTimeout(static_cast<int32_t>(FTimeout));
  FSbbHttp->SetURL(URL());
  FSbbHttp->SetX509Certificate(FCertSBB);
  FSbbHttp->SetIgnoreInvalidCertificates(FIgnoreInvalidCertificates);
  return ExtractResult(FSbbHttp->Send(StringView(aContent), u"", u""));
}

String TnvsHttp::PostWinHttp(const String& aContent) {
  LoadCertificate();
  // A fresh client is built each call, but it shares winHttpSession_, so the session outlives a
  // single post.
  TnvsWinHttp winHttp;
  winHttp.SetSession(winHttpSession_);
  winHttp.SetTimeout(static_cast<int32_t>(FTimeout));
  winHttp.SetURL(URL());
  winHttp.SetX509Certificate(FCertSBB);
  winHttp.SetSoapAction(SoapAction());
  winHttp.SetEncoding(FEncoding);
  winHttp.SetIgnoreInvalidCertificates(FIgnoreInvalidCertificates);
  return ExtractResult(winHttp.Send(aContent));
}

// Uses the Sbb stack only and returns the raw reply, without SOAP result extraction.
String TnvsHttp::ResquestAPI(const String& aContent, const String& aMethod) {
  Log(u"Camada Http: " + aMethod + u" sem retry");
  TnvsCertificateHolder::NomeCertificado().SetText(FNomeCertificado);
  String result = RequestSbb(aContent, aMethod);
  FNomeCertificado = nameListText();
  return result;
}

String TnvsHttp::RequestSbb(const String& aContent, const String& aMethod) {
  LoadCertificate();
  FSbbHttp->SetTimeout(static_cast<int32_t>(FTimeout));
  FSbbHttp->SetURL(URL());
  FSbbHttp->SetX509Certificate(FCertSBB);
  FSbbHttp->SetIgnoreInvalidCertificates(FIgnoreInvalidCertificates);
  FSbbHttp->SetContentType(u"application/xml");
  return FSbbHttp->Send(StringView(aContent), aMethod, u"");
}

String TnvsHttp::ExtractResult(const String& aReply) {
  return ExtractSoapResult(aReply, RemoveBOM(), TargetNamespace(), ResultTag());
}

void TnvsHttp::PrepareWinInetRequest(void*, void* aData) {
  auto* request = static_cast<TnvsWinInetRequest*>(aData);
  if (!request)
    return;
  // A zero timeout leaves the request's own timeouts untouched.
  if (FTimeout != 0) {
    const auto timeout = static_cast<int32_t>(FTimeout);
    request->SetConnectTimeout(timeout);
    request->SetSendTimeout(timeout);
    request->SetReceiveTimeout(timeout);
  }
  AttachClientCertificate(*request);
  // These flags replace the request's security flags as a whole.
  if (FIgnoreInvalidCertificates)
    request->SetSecurityFlags(kLaxRequestFlags);
}

} // namespace nvs
