// XSD validation for the xml layer: compiled schema sets, kept between calls, and every error of a run.
// Schema files are local and trusted; their includes and imports resolve from the file, never the network.
#pragma once

#include "platform/xml/XmlDocument.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nvs::platform::xml {

/// One schema of a set: the target namespace it is registered under ("" for none) and its file.
struct SchemaSource {
  std::string namespaceURI;
  std::string path; // absolute, UTF-8
};

/// One validation error: libxml2's reason (no trailing newline) and the document line it refers to.
struct ValidationError {
  std::string reason;
  int line = 0;
};

/// A compiled schema set. Compiling is the expensive part, so compiled sets are shared: the same list of
/// sources gives the same object for as long as none of the files read while compiling has changed
/// (the files are looked at again at most every 200 ms).
class XmlSchema {
public:
  /// Compiles (or finds compiled) one schema file. An empty aNamespaceURI accepts the file's own target
  /// namespace; any other must equal it. Throws XmlError(Schema) with every compiler message.
  static std::shared_ptr<const XmlSchema> load(const SchemaSource& aSource);
  /// Compiles (or finds compiled) several schemas as one set, one per namespace.
  static std::shared_ptr<const XmlSchema> load(const std::vector<SchemaSource>& aSources);
  /// The target namespace of a single-file set.
  const std::string& targetNamespace() const { return targetNamespace_; }

  /// Validates and returns every error, in document order; empty when the document is valid.
  std::vector<ValidationError> validate(const XmlDocument& aDocument) const;

  ~XmlSchema();
  XmlSchema(const XmlSchema&) = delete;
  XmlSchema& operator=(const XmlSchema&) = delete;

  struct Impl;

private:
  XmlSchema();
  std::unique_ptr<Impl> impl_;
  std::string targetNamespace_;
};

/// The schemas a document names: the pairs of every xsi:schemaLocation and each
/// xsi:noNamespaceSchemaLocation ("" as namespace), in document order, first naming of a namespace wins.
/// Locations come back as written.
std::vector<SchemaSource> schemaLocations(const XmlDocument& aDocument);

/// The targetNamespace a schema file declares ("" for none), read without compiling it.
/// Throws XmlError(Schema) when the file cannot be read as XML.
std::string schemaTargetNamespace(const std::string& aPath);

/// The process-wide lock held while a schema set is compiled and put in the cache. Validating with a compiled
/// set takes no lock beyond the document's own: each run has its own validation context.
std::mutex& schemaCompileLock();

/// Drops every compiled set that no caller holds (tests; memory).
void clearSchemaCache();

} // namespace nvs::platform::xml
