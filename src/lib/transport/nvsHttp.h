// The HTTP front end of the SOAP and REST calls: keeps the next call's settings, chooses among the three
// HTTP stacks (moving on only after a secure-channel failure), extracts the SOAP result and holds the
// client certificate.
#pragma once

#include "lib/signing/nvsNorvaWS.h"
#include "lib/transport/nvsSOAPClient.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace nvs {

class TnvsSbbHttp;

/// The national government domain suffix whose URLs get the wrong-usage allowance on the WinInet stack
/// when certificate errors are ignored; ".gov.br" by default.
String HttpGovernmentDomainSuffix();
void SetHttpGovernmentDomainSuffix(StringView aValue);

/// True when aMessage contains, with exact case, one of the three secure-channel failure texts.
bool IsSecureChannelError(StringView aMessage);

class TnvsHttp : public TnvsCertificateHolder {
public:
  /// The stacks by index, in the order of their names "wininet", "sbb", "winhttp".
  enum Stack : int { WinInet = 0, Sbb = 1, WinHttp = 2 };

  TnvsHttp();
  ~TnvsHttp() override;

  // --- Properties -------------------------------------------------------------------------------------
  /// The certificate name for the client certificate; after each successful call the text of the holder's
  /// name list. (The holder's list is reached through TnvsCertificateHolder::NomeCertificado.)
  // These hide the holder's virtual name-list pair on purpose: callers of this class mean the name text.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
  const String& NomeCertificado() const { return FNomeCertificado; }
  void SetNomeCertificado(const String& aValue) { FNomeCertificado = aValue; }
#pragma GCC diagnostic pop
  /// Milliseconds; 0 leaves every stack at its default. The stacks use the low 32 bits.
  int64_t TimeOut() const { return FTimeout; }
  void SetTimeOut(int64_t aValue) { FTimeout = aValue; }
  /// False (the default) verifies every server; true is the host's explicit opt-out.
  bool IgnoreInvalidCertificates() const { return FIgnoreInvalidCertificates; }
  void SetIgnoreInvalidCertificates(bool aValue) { FIgnoreInvalidCertificates = aValue; }
  const TnvsLogFunction& LogFunction() const { return FLogFunction; }
  void SetLogFunction(TnvsLogFunction aValue) { FLogFunction = std::move(aValue); }
  /// The value as last written, even a refused one.
  const String& HttpLibs() const { return FHttpLibs; }
  /// A comma-separated list of "wininet", "sbb" and "winhttp" (any case, blanks around); blank means
  /// "wininet". Any other piece, an empty one included, raises and keeps the stacks in force.
  void SetHttpLibs(const String& aValue);
  /// The stacks tried in order.
  const std::vector<int>& HttpLibsIndexes() const { return FHttpLibsIndexes; }
  const String& Encoding() const { return FEncoding; }
  void SetEncoding(const String& aValue) { FEncoding = aValue; }

  // Kept in the SOAP client.
  String SoapAction() const { return FSoapClient->SoapAction(); }
  void SetSoapAction(const String& aValue);
  const String& URL() const { return FSoapClient->URL(); }
  void SetURL(const String& aValue) { FSoapClient->SetURL(aValue); }
  const String& ResultTag() const { return FSoapClient->ResultTag(); }
  void SetResultTag(const String& aValue) { FSoapClient->SetResultTag(aValue); }
  const String& TargetNamespace() const { return FSoapClient->TargetNamespace(); }
  void SetTargetNamespace(const String& aValue) { FSoapClient->SetTargetNamespace(aValue); }
  const String& ContentTypeUTF8() const { return FSoapClient->ContentTypeUTF8(); }
  void SetContentTypeUTF8(const String& aValue) { FSoapClient->SetContentTypeUTF8(aValue); }
  const String& LastResponse() const { return FSoapClient->LastResponse(); }
  bool RemoveBOM() const { return FSoapClient->RemoveBOM(); }
  void SetRemoveBOM(bool aValue) { FSoapClient->SetRemoveBOM(aValue); }
  TSOAPInvokeOptions InvokeOptions() const { return FSoapClient->InvokeOptions(); }
  void SetInvokeOptions(TSOAPInvokeOptions aValue) { FSoapClient->SetInvokeOptions(aValue); }

  // --- Operations -------------------------------------------------------------------------------------
  /// A SOAP post through the stacks of HttpLibs, without retry; the extracted result.
  String Post(const String& aContent);
  /// A SOAP post through the WinInet client only, with one more attempt after any failure when aRetry.
  String PostRetry(const String& aContent, bool aRetry);
  /// A REST call through the HTTPS client; the reply unchanged.
  String ResquestAPI(const String& aContent, const String& aMethod);
  /// The SOAP result extraction with the SOAP client's RemoveBOM, TargetNamespace and ResultTag.
  virtual String ExtractResult(const String& aReply);
  /// The SOAP client's certificate callback: time-outs, client certificate and the opt-out's security
  /// flags for the request (aData, a TnvsWinInetRequest).
  virtual void PrepareWinInetRequest(void* aHTTPReqResp, void* aData);
  void Log(const String& aText) const;

protected:
  // One post through one stack; the seam where each stack is reached.
  virtual String PostWinInet(const String& aContent, bool aRetry);
  virtual String PostSbb(const String& aContent);
  virtual String PostWinHttp(const String& aContent);
  virtual String RequestSbb(const String& aContent, const String& aMethod);

private:
  /// The holder's name list text, one CR LF after each line.
  String nameListText();
  void setSoapTimeouts();
  /// Time-outs, encoding and wrong-usage allowance of the SOAP client for the next post.
  void prepareSoapClient();

  String FNomeCertificado;
  int64_t FTimeout = 0;
  bool FIgnoreInvalidCertificates = false;
  std::unique_ptr<TnvsSOAPClient> FSoapClient;
  TnvsLogFunction FLogFunction;
  std::unique_ptr<TnvsSbbHttp> FSbbHttp;
  /// The WinHTTP stack's connections, kept between its posts (each post makes its own request object).
  std::shared_ptr<platform::http::Session> winHttpSession_;
  String FHttpLibs;
  std::vector<int> FHttpLibsIndexes{WinInet};
  String FEncoding;
};

} // namespace nvs
