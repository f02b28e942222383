// Tests of the XML tools: loading and its failures, XPath objects sharing one document, XSD validation
// by file and by folder with the real NF-e schemas, and the text routines over XML.
#include "lib/core/nvsXml.h"

#include "lib/core/nvsFiles.h"
#include "platform/xml/XmlSchema.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace nvs {
namespace {

namespace fs = std::filesystem;

// Fixtures are found from NVS_SOURCE_DIR rather than the current directory, so tests that move the
// working directory still reach them.
fs::path fixtureDir() {
  return fs::path(NVS_SOURCE_DIR) / "tests/fixtures/xml";
}
// Reads the fixture's bytes and decodes them as UTF-8, so tests compare the library's String text
// and not raw bytes.
String fixture(const std::string& aName) {
  return Utf8ToString(test::ReadFileBytes(fixtureDir() / aName));
}
// Works the same way as fixture, but reads the NF-e samples from the shared test data folder.
String nfeSample(const std::string& aName) {
  return Utf8ToString(test::ReadFileBytes(test::TestDataDir() / "nfe-samples" / aName));
}
// Unlike the two readers above, this returns the schema's path as text, not its content, because
// the validators take a file name.
String nfeSchema(const std::string& aName) {
  return Utf8ToString((test::TestDataDir() / "nfe-xsd-v4" / aName).string());
}
// Converts a path into a String for the APIs that take file or folder names.
String text(const fs::path& aPath) {
  return Utf8ToString(aPath.string());
}

// This is the NF-e namespace URI. It serves as the target namespace handed to the validators and
// as the value in namespace declarations.
const String kNfe = u"http://www.portalfiscal.inf.br/nfe";

// Runs aCall and returns the E it raised, so a test can inspect the class and message. Exceptions
// of other types pass through. If nothing is raised, it records a non-fatal failure and returns an
// E built from an empty message, so the test goes on.
template <class E, class F> E caught(F aCall) {
  try {
    aCall();
  } catch (const E& e) {
    return e;
  }
  ADD_FAILURE() << "nothing raised";
  return E(u"");
}

TEST(nvsXmlTest, LoadFailuresRaiseAPlainException) {
  // Each expected message is "could not load xml", then the parser's own text, then the offending
  // line in brackets. The empty input gives empty brackets.
  const std::pair<String, String> cases[] = {
      {u"", u"could not load xml Document is empty []"},
      {u"<a>\n<b></a>", u"could not load xml Opening and ending tag mismatch: b line 2 and a [<b></a>]"},
      {fixture("doctype-xxe.xml"),
       u"could not load xml DTD is prohibited. [<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>]"},
  };
  for (const auto& [input, message] : cases) {
    SCOPED_TRACE(StringToUtf8(input));
    // A fresh object per case means no earlier successful load can hide whether a failed load
    // leaves Xml() empty.
    TnvsXPath xpath;
    const String& document = input; // clang before 16 cannot capture a structured binding in a lambda
    Exception e = caught<Exception>([&] { xpath.SetXml(document); });
    // The class name is compared exactly: a failed load raises the base Exception, not a subclass.
    EXPECT_EQ(String(e.ClassName()), u"Exception");
    EXPECT_EQ(e.Message(), message);
    EXPECT_EQ(xpath.Xml(), u"");
    // IsXmlWellFormed agrees with SetXml on each failing case, while non-ASCII text decoded from
    // UTF-8 is accepted.
    EXPECT_FALSE(IsXmlWellFormed(input));
  }
  EXPECT_TRUE(IsXmlWellFormed(u"<a>ção</a>"));
}

TEST(nvsXmlTest, XmlReadsBackTheDocument) {
  TnvsXPath xpath;
  EXPECT_EQ(xpath.Xml(), u"");
  EXPECT_EQ(xpath.FileName(), u"");
  xpath.SetXml(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\n  <b>ção</b>\n</a>");
  // Xml() re-serializes the document instead of returning the input. The encoding declaration is
  // dropped, whitespace-only indentation goes, and every line ends in CRLF, including the last.
  EXPECT_EQ(xpath.Xml(), u"<?xml version=\"1.0\"?>\r\n<a>\r\n<b>ção</b>\r\n</a>\r\n");
}

TEST(nvsXmlTest, SelectionsAreTheObjectsOwn) {
  TnvsXPath xpath;
  xpath.SetXml(u"<a><b>1</b><b>2</b><!--end--></a>");
  // The result tells whether anything matched. The stored node is the first match in document
  // order, the b holding 1.
  EXPECT_TRUE(xpath.SelectSingleNode(u"//b"));
  EXPECT_EQ(NodeText(xpath.SelectedNode()), u"1");
  // A miss clears the stored node instead of keeping the previous one. SelectNodes behaves the
  // same way with its list.
  EXPECT_FALSE(xpath.SelectSingleNode(u"//c"));
  EXPECT_FALSE(xpath.SelectedNode());
  EXPECT_TRUE(xpath.SelectNodes(u"//b"));
  EXPECT_EQ(xpath.SelectedNodes().size(), 2u);
  EXPECT_FALSE(xpath.SelectNodes(u"//c"));
  EXPECT_TRUE(xpath.SelectedNodes().empty());

  // A failing expression raises and leaves the last selection alone.
  ASSERT_TRUE(xpath.SelectSingleNode(u"//b[2]"));
  // Both a syntax error and an expression that yields a number instead of a node set raise.
  EXPECT_THROW(xpath.SelectSingleNode(u"//b["), Exception);
  EXPECT_THROW(xpath.SelectNodes(u"count(//b)"), Exception);
  EXPECT_EQ(NodeText(xpath.SelectedNode()), u"2");

  // The document's last child is the root element. An object with no document gives null here and
  // a plain miss from a selection, but a malformed expression still raises.
  EXPECT_EQ(NodeName(xpath.GetDocumentLastChild()), u"a");
  TnvsXPath empty;
  EXPECT_FALSE(empty.GetDocumentLastChild());
  EXPECT_FALSE(empty.SelectSingleNode(u"//a"));
  EXPECT_THROW(empty.SelectSingleNode(u"//a["), Exception);
}

TEST(nvsXmlTest, PrototypesShareTheDocumentAndItsNamespaces) {
  auto original = std::make_unique<TnvsXPath>();
  original->SetXml(nfeSample("sped-nfe__nfe_layout4.xml"));
  // Prototype builds a second object over the same DOM document, as the pointer comparison shows.
  std::unique_ptr<TnvsXPath> copy = original->Prototype();
  EXPECT_EQ(copy->XMLDOMDocument(), original->XMLDOMDocument());

  copy->AddNameSpace(u"xmlns:nfe=\"" + kNfe + u"\"");
  // Namespace declarations belong to the shared document state, while each object keeps its own
  // selection.
  EXPECT_TRUE(original->SelectSingleNode(u"//nfe:cUF")); // declared on the copy, in force for the original
  EXPECT_FALSE(copy->SelectedNode());                    // selections stay apart
  EXPECT_EQ(NodeText(original->SelectedNode()), u"43");

  // Each call replaces the earlier declarations.
  original->AddNameSpace(u"xmlns:n='" + kNfe + u"'");
  EXPECT_TRUE(copy->SelectSingleNode(u"//n:nNF"));
  // After the replacement the prefix nfe is no longer bound, so using it raises instead of just
  // matching nothing.
  EXPECT_THROW(copy->SelectSingleNode(u"//nfe:nNF"), Exception);
  // A declaration with no value is rejected as a whole, and the bindings from before stay in
  // force.
  EXPECT_THROW(copy->AddNameSpace(u"xmlns:n"), Exception);
  EXPECT_TRUE(copy->SelectSingleNode(u"//n:nNF")); // a malformed list changes nothing

  // The copy lives on without the object it came from, and so do nodes it handed out.
  original.reset();
  XmlNode node = copy->SelectedNode();
  copy.reset();
  EXPECT_EQ(NodeText(node), u"26");
}

TEST(nvsXmlTest, SoapResultNodeCarriesItsNamespace) {
  // How the transport reads a reply: the first child of the result element, as XML.
  TnvsXPath xpath;
  xpath.SetXml(fixture("envelope.xml"));
  xpath.AddNameSpace(u"xmlns:tns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4\"");
  // The leading dot makes the path relative to the document node. The star takes the first element
  // child of nfeResultMsg.
  ASSERT_TRUE(xpath.SelectSingleNode(u".//tns:nfeResultMsg/*"));
  // NodeXml writes the inherited default namespace onto the extracted element, so the fragment
  // reloads on its own with the same namespace.
  String xml = NodeXml(xpath.SelectedNode());
  EXPECT_TRUE(
      StartsText(u"<retConsStatServ versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">", xml));
  TnvsXPath alone;
  alone.SetXml(xml);
  alone.AddNameSpace(u"xmlns:nfe='http://www.portalfiscal.inf.br/nfe'");
  // This absolute path only matches because the fragment's root carries the nfe namespace it was
  // given above.
  ASSERT_TRUE(alone.SelectSingleNode(u"/nfe:retConsStatServ/nfe:xMotivo"));
  EXPECT_EQ(NodeText(alone.SelectedNode()), u"Serviço em Operação");
}

TEST(nvsXmlTest, NamespaceUrisHoldingAmpersandsAreSelectedAndWrittenAsDeclared) {
  TnvsXPath xpath;
  // The URIs are escaped in different ways: a named entity, decimal references and a hex
  // reference. Declarations passed to AddNameSpace are unescaped like attribute values, so every
  // spelling binds the same URI.
  xpath.SetXml(u"<r xmlns='urn:r?a=1&amp;b=2'><p:x xmlns:p='urn:p?q&#38;r&#38;s'><y/></p:x></r>");
  xpath.AddNameSpace(u"xmlns:d='urn:r?a=1&amp;b=2' xmlns:q=\"urn:p?q&#x26;r&amp;s\"");
  ASSERT_TRUE(xpath.SelectSingleNode(u"/d:r/q:x/d:y"));
  // The namespace URI comes back unescaped.
  EXPECT_EQ(NodeNamespaceURI(xpath.SelectedNode()), u"urn:r?a=1&b=2");
  ASSERT_TRUE(xpath.SelectSingleNode(u"//q:x"));
  EXPECT_EQ(NodeNamespaceURI(xpath.SelectedNode()), u"urn:p?q&r&s");
  // The node carries the default namespace it inherits, escaped like its own declaration.
  EXPECT_EQ(NodeXml(xpath.SelectedNode()),
            u"<p:x xmlns:p=\"urn:p?q&amp;r&amp;s\"><y xmlns=\"urn:r?a=1&amp;b=2\"/></p:x>");
  // Formatting the whole document puts the default declaration only on the root, whereas the
  // extracted node above had to repeat it on y.
  EXPECT_EQ(FormatXmlText(xpath.Xml()), u"<r xmlns=\"urn:r?a=1&amp;b=2\">\r\n<p:x "
                                        u"xmlns:p=\"urn:p?q&amp;r&amp;s\">\r\n<y/>\r\n</p:x>\r\n</r>\r\n");
}

TEST(nvsXmlTest, TextRoutines) {
  // Each output line ends in CRLF, with one added after the last when it is missing. A line
  // starting with a tag loses all leading blanks, while a text line keeps one leading blank and
  // loses its trailing blanks.
  EXPECT_EQ(TrimXmlLines(u"  a\r\n  <b/>"), u" a\r\n<b/>\r\n");
  // Empty lines survive, and a lone CR also ends a line.
  EXPECT_EQ(TrimXmlLines(u"<a>\n\n\t x \r<b/>\r\n"), u"<a>\r\n\r\n x\r\n<b/>\r\n");
  EXPECT_EQ(TrimXmlLines(u""), u"");
  // CR, LF and tabs are removed everywhere, even inside text ("x\ty" becomes "xy"), along with the
  // spaces that indented the next line.
  EXPECT_EQ(CompactXml(u"<a>\r\n  <b>x\ty</b>\n</a>"), u"<a><b>xy</b></a>");
  String text = u"a<br>b<BR>c<br>";
  // The replacement happens in place and matches only lowercase <br>.
  ReplaceBrWithLineBreak(text);
  EXPECT_EQ(text, u"a\nb<BR>c\n");
  // Not well formed: compacted, one tag per line, <br> as a line feed, no reload.
  EXPECT_EQ(FormatXmlText(u"<a>\r\n <b>x<br>y</b><c>"), u"<a>\n<b>x\ny</b>\n<c>");
  // Well-formed input is reloaded instead, so it comes back in the serializer's form with CRLF
  // line ends and a trailing CRLF.
  EXPECT_EQ(FormatXmlText(u"<a><b>1</b><c/></a>"), u"<a>\r\n<b>1</b>\r\n<c/>\r\n</a>\r\n");

  // The table shows GetTagText scanning for the literal texts "<tag>" and "</tag>", not parsing
  // XML. A missing closing tag, or a closing tag before the opening one, gives empty text.
  const struct {
    String tag, xml, result;
  } tags[] = {
      {u"a", u"xyz</a>", u"z"}, // only a closing tag: the text starts at len(tag)+2
      {u"a", u"xyz", u""},
      {u"b", u"<a><b>1</b><b>2</b></a>", u"1"},
      {u"b", u"<b x=\"1\">1</b>", u" x=\"1\">1"}, // an opening tag with attributes does not match
      {u"b", u"</b><b>1", u""},
      {u"nome", u"<nome>Ação</nome>", u"Ação"},
  };
  for (const auto& c : tags) {
    SCOPED_TRACE(StringToUtf8(c.xml));
    EXPECT_EQ(GetTagText(c.tag, c.xml), c.result);
  }
  // The outer tag is found first, so the xNome inside dest is skipped even though it comes
  // earlier.
  EXPECT_EQ(
      GetNestedTagText(u"emit", u"xNome", u"<dest><xNome>D</xNome></dest><emit><xNome>E</xNome></emit>"),
      u"E");
}

TEST(nvsXmlTest, ElementValueByLocalName) {
  // The x elements sit in two namespaces and at two depths, so matching by local name has to
  // ignore both.
  const String xml = u"<r xmlns='urn:r' xmlns:p='urn:p'><p:x>1</p:x><g><x>2</x><x>3</x></g><x>4</x></r>";
  // The index counts matches in document order across the whole document: 0 is p:x and 3 is the
  // last x. Indices out of range or negative give empty text. The parent g narrows matches to its
  // children, while an unknown parent matches as if none were given. Element r yields the text of
  // all its descendants, "1234".
  const struct {
    String name, parent;
    int index;
    String result;
  } cases[] = {
      {u"x", u"", 0, u"1"},     {u"x", u"", 1, u"2"},   {u"x", u"", 3, u"4"},    {u"x", u"", 4, u""},
      {u"x", u"", -1, u""},     {u"x", u"g", 0, u"2"},  {u"x", u"g", 1, u"3"},   {u"x", u"g", 2, u""},
      {u"x", u"none", 0, u"1"}, {u"none", u"", 0, u""}, {u"r", u"", 0, u"1234"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.name + u"/" + c.parent) + " " + std::to_string(c.index));
    EXPECT_EQ(GetElementValueByLocalName(c.name, xml, c.parent, c.index), c.result);
  }
  // A double quote in the name or in the parent raises, and so does input that is not well formed.
  EXPECT_THROW(GetElementValueByLocalName(u"a\"b", xml, u"", 0), Exception);
  EXPECT_THROW(GetElementValueByLocalName(u"x", xml, u"a\"b", 0), Exception);
  EXPECT_THROW(GetElementValueByLocalName(u"x", u"<r>", u"", 0), Exception);
  // This runs the same lookup on a real NF-e sample, with ide as the parent.
  EXPECT_EQ(GetElementValueByLocalName(u"cNF", nfeSample("sped-nfe__nfe_layout4.xml"), u"ide", 0),
            u"00001030");
}

class nvsXmlValidationTest : public ::testing::Test {
protected:
  // Each test must restore the working directory it changes, before TearDown compares it with the
  // one recorded at construction.
  void TearDown() override { EXPECT_EQ(fs::current_path(), cwd_); } // never changed
  fs::path cwd_ = fs::current_path();
};

TEST_F(nvsXmlValidationTest, SchemaFileAcceptsValidDocuments) {
  for (const char* name : {"sped-nfe__nfe_layout4.xml", "sped-nfe__nfce_com_qrcode.xml"}) {
    SCOPED_TRACE(name);
    // errors starts out non-empty to show that a successful validation clears it.
    String errors = u"stale";
    ValidateXmlBySchemaFile(nfeSample(name), kNfe, nfeSchema("nfe_v4.00.xsd"), errors);
    EXPECT_EQ(errors, u"");
  }
}

TEST_F(nvsXmlValidationTest, SchemaFileWritesEveryErrorLineThenRaises) {
  String errors;
  // The error text is written before EnvsException is raised.
  auto e = caught<EnvsException>([&] {
    ValidateXmlBySchemaFile(fixture("nota-3erros.xml"), u"urn:teste:nota", text(fixtureDir() / "nota.xsd"),
                            errors);
  });
  std::vector<String> lines;
  // The text is split at each CRLF, and any trailing piece without one is dropped. The size check
  // below therefore proves that all three lines end in CRLF: their lengths plus 3 × 2.
  for (std::size_t start = 0, end; (end = errors.find(u"\r\n", start)) != String::npos; start = end + 2)
    lines.push_back(errors.substr(start, end - start));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(errors.size(), lines[0].size() + lines[1].size() + lines[2].size() + 6);
  EXPECT_TRUE(Contains(lines[0], u"numero"));
  EXPECT_TRUE(Contains(lines[1], u"data"));
  EXPECT_TRUE(Contains(lines[2], u"tipo"));
  // The message quotes only the first error line.
  EXPECT_EQ(e.Message(), u"O arquivo contém 1 ou mais erros no de validação de esquema " + lines[0]);

  // The lock was released: the next validation runs.
  EXPECT_TRUE(SchemaValidationLock().try_lock());
  SchemaValidationLock().unlock();
  // errors still holds the three lines and must come back empty.
  ValidateXmlBySchemaFile(fixture("nota-ok.xml"), u"urn:teste:nota", text(fixtureDir() / "nota.xsd"), errors);
  EXPECT_EQ(errors, u"");
}

TEST_F(nvsXmlValidationTest, SchemaFileFailuresBeforeValidation) {
  String errors = u"stale";
  // A missing schema file raises before validation starts and leaves errors untouched.
  auto missing = caught<EnvsFileNotFoundException>(
      [&] { ValidateXmlBySchemaFile(u"<a/>", u"", u"/nao/existe.xsd", errors); });
  EXPECT_EQ(missing.Message(), u"Arquivo de esquema: /nao/existe.xsd não encontrado.");
  EXPECT_EQ(errors, u"stale");

  // A bare file name has an empty folder part, which names no folder.
  test::TempDir dir;
  // The schema is copied into a temporary folder that becomes the current directory, so the file
  // does exist. The empty folder part of "nota.xsd" is still rejected, showing as "." in the
  // message.
  fs::copy_file(fixtureDir() / "nota.xsd", dir / "nota.xsd");
  fs::current_path(dir.path());
  auto bare = caught<EnvsException>([&] { ValidateXmlBySchemaFile(u"<a/>", u"", u"nota.xsd", errors); });
  // The directory is restored at once, before any check, so the TearDown comparison holds.
  fs::current_path(cwd_);
  EXPECT_EQ(bare.Message(), u"Invalid Schema Folder . Directory doesn´t exist.");
  // Unlike the missing-file case, this failure clears errors first.
  EXPECT_EQ(errors, u"");

  // An unparsable document raises the load's plain Exception. A namespace other than the schema's
  // target raises with a message naming the namespace given.
  auto notLoaded = caught<Exception>(
      [&] { ValidateXmlBySchemaFile(u"<a>", u"urn:teste:nota", text(fixtureDir() / "nota.xsd"), errors); });
  EXPECT_TRUE(StartsText(u"could not load xml ", notLoaded.Message()));
  auto wrongUri = caught<Exception>(
      [&] { ValidateXmlBySchemaFile(u"<a/>", u"urn:outro", text(fixtureDir() / "nota.xsd"), errors); });
  EXPECT_TRUE(Contains(wrongUri.Message(), u"not 'urn:outro'"));
}

TEST_F(nvsXmlValidationTest, SchemaFolderUsesTheSchemasTheDocumentNames) {
  String errors;
  // nota-loc.xml names its own schema location, which is resolved within the folder.
  auto e = caught<EnvsException>(
      [&] { ValidateXmlBySchemaFolder(fixture("nota-loc.xml"), text(fixtureDir()), errors); });
  EXPECT_TRUE(StartsText(u"O arquivo contém 1 ou mais erros de validação de esquema ", e.Message()));
  EXPECT_TRUE(Contains(errors, u"'0' is not a valid value of the atomic type 'xs:positiveInteger'"));
  // Pos counts from one, so a first CRLF starting at size − 1 means the last two characters. For a
  // 40-character text it is at 39, so errors holds exactly one line.
  EXPECT_EQ(Pos(u"\r\n", errors), errors.size() - 1);

  // Replacing the 0 with 7 makes the document valid against the same folder, and errors is
  // cleared.
  ValidateXmlBySchemaFolder(StringReplace(fixture("nota-loc.xml"), u">0<", u">7<"), text(fixtureDir()),
                            errors);
  EXPECT_EQ(errors, u"");

  // A document that names no schema has nothing to validate against. This is reported as one error
  // line and raises.
  caught<EnvsException>(
      [&] { ValidateXmlBySchemaFolder(fixture("nota-ok.xml"), text(fixtureDir()), errors); });
  EXPECT_EQ(errors, u"No schema found for the validation root.\r\n");

  // A schema location on the network is refused and not fetched, and the refusal is listed among
  // the errors.
  String remote = StringReplace(fixture("nota-loc.xml"), u"nota.xsd", u"http://127.0.0.1:9/nota.xsd");
  caught<EnvsException>([&] { ValidateXmlBySchemaFolder(remote, text(fixtureDir()), errors); });
  EXPECT_TRUE(Contains(errors, u"Network access refused: http://127.0.0.1:9/nota.xsd"))
      << StringToUtf8(errors);

  auto folder = caught<EnvsException>([&] { ValidateXmlBySchemaFolder(u"<a/>", u"/nao/existe", errors); });
  EXPECT_EQ(folder.Message(), u"Invalid Schema Folder /nao/existe. Directory doesn´t exist.");
}

TEST_F(nvsXmlValidationTest, ValidatorUsedDirectly) {
  TnvsSchemaValidator validator;
  // A new validator has no folder, and a failed set leaves it empty.
  EXPECT_EQ(validator.SchemaFolder(), u"");
  EXPECT_THROW(validator.SetSchemaFolder(u"/nao/existe"), EnvsException);
  EXPECT_EQ(validator.SchemaFolder(), u"");
  validator.SetSchemaFolder(text(fixtureDir()) + u"/");
  // The trailing slash is dropped and the path canonicalised.
  EXPECT_EQ(validator.SchemaFolder(), text(fs::canonical(fixtureDir())));
  // A relative folder must exist from the current directory and is then taken from the application folder;
  // when it is not there, the application folder itself stays.
  // Both folders are private to the test, so the outcome does not depend on where the build folder lies.
  test::TempDir app;
  test::TempDir work;
  fs::create_directory(app / "schemas");
  fs::create_directory(work / "somente-aqui");
  SetAppDir(app.text());
  fs::current_path(work.path());
  // "." exists from the work folder and resolves to the application folder itself.
  validator.SetSchemaFolder(u".");
  EXPECT_EQ(validator.SchemaFolder(), text(fs::canonical(app.path())));
  validator.SetSchemaFolder(u"somente-aqui");
  // somente-aqui exists only under the work folder, so the application folder is kept.
  EXPECT_EQ(validator.SchemaFolder(), text(fs::canonical(app.path())));
  EXPECT_THROW(validator.SetSchemaFolder(u"schemas"), EnvsException); // not there from the current directory
  fs::current_path(cwd_);
  // The application folder is reset so later tests do not inherit it.
  SetAppDir(u"");

  validator.AddSchema(u"", nfeSchema("nfe_v4.00.xsd")); // the schema's own namespace
  validator.SetXml(nfeSample("sped-nfe__nfe_layout4_contingencia_sem_assinatura.xml"));
  TStringList list;
  // BuildErrorList fills the list with one entry per error. Validate returns the same errors, each
  // followed by CRLF.
  validator.BuildErrorList(&list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(validator.Validate(), list[0] + u"\r\n");
  // A null list is accepted, and the errors can still be read with their line numbers through
  // GetParseErrors.
  validator.BuildErrorList(nullptr);
  EXPECT_EQ(validator.GetParseErrors().front().line, 1);

  // Attached to another object's document, it validates what that object loaded.
  TnvsXPath xpath;
  xpath.SetXml(nfeSample("sped-nfe__nfe_layout4.xml"));
  // CreateAttached validates the document another object already loaded, so no SetXml is needed.
  auto attached = TnvsSchemaValidator::CreateAttached(xpath.XMLDOMDocument());
  attached->AddSchema(kNfe, nfeSchema("nfe_v4.00.xsd"));
  EXPECT_EQ(attached->Validate(), u"");
  // A schema file that does not exist raises from AddSchema.
  EXPECT_THROW(attached->AddSchema(kNfe, u"/nao/existe.xsd"), Exception);
}

TEST_F(nvsXmlValidationTest, RoutinesServeManyThreads) {
  const String good = nfeSample("sped-nfe__nfe_layout4.xml");
  const String bad = nfeSample("sped-nfe__nfe_layout4_contingencia_sem_assinatura.xml");
  const String schema = nfeSchema("nfe_v4.00.xsd");
  String expected;
  // One single-threaded run records the exact error text that every thread must reproduce, and it
  // must be a single line.
  EXPECT_THROW(ValidateXmlBySchemaFile(bad, kNfe, schema, expected), EnvsException);
  ASSERT_EQ(Pos(u"\r\n", expected), expected.size() - 1);
  // Every thread starts with nothing compiled: they meet at the compile and then validate side by side.
  platform::xml::clearSchemaCache();
  // failures is atomic because eight threads add to it.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        // errors starts out non-empty in each round, so an empty result proves that the valid
        // document cleared it.
        String errors = u"stale";
        ValidateXmlBySchemaFile(good, kNfe, schema, errors);
        if (!errors.empty())
          ++failures;
        try {
          ValidateXmlBySchemaFile(bad, kNfe, schema, errors);
          // This line is reached only if the invalid document did not raise.
          ++failures;
        } catch (const EnvsException&) {
          // Any difference from the single-threaded text would show errors mixed between threads.
          if (errors != expected)
            ++failures;
        }
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(nvsXmlValidationTest, ValidatorWithSchemasOfSeveralNamespaces) {
  test::TempDir dir;
  // lote.xsd imports the nota namespace without a schemaLocation, so it compiles only once that
  // namespace is already held.
  test::WriteFileBytes(dir / "lote.xsd",
                       "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' xmlns:n='urn:teste:nota' "
                       "targetNamespace='urn:lote' elementFormDefault='qualified'>"
                       "<xs:import namespace='urn:teste:nota'/>"
                       "<xs:element name='lote'><xs:complexType><xs:sequence>"
                       "<xs:element ref='n:nota' maxOccurs='2'/></xs:sequence></xs:complexType></xs:element>"
                       "</xs:schema>");
  TnvsSchemaValidator validator;
  // A schema that refers to a namespace the cache does not hold yet fails, and leaves the cache alone.
  EXPECT_THROW(validator.AddSchema(u"urn:lote", text(dir / "lote.xsd")), Exception);
  // Once nota is registered, the same lote schema compiles. The empty namespace again stands for
  // the schema's own target.
  validator.AddSchema(u"urn:teste:nota", text(fixtureDir() / "nota.xsd"));
  validator.AddSchema(u"", text(dir / "lote.xsd"));
  // The XML declaration is stripped so the nota can be embedded inside lote.
  String nota = StringReplace(fixture("nota-ok.xml"), u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", u"");
  validator.SetXml(u"<lote xmlns='urn:lote'>" + nota + u"</lote>");
  EXPECT_EQ(validator.Validate(), u"");
  // Three notas exceed maxOccurs of two, giving exactly one error.
  validator.SetXml(u"<lote xmlns='urn:lote'>" + nota + nota + nota + u"</lote>");
  EXPECT_EQ(validator.GetParseErrors().size(), 1u);
}

} // namespace
} // namespace nvs
