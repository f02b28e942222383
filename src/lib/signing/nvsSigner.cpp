// The signer front end over the XML signer. Every call re-applies the settings, so the one XML signer it
// owns signs as the settings say now, and the name it hands back is the certificate actually used.
#include "lib/signing/nvsSigner.h"

#include "base/nvsFormat.h"
#include "lib/core/nvsFiles.h"

namespace nvs {

namespace {

// Returns the bracketed enum name written into the signing log lines, or an empty view for a value
// outside the four listed cases.
StringView transformationLogName(TnvsTransformacoesPermitidas aValue) {
  switch (aValue) {
  case TnvsTransformacoesPermitidas::tpNenhuma:
    return u"[tpNenhuma]";
  case TnvsTransformacoesPermitidas::tpEnvelopedSignature:
    return u"[tpEnvelopedSignature]";
  case TnvsTransformacoesPermitidas::tpC14N:
    return u"[tpC14N]";
  case TnvsTransformacoesPermitidas::tpAmbas:
    return u"[tpAmbas]";
  }
  return u"";
}

// Same as transformationLogName, for the additional-data setting; a value outside the four cases
// logs as an empty string.
StringView additionalDataLogName(TnvsDadosAdicionais aValue) {
  switch (aValue) {
  case TnvsDadosAdicionais::daNenhum:
    return u"[daNenhum]";
  case TnvsDadosAdicionais::daKeyValue:
    return u"[daKeyValue]";
  case TnvsDadosAdicionais::daKeyDataSubjectName:
    return u"[daKeyDataSubjectName]";
  case TnvsDadosAdicionais::daAmbos:
    return u"[daAmbos]";
  }
  return u"";
}

// Maps the front end's single-choice setting onto the XML signer's set. tpAmbas yields both
// members, tpNenhuma and any unlisted value yield an empty set, so signDocument adds no transform
// at all.
TnvsAllowedTransformationsSet transformationsOf(TnvsTransformacoesPermitidas aValue) {
  using T = TnvsXMLDsigTransformations;
  switch (aValue) {
  case TnvsTransformacoesPermitidas::tpNenhuma:
    return {};
  case TnvsTransformacoesPermitidas::tpEnvelopedSignature:
    return {T::xtEnvelopedSignature};
  case TnvsTransformacoesPermitidas::tpC14N:
    return {T::xtC14N};
  case TnvsTransformacoesPermitidas::tpAmbas:
    return {T::xtEnvelopedSignature, T::xtC14N};
  }
  return {};
}

// Maps the additional-data choice onto KeyInfo options. daAmbos asks for both KeyValue and the
// subject name, and daNenhum gives an empty set. The certificate itself is still put into KeyInfo
// by signDocument in the non-WS-Security path.
TnvsKeyInfoOptionsSet keyInfoOptionsOf(TnvsDadosAdicionais aValue) {
  using K = TnvsKeyInfoOptions;
  switch (aValue) {
  case TnvsDadosAdicionais::daNenhum:
    return {};
  case TnvsDadosAdicionais::daKeyValue:
    return {K::kioKeyValue};
  case TnvsDadosAdicionais::daKeyDataSubjectName:
    return {K::kioKeyDataSubjectName};
  case TnvsDadosAdicionais::daAmbos:
    return {K::kioKeyValue, K::kioKeyDataSubjectName};
  }
  return {};
}

/// Delphi's QuotedStr: the text in single quotes, each inner single quote doubled.
String QuotedStr(StringView aText) {
  // Example: O'Neil becomes 'O''Neil'. Used only to frame names in log messages.
  return u"'" + StringReplace(aText, u"'", u"''") + u"'";
}

} // namespace

String BuildElementXPath(const String& aIdTag, const String& aId, const String& aElement) {
  const String idTag = Trim(aIdTag);
  const String id = Trim(aId);
  const String element = Trim(aElement);
  if (!idTag.empty())
    return Format(u"//*[local-name()=\"%s\" and @%s=\"%s\"]", {element, idTag, id});
  return Format(u"//*[local-name()=\"%s\"]", {element});
}

// The front end owns its one XML signer for its whole life. Every setter and every signing call
// forwards to this same instance, so state left by one call, such as the loaded certificate and
// the security type, is what the next call starts from.
TnvsSigner::TnvsSigner() : FSigner(std::make_unique<TnvsXMLSigner>()) {}

TnvsSigner::~TnvsSigner() = default;

void TnvsSigner::Log(const String& aMessage) const {
  if (FLogFunction)
    FLogFunction(aMessage);
}

void TnvsSigner::SetLogFunction(TnvsLogFunction aValue) {
  // The copy is stored before the value is moved into the XML signer. Reversing the two lines
  // would leave this object's own log function empty.
  FLogFunction = aValue;
  FSigner->SetLogFunction(std::move(aValue));
}

void TnvsSigner::SetMetodoCarregamento(TnvsMetodoCarregamentoCertificado aValue) {
  // ApplyLoadingMethod may overwrite the stored method at once: when both a path and a password
  // are set, the file's existence decides the method, whatever was passed here.
  FMetodoCarregamento = aValue;
  ApplyLoadingMethod();
}

void TnvsSigner::SetCaminhoCertificado(const String& aValue) {
  if (aValue.empty())
    throw EnvsSignerCaminhoCertificado(u"Caminho do certificado não pode ser vazio.", FLogFunction);
  FCaminhoCertificado = aValue;
}

void TnvsSigner::SetHashCertificado(const TnvsCertificateHash& aValue) {
  // Sets the holder's digest and its flag, then hands the digest to the XML signer. From then on
  // LoadCertificateFromStore tries an MD5 match on that digest before any name match.
  SetCertificateHash(aValue);
  SetIsUsingHashCertificate(true);
  FSigner->SetCertificateHash(aValue);
}

void TnvsSigner::SetPinCode(const String& aValue) {
  TnvsCertificateHolder::SetPinCode(aValue);
  FSigner->SetPinCode(aValue);
}

void TnvsSigner::ApplyLoadingMethod() {
  // Path and password together override any chosen method, mcStream included. An existing file
  // selects mcArquivo, and a missing file falls back to mcRepositorio. The switch below then
  // pushes the final method and its inputs to the XML signer. Only the file and stream cases push
  // a password.
  if (!FCaminhoCertificado.empty() && !FSenhaCertificado.empty()) {
    if (FileExists(FCaminhoCertificado)) {
      FMetodoCarregamento = TnvsMetodoCarregamentoCertificado::mcArquivo;
      SetTipoCertificado(TCertificadoKind::ckFile);
      FSigner->SetCertificateLoadingMethod(TnvsCertificateLoadingMethod::clmFile);
    } else {
      FMetodoCarregamento = TnvsMetodoCarregamentoCertificado::mcRepositorio;
      SetTipoCertificado(TCertificadoKind::ckLocalMachine);
      FSigner->SetCertificateLoadingMethod(TnvsCertificateLoadingMethod::clmStorage);
    }
  }
  switch (FMetodoCarregamento) {
  case TnvsMetodoCarregamentoCertificado::mcRepositorio:
    Log(u"Metodo de carregamento: Repositório");
    FSigner->SetCertificateLoadingMethod(TnvsCertificateLoadingMethod::clmStorage);
    break;
  case TnvsMetodoCarregamentoCertificado::mcArquivo:
    Log(u"Metodo de carregamento: Arquivo. Caminho: " + FCaminhoCertificado);
    FSigner->SetCertificateFilePath(FCaminhoCertificado);
    FSigner->SetCertificateFilePassword(FSenhaCertificado);
    FSigner->SetCertificateLoadingMethod(TnvsCertificateLoadingMethod::clmFile);
    break;
  case TnvsMetodoCarregamentoCertificado::mcStream:
    Log(u"Metodo de carregamento: Stream.");
    FSigner->SetCertificateFilePassword(FSenhaCertificado);
    FSigner->SetCertificateLoadingMethod(TnvsCertificateLoadingMethod::clmStream);
    FSigner->SetCertificateStream(FStreamCertificado);
    break;
  }
}

// Pushed on every call so the XML signer looks up the name the caller set, or the identity text
// that finishCall stored after the previous call.
void TnvsSigner::prepareCall() {
  FSigner->SetCertificateSubjectName(FNomeCertificado);
  FSigner->SetStore(fCurrentStore);
}

void TnvsSigner::finishCall() {
  // Copies back the identity text of the certificate the XML signer actually used. A short name
  // given by the caller is replaced after the first call, and later calls look the certificate up
  // by this full text.
  FNomeCertificado = FSigner->CertificateSubjectName();
}

void TnvsSigner::applySignatureSettings() {
  // Always resets the security type to XML signing, so a stWSSecurity choice left by an earlier
  // WsSecurity call to AssinarXmlNfse does not carry over into this call.
  FSigner->SetSecurityType(TnvsSecurityType::stXMLSecurity);
  FSigner->SetAllowedTransformations(transformationsOf(FTransformacoesPermitidas));
  FSigner->SetKeyInfoOptions(keyInfoOptionsOf(FDadosAdicionais));
}

String TnvsSigner::AssinarXml(const String& aXml) {
  prepareCall();
  applySignatureSettings();
  // This overload is fixed to RSA-SHA1 with a SHA-1 digest. The id overloads choose their
  // algorithm through assinarPorId.
  FSigner->ChangeSignatureAlgorithm(TnvsSignatureMethod::smRSA_SHA1, TnvsDigestMethod::dmSHA1);
  // With an IdTag this asks for the attribute to be empty: no id is given here.
  const String path = BuildElementXPath(FIdTag, u"", FElementoXml);
  // Runs after the settings and just before signing, so the certificate path, password or stream
  // current at call time are what SignXML loads from.
  ApplyLoadingMethod();
  Log(u"Assinando o xml com as transformações " + String(transformationLogName(FTransformacoesPermitidas)) +
      u", com os dados adicionais " + String(additionalDataLogName(FDadosAdicionais)) + u", no elemento " +
      QuotedStr(FElementoXml));
  // The element name doubles as the reference, so the Reference URI becomes "#" plus FElementoXml.
  // The empty parent path puts the Signature under the target element's parent.
  String result = FSigner->SignXML(aXml, path, FElementoXml, u"");
  finishCall();
  return result;
}

String TnvsSigner::assinarPorId(const String& aXml, const String& aId, TnvsSignatureMethod aSignatureMethod,
                                TnvsDigestMethod aDigestMethod) {
  prepareCall();
  applySignatureSettings();
  // The password is pushed even when the store is used. ApplyLoadingMethod pushes it again only
  // for the file and stream methods.
  FSigner->SetCertificateFilePassword(FSenhaCertificado);
  FSigner->ChangeSignatureAlgorithm(aSignatureMethod, aDigestMethod);
  const String path = BuildElementXPath(FIdTag, aId, FElementoXml);
  ApplyLoadingMethod();
  Log(u"Assinando o xml com as transformações " + String(transformationLogName(FTransformacoesPermitidas)) +
      u", com os dados adicionais " + String(additionalDataLogName(FDadosAdicionais)) + u", no elemento " +
      QuotedStr(FElementoXml) + u" usando como referência o nó " + QuotedStr(FIdTag) + u" com o valor " + aId);
  // The trimmed id is the reference, so BuildElementXPath's attribute value and the Reference URI
  // "#id" name the same element.
  String result = FSigner->SignXML(aXml, path, Trim(aId), u"");
  finishCall();
  return result;
}

String TnvsSigner::AssinarXml(const String& aXml, const String& aId) {
  return assinarPorId(aXml, aId, TnvsSignatureMethod::smRSA_SHA1, TnvsDigestMethod::dmSHA1);
}

String TnvsSigner::AssinarXmlSHA256(const String& aXml, const String& aId) {
  return assinarPorId(aXml, aId, TnvsSignatureMethod::smRSA_SHA256, TnvsDigestMethod::dmSHA256);
}

String TnvsSigner::AssinarXmlNfse(const String& aXml, const String& aId) {
  String result;
  // Any std::exception raised inside, including the XML signer's own, is rethrown as
  // EnvsXMLSignerException carrying only the original message.
  try {
    prepareCall();
    FSigner->ChangeSignatureAlgorithm(TnvsSignatureMethod::smRSA_SHA1, TnvsDigestMethod::dmSHA1);
    Log(u"Assinando o xml de nfse com as transformações " +
        String(transformationLogName(FTransformacoesPermitidas)) + u", com os dados adicionais " +
        String(additionalDataLogName(FDadosAdicionais)) + u", no elemento " + QuotedStr(FElementoXml) +
        u" usando como referência o nó " + QuotedStr(FIdTag) + u" com o valor " + QuotedStr(aId));
    ApplyLoadingMethod();
    // Case-insensitive comparison, so "wssecurity" also selects the envelope path.
    if (SameText(FElementoXml, u"WsSecurity")) {
      // The whole input becomes the body of the envelope; the element settings play no part.
      FSigner->SetSecurityType(TnvsSecurityType::stWSSecurity);
      // The reference "WS" becomes the token id "WSSEC_WS" and the Body's wsu:Id "WS". The
      // Signature then points at "#WS".
      result = FSigner->SignXML(aXml, u"", u"WS", u"");
    } else {
      applySignatureSettings();
      // Unlike the id overloads, this passes the configured parent XPath. An empty setting still
      // means the target's parent.
      result = FSigner->SignXML(aXml, BuildElementXPath(FIdTag, aId, FElementoXml), Trim(aId),
                                FXPathNodePaiAssinatura);
    }
    finishCall();
  } catch (const std::exception&) {
    throw EnvsXMLSignerException(DescribeException(std::current_exception()).message, FLogFunction);
  }
  return result;
}

// The member pointer selects which of the XML signer's message variants runs. Each variant fixes
// its own digest (SignMessageSAT uses SHA-256), so the SHA-1 setting below does not change what
// these calls produce.
String TnvsSigner::assinarMensagem(const String& aMensagem, String (TnvsXMLSigner::*aSign)(const String&)) {
  Log(u"Assinando a seguinte mensagem: " + QuotedStr(aMensagem));
  prepareCall();
  FSigner->ChangeSignatureAlgorithm(TnvsSignatureMethod::smRSA_SHA1, TnvsDigestMethod::dmSHA1);
  ApplyLoadingMethod();
  String result = (FSigner.get()->*aSign)(aMensagem);
  finishCall();
  return result;
}

String TnvsSigner::AssinarMensagemNfse(const String& aMensagem) {
  return assinarMensagem(aMensagem, &TnvsXMLSigner::SignMessage);
}

String TnvsSigner::AssinarMensagemSAT(const String& aMensagem) {
  return assinarMensagem(aMensagem, &TnvsXMLSigner::SignMessageSAT);
}

String TnvsSigner::AssinarMensagemRsaSha1Base64(const String& aMensagem) {
  return assinarMensagem(aMensagem, &TnvsXMLSigner::SignMessageRsaSha1Base64);
}

TDateTime TnvsSigner::GetVencimentoCertificado() {
  // prepareCall and finishCall bracket the query so the date is the one for the currently named
  // certificate, and the stored name becomes that certificate's identity text.
  prepareCall();
  const TDateTime result = FSigner->GetCertificateExpiration();
  finishCall();
  return result;
}

TDateTime TnvsSigner::GetValidadeInicialCertificado() {
  prepareCall();
  const TDateTime result = FSigner->GetCertificateValidFrom();
  finishCall();
  return result;
}

String TnvsSigner::GetNomeCertificadora(const String& aNomeCertificado) {
  // An empty argument falls back to the current name. The store is pushed by hand here in place of
  // prepareCall, and finishCall still stores the identity of the certificate that was loaded.
  FSigner->SetCertificateSubjectName(aNomeCertificado.empty() ? FNomeCertificado : aNomeCertificado);
  FSigner->SetStore(fCurrentStore);
  String result = FSigner->LoadCertificadora();
  finishCall();
  return result;
}

String TnvsSigner::GetNomeCertificadoViaCaminho(const String& aCaminho, const String& aSenha) {
  // No prepare or finish step runs, so FNomeCertificado keeps its value. The next prepareCall
  // overwrites the XML signer's name with it.
  return FSigner->GetCertificateNameByPath(aCaminho, aSenha);
}

} // namespace nvs
