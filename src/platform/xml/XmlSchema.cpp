// XSD validation for the xml layer: compiled schema sets kept between calls, and every error of a run.
// A set is recompiled only when a file it was compiled from has changed on disk.
#include "platform/xml/XmlSchema.h"

#include "platform/xml/detail/ErrorSink.h"
#include "platform/xml/detail/XmlTree.h"

#include <libxml/schemasInternals.h>
#include <libxml/uri.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <new>

namespace nvs::platform::xml {

using namespace detail;

// Holds the compiled libxml2 schema that each validate run builds its own validation context from.
struct XmlSchema::Impl {
  SchemaPtr schema;
};

namespace {

// The namespace an attribute's href must have for collectLocations to read it as
// xsi:schemaLocation or xsi:noNamespaceSchemaLocation.
constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

// What a compiled set was made from, to notice an edited file.
struct FileStamp {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  // The path is left out because a stamp is only compared with a fresh stamp of its own path, so
  // the identity, size and modification time decide.
  bool operator==(const FileStamp& aOther) const {
    return device == aOther.device && inode == aOther.inode && size == aOther.size &&
           modified.tv_sec == aOther.modified.tv_sec && modified.tv_nsec == aOther.modified.tv_nsec;
  }
};

// When stat fails, the fields stay at their defaults. A file that existed at compile time and is
// later removed therefore no longer matches, and its set counts as stale.
FileStamp stampOf(const std::string& aPath) {
  FileStamp stamp;
  stamp.path = aPath;
  struct stat info {};
  if (::stat(aPath.c_str(), &info) == 0) {
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modified = info.st_mtim;
  }
  return stamp;
}

std::string urlToPath(const std::string& aUrl) {
  std::string path = aUrl;
  if (path.rfind("file://localhost/", 0) == 0)
    path.erase(0, 16);
  else if (path.rfind("file:///", 0) == 0)
    path.erase(0, 7);
  else
    return path;
  XmlCharPtr unescaped(reinterpret_cast<xmlChar*>(xmlURIUnescapeString(path.c_str(), 0, nullptr)));
  // If unescaping yields nothing, the path with its escapes still in it is used.
  return unescaped ? toString(unescaped.get()) : path;
}

// Files are looked at again at most this often: a validation costs about as much as a few dozen stat
// calls on long paths, and an edited schema set is noticed within this time.
constexpr std::chrono::milliseconds kRecheckInterval{200};

// One cached set, together with the stamps of every file it was read from: the sources and each
// file the compiler reported as loaded.
struct CacheEntry {
  std::shared_ptr<const XmlSchema> schema;
  std::vector<FileStamp> files;
  std::chrono::steady_clock::time_point checked;

  // Within 200 ms of the last check the entry is trusted without any stat. After that, every file
  // is stat'ed again. Only an unchanged result moves the check time forward, so a stale entry
  // stays stale and is re-stat'ed on each lookup until load replaces it.
  bool fresh(std::chrono::steady_clock::time_point aNow) {
    if (aNow - checked < kRecheckInterval)
      return true;
    bool unchanged = std::all_of(files.begin(), files.end(),
                                 [](const FileStamp& aFile) { return stampOf(aFile.path) == aFile; });
    if (unchanged)
      checked = aNow;
    return unchanged;
  }
};

// The mutex guards entries, including the stat calls made by fresh.
struct SchemaCache {
  std::mutex mutex;
  std::map<std::string, CacheEntry> entries;
};

SchemaCache& schemaCache() {
  static SchemaCache cache;
  return cache;
}

// NUL separators keep distinct lists apart: ("ab","c") and ("a","bc") produce different keys. The
// caller sorts by namespace first, so the order in which sources are given does not change the
// key.
std::string cacheKey(const std::vector<SchemaSource>& aSources) {
  std::string key;
  for (const SchemaSource& source : aSources) {
    key += source.namespaceURI;
    key += '\0';
    key += source.path;
    key += '\0';
  }
  return key;
}

// Several namespaces become one set through a schema without a target namespace that imports each
// (or, for the no-namespace schema, includes it).
std::string wrapperSchema(const std::vector<SchemaSource>& aSources) {
  // The wrapper has no targetNamespace, so each import keeps its own namespace, and an included
  // no-namespace schema stays without one.
  std::string text = "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">";
  for (const SchemaSource& source : aSources) {
    if (source.namespaceURI.empty()) {
      text += "<xs:include schemaLocation=\"";
    } else {
      text += "<xs:import namespace=\"";
      detail::escapeAttribute(text, source.namespaceURI);
      text += "\" schemaLocation=\"";
    }
    detail::escapeAttribute(text, source.path);
    text += "\"/>";
  }
  text += "</xs:schema>";
  return text;
}

// Every captured message is joined with newlines. The fallback is used only when nothing was
// captured.
std::string joinErrors(const ErrorCapture& aCapture, const std::string& aFallback) {
  std::string text;
  for (const ErrorRecord& record : aCapture.errors()) {
    if (!text.empty())
      text += "\n";
    text += record.message;
  }
  return text.empty() ? aFallback : text;
}

// A non-null result is returned only for an entry that is fresh at this moment. Otherwise the
// caller must compile.
std::shared_ptr<const XmlSchema> findCompiled(SchemaCache& aCache, const std::string& aKey) {
  std::lock_guard lock(aCache.mutex);
  auto found = aCache.entries.find(aKey);
  if (found != aCache.entries.end() && found->second.fresh(std::chrono::steady_clock::now()))
    return found->second.schema;
  return nullptr;
}

} // namespace

std::mutex& schemaCompileLock() {
  static std::mutex lock;  // function-local: made on first use, race-free
  return lock;
}

XmlSchema::XmlSchema() : impl_(std::make_unique<Impl>()) {}
XmlSchema::~XmlSchema() = default;

std::shared_ptr<const XmlSchema> XmlSchema::load(const SchemaSource& aSource) {
  return load(std::vector<SchemaSource>{aSource});
}

// The list is copied and sorted by namespace, which gives one cache key for any ordering of the
// same sources.
std::shared_ptr<const XmlSchema> XmlSchema::load(const std::vector<SchemaSource>& aSources) {
  initializeXml();
  if (aSources.empty())
    throw XmlError(XmlErrorKind::Schema, "No schema to compile");
  std::vector<SchemaSource> sources = aSources;
  std::sort(sources.begin(), sources.end(), [](const SchemaSource& aLeft, const SchemaSource& aRight) {
    return aLeft.namespaceURI < aRight.namespaceURI;
  });
  const std::string key = cacheKey(sources);

  SchemaCache& cache = schemaCache();
  // This first lookup avoids the compile lock, so a cached set is returned without waiting behind
  // a compile.
  if (std::shared_ptr<const XmlSchema> cached = findCompiled(cache, key))
    return cached;
  // One compile at a time, and each set once: a thread that waited here finds the set another one made.
  // Validations never take this lock.
  std::lock_guard compiling(schemaCompileLock());
  if (std::shared_ptr<const XmlSchema> cached = findCompiled(cache, key))
    return cached;

  ErrorCapture capture;
  SchemaParserCtxtPtr parser;
  std::string wrapper;
  // A single schema is compiled straight from its file. Several are compiled through the in-memory
  // wrapper that imports or includes each of them.
  if (sources.size() == 1) {
    parser.reset(xmlSchemaNewParserCtxt(sources.front().path.c_str()));
  } else {
    wrapper = wrapperSchema(sources);
    parser.reset(xmlSchemaNewMemParserCtxt(wrapper.data(), static_cast<int>(wrapper.size())));
  }
  // A missing parser context is reported as an allocation failure.
  if (!parser)
    throw std::bad_alloc();
  xmlSchemaSetParserStructuredErrors(parser.get(), ErrorCapture::onStructured, &capture);
  SchemaPtr compiled(xmlSchemaParse(parser.get()));
  capture.rethrowPending();
  if (!compiled)
    throw XmlError(XmlErrorKind::Schema, joinErrors(capture, "The schema could not be compiled"));

  // Plain new is used because the constructor is private.
  auto result = std::shared_ptr<XmlSchema>(new XmlSchema());
  result->targetNamespace_ = toString(compiled->targetNamespace);
  result->impl_->schema = std::move(compiled);
  // This check runs after compiling but before caching, so a schema with the wrong namespace
  // throws and is never stored. It applies only to a single source that names a namespace.
  if (sources.size() == 1 && !sources.front().namespaceURI.empty() &&
      sources.front().namespaceURI != result->targetNamespace_)
    throw XmlError(XmlErrorKind::Schema, "The schema '" + sources.front().path +
                                             "' has the target namespace '" + result->targetNamespace_ +
                                             "', not '" + sources.front().namespaceURI + "'");

  // The check time starts now, so the new entry is trusted for the first 200 ms.
  CacheEntry entry{result, {}, std::chrono::steady_clock::now()};
  for (const SchemaSource& source : sources)
    entry.files.push_back(stampOf(source.path));
  for (const std::string& url : capture.loaded())
    entry.files.push_back(stampOf(urlToPath(url)));
  // The cache mutex is taken while the compile lock is still held. This is the same order as the
  // second lookup, so the two locks are always taken in one order.
  std::lock_guard lock(cache.mutex);
  cache.entries[key] = std::move(entry);
  return result;
}

std::vector<ValidationError> XmlSchema::validate(const XmlDocument& aDocument) const {
  std::unique_lock treeLock(treeMutex(aDocument)); // validation registers xs:ID attributes in the tree
  ErrorCapture capture;
  SchemaValidCtxtPtr context(xmlSchemaNewValidCtxt(impl_->schema.get()));
  if (!context)
    throw std::bad_alloc();
  xmlSchemaSetValidStructuredErrors(context.get(), ErrorCapture::onStructured, &capture);
  int rc = xmlSchemaValidateDoc(context.get(), rawDocument(aDocument));
  capture.rethrowPending();
  std::vector<ValidationError> errors;
  for (const ErrorRecord& record : capture.errors())
    errors.push_back(ValidationError{record.message, record.line});
  if (rc != 0 && errors.empty())
    errors.push_back(
        ValidationError{rc < 0 ? "Internal error during validation" : "The document is not valid", 0});
  return errors;
}

namespace {

// The walk is depth-first over element children, so locations come in document order. The add step
// skips any namespace already present, so the first naming wins.
void collectLocations(const xmlNode* aParent, std::vector<SchemaSource>& aSources) {
  auto add = [&](std::string aNamespace, std::string aLocation) {
    for (const SchemaSource& source : aSources)
      if (source.namespaceURI == aNamespace)
        return;
    aSources.push_back(SchemaSource{std::move(aNamespace), std::move(aLocation)});
  };
  for (const xmlNode* node = aParent->children; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE)
      continue;
    for (const xmlAttr* attr = node->properties; attr; attr = attr->next) {
      if (!attr->ns || !xmlStrEqual(attr->ns->href, xmlChars(kXsiNamespace)))
        continue;
      // This is the attribute's value text as a string.
      XmlCharPtr value(xmlNodeListGetString(node->doc, attr->children, 1));
      std::string text = toString(value.get());
      if (xmlStrEqual(attr->name, xmlChars("noNamespaceSchemaLocation"))) {
        // The location is trimmed of XML white space. A value that is all white space adds
        // nothing.
        std::size_t first = text.find_first_not_of(" \t\r\n");
        std::size_t last = text.find_last_not_of(" \t\r\n");
        if (first != std::string::npos)
          add("", text.substr(first, last - first + 1));
      } else if (xmlStrEqual(attr->name, xmlChars("schemaLocation"))) {
        // The value is split on white space into namespace/location pairs. An odd trailing token
        // is dropped: "urn:a a.xsd urn:b" gives only (urn:a, a.xsd).
        std::vector<std::string> tokens;
        std::size_t i = 0;
        while ((i = text.find_first_not_of(" \t\r\n", i)) != std::string::npos) {
          std::size_t end = text.find_first_of(" \t\r\n", i);
          tokens.push_back(text.substr(i, end == std::string::npos ? std::string::npos : end - i));
          // When no separator follows, end is npos, and the next search from npos ends the loop.
          i = end;
        }
        for (std::size_t k = 0; k + 1 < tokens.size(); k += 2)
          add(tokens[k], tokens[k + 1]);
      }
    }
    collectLocations(node, aSources);
  }
}

} // namespace

std::vector<SchemaSource> schemaLocations(const XmlDocument& aDocument) {
  std::vector<SchemaSource> sources;
  // The walk starts at the document node so that the root element's own attributes are read as
  // well.
  collectLocations(reinterpret_cast<const xmlNode*>(rawDocument(aDocument)), sources);
  return sources;
}

std::string schemaTargetNamespace(const std::string& aPath) {
  initializeXml();
  ErrorCapture capture;
  // The file is read only as XML, without network access, and nothing is compiled.
  XmlDocPtr doc(xmlReadFile(aPath.c_str(), nullptr, XML_PARSE_NONET));
  capture.rethrowPending();
  if (!doc)
    throw XmlError(XmlErrorKind::Schema, joinErrors(capture, "The schema '" + aPath + "' could not be read"));
  xmlNode* root = xmlDocGetRootElement(doc.get());
  // A missing root or a missing targetNamespace attribute both give "".
  XmlCharPtr targetNamespace(root ? xmlGetNoNsProp(root, xmlChars("targetNamespace")) : nullptr);
  return toString(targetNamespace.get());
}

void clearSchemaCache() {
  SchemaCache& cache = schemaCache();
  std::lock_guard lock(cache.mutex);
  // Sets already handed out stay alive through their shared pointers. The next load of any list
  // compiles again.
  cache.entries.clear();
}

} // namespace nvs::platform::xml
