/*
 * Routes the service's certificate, signing and posting calls to a signer and an HTTP front end
 * that the caller passes in. Before each signing call and the certificate check, a set PFX path
 * switches the signer to loading from file. Certificate dates are looked up in a fixed order of
 * configured sources, and an unreadable certificate gives the date 0 instead of failing. Posts
 * apply the front end's request settings, hand on the signer's hash certificate when it uses one,
 * then make the call and repair the reply to UTF-8. The certificate hash also converts to and from
 * hexadecimal text.
 */
#include "lib/service/nvsGovMain.h"

#include "base/nvsClock.h"
#include "base/nvsHex.h"
#include "base/nvsText.h"

#include <algorithm>
#include <filesystem>
#include <functional>

namespace nvs {

namespace {

using HolderDate = TDateTime (TnvsCertificateHolder::*)();

bool HasCertificateHash(const TnvsCertificateHash& aHash) {
  // A hash with at least one nonzero byte counts as configured.
  return std::any_of(aHash.begin(), aHash.end(), [](uint8_t aByte) { return aByte != 0; });
}

/// A set PFX path makes the signer load from that file (falling back to the store when it is missing).
void ApplyLoadingRule(TnvsSigner& aSigner) {
  if (!aSigner.CaminhoCertificado().empty())
    aSigner.SetMetodoCarregamento(TnvsMetodoCarregamentoCertificado::mcArquivo);
}

/// A holder date, 0 when the certificate cannot be loaded (a wrong password, a missing file or name): the
/// check tells an unreadable certificate from an expired one by that 0.
TDateTime DateOrZero(TnvsCertificateHolder& aHolder, HolderDate aDate) {
  try {
    // Called through the member pointer, so one helper serves both the expiry and the start date.
    return (aHolder.*aDate)();
  } catch (const std::exception&) {
    // Any std::exception becomes 0; exceptions of other types still propagate.
    return 0;
  }
}

/// The front end holds its certificate only after a post: it is loaded here by the name the front end has.
TDateTime FrontEndDate(TnvsHttp& aHttp, HolderDate aDate) {
  try {
    // The holder's own name is set from the front end's, through the qualified base member, before
    // loading.
    aHttp.TnvsCertificateHolder::NomeCertificado().SetText(aHttp.NomeCertificado());
    aHttp.LoadCertificate();
  } catch (const std::exception&) {
    return 0;
  }
  return DateOrZero(aHttp, aDate);
}

TDateTime ConfiguredCertificateDate(TnvsSigner& aSigner, TnvsHttp& aHttp, HolderDate aDate) {
  // Sources are tried in order: the PFX path, which forces file loading; then the signer's name or
  // hash; then the front end's name. With none of them set, kCertificadoNaoConfigurado is thrown.
  if (!aSigner.CaminhoCertificado().empty()) {
    aSigner.SetMetodoCarregamento(TnvsMetodoCarregamentoCertificado::mcArquivo);
    return DateOrZero(aSigner, aDate);
  }
  if (!aSigner.NomeCertificado().empty() || HasCertificateHash(aSigner.HashCertificado()))
    return DateOrZero(aSigner, aDate);
  if (!aHttp.NomeCertificado().empty())
    return FrontEndDate(aHttp, aDate);
  throw EnvsException(kCertificadoNaoConfigurado);
}

/// The settings every post shares, the hash certificate handed on, then the call; the reply repaired to
/// UTF-8. The front end's own failure classes stay inside: the caller sees a plain failure, same text.
String Posting(TnvsHttp& aHttp, TnvsSigner& aSigner, const std::function<void()>& aSettings,
               const std::function<String()>& aCall) {
  try {
    // Order matters: the settings first, then the hash certificate, then the call that uses them.
    aSettings();
    if (aSigner.IsUsingHashCertificate()) {
      aHttp.SetIsUsingHashCertificate(true);
      aHttp.SetCertificateHash(aSigner.CertificateHash());
    }
    return RepairUtf8(aCall());
  } catch (...) {
    // Whatever was thrown, including non-std types, is rethrown as a plain Exception carrying its
    // described message.
    throw Exception(DescribeException(std::current_exception()).message);
  }
}

} // namespace

// --- Certificates -------------------------------------------------------------------------------------

TDateTime TnvsGovMain::CertificateExpiration(TnvsSigner& aSigner, TnvsHttp& aHttp) {
  return ConfiguredCertificateDate(aSigner, aHttp, &TnvsCertificateHolder::GetVencimentoCertificado);
}

TDateTime TnvsGovMain::CertificateValidFrom(TnvsSigner& aSigner, TnvsHttp& aHttp) {
  return ConfiguredCertificateDate(aSigner, aHttp, &TnvsCertificateHolder::GetValidadeInicialCertificado);
}

void TnvsGovMain::CheckCertificate(TnvsSigner& aSigner) {
  ApplyLoadingRule(aSigner);
  const TDateTime expiry = DateOrZero(aSigner, &TnvsCertificateHolder::GetVencimentoCertificado);
  const String text = DateTimeToStr(expiry);
  // An expiry of 0 from DateOrZero formats with the year 1899, which marks an unreadable
  // certificate. With file loading, the message points at the password.
  if (Contains(text, u"1899")) {
    if (aSigner.MetodoCarregamento() == TnvsMetodoCarregamentoCertificado::mcArquivo)
      throw EnvsInvalidCertificate(kVencimentoIlegivelSenha);
    throw EnvsInvalidCertificate(kVencimentoIlegivel);
  }
  // Compared as instants, so the hour a clock change repeats cannot hide an expiry.
  if (LocalDateTimeToSystemTime(expiry) < CurrentClock().Now())
    throw EnvsException::CreateFmt(u"Certificado vencido em: %s", {text});
}

String TnvsGovMain::CertificateNameByPath(TnvsSigner& aSigner, const String& aPath, const String& aPassword) {
  std::error_code error;
  // With a password and an existing file, the name is read from that file. Otherwise the signer's
  // configured PFX path is used with empty arguments, and without one kCertificadoNaoConfigurado
  // is thrown.
  if (!aPassword.empty() && std::filesystem::is_regular_file(StringToUtf8(aPath), error))
    return aSigner.GetNomeCertificadoViaCaminho(aPath, aPassword);
  if (aSigner.CaminhoCertificado().empty())
    throw EnvsException(kCertificadoNaoConfigurado);
  aSigner.SetMetodoCarregamento(TnvsMetodoCarregamentoCertificado::mcArquivo);
  return aSigner.GetNomeCertificadoViaCaminho(u"", u"");
}

void TnvsGovMain::ListCertificates(TnvsSigner& aSigner, TStringList& aList) {
  // The list is cleared first, so it holds only this call's certificates.
  aList.Clear();
  aSigner.ListarCertificados(&aList, false, u"");
}

void TnvsGovMain::ListCertificatesWithSerial(TnvsSigner& aSigner, TStringList& aList,
                                             const String& aDelimiter) {
  aList.Clear();
  // Differs from ListCertificates only in passing true and aDelimiter to the signer.
  aSigner.ListarCertificados(&aList, true, aDelimiter);
}

bool TnvsGovMain::RemoveCertificate(TnvsSigner& aSigner, const String& aName) {
  return aSigner.RemoverCertificado(aName);
}

// --- Signing ------------------------------------------------------------------------------------------

String TnvsGovMain::SignXml(TnvsSigner& aSigner, const String& aXml) {
  // Each signing entry applies the loading rule first, so a PFX path set since the last call is
  // honoured.
  ApplyLoadingRule(aSigner);
  return aSigner.AssinarXml(aXml);
}

String TnvsGovMain::SignXmlById(TnvsSigner& aSigner, const String& aXml, const String& aId) {
  ApplyLoadingRule(aSigner);
  return aSigner.AssinarXml(aXml, aId);
}

String TnvsGovMain::SignXmlByIdSHA256(TnvsSigner& aSigner, const String& aXml, const String& aId) {
  ApplyLoadingRule(aSigner);
  return aSigner.AssinarXmlSHA256(aXml, aId);
}

String TnvsGovMain::SignXmlNfse(TnvsSigner& aSigner, const String& aXml, const String& aId) {
  ApplyLoadingRule(aSigner);
  return aSigner.AssinarXmlNfse(aXml, aId);
}

String TnvsGovMain::SignMessage(TnvsSigner& aSigner, const String& aMessage) {
  ApplyLoadingRule(aSigner);
  return aSigner.AssinarMensagemNfse(aMessage);
}

String TnvsGovMain::SignMessageRsaSha1Base64(TnvsSigner& aSigner, const String& aMessage) {
  ApplyLoadingRule(aSigner);
  return aSigner.AssinarMensagemRsaSha1Base64(aMessage);
}

String TnvsGovMain::SignMessageSAT(TnvsSigner& aSigner, const String& aMessage) {
  ApplyLoadingRule(aSigner);
  return aSigner.AssinarMensagemSAT(aMessage);
}

// --- Posting ------------------------------------------------------------------------------------------

String TnvsGovMain::PostSOAP(TnvsHttp& aHttp, TnvsSigner& aSigner, const String& aComponente,
                             const String& aURL, const String& aContent, const String& aSoapAction,
                             const String& aResultTag, const String& aTargetNamespace, bool aRetry) {
  // aRetry chooses PostRetry over a single Post. The settings lambda runs inside Posting, so its
  // failures are converted too.
  return Posting(
      aHttp, aSigner,
      [&] {
        aHttp.SetURL(aURL);
        aHttp.SetSoapAction(aSoapAction);
        aHttp.SetResultTag(aResultTag);
        aHttp.SetTargetNamespace(aTargetNamespace);
        aHttp.SetComponente(aComponente);
      },
      [&] { return aRetry ? aHttp.PostRetry(aContent, true) : aHttp.Post(aContent); });
}

String TnvsGovMain::RestAPI(TnvsHttp& aHttp, TnvsSigner& aSigner, const String& aComponente,
                            const String& aMethod, const String& aURL, const String& aContent,
                            const String& aResultTag, const String& aTargetNamespace) {
  // Like PostSOAP, but no SOAP action is set, and aMethod goes to ResquestAPI together with the
  // content.
  return Posting(
      aHttp, aSigner,
      [&] {
        aHttp.SetURL(aURL);
        aHttp.SetResultTag(aResultTag);
        aHttp.SetTargetNamespace(aTargetNamespace);
        aHttp.SetComponente(aComponente);
      },
      [&] { return aHttp.ResquestAPI(aContent, aMethod); });
}

String TnvsGovMain::Configure(TnvsHttp& aHttp, const String& aPropertyName, const String& aValue) {
  // Only "HttpLibs" is recognised, trimmed and compared without regard to case; any other name is
  // ignored and the answer is always empty.
  if (SameText(Trim(aPropertyName), u"HttpLibs"))
    aHttp.SetHttpLibs(aValue);
  return String();
}

// --- The certificate hash as text ---------------------------------------------------------------------

TnvsCertificateHash TnvsGovMain::StrToDigest(StringView aText) {
  TnvsCertificateHash digest{};
  // Two hex digits per byte. Any other length gives a value-initialised hash, and so does a
  // non-hex character below.
  if (aText.size() != 2 * digest.size())
    return {};
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = HexDigitValue(aText[2 * i]);
    const int low = HexDigitValue(aText[2 * i + 1]);
    if (high < 0 || low < 0)
      return {};
    // For example, "1f" gives 1*16 + 15 = 31.
    digest[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return digest;
}

String TnvsGovMain::DigestToStr(const TnvsCertificateHash& aDigest) {
  // Lowercase hex with two characters per byte, the form StrToDigest reads back.
  return LowerCase(BytesToHex(BytesView(reinterpret_cast<const char*>(aDigest.data()), aDigest.size())));
}

} // namespace nvs
