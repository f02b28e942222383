/*
 * Exposes the utility engine to COM hosts. Most methods turn their BSTR arguments into text, run
 * one Engine operation through engineCall inside SafeCall, and return the result through the
 * helpers text, boolean or value, or use run when there is none. The helpers with an out-pointer
 * refuse a null one with E_POINTER and store a default in it before the engine runs. A few calls
 * keep state between calls: validate stores the engine's validator errors for get_ValidatorErrors,
 * Log consults FSaveLogToFile, and list results are shown through one cached IStrings view per
 * list. Log checks the file name, writes the file only when asked, and then raises its events.
 */
#include "classes/nvsGovUtils.h"

#include "FendraGovX_tables.h"

#include "base/nvsExceptions.h"
#include "base/nvsFormat.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace nvs {

namespace {

using platform::com::BstrPtr;

// Dispatch ids of the two events Log raises: kOnLog only after a file was written, kOnLogContent
// on every call.
constexpr DISPID kOnLog = 201;
constexpr DISPID kOnLogContent = 202;

String textOf(BSTR aValue) {
  return platform::com::BstrToString(aValue);
}

// Any nonzero value counts as true, not only VARIANT_TRUE.
bool boolOf(VARIANT_BOOL aValue) {
  return aValue != 0;
}

// COM's true is VARIANT_TRUE (-1), not 1.
VARIANT_BOOL variantBoolOf(bool aValue) {
  return aValue ? VARIANT_TRUE : VARIANT_FALSE;
}

// The log lies inside its folder: an absolute name, a ".." step or a NUL (which would end the path early)
// would put it elsewhere. Plain sub-paths stay inside and are kept.
void checkLogName(const String& aName) {
  // The loop cuts the name at each "/" and refuses a segment equal to "..": "a/../b" fails, while
  // "logs/x.xml" and "a..b" pass.
  bool leaves = aName.starts_with(u'/') || aName.find(u'\0') != String::npos;
  // The "<=" makes the last segment, and the one empty segment of an empty name, get checked too.
  for (std::size_t start = 0; !leaves && start <= aName.size();) {
    // With no further "/", find gives npos and min turns it into the end of the name.
    const std::size_t end = std::min(aName.find(u'/', start), aName.size());
    leaves = StringView(aName).substr(start, end - start) == u"..";
    // After the last segment end equals the size, so start passes it and the loop stops.
    start = end + 1;
  }
  if (leaves)
    throw EnvsException::CreateFmt(kInvalidLogName, {aName});
}

} // namespace

// The parse list is shared rather than owned outright, so the IStrings view built over it can hold
// it as well.
TnvsGovUtilsX::TnvsGovUtilsX()
    : TnvsAutoObject(tlb::FendraGovX::kClass_nvsGovUtils),
      FnvsGovMainUtils(std::make_unique<Engine>()),
      FParseStringList(std::make_shared<platform::com::VectorStringList>()) {}

// The lists go with the object: views the host still holds fail from now on.
TnvsGovUtilsX::~TnvsGovUtilsX() = default;

// The out BSTR is nulled first, so a failing operation leaves nothing stale; detach passes the new
// BSTR's ownership to the caller.
template <class Operation> HRESULT TnvsGovUtilsX::text(BSTR* aValue, Operation&& aOperation) {
  if (!aValue)
    return E_POINTER;
  *aValue = nullptr;
  return SafeCall([&] { *aValue = BstrPtr(engineCall(aOperation)).detach(); });
}

template <class Operation> HRESULT TnvsGovUtilsX::boolean(VARIANT_BOOL* aValue, Operation&& aOperation) {
  if (!aValue)
    return E_POINTER;
  *aValue = VARIANT_FALSE;
  return SafeCall([&] { *aValue = variantBoolOf(engineCall(aOperation)); });
}

// The out value is value-initialized, zero for a number or DATE, before the operation may fail.
template <class Value, class Operation> HRESULT TnvsGovUtilsX::value(Value* aValue, Operation&& aOperation) {
  if (!aValue)
    return E_POINTER;
  *aValue = Value();
  return SafeCall([&] { *aValue = engineCall(aOperation); });
}

template <class Operation> HRESULT TnvsGovUtilsX::run(Operation&& aOperation) {
  return SafeCall([&] { engineCall(aOperation); });
}

// The errors are cleared before the run and taken from the engine both on failure and on success,
// so get_ValidatorErrors always shows the latest validation. The rethrow sends the failure on
// through text's SafeCall; on success the result is built from an empty String.
template <class Validation> HRESULT TnvsGovUtilsX::validate(BSTR* aValue, Validation&& aValidation) {
  return text(aValue, [&](Engine& aEngine) {
    FValidatorErrors.clear();
    try {
      aValidation(aEngine);
    } catch (...) {
      FValidatorErrors = aEngine.ValidatorErrors();
      throw;
    }
    FValidatorErrors = aEngine.ValidatorErrors();
    return String();
  });
}

// One view is created per list and then reused. Each hand-out adds a reference for the caller,
// while aView keeps this object's own.
IStrings* TnvsGovUtilsX::viewOf(const std::shared_ptr<platform::com::StringListSource>& aList,
                                platform::com::ComPtr<IStrings>& aView) {
  if (!aView)
    OleCheck(platform::com::NewStringsView(aList, aView.put()));
  aView->AddRef();
  return aView.get();
}

// ---- Log

String TnvsGovUtilsX::writeLog(const String& aContent, const String& aName, const String& aLogFolder) {
  // The folder is expanded by the engine first. The error code, not create_directories' return,
  // decides: an existing folder returns false with no error and is accepted.
  String folder = engineCall([&](Engine& aEngine) { return aEngine.ExpandPath(aLogFolder); });
  std::error_code error;
  // The comma expression creates the folders and then tests the error they left; an empty folder
  // fails before any creation.
  if (folder.empty() || (std::filesystem::create_directories(StringToUtf8(folder), error), error))
    throw EnvsException::CreateFmt(kLogFolderFailed, {folder});
  // A closing "/" is added so the name joins the folder as a child.
  if (!folder.ends_with(u'/'))
    folder += u'/';
  const String path = folder + aName;
  // The object's own write: its failure reaches the host as it is.
  FnvsGovMainUtils->SaveToFileUtf8(aContent, path);
  return path;
}

// Without a file name the engine makes one from the suffix and id. The name is checked before
// anything is written, so a refused name writes no file and raises no event.
HRESULT TnvsGovUtilsX::Log(BSTR aContent, BSTR aSufix, BSTR aId, BSTR aFilename, BSTR aLogFolder) {
  return SafeCall([&] {
    const String content = textOf(aContent), sufix = textOf(aSufix), id = textOf(aId);
    String name = textOf(aFilename);
    if (name.empty())
      name = engineCall([&](Engine& aEngine) { return aEngine.GetLogFileName(sufix, id); });
    checkLogName(name);
    if (FSaveLogToFile) {
      const String path = writeLog(content, name, textOf(aLogFolder));
      RaiseEvent(kOnLog, {sufix, id, path});
    }
    // Raised whether or not a file was written; it carries the name, not the path.
    RaiseEvent(kOnLogContent, {sufix, id, name, content});
  });
}

// A plain flag read that cannot throw, so it bypasses SafeCall.
HRESULT TnvsGovUtilsX::get_SaveLogToFile(VARIANT_BOOL* Value) {
  if (!Value)
    return E_POINTER;
  *Value = variantBoolOf(FSaveLogToFile);
  return S_OK;
}

HRESULT TnvsGovUtilsX::put_SaveLogToFile(VARIANT_BOOL Value) {
  FSaveLogToFile = boolOf(Value);
  return S_OK;
}

// ---- XML and XPath

HRESULT TnvsGovUtilsX::XPathSelectSingleNode(BSTR aXml, BSTR aXpath, BSTR* aValue, BSTR aNamespace,
                                             VARIANT_BOOL aTextContent, VARIANT_BOOL* Value) {
  // aValue is checked here because boolean checks only Value. The node text is stored inside the
  // operation even when nothing is found.
  if (!aValue)
    return E_POINTER;
  *aValue = nullptr;
  return boolean(Value, [&](Engine& aEngine) {
    String node;
    const bool found = aEngine.XPathSelectSingleNode(textOf(aXml), textOf(aXpath), node, textOf(aNamespace),
                                                     boolOf(aTextContent));
    *aValue = BstrPtr(node).detach();
    return found;
  });
}

HRESULT TnvsGovUtilsX::XPathSelectNodes(BSTR aXml, BSTR aXpath, IStrings** aNodesXml, BSTR aNamespace,
                                        VARIANT_BOOL aTextContent, VARIANT_BOOL* Value) {
  // *aNodesXml is in and out: when nothing is found the caller's pointer stays untouched; when
  // found, its old reference is released and the view takes its place.
  if (!aNodesXml)
    return E_POINTER;
  return boolean(Value, [&](Engine& aEngine) {
    const bool found =
        aEngine.XPathSelectNodes(textOf(aXml), textOf(aXpath), textOf(aNamespace), boolOf(aTextContent));
    if (found) {
      // The new reference is added before the old one is released, so passing back the view from
      // an earlier call never drops its count to zero.
      IStrings* view = viewOf(aEngine.XPathNodes(), nodesView_);
      if (*aNodesXml)
        (*aNodesXml)->Release();
      *aNodesXml = view;
    }
    return found;
  });
}

HRESULT TnvsGovUtilsX::ValidateSchemaByDirectory(BSTR aXml, BSTR aSchemaDirectory, BSTR* Value) {
  return validate(Value, [&](Engine& aEngine) {
    aEngine.ValidateSchemaByDirectory(textOf(aXml), textOf(aSchemaDirectory));
  });
}

HRESULT TnvsGovUtilsX::ValidateSchema(BSTR aXml, BSTR aURI, BSTR aXsdFileName, BSTR* Value) {
  return validate(Value, [&](Engine& aEngine) {
    aEngine.ValidateSchema(textOf(aXml), textOf(aURI), textOf(aXsdFileName));
  });
}

// Texts from the latest ValidateSchema or ValidateSchemaByDirectory call; empty before any
// validation.
HRESULT TnvsGovUtilsX::get_ValidatorErrors(BSTR* Value) {
  if (!Value)
    return E_POINTER;
  *Value = nullptr;
  return SafeCall([&] { *Value = BstrPtr(FValidatorErrors).detach(); });
}

HRESULT TnvsGovUtilsX::GetValueTag(BSTR aTag, BSTR aXml, BSTR aParentTag, LONG aIndex, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) {
    return aEngine.GetValueTag(textOf(aTag), textOf(aXml), textOf(aParentTag), aIndex);
  });
}
HRESULT TnvsGovUtilsX::CompareDigValLogs(BSTR aXmlEnvio, BSTR aXmlInfProt, VARIANT_BOOL* Value) {
  return boolean(Value, [&](Engine& aEngine) {
    return aEngine.CompareDigValLogs(textOf(aXmlEnvio), textOf(aXmlInfProt));
  });
}
HRESULT TnvsGovUtilsX::CleanXml(BSTR aXml, VARIANT_BOOL aIsSigned, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.CleanXml(textOf(aXml), boolOf(aIsSigned)); });
}
HRESULT TnvsGovUtilsX::Escape(BSTR aXml, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.Escape(textOf(aXml)); });
}
HRESULT TnvsGovUtilsX::Unescape(BSTR aXml, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.Unescape(textOf(aXml)); });
}
HRESULT TnvsGovUtilsX::CompressXml(BSTR aXml, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.CompressXml(textOf(aXml)); });
}
HRESULT TnvsGovUtilsX::IsValidXml(BSTR aXml, VARIANT_BOOL* Value) {
  return boolean(Value, [&](Engine& aEngine) { return aEngine.IsValidXml(textOf(aXml)); });
}
HRESULT TnvsGovUtilsX::ReformatXML(BSTR aXml, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.ReformatXML(textOf(aXml)); });
}
HRESULT TnvsGovUtilsX::GetNodeBaseName(BSTR aXml, BSTR aNamespace, BSTR* Value) {
  return text(Value,
              [&](Engine& aEngine) { return aEngine.GetNodeBaseName(textOf(aXml), textOf(aNamespace)); });
}
HRESULT TnvsGovUtilsX::GetNodeNamespaceURI(BSTR aXml, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.GetNodeNamespaceURI(textOf(aXml)); });
}
HRESULT TnvsGovUtilsX::GetXMLAttributeByIndex(BSTR aXml, BSTR aNamespace, LONG aIndex, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) {
    return aEngine.GetXMLAttributeByIndex(textOf(aXml), textOf(aNamespace), aIndex);
  });
}
HRESULT TnvsGovUtilsX::GetXMLNamespace(BSTR aXml, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.GetXMLNamespace(textOf(aXml)); });
}
// Calls without a result go through run, which has no out-pointer to check or preset.
HRESULT TnvsGovUtilsX::PreAddXPathCache(BSTR aXml) {
  return run([&](Engine& aEngine) { aEngine.PreAddXPathCache(textOf(aXml)); });
}
HRESULT TnvsGovUtilsX::RemovePreAddedXPathCache(BSTR aXml) {
  return run([&](Engine& aEngine) { aEngine.RemovePreAddedXPathCache(textOf(aXml)); });
}

// ---- Files, folders and logs

HRESULT TnvsGovUtilsX::GetLogFileName(BSTR aSufix, BSTR aId, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.GetLogFileName(textOf(aSufix), textOf(aId)); });
}
HRESULT TnvsGovUtilsX::ExpandPath(BSTR aPath, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.ExpandPath(textOf(aPath)); });
}
HRESULT TnvsGovUtilsX::GetActualDir(BSTR* Value) {
  return text(Value, [](Engine& aEngine) { return aEngine.GetActualDir(); });
}
HRESULT TnvsGovUtilsX::LoadLog(BSTR aLog, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.LoadLog(textOf(aLog)); });
}
HRESULT TnvsGovUtilsX::RemoveBOM(BSTR aXml, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.RemoveBOM(textOf(aXml)); });
}
HRESULT TnvsGovUtilsX::LoadFromFile(BSTR aFilename, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.LoadFromFile(textOf(aFilename)); });
}
HRESULT TnvsGovUtilsX::SaveToFile(BSTR aContent, BSTR aFilename) {
  return run([&](Engine& aEngine) { aEngine.SaveToFile(textOf(aContent), textOf(aFilename)); });
}
HRESULT TnvsGovUtilsX::AppendToFile(BSTR aContent, BSTR aFilename) {
  return run([&](Engine& aEngine) { aEngine.AppendToFile(textOf(aContent), textOf(aFilename)); });
}
HRESULT TnvsGovUtilsX::FixSlash(BSTR aPath, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.FixSlash(textOf(aPath)); });
}
HRESULT TnvsGovUtilsX::GetSpecialDirectories(LONG aFolder, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.GetSpecialDirectories(aFolder); });
}
HRESULT TnvsGovUtilsX::GetTempDir(BSTR* Value) {
  return text(Value, [](Engine& aEngine) { return aEngine.GetTempDir(); });
}
HRESULT TnvsGovUtilsX::BrowseDialog(BSTR aTitle, LONG aFlag, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.BrowseDialog(textOf(aTitle), aFlag); });
}
HRESULT TnvsGovUtilsX::LoadFromFileCached(BSTR aFilename, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.LoadFromFileCached(textOf(aFilename)); });
}
HRESULT TnvsGovUtilsX::LoadFromFileUTF8(BSTR aFilename, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.LoadFromFileUTF8(textOf(aFilename)); });
}
HRESULT TnvsGovUtilsX::SaveToFileUtf8(BSTR aContent, BSTR aFilename) {
  return run([&](Engine& aEngine) { aEngine.SaveToFileUtf8(textOf(aContent), textOf(aFilename)); });
}

// ---- Coding, compression, hashing and ciphers

HRESULT TnvsGovUtilsX::DecompressBase64Gz(BSTR aSource, VARIANT_BOOL aUseBase64, BSTR aSaveAs, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) {
    return aEngine.DecompressBase64Gz(textOf(aSource), boolOf(aUseBase64), textOf(aSaveAs));
  });
}
HRESULT TnvsGovUtilsX::Encrypt(BSTR aValue, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.Encrypt(textOf(aValue)); });
}
HRESULT TnvsGovUtilsX::Decrypt(BSTR aValue, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.Decrypt(textOf(aValue)); });
}
HRESULT TnvsGovUtilsX::GZipString(BSTR aText, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.GZipString(textOf(aText)); });
}
HRESULT TnvsGovUtilsX::UnGZipString(BSTR aText, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.UnGZipString(textOf(aText)); });
}
HRESULT TnvsGovUtilsX::EncodeBase64(BSTR aText, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.EncodeBase64(textOf(aText)); });
}
HRESULT TnvsGovUtilsX::DecodeBase64(BSTR aText, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.DecodeBase64(textOf(aText)); });
}
HRESULT TnvsGovUtilsX::HashSha1(BSTR aString, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.HashSha1(textOf(aString)); });
}
HRESULT TnvsGovUtilsX::DecodeBase64EmuladorSAT(BSTR aText, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.DecodeBase64EmuladorSAT(textOf(aText)); });
}
HRESULT TnvsGovUtilsX::HashSha1Base64(BSTR aString, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.HashSha1Base64(textOf(aString)); });
}
HRESULT TnvsGovUtilsX::CompressBase64Gz(BSTR aText, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.CompressBase64Gz(textOf(aText)); });
}

// ---- Text checks and conversions

HRESULT TnvsGovUtilsX::IsNumber(BSTR aText, VARIANT_BOOL* Value) {
  return boolean(Value, [&](Engine& aEngine) { return aEngine.IsNumber(textOf(aText)); });
}
HRESULT TnvsGovUtilsX::XsdDateTimeToDateTime(BSTR aXsdDateTime, DATE* Value) {
  return value(Value, [&](Engine& aEngine) { return aEngine.XsdDateTimeToDateTime(textOf(aXsdDateTime)); });
}
HRESULT TnvsGovUtilsX::DynamicRemoveAccents(BSTR aText, BSTR aCharacters, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) {
    return aEngine.DynamicRemoveAccents(textOf(aText), textOf(aCharacters));
  });
}
HRESULT TnvsGovUtilsX::ValidateTimeZone(BSTR aTimeZone, VARIANT_BOOL* Value) {
  return boolean(Value, [&](Engine& aEngine) { return aEngine.ValidateTimeZone(textOf(aTimeZone)); });
}
HRESULT TnvsGovUtilsX::RemoveAccents(BSTR aText, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.RemoveAccents(textOf(aText)); });
}
HRESULT TnvsGovUtilsX::Czro(BSTR aText, LONG aLength, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.Czro(textOf(aText), aLength); });
}
HRESULT TnvsGovUtilsX::FormatEventDate(BSTR aDate, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.FormatEventDate(textOf(aDate)); });
}
HRESULT TnvsGovUtilsX::GetValueParam(BSTR aParams, BSTR aParamName, BSTR* Value) {
  return text(Value,
              [&](Engine& aEngine) { return aEngine.GetValueParam(textOf(aParams), textOf(aParamName)); });
}
HRESULT TnvsGovUtilsX::ValidateCPF(BSTR aCPF, VARIANT_BOOL* Value) {
  return boolean(Value, [&](Engine& aEngine) { return aEngine.ValidateCPF(textOf(aCPF)); });
}
HRESULT TnvsGovUtilsX::ValidateCNPJ(BSTR aCNPJ, VARIANT_BOOL* Value) {
  return boolean(Value, [&](Engine& aEngine) { return aEngine.ValidateCNPJ(textOf(aCNPJ)); });
}
HRESULT TnvsGovUtilsX::PosStr(BSTR aSubText, BSTR aText, LONG* Value) {
  return value(Value, [&](Engine& aEngine) { return aEngine.PosStr(textOf(aSubText), textOf(aText)); });
}
// The engine refills the one list this object owns in place, and the same view object is handed
// out on every call.
HRESULT TnvsGovUtilsX::ParseString(BSTR aDelimitedText, BSTR aDelimiter, IStrings** Value) {
  if (!Value)
    return E_POINTER;
  *Value = nullptr;
  return SafeCall([&] {
    engineCall([&](Engine& aEngine) {
      aEngine.ParseString(*FParseStringList, textOf(aDelimitedText), textOf(aDelimiter));
    });
    *Value = viewOf(FParseStringList, parseView_);
  });
}
HRESULT TnvsGovUtilsX::isXmlUTF8(BSTR aXml, VARIANT_BOOL* Value) {
  return boolean(Value, [&](Engine& aEngine) { return aEngine.isXmlUTF8(textOf(aXml)); });
}
// The first two take the subject first: the engine gets aString as the expression.
HRESULT TnvsGovUtilsX::RegexIsMatch(BSTR aPattern, BSTR aString, VARIANT_BOOL* Value) {
  return boolean(Value, [&](Engine& aEngine) { return aEngine.RegexIsMatch(textOf(aString), textOf(aPattern)); });
}
HRESULT TnvsGovUtilsX::RegexMatch(BSTR aPattern, BSTR aString, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) { return aEngine.RegexMatch(textOf(aString), textOf(aPattern)); });
}
HRESULT TnvsGovUtilsX::RegexMatchInsensitive(BSTR aPattern, BSTR aString, BSTR* Value) {
  // From here the engine takes the pattern first, in the host's own order.
  return text(Value, [&](Engine& aEngine) {
    return aEngine.RegexMatchInsensitive(textOf(aPattern), textOf(aString));
  });
}
HRESULT TnvsGovUtilsX::RegexMatchInsensitiveMultiline(BSTR aPattern, BSTR aString, BSTR* Value) {
  return text(Value, [&](Engine& aEngine) {
    return aEngine.RegexMatchInsensitiveMultiline(textOf(aPattern), textOf(aString));
  });
}
HRESULT TnvsGovUtilsX::RegexIsMatchInsensitive(BSTR aPattern, BSTR aString, VARIANT_BOOL* Value) {
  return boolean(Value, [&](Engine& aEngine) {
    return aEngine.RegexIsMatchInsensitive(textOf(aPattern), textOf(aString));
  });
}

// ---- Download, unzip and certificate installation

HRESULT TnvsGovUtilsX::InstallCertificate(BSTR aFilename, BSTR aPassword) {
  return run([&](Engine& aEngine) { aEngine.InstallCertificate(textOf(aFilename), textOf(aPassword)); });
}
// The result is the engine's own success flag; a thrown failure reaches the host through SafeCall,
// leaving Value at VARIANT_FALSE.
HRESULT TnvsGovUtilsX::DownloadFile(BSTR aUrlResource, BSTR aPathDestiny, VARIANT_BOOL* Value) {
  return boolean(Value, [&](Engine& aEngine) {
    return aEngine.DownloadFile(textOf(aUrlResource), textOf(aPathDestiny));
  });
}
HRESULT TnvsGovUtilsX::UnZipFile(BSTR aArchiveName, BSTR aPathDestiny, VARIANT_BOOL* Value) {
  return boolean(Value, [&](Engine& aEngine) {
    return aEngine.UnZipFile(textOf(aArchiveName), textOf(aPathDestiny));
  });
}

} // namespace nvs
