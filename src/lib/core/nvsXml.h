// XML tools: documents exchanged as text, XPath selection with namespace declarations, XSD validation
// with every error, and the small text routines over XML that the engines share.
#pragma once

#include "base/nvsExceptions.h"
#include "base/nvsText.h"
#include "lib/core/nvsStringList.h"
#include "platform/xml/XmlDocument.h"

#include <memory>
#include <mutex>
#include <vector>

namespace nvs::platform::xml {
class XmlSchema;
}

namespace nvs {

using XmlNode = platform::xml::XmlNode;
using XmlNodeList = platform::xml::XmlNodeList;

/// Node texts as the engines read them (the node API itself speaks UTF-8).
String NodeText(const XmlNode& aNode);
String NodeXml(const XmlNode& aNode);
String NodeName(const XmlNode& aNode);
String NodeBaseName(const XmlNode& aNode);
String NodeNamespaceURI(const XmlNode& aNode);

/// The document reference that TnvsCustomXML objects share: the parsed tree and the document's
/// properties. Loading replaces the tree for every sharer; nodes already handed out keep the old tree.
class DOMDocument {
public:
  /// Parses aText (whitespace-only text dropped). A failure raises the plain Exception
  /// "could not load xml %s [%s]" (reason, text of the line in error) and leaves the document empty.
  void LoadXml(StringView aText);
  /// The current tree, or null before the first successful load.
  platform::xml::XmlDocumentPtr Tree() const;
  /// The serialised document; empty before the first successful load.
  String Xml() const;

  String SelectionNamespaces() const;
  void SetSelectionNamespaces(String aValue);

private:
  mutable std::mutex mutex_;
  platform::xml::XmlDocumentPtr tree_;
  String selectionNamespaces_;
};
using DOMDocumentRef = std::shared_ptr<DOMDocument>;

/// Owns or shares one document and exchanges it as text.
class TnvsCustomXML {
public:
  TnvsCustomXML();
  virtual ~TnvsCustomXML() = default;
  TnvsCustomXML(const TnvsCustomXML&) = delete;
  TnvsCustomXML& operator=(const TnvsCustomXML&) = delete;

  const String& FileName() const { return fFileName; }
  virtual String Xml() const;
  virtual void SetXml(const String& aText);
  /// Namespace declarations for XPath (xmlns:p="uri", blank-separated). Each call replaces the earlier
  /// ones, and every object sharing the document sees them.
  virtual void AddNameSpace(const String& aNS);

  const DOMDocumentRef& XMLDOMDocument() const { return fXML; }
  /// Shares aValue from now on (a null reference gives a new, empty document).
  void SetXMLDOMDocument(DOMDocumentRef aValue) {
    fXML = aValue ? std::move(aValue) : std::make_shared<DOMDocument>();
  }

protected:
  explicit TnvsCustomXML(DOMDocumentRef aDocument);

  String fFileName;
  DOMDocumentRef fXML;
};

/// XPath 1.0 selection over the document, with selections of its own.
class TnvsXPath : public TnvsCustomXML {
public:
  TnvsXPath() = default;

  const XmlNode& SelectedNode() const { return FSelectedNode; }
  void SetSelectedNode(XmlNode aValue) { FSelectedNode = std::move(aValue); }
  const XmlNodeList& SelectedNodes() const { return FSelectedNodes; }
  void SetSelectedNodes(XmlNodeList aValue) { FSelectedNodes = std::move(aValue); }

  /// The last child of the document node, or no node.
  virtual XmlNode GetDocumentLastChild() const;
  /// The first node in document order, or no node, becomes SelectedNode; true when one was found.
  /// An invalid expression raises and leaves SelectedNode as it was.
  virtual bool SelectSingleNode(const String& aXPath);
  /// The nodes found (possibly none) become SelectedNodes; true when at least one was found.
  virtual bool SelectNodes(const String& aXPath);

  /// A new object sharing this object's document and its properties, with selections of its own.
  std::unique_ptr<TnvsXPath> Prototype() const;

protected:
  XmlNodeList evaluate(const String& aXPath) const;

  XmlNode FSelectedNode;
  XmlNodeList FSelectedNodes;
};

/// One validation error.
struct TnvsParseError {
  String reason; // libxml2's reason, no line break
  int line = 0;  // the document line it refers to (0 when unknown)
};

/// XSD validation of its document against a schema cache (namespace -> file), or, with an empty cache,
/// against the schemas the document names, found from SchemaFolder.
class TnvsSchemaValidator : public TnvsCustomXML {
public:
  TnvsSchemaValidator() = default;
  /// A validator over an existing document (shared, not copied).
  static std::unique_ptr<TnvsSchemaValidator> CreateAttached(DOMDocumentRef aXMLDocument);

  /// The absolute path of the schema folder with links resolved, as a current-directory query gives it;
  /// empty until set.
  String SchemaFolder() const;
  /// aFolder must be an existing directory ("Invalid Schema Folder %s. Directory doesn´t exist.");
  /// a relative one is taken from the application folder. Stores the absolute path, no trailing "/".
  virtual void SetSchemaFolder(const String& aFolder);
  /// Adds aFileName under aURI (empty: the schema's own target namespace), replacing a schema of the same
  /// namespace, and compiles the cache as one set, so schemas may refer to each other. A relative name is
  /// taken from the current directory. Failures raise and leave the cache as it was.
  virtual void AddSchema(const String& aURI, const String& aFileName);
  /// Validation will use the schema cache when it holds a schema, else the schemas the document names.
  virtual void AttachSchemas();
  /// Validates the document and returns every error.
  virtual std::vector<TnvsParseError> GetParseErrors();
  /// AttachSchemas, GetParseErrors; each reason followed by CR LF; empty when valid.
  virtual String Validate();
  /// AttachSchemas, GetParseErrors; one line per error appended to aSList when one is given.
  virtual void BuildErrorList(TStringList* aSList);

private:
  struct CachedSchema {
    std::string uri;
    std::string path; // absolute, UTF-8
  };
  std::vector<CachedSchema> fSchemaCache;
  std::shared_ptr<const platform::xml::XmlSchema> compiled_; // the whole cache, compiled

  bool attached_ = false;
  String FSchemaFolder;

  explicit TnvsSchemaValidator(DOMDocumentRef aDocument) : TnvsCustomXML(std::move(aDocument)) {}
  std::vector<TnvsParseError> validateAgainstNamedSchemas(const platform::xml::XmlDocument& aTree) const;
};

/// True when aXml loads; never raises.
bool IsXmlWellFormed(const String& aXml);
/// Every "<br>" (exact case) becomes a line feed.
void ReplaceBrWithLineBreak(String& aText);
/// Lines trimmed; a non-empty line not starting with "<" gets one blank in front; each line then CR LF.
String TrimXmlLines(const String& aText);
/// TrimXmlLines, then every line feed, carriage return and tab removed.
String CompactXml(const String& aText);
/// CompactXml, one tag per line, "<br>" as a line break, and, when well formed, reloaded and serialised.
String FormatXmlText(const String& aText);
/// The text between the first "<aTag>" and the first "</aTag>" (plain, case-sensitive search).
String GetTagText(const String& aTag, const String& aXml);
String GetNestedTagText(const String& aParentTag, const String& aTag, const String& aXml);
/// The text of the element with local name aName (the aIndex-th, 0-based, in document order), looked for
/// inside the first element named aParentName when there is one; empty when absent or aIndex < 0.
String GetElementValueByLocalName(const String& aName, const String& aXml, const String& aParentName,
                                  int aIndex);

/// The process-wide lock under which the two validation routines compile and cache schema sets; the
/// validations themselves run in parallel.
std::mutex& SchemaValidationLock();
/// Validates aXml against one schema file. Valid: aErrors empty. Otherwise every error line (reason and
/// CR LF) is written to aErrors and EnvsException names the first.
void ValidateXmlBySchemaFile(const String& aXml, const String& aURI, const String& aXsdFileName,
                             String& aErrors);
/// The same against the schemas the document names, relative locations taken from aSchemaFolder.
void ValidateXmlBySchemaFolder(const String& aXml, const String& aSchemaFolder, String& aErrors);

} // namespace nvs
