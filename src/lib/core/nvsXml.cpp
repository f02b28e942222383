// XML tools over the xml platform layer: loading and serialising, XPath, XSD validation, text routines.
// The process's current directory is never changed: schema folders and files are resolved to absolute paths.
#include "lib/core/nvsXml.h"

#include "base/nvsFormat.h"
#include "lib/core/nvsFiles.h"
#include "platform/xml/XmlSchema.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace nvs {

namespace px = platform::xml;

namespace {

constexpr const char16_t* kCrLf = u"\r\n";

// The message carries the parser's reason and the source text it reports.
[[noreturn]] void throwLoadError(const px::XmlError& aError) {
  throw Exception::CreateFmt(u"could not load xml %s [%s]",
                             {Utf8ToString(aError.what()), Utf8ToString(aError.sourceText())});
}

// realpath with a null buffer allocates with malloc, hence the free deleter. When resolution
// fails, for example on a missing path, the name is returned as given.
String realPath(const std::string& aPath) {
  struct FreeChars {
    void operator()(char* aText) const { std::free(aText); }
  };
  std::unique_ptr<char, FreeChars> resolved(::realpath(aPath.c_str(), nullptr));
  return Utf8ToString(resolved ? std::string_view(resolved.get()) : std::string_view(aPath));
}

// The folder part of a file name, up to and including its last separator.
String extractFilePath(const String& aFileName) {
  // Only "/" counts as a separator: "a/b.xsd" gives "a/", and "b.xsd" gives "".
  std::size_t slash = aFileName.rfind(u'/');
  return slash == String::npos ? String() : aFileName.substr(0, slash + 1);
}

// Reasons are converted from UTF-8, and the validator's line number is kept.
std::vector<TnvsParseError> toParseErrors(const std::vector<px::ValidationError>& aErrors) {
  std::vector<TnvsParseError> result;
  result.reserve(aErrors.size());
  for (const px::ValidationError& error : aErrors)
    result.push_back(TnvsParseError{Utf8ToString(error.reason), error.line});
  return result;
}

// Compile failures of schemas the document names are validation errors of that document, one per line.
std::vector<TnvsParseError> compileErrors(const px::XmlError& aError) {
  std::vector<TnvsParseError> result;
  std::string text = aError.what();
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty())
      result.push_back(TnvsParseError{Utf8ToString(line), 0});
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return result;
}

// A location with a scheme separator or one of these prefixes is left as written; any other
// relative location is resolved against the schema folder.
bool isRemoteLocation(const std::string& aLocation) {
  return aLocation.find("://") != std::string::npos || aLocation.rfind("http:", 0) == 0 ||
         aLocation.rfind("https:", 0) == 0 || aLocation.rfind("ftp:", 0) == 0;
}

// Pre-order walk: the first element (or all elements) with this local name, as .//*[local-name()=...]
// from the document node selects them.
void collectByLocalName(const XmlNode& aParent, const std::string& aName, XmlNodeList& aFound,
                        bool aFirstOnly) {
  // Only element children are visited, and each one's subtree is searched before its next sibling,
  // which gives document order. The check after the recursion stops the whole walk once a
  // descendant has matched in first-only mode.
  for (XmlNode child = aParent.firstChild(); child; child = child.nextSibling()) {
    if (child.kind() != px::NodeKind::Element)
      continue;
    if (child.baseName() == aName) {
      aFound.push_back(child);
      if (aFirstOnly)
        return;
    }
    collectByLocalName(child, aName, aFound, aFirstOnly);
    if (aFirstOnly && !aFound.empty())
      return;
  }
}

// A name holding a double quote made the original expression invalid; that failure is kept.
void checkLocalName(const String& aName) {
  // The check runs before any search, so such a name fails even on a document that has no match.
  if (aName.find(u'"') != String::npos)
    throw Exception(u"XPath expression './/*[local-name()=\"" + aName + u"\"]' failed: Invalid expression");
}

} // namespace

// --- node texts ----------------------------------------------------------------------------------------

String NodeText(const XmlNode& aNode) {
  return Utf8ToString(aNode.text());
}
String NodeXml(const XmlNode& aNode) {
  return Utf8ToString(aNode.xml());
}
String NodeName(const XmlNode& aNode) {
  return Utf8ToString(aNode.nodeName());
}
String NodeBaseName(const XmlNode& aNode) {
  return Utf8ToString(aNode.baseName());
}
String NodeNamespaceURI(const XmlNode& aNode) {
  return Utf8ToString(aNode.namespaceURI());
}

// --- DOMDocument ---------------------------------------------------------------------------------------

void DOMDocument::LoadXml(StringView aText) {
  // Parsing runs outside the lock, and tree_ is replaced only after a successful parse.
  px::XmlDocumentPtr tree;
  try {
    tree = px::XmlDocument::parse(StringToUtf8(aText));
  } catch (const px::XmlError& e) {
    // On failure the old tree is dropped under the lock before the exception leaves.
    std::lock_guard lock(mutex_);
    tree_.reset(); // a failed load leaves no usable content
    throwLoadError(e);
  }
  std::lock_guard lock(mutex_);
  tree_ = std::move(tree);
}

// The pointer is copied under the lock, and callers then work on that tree without holding the
// mutex.
px::XmlDocumentPtr DOMDocument::Tree() const {
  std::lock_guard lock(mutex_);
  return tree_;
}

String DOMDocument::Xml() const {
  px::XmlDocumentPtr tree = Tree();
  return tree ? Utf8ToString(tree->xml()) : String();
}

String DOMDocument::SelectionNamespaces() const {
  std::lock_guard lock(mutex_);
  return selectionNamespaces_;
}

void DOMDocument::SetSelectionNamespaces(String aValue) {
  std::lock_guard lock(mutex_);
  selectionNamespaces_ = std::move(aValue);
}

// --- TnvsCustomXML -------------------------------------------------------------------------------------

TnvsCustomXML::TnvsCustomXML() : fXML(std::make_shared<DOMDocument>()) {}
TnvsCustomXML::TnvsCustomXML(DOMDocumentRef aDocument) {
  SetXMLDOMDocument(std::move(aDocument));
}

String TnvsCustomXML::Xml() const {
  return fXML->Xml();
}
void TnvsCustomXML::SetXml(const String& aText) {
  fXML->LoadXml(aText);
}

// The parse only checks the declarations and discards its result. The raw text is stored and then
// reparsed by every evaluate; a malformed list leaves the previous declarations in place.
void TnvsCustomXML::AddNameSpace(const String& aNS) {
  try {
    px::parseNamespaceDeclarations(StringToUtf8(aNS)); // a malformed list fails here, as the property did
  } catch (const px::XmlError& e) {
    throw Exception(Utf8ToString(e.what()));
  }
  fXML->SetSelectionNamespaces(aNS);
}

// --- TnvsXPath -----------------------------------------------------------------------------------------

XmlNode TnvsXPath::GetDocumentLastChild() const {
  px::XmlDocumentPtr tree = fXML->Tree();
  return tree ? tree->documentNode().lastChild() : XmlNode();
}

// The tree and the namespaces are read under two separate locks, and parser errors become
// Exception.
XmlNodeList TnvsXPath::evaluate(const String& aXPath) const {
  px::XmlDocumentPtr tree = fXML->Tree();
  std::string namespaces = StringToUtf8(fXML->SelectionNamespaces());
  std::string expression = StringToUtf8(aXPath);
  try {
    if (!tree) {
      // An empty document has nothing to select, but the expression and declarations must still be sound.
      px::selectNodes(px::XmlDocument::parse("<x/>")->documentNode(), expression, namespaces);
      return {};
    }
    return px::selectNodes(tree->documentNode(), expression, namespaces);
  } catch (const px::XmlError& e) {
    throw Exception(Utf8ToString(e.what()));
  }
}

// An empty result clears FSelectedNode, so no earlier selection survives a failed query.
bool TnvsXPath::SelectSingleNode(const String& aXPath) {
  XmlNodeList nodes = evaluate(aXPath);
  FSelectedNode = nodes.empty() ? XmlNode() : nodes.front();
  return static_cast<bool>(FSelectedNode);
}

bool TnvsXPath::SelectNodes(const String& aXPath) {
  FSelectedNodes = evaluate(aXPath);
  return !FSelectedNodes.empty();
}

// The copy shares the same DOMDocument, so a load through either object is seen by both.
std::unique_ptr<TnvsXPath> TnvsXPath::Prototype() const {
  auto copy = std::make_unique<TnvsXPath>();
  copy->SetXMLDOMDocument(fXML);
  return copy;
}

// --- TnvsSchemaValidator -------------------------------------------------------------------------------

std::unique_ptr<TnvsSchemaValidator> TnvsSchemaValidator::CreateAttached(DOMDocumentRef aXMLDocument) {
  return std::unique_ptr<TnvsSchemaValidator>(new TnvsSchemaValidator(std::move(aXMLDocument)));
}

// After the choice below, lexical normalisation folds "." and ".." parts, and the loop strips
// trailing slashes except for a lone root. For example, "/a/b/./" becomes "/a/b".
void TnvsSchemaValidator::SetSchemaFolder(const String& aFolder) {
  if (!DirectoryExists(aFolder))
    throw EnvsException::CreateFmt(u"Invalid Schema Folder %s. Directory doesn´t exist.", {aFolder});
  const String appFolder = GetAppDir();
  const bool absolute = StartsText(u"/", aFolder);
  const String candidate = absolute ? aFolder : appFolder + aFolder;
  // A relative folder that exists here but not under the application folder leaves the application
  // folder itself, as the directory change this replaces did.
  // Kept as an absolute name; links are resolved only when the folder is read, since resolving costs a
  // system call per path component and validation never needs it.
  const String& folder = absolute || DirectoryExists(candidate) ? candidate : appFolder;
  std::string normal = std::filesystem::path(StringToUtf8(folder)).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/')
    normal.pop_back();
  FSchemaFolder = Utf8ToString(normal);
}

// Links are resolved on every read. An unset folder stays empty rather than resolving to the
// current directory.
String TnvsSchemaValidator::SchemaFolder() const {
  return FSchemaFolder.empty() ? String() : realPath(StringToUtf8(FSchemaFolder));
}

// A relative file name is made absolute against the process's current directory; if that fails,
// the name is used as given. An empty URI takes the schema's own target namespace. The cache is
// edited on a copy and kept only after the whole set compiles, so a bad schema leaves both the
// cache and compiled_ unchanged. Adding a URI again replaces its earlier file.
void TnvsSchemaValidator::AddSchema(const String& aURI, const String& aFileName) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(StringToUtf8(aFileName), error);
  std::string absolute = error ? StringToUtf8(aFileName) : path.lexically_normal().string();
  try {
    std::string uri = aURI.empty() ? px::schemaTargetNamespace(absolute) : StringToUtf8(aURI);
    std::vector<CachedSchema> cache = fSchemaCache;
    std::erase_if(cache, [&](const CachedSchema& aCached) { return aCached.uri == uri; });
    cache.push_back(CachedSchema{uri, absolute});
    std::vector<px::SchemaSource> sources;
    for (const CachedSchema& cached : cache)
      sources.push_back(px::SchemaSource{cached.uri, cached.path});
    compiled_ = px::XmlSchema::load(sources);
    fSchemaCache = std::move(cache);
  } catch (const px::XmlError& e) {
    throw Exception(Utf8ToString(e.what()));
  }
}

// With no schemas added, GetParseErrors falls back to the schemas the document itself names.
void TnvsSchemaValidator::AttachSchemas() {
  attached_ = !fSchemaCache.empty();
}

// A missing document is reported as one error entry, not an exception. Errors while validating
// against the added schemas throw, whereas compile errors of document-named schemas become
// entries.
std::vector<TnvsParseError> TnvsSchemaValidator::GetParseErrors() {
  px::XmlDocumentPtr tree = fXML->Tree();
  if (!tree)
    return {TnvsParseError{u"No document to validate.", 0}};
  if (!attached_)
    return validateAgainstNamedSchemas(*tree);
  try {
    return toParseErrors(compiled_->validate(*tree));
  } catch (const px::XmlError& e) {
    throw Exception(Utf8ToString(e.what()));
  }
}

std::vector<TnvsParseError>
TnvsSchemaValidator::validateAgainstNamedSchemas(const px::XmlDocument& aTree) const {
  // Relative locations resolve against the schema folder, or the current directory when none is
  // set. If that lookup fails the path is empty, and the locations stay relative.
  std::vector<px::SchemaSource> sources = px::schemaLocations(aTree);
  if (sources.empty())
    return {TnvsParseError{u"No schema found for the validation root.", 0}};
  std::filesystem::path folder;
  if (!FSchemaFolder.empty()) {
    folder = StringToUtf8(FSchemaFolder);
  } else {
    std::error_code error;
    folder = std::filesystem::current_path(error);
  }
  for (px::SchemaSource& source : sources)
    if (!source.path.starts_with("/") && !isRemoteLocation(source.path))
      source.path = (folder / source.path).lexically_normal().string();
  try {
    return toParseErrors(px::XmlSchema::load(sources)->validate(aTree));
  } catch (const px::XmlError& e) {
    return compileErrors(e);
  }
}

// Each reason is followed by CR LF, so an empty result means no errors.
String TnvsSchemaValidator::Validate() {
  AttachSchemas();
  String result;
  for (const TnvsParseError& error : GetParseErrors())
    result += error.reason + kCrLf;
  return result;
}

// Errors are computed even with a null list, and they are appended after the list's existing
// lines.
void TnvsSchemaValidator::BuildErrorList(TStringList* aSList) {
  AttachSchemas();
  std::vector<TnvsParseError> errors = GetParseErrors();
  if (aSList)
    for (const TnvsParseError& error : errors)
      aSList->Add(error.reason);
}

// --- free routines -------------------------------------------------------------------------------------

bool IsXmlWellFormed(const String& aXml) {
  return px::XmlDocument::isWellFormed(StringToUtf8(aXml));
}

void ReplaceBrWithLineBreak(String& aText) {
  aText = StringReplace(aText, u"<br>", u"\n");
}

// "<a>\r\n  hi\r\n</a>" gives "<a>\r\n hi\r\n</a>\r\n". The space kept before text lines separates
// words once CompactXml joins the lines: "<a> hi</a>".
String TrimXmlLines(const String& aText) {
  String result;
  std::size_t i = 0;
  const std::size_t n = aText.size();
  while (i < n) {
    std::size_t end = i;
    while (end < n && aText[end] != u'\r' && aText[end] != u'\n')
      ++end;
    String line = Trim(StringView(aText).substr(i, end - i));
    if (!line.empty() && line.front() != u'<')
      result += u' ';
    result += line + kCrLf;
    i = end;
    if (i < n && aText[i] == u'\r')
      ++i;
    if (i < n && aText[i] == u'\n')
      ++i;
  }
  return result;
}

String CompactXml(const String& aText) {
  String result;
  for (char16_t c : TrimXmlLines(aText))
    if (c != u'\n' && c != u'\r' && c != u'\t')
      result += c;
  return result;
}

// Text that is not well-formed comes back only compacted and split between tags; otherwise the
// parsed tree serialises the result.
String FormatXmlText(const String& aText) {
  String text = StringReplace(CompactXml(aText), u"><", u">\n<");
  ReplaceBrWithLineBreak(text);
  if (!IsXmlWellFormed(text))
    return text;
  TnvsXPath xpath;
  xpath.SetXml(text);
  return xpath.Xml();
}

String GetTagText(const String& aTag, const String& aXml) {
  const std::size_t p = Pos(u"<" + aTag + u">", aXml);
  const std::size_t q = Pos(u"</" + aTag + u">", aXml);
  const std::size_t s = p + aTag.size() + 2;
  if (q <= s || s > aXml.size())
    return {};
  return aXml.substr(s - 1, q - s);
}

// The inner tag is searched only within the parent's text, so a missing parent gives "".
String GetNestedTagText(const String& aParentTag, const String& aTag, const String& aXml) {
  return GetTagText(aTag, GetTagText(aParentTag, aXml));
}

// Only the first element with the parent's name is searched, by reparsing its XML; when there is
// none, the whole document is searched. Index 0 stops at the first match, and other indexes
// collect every match, so index 2 is the third in document order. A negative index returns ""
// before aName is checked.
String GetElementValueByLocalName(const String& aName, const String& aXml, const String& aParentName,
                                  int aIndex) {
  TnvsXPath xpath;
  xpath.SetXml(aXml);
  if (!aParentName.empty()) {
    checkLocalName(aParentName);
    XmlNodeList parents;
    collectByLocalName(xpath.XMLDOMDocument()->Tree()->documentNode(), StringToUtf8(aParentName), parents,
                       true);
    if (!parents.empty())
      xpath.SetXml(NodeXml(parents.front())); // the rest of the document no longer counts
  }
  if (aIndex < 0)
    return {};
  checkLocalName(aName);
  XmlNodeList found;
  collectByLocalName(xpath.XMLDOMDocument()->Tree()->documentNode(), StringToUtf8(aName), found, aIndex == 0);
  return static_cast<std::size_t>(aIndex) < found.size() ? NodeText(found[aIndex]) : String();
}

// --- validation routines -------------------------------------------------------------------------------

// Only compiling and caching schema sets needs serialising; the validations themselves run side by side,
// each on its own document and validation context.
std::mutex& SchemaValidationLock() { return px::schemaCompileLock(); }

namespace {

// The error lines reach the caller's output whatever way the validation ends.
class ErrorLinesWriter {
public:
  // The destructor copies the list's text into the output even when an exception unwinds the
  // scope.
  ErrorLinesWriter(const TStringList& aList, String& aOutput) : list_(aList), output_(aOutput) {}
  ~ErrorLinesWriter() { output_ = list_.Text(); }
  ErrorLinesWriter(const ErrorLinesWriter&) = delete;
  ErrorLinesWriter& operator=(const ErrorLinesWriter&) = delete;

private:
  const TStringList& list_;
  String& output_;
};

} // namespace

void ValidateXmlBySchemaFile(const String& aXml, const String& aURI, const String& aXsdFileName,
                             String& aErrors) {
  // A missing schema file throws before the writer exists, so aErrors is left as it was.
  if (!FileExists(aXsdFileName))
    throw EnvsFileNotFoundException::CreateFmt(u"Arquivo de esquema: %s não encontrado.", {aXsdFileName});
  TStringList list;
  // The writer is declared after the list, so it is destroyed first and reads a list that still
  // exists.
  ErrorLinesWriter writer(list, aErrors);
  TnvsSchemaValidator validator;
  validator.SetSchemaFolder(extractFilePath(aXsdFileName));
  validator.AddSchema(aURI, aXsdFileName);
  validator.SetXml(aXml);
  validator.BuildErrorList(&list);
  // Only the first error is quoted in the message; the writer delivers all of them to aErrors.
  if (list.Count() > 0)
    throw EnvsException::CreateFmt(u"O arquivo contém 1 ou mais erros no de validação de esquema %s",
                                   {list[0]});
}

// No schema is added here, so the document's own schema locations are used, resolved against
// aSchemaFolder.
void ValidateXmlBySchemaFolder(const String& aXml, const String& aSchemaFolder, String& aErrors) {
  TStringList list;
  ErrorLinesWriter writer(list, aErrors);
  TnvsSchemaValidator validator;
  validator.SetSchemaFolder(aSchemaFolder);
  validator.SetXml(aXml);
  validator.BuildErrorList(&list);
  if (list.Count() > 0)
    throw EnvsException::CreateFmt(u"O arquivo contém 1 ou mais erros de validação de esquema %s", {list[0]});
}

} // namespace nvs
