// The signer front end: holds the signing settings, turns them into the XML signer's settings and into the
// XPath of the element to sign, chooses how the certificate is loaded and hands back the name it used.
#pragma once

#include "lib/signing/nvsNorvaWS.h"
#include "lib/signing/nvsXMLSigner.h"

#include <memory>

namespace nvs {

enum class TnvsTransformacoesPermitidas : int32_t { tpNenhuma, tpEnvelopedSignature, tpC14N, tpAmbas };
enum class TnvsDadosAdicionais : int32_t { daNenhum, daKeyValue, daKeyDataSubjectName, daAmbos };
enum class TnvsMetodoCarregamentoCertificado : int32_t { mcRepositorio, mcArquivo, mcStream };

/// The XPath of the element to sign: by local name, and by the identifying attribute when one is named.
String BuildElementXPath(const String& aIdTag, const String& aId, const String& aElement);

class TnvsSigner : public TnvsCertificateHolder {
public:
  TnvsSigner();
  ~TnvsSigner() override;

  // --- Properties -------------------------------------------------------------------------------------
  TnvsDadosAdicionais DadosAdicionais() const { return FDadosAdicionais; }
  void SetDadosAdicionais(TnvsDadosAdicionais aValue) { FDadosAdicionais = aValue; }
  /// The name to use; after each call the identity text of the certificate used. (The holder's name list is
  /// reached through TnvsCertificateHolder::NomeCertificado.)
  // These hide the holder's virtual name-list pair on purpose: callers of this class mean the name text.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
  const String& NomeCertificado() const { return FNomeCertificado; }
  void SetNomeCertificado(const String& aValue) { FNomeCertificado = aValue; }
#pragma GCC diagnostic pop
  TnvsTransformacoesPermitidas TransformacoesPermitidas() const { return FTransformacoesPermitidas; }
  void SetTransformacoesPermitidas(TnvsTransformacoesPermitidas aValue) { FTransformacoesPermitidas = aValue; }
  const String& IdTag() const { return FIdTag; }
  void SetIdTag(const String& aValue) { FIdTag = aValue; }
  const String& ElementoXml() const { return FElementoXml; }
  void SetElementoXml(const String& aValue) { FElementoXml = aValue; }
  const String& XPathNodePaiAssinatura() const { return FXPathNodePaiAssinatura; }
  void SetXPathNodePaiAssinatura(const String& aValue) { FXPathNodePaiAssinatura = aValue; }
  const TnvsLogFunction& LogFunction() const { return FLogFunction; }
  /// Also the XML signer's.
  void SetLogFunction(TnvsLogFunction aValue);
  TnvsMetodoCarregamentoCertificado MetodoCarregamento() const { return FMetodoCarregamento; }
  /// Stores the method, then applies the loading settings.
  void SetMetodoCarregamento(TnvsMetodoCarregamentoCertificado aValue);
  const String& CaminhoCertificado() const { return FCaminhoCertificado; }
  /// Refuses an empty path.
  void SetCaminhoCertificado(const String& aValue);
  const String& SenhaCertificado() const { return FSenhaCertificado; }
  void SetSenhaCertificado(const String& aValue) { FSenhaCertificado = aValue; }
  /// The XML signer's digest.
  const TnvsCertificateHash& HashCertificado() const { return FSigner->CertificateHash(); }
  /// The holder's and the XML signer's digest; both then look certificates up by it.
  void SetHashCertificado(const TnvsCertificateHash& aValue);
  const TnvsCertificateStream* StreamCertificado() const { return FStreamCertificado; }
  void SetStreamCertificado(const TnvsCertificateStream* aValue) { FStreamCertificado = aValue; }
  /// The holder's PIN and the XML signer's.
  void SetPinCode(const String& aValue) override;

  // --- Operations -------------------------------------------------------------------------------------
  String AssinarXml(const String& aXml);
  String AssinarXml(const String& aXml, const String& aId);
  String AssinarXmlSHA256(const String& aXml, const String& aId);
  String AssinarXmlNfse(const String& aXml, const String& aId);
  String AssinarMensagemNfse(const String& aMensagem);
  String AssinarMensagemSAT(const String& aMensagem);
  String AssinarMensagemRsaSha1Base64(const String& aMensagem);
  TDateTime GetVencimentoCertificado() override;
  TDateTime GetValidadeInicialCertificado() override;
  String GetNomeCertificadora(const String& aNomeCertificado);
  String GetNomeCertificadoViaCaminho(const String& aCaminho, const String& aSenha);

  /// The XML signer this front end drives.
  TnvsXMLSigner& Signer() { return *FSigner; }

private:
  void ApplyLoadingMethod();
  void prepareCall();
  void finishCall();
  void applySignatureSettings();
  void Log(const String& aMessage) const;
  String assinarPorId(const String& aXml, const String& aId, TnvsSignatureMethod aSignatureMethod,
                      TnvsDigestMethod aDigestMethod);
  String assinarMensagem(const String& aMensagem, String (TnvsXMLSigner::*aSign)(const String&));

  std::unique_ptr<TnvsXMLSigner> FSigner;
  TnvsDadosAdicionais FDadosAdicionais = TnvsDadosAdicionais::daNenhum;
  String FNomeCertificado;
  TnvsTransformacoesPermitidas FTransformacoesPermitidas = TnvsTransformacoesPermitidas::tpNenhuma;
  String FIdTag;
  String FElementoXml;
  String FXPathNodePaiAssinatura;
  TnvsLogFunction FLogFunction;
  TnvsMetodoCarregamentoCertificado FMetodoCarregamento = TnvsMetodoCarregamentoCertificado::mcRepositorio;
  String FCaminhoCertificado;
  String FSenhaCertificado;
  const TnvsCertificateStream* FStreamCertificado = nullptr;
};

} // namespace nvs
