// Tests of the xml layer's XSD validation: the real NF-e 4.00 schema set, every error with its line,
// compiled sets kept between calls, and schemas that reach for the network.
#include "platform/xml/XmlSchema.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace nvs::platform::xml {
namespace {

// Checks XSD validation in the xml layer against the real NF-e 4.00 schema set, small fixture
// schemas and schemas written into temporary directories. `XmlSchema::load` compiles one
// `SchemaSource` or a vector of them into a set that can be shared. Its `validate` returns one
// `ValidationError` per problem, each with a line and a reason, and compile failures throw
// `XmlError` of kind `Schema`. The tests also cover reuse of compiled sets until an included file
// changes, reading `xsi` location hints with `schemaLocations`, and concurrent validation against
// one set.
const std::string kNfe = "http://www.portalfiscal.inf.br/nfe";

std::filesystem::path fixtureDir() {
  return std::filesystem::path(NVS_SOURCE_DIR) / "tests/fixtures/xml";
}
std::string nfeSchema(const std::string& aName) {
  return (test::TestDataDir() / "nfe-xsd-v4" / aName).string();
}
XmlDocumentPtr sample(const std::string& aName) {
  return XmlDocument::parse(test::ReadFileBytes(test::TestDataDir() / "nfe-samples" / aName));
}

// Replaces only the first match and copies the result out. A missing `aOld` fails the current test
// and returns the text unchanged, so an edited sample shows up as a failure rather than a silently
// valid document.
std::string replaced(std::string aText, const std::string& aOld, const std::string& aNew) {
  std::size_t at = aText.find(aOld);
  EXPECT_NE(at, std::string::npos) << aOld;
  return at == std::string::npos ? aText : aText.replace(at, aOld.size(), aNew);
}

// Both samples must validate against the plain invoice schema, and the one with a protocol against
// the proc schema. An empty error vector means valid.
TEST(XmlSchemaTest, RealNfeDocumentsValidate) {
  auto nfe = XmlSchema::load({kNfe, nfeSchema("nfe_v4.00.xsd")});
  EXPECT_EQ(nfe->targetNamespace(), kNfe);
  for (const char* name : {"sped-nfe__nfe_layout4.xml", "sped-nfe__nfce_com_qrcode.xml"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(nfe->validate(*sample(name)).empty());
  }
  auto proc = XmlSchema::load({kNfe, nfeSchema("procNFe_v4.00.xsd")});
  EXPECT_TRUE(proc->validate(*sample("sped-nfe__nfe_layout4_com_prot.xml")).empty());
  // Whitespace kept or dropped, the document means the same to the schema.
  auto kept = XmlDocument::parse(
      test::ReadFileBytes(test::TestDataDir() / "nfe-samples/sped-nfe__nfe_layout4.xml"), Whitespace::Keep);
  // Parsing with `Whitespace::Keep` leaves whitespace text nodes in the tree, yet the schema must
  // still report nothing.
  EXPECT_TRUE(nfe->validate(*kept).empty());
}

// Three independent faults must give three errors in document order, so validation goes on past
// the first one. Each error carries the line of its element in the sample and a reason naming the
// element.
TEST(XmlSchemaTest, ReportsEveryErrorWithItsLine) {
  std::string text = test::ReadFileBytes(test::TestDataDir() / "nfe-samples/sped-nfe__nfe_layout4.xml");
  text = replaced(text, "<cUF>43</cUF>", "<cUF>4X</cUF>");
  text = replaced(text, "<mod>55</mod>", "<mod>99</mod>");
  text = replaced(text, "<dhEmi>2018-09-25T00:00:00-03:00</dhEmi>", "<dhEmi>ontem</dhEmi>");
  auto errors = XmlSchema::load({kNfe, nfeSchema("nfe_v4.00.xsd")})->validate(*XmlDocument::parse(text));
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].line, 5);
  EXPECT_NE(errors[0].reason.find("cUF"), std::string::npos) << errors[0].reason;
  EXPECT_EQ(errors[1].line, 8);
  EXPECT_NE(errors[1].reason.find("mod"), std::string::npos) << errors[1].reason;
  EXPECT_EQ(errors[2].line, 11);
  EXPECT_NE(errors[2].reason.find("dhEmi"), std::string::npos) << errors[2].reason;
  // No reason may end in a newline.
  for (const ValidationError& error : errors)
    EXPECT_FALSE(error.reason.ends_with("\n"));

  // This sample is expected to fail with exactly one error, a missing child element.
  auto unsigned_ = sample("sped-nfe__nfe_layout4_contingencia_sem_assinatura.xml");
  auto missing = XmlSchema::load({kNfe, nfeSchema("nfe_v4.00.xsd")})->validate(*unsigned_);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_NE(missing[0].reason.find("Missing child element"), std::string::npos);
}

TEST(XmlSchemaTest, FixtureErrorsAndRelativeInclude) {
  auto nota = XmlSchema::load({"urn:teste:nota", (fixtureDir() / "nota.xsd").string()});
  EXPECT_TRUE(nota->validate(*XmlDocument::parse(test::ReadFileBytes(fixtureDir() / "nota-ok.xml"))).empty());
  auto errors = nota->validate(*XmlDocument::parse(test::ReadFileBytes(fixtureDir() / "nota-3erros.xml")));
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].line, 3);
  EXPECT_EQ(errors[1].line, 5);
  EXPECT_EQ(errors[2].line, 6);
}

TEST(XmlSchemaTest, KeepsCompiledSetsUntilAFileChanges) {
  auto first = XmlSchema::load({kNfe, nfeSchema("nfe_v4.00.xsd")});
  // A second load of the same source returns the same pointer, so the compiled set was kept rather
  // than rebuilt.
  EXPECT_EQ(XmlSchema::load({kNfe, nfeSchema("nfe_v4.00.xsd")}), first);
  // A source that names no namespace still reports the target namespace the schema declares.
  EXPECT_EQ(XmlSchema::load({"", nfeSchema("nfe_v4.00.xsd")})->targetNamespace(), kNfe);

  // An edited include is noticed: the set is compiled again and sees the change.
  test::TempDir dir;
  std::filesystem::copy_file(fixtureDir() / "nota.xsd", dir / "nota.xsd");
  std::filesystem::copy_file(fixtureDir() / "tipos.xsd", dir / "tipos.xsd");
  // The copies in a temporary directory can be edited without touching the fixtures.
  SchemaSource source{"urn:teste:nota", (dir / "nota.xsd").string()};
  auto before = XmlSchema::load(source);
  auto document =
      XmlDocument::parse(replaced(test::ReadFileBytes(fixtureDir() / "nota-ok.xml"), "saida", "outra"));
  // "outra" is not yet among the enumeration values, so the document has exactly one error.
  EXPECT_EQ(before->validate(*document).size(), 1u);
  std::string tipos = test::ReadFileBytes(dir / "tipos.xsd");
  test::WriteFileBytes(dir / "tipos.xsd",
                       replaced(tipos, "<xs:enumeration value=\"saida\"/>",
                                "<xs:enumeration value=\"saida\"/><xs:enumeration value=\"outra\"/>"));
  // Moves the modification time two seconds forward, so the change is seen even where the rewrite
  // fell in the same timestamp tick as the copy.
  std::filesystem::last_write_time(dir / "tipos.xsd", std::filesystem::last_write_time(dir / "tipos.xsd") +
                                                          std::chrono::seconds(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(250)); // past the re-check interval
  auto after = XmlSchema::load(source);
  // A changed include makes a new set, and the new set accepts the value added to the enumeration.
  EXPECT_NE(after, before);
  EXPECT_TRUE(after->validate(*document).empty());
}

// Two sources with different target namespaces load as one set. A document of either namespace is
// validated by the matching schema: "5" is a valid `xs:int` and "y" gives one error.
TEST(XmlSchemaTest, SeveralNamespacesMakeOneSet) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "outro.xsd",
                       "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:outro' "
                       "elementFormDefault='qualified'><xs:element name='x' type='xs:int'/></xs:schema>");
  auto set = XmlSchema::load(std::vector<SchemaSource>{
      {"urn:teste:nota", (fixtureDir() / "nota.xsd").string()}, {"urn:outro", (dir / "outro.xsd").string()}});
  EXPECT_TRUE(set->validate(*XmlDocument::parse("<x xmlns='urn:outro'>5</x>")).empty());
  EXPECT_EQ(set->validate(*XmlDocument::parse("<x xmlns='urn:outro'>y</x>")).size(), 1u);
  EXPECT_TRUE(set->validate(*XmlDocument::parse(test::ReadFileBytes(fixtureDir() / "nota-ok.xml"))).empty());
}

// The schema writes the '&' as "&amp;" in its attribute, while the source names the decoded URI.
// Documents declare it as "&amp;" or as "&#38;", and both must match the single set and the
// two-namespace set alike.
TEST(XmlSchemaTest, ATargetNamespaceHoldingAnAmpersandMatchesTheDocuments) {
  test::TempDir dir;
  test::WriteFileBytes(
      dir / "amp.xsd",
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:x?a=1&amp;b=2' "
      "elementFormDefault='qualified'><xs:element name='x' type='xs:int'/></xs:schema>");
  const std::string schema = (dir / "amp.xsd").string();
  for (const auto& set :
       {XmlSchema::load({"urn:x?a=1&b=2", schema}),
        XmlSchema::load(std::vector<SchemaSource>{
            {"urn:x?a=1&b=2", schema}, {"urn:teste:nota", (fixtureDir() / "nota.xsd").string()}})}) {
    EXPECT_TRUE(set->validate(*XmlDocument::parse("<x xmlns='urn:x?a=1&amp;b=2'>5</x>")).empty());
    EXPECT_TRUE(set->validate(*XmlDocument::parse("<p:x xmlns:p='urn:x?a=1&#38;b=2'>5</p:x>")).empty());
    EXPECT_EQ(set->validate(*XmlDocument::parse("<x xmlns='urn:x?a=1&amp;b=2'>y</x>")).size(), 1u);
  }
}

// Each case must throw an `XmlError` of kind `Schema` whose message contains the expected text.
// These cases are a namespace mismatch, an include from an http location that must be refused
// rather than fetched, a truncated schema, and a file that does not exist.
TEST(XmlSchemaTest, CompileFailuresRaise) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "remote.xsd",
                       "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:r'>"
                       "<xs:include schemaLocation='http://127.0.0.1:9/tipos.xsd'/></xs:schema>");
  test::WriteFileBytes(dir / "broken.xsd",
                       "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'><xs:element");
  struct Case {
    SchemaSource source;
    std::string reasonPart;
  };
  const Case cases[] = {
      {{"urn:outro", (fixtureDir() / "nota.xsd").string()},
       "has the target namespace 'urn:teste:nota', not 'urn:outro'"},
      {{"urn:r", (dir / "remote.xsd").string()}, "Network access refused: http://127.0.0.1:9/tipos.xsd"},
      {{"", (dir / "broken.xsd").string()}, "Couldn't find end of Start Tag"},
      {{"", (dir / "missing.xsd").string()}, "missing.xsd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.path);
    try {
      XmlSchema::load(c.source);
      // Reached only if `load` returned normally, which counts as a failure.
      ADD_FAILURE() << "compiled";
    } catch (const XmlError& e) {
      EXPECT_EQ(e.kind(), XmlErrorKind::Schema);
      EXPECT_NE(std::string(e.what()).find(c.reasonPart), std::string::npos) << e.what();
    }
  }
}

// Location hints are whitespace-separated namespace and path pairs, with newlines and doubled
// spaces allowed. They are gathered in document order from any element, and
// `noNamespaceSchemaLocation` gives a source with an empty namespace.
TEST(XmlSchemaTest, FindsTheSchemasADocumentNames) {
  auto document = XmlDocument::parse(
      "<a xmlns='urn:a' xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
      "xsi:schemaLocation=' urn:a a.xsd\n urn:b  /abs/b.xsd '><b xsi:noNamespaceSchemaLocation='c.xsd' "
      "xsi:schemaLocation='urn:a other.xsd'/></a>");
  std::vector<SchemaSource> sources = schemaLocations(*document);
  // Three sources, not four: the child's second hint for urn:a ("other.xsd") is not returned, so
  // the first path given for a namespace is the one kept.
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_EQ(sources[0].namespaceURI, "urn:a");
  EXPECT_EQ(sources[0].path, "a.xsd");
  EXPECT_EQ(sources[1].path, "/abs/b.xsd");
  EXPECT_EQ(sources[2].namespaceURI, "");
  EXPECT_EQ(sources[2].path, "c.xsd");
}

// Four threads each run 20 rounds of a valid and an invalid document through one compiled set. Any
// wrong result bumps the atomic counter.
TEST(XmlSchemaTest, ValidatesOnManyThreadsWithOneCompiledSet) {
  auto schema = XmlSchema::load({kNfe, nfeSchema("nfe_v4.00.xsd")});
  auto good = sample("sped-nfe__nfe_layout4.xml");
  auto bad = sample("sped-nfe__nfe_layout4_contingencia_sem_assinatura.xml");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i)
        if (!schema->validate(*good).empty() || schema->validate(*bad).size() != 1)
          ++failures;
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(failures.load(), 0);
}

} // namespace
} // namespace nvs::platform::xml
