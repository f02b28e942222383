// The layer's own subtree writers against what libxml2 writes for the same subtree: every element of every
// test document, then tables of the cases that are easy to get wrong. The canonicaliser: namespaces undone
// and redeclared, attribute order, inherited xml: attributes, characters to escape, and the documents it
// must leave to libxml2. The element writer: the saver's quirks, on trees parsed and built by hand.
#include "platform/xmldsig/detail/ElementWriter.h"
#include "platform/xmldsig/detail/InclusiveC14N.h"

#include "platform/xml/XmlDocument.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <libxml/c14n.h>
#include <libxml/parserInternals.h> // xmlStringTextNoenc
#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nvs::platform::xmldsig {
namespace {

// Compares the layer's subtree writers with libxml2 as the reference. `ourForm` (the inclusive
// canonicaliser) is set against `xmlC14NExecute`, and `writtenByUs` (the element writer) against
// `xmlSaveTree`. Both references go through `withUrisEscaped`, which writes from a copy of the
// document whose namespace URIs are escaped as attribute text whenever any URI needs it. Each
// writer is checked on every element of every parsable test document, then on tables of hard
// cases. The canonicaliser may decline a subtree by returning `nullopt`, and
// `DocumentsLibxml2WritesDifferentlyOrRefusesAreLeftToIt` pins which documents it must decline.
std::string_view text(const xmlChar* aText) {
  return aText ? std::string_view(reinterpret_cast<const char*>(aText)) : std::string_view();
}

// Walks the parent chain from `aNode`, so a node counts as inside its own subtree.
bool isInside(const xmlNode* aNode, const xmlNode* aRoot) {
  for (const xmlNode* node = aNode; node; node = node->parent)
    if (node == aRoot)
      return true;
  return false;
}

// Visibility callback for `xmlC14NExecute`, with the apex passed as user data. A namespace node
// has no usable parent of its own, so it is judged by the element `aParent` it is considered on.
// An attribute is judged by its owner element. Together these make exactly the apex's subtree the
// selected node set.
int visibleInSubtree(void* aRoot, xmlNodePtr aNode, xmlNodePtr aParent) {
  const auto* root = static_cast<const xmlNode*>(aRoot);
  if (!aNode)
    return 0;
  if (aNode->type == XML_NAMESPACE_DECL)
    return isInside(aParent, root);
  if (aNode->type == XML_ATTRIBUTE_NODE)
    return isInside(aNode->parent, root);
  return isInside(aNode, root);
}

// Swallows libxml2's generic error output while the reference refuses a document.
void ignoreMessage(void*, const char*, ...) {}

struct DocFree {
  void operator()(xmlDoc* aDoc) const { xmlFreeDoc(aDoc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

/// libxml2's writers put a namespace URI out exactly as the tree holds it. The xml layer's tree holds the URI
/// itself, so they would write its '&' raw (before the layer decoded the parser's stored "&#38;" they wrote
/// that, which is no canonical form either). The oracles write from a copy whose URIs hold the text an
/// attribute value needs, as libxml2 writes all the rest; '&' is the one such character the parser lets
/// into a URI, and "&amp;" is how Canonical XML escapes it.
std::string escapedUri(const xmlChar* aUri) {
  // Escapes '&' and '<' and copies every other byte. For example, "urn:n?a=1&b=2" becomes
  // "urn:n?a=1&amp;b=2". A null URI gives an empty string.
  std::string uri;
  for (const xmlChar* c = aUri; c && *c; ++c)
    if (*c == '&')
      uri += "&amp;";
    else if (*c == '<')
      uri += "&lt;";
    else
      uri += static_cast<char>(*c);
  return uri;
}

/// Visits the namespace declarations of every element under aParent.
template <class Visit> void forEachDeclaration(xmlNode* aParent, Visit&& aVisit) {
  // Only the declarations of descendants are visited, not those of `aParent` itself. Called with
  // the document node, which has none, this covers every element.
  for (xmlNode* child = aParent->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) {
      for (xmlNs* ns = child->nsDef; ns; ns = ns->next)
        aVisit(ns);
      forEachDeclaration(child, aVisit);
    }
}

/// aWrite's answer for aNode, or for its counterpart in a copy of the document with the URIs escaped.
template <class Write> auto withUrisEscaped(const xmlNode* aNode, Write&& aWrite) {
  // The first pass only asks whether any URI would change. If none would, the original tree is
  // written without copying it.
  bool toEscape = false;
  forEachDeclaration(reinterpret_cast<xmlNode*>(aNode->doc),
                     [&](const xmlNs* aNs) { toEscape |= escapedUri(aNs->href) != text(aNs->href); });
  if (!toEscape)
    return aWrite(aNode);
  // A recursive copy, whose `href` strings belong to the copy and can be freed and replaced.
  DocPtr copy(xmlCopyDoc(aNode->doc, 1));
  forEachDeclaration(reinterpret_cast<xmlNode*>(copy.get()), [](xmlNs* aNs) {
    const std::string uri = escapedUri(aNs->href);
    xmlFree(const_cast<xmlChar*>(aNs->href));
    aNs->href = xmlStrdup(reinterpret_cast<const xmlChar*>(uri.c_str()));
  });
  // Records the position of each node among all of its parent's children, leaf first, up to the
  // document node. For example, the second child of the document element's first child gives [1,
  // 0, 0].
  std::vector<int> path;
  for (const xmlNode* node = aNode; node->parent; node = node->parent) {
    int position = 0;
    for (const xmlNode* sibling = node->parent->children; sibling != node; sibling = sibling->next)
      ++position;
    path.push_back(position);
  }
  // Replays the positions from the copy's document node down in reverse order. This finds the
  // counterpart because the copy keeps every child in the same order.
  const xmlNode* counterpart = reinterpret_cast<xmlNode*>(copy.get());
  for (auto position = path.rbegin(); position != path.rend(); ++position) {
    counterpart = counterpart->children;
    for (int i = 0; i < *position; ++i)
      counterpart = counterpart->next;
  }
  return aWrite(counterpart);
}

/// What libxml2 writes for the subtree, or nullopt where it refuses (its messages kept off the test output).
std::optional<std::string> libxml2FormAsWritten(const xmlNode* aApex) {
  // The Restore guard resets the handler on every way out of the function.
  xmlSetGenericErrorFunc(nullptr, ignoreMessage);
  struct Restore {
    ~Restore() { xmlSetGenericErrorFunc(nullptr, nullptr); }
  } restore;
  xmlBuffer* buffer = xmlBufferCreate();
  xmlOutputBuffer* output = xmlOutputBufferCreateBuffer(buffer, nullptr);
  // Inclusive Canonical XML 1.0 without comments and with no prefix list, limited by
  // `visibleInSubtree`. A negative result means libxml2 refused the document.
  const int written = xmlC14NExecute(aApex->doc, visibleInSubtree, const_cast<xmlNode*>(aApex), XML_C14N_1_0,
                                     nullptr, 0, output);
  // Closing the output flushes it into `buffer`, which the output does not own, so the content is
  // read only after the close and freed separately.
  xmlOutputBufferClose(output);
  std::optional<std::string> result;
  if (written >= 0)
    result = std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                         static_cast<std::size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return result;
}

std::optional<std::string> libxml2Form(const xmlNode* aApex) {
  return withUrisEscaped(aApex, libxml2FormAsWritten);
}

std::optional<std::string> ourForm(const xmlNode* aApex) {
  std::string out;
  // `canonicalizeInclusive` returns false for documents it leaves to libxml2, and that becomes
  // `nullopt` here.
  if (!detail::canonicalizeInclusive(aApex, [&out](BytesView aPiece) { out.append(aPiece); }))
    return std::nullopt;
  return out;
}

// Gathers descendant elements in document order (pre-order), leaving `aNode` itself out.
std::vector<const xmlNode*> elementsOf(const xmlNode* aNode) {
  std::vector<const xmlNode*> found;
  for (const xmlNode* child = aNode->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) {
      found.push_back(child);
      const std::vector<const xmlNode*> below = elementsOf(child);
      found.insert(found.end(), below.begin(), below.end());
    }
  return found;
}

std::string describe(const xmlNode* aNode) {
  return std::string(reinterpret_cast<const char*>(aNode->name)) + " at line " +
         std::to_string(xmlGetLineNo(aNode));
}

/// Calls aCheck with every element of every test document libxml2 parses as the library does; returns how
/// many documents there were.
int forEachTestElement(const std::function<void(const std::filesystem::path&, const xmlNode*)>& aCheck) {
  // Every ".xml" file under the test data, searched recursively, is parsed with whitespace kept,
  // so that text nodes match what the library holds.
  int documents = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(test::TestDataDir())) {
    if (entry.path().extension() != ".xml")
      continue;
    xml::XmlDocumentPtr document;
    try {
      document = xml::XmlDocument::parse(test::ReadFileBytes(entry.path()), xml::Whitespace::Keep);
    } catch (const xml::XmlError&) {
      continue; // DTDs and deliberately broken inputs
    }
    ++documents;
    for (const xmlNode* element : elementsOf(reinterpret_cast<const xmlNode*>(document->raw())))
      aCheck(entry.path(), element);
  }
  return documents;
}

TEST(InclusiveC14NTest, EveryElementOfTheTestDocumentsIsWrittenAsLibxml2WritesIt) {
  int elements = 0;
  const int documents = forEachTestElement([&](const std::filesystem::path& aPath, const xmlNode* aElement) {
    const std::optional<std::string> actual = ourForm(aElement);
    // Subtrees the canonicaliser declines are neither compared nor counted.
    if (!actual)
      return;
    ++elements;
    ASSERT_EQ(actual, libxml2Form(aElement)) << aPath << ": " << describe(aElement);
  });
  // The minimums keep the test from passing with an empty data directory or with a canonicaliser
  // that declines most elements.
  EXPECT_GE(documents, 40);
  EXPECT_GE(elements, 3000);
}

TEST(InclusiveC14NTest, HardCasesMatchLibxml2) {
  struct Case {
    const char* what;
    const char* xml;
  };
  const Case cases[] = {
      {"default namespace inherited, undone and set again",
       R"(<r xmlns="urn:a"><s><t xmlns=""><u xmlns="urn:b"><v xmlns="urn:b"/></u><w xmlns=""/></t></s></r>)"},
      {"prefixes redeclared with the same and another URI",
       R"(<p:r xmlns:p="urn:p" xmlns:q="urn:q"><p:s xmlns:p="urn:p"><q:t xmlns:q="urn:other" xmlns:z="urn:z"/></p:s></p:r>)"},
      {"namespace order by prefix, default first",
       R"(<r xmlns:b="urn:b" xmlns:a="urn:a" xmlns="urn:d" xmlns:B="urn:B"><s xmlns:c="urn:c" xmlns:aa="urn:aa"/></r>)"},
      {"attribute order by namespace URI, then local name",
       R"(<r xmlns:z="urn:a" xmlns:a="urn:z"><s b="1" a="2" z:c="3" a:a="4" z:a="5" xml:lang="pt" c="6"/></r>)"},
      {"xml: attributes of the ancestors come down to the apex only",
       R"(<r xml:lang="pt" xml:space="preserve"><s xml:lang="en"><t a="1"><u/></t></s></r>)"},
      {"the apex's own xml: attribute wins",
       R"(<r xml:lang="pt" xml:base="x/"><s xml:lang="en"><t/></s></r>)"},
      {"characters to escape in text and attributes",
       "<r><s a=\"&lt;&amp;&gt;&quot;'&#9;&#10;&#13; x\">&lt;&amp;&gt;\"'&#9;\n&#13;]]&gt;</s></r>"},
      {"CDATA and comments", "<r><s><![CDATA[<a & b>]]><!-- gone --><t/><!----></s></r>"},
      {"non-ASCII text and names", "<r><ação atributo=\"ção\">São Paulo – 😀</ação></r>"},
      {"empty elements and whitespace", "<r>\n  <s/>\n  <t>  </t>\r\n</r>"},
      {"processing instructions and comments outside the subtree", "<?a b?><!--c--><r><s>1</s></r><?e?>"},
      {"declaration of the xml prefix",
       R"(<r xmlns:xml="http://www.w3.org/XML/1998/namespace"><s xml:lang="x"/></r>)"},
      {"URIs with characters a quote would need",
       R"(<r xmlns:a="urn:x'y" xmlns:b="http://h/p?q=1&amp;r=2"><a:s/></r>)"},
      {"a URI's '&' written each way, redeclared with the same URI and with another",
       R"(<n:r xmlns:n="urn:n?a=1&#38;b=2" xmlns="urn:d&#x26;"><n:s xmlns:n="urn:n?a=1&amp;b=2">)"
       R"(<t xmlns:n="urn:n?a=1&amp;b=3" n:k="1"/></n:s></n:r>)"},
  };
  // Every element of each case serves as an apex in turn, so declarations and `xml:` attributes
  // inherited from ancestors are exercised at each depth.
  for (const Case& test : cases) {
    const auto document = xml::XmlDocument::parse(test.xml, xml::Whitespace::Keep);
    for (const xmlNode* element : elementsOf(reinterpret_cast<const xmlNode*>(document->raw()))) {
      const std::optional<std::string> actual = ourForm(element);
      // None of these cases may be declined.
      ASSERT_TRUE(actual) << test.what << ": " << describe(element);
      EXPECT_EQ(actual, libxml2Form(element)) << test.what << ": " << describe(element);
    }
  }
}

TEST(InclusiveC14NTest, DocumentsLibxml2WritesDifferentlyOrRefusesAreLeftToIt) {
  struct Case {
    const char* what;
    const char* xml;
    bool libxml2Writes;
  };
  const Case cases[] = {
      {"a processing instruction under the apex", "<r><s><?pi data?></s></r>", true},
      {"a relative namespace URI outside the subtree", R"(<r><x xmlns:a="relative"/><s/></r>)", false},
      {"a relative namespace URI inside the subtree", R"(<r><s><t xmlns="rel/ative"/></s></r>)", false},
  };
  // Each case has one element named "s". The canonicaliser must decline it, while `libxml2Writes`
  // records whether libxml2 writes output or refuses.
  for (const Case& test : cases) {
    const auto document = xml::XmlDocument::parse(test.xml, xml::Whitespace::Keep);
    const xmlNode* s = nullptr;
    for (const xmlNode* element : elementsOf(reinterpret_cast<const xmlNode*>(document->raw())))
      if (std::string_view(reinterpret_cast<const char*>(element->name)) == "s")
        s = element;
    ASSERT_TRUE(s) << test.what;
    EXPECT_FALSE(ourForm(s)) << test.what;
    EXPECT_EQ(libxml2Form(s).has_value(), test.libxml2Writes) << test.what;
  }
}

// --- the element writer ----------------------------------------------------------------------------------

std::string savedAsWritten(const xmlNode* aElement) {
  // No XML declaration and UTF-8 output, as the element writer must produce.
  xmlBuffer* buffer = xmlBufferCreate();
  xmlSaveCtxt* context = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL);
  xmlSaveTree(context, const_cast<xmlNode*>(aElement));
  // The close flushes the save context into `buffer` before it is read.
  xmlSaveClose(context);
  std::string result(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                     static_cast<std::size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return result;
}

std::string savedByLibxml2(const xmlNode* aElement) {
  return withUrisEscaped(aElement, savedAsWritten);
}

std::string writtenByUs(const xmlNode* aElement) {
  std::string out;
  detail::writeElement(aElement, [&out](BytesView aPiece) { out.append(aPiece); });
  return out;
}

// Unlike the canonicaliser, the element writer declines nothing, so every element is compared.
TEST(ElementWriterTest, EveryElementOfTheTestDocumentsIsWrittenAsTheSaverWritesIt) {
  int elements = 0;
  const int documents = forEachTestElement([&](const std::filesystem::path& aPath, const xmlNode* aElement) {
    ++elements;
    ASSERT_EQ(writtenByUs(aElement), savedByLibxml2(aElement)) << aPath << ": " << describe(aElement);
  });
  EXPECT_GE(documents, 40);
  EXPECT_GE(elements, 3000);
}

TEST(ElementWriterTest, ParsedQuirksMatchTheSaver) {
  const char* cases[] = {
      "<r a=\"&lt;&amp;&gt;&quot;'&#9;&#10;&#13; x\">&lt;&amp;&gt;\"'&#9;\n&#13;]]&gt;</r>",
      "<r a=\"ação – São 😀\" b=\"plain\">ação – 😀</r>",
      "<r><s/><t></t><u> </u></r>",
      "<r><![CDATA[<a & b>]]><![CDATA[]]><!-- c --><!----><?pi?><?pi data ?></r>",
      R"(<p:r xmlns:p="urn:p" xmlns="urn:d" xmlns:q="urn:x'y" xmlns:h="http://h/p?q=1&amp;r=2"><q:s p:a="1"/></p:r>)",
      R"(<r xmlns:xml="http://www.w3.org/XML/1998/namespace" xml:lang="pt"><s xmlns=""/></r>)",
      R"(<r xmlns:a="urn:a?b=1&amp;c=2&#38;d#e&#x26;f" xmlns:q='urn:q&apos;&amp;'><a:s q:k="1"/></r>)",
  };
  for (const char* xmlText : cases) {
    const auto document = xml::XmlDocument::parse(xmlText, xml::Whitespace::Keep);
    const xmlNode* root = document->documentElement().raw();
    EXPECT_EQ(writtenByUs(root), savedByLibxml2(root)) << xmlText;
  }
}

// Writing and then reparsing must give back the same attribute list. The list holds the namespace
// declarations, whose values are the decoded URIs. For example, "&#38;" and "&#x26;" come back as
// '&' and are written as "&amp;", while "&apos;" is written as a plain quote inside double quotes.
TEST(ElementWriterTest, NamespaceUrisReadBackAsTheyWere) {
  const char* const xmlText = R"(<r xmlns="urn:d?a=1&amp;b=2&amp;c=3" xmlns:a="urn:a#f&#38;g" )"
                              R"(xmlns:q='urn:q&apos;&#x26;'><a:s q:k="1"/></r>)";
  const auto document = xml::XmlDocument::parse(xmlText, xml::Whitespace::Keep);
  const std::string written = writtenByUs(document->documentElement().raw());
  EXPECT_EQ(written, R"(<r xmlns="urn:d?a=1&amp;b=2&amp;c=3" xmlns:a="urn:a#f&amp;g" xmlns:q="urn:q'&amp;">)"
                     R"(<a:s q:k="1"/></r>)");
  const auto again = xml::XmlDocument::parse(written, xml::Whitespace::Keep);
  const auto before = document->documentElement().attributes();
  const auto after = again->documentElement().attributes();
  ASSERT_EQ(after.size(), before.size()) << written;
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_EQ(after[i].value, before[i].value) << written;
  }
  EXPECT_EQ(before[0].value, "urn:d?a=1&b=2&c=3");
}

TEST(ElementWriterTest, BuiltTreesMatchTheSaver) {
  struct DocFree {
    void operator()(xmlDoc* aDoc) const { xmlFreeDoc(aDoc); }
  };
  const auto xc = [](const char* aText) { return reinterpret_cast<const xmlChar*>(aText); };
  // The same hand-built tree is written once without and once with an encoding declared on the
  // document, and the writer must match the saver both times.
  for (const bool declaredEncoding : {false, true}) {
    std::unique_ptr<xmlDoc, DocFree> doc(xmlNewDoc(xc("1.0")));
    if (declaredEncoding)
      doc->encoding = xmlStrdup(xc("UTF-8"));
    xmlNode* root = xmlNewDocNode(doc.get(), nullptr, xc("r"), nullptr);
    xmlDocSetRootElement(doc.get(), root);
    // URIs holding quotes that a parser would never let through unescaped.
    xmlNewNs(root, xc("urn:\"double\""), xc("d"));
    xmlNewNs(root, xc("urn:'both\""), xc("b"));
    // Non-ASCII attribute text, cut short and malformed: references where the saver makes them.
    xmlNewProp(root, xc("n"), xc("ç\xC3"));
    xmlNewProp(root, xc("m"), xc("\xFF x \x80 \xED\xA0\x80 \xF0\x9F\x98\x80"));
    // Length 10 covers the whole string, so the CDATA holds the "]]>" terminator itself.
    xmlAddChild(root, xmlNewCDataBlock(doc.get(), xc("a]]>b]]]>c"), 10));
    xmlAddChild(root, xmlNewReference(doc.get(), xc("&ent;")));
    xmlNode* raw = xmlNewDocText(doc.get(), xc("<raw & \r>"));
    // Giving the text node this name marks it as text the saver writes without escaping, so "<raw
    // & \r>" goes out as it stands.
    raw->name = xmlStringTextNoenc;
    xmlAddChild(root, raw);
    xmlAddChild(root, xmlNewDocText(doc.get(), xc("<escaped & \r>")));
    xmlAddChild(root, xmlNewDocPI(doc.get(), xc("empty"), xc("")));
    xmlAttr* withReference = xmlNewProp(root, xc("e"), xc("x"));
    // The attribute's value becomes a text child followed by an entity-reference child.
    xmlAddChild(reinterpret_cast<xmlNode*>(withReference), xmlNewReference(doc.get(), xc("&ent;")));
    EXPECT_EQ(writtenByUs(root), savedByLibxml2(root)) << "declared encoding: " << declaredEncoding;
  }
}

TEST(ElementWriterTest, LargeOutputArrivesInPiecesThatJoinToTheWhole) {
  std::string xmlText = "<r>";
  for (int i = 0; i < 5000; ++i)
    xmlText += "<item n=\"" + std::to_string(i) + "\">valor &amp; mais</item>\n";
  xmlText += "</r>";
  const auto document = xml::XmlDocument::parse(xmlText, xml::Whitespace::Keep);
  const xmlNode* root = document->documentElement().raw();
  std::vector<std::size_t> pieces;
  std::string joined;
  // The writer hands out its output through the callback in several pieces. Counting them shows
  // that the 5000-item document does not arrive as a single piece, and joining them must still
  // equal the saver's output.
  detail::writeElement(root, [&](BytesView aPiece) {
    pieces.push_back(aPiece.size());
    joined.append(aPiece);
  });
  EXPECT_GT(pieces.size(), 4u);
  EXPECT_EQ(joined, savedByLibxml2(root));
}

TEST(SubtreeWritersTest, TheDeepestDocumentTheParserTakesIsWrittenAsLibxml2WritesIt) {
  std::string xmlText;
  constexpr int kDepth = 2000; // the parser refuses more than 2048 levels
  // Opening tags and then closing tags in reverse, so each level's parity picks the same name on
  // both sides. Both writers must match libxml2 at this depth.
  for (int level = 0; level < kDepth; ++level)
    xmlText += level % 2 ? "<b x=\"1\">" : "<a>";
  for (int level = kDepth - 1; level >= 0; --level)
    xmlText += level % 2 ? "</b>" : "</a>";
  const auto document = xml::XmlDocument::parse(xmlText, xml::Whitespace::Keep);
  const xmlNode* root = document->documentElement().raw();
  EXPECT_EQ(writtenByUs(root), savedByLibxml2(root));
  EXPECT_EQ(ourForm(root), libxml2Form(root));
}

} // namespace
} // namespace nvs::platform::xmldsig
