// The utility engine behind the nvsGovUtils class: XML, files, codecs, text checks and downloads for the
// host, each operation a thin step over the core routines that does the work.
#pragma once

#include "lib/service/nvsMainAutoObject.h"

#include "platform/com/Strings.h"

#include "base/nvsDateTime.h"
#include "base/nvsText.h"

#include <cstdint>
#include <memory>

namespace nvs {

/// Conventions of every operation:
/// - A failure raises; the COM class calls the operation through EngineCall, which reports the failure to
///   the host with its text trimmed at the end.
/// - A text or Boolean result is the return value. A further result is an out argument that is emptied
///   before the work starts, so a failure leaves it empty.
/// - Texts are used as Unicode texts; integers are 32-bit signed.
/// One engine object must not be used from two threads at once: its two fields are unguarded.
class TnvsGovMainUtils : public TnvsMainAutoObject {
public:
  TnvsGovMainUtils();

  // ---- Shared UTF-8 steps (the core routines, here for the operations that repair what they read)

  /// The text's cp1252 bytes hold a byte >= 80h and are well-formed UTF-8.
  static bool IsUtf8Text(StringView aText);
  /// The UTF-8 decoding of those bytes when IsUtf8Text, else the text unchanged.
  static String RepairUtf8(StringView aText);

  // ---- XML and XPath

  /// Over the pre-added document of exactly aXml when there is one, else a fresh parse. aNamespace holds
  /// XPath namespace declarations (xmlns:p="uri", blank-separated); given for a pre-added document they stay
  /// in force for later queries on it. aValue: the first node's text (aTextContent) or XML. True when a
  /// node was found.
  bool XPathSelectSingleNode(const String& aXml, const String& aXpath, String& aValue,
                             const String& aNamespace, bool aTextContent);
  /// XPathNodes is emptied, then, when nodes are found, filled with the XML of each node, or with
  /// aTextContent the XML of each child of each node. True when at least one node was found.
  bool XPathSelectNodes(const String& aXml, const String& aXpath, const String& aNamespace,
                        bool aTextContent);
  /// The local name of the document element; empty when there is none.
  String GetNodeBaseName(const String& aXml, const String& aNamespace);
  /// The namespace URI of the document element; empty when it has none.
  String GetNodeNamespaceURI(const String& aXml);
  String GetXMLNamespace(const String& aXml);
  /// The value of the aIndex-th (0-based) attribute of the document element in source order, namespace
  /// declarations included; empty when out of range.
  String GetXMLAttributeByIndex(const String& aXml, const String& aNamespace, int32_t aIndex);
  void PreAddXPathCache(const String& aXml);
  void RemovePreAddedXPathCache(const String& aXml);
  /// Validates aXml against the schema file aXsdFileName (taken from the application folder when it is
  /// there). ValidatorErrors holds every error line afterwards (each followed by CR LF); an invalid document
  /// fails naming the first. The result is always empty.
  String ValidateSchema(const String& aXml, const String& aURI, const String& aXsdFileName);
  /// The same against the schemas the document names, looked for in aSchemaDirectory.
  String ValidateSchemaByDirectory(const String& aXml, const String& aSchemaDirectory);
  /// True when aXml loads; never fails.
  bool IsValidXml(const String& aXml);
  /// The text of the aIndex-th element named aTag (local name), inside the first aParentTag when given.
  /// A text that is not well formed is searched as plain text, and then aIndex does not count.
  String GetValueTag(const String& aTag, const String& aXml, const String& aParentTag, int32_t aIndex);
  /// The first DigestValue of the sent document equals the first digVal of the protocol.
  bool CompareDigValLogs(const String& aXmlEnvio, const String& aXmlInfProt);
  /// Without the first exact <?xml version="1.0"?> and every CR LF; a signed document also gets the blank
  /// runs of its KeyInfo and SignatureValue texts collapsed.
  String CleanXml(const String& aXml, bool aIsSigned);
  String CompressXml(const String& aXml);
  String ReformatXML(const String& aXml);
  /// Characters above 127 and bare "&" as references; "&amp;quot;" comes back as "&quot;".
  String Escape(const String& aXml);
  /// References as characters, line breaks as CR LF, trimmed at both ends.
  String Unescape(const String& aXml);
  /// Every "&" that starts no known entity reference and no "&#" becomes "&amp;"; the result is trimmed.
  String ReplaceAmpersandToEntity(const String& aText);

  // ---- Files, folders and logs (nvsGovMainUtilsFiles.cpp)

  /// The file's text decoded by its byte-order mark (none: cp1252, or UTF-8 when the bytes are UTF-8), a
  /// leading EF BB BF held as characters dropped, then repaired. A missing file gives the empty text.
  String LoadFromFile(const String& aFilename);
  /// The same, read once per process and full name: later changes to the file are not seen. The repair
  /// runs on every call.
  String LoadFromFileCached(const String& aFilename);
  /// LoadFromFile keeping a leading EF BB BF held as characters.
  String LoadFromFileShared(const String& aFilename);
  /// The file's bytes decoded as UTF-8: a mark stays as U+FEFF, a bad sequence becomes U+FFFD. A missing
  /// file fails.
  String LoadFromFileUTF8(const String& aFilename);
  /// Every line followed by CR LF in cp1252 (a character it lacks becomes "?"), once the file is free.
  void SaveToFile(const String& aContent, const String& aFilename);
  /// The same lines in UTF-8 without a byte-order mark.
  void SaveToFileUtf8(const String& aContent, const String& aFilename);
  /// aContent and CR LF appended in cp1252, the file made when missing.
  void AppendToFile(const String& aContent, const String& aFilename);
  /// A log file's repaired text, or aLog itself when it names no file.
  String LoadLog(const String& aLog);
  /// "YYYY-MM-DD-HH-NN-SS-Z[-aId]-aSufix.xml" of the time after a pause of at least 1 ms, so names made
  /// one after the other differ. A "/" or NUL in aSufix or aId fails: the name stays in the log folder.
  String GetLogFileName(const String& aSufix, const String& aId);
  /// The application folder, with a trailing "/".
  String GetActualDir();
  /// A relative aPath put behind the application folder; a "/" added when it names an existing folder.
  String ExpandPath(const String& aPath);
  /// A "/" added to a non-empty path that does not end with one.
  String FixSlash(const String& aPath);
  String GetTempDir();
  /// 0 documents, 1 common data, 2 local data, 3 programs, 4 common documents.
  String GetSpecialDirectories(int32_t aFolder);
  /// The folder the user chose, or the empty text when cancelled (always, without a host UI).
  String BrowseDialog(const String& aTitle, int32_t aFlag);
  /// aXml without a leading EF BB BF held as characters.
  String RemoveBOM(const String& aXml);

  // ---- Coding, compression, hashing and ciphers (nvsGovMainUtilsCoding.cpp)
  // Each operation codes one byte form of the text: cp1252, Latin-1 ("?" above U+00FF), ASCII ("?" above
  // U+007F) or UTF-8, as its comment says.

  /// Latin-1 bytes as Base64 on one line.
  String EncodeBase64(const String& aText);
  /// Four characters at a time, nothing skipped; a last partial group is dropped. Bytes as U+0000..U+00FF.
  String DecodeBase64(const String& aText);
  /// cp1252 bytes as Base64 with a CR LF after every 76 characters, a last full line included.
  String EncodeBase64EmuladorSAT(const String& aText);
  /// Base64 of cp1252 bytes, characters outside the alphabet skipped ("=" ends a group), decoded as UTF-8.
  String DecodeBase64EmuladorSAT(const String& aText);
  /// The gzip member of the cp1252 bytes packed two bytes per character, and back.
  String GZipString(const String& aText);
  String UnGZipString(const String& aText);
  /// One gzip member of the cp1252 bytes as Base64 on one line.
  String CompressBase64Gz(const String& aText);
  /// The UTF-8 text of the gzip member aSource holds (Base64 first with aUseBase64), saved to aSaveAs when
  /// that is not blank.
  String DecompressBase64Gz(const String& aSource, bool aUseBase64, const String& aSaveAs);
  /// SHA-1 of the cp1252 bytes, 40 upper-case hexadecimal digits.
  String HashSha1(const String& aString);
  /// SHA-1 of the ASCII bytes, Base64.
  String HashSha1Base64(const String& aString);
  /// Adler-32 of the cp1252 bytes, unsigned decimal.
  String nvsAdler32(const String& aText);
  /// The settings cipher.
  String Encrypt(const String& aValue);
  String Decrypt(const String& aValue);
  /// AES of the text's UTF-8 bytes with the Base64 key aKey (exactly aBits / 8 bytes once decoded), as
  /// Base64. aBits: "128", "192" or "296" (AES-256). aModoCrypto: ECB, CBC, CTR, CFB8, GCM, CCM, AEAD (GCM),
  /// DEFAULT or empty (CBC), any case. ECB and CBC pad with PKCS#7; GCM and CCM append a 16-byte tag. With
  /// aUseIV a fresh random vector (12 bytes for GCM and CCM, else 16; none for ECB) goes in front of the
  /// ciphertext; without it CBC, CTR and CFB8 use a zero vector and GCM and CCM refuse to run, since a
  /// fixed nonce would repeat.
  String EncryptAESBase64(const String& aText, const String& aKey, const String& aModoCrypto, int32_t aBits,
                          bool aUseIV);
  /// The reverse; a text that is not Base64 comes back unchanged, a wrong tag fails.
  String DecryptAESBase64(const String& aText, const String& aKey, const String& aModoCrypto, int32_t aBits,
                          bool aUseIV);

  // ---- Text checks and conversions (nvsGovMainUtilsText.cpp)

  /// Regular expressions in PCRE's dialect, the pattern before the subject: a search anywhere in the subject
  /// unless the pattern anchors it. A pattern that does not compile, or a match that exceeds PCRE's limits,
  /// fails with ERegularExpressionError and PCRE's message.
  bool RegexIsMatch(const String& aPattern, const String& aSubject);
  bool RegexIsMatchInsensitive(const String& aPattern, const String& aSubject);
  /// The text of the first match; empty when there is none. Multiline: "^" and "$" at line breaks too.
  String RegexMatch(const String& aPattern, const String& aSubject);
  String RegexMatchInsensitive(const String& aPattern, const String& aSubject);
  String RegexMatchInsensitiveMultiline(const String& aPattern, const String& aSubject);
  /// The subject first: every match replaced by aReplacement, in which $n and ${n} stand for group n.
  String RegexReplace(const String& aSubject, const String& aPattern, const String& aReplacement);
  /// The text ends in a whole-hour offset from -11:00 to +11:00 or +12:00 ("," also taken as a sign).
  bool ValidateTimeZone(const String& aTimeZone);
  /// The check digits; a non-digit among the CPF's first nine characters raises EConvertError.
  bool ValidateCPF(const String& aCPF);
  bool ValidateCNPJ(const String& aCNPJ);
  /// Not empty and only the digits 0 to 9.
  bool IsNumber(const String& aText);
  String RemoveAccents(const String& aText);
  /// The accents of the letters listed in aCharacters ("TRUE": all) removed, then those characters.
  String DynamicRemoveAccents(const String& aText, const String& aCharacters);
  /// "0" in front until aLength is reached.
  String Czro(const String& aText, int32_t aLength);
  /// 1-based position of aSubText in aText; 0 when absent.
  int32_t PosStr(const String& aSubText, const String& aText);
  /// The value of aParamName in NAME=VALUE lines.
  String GetValueParam(const String& aParams, const String& aParamName);
  /// aList cleared, then filled with the entries of aDelimitedText split at the first character of
  /// aDelimiter only (blanks kept). An entry that starts with a double quote runs to its closing quote, ""
  /// inside standing for one; a final delimiter adds an empty entry. Without a delimiter the whole text is
  /// one entry.
  void ParseString(platform::com::StringListSource& aList, const String& aDelimitedText, const String& aDelimiter);
  /// The date and clock time of an XML Schema dateTime; the offset is ignored.
  TDateTime XsdDateTimeToDateTime(const String& aXsdDateTime);
  /// yyyy-mm-ddThh:nn:ss: the current local time for an empty text, a text already of that shape unchanged
  /// (not checked further), else the text read as a regional date and time (EConvertError when it is not).
  String FormatEventDate(const String& aDate);
  /// IsUtf8Text.
  bool isXmlUTF8(const String& aXml);
  /// The kv5 text of a JSON text; "Json inválido" when it does not parse.
  String JsonToKv5(const String& aJson);

  // ---- Download, unzip and certificate installation (nvsGovMainUtilsNet.cpp)

  /// An http or https URL fetched into aPathDestiny (replaced only by a whole body with a status below 400);
  /// false on any failure, never raising.
  bool DownloadFile(const String& aUrlResource, const String& aPathDestiny);
  /// Every entry of the archive extracted below aPathDestiny (made when missing); false on any failure, and
  /// nothing written for an archive with an entry that would leave the folder.
  bool UnZipFile(const String& aArchiveName, const String& aPathDestiny);
  /// The PFX's certificate, with its private key, added to the user's store "MY" unless already there.
  /// Every failure raises EnvsException "Não foi possível instalar o certificado devido ao seguinte
  /// problema:" followed by its own message; a wrong password fails at once.
  void InstallCertificate(const String& aFilename, const String& aPassword);

  // ---- Fields

  /// The list XPathSelectNodes fills: the COM class hands out one live view over it, which fails cleanly
  /// once the engine is gone.
  const std::shared_ptr<platform::com::VectorStringList>& XPathNodes() const { return FXPathNodes; }
  /// The error lines of the last schema validation.
  const String& ValidatorErrors() const { return FValidatorErrors; }
  void SetValidatorErrors(String aValue) { FValidatorErrors = std::move(aValue); }

private:
  /// The blank runs of the first aName element's text collapsed wherever that text occurs in aXml.
  static void CollapseElementSpaces(const String& aName, String& aXml);

  std::shared_ptr<platform::com::VectorStringList> FXPathNodes;
  String FValidatorErrors;
};

} // namespace nvs
