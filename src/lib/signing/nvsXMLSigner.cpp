// The XML signer over the xmldsig layer (our own C14N driving and signing in the parsed tree) and the crypto
// layer's certificates and store. The signed tree is written out once, as it stands after the insertion.
#include "lib/signing/nvsXMLSigner.h"

#include "base/nvsBase64.h"
#include "base/nvsClock.h"
#include "base/nvsFormat.h"
#include "base/nvsHex.h"
#include "lib/core/nvsFiles.h"
#include "lib/core/nvsStringList.h"
#include "lib/signing/detail/CertificateName.h"
#include "lib/signing/detail/SignerDocument.h"
#include "lib/signing/nvsNorvaWS.h"
#include "platform/crypto/CryptoError.h"
#include "platform/xmldsig/XmlSignature.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace nvs {

// The four %s fields, in order, are: the token's wsu:Id (the WSSEC_ prefix plus the reference),
// the Base64 DER certificate, the Body's wsu:Id (the bare reference) and the caller's XML, which
// becomes the Body content. SignXML fills them.
const char16_t kWSSecurityEnvelopeTemplate[] =
    u"<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Header>"
    u"<wsse:Security xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\""
    u" SOAP-ENV:mustUnderstand=\"1\"><wsse:BinarySecurityToken"
    u" xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\""
    u" EncodingType=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary\""
    u" ValueType=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3\""
    u" wsu:Id=\"%s\""
    u" xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">%s"
    u"</wsse:BinarySecurityToken></wsse:Security></SOAP-ENV:Header><SOAP-ENV:Body"
    u" xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\""
    u" wsu:Id=\"%s\">%s</SOAP-ENV:Body></SOAP-ENV:Envelope>";

// The one %s is the token id. The resulting element replaces the empty X509Data in the WS-Security
// output, so KeyInfo points at the BinarySecurityToken in the header.
const char16_t kSecurityTokenReferenceTemplate[] =
    u"<wsse:SecurityTokenReference"
    u" xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\""
    u" xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">"
    u"<wsse:Reference URI=\"#%s\""
    u" ValueType=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3\""
    u" xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\"/>"
    u"</wsse:SecurityTokenReference>";

namespace {

using platform::crypto::Certificate;
using platform::crypto::CryptoError;
using platform::crypto::CryptoErrorKind;
using platform::crypto::DigestKind;
using platform::crypto::NamePart;
using platform::crypto::SecretBytes;
namespace xmldsig = platform::xmldsig;

// The first field takes the certificate's name or path, the second the cause taken from
// currentCauseMessage.
constexpr StringView kLoadFailure =
    u"Não foi possível carregar o certificado \"%s\" devido ao seguinte problema: \"%s\"";
constexpr StringView kNoNode = u"Nenhum nó XML foi encontrado";
// In WS-Security mode the Body is the signed element and the Security header is the Signature's
// parent, whatever XPaths the caller passed.
constexpr StringView kWSSecurityNodePath = u"//*[local-name()=\"Body\"]";
constexpr StringView kWSSecurityParentPath =
    u"/*[local-name()=\"Envelope\"]/*[local-name()=\"Header\"]/*[local-name()=\"Security\"]";
// Prefixing the token's id keeps it distinct from the Body's id, although both come from the same
// reference.
constexpr StringView kTokenPrefix = u"WSSEC_";
/// Room for the Signature (a few kilobytes with its certificate and key value) beyond the document's own
/// length, reserved up front so the signed text is usually written into one allocation.
constexpr std::size_t kSignatureRoom = 16 * 1024;

/// The class name and message of the exception being handled.
CaughtException currentCause() {
  return DescribeException(std::current_exception());
}

/// The message of the exception being handled; a PFX that refuses the password reads "Senha inválida.".
String currentCauseMessage() {
  // Rethrows the active exception to inspect its type. Outside a catch handler a bare throw
  // terminates the program, so this may only be called from inside one.
  try {
    throw;
  } catch (const CryptoError& error) {
    if (error.kind() == CryptoErrorKind::WrongPassword)
      return u"Senha inválida.";
    return error.Message();
  } catch (const std::exception&) {
    return currentCause().message;
  }
}

std::filesystem::path pathOf(StringView aFileName) {
  return std::filesystem::path(StringToUtf8(aFileName));
}

/// Containment ignoring the case of the Latin letters; an empty needle is contained in nothing.
bool containsIgnoringCase(StringView aText, StringView aSub) {
  // Both sides are upper-cased before the containment test.
  return Contains(AnsiUpperCase(aText), AnsiUpperCase(aSub));
}

/// The text as the system code page carries it (characters it lacks become "?").
String ansiRoundTrip(StringView aText) {
  // Lets a subject written through the system code page still match a store name that lost
  // characters the same way.
  return AnsiToString(StringToAnsi(aText));
}

String withoutQuotes(StringView aText) {
  return StringReplace(aText, u"\"", u"");
}

// One entry per line. The prepared name is expected as key=value lines so that Values and
// IndexOfName can read CN, SE, L and OU.
TStringList entriesOf(StringView aPreparedName) {
  TStringList entries;
  entries.SetText(String(aPreparedName));
  return entries;
}

/// The document as the parser takes it: UTF-8, with every NEL (U+0085) made a line feed, as a Windows parser
/// reading cp1252 text sees it (XML 1.0 would keep it as a character). NEL is the pair C2 85 in UTF-8, and
/// C2 only ever starts a sequence, so the pairs are replaced in the one UTF-8 copy, and only when there are.
Bytes documentUtf8(StringView aDocument) {
  // Example: the UTF-8 bytes 61 C2 85 62 become 61 0A 62, and the buffer shrinks by one. Text
  // without any NEL is returned without the copy loop.
  Bytes utf8 = StringToUtf8(aDocument);
  if (aDocument.find(u'\u0085') == StringView::npos)
    return utf8;
  std::size_t to = 0;
  for (std::size_t from = 0; from < utf8.size(); ++from) {
    const bool nel = utf8[from] == '\xC2' && from + 1 < utf8.size() && utf8[from + 1] == '\x85';
    utf8[to++] = nel ? '\n' : utf8[from];
    from += nel ? 1 : 0;
  }
  utf8.resize(to);
  return utf8;
}

xmldsig::SignatureMethod signatureMethodOf(TnvsSignatureMethod aMethod) {
  // Any value other than RSA-SHA256 maps to RSA-SHA1; digestMethodOf follows the same rule.
  return aMethod == TnvsSignatureMethod::smRSA_SHA256 ? xmldsig::SignatureMethod::RsaSha256
                                                      : xmldsig::SignatureMethod::RsaSha1;
}

xmldsig::DigestMethod digestMethodOf(TnvsDigestMethod aMethod) {
  return aMethod == TnvsDigestMethod::dmSHA256 ? xmldsig::DigestMethod::Sha256 : xmldsig::DigestMethod::Sha1;
}

} // namespace

TnvsXMLSigner::TnvsXMLSigner() = default;

void TnvsXMLSigner::SetCertificateHash(const TnvsCertificateHash& aValue) {
  FCertificateHash = aValue;
  FUsingCertificateHash = true;
}

void TnvsXMLSigner::Log(const String& aMessage) const {
  if (FLogFunction)
    FLogFunction(aMessage);
}

void TnvsXMLSigner::ChangeSignatureAlgorithm(TnvsSignatureMethod aSignatureMethod,
                                             TnvsDigestMethod aDigestMethod) {
  // Normalises to the two supported values, so an unexpected enum value signs as SHA-1.
  FSignatureMethod = aSignatureMethod == TnvsSignatureMethod::smRSA_SHA256 ? TnvsSignatureMethod::smRSA_SHA256
                                                                           : TnvsSignatureMethod::smRSA_SHA1;
  FDigestMethod =
      aDigestMethod == TnvsDigestMethod::dmSHA256 ? TnvsDigestMethod::dmSHA256 : TnvsDigestMethod::dmSHA1;
}

bool TnvsXMLSigner::CertificateChanged() const {
  // With a file path, the certificate counts as changed unless the last loaded path contains the
  // current one, ignoring case. Otherwise, when both names carry "SE=", only the tails from "SE="
  // on are compared: "CN=A, SE=01" against "CN=B, SE=01" is unchanged. Failing that, a containment
  // test decides, and an empty current name counts as changed.
  if (!FCertificateFilePath.empty())
    return !containsIgnoringCase(FCertificateFilePathOld, FCertificateFilePath);
  const String previous = Trim(FCertificateSubjectNameOld);
  const String current = Trim(FCertificateSubjectName);
  const std::size_t previousSerial = Pos(u"SE=", previous);
  const std::size_t currentSerial = Pos(u"SE=", current);
  if (previousSerial > 0 && currentSerial > 0)
    return StringView(previous).substr(previousSerial - 1) != StringView(current).substr(currentSerial - 1);
  return !containsIgnoringCase(previous, current);
}

// --- Loading ------------------------------------------------------------------------------------------

void TnvsXMLSigner::LoadCertificate() {
  // As in the front end, a path plus a password override the stored method. An existing file means
  // clmFile, and a missing one means clmStorage.
  if (!FCertificateFilePath.empty() && !FCertificateFilePassword.empty())
    FCertificateLoadingMethod = FileExists(Trim(FCertificateFilePath)) ? TnvsCertificateLoadingMethod::clmFile
                                                                       : TnvsCertificateLoadingMethod::clmStorage;
  switch (FCertificateLoadingMethod) {
  case TnvsCertificateLoadingMethod::clmStorage:
    Log(u"Carregando certificado '" + FCertificateSubjectName + u"' do repositório");
    LoadCertificateFromStore(FCertificateSubjectName, u"MY");
    break;
  case TnvsCertificateLoadingMethod::clmFile:
    Log(u"Carregando certificado '" + FCertificateFilePath + u"'");
    LoadCertificateFromFile(FCertificateFilePath, FCertificateFilePassword);
    break;
  case TnvsCertificateLoadingMethod::clmStream:
    Log(u"Carregando certificado por Stream");
    LoadCertificateFromStream(FCertificateStream, FCertificateFilePassword);
    break;
  }
}

void TnvsXMLSigner::takeIdentity() {
  // Setting both the current and the old name makes CertificateChanged report no change right
  // after a load.
  const String identity = platform::crypto::IdentityText(FCertificate);
  FCertificateSubjectName = identity;
  FCertificateSubjectNameOld = identity;
}

void TnvsXMLSigner::LoadCertificateFromFile(const String& aPath, const String& aPassword) {
  const String path = Trim(aPath);
  // This check sits outside the try, so a missing file keeps this message rather than being
  // wrapped in kLoadFailure.
  if (!FileExists(path))
    throw EnvsXMLSignerException::CreateFmt(u"Certificado não encontrado no caminho \"%s\"", {path},
                                            FLogFunction);
  try {
    FCertificate = Certificate::fromPkcs12File(pathOf(path), SecretBytes::fromText(aPassword));
    takeIdentity();
    // Recorded for CertificateChanged, which compares later paths against it.
    FCertificateFilePathOld = path;
  } catch (const std::exception&) {
    throw EnvsXMLSignerException::CreateFmt(kLoadFailure, {path, currentCauseMessage()}, FLogFunction);
  }
}

void TnvsXMLSigner::LoadCertificateFromStream(const TnvsCertificateStream* aStream, const String& aPassword) {
  if (!aStream)
    throw EnvsXMLSignerException(u"Stream do certificado não pode ser nil", FLogFunction);
  try {
    // Any parse failure, including a wrong password, ends in the same generic message.
    FCertificate = Certificate::fromPkcs12(*aStream, SecretBytes::fromText(aPassword));
    takeIdentity();
  } catch (const std::exception&) {
    throw EnvsXMLSignerException(u"Erro ao Carregar a Stream do Certificado", FLogFunction);
  }
}

void TnvsXMLSigner::LoadCertificateFromStore(const String& aName, const String& aStores) {
  try {
    const TStringList entries = entriesOf(detail::PrepareCertificateName(aName));
    // Only "MY" exists here; the store names are kept for the call's shape.
    static_cast<void>(aStores);
    // A fresh store snapshot on every call, so certificates added since the last load are seen.
    FCurrentUserStorage = platform::crypto::CertStore();
    const std::vector<Certificate> all = FCurrentUserStorage.certificates();

    std::vector<Certificate> candidates;
    // With a digest set, the first certificate whose MD5 equals it is taken and the name is not
    // consulted. The name search runs only when no digest matches.
    if (FUsingCertificateHash) {
      const BytesView wanted(reinterpret_cast<const char*>(FCertificateHash.data()), FCertificateHash.size());
      for (const Certificate& certificate : all)
        if (certificate.md5() == wanted) {
          candidates.push_back(certificate);
          break;
        }
    }
    if (candidates.empty()) {
      // With a CN entry, quotes are stripped on both sides and the comma entity is turned back
      // into commas. Without one, the whole given name is compared to each certificate's common
      // name.
      const bool hasCommonName = entries.IndexOfName(u"CN") >= 0;
      const String wanted =
          hasCommonName ? StringReplace(withoutQuotes(entries.Values(u"CN")), detail::kCommaEntity, u",") : aName;
      for (const Certificate& certificate : all) {
        const String commonName = certificate.subject(NamePart::CommonName);
        const String compared = hasCommonName ? withoutQuotes(commonName) : commonName;
        if (compared == wanted || ansiRoundTrip(compared) == wanted)
          candidates.push_back(certificate);
      }
    }
    // Thrown inside the try, so the caller sees kLoadFailure with this text as the cause.
    if (candidates.empty())
      throw EnvsXMLSignerException(u"Certificado não encontrado.", FLogFunction);

    if (candidates.size() == 1) {
      FCertificate = candidates.front();
    } else {
      const String serial = entries.Values(u"SE");
      const bool bySerial = entries.IndexOfName(u"SE") >= 0;
      const String locality = entries.Values(u"L");
      const String unit = entries.Values(u"OU");
      const auto now = CurrentClock().Now();
      std::optional<Certificate> chosen;
      // Candidates are tried from last to first, expired ones are skipped, and the first that
      // qualifies wins. An SE entry switches matching to the serial number alone; otherwise
      // locality and unit must match wherever they are given.
      for (auto candidate = candidates.rbegin(); candidate != candidates.rend() && !chosen; ++candidate) {
        if (candidate->validTo() < now)
          continue;
        const bool qualifies =
            bySerial ? (BytesToHexString(candidate->serialNumber()) == serial ||
                        BytesToHex(candidate->serialNumber()) == serial)
                     : ((locality.empty() || candidate->subject(NamePart::Locality) == locality) &&
                        (unit.empty() || candidate->subject(NamePart::OrganizationalUnit) == unit));
        if (qualifies)
          chosen = *candidate;
      }
      // None qualifies: the held certificate stays only when it answers to this name too, so one chosen for
      // an earlier name never signs under a new one.
      if (!chosen) {
        const bool heldIsCandidate = !FCertificate.isEmpty() &&
                                     std::find(candidates.begin(), candidates.end(), FCertificate) != candidates.end();
        // With no qualifying candidate, the last one in store order is used.
        chosen = heldIsCandidate ? FCertificate : candidates.back();
      }
      FCertificate = *chosen;
    }
    // Checked for the single-candidate path too, so a store certificate without a usable key never
    // becomes the signer's certificate.
    if (!FCertificate.isPrivateKeyValid())
      throw EnvsXMLSignerException(u"Chave privada inexistente ou inválida", FLogFunction);
    takeIdentity();
    // Aligns the old path with the current one, so a later CertificateChanged takes its file
    // branch only while a path is configured.
    FCertificateFilePathOld = FCertificateFilePath;
  } catch (const std::exception&) {
    throw EnvsXMLSignerException::CreateFmt(kLoadFailure, {aName, currentCauseMessage()}, FLogFunction);
  }
}

Certificate TnvsXMLSigner::CreateCertificateFromFile(const String& aPath, const String& aPassword) {
  const String path = Trim(aPath);
  if (!FileExists(path))
    throw EnvsXMLSignerException::CreateFmt(u"Certificado não encontrado no caminho \"%s\"", {path},
                                            FLogFunction);
  try {
    return Certificate::fromPkcs12File(pathOf(path), SecretBytes::fromText(aPassword));
  } catch (const std::exception&) {
    throw EnvsXMLSignerException::CreateFmt(kLoadFailure, {path, currentCauseMessage()}, FLogFunction);
  }
}

void TnvsXMLSigner::FindCertificateInStore(const String& aName, Certificate& aCertificate,
                                           const String& aStores) {
  // The commas of the quoted common name, from 'CN="' to the first '",', are protected before the split.
  String name = Trim(aName);
  // Example: CN="ACME, LTDA", L=X. Start is 1 and the closing quote-comma sits at 15, so the span
  // 'CN="ACME, LTDA' has its comma replaced by the comma entity. The ", " split below then yields
  // separate CN and L lines.
  if (const std::size_t start = Pos(u"CN=\"", UpperCase(name)); start > 0) {
    const std::size_t end = Pos(u"\",", name, start + 4);
    if (end > 0) {
      const std::size_t from = start - 1;
      const std::size_t length = end - start;
      name.replace(from, length, StringReplace(StringView(name).substr(from, length), u",", detail::kCommaEntity));
    }
  }
  name = StringReplace(name, u", ", u"\r\n");
  try {
    const TStringList entries = entriesOf(name);
    const String locality = entries.Values(u"L");
    const String unit = entries.Values(u"OU");
    const String commonName =
        StringReplace(withoutQuotes(entries.Values(u"CN")), detail::kCommaEntity, u",");
    static_cast<void>(aStores); // only "MY" exists here
    FStorage = platform::crypto::CertStore();
    for (const Certificate& certificate : FStorage.certificates()) {
      // Locality, unit and unquoted common name must all match exactly, and the certificate must
      // have a private key. The first certificate in store order that passes is returned.
      if (certificate.subject(NamePart::Locality) == locality &&
          certificate.subject(NamePart::OrganizationalUnit) == unit &&
          withoutQuotes(certificate.subject(NamePart::CommonName)) == commonName && certificate.hasPrivateKey()) {
        aCertificate = certificate;
        return;
      }
    }
    // Raised inside the try, so it reaches the caller wrapped in kLoadFailure.
    throw EnvsXMLSignerException(u"Certificado não encontrado.", FLogFunction);
  } catch (const std::exception&) {
    throw EnvsXMLSignerException::CreateFmt(kLoadFailure, {name, currentCauseMessage()}, FLogFunction);
  }
}

Certificate TnvsXMLSigner::GetMessageCertificate() {
  // Only an existing file switches to clmFile here; a missing file keeps the stored method. The
  // certificate is returned to the caller, and FCertificate and the stored names are left
  // untouched.
  if (!FCertificateFilePath.empty() && !FCertificateFilePassword.empty() && FileExists(Trim(FCertificateFilePath)))
    FCertificateLoadingMethod = TnvsCertificateLoadingMethod::clmFile;
  Certificate certificate;
  switch (FCertificateLoadingMethod) {
  case TnvsCertificateLoadingMethod::clmStorage:
    FindCertificateInStore(FCertificateSubjectName, certificate, u"MY");
    break;
  case TnvsCertificateLoadingMethod::clmFile:
    certificate = CreateCertificateFromFile(FCertificateFilePath, FCertificateFilePassword);
    break;
  case TnvsCertificateLoadingMethod::clmStream:
    // An empty certificate is returned, and signMessageWith then fails with "Nenhum certificado
    // foi carregado".
    break; // no certificate comes from a stream here
  }
  return certificate;
}

// --- Certificate facts --------------------------------------------------------------------------------

String TnvsXMLSigner::CertificateBase64() {
  // Always reloads, so the WS-Security token carries the certificate the current settings select.
  LoadCertificate();
  return Base64EncodeText(FCertificate.der());
}

TDateTime TnvsXMLSigner::GetCertificateExpiration() {
  if (FCertificate.isEmpty() || CertificateChanged())
    LoadCertificate();
  // Yields 0 when no certificate is held after loading.
  return FCertificate.isEmpty() ? 0 : SystemTimeToLocalDateTime(FCertificate.validTo());
}

TDateTime TnvsXMLSigner::GetCertificateValidFrom() {
  if (FCertificate.isEmpty() || CertificateChanged())
    LoadCertificate();
  return FCertificate.isEmpty() ? 0 : SystemTimeToLocalDateTime(FCertificate.validFrom());
}

String TnvsXMLSigner::GetCertificateNameByPath(const String& aPath, const String& aPassword) {
  // The given path is used only when both it and the password are non-empty; otherwise the
  // configured file is loaded. Either way the held certificate is replaced.
  if (!aPath.empty() && !aPassword.empty())
    LoadCertificateFromFile(aPath, aPassword);
  else
    LoadCertificateFromFile(FCertificateFilePath, FCertificateFilePassword);
  return FCertificateSubjectName;
}

String TnvsXMLSigner::LoadCertificadora() {
  // Reloads first, then returns the issuer's common name.
  LoadCertificate();
  return FCertificate.issuer(NamePart::CommonName);
}

// --- Message signatures -------------------------------------------------------------------------------

String TnvsXMLSigner::signMessageWith(const Certificate& aCertificate, DigestKind aKind, const String& aMessage) {
  try {
    // An unsigned message must never pass for a signed one: a certificate without its key is an error.
    if (aCertificate.isEmpty())
      throw Exception(u"Nenhum certificado foi carregado");
    if (!aCertificate.hasPrivateKey())
      throw Exception(u"O certificado não possui chave privada");
    // The message is converted to system code page bytes before signing. The raw signature is
    // returned as Base64.
    return Base64EncodeText(aCertificate.sign(aKind, StringToAnsi(aMessage)));
  } catch (const std::exception&) {
    throw EnvsXMLSignerException::CreateFmt(u"Erro ao assinar mensagem: \"%s\"", {currentCauseMessage()},
                                            FLogFunction);
  }
}

String TnvsXMLSigner::SignMessage(const String& aMessage) {
  try {
    // Load failures are wrapped in the same message prefix that signing failures use.
    LoadCertificate();
  } catch (const std::exception&) {
    throw EnvsXMLSignerException::CreateFmt(u"Erro ao assinar mensagem: \"%s\"", {currentCauseMessage()},
                                            FLogFunction);
  }
  return signMessageWith(FCertificate, DigestKind::Sha1, aMessage);
}

String TnvsXMLSigner::SignMessageSAT(const String& aMessage) {
  try {
    LoadCertificate();
  } catch (const std::exception&) {
    throw EnvsXMLSignerException::CreateFmt(u"Erro ao assinar mensagem: \"%s\"", {currentCauseMessage()},
                                            FLogFunction);
  }
  return signMessageWith(FCertificate, DigestKind::Sha256, aMessage);
}

String TnvsXMLSigner::SignMessageRsaSha1Base64(const String& aMessage) {
  Certificate certificate;
  try {
    certificate = GetMessageCertificate();
  } catch (const std::exception&) {
    throw EnvsXMLSignerException::CreateFmt(u"Erro ao assinar mensagem: \"%s\"", {currentCauseMessage()},
                                            FLogFunction);
  }
  return signMessageWith(certificate, DigestKind::Sha1, aMessage);
}

// --- XML signatures -----------------------------------------------------------------------------------

String TnvsXMLSigner::SignXML(const String& aXMLString, const String& aUriXPath, const String& aUriReference,
                              const String& aSignatureParentXPath) {
  try {
    const String reference = Trim(aUriReference);
    // Example: with the reference "WS", the caller's XML becomes the Body with wsu:Id "WS" and the
    // token gets wsu:Id "WSSEC_WS". The caller's XPaths are ignored.
    if (FSecurityType == TnvsSecurityType::stWSSecurity) {
      const String envelope = Format(kWSSecurityEnvelopeTemplate,
                                     {String(kTokenPrefix) + reference, CertificateBase64(), reference, aXMLString});
      return signDocument(envelope, String(kWSSecurityNodePath), reference, String(kWSSecurityParentPath));
    }
    return signDocument(aXMLString, aUriXPath, reference, Trim(aSignatureParentXPath));
  } catch (const std::exception&) {
    const CaughtException cause = currentCause();
    // Every failure below, including ones that are already EnvsXMLSignerException, is wrapped once
    // more with its class name and message.
    throw EnvsXMLSignerException::CreateFmt(u"Falha durante o processo de assinatura. (%s: %s)",
                                            {cause.className, cause.message}, FLogFunction);
  }
}

String TnvsXMLSigner::signDocument(const String& aDocument, const String& aNodeXPath, const String& aReference,
                                   const String& aParentXPath) {
  const bool wsSecurity = FSecurityType == TnvsSecurityType::stWSSecurity;
  // The document is parsed once. The Signature is inserted into this tree, and the same tree is
  // serialised at the end.
  detail::SignerDocument document(documentUtf8(aDocument));
  _xmlNode* target = document.selectElement(StringToUtf8(aNodeXPath));
  if (!target)
    throw EnvsXMLSignerException(String(kNoNode), FLogFunction);

  xmldsig::SignatureRequest request;
  request.target = target;
  // An empty reference gives an empty Reference URI; otherwise the URI is "#" plus the trimmed
  // reference.
  request.referenceUri = aReference.empty() ? std::string() : "#" + StringToUtf8(aReference);
  if (wsSecurity) {
    // WS-Security uses exclusive canonicalisation and puts no certificate, name or key value into
    // KeyInfo, since the header token carries the certificate.
    request.transforms = {xmldsig::Transform::Exclusive};
    request.canonicalization = xmldsig::Canonicalization::Exclusive;
    request.keyInfo = {/*certificate=*/false, /*subjectName=*/false, /*keyValue=*/false};
  } else {
    // The transforms are added in a fixed order, enveloped signature first, then inclusive C14N.
    // With neither allowed the Reference has no transforms.
    if (FAllowedTransformations.Contains(TnvsXMLDsigTransformations::xtEnvelopedSignature))
      request.transforms.push_back(xmldsig::Transform::EnvelopedSignature);
    if (FAllowedTransformations.Contains(TnvsXMLDsigTransformations::xtC14N))
      request.transforms.push_back(xmldsig::Transform::Inclusive);
    request.canonicalization = xmldsig::Canonicalization::Inclusive;
    request.keyInfo = {/*certificate=*/true,
                       /*subjectName=*/FKeyInfoOptions.Contains(TnvsKeyInfoOptions::kioKeyDataSubjectName),
                       /*keyValue=*/FKeyInfoOptions.Contains(TnvsKeyInfoOptions::kioKeyValue)};
  }
  request.digest = digestMethodOf(FDigestMethod);
  request.signature = signatureMethodOf(FSignatureMethod);

  // The certificate is loaded only when none is held or the held one lacks a private key. A usable
  // certificate from an earlier call is reused without reloading.
  if (FCertificate.isEmpty() || !FCertificate.hasPrivateKey())
    LoadCertificate();
  if (!FPinCode.empty())
    ApplySmartCardPin(FCertificateSubjectName, FPinCode, FStore);

  const auto signingFailure = [](const CaughtException& aCause) {
    return Exception(Format(u"Falha ao assinar. (%s: %s)", {aCause.className, aCause.message}));
  };
  const auto savingFailure = [](const CaughtException& aCause) {
    return Exception(Format(u"Falha ao salvar os dados da assinatura. (%s: %s)", {aCause.className, aCause.message}));
  };

  // Checked again after loading, since a reload can still yield a certificate without its key.
  if (!FCertificate.hasPrivateKey())
    throw signingFailure({u"Exception", u"O certificado não possui chave privada"});
  // The Signature goes to its place before SignedInfo is canonicalised, so the parent is found first; a
  // missing parent still reads as a failure to save the signature.
  try {
    // An empty parent XPath places the Signature under the target's parent element.
    request.parent = aParentXPath.empty() ? document.parentElementOf(target)
                                          : document.selectElement(StringToUtf8(aParentXPath));
    if (!request.parent)
      throw EnvsXMLSignerException(String(kNoNode), FLogFunction);
  } catch (const std::exception&) {
    throw savingFailure(currentCause());
  }
  try {
    xmldsig::signEnveloped(request, FCertificate);
  } catch (const std::exception&) {
    throw signingFailure(currentCause());
  }
  try {
    // Decoded as the serialiser writes it, into one buffer sized for the document and its Signature.
    String result;
    // Reserves room for the whole document plus the Signature.
    result.reserve(aDocument.size() + kSignatureRoom);
    Utf8PieceDecoder decoder(result);
    xmldsig::serialiseElementInto(document.documentElement(),
                                  [&decoder](BytesView aPiece) { decoder.append(aPiece); });
    decoder.finish();
    if (wsSecurity) {
      const String tokenReference = Format(kSecurityTokenReferenceTemplate, {String(kTokenPrefix) + aReference});
      // Only the first empty X509Data is replaced with the token reference.
      if (const std::size_t at = result.find(u"<X509Data/>"); at != String::npos)
        result.replace(at, StringView(u"<X509Data/>").size(), tokenReference);
    }
    return result;
  } catch (const std::exception&) {
    throw savingFailure(currentCause());
  }
}

} // namespace nvs
