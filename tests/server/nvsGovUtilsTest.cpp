// The utility object of FendraGovX.ocx as a host meets it: created by ProgID through the registry, called
// late-bound by name, its events received through the connection point, its failures read from EXCEPINFO.
#include "HostedObjectTest.h"

#include "FendraGovX.h"

#include "base/nvsText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace nvs::platform::com;
using nvs::test::Arg;
using nvs::test::invoke;
using nvs::test::itemsOf;
using nvs::test::Outcome;
using nvs::test::RecordingSink;
using nvs::test::ScopedRegistry;
using nvs::test::TempDir;
using nvs::test::variantOf;

// Narrows UTF-16 text to UTF-8, because gtest traces and failure messages print std::string.
std::string utf8(const std::u16string& aText) {
  return nvs::StringToUtf8(aText);
}

// Before each test the utility object is created by its ProgID, and each test gets its own
// temporary folder in dir_.
class GovUtils : public nvs::test::HostedObjectTest {
protected:
  void SetUp() override { create(u"FendraGovX.nvsGovUtils", CLSID_nvsGovUtils); }
  // Connects the given sink for the event interface of this object.
  void connect(RecordingSink& aSink) { HostedObjectTest::connect(aSink, IID_IGovUtilsEvents); }

  // Each test's files go here. Checks that the folder is empty, or holds exactly one file, depend
  // on nothing else writing into it.
  TempDir dir_;
};

TEST_F(GovUtils, ANewObjectLogsToFilesHasNoValidatorErrorsAndAnswersThroughItsInterface) {
  // A new object starts with SaveLogToFile on, read late-bound through IDispatch.
  EXPECT_EQ(call(u"SaveLogToFile", {}, DISPATCH_PROPERTYGET).number, VARIANT_TRUE);
  const Outcome errors = call(u"ValidatorErrors", {}, DISPATCH_PROPERTYGET);
  EXPECT_EQ(errors.hr, S_OK);
  EXPECT_EQ(errors.text, u"");
  EXPECT_EQ(call(u"SaveLogToFile", {true}, DISPATCH_PROPERTYPUT).hr, S_OK);

  // The same object also answers its vtable interface, and the two routes must agree.
  auto utils = ComPtr<InvsGovUtils>::queryFrom(object_.get(), IID_InvsGovUtils);
  ASSERT_TRUE(utils);
  ASSERT_EQ(utils->put_SaveLogToFile(7), S_OK); // any non-zero is true
  VARIANT_BOOL save = 0;
  ASSERT_EQ(utils->get_SaveLogToFile(&save), S_OK);
  // Reads back as VARIANT_TRUE rather than the 7 that was put, so the property stores a normalised
  // bool.
  EXPECT_EQ(save, VARIANT_TRUE);
  ASSERT_EQ(utils->put_SaveLogToFile(VARIANT_FALSE), S_OK);
  // A change made through the vtable is seen through IDispatch, so both routes share one state.
  EXPECT_EQ(call(u"SaveLogToFile", {}, DISPATCH_PROPERTYGET).number, VARIANT_FALSE);
  BstrPtr padded;
  // Pads with zeros on the left up to the given width: "7" with width 3 gives "007".
  ASSERT_EQ(utils->Czro(BstrPtr(u"7").get(), 3, padded.put()), S_OK);
  EXPECT_EQ(padded.text(), u"007");
}

TEST_F(GovUtils, MembersOfEachFamilyHandTheirArgumentsToTheEngineAndItsResultsBack) {
  // Each row gives a member, its arguments in call order, and the VARIANT type expected back.
  // Strings are checked through text, and numbers and bools through number.
  struct Case {
    const char16_t* member;
    std::vector<Arg> args;
    VARTYPE type;
    std::u16string text;
    long number;
  } cases[] = {
      // XML and XPath
      {u"GetValueTag", {u"b", u"<a><b>1</b><b>2</b></a>", u"", 1}, VT_BSTR, u"2", 0},
      {u"GetNodeBaseName", {u"<p:a xmlns:p=\"urn:x\"/>", u""}, VT_BSTR, u"a", 0},
      {u"GetNodeNamespaceURI", {u"<p:a xmlns:p=\"urn:x\"/>"}, VT_BSTR, u"urn:x", 0},
      {u"GetXMLAttributeByIndex", {u"<a x=\"1\" y=\"2\"/>", u"", 1}, VT_BSTR, u"2", 0},
      {u"IsValidXml", {u"<a>"}, VT_BOOL, u"", VARIANT_FALSE},
      {u"CleanXml", {u"<?xml version=\"1.0\"?><a>\r\n</a>", false}, VT_BSTR, u"<a></a>", 0},
      // Files and folders
      {u"FixSlash", {u"/tmp/x"}, VT_BSTR, u"/tmp/x/", 0},
      {u"ExpandPath", {u"/"}, VT_BSTR, u"/", 0},
      {u"RemoveBOM", {u"\u00EF\u00BB\u00BF<a/>"}, VT_BSTR, u"<a/>", 0},
      {u"LoadLog", {u"not a file"}, VT_BSTR, u"not a file", 0},
      // Coding and hashing
      {u"EncodeBase64", {u"abc"}, VT_BSTR, u"YWJj", 0},
      {u"DecodeBase64", {u"YWJj"}, VT_BSTR, u"abc", 0},
      {u"HashSha1", {u"abc"}, VT_BSTR, u"A9993E364706816ABA3E25717850C26C9CD0D89D", 0},
      {u"HashSha1Base64", {u"abc"}, VT_BSTR, u"qZk+NkcGgWq6PiVxeFDCbJzQ2J0=", 0},
      // Text checks and conversions
      {u"Czro", {u"12", 5}, VT_BSTR, u"00012", 0},
      {u"RemoveAccents", {u"ação"}, VT_BSTR, u"acao", 0},
      {u"PosStr", {u"c", u"abc"}, VT_I4, u"", 3},
      {u"IsNumber", {u"0123"}, VT_BOOL, u"", VARIANT_TRUE},
      {u"ValidateCPF", {u"52998224725"}, VT_BOOL, u"", VARIANT_TRUE},
      {u"ValidateCNPJ", {u"11222333000182"}, VT_BOOL, u"", VARIANT_FALSE},
      {u"ValidateTimeZone", {u"2020-01-02T03:04:05-03:00"}, VT_BOOL, u"", VARIANT_TRUE},
      {u"GetValueParam", {u"A=1\r\nB=2", u"B"}, VT_BSTR, u"2", 0},
      {u"FormatEventDate", {u"2020-01-02T03:04:05"}, VT_BSTR, u"2020-01-02T03:04:05", 0},
      {u"isXmlUTF8", {u"\u00C3\u00A7"}, VT_BOOL, u"", VARIANT_TRUE},
      {u"RegexMatchInsensitiveMultiline", {u"^B+$", u"a\nbb\nc"}, VT_BSTR, u"bb", 0},
      // Download and unzip report failure as false
      {u"DownloadFile", {u"http://127.0.0.1:1/x", dir_.text() + u"x"}, VT_BOOL, u"", VARIANT_FALSE},
      {u"UnZipFile", {dir_.text() + u"missing.zip", dir_.text() + u"out"}, VT_BOOL, u"", VARIANT_FALSE},
  };
  // Every member goes through the same late-bound call by name. A failing hr prints the EXCEPINFO
  // text.
  for (Case& c : cases) {
    SCOPED_TRACE(utf8(c.member));
    const Outcome outcome = call(c.member, c.args);
    ASSERT_EQ(outcome.hr, S_OK) << utf8(outcome.error);
    EXPECT_EQ(outcome.type, c.type);
    EXPECT_EQ(outcome.text, c.text);
    EXPECT_EQ(outcome.number, c.number);
  }
  // The date comes back as a day number: the whole part is the day, and .5 is noon. The -03:00
  // offset leaves the 12:00 as given.
  EXPECT_DOUBLE_EQ(call(u"XsdDateTimeToDateTime", {u"2020-01-02T12:00:00-03:00"}).date, 43832.5);
  // Both folder members end with a slash, so a file name can be appended directly.
  for (const char16_t* folder : {u"GetActualDir", u"GetTempDir"})
    EXPECT_TRUE(call(folder).text.ends_with(u'/')) << utf8(folder);
  // Without a display the dialog counts as cancelled and returns empty text.
  EXPECT_EQ(call(u"BrowseDialog", {u"Pasta", 0}).text, u""); // headless: cancelled
}

TEST_F(GovUtils, CodecsRoundTripAndDecompressTakesItsOptionalArgumentsFromTheTypeLibrary) {
  const std::u16string text = u"Configuracao <nfe/> & 1";
  struct Pair {
    const char16_t* there;
    const char16_t* back;
  } pairs[] = {{u"GZipString", u"UnGZipString"},
               {u"Encrypt", u"Decrypt"},
               {u"Escape", u"Unescape"},
               {u"CompressBase64Gz", u"DecompressBase64Gz"}};
  // Each pair must change the text and then restore it exactly. The EXPECT_NE fails for a coder
  // that returns its input unchanged.
  for (const Pair& p : pairs) {
    SCOPED_TRACE(utf8(p.there));
    const Outcome coded = call(p.there, {text});
    ASSERT_EQ(coded.hr, S_OK) << utf8(coded.error);
    EXPECT_NE(coded.text, text);
    EXPECT_EQ(call(p.back, {coded.text}).text, text);
  }
  // The three arguments spelled out: the text is also saved.
  const std::u16string packed = call(u"CompressBase64Gz", {text}).text;
  const std::u16string saveAs = dir_.text() + u"saved.xml";
  // The second and third arguments ask for the text to be saved to saveAs as well. The
  // two-argument calls above leave them to the defaults from the type library.
  EXPECT_EQ(call(u"DecompressBase64Gz", {packed, true, saveAs}).text, text);
  // The saved file reads back as UTF-8 into the same text.
  EXPECT_EQ(call(u"LoadFromFileUTF8", {saveAs}).text, text);
  // Exactly one file in the folder shows that only the explicit save wrote anything.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
}

TEST_F(GovUtils, SaveToFileWritesTheCodePageAndSaveToFileUtf8WritesUtf8) {
  const std::u16string ansi = dir_.text() + u"ansi.txt", unicode = dir_.text() + u"utf8.txt";
  // The same text is written two ways, in the code page and as UTF-8. Each write ends with CR LF.
  ASSERT_EQ(call(u"SaveToFile", {u"ação", ansi}).hr, S_OK);
  ASSERT_EQ(call(u"SaveToFileUtf8", {u"ação", unicode}).hr, S_OK);
  // Each accented letter takes one byte in the code-page file and two bytes in the UTF-8 file.
  EXPECT_EQ(nvs::test::ReadFileBytes(dir_ / "ansi.txt"), "a\xE7\xE3o\r\n");
  EXPECT_EQ(nvs::test::ReadFileBytes(dir_ / "utf8.txt"), "a\xC3\xA7\xC3\xA3o\r\n");
  // The appended text goes after the existing content, followed by its own CR LF.
  ASSERT_EQ(call(u"AppendToFile", {u"fim", ansi}).hr, S_OK);
  // The cached and the plain reader return the same text for the code-page file.
  for (const char16_t* reader : {u"LoadFromFile", u"LoadFromFileCached"})
    EXPECT_EQ(call(reader, {ansi}).text, u"ação\r\nfim\r\n") << utf8(reader);
  // LoadFromFile also reads the UTF-8 file back correctly, so it tells the two encodings apart.
  EXPECT_EQ(call(u"LoadFromFile", {unicode}).text, u"ação\r\n");
}

TEST_F(GovUtils, EngineFailuresReachTheHostTrimmedAtTheEnd) {
  const std::u16string missing = dir_.text() + u"nada.xsd";
  // Each row holds a call that fails inside the engine and the start its message must have.
  struct Case {
    const char16_t* member;
    std::vector<Arg> args;
    std::u16string error;
  } cases[] = {
      {u"ValidateSchema", {u"<a/>", u"", missing}, u"Arquivo de esquema: " + missing + u" não encontrado"},
      {u"FormatEventDate", {u"ontem"}, u"'ontem' is not a valid date and time"},
      {u"GetLogFileName", {u"a/b", u""}, u"Nome de arquivo de log inválido: a/b"},
      {u"InstallCertificate",
       {dir_.text() + u"nada.pfx", u"x"},
       u"Não foi possível instalar o certificado devido ao seguinte problema:"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(utf8(c.member));
    const Outcome outcome = call(c.member, c.args);
    // An engine failure reaches Invoke as DISP_E_EXCEPTION, with E_UNEXPECTED as the scode in
    // EXCEPINFO.
    EXPECT_EQ(outcome.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(outcome.scode, E_UNEXPECTED);
    EXPECT_TRUE(outcome.error.starts_with(c.error)) << utf8(outcome.error);
    // Trailing dots and spaces are trimmed off the message before it reaches the host.
    EXPECT_FALSE(outcome.error.ends_with(u'.')) << utf8(outcome.error);
    EXPECT_FALSE(outcome.error.ends_with(u' ')) << utf8(outcome.error);
  }
  // A malformed pattern fails too. Only the presence of some message is checked, because its text
  // comes from the regex engine.
  const Outcome regex = call(u"RegexIsMatch", {u"texto", u"([a-z"});
  EXPECT_EQ(regex.hr, DISP_E_EXCEPTION);
  EXPECT_FALSE(regex.error.empty());
}

TEST_F(GovUtils, RegexIsMatchAndRegexMatchTakeTheTextFirstTheInsensitiveOnesTheExpressionFirst) {
  struct Case {
    const char16_t* member;
    std::u16string first, second;
    VARTYPE type;
    std::u16string text;
    long number;
  } cases[] = {
      {u"RegexIsMatch", u"nota 123", u"\\d+", VT_BOOL, u"", VARIANT_TRUE},
      {u"RegexIsMatch", u"\\d+", u"nota 123", VT_BOOL, u"", VARIANT_FALSE},
      {u"RegexMatch", u"nota 123", u"\\d+", VT_BSTR, u"123", 0},
      {u"RegexIsMatchInsensitive", u"NOTA", u"a nota", VT_BOOL, u"", VARIANT_TRUE},
      {u"RegexMatchInsensitive", u"N.TA", u"a nota", VT_BSTR, u"nota", 0},
  };
  // The second row swaps the arguments and gets false. RegexIsMatch therefore takes the text first
  // and the pattern second, while the insensitive members take the pattern first.
  for (const Case& c : cases) {
    // c.member is a raw pointer, so it is added to a std::u16string to build the label.
    SCOPED_TRACE(utf8(c.member + (u" " + c.first)));
    const Outcome outcome = call(c.member, {c.first, c.second});
    ASSERT_EQ(outcome.hr, S_OK) << utf8(outcome.error);
    EXPECT_EQ(outcome.type, c.type);
    EXPECT_EQ(outcome.text, c.text);
    EXPECT_EQ(outcome.number, c.number);
  }
}

TEST_F(GovUtils, ValidatorErrorsKeepsTheLinesOfTheLastValidationAlsoWhenItFails) {
  // The schema allows any number of int elements n inside a, so both x and y are invalid.
  std::ofstream(dir_ / "a.xsd") << R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="a"><xs:complexType><xs:sequence>
    <xs:element name="n" type="xs:int" maxOccurs="unbounded"/>
  </xs:sequence></xs:complexType></xs:element></xs:schema>)";
  const std::u16string xsd = dir_.text() + u"a.xsd";
  const Outcome invalid = call(u"ValidateSchema", {u"<a><n>x</n><n>y</n></a>", u"", xsd});
  // A failed validation raises an exception and returns no value.
  EXPECT_EQ(invalid.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(invalid.type, VT_EMPTY);
  EXPECT_TRUE(invalid.error.starts_with(u"O arquivo contém 1 ou mais erros")) << utf8(invalid.error);
  // Both bad values are listed, so every error is kept and not only the first.
  const std::u16string lines = call(u"ValidatorErrors", {}, DISPATCH_PROPERTYGET).text;
  EXPECT_NE(lines.find(u"'x'"), std::u16string::npos) << utf8(lines);
  EXPECT_NE(lines.find(u"'y'"), std::u16string::npos) << utf8(lines);

  const Outcome valid = call(u"ValidateSchema", {u"<a><n>1</n></a>", u"", xsd});
  EXPECT_EQ(valid.hr, S_OK) << utf8(valid.error);
  EXPECT_EQ(valid.text, u"");
  // A later successful validation empties the list.
  EXPECT_EQ(call(u"ValidatorErrors", {}, DISPATCH_PROPERTYGET).text, u"");
}

TEST_F(GovUtils, ParseStringAndXPathSelectNodesHandOutOneLiveViewPerListThatFailsOnceTheObjectIsGone) {
  // ParseString returns a list object, and the second call below gets back that same object.
  const Outcome first = call(u"ParseString", {u"a;b;c", u";"});
  ASSERT_EQ(first.hr, S_OK) << utf8(first.error);
  ASSERT_TRUE(first.object);
  EXPECT_EQ(itemsOf(first.object.get()), (std::vector<std::u16string>{u"a", u"b", u"c"}));
  const Outcome second = call(u"ParseString", {u"x|\"y|z\"", u"|"});
  // The earlier reference now shows the second call's items, so there is one live view per list.
  // Quotes keep the separator inside "y|z" as one item.
  EXPECT_EQ(itemsOf(first.object.get()), (std::vector<std::u16string>{u"x", u"y|z"}));
  EXPECT_EQ(second.object.get(), first.object.get());

  // The in/out list and the out value of the two XPath members, as a script host passes them.
  VariantHolder nodes, value;
  const std::u16string xml = u"<a><b>1</b><b>2</b></a>";
  // The last argument picks node text (true) or node markup (false): the first call gives "1","2"
  // and the second "<c>3</c>".
  Outcome found = call(u"XPathSelectNodes", {xml, u"//b", nodes.get(), u"", true});
  ASSERT_EQ(found.hr, S_OK) << utf8(found.error);
  EXPECT_EQ(found.number, VARIANT_TRUE);
  ASSERT_EQ(nodes->vt, VT_DISPATCH);
  const ComPtr<IDispatch> nodesView(nodes->pdispVal);
  EXPECT_EQ(itemsOf(nodesView.get()), (std::vector<std::u16string>{u"1", u"2"}));
  found = call(u"XPathSelectNodes", {u"<a><c>3</c></a>", u"//c", nodes.get(), u"", false});
  // The second call writes the same list object into nodes instead of a new one.
  EXPECT_EQ(nodes->pdispVal, nodesView.get());
  EXPECT_EQ(itemsOf(nodesView.get()), (std::vector<std::u16string>{u"<c>3</c>"}));
  // No match returns false and empties the existing view.
  EXPECT_EQ(call(u"XPathSelectNodes", {xml, u"//z", nodes.get(), u"", false}).number, VARIANT_FALSE);
  EXPECT_EQ(itemsOf(nodesView.get()), std::vector<std::u16string>{});

  // The single-node member writes the text of its match into the out VARIANT as a BSTR.
  found = call(u"XPathSelectSingleNode", {xml, u"//b[2]", value.get(), u"", true});
  EXPECT_EQ(found.number, VARIANT_TRUE);
  ASSERT_EQ(value->vt, VT_BSTR);
  EXPECT_EQ(BstrToString(value->bstrVal), u"2");

  // Releasing the object leaves the views still held by the test, and every call on them must now
  // fail.
  object_ = nullptr;
  for (IDispatch* view : {first.object.get(), nodesView.get()}) {
    const Outcome gone = invoke(view, u"Count", {}, DISPATCH_METHOD);
    EXPECT_EQ(gone.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(gone.scode, E_UNEXPECTED);
    EXPECT_FALSE(gone.error.empty());
  }
}

// ---- Log and its events

class GovUtilsLog : public GovUtils {
protected:
  // A nested folder that does not exist yet, so Log has to create it.
  std::u16string folder() const { return dir_.text() + u"logs/dia"; }
  // Records each event's dispid and its arguments as text.
  RecordingSink sink_{RecordingSink::Mode::Record, IID_IGovUtilsEvents};
};

TEST_F(GovUtilsLog, WritesAGeneratedNameIntoTheFolderItMakesThenRaisesOnLogAndOnLogContent) {
  connect(sink_);
  // The folder is given with and without a trailing slash, and both must lead to the same path.
  for (const std::u16string& logFolder : {folder(), folder() + u"/"}) {
    SCOPED_TRACE(utf8(logFolder));
    // Cleared each round so that indexes 0 and 1 refer to this call's events.
    sink_.events.clear();
    // Arguments in order: content, kind, id, file name (empty here), and folder.
    const Outcome outcome = call(u"Log", {u"linha 1\nação", u"envio", u"42", u"", logFolder});
    ASSERT_EQ(outcome.hr, S_OK) << utf8(outcome.error);
    ASSERT_EQ(sink_.events.size(), 2u);
    EXPECT_EQ(sink_.events[0].dispid, 201);
    EXPECT_EQ(sink_.events[1].dispid, 202);
    // The generated name comes from the second event's third argument and ends with id, then kind.
    const std::u16string name = sink_.events[1].args[2];
    EXPECT_TRUE(name.ends_with(u"-42-envio.xml")) << utf8(name);
    const std::u16string path = folder() + u"/" + name;
    // Event 201 carries kind, id and the full path. Event 202 carries kind, id, the bare name and
    // the content unchanged.
    EXPECT_EQ(sink_.events[0].args, (std::vector<std::u16string>{u"envio", u"42", path}));
    EXPECT_EQ(sink_.events[1].args, (std::vector<std::u16string>{u"envio", u"42", name, u"linha 1\nação"}));
    // The file is UTF-8, with the LF turned into CR LF and a final CR LF added.
    EXPECT_EQ(nvs::test::ReadFileBytes(utf8(path)), "linha 1\r\na\xC3\xA7\xC3\xA3o\r\n");
  }
  // A name the host gives, also one in a sub-folder that stays inside; empty content gives an empty file.
  std::filesystem::create_directories(dir_ / "logs/dia/sub");
  // A name given by the host may include a sub-folder, which was made beforehand.
  for (const std::u16string& name : {std::u16string(u"meu.xml"), std::u16string(u"sub/meu.xml")}) {
    sink_.events.clear();
    ASSERT_EQ(call(u"Log", {u"", u"s", u"", name, folder()}).hr, S_OK);
    ASSERT_EQ(sink_.events.size(), 2u);
    EXPECT_EQ(sink_.events[0].args[2], folder() + u"/" + name);
    EXPECT_EQ(sink_.events[1].args[2], name);
    // Empty content writes a zero-byte file, with no CR LF added.
    EXPECT_EQ(std::filesystem::file_size(utf8(folder() + u"/" + name)), 0u);
  }
}

TEST_F(GovUtilsLog, WithoutSavingOnlyOnLogContentIsRaisedAndNothingIsWritten) {
  connect(sink_);
  ASSERT_EQ(call(u"SaveLogToFile", {false}, DISPATCH_PROPERTYPUT).hr, S_OK);
  // An empty folder is accepted here, because nothing is written.
  for (const std::u16string& logFolder : {std::u16string(), folder()}) {
    sink_.events.clear();
    ASSERT_EQ(call(u"Log", {u"conteúdo", u"retorno", u"", u"", logFolder}).hr, S_OK);
    ASSERT_EQ(sink_.events.size(), 1u);
    EXPECT_EQ(sink_.events[0].dispid, 202);
    EXPECT_TRUE(sink_.events[0].args[2].ends_with(u"-retorno.xml"));
    EXPECT_EQ(sink_.events[0].args[3], u"conteúdo");
  }
  // Nothing was created, not even the log folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(GovUtilsLog, FailuresRaiseNoEventAndLeaveNothingBehind) {
  connect(sink_);
  // A plain file, used below as a parent under which no folder can be made.
  std::ofstream(dir_ / "arquivo") << "x";
  // A folder named like a log file, so writing to that name fails at the platform level.
  std::filesystem::create_directories(dir_ / "logs/pasta.xml");
  const std::u16string file = dir_.text() + u"arquivo";
  struct Case {
    std::u16string name, logFolder;
    std::u16string error; // the whole text, or with prefix its start
    bool prefix;
  } cases[] = {
      // The object's own messages arrive as they are, the empty placeholder included.
      {u"", u"", u"Diretório de log não pode ser criado ou está vazio: ", false},
      {u"", file + u"/sub", u"Diretório de log não pode ser criado ou está vazio: " + file + u"/sub", false},
      {u"../fora.xml", folder(), u"Nome de arquivo de log inválido: ../fora.xml", false},
      {u"sub/../../fora.xml", folder(), u"Nome de arquivo de log inválido: sub/../../fora.xml", false},
      {u"/tmp/fora.xml", folder(), u"Nome de arquivo de log inválido: /tmp/fora.xml", false},
      {std::u16string(u"a\0b.xml", 7), folder(), u"Nome de arquivo de log inválido: a", true},
      // A name that is a folder cannot be written: the platform's message.
      {u"pasta.xml", dir_.text() + u"logs", u"", true},
  };
  // Every case must fail with DISP_E_EXCEPTION and raise no event. The recorded events are never
  // cleared in the loop, so any single event fails all later cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.name + u" in " + c.logFolder));
    const Outcome outcome = call(u"Log", {u"x", u"s", u"", c.name, c.logFolder});
    EXPECT_EQ(outcome.hr, DISP_E_EXCEPTION);
    // Prefix cases cover the embedded NUL, which cuts the message off at that point, and platform
    // messages, whose text varies.
    if (c.prefix) {
      EXPECT_TRUE(!outcome.error.empty() && outcome.error.starts_with(c.error)) << utf8(outcome.error);
    } else {
      EXPECT_EQ(outcome.error, c.error);
    }
    EXPECT_TRUE(sink_.events.empty());
  }
  // No failing case created the log folder or wrote outside it.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "logs/dia"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "fora.xml"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "logs/fora.xml"));
}

TEST_F(GovUtilsLog, WorksWithoutASinkAndWhenTheHostsHandlerFails) {
  // With no sink connected, Log still writes its file.
  ASSERT_EQ(call(u"Log", {u"a", u"s", u"", u"sem.xml", folder()}).hr, S_OK);
  EXPECT_TRUE(std::filesystem::exists(utf8(folder() + u"/sem.xml")));
  // A sink that throws or returns a failure does not fail the Log call, and both events are still
  // delivered to it.
  for (RecordingSink::Mode mode : {RecordingSink::Mode::Throw, RecordingSink::Mode::ReturnFailure}) {
    RecordingSink failing(mode, IID_IGovUtilsEvents);
    connect(failing);
    EXPECT_EQ(call(u"Log", {u"b", u"s", u"", u"com.xml", folder()}).hr, S_OK);
    EXPECT_EQ(failing.events.size(), 2u);
    // Unadvised and the cookie reset before the next sink connects, because the point takes only
    // one sink.
    ASSERT_EQ(point_->Unadvise(cookie_), S_OK);
    cookie_ = 0;
  }
  // A second sink is refused: one host listens.
  connect(sink_);
  RecordingSink second(RecordingSink::Mode::Record, IID_IGovUtilsEvents);
  DWORD other = 0;
  // With one sink advised, a second is refused with CONNECT_E_CANNOTCONNECT.
  EXPECT_EQ(point_->Advise(&second, &other), CONNECT_E_CANNOTCONNECT);
}

} // namespace
