// The host's utility object: XML, files, codecs, text checks and logs. Almost every member hands its
// arguments to one operation of the utility engine and its result back; an engine failure reaches the host
// with its text trimmed at the end. The object adds the log writer with its two events, the errors of the
// last validation, the switch that turns log files off and the list behind ParseString.
#pragma once

#include "server/nvsComServer.h"

#include "FendraGovX.h"

#include "lib/service/nvsGovMainUtils.h"

#include "platform/com/ComPtr.h"
#include "platform/com/Strings.h"

#include "base/nvsText.h"

#include <memory>

namespace nvs {

/// What Log refuses: a file name that would put the log outside its folder.
inline constexpr const char16_t* kInvalidLogName = u"Nome de arquivo de log inválido: %s";
/// What Log raises when the log folder is empty or cannot be made.
inline constexpr const char16_t* kLogFolderFailed = u"Diretório de log não pode ser criado ou está vazio: %s";

class TnvsGovUtilsX : public TnvsAutoObject<InvsGovUtils> {
public:
  TnvsGovUtilsX();
  ~TnvsGovUtilsX() override;

  /// Writes aContent to aFilename (or a generated name) inside aLogFolder unless SaveLogToFile is off, then
  /// raises OnLog (only when written) and OnLogContent. A failure raises no event.
  HRESULT Log(BSTR aContent, BSTR aSufix, BSTR aId, BSTR aFilename, BSTR aLogFolder) override;
  HRESULT GetLogFileName(BSTR aSufix, BSTR aId, BSTR* Value) override;
  HRESULT GetValueTag(BSTR aTag, BSTR aXml, BSTR aParentTag, LONG aIndex, BSTR* Value) override;
  HRESULT IsNumber(BSTR aText, VARIANT_BOOL* Value) override;
  HRESULT XsdDateTimeToDateTime(BSTR aXsdDateTime, DATE* Value) override;
  HRESULT ExpandPath(BSTR aPath, BSTR* Value) override;
  HRESULT XPathSelectSingleNode(BSTR aXml, BSTR aXpath, BSTR* aValue, BSTR aNamespace, VARIANT_BOOL aTextContent,
                                VARIANT_BOOL* Value) override;
  /// Both validations keep the engine's error lines for ValidatorErrors, also when they fail; the text
  /// result is always empty.
  HRESULT ValidateSchemaByDirectory(BSTR aXml, BSTR aSchemaDirectory, BSTR* Value) override;
  HRESULT ValidateSchema(BSTR aXml, BSTR aURI, BSTR aXsdFileName, BSTR* Value) override;
  /// When nodes are found, aNodesXml becomes the object's one view over the engine's node list (the one it
  /// held is released); otherwise it is left as it came.
  HRESULT XPathSelectNodes(BSTR aXml, BSTR aXpath, IStrings** aNodesXml, BSTR aNamespace,
                           VARIANT_BOOL aTextContent, VARIANT_BOOL* Value) override;
  HRESULT GetActualDir(BSTR* Value) override;
  HRESULT DynamicRemoveAccents(BSTR aText, BSTR aCharacters, BSTR* Value) override;
  HRESULT ValidateTimeZone(BSTR aTimeZone, VARIANT_BOOL* Value) override;
  HRESULT LoadLog(BSTR aLog, BSTR* Value) override;
  HRESULT RemoveBOM(BSTR aXml, BSTR* Value) override;
  HRESULT RemoveAccents(BSTR aText, BSTR* Value) override;
  HRESULT CompareDigValLogs(BSTR aXmlEnvio, BSTR aXmlInfProt, VARIANT_BOOL* Value) override;
  HRESULT Czro(BSTR aText, LONG aLength, BSTR* Value) override;
  HRESULT FormatEventDate(BSTR aDate, BSTR* Value) override;
  HRESULT CleanXml(BSTR aXml, VARIANT_BOOL aIsSigned, BSTR* Value) override;
  HRESULT Escape(BSTR aXml, BSTR* Value) override;
  HRESULT Unescape(BSTR aXml, BSTR* Value) override;
  HRESULT CompressXml(BSTR aXml, BSTR* Value) override;
  HRESULT IsValidXml(BSTR aXml, VARIANT_BOOL* Value) override;
  HRESULT GetValueParam(BSTR aParams, BSTR aParamName, BSTR* Value) override;
  HRESULT LoadFromFile(BSTR aFilename, BSTR* Value) override;
  HRESULT SaveToFile(BSTR aContent, BSTR aFilename) override;
  HRESULT ReformatXML(BSTR aXml, BSTR* Value) override;
  HRESULT GetNodeBaseName(BSTR aXml, BSTR aNamespace, BSTR* Value) override;
  HRESULT AppendToFile(BSTR aContent, BSTR aFilename) override;
  HRESULT FixSlash(BSTR aPath, BSTR* Value) override;
  HRESULT GetNodeNamespaceURI(BSTR aXml, BSTR* Value) override;
  HRESULT ValidateCPF(BSTR aCPF, VARIANT_BOOL* Value) override;
  HRESULT ValidateCNPJ(BSTR aCNPJ, VARIANT_BOOL* Value) override;
  HRESULT DecompressBase64Gz(BSTR aSource, VARIANT_BOOL aUseBase64, BSTR aSaveAs, BSTR* Value) override;
  HRESULT GetSpecialDirectories(LONG aFolder, BSTR* Value) override;
  HRESULT GetXMLAttributeByIndex(BSTR aXml, BSTR aNamespace, LONG aIndex, BSTR* Value) override;
  HRESULT Encrypt(BSTR aValue, BSTR* Value) override;
  HRESULT Decrypt(BSTR aValue, BSTR* Value) override;
  HRESULT PosStr(BSTR aSubText, BSTR aText, LONG* Value) override;
  HRESULT get_ValidatorErrors(BSTR* Value) override;
  HRESULT GetTempDir(BSTR* Value) override;
  HRESULT BrowseDialog(BSTR aTitle, LONG aFlag, BSTR* Value) override;
  /// The object's one view over its parse list: every call refills what earlier results show.
  HRESULT ParseString(BSTR aDelimitedText, BSTR aDelimiter, IStrings** Value) override;
  HRESULT GZipString(BSTR aText, BSTR* Value) override;
  HRESULT UnGZipString(BSTR aText, BSTR* Value) override;
  HRESULT EncodeBase64(BSTR aText, BSTR* Value) override;
  HRESULT DecodeBase64(BSTR aText, BSTR* Value) override;
  HRESULT HashSha1(BSTR aString, BSTR* Value) override;
  HRESULT GetXMLNamespace(BSTR aXml, BSTR* Value) override;
  HRESULT LoadFromFileCached(BSTR aFilename, BSTR* Value) override;
  HRESULT isXmlUTF8(BSTR aXml, VARIANT_BOOL* Value) override;
  HRESULT get_SaveLogToFile(VARIANT_BOOL* Value) override;
  HRESULT put_SaveLogToFile(VARIANT_BOOL Value) override;
  HRESULT PreAddXPathCache(BSTR aXml) override;
  HRESULT RemovePreAddedXPathCache(BSTR aXml) override;
  HRESULT LoadFromFileUTF8(BSTR aFilename, BSTR* Value) override;
  HRESULT DecodeBase64EmuladorSAT(BSTR aText, BSTR* Value) override;
  /// RegexIsMatch and RegexMatch take the subject first and the expression second; the three
  /// case-insensitive members take the expression first.
  HRESULT RegexIsMatch(BSTR aPattern, BSTR aString, VARIANT_BOOL* Value) override;
  HRESULT RegexMatch(BSTR aPattern, BSTR aString, BSTR* Value) override;
  HRESULT RegexMatchInsensitive(BSTR aPattern, BSTR aString, BSTR* Value) override;
  HRESULT RegexMatchInsensitiveMultiline(BSTR aPattern, BSTR aString, BSTR* Value) override;
  HRESULT RegexIsMatchInsensitive(BSTR aPattern, BSTR aString, VARIANT_BOOL* Value) override;
  HRESULT SaveToFileUtf8(BSTR aContent, BSTR aFilename) override;
  HRESULT InstallCertificate(BSTR aFilename, BSTR aPassword) override;
  HRESULT DownloadFile(BSTR aUrlResource, BSTR aPathDestiny, VARIANT_BOOL* Value) override;
  HRESULT UnZipFile(BSTR aArchiveName, BSTR aPathDestiny, VARIANT_BOOL* Value) override;
  HRESULT HashSha1Base64(BSTR aString, BSTR* Value) override;
  HRESULT CompressBase64Gz(BSTR aText, BSTR* Value) override;

private:
  using Engine = TnvsGovMainUtils;

  /// The member pattern: the result emptied, the engine operation run through EngineCall (so its failure
  /// text is trimmed), the result handed over. Each member is one of these.
  template <class Operation> HRESULT text(BSTR* aValue, Operation&& aOperation);
  template <class Operation> HRESULT boolean(VARIANT_BOOL* aValue, Operation&& aOperation);
  template <class Value, class Operation> HRESULT value(Value* aValue, Operation&& aOperation);
  template <class Operation> HRESULT run(Operation&& aOperation);
  template <class Operation> decltype(auto) engineCall(Operation&& aOperation) {
    return EngineCall(*FnvsGovMainUtils, [&]() -> decltype(auto) { return aOperation(*FnvsGovMainUtils); });
  }

  /// Both ValidateSchema members: the engine's error lines kept whether the validation passes or fails.
  template <class Validation> HRESULT validate(BSTR* aValue, Validation&& aValidation);
  /// Writes the log file and returns its full path.
  String writeLog(const String& aContent, const String& aName, const String& aLogFolder);
  /// A new reference to the one view over aList, made on first use.
  static IStrings* viewOf(const std::shared_ptr<platform::com::StringListSource>& aList,
                          platform::com::ComPtr<IStrings>& aView);

  std::unique_ptr<Engine> FnvsGovMainUtils;
  std::shared_ptr<platform::com::StringListSource> FParseStringList;
  bool FSaveLogToFile = true;
  String FValidatorErrors;
  platform::com::ComPtr<IStrings> parseView_;
  platform::com::ComPtr<IStrings> nodesView_;
};

} // namespace nvs
