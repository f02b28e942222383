// Tests of the utility engine's XML operations: XPath over pre-added and fresh documents, validation with
// every error line against the NF-e schemas, and the text operations over XML.
#include "lib/service/nvsGovMainUtils.h"

#include "lib/core/nvsCache.h"
#include "lib/core/nvsFiles.h"
#include "platform/com/ComPtr.h"

#include "support/TempDir.h"

#include "UtilsTestKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace nvs {
namespace {

namespace fs = std::filesystem;
using test::FailureOf;
using test::PathText;

// Reads a sample document's bytes from the test data folder and decodes them as UTF-8, so the
// accented text in the NF-e samples arrives intact.
String nfeSample(const std::string& aName) {
  return Utf8ToString(test::ReadFileBytes(test::TestDataDir() / "nfe-samples" / aName));
}
fs::path schemaDir() {
  return test::TestDataDir() / "nfe-xsd-v4";
}
// Built from NVS_SOURCE_DIR rather than the test data folder; the tests use it only to name a
// schema file that is not there.
fs::path fixtureDir() {
  return fs::path(NVS_SOURCE_DIR) / "tests/fixtures/xml";
}

// Serves twice: as the target namespace handed to the validator, and as the URI bound to the n and
// m prefixes in XPath declarations.
const String kNfe = u"http://www.portalfiscal.inf.br/nfe";

// Returns the engine's node list by value, so each call is a snapshot that a later selection
// cannot change.
std::vector<String> items(const TnvsGovMainUtils& aUtils) {
  return aUtils.XPathNodes()->items();
}

// Splits on CRLF and drops whatever follows the last CRLF: "a\r\nb\r\n" gives {"a", "b"}, while
// "a\r\nb" gives only {"a"}. end is left unset in the init and is always assigned by the condition
// before it is read.
std::vector<String> lines(const String& aText) {
  std::vector<String> out;
  for (std::size_t start = 0, end; (end = aText.find(u"\r\n", start)) != String::npos; start = end + 2)
    out.push_back(aText.substr(start, end - start));
  return out;
}

// Points the application folder at aFolder for one test.
class AppDirScope {
public:
  explicit AppDirScope(const fs::path& aFolder) { SetAppDir(PathText(aFolder)); }
  // Clears the folder on exit so later tests do not resolve relative schema names against this
  // one; copying is deleted so the reset happens exactly once.
  ~AppDirScope() { SetAppDir(u""); }
  AppDirScope(const AppDirScope&) = delete;
  AppDirScope& operator=(const AppDirScope&) = delete;
};

// ---- XPath

TEST(nvsGovMainUtilsXmlTest, SelectSingleNodeGivesTheTextOrTheXmlOfTheFirstNode) {
  TnvsGovMainUtils utils;
  // One document holds an escaped text, an attribute, and a prefixed element whose prefix s
  // differs from the q that the cases bind.
  const String xml = u"<r a=\"1\"><a>x&amp;y</a><a>2</a><s:b xmlns:s=\"urn:s\"><s:c>z</s:c></s:b></r>";
  // textContent picks the node's text instead of its markup, and found is the expected return. An
  // attribute's markup is name="value", and a text() node keeps its escaping. The two q cases
  // accept either quote style, runs of blanks and extra unused declarations.
  const struct {
    String xpath, ns;
    bool textContent;
    bool found;
    String value;
  } cases[] = {
      {u"/r/a", {}, true, true, u"x&y"},
      {u"/r/a", {}, false, true, u"<a>x&amp;y</a>"},
      {u"/r/@a", {}, false, true, u"a=\"1\""},
      {u"/r/a[1]/text()", {}, false, true, u"x&amp;y"},
      // a child element carries the declaration of the prefix it uses, so the text loads again
      {u"//q:c", u"xmlns:q='urn:s'", false, true, u"<s:c xmlns:s=\"urn:s\">z</s:c>"},
      {u"//q:c", u"xmlns:d=\"urn:d\"  xmlns:q=\"urn:s\"", true, true, u"z"},
      {u"/r/b", {}, true, false, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.xpath + u" " + c.ns));
    // Preset so each case proves the out text is written, and set to "" when nothing matches.
    String value = u"stale";
    EXPECT_EQ(utils.XPathSelectSingleNode(xml, c.xpath, value, c.ns, c.textContent), c.found);
    EXPECT_EQ(value, c.value);
  }
}

TEST(nvsGovMainUtilsXmlTest, XPathFailuresLeaveTheOutTextEmpty) {
  TnvsGovMainUtils utils;
  const struct {
    // A load failure quotes the parser's message, its line and the whole source in brackets. A
    // declaration without a value is refused before any evaluation.
    String xml, xpath, ns, message;
  } cases[] = {
      {u"<r><a>", u"/r", {}, u"could not load xml Premature end of data in tag a line 1 [<r><a>]"},
      {u"<r/>", u"/r[", {}, u"XPath expression '/r[' failed: Invalid expression"},
      {u"<r/>", u"/q:r", {}, u"XPath expression '/q:r' failed: Undefined namespace prefix"},
      {u"<r/>", u"/r", u"xmlns:q", u"Invalid namespace declarations: 'xmlns:q'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.xml + u" " + c.xpath));
    String value = u"stale";
    const String message =
        FailureOf([&] { utils.XPathSelectSingleNode(c.xml, c.xpath, value, c.ns, false); });
    EXPECT_EQ(message, c.message);
    // Even though the call threw, the stale preset is gone.
    EXPECT_EQ(value, u"");
  }
}

TEST(nvsGovMainUtilsXmlTest, SelectNodesListsNodesOrTheChildrenOfEachNode) {
  TnvsGovMainUtils utils;
  const String xml = u"<r><a>1<b>2</b></a><c/><a><!--n--><![CDATA[x<y]]>t&amp;u</a></r>";
  // With the last argument false, each match is listed as its own markup, with comments and CDATA
  // included.
  EXPECT_TRUE(utils.XPathSelectNodes(xml, u"/r/a", {}, false));
  EXPECT_EQ(items(utils),
            (std::vector<String>{u"<a>1<b>2</b></a>", u"<a><!--n--><![CDATA[x<y]]>t&amp;u</a>"}));

  // one entry per child, across both nodes; an element without children gives none
  EXPECT_TRUE(utils.XPathSelectNodes(xml, u"/r/a | /r/c", {}, true));
  // The union gives five entries from the two a elements and none from the empty c. Text nodes
  // keep their escaping.
  EXPECT_EQ(items(utils),
            (std::vector<String>{u"1", u"<b>2</b>", u"<!--n-->", u"<![CDATA[x<y]]>", u"t&amp;u"}));

  // A miss returns false and empties the list rather than keeping the previous matches.
  EXPECT_FALSE(utils.XPathSelectNodes(xml, u"/r/z", {}, false));
  EXPECT_TRUE(items(utils).empty());

  // Leaves one entry in the list, which the failing call below must clear.
  EXPECT_TRUE(utils.XPathSelectNodes(xml, u"/r/c", {}, false));
  EXPECT_THROW(utils.XPathSelectNodes(u"<r", u"/r", {}, false), Exception);
  EXPECT_TRUE(items(utils).empty()); // emptied before the failing load
}

// The host's view shows the list as it is when read, and fails cleanly once the engine is gone.
TEST(nvsGovMainUtilsXmlTest, ViewOverTheNodeListIsLiveAndOutlivesTheEngineSafely) {
  // Held by pointer so the engine can be destroyed while the view still refers to its list.
  auto utils = std::make_unique<TnvsGovMainUtils>();
  platform::com::ComPtr<IStrings> view;
  ASSERT_EQ(platform::com::NewStringsView(utils->XPathNodes(), view.put()), S_OK);
  // Starts at -1 so that a Count which wrote nothing would show.
  LONG count = -1;

  ASSERT_TRUE(utils->XPathSelectNodes(u"<r><a/><a/></r>", u"//a", {}, false));
  ASSERT_EQ(view->Count(&count), S_OK);
  EXPECT_EQ(count, 2);
  // The same view now reports zero without being rebuilt.
  ASSERT_FALSE(utils->XPathSelectNodes(u"<r><a/><a/></r>", u"//b", {}, false));
  ASSERT_EQ(view->Count(&count), S_OK);
  EXPECT_EQ(count, 0);

  utils.reset();
  // Once the engine is gone, the view answers E_UNEXPECTED instead of reading the list.
  EXPECT_EQ(view->Count(&count), E_UNEXPECTED);
}

TEST(nvsGovMainUtilsXmlTest, NamespacesGivenOnceForAPreAddedDocumentStayInForce) {
  TnvsGovMainUtils utils;
  const String xml = nfeSample("sped-nfe__nfe_layout4_com_prot.xml");
  // Parses the text once and keeps the document keyed by that exact text; later calls with the
  // same text reuse it together with the declarations given to it.
  utils.PreAddXPathCache(xml);
  String value;
  EXPECT_TRUE(utils.XPathSelectSingleNode(xml, u"//n:ide/n:cNF", value, u"xmlns:n=\"" + kNfe + u"\"", true));
  EXPECT_EQ(value, u"00001030");

  // later calls on the same text pass none and still use them
  EXPECT_TRUE(utils.XPathSelectSingleNode(xml, u"//n:protNFe/n:infProt/n:cStat", value, {}, true));
  EXPECT_EQ(value, u"100");
  EXPECT_TRUE(utils.XPathSelectNodes(xml, u"//n:det/n:prod/n:cProd", {}, true));
  EXPECT_FALSE(items(utils).empty());
  // The document element's name also comes from the kept document.
  EXPECT_EQ(utils.GetNodeBaseName(xml, {}), u"nfeProc");

  // new declarations replace them
  EXPECT_TRUE(utils.XPathSelectSingleNode(xml, u"//m:cNF", value, u"xmlns:m=\"" + kNfe + u"\"", true));
  // After the m declaration, n is no longer bound, so an expression of the kind that worked above
  // now fails to evaluate.
  EXPECT_THROW(utils.XPathSelectSingleNode(xml, u"//n:cNF", value, {}, true), Exception);

  // once removed, the text is parsed afresh and the declarations are gone
  utils.RemovePreAddedXPathCache(xml);
  // A fresh parse carries no declarations, so m is undefined. The failure also empties value.
  EXPECT_THROW(utils.XPathSelectSingleNode(xml, u"//m:cNF", value, {}, true), Exception);
  EXPECT_EQ(value, u"");
  utils.RemovePreAddedXPathCache(xml); // absent: nothing happens

  // Malformed text cannot be kept; the load failure surfaces at once.
  EXPECT_THROW(utils.PreAddXPathCache(u"<r>"), Exception);
}

TEST(nvsGovMainUtilsXmlTest, DocumentElementNameAndNamespace) {
  TnvsGovMainUtils utils;
  // The second case skips a declaration and a comment before the root. In the third, a prefix is
  // declared on the root but the root itself is unprefixed and in no namespace, so the URI is
  // empty.
  const struct {
    String xml, baseName, namespaceURI;
  } cases[] = {
      {nfeSample("sped-nfe__nfe_layout4.xml"), u"NFe", kNfe},
      {u"<?xml version=\"1.0\"?><!--c--><p:r xmlns:p=\"urn:x\"/>", u"r", u"urn:x"},
      {u"<r xmlns:p=\"urn:x\"><p:a/></r>", u"r", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.baseName));
    EXPECT_EQ(utils.GetNodeBaseName(c.xml, {}), c.baseName);
    EXPECT_EQ(utils.GetNodeNamespaceURI(c.xml), c.namespaceURI);
    // Both namespace getters agree in every case.
    EXPECT_EQ(utils.GetXMLNamespace(c.xml), c.namespaceURI);
  }
  // An empty input fails on load, and the brackets quote the empty source.
  EXPECT_EQ(FailureOf([&] { utils.GetNodeBaseName(u"", {}); }), u"could not load xml Document is empty []");
  EXPECT_THROW(utils.GetNodeNamespaceURI(u"<a></b>"), Exception);
}

TEST(nvsGovMainUtilsXmlTest, AttributesByIndexKeepTheSourceOrderWithDeclarations) {
  TnvsGovMainUtils utils;
  // The index counts attributes and namespace declarations together in source order: 0 is a, 1 is
  // xmlns:p, 2 is b with its entity and ê decoded, and 3 is the default xmlns. Index 4 is past the
  // root's four and does not reach the child's z; negative indexes also give "".
  const String xml =
      u"<p:r a=\"1\" xmlns:p=\"urn:x\" b=\"dois &amp; tr\u00eas\" xmlns=\"urn:d\"><c z=\"9\"/></p:r>";
  const std::pair<int32_t, String> cases[] = {
      {0, u"1"}, {1, u"urn:x"}, {2, u"dois & três"}, {3, u"urn:d"}, {4, u""}, {-1, u""},
  };
  for (const auto& [index, value] : cases) {
    SCOPED_TRACE(index);
    EXPECT_EQ(utils.GetXMLAttributeByIndex(xml, {}, index), value);
  }
  // A root with no attributes gives "" for index 0.
  EXPECT_EQ(utils.GetXMLAttributeByIndex(u"<r/>", {}, 0), u"");
}

// ---- Validation

class nvsGovMainUtilsValidationTest : public ::testing::Test {
protected:
  TnvsGovMainUtils utils;
  // Shared by every validation test. invalid puts a wrong-typed value in both cUF and mod, so it
  // yields exactly two schema errors.
  const String valid = nfeSample("sped-nfe__nfe_layout4.xml");
  // two values of the wrong type
  const String invalid = StringReplace(StringReplace(valid, u"<cUF>43</cUF>", u"<cUF>XX</cUF>"),
                                       u"<mod>55</mod>", u"<mod>99</mod>");
};

TEST_F(nvsGovMainUtilsValidationTest, ValidDocumentGivesNoResultAndNoErrors) {
  // Preset so the test proves that a successful validation clears earlier errors.
  utils.SetValidatorErrors(u"stale");
  // Success returns an empty string rather than throwing.
  EXPECT_EQ(utils.ValidateSchema(valid, kNfe, PathText(schemaDir() / "nfe_v4.00.xsd")), u"");
  EXPECT_EQ(utils.ValidatorErrors(), u"");

  // a relative name is taken from the application folder
  AppDirScope app(schemaDir());
  // The relative name below is resolved against the folder set just above, which stays in force
  // until the end of the test.
  utils.SetValidatorErrors(u"stale");
  EXPECT_EQ(utils.ValidateSchema(valid, kNfe, u"nfe_v4.00.xsd"), u"");
  EXPECT_EQ(utils.ValidatorErrors(), u"");
}

TEST_F(nvsGovMainUtilsValidationTest, InvalidDocumentFailsWithTheFirstLineAndKeepsEveryLine) {
  const String message =
      FailureOf([&] { utils.ValidateSchema(invalid, kNfe, PathText(schemaDir() / "nfe_v4.00.xsd")); });
  const std::vector<String> errors = lines(utils.ValidatorErrors());
  // There is one line per broken value, in document order: cUF comes before mod.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(Contains(errors[0], u"cUF")) << StringToUtf8(errors[0]);
  EXPECT_TRUE(Contains(errors[1], u"mod")) << StringToUtf8(errors[1]);
  // Every line, including the last, ends in CRLF, so lines() dropped nothing.
  EXPECT_TRUE(utils.ValidatorErrors().ends_with(u"\r\n"));
  // The thrown text is a fixed prefix followed by the first error line only.
  EXPECT_EQ(message, u"O arquivo contém 1 ou mais erros no de validação de esquema " + errors[0]);

  // a later failure before validating leaves no lines behind
  const String missing = PathText(fixtureDir() / "nao-existe.xsd");
  EXPECT_EQ(FailureOf([&] { utils.ValidateSchema(valid, kNfe, missing); }),
            u"Arquivo de esquema: " + missing + u" não encontrado.");
  // The two lines from the failure above are cleared, even though this call never reached
  // validation.
  EXPECT_EQ(utils.ValidatorErrors(), u"");
}

TEST_F(nvsGovMainUtilsValidationTest, MissingSchemaNamesTheExpandedFile) {
  test::TempDir app;
  // Creates a folder whose name is later passed as the schema; no schema file exists inside it.
  fs::create_directory(app / "esquemas");
  AppDirScope scope(app.path());
  // an existing folder is expanded (with its trailing "/"), a missing name stays as given
  const std::pair<String, String> cases[] = {
      {u"esquemas", PathText(app / "esquemas") + u"/"},
      {u"esquemas/nfe.xsd", u"esquemas/nfe.xsd"},
      {u"/nao/existe/nfe.xsd", u"/nao/existe/nfe.xsd"},
  };
  // "esquemas" is a folder, so it is reported as its full path with "/" appended. The missing file
  // under it and the absolute path are reported exactly as passed.
  for (const auto& [name, expanded] : cases) {
    SCOPED_TRACE(StringToUtf8(name));
    utils.SetValidatorErrors(u"stale");
    EXPECT_EQ(FailureOf([&, name = name] { utils.ValidateSchema(valid, kNfe, name); }),
              u"Arquivo de esquema: " + expanded + u" não encontrado.");
    // Each failure also clears the stale preset.
    EXPECT_EQ(utils.ValidatorErrors(), u"");
  }
}

TEST_F(nvsGovMainUtilsValidationTest, ByDirectoryUsesTheSchemasTheDocumentNames) {
  // Adds an xsi:schemaLocation naming nfe_v4.00.xsd relative to the folder, which is how the
  // by-directory call finds the schema.
  const String located =
      StringReplace(valid, u"<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">",
                    u"<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                    u"xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                    u"xsi:schemaLocation=\"http://www.portalfiscal.inf.br/nfe nfe_v4.00.xsd\">");
  // Guards the replacement: if the sample's root were written differently, located would equal
  // valid and the test would prove nothing.
  ASSERT_NE(located, valid);
  AppDirScope app(test::TestDataDir());
  utils.SetValidatorErrors(u"stale");
  // The relative folder nfe-xsd-v4 is taken from the application folder set above.
  EXPECT_EQ(utils.ValidateSchemaByDirectory(located, u"nfe-xsd-v4"), u"");
  EXPECT_EQ(utils.ValidatorErrors(), u"");

  const String bad = StringReplace(located, u"<mod>55</mod>", u"<mod>99</mod>");
  // An absolute folder works too, and one bad value gives one line.
  const String message = FailureOf([&] { utils.ValidateSchemaByDirectory(bad, PathText(schemaDir())); });
  const std::vector<String> errors = lines(utils.ValidatorErrors());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(message, u"O arquivo contém 1 ou mais erros de validação de esquema " + errors[0]);

  // A missing folder fails before validation and leaves no lines.
  EXPECT_EQ(FailureOf([&] { utils.ValidateSchemaByDirectory(located, u"/nao/existe"); }),
            u"Invalid Schema Folder /nao/existe. Directory doesn\u00b4t exist.");
  EXPECT_EQ(utils.ValidatorErrors(), u"");
}

// The host reads the texts through the engine-call road, which trims their ends.
TEST_F(nvsGovMainUtilsValidationTest, FailureTextsReachTheHostTrimmed) {
  const String missing = PathText(fixtureDir() / "nao-existe.xsd");
  // Compared with the same failure thrown directly, the final "." is gone: "não encontrado."
  // arrives as "não encontrado".
  EXPECT_EQ(FailureOf([&] { EngineCall(utils, [&] { return utils.ValidateSchema(valid, kNfe, missing); }); }),
            u"Arquivo de esquema: " + missing + u" não encontrado");
}

// ---- Text operations over XML

TEST(nvsGovMainUtilsXmlTest, WellFormedTest) {
  TnvsGovMainUtils utils;
  EXPECT_TRUE(utils.IsValidXml(nfeSample("sped-nfe__nfe_layout4.xml")));
  // Empty text, an unclosed tag, mismatched tags and plain text all count as not well formed.
  for (const String& bad : {String(), String(u"<a>"), String(u"<a></b>"), String(u"texto")})
    EXPECT_FALSE(utils.IsValidXml(bad));
}

TEST(nvsGovMainUtilsXmlTest, ValueTagByLocalNameOrByPlainSearch) {
  TnvsGovMainUtils utils;
  // This document carries a namespace, so cNF and cStat are matched by local name.
  const String nfe = nfeSample("sped-nfe__nfe_layout4_com_prot.xml");
  const String broken = u"<r><pai><x>um</x></pai><x>dois</x>"; // the outer element is never closed
  // index is zero-based among the matches, and parent limits the search to the inside of that
  // element. On well-formed text, an index past the last match gives "", as for the second xProd
  // and the third x.
  const struct {
    String tag, xml, parent;
    int32_t index;
    String value;
  } cases[] = {
      {u"cNF", nfe, {}, 0, u"00001030"},
      {u"cStat", nfe, u"infProt", 0, u"100"},
      {u"xProd", nfe, {}, 0, u"UM PRODUTO TESTE QUALQUER"},
      {u"xProd", nfe, {}, 1, u""},
      {u"nada", nfe, {}, 0, u""},
      {u"x", u"<r><x>um</x><x>dois</x></r>", {}, 1, u"dois"},
      {u"x", u"<r><x>um</x><x>dois</x></r>", {}, 2, u""},
      {u"x", broken, {}, 1, u"um"}, // plain search: the index does not count
      {u"x", broken, u"pai", 5, u"um"},
      {u"y", broken, {}, 0, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.tag + u" " + c.parent) + " " + std::to_string(c.index));
    // For broken, which cannot be parsed, the first occurrence is returned whatever the index, and
    // parent still narrows the search to the x inside pai.
    EXPECT_EQ(utils.GetValueTag(c.tag, c.xml, c.parent, c.index), c.value);
  }
}

TEST(nvsGovMainUtilsXmlTest, DigestValueOfTheSentDocumentAgainstTheProtocol) {
  TnvsGovMainUtils utils;
  const String signedNfe = nfeSample("sped-nfe__nfe_layout4.xml");
  const String withProtocol = nfeSample("sped-nfe__nfe_layout4_com_prot.xml");
  // A document compared with itself matches.
  EXPECT_TRUE(utils.CompareDigValLogs(withProtocol, withProtocol));
  // The protocol's digVal now differs from the signed document's only in the case of its first
  // letter, and that alone makes the comparison fail.
  EXPECT_FALSE(utils.CompareDigValLogs(signedNfe, StringReplace(withProtocol, u"<digVal>H", u"<digVal>h")));
  EXPECT_TRUE(utils.CompareDigValLogs(u"<a/>", u"<b/>")); // both missing
  // A value present on one side only is a mismatch.
  EXPECT_FALSE(utils.CompareDigValLogs(signedNfe, u"<b/>"));
}

TEST(nvsGovMainUtilsXmlTest, CleanXmlRemovesTheExactDeclarationAndEveryCrLf) {
  TnvsGovMainUtils utils;
  // Only the exact plain declaration is removed; one with an encoding or written in capitals
  // stays. Each CRLF pair goes, a lone CR or LF stays, and a second declaration later in the text
  // also stays.
  const std::pair<String, String> cases[] = {
      {u"<?xml version=\"1.0\"?>\r\n<a/>", u"<a/>"},
      {u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a/>",
       u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"},
      {u"<?XML version=\"1.0\"?>\r\n<a/>", u"<?XML version=\"1.0\"?><a/>"},
      {u"<?xml version=\"1.0\"?><a>\r\n\r</a>\n<?xml version=\"1.0\"?>",
       u"<a>\r</a>\n<?xml version=\"1.0\"?>"},
      {u"", u""},
  };
  for (const auto& [input, output] : cases) {
    SCOPED_TRACE(StringToUtf8(input));
    EXPECT_EQ(utils.CleanXml(input, false), output);
  }
  EXPECT_EQ(utils.CleanXml(u"<a", false), u"<a"); // no parse without a signature
}

TEST(nvsGovMainUtilsXmlTest, CleanSignedXmlCollapsesTheBlankRunsOfTheSignatureTexts) {
  TnvsGovMainUtils utils;
  // The signature texts lose each pair of blanks: "ab  cd   ef" becomes "abcd ef", because two
  // blanks vanish and three leave one. The obs holding the same text in capitals is replaced too,
  // while "x  y" is a different text and stays.
  const String xml = u"<NFe><infNFe><obs>ab  CD   ef</obs><obs>x  y</obs></infNFe>"
                     u"<Signature><SignatureValue>ab  cd   ef</SignatureValue>"
                     u"<KeyInfo><X509Data><X509Certificate>MII  AB</X509Certificate></X509Data></KeyInfo>"
                     u"</Signature></NFe>";
  // the old text is replaced wherever it occurs, whatever its case
  EXPECT_EQ(utils.CleanXml(xml, true),
            u"<NFe><infNFe><obs>abcd ef</obs><obs>x  y</obs></infNFe>"
            u"<Signature><SignatureValue>abcd ef</SignatureValue>"
            u"<KeyInfo><X509Data><X509Certificate>MIIAB</X509Certificate></X509Data></KeyInfo>"
            u"</Signature></NFe>");

  // a signature text of blanks only changes nothing elsewhere
  const String blank = u"<NFe><obs>a  b</obs><Signature><SignatureValue xml:space=\"preserve\">  "
                       u"</SignatureValue></Signature></NFe>";
  // The obs holding "a  b" shows that blanks outside the signature texts are left untouched.
  EXPECT_EQ(utils.CleanXml(blank, true), blank);

  // With the signature flag set, the text is parsed, so malformed input fails where the unsigned
  // call passed it through.
  EXPECT_EQ(FailureOf([&] { utils.CleanXml(u"<a>", true); }),
            u"could not load xml Premature end of data in tag a line 1 [<a>]");
}

TEST(nvsGovMainUtilsXmlTest, CompressAndReformat) {
  TnvsGovMainUtils utils;
  // The CRLFs and the indentation between tags are dropped, the trailing CRLF included.
  EXPECT_EQ(utils.CompressXml(u"<a>\r\n  <b>1</b>\r\n</a>\r\n"), u"<a><b>1</b></a>");
  const String formatted = utils.ReformatXML(u"<a><b>1</b></a>");
  EXPECT_TRUE(Contains(formatted, u"\n")) << StringToUtf8(formatted);
  // Compressing the reformatted text gives back the compact form.
  EXPECT_EQ(utils.CompressXml(formatted), u"<a><b>1</b></a>");
}

// A namespace URI holding '&' is answered, selected and written back as the URI it is, for a default and a
// prefixed declaration, however its '&' is written.
TEST(nvsGovMainUtilsXmlTest, NamespaceUrisWithAmpersandsAreTheUrisDeclared) {
  TnvsGovMainUtils utils;
  const struct {
    String xml, namespaceURI, declaration;
  } cases[] = {
      {u"<a xmlns=\"urn:x?a=1&amp;b=2\"><b>1</b></a>", u"urn:x?a=1&b=2", u"xmlns=\"urn:x?a=1&amp;b=2\""},
      {u"<p:a xmlns:p=\"urn:p?q&#38;r&#x26;s\"><p:b>1</p:b></p:a>", u"urn:p?q&r&s",
       u"xmlns:p=\"urn:p?q&amp;r&amp;s\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.xml));
    // The reported URI has its '&' decoded, whether it was written as &amp;, &#38; or &#x26;.
    EXPECT_EQ(utils.GetNodeNamespaceURI(c.xml), c.namespaceURI);
    EXPECT_EQ(utils.GetXMLNamespace(c.xml), c.namespaceURI);
    // Index 0 is the namespace declaration itself, decoded the same way.
    EXPECT_EQ(utils.GetXMLAttributeByIndex(c.xml, {}, 0), c.namespaceURI);
    // Binding the prefix with a raw '&' or with &amp; selects the same element.
    for (const String& uri : {c.namespaceURI, StringReplace(c.namespaceURI, u"&", u"&amp;")}) {
      String value;
      EXPECT_TRUE(utils.XPathSelectSingleNode(c.xml, u"//n:b", value, u"xmlns:n='" + uri + u"'", true));
      EXPECT_EQ(value, u"1");
    }

    const String formatted = utils.ReformatXML(c.xml);
    // Reformatting writes the declaration back with &amp;, so the output stays well formed and
    // carries the same URI.
    EXPECT_TRUE(Contains(formatted, c.declaration)) << StringToUtf8(formatted);
    EXPECT_TRUE(utils.IsValidXml(formatted)) << StringToUtf8(formatted);
    EXPECT_EQ(utils.GetNodeNamespaceURI(formatted), c.namespaceURI);
    // A second reformat changes nothing.
    EXPECT_EQ(utils.ReformatXML(formatted), formatted);
    for (const String& text : {utils.CleanXml(c.xml, false), utils.CompressXml(c.xml)})
      EXPECT_EQ(utils.GetNodeNamespaceURI(text), c.namespaceURI);
  }
}

TEST(nvsGovMainUtilsXmlTest, EscapeAndUnescape) {
  TnvsGovMainUtils utils;
  // '&' becomes &amp; and quotes stay as they are. &amp;quot; comes out as &quot;. Named and
  // literal é both become the numeric &#233;, while &lt; is kept.
  const std::pair<String, String> escapes[] = {
      {u"a \"b\" & c", u"a \"b\" &amp; c"},
      {u"&quot;x&amp;quot;", u"&quot;x&quot;"},
      {u"&aacute; é &#233; &lt;", u"&#225; &#233; &#233; &lt;"},
  };
  for (const auto& [input, output] : escapes) {
    SCOPED_TRACE(StringToUtf8(input));
    EXPECT_EQ(utils.Escape(input), output);
  }
  const std::pair<String, String> unescapes[] = {
      {u"  &lt;a&gt;\nb&amp;c&#233;&apos;  \n", u"<a>\r\nb&cé'"},
      {u"a&foo;b", u"ab"},
  };
  for (const auto& [input, output] : unescapes) {
    SCOPED_TRACE(StringToUtf8(input));
    EXPECT_EQ(utils.Unescape(input), output);
  }
  // An empty numeric reference fails when its digits are converted.
  EXPECT_EQ(FailureOf([&] { utils.Unescape(u"&#;"); }), u"'' is not a valid integer value");
}

TEST(nvsGovMainUtilsXmlTest, AmpersandsThatStartNoKnownReferenceBecomeEntities) {
  TnvsGovMainUtils utils;
  // Known references are kept, including numeric ones and names such as Prime, auml and fnof, and
  // a bare "&#" stays as it is. Names are case-sensitive, so &AMP; is escaped, as are &nbsp;, a
  // reference without ';' and &ampx;. The input is trimmed, as "  fim &\r\n" shows.
  const std::pair<String, String> cases[] = {
      {u"a & b", u"a &amp; b"},
      {u"&amp; &lt; &quot; &Prime; &auml; &fnof;", u"&amp; &lt; &quot; &Prime; &auml; &fnof;"},
      {u"&#233; &#x41; &#", u"&#233; &#x41; &#"},
      {u"&AMP; &nbsp; &amp &ampx;", u"&amp;AMP; &amp;nbsp; &amp;amp &amp;ampx;"},
      {u"  fim &\r\n", u"fim &amp;"},
      {u"", u""},
  };
  for (const auto& [input, output] : cases) {
    SCOPED_TRACE(StringToUtf8(input));
    EXPECT_EQ(utils.ReplaceAmpersandToEntity(input), output);
  }
}

TEST(nvsGovMainUtilsXmlTest, Utf8StepsRepairOnlyTextThatHeldUtf8) {
  // The text cases show UTF-8 bytes displayed as cp1252 characters: the first holds the two-byte
  // forms of ç and ã and repairs to "ação", and the € case holds one character per byte. Text that
  // is already decoded, plain ASCII or empty is not UTF-8 and comes back unchanged.
  const struct {
    String text;
    bool isUtf8;
    String repaired;
  } cases[] = {
      {u"a\u00c3\u00a7\u00c3\u00a3o", true, u"ação"},
      {u"\u00c3\u00a7\u0100", false, u"\u00c3\u00a7\u0100"}, // U+0100 has no cp1252 byte
      {u"\u00e2\u201a\u00ac", true, u"€"},
      {u"ação", false, u"ação"},
      {u"ascii", false, u"ascii"},
      {u"", false, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(TnvsGovMainUtils::IsUtf8Text(c.text), c.isUtf8);
    EXPECT_EQ(TnvsGovMainUtils::RepairUtf8(c.text), c.repaired);
  }
}

} // namespace
} // namespace nvs
