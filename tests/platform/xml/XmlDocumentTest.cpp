// Tests of the xml layer's parser, serialiser and XPath: safe loading, the DOM-like layout and namespaces.
// Fixtures are small hand-written files and the real NF-e documents of the shared test data.
#include "platform/xml/XmlDocument.h"
#include "platform/xml/detail/XmlTree.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <libxml/globals.h>

#include <filesystem>
#include <thread>

namespace nvs::platform::xml {
namespace {

// Hand-written fixtures are read from the source tree, found through the NVS_SOURCE_DIR build
// definition; sample reads from the shared test data folder instead.
std::string fixture(const std::string& aName) {
  return test::ReadFileBytes(std::filesystem::path(NVS_SOURCE_DIR) / "tests/fixtures/xml" / aName);
}
std::string sample(const std::string& aName) {
  return test::ReadFileBytes(test::TestDataDir() / "nfe-samples" / aName);
}

// Returns the XmlError that parsing raises. If the parse succeeds, the test is failed and the
// returned Validation error only gives the caller a value.
XmlError parseError(std::string_view aText) {
  try {
    XmlDocument::parse(aText);
  } catch (const XmlError& e) {
    return e;
  }
  ADD_FAILURE() << "parsed: " << aText;
  return XmlError(XmlErrorKind::Validation, "");
}

TEST(XmlDocumentTest, RefusesDoctypeWithoutReadingAnything) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "secret.txt", "top secret");
  // An external entity naming a real file. Because the DOCTYPE itself is refused, the entity is
  // never resolved.
  std::string external = "<?xml version=\"1.0\"?>\n<!DOCTYPE x [<!ENTITY e SYSTEM \"file://" +
                         (dir / "secret.txt").string() + "\">]>\n<x>&e;</x>";
  // Four forms are refused the same way: the shared fixture, the external entity, a bare DOCTYPE,
  // and one naming a DTD on the loopback address. Any DOCTYPE at all is rejected with the same
  // message, and isWellFormed agrees.
  for (const std::string& text : {fixture("doctype-xxe.xml"), external, std::string("<!DOCTYPE a><a/>"),
                                  std::string("<!DOCTYPE a SYSTEM \"http://127.0.0.1:9/x.dtd\"><a/>")}) {
    SCOPED_TRACE(text);
    XmlError error = parseError(text);
    EXPECT_EQ(error.kind(), XmlErrorKind::Parse);
    EXPECT_STREQ(error.what(), "DTD is prohibited.");
    EXPECT_FALSE(XmlDocument::isWellFormed(text));
  }
}

TEST(XmlDocumentTest, ReportsReasonLineAndSourceText) {
  struct Case {
    std::string text;
    std::string reasonPart;
    int line;
    std::string sourceText;
  };
  const Case cases[] = {
      {"", "Document is empty", 1, ""},
      {"<a>\n<b></c>\n</a>", "Opening and ending tag mismatch", 2, "<b></c>"},
      {"<a>\r\n<p:b/>\r\n</a>", "Namespace prefix p on b is not defined", 2, "<p:b/>"},
      {"<a x='1' x='2'/>", "Attribute x redefined", 1, "<a x='1' x='2'/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    XmlError error = parseError(c.text);
    EXPECT_NE(std::string(error.what()).find(c.reasonPart), std::string::npos) << error.what();
    EXPECT_EQ(error.line(), c.line);
    EXPECT_EQ(error.sourceText(), c.sourceText);
  }
}

TEST(XmlDocumentTest, IgnoresTheDeclaredEncoding) {
  // The text is already decoded: a declaration that says Latin-1 must not re-decode UTF-8 bytes.
  auto document = XmlDocument::parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>ação</a>");
  // The text is read as UTF-8 whatever the declaration says, and the serialiser drops the encoding
  // attribute.
  EXPECT_EQ(document->documentElement().text(), "ação");
  EXPECT_EQ(document->xml(), "<?xml version=\"1.0\"?>\r\n<a>ação</a>\r\n");
}

TEST(XmlDocumentTest, SerialisesLikeTheWindowsDom) {
  struct Case {
    std::string input;
    std::string output;
  };
  // Empty elements collapse to "<a/>". The encoding attribute is dropped but standalone is kept.
  // Whitespace-only text is dropped, and an element holding only elements puts each child on its
  // own CRLF line, while mixed content keeps its text and gets no breaks; xml:space="preserve"
  // keeps blanks. In attributes '&', '<' and '"' are escaped but not '>' or '\''; in text '>' is
  // escaped but quotes are not. Comments and PIs outside the root get lines of their own.
  // Attribute and declaration order is kept, and non-ASCII is written as UTF-8.
  const Case cases[] = {
      {"<a/>", "<a/>\r\n"},
      {"<a></a>", "<a/>\r\n"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><a/>",
       "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<a/>\r\n"},
      {"<a>\n  <b>1</b>\n  <c/>\n</a>", "<a>\r\n<b>1</b>\r\n<c/>\r\n</a>\r\n"},
      {"<a> x <b> </b></a>", "<a> x <b/></a>\r\n"},
      {"<a xml:space=\"preserve\"> <b> </b></a>", "<a xml:space=\"preserve\"> <b> </b></a>\r\n"},
      {"<a t='&amp;&lt;&gt;&quot;&apos;'>&amp;&lt;&gt;\"'</a>",
       "<a t=\"&amp;&lt;>&quot;'\">&amp;&lt;&gt;\"'</a>\r\n"},
      {"<!--c--><?pi data?><a><![CDATA[<x>]]></a><!--d-->",
       "<!--c-->\r\n<?pi data?>\r\n<a><![CDATA[<x>]]></a>\r\n<!--d-->\r\n"},
      {"<a b=\"1\" xmlns=\"urn:a\" c=\"2\" xmlns:p=\"urn:p\" p:d=\"3\"/>",
       "<a b=\"1\" xmlns=\"urn:a\" c=\"2\" xmlns:p=\"urn:p\" p:d=\"3\"/>\r\n"},
      {"<a>ç€😀</a>", "<a>ç€😀</a>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(XmlDocument::parse(c.input)->xml(), c.output);
    // What the layer writes, it reads back to the same text.
    EXPECT_EQ(XmlDocument::parse(c.output)->xml(), c.output);
  }
}

TEST(XmlDocumentTest, KeepsWhitespaceWhenAsked) {
  std::string text = "<a>\n  <b>1</b>\n</a>";
  // With Whitespace::Keep the indentation stays as text nodes, giving three children: blank text,
  // b, blank text.
  auto document = XmlDocument::parse(text, Whitespace::Keep);
  EXPECT_EQ(document->xml(), text + "\r\n");
  EXPECT_EQ(document->documentElement().children().size(), 3u);
}

TEST(XmlDocumentTest, NodeXmlCarriesTheNamespacesItNeeds) {
  auto document = XmlDocument::parse(fixture("envelope.xml"));
  XmlNode ret = selectSingleNode(document->documentNode(), "//*[local-name()='retConsStatServ']");
  ASSERT_TRUE(ret);
  // The node's xml carries a declaration for the default namespace it inherits, placed after its
  // own attributes, and, unlike a whole document, it ends without a CRLF.
  EXPECT_EQ(ret.xml(), "<retConsStatServ versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">\r\n"
                       "<tpAmb>2</tpAmb>\r\n<cStat>107</cStat>\r\n<xMotivo>Serviço em Operação</xMotivo>\r\n"
                       "<obs xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"xsd:string\">"
                       "a &amp; b &lt; c</obs>\r\n</retConsStatServ>");
  // The third argument declares prefixes for the expression, independent of the prefixes the
  // document uses.
  XmlNode body = selectSingleNode(document->documentNode(), "//soap:Body",
                                  "xmlns:soap='http://schemas.xmlsoap.org/soap/envelope/'");
  EXPECT_TRUE(body.xml().starts_with("<soap:Body xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"));
  // "*" matches element children in any namespace, so *[3] is the third one, xMotivo, which also
  // gets the default declaration written on it.
  XmlNode motivo = selectSingleNode(ret, "*[3]");
  EXPECT_EQ(motivo.xml(),
            "<xMotivo xmlns=\"http://www.portalfiscal.inf.br/nfe\">Serviço em Operação</xMotivo>");

  // A serialised node loads on its own and means the same.
  auto alone = XmlDocument::parse(ret.xml());
  EXPECT_EQ(alone->documentElement().namespaceURI(), "http://www.portalfiscal.inf.br/nfe");
  EXPECT_EQ(alone->documentElement().xml(), ret.xml());
}

TEST(XmlDocumentTest, NodeApiAnswersLikeTheDom) {
  // The root uses a prefix, so the default namespace declared on it applies only to its unprefixed
  // children.
  auto document = XmlDocument::parse("<p:a xmlns:p=\"urn:p\" Id=\"x\" xmlns=\"urn:d\" "
                                     "xml:space=\"default\">\n <b>  one  two </b><!--c--><c/>x</p:a>");
  XmlNode root = document->documentElement();
  EXPECT_EQ(root.kind(), NodeKind::Element);
  EXPECT_EQ(root.nodeName(), "p:a");
  EXPECT_EQ(root.baseName(), "a");
  EXPECT_EQ(root.prefix(), "p");
  EXPECT_EQ(root.namespaceURI(), "urn:p");
  // The text of all descendants is joined and only its outer blanks are trimmed: "  one  two "
  // plus "x" becomes "one  two x". The comment adds nothing, and the indentation was already
  // dropped at parse.
  EXPECT_EQ(root.text(), "one  two x");
  EXPECT_EQ(root.attributeNode("Id").text(), "x");
  std::vector<XmlAttribute> attributes = root.attributes();
  // Namespace declarations count as attributes and keep their document order among the ordinary
  // ones; xml:space carries the XML namespace URI.
  ASSERT_EQ(attributes.size(), 4u);
  EXPECT_EQ(attributes[0].name, "xmlns:p");
  EXPECT_EQ(attributes[0].localName, "p");
  EXPECT_EQ(attributes[0].prefix, "xmlns");
  EXPECT_TRUE(attributes[0].isNamespaceDeclaration);
  EXPECT_EQ(attributes[1].name, "Id");
  EXPECT_EQ(attributes[2].name, "xmlns");
  EXPECT_EQ(attributes[2].value, "urn:d");
  EXPECT_EQ(attributes[3].name, "xml:space");
  EXPECT_EQ(attributes[3].namespaceURI, "http://www.w3.org/XML/1998/namespace");

  std::vector<XmlNode> children = root.children();
  // The indentation before b was dropped at parse, leaving b, the comment, c and the text "x".
  ASSERT_EQ(children.size(), 4u);
  EXPECT_EQ(children[0].namespaceURI(), "urn:d");
  EXPECT_EQ(children[0].text(), "one  two");
  EXPECT_EQ(children[1].kind(), NodeKind::Comment);
  EXPECT_EQ(children[1].nodeName(), "#comment");
  EXPECT_EQ(children[3].kind(), NodeKind::Text);
  EXPECT_EQ(children[3].nodeName(), "#text");
  EXPECT_EQ(root.lastChild(), children[3]);
  EXPECT_EQ(children[0].parent(), root);
  EXPECT_EQ(document->documentNode().kind(), NodeKind::Document);
  EXPECT_EQ(document->documentNode().lastChild(), root);
  // Under xml:space="preserve", text() keeps the surrounding blanks.
  EXPECT_EQ(XmlDocument::parse("<a xml:space='preserve'> x </a>")->documentElement().text(), " x ");
}

TEST(XmlDocumentTest, NodesOutliveEverythingButThemselves) {
  // The node is declared outside the scope so that it outlives the XmlDocument pointer that
  // produced it.
  XmlNode node;
  {
    auto document = XmlDocument::parse("<a><b>kept</b></a>");
    node = selectSingleNode(document->documentNode(), "/a/b");
  }
  // The node keeps its document alive, so it can still be read after the pointer is gone.
  EXPECT_EQ(node.text(), "kept");
  EXPECT_EQ(node.xml(), "<b>kept</b>");
  // Starting from the raw node, the detail helpers find the same document and wrap it into an
  // equal node.
  EXPECT_EQ(detail::owningDocument(node.raw()), node.document());
  EXPECT_EQ(detail::wrapNode(node.raw()), node);
}

TEST(XmlDocumentTest, SelectsWithAndWithoutNamespaceDeclarations) {
  auto document = XmlDocument::parse(sample("sped-nfe__nfe_layout4.xml"));
  XmlNode root = document->documentNode();
  const std::string nfe = "xmlns:nfe=\"http://www.portalfiscal.inf.br/nfe\"";
  EXPECT_FALSE(selectSingleNode(root, "//infNFe")); // in a namespace: no match without a prefix
  EXPECT_EQ(selectSingleNode(root, "//nfe:ide/nfe:cUF", nfe).text(), "43");
  // Extra whitespace and an unrelated default declaration in the declarations string do not
  // disturb the nfe prefix.
  EXPECT_EQ(selectSingleNode(root, "//nfe:ide/nfe:cUF", " xmlns='urn:x'   " + nfe + " ").text(), "43");
  // Matching on local-name() needs no declarations at all.
  EXPECT_EQ(selectSingleNode(root, "//*[local-name()='cUF']").text(), "43");
  EXPECT_EQ(selectNodes(root, "//nfe:det", "xmlns:nfe='http://www.portalfiscal.inf.br/nfe'").size(), 1u);
  // Selecting an attribute gives a node of Attribute kind whose text is the attribute's value.
  XmlNode id = selectSingleNode(root, "//nfe:infNFe/@Id", nfe);
  EXPECT_EQ(id.kind(), NodeKind::Attribute);
  EXPECT_EQ(id.text(), "NFe43180906929383000163550010000000261000010301");
  EXPECT_EQ(
      selectSingleNode(root, "//ds:DigestValue", "xmlns:ds='http://www.w3.org/2000/09/xmldsig#'").text(),
      "Hwr3X8T6PR7EUzdSHZYeHpn14e4=");
  // Results come in document order whatever the expression's shape.
  XmlNodeList nodes = selectNodes(root, "//nfe:emit/nfe:CNPJ | //nfe:ide/nfe:mod", nfe);
  ASSERT_EQ(nodes.size(), 2u);
  // In the document, ide with mod comes before emit, so mod comes first even though it is named
  // second.
  EXPECT_EQ(nodes[0].baseName(), "mod");
  // A relative expression runs from the context node.
  XmlNode emit = selectSingleNode(root, "//nfe:emit", nfe);
  EXPECT_EQ(selectSingleNode(emit, "nfe:xNome", nfe).text(),
            selectSingleNode(root, "//nfe:emit/nfe:xNome", nfe).text());
}

TEST(XmlDocumentTest, XPathFailuresRaise) {
  auto document = XmlDocument::parse("<a><b/></a>");
  XmlNode root = document->documentNode();
  struct Case {
    std::string xpath;
    std::string namespaces;
    XmlErrorKind kind;
  };
  // Expression cases: an unclosed predicate, an undeclared prefix, an expression that yields a
  // number rather than nodes, and the namespace axis. Declaration cases: a prefix without a value,
  // an unquoted value, an unclosed quote, a name without xmlns, two declarations with no blank
  // between them, and a prefix that starts with a digit.
  const Case cases[] = {
      {"//b[", "", XmlErrorKind::XPath},
      {"//p:b", "", XmlErrorKind::XPath},
      {"count(//b)", "", XmlErrorKind::XPath},
      {"//b/namespace::*", "", XmlErrorKind::XPath},
      {"//b", "xmlns:p", XmlErrorKind::NamespaceDeclarations},
      {"//b", "xmlns:p=urn:p", XmlErrorKind::NamespaceDeclarations},
      {"//b", "xmlns:p='urn:p", XmlErrorKind::NamespaceDeclarations},
      {"//b", "p='urn:p'", XmlErrorKind::NamespaceDeclarations},
      {"//b", "xmlns:p='a'xmlns:q='b'", XmlErrorKind::NamespaceDeclarations},
      {"//b", "xmlns:1p='a'", XmlErrorKind::NamespaceDeclarations},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xpath + " " + c.namespaces);
    try {
      selectNodes(root, c.xpath, c.namespaces);
      ADD_FAILURE() << "no error";
    } catch (const XmlError& e) {
      EXPECT_EQ(e.kind(), c.kind);
    }
  }
  // Blanks around '=', a tab as separator and either quote character are accepted; blanks alone
  // yield no declarations.
  EXPECT_EQ(parseNamespaceDeclarations("xmlns:a = \"1\"\txmlns:b='2'").size(), 2u);
  EXPECT_TRUE(parseNamespaceDeclarations("  ").empty());
}

// Parsed without entity substitution, libxml2 keeps an '&' of a namespace declaration as "&#38;"; every
// reader of the layer must see the URI itself, and the serialiser must write it so it reads back the same.
TEST(XmlDocumentTest, NamespaceUrisAreTheUrisDeclared) {
  struct Case {
    std::string declared; // as written between the quotes
    std::string uri;
  };
  const Case cases[] = {
      {"urn:x?a=1&amp;b=2", "urn:x?a=1&b=2"},
      {"urn:x?a=1&#38;b=2", "urn:x?a=1&b=2"},
      // Stored as "&#38;", two of these or one in a fragment once made the parser refuse the URI.
      {"urn:x?a=1&#x26;b=2&amp;c=3", "urn:x?a=1&b=2&c=3"},
      {"urn:x#f&amp;g", "urn:x#f&g"},
      {"urn:x&amp;#38;", "urn:x&#38;"},
      {"urn:x&apos;&#x41;&#37;41?q=&#59;&#61;&#43;", "urn:x'A%41?q=;=+"},
  };
  for (const Case& c : cases) {
    // Each URI is tried both as the default namespace and bound to the prefix p.
    for (const std::string prefix : {"", "p"}) {
      SCOPED_TRACE(c.declared + (prefix.empty() ? " (default)" : " (prefixed)"));
      const std::string qualified = prefix.empty() ? "" : prefix + ":";
      const std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
      const std::string text = "<" + qualified + "a " + attribute + "=\"" + c.declared + "\"><" + qualified +
                               "b/></" + qualified + "a>";
      auto document = XmlDocument::parse(text);
      const XmlNode a = document->documentElement();
      EXPECT_EQ(a.namespaceURI(), c.uri);
      EXPECT_EQ(a.firstChild().namespaceURI(), c.uri);
      ASSERT_EQ(a.attributes().size(), 1u);
      EXPECT_EQ(a.attributes()[0].value, c.uri);
      // XPath matches names by the URI, the selection's declaration written the same way as the document's.
      EXPECT_EQ(selectSingleNode(a, "q:b", "xmlns:q=\"" + c.declared + "\""), a.firstChild());
      // namespace-uri() compares against the decoded URI, not the declared text.
      EXPECT_EQ(selectSingleNode(a, "*[namespace-uri() = \"" + c.uri + "\"]"), a.firstChild());
      // Written and read again, the namespace is the same one; the child needs no declaration of its own.
      auto again = XmlDocument::parse(document->xml());
      EXPECT_EQ(again->documentElement().namespaceURI(), c.uri);
      // The rewritten document reads back to the same text.
      EXPECT_EQ(again->xml(), document->xml());
      auto child = XmlDocument::parse(a.firstChild().xml());
      EXPECT_EQ(child->documentElement().namespaceURI(), c.uri);
    }
  }
  // Both spellings of '&' are written as &amp; on output, in the default declaration and the
  // prefixed one.
  EXPECT_EQ(XmlDocument::parse("<a xmlns=\"urn:x?a=1&#38;b=2\"><p:b xmlns:p='urn:p?q&amp;r'/></a>")->xml(),
            "<a xmlns=\"urn:x?a=1&amp;b=2\"><p:b xmlns:p=\"urn:p?q&amp;r\"/></a>\r\n");
  // What is no URI, decoded or not, is still refused, whatever else the document declares.
  for (const char* refused :
       {"<a xmlns='urn:a b'/>", "<a xmlns='urn:a?b&amp;c&amp;d'><b xmlns='urn:&lt;'/></a>",
        "<p:a xmlns:p='urn:&#xE9;'/>"})
    EXPECT_EQ(parseError(refused).kind(), XmlErrorKind::Parse) << refused;
}

// Attribute values and text have no stored form of their own: every reference is replaced by its character.
TEST(XmlDocumentTest, AttributeValuesAndTextHoldTheCharactersReferenced) {
  // &#13; becomes a CR. é written literally and as &#xE9; gives the same two UTF-8 bytes both
  // times, and &#x1F600; gives four bytes.
  const std::string references = "&amp;&#38;&lt;&#x41;&quot;&#13;&#xE9;é&gt;&apos;&#x1F600;";
  const std::string characters = "&&<A\"\r\xC3\xA9\xC3\xA9>'\xF0\x9F\x98\x80";
  auto document = XmlDocument::parse("<a xmlns:p=\"urn:p\" v=\"" + references + "\" p:w=\"" + references +
                                     "\">" + references + "<![CDATA[&amp;]]></a>");
  const XmlNode a = document->documentElement();
  EXPECT_EQ(a.attributeNode("v").value(), characters);
  const std::vector<XmlAttribute> attributes = a.attributes();
  ASSERT_EQ(attributes.size(), 3u);
  EXPECT_EQ(attributes[1].value, characters);
  EXPECT_EQ(attributes[2].value, characters);
  EXPECT_EQ(a.firstChild().value(), characters);
  // CDATA content is not decoded, so its "&amp;" reaches text() as five characters after the
  // decoded text.
  EXPECT_EQ(a.text(), characters + "&amp;");
  // Only v and p:w match. The xmlns:p declaration is listed by attributes() but is not on the
  // XPath attribute axis.
  EXPECT_EQ(selectNodes(a, "@*[contains(., '&&<A')]").size(), 2u);
}

TEST(XmlDocumentTest, SelectionNamespacesReadReferencesAsAStartTagDoes) {
  // References are decoded as a start tag would decode them: named, decimal and hexadecimal forms
  // all work.
  const auto declarations = parseNamespaceDeclarations(
      "xmlns:a='urn:a?q&amp;r' xmlns:b=\"b&#38;&#x26;&lt;&#xE9;\" xmlns:c='c&d' xmlns:d='&#0;&bogus;&#x;' "
      "xmlns:e='&#0000000038;&#x00000000026;'");
  ASSERT_EQ(declarations.size(), 5u);
  EXPECT_EQ(declarations[0].second, "urn:a?q&r");
  EXPECT_EQ(declarations[1].second, "b&&<\xC3\xA9");
  // What is no reference stays as written.
  EXPECT_EQ(declarations[2].second, "c&d");
  // "&#0;" names a character XML does not allow, "&bogus;" is not a predefined entity and "&#x;"
  // has no digits, so each stays as written, like the lone '&' in c&d.
  EXPECT_EQ(declarations[3].second, "&#0;&bogus;&#x;");
  EXPECT_EQ(declarations[4].second, "&&"); // leading zeros, as many as written
}

TEST(XmlDocumentTest, LeavesTheThreadsErrorHandlersAsFound) {
  // xmlStructuredError and xmlGenericError from libxml/globals.h give the current thread's
  // handlers, captured before the failing calls.
  xmlStructuredErrorFunc before = xmlStructuredError;
  xmlGenericErrorFunc genericBefore = xmlGenericError;
  // A failed parse and a failed XPath may each install handlers for the call, but must put these
  // back afterwards.
  EXPECT_FALSE(XmlDocument::isWellFormed("<a>"));
  EXPECT_THROW(selectNodes(XmlDocument::parse("<a/>")->documentNode(), "//["), XmlError);
  EXPECT_EQ(xmlStructuredError, before);
  EXPECT_EQ(xmlGenericError, genericBefore);
}

TEST(XmlDocumentTest, OneDocumentServesManyThreads) {
  auto document = XmlDocument::parse(sample("sped-nfe__nfe_layout4.xml"));
  const std::string nfe = "xmlns:nfe='http://www.portalfiscal.inf.br/nfe'";
  const std::string expected = document->xml();
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // Six threads run 50 rounds each on one shared document: an XPath select, a full serialisation
  // compared with the single-thread result, and a parse that must fail. Mismatches are counted in
  // an atomic rather than asserted inside the threads.
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        if (selectSingleNode(document->documentNode(), "//nfe:ide/nfe:nNF", nfe).text() != "26" ||
            document->xml() != expected || XmlDocument::isWellFormed("<a"))
          ++failures;
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(failures.load(), 0);
}

} // namespace
} // namespace nvs::platform::xml

namespace nvs::platform::xml {
namespace {

// Three real documents, one with a protocol and one signed, go through both whitespace modes.
TEST(XmlDocumentTest, RealDocumentsSurviveTheSerialiser) {
  for (const char* name : {"sped-nfe__nfe_layout4.xml", "sped-nfe__nfe_layout4_com_prot.xml",
                           "sped-common__35101158716523000119550010000000011003000000-nfeSigned.xml"}) {
    SCOPED_TRACE(name);
    std::string source = sample(name);
    // Whitespace kept: the element text comes back byte for byte.
    std::string kept = XmlDocument::parse(source, Whitespace::Keep)->documentElement().xml();
    // The root starts at the first '<' after the declaration's "?>" and ends at the file's last
    // '>', so the slice leaves out the declaration and any trailing newline.
    std::size_t rootStart = source.find("<", source.find("?>"));
    std::size_t rootEnd = source.rfind(">") + 1;
    EXPECT_EQ(kept, source.substr(rootStart, rootEnd - rootStart));
    // Whitespace dropped: what is written reads back to the same text.
    std::string stripped = XmlDocument::parse(source)->xml();
    // With whitespace dropped, the written text is a fixed point: parsing and writing it again
    // changes nothing.
    EXPECT_EQ(XmlDocument::parse(stripped)->xml(), stripped);
  }
}

} // namespace
} // namespace nvs::platform::xml
