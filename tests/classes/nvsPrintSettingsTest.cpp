// PrintSettings through IDispatch by name: defaults, round trips onto the report printer, the export format
// and duplex passed unchecked, the data sources as JSON (replaced, refused, consumed), and runs of the printer
// set up through this object alone.
#include "SettingsTestKit.h"

#include "lib/reports/nvsDataSourcesJson.h"
#include "support/FakePrinterSystem.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace nvs {
namespace {

using test::IntArg;
using test::Late;
using test::SettingsOwner;
using test::TextArg;
using test::u8;

// Builds one JSON field object with a fixed Size of 20 and Type string. The name and value are
// pasted in without escaping, so callers pass only text without quotes or backslashes. For
// example, field(u"x", u"") gives {"Name":"x","Value":"","Size":20,"Type":"string"}.
String field(const char16_t* aName, const char16_t* aValue) {
  return String(u"{\"Name\":\"") + aName + u"\",\"Value\":\"" + aValue + u"\",\"Size\":20,\"Type\":\"string\"}";
}

// Two items, each record's fields in the order asked.
String items(bool aCodigoFirst) {
  // Each record is a JSON array of its two field objects, and aCodigoFirst decides their order.
  // The round-trip test needs both orders because a read gives the fields back reversed.
  const auto record = [&](const char16_t* aCodigo, const char16_t* aDescricao) {
    const String codigo = field(u"Codigo", aCodigo);
    const String descricao = field(u"Descricao", aDescricao);
    return u"[" + (aCodigoFirst ? codigo + u"," + descricao : descricao + u"," + codigo) + u"]";
  };
  // The second item's description holds a non-ASCII letter, which the export test looks for in the
  // HTML and text outputs.
  return u"[{\"Name\":\"Itens\",\"Items\":[" + record(u"1", u"Caneta azul") + u"," + record(u"2", u"Lápis") +
         u"]}]";
}

// Two notes, each with its item as a detail dataset after its fields; the fields of both datasets in the
// order written or reversed.
String noteWithItems(bool aReversed) {
  // Joins two JSON fragments with a comma, swapped when aReversed. It serves both the master's
  // fields and the detail's fields, so one flag reverses both levels.
  const auto pair = [&](const String& aFirst, const String& aSecond) {
    return aReversed ? aSecond + u"," + aFirst : aFirst + u"," + aSecond;
  };
  const auto record = [&](const char16_t* aNumber, const char16_t* aName, const char16_t* aProduct) {
    // The nested dataset Det names nNF as both its index and its master field. Its single row
    // repeats the master's nNF value, which is what ties the row to its note.
    const String detail = u"{\"Name\":\"Det\",\"Type\":\"dataset\",\"IndexFieldNames\":\"nNF\","
                          u"\"MasterFields\":\"nNF\",\"Items\":[[" +
                          pair(field(u"nNF", aNumber), field(u"xProd", aProduct)) + u"]]}";
    // The detail object always comes after the master's two fields, whatever aReversed says. Only
    // the order inside each pair changes.
    return u"[" + pair(field(u"nNF", aNumber), field(u"xNome", aName)) + u"," + detail + u"]";
  };
  // Two notes, numbered 1 and 2, each with one detail row.
  return u"[{\"Name\":\"NF\",\"Items\":[" + record(u"1", u"Ana", u"Caneta") + u"," +
         record(u"2", u"Bia", u"Borracha") + u"]}]";
}

// A template on A4 in millimetres whose detail band prints Descricao from the pipeline Itens once
// per record. The pipeline name must match the dataset name that items() builds.
const char kItemsTemplate[] = R"(<report name="Itens" units="mm"><page paper="A4"/>
  <detail height="8"><field left="0" top="0" width="150" height="6" pipeline="Itens" field="Descricao"/></detail>
</report>)";

// Each test gets a fresh temporary directory, an owner holding a new printer with its settings
// objects, and a late-bound wrapper over that owner's PrintSettings.
class PrintSettings : public ::testing::Test {
protected:
  // Writes a text property by name. On failure it records the property and the error description
  // but lets the test go on. It returns the text so a caller can keep it for later comparisons.
  String put(const char16_t* aName, const String& aText) {
    EXPECT_EQ(settings_.put(aName, TextArg(aText)), S_OK) << u8(aName) << ": " << u8(settings_.description());
    return aText;
  }
  // A template of two items' descriptions and the items to fill it.
  void setUpItemsReport() {
    // The template file is written before RTMFile names it. The export and print tests call this
    // once per case, because every run consumes the data sources.
    test::WriteFileBytes(dir_ / "itens.xml", kItemsTemplate);
    put(u"RTMFile", Utf8ToString((dir_ / "itens.xml").string()));
    put(u"DataSources", items(false));
  }

  test::TempDir dir_;
  // Members are initialised in declaration order, so owner_ must stay before printer_ and
  // settings_, which both read from it.
  SettingsOwner owner_;
  TnvsCustomGovPrint& printer_ = *owner_.print;
  Late settings_{owner_.printSettings.get()};
};

TEST_F(PrintSettings, ANewObjectReadsTheDefaultsOfANewPrinter) {
  // Every text property of a new object reads as an empty string.
  for (const char16_t* name : {u"RTMFile", u"PrinterName", u"SaveAs", u"XML", u"Params", u"DataSources", u"Logo"}) {
    SCOPED_TRACE(u8(name));
    EXPECT_EQ(settings_.text(name), u"");
  }
  EXPECT_EQ(settings_.integer(u"Copies"), 1);
  EXPECT_EQ(settings_.integer(u"ReportFormat"), 1);
  EXPECT_EQ(settings_.integer(u"ReportDuplex"), 0);
  // These checks pin the DISPIDs, so a renumbering fails here.
  EXPECT_EQ(settings_.idOf(u"RTMFile"), 201);
  EXPECT_EQ(settings_.idOf(u"Copies"), 206);
  EXPECT_EQ(settings_.idOf(u"ReportDuplex"), 210);
}

// Each property is paired with a getter that reads the matching field straight off the printer.
TEST_F(PrintSettings, TextsReachThePrinterUnchanged) {
  // Both kinds of line break, a NUL and characters outside cp1252 pass as written; writing twice works.
  test::ExpectTextsReachTheEngine(
      settings_,
      {{u"RTMFile", [&] { return printer_.ArquivoRtm(); }},
       {u"PrinterName", [&] { return printer_.Impressora(); }},
       {u"SaveAs", [&] { return printer_.SalvarComo(); }},
       {u"XML", [&] { return printer_.XML(); }},
       {u"Params", [&] { return printer_.Params(); }},
       {u"Logo", [&] { return printer_.LogotipoEmitente(); }}},
      {u"\r\nBarcode=ção\r\nParamsAvancados=PaperName=A4\n\u20AC" + String(1, u'\0'), u"/relatórios/b.xml"});
}

// Copies is stored as given, even at 0 or -1.
TEST_F(PrintSettings, NumbersPassUncheckedAndOnlyAFormatThePrinterCannotHoldIsRefused) {
  for (const int32_t copies : {3, 0, -1}) {
    ASSERT_EQ(settings_.put(u"Copies", IntArg(copies)), S_OK);
    EXPECT_EQ(printer_.QtdeCopias(), copies);
    EXPECT_EQ(settings_.integer(u"Copies"), copies);
  }
  // ReportFormat accepts any value from -32768 to 32767. The list ends with 1, so the refusal loop
  // below can expect 1 as the value that stays.
  for (const int32_t format : {3, 2, 0, 4, -1, 32767, -32768, 1}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(settings_.put(u"ReportFormat", IntArg(format)), S_OK);
    EXPECT_EQ(printer_.FormatoExportacao(), format);
    EXPECT_EQ(settings_.integer(u"ReportFormat"), format);
  }
  // Each of these values lies just outside the signed 16-bit range or far beyond it. Each is
  // refused with DISP_E_EXCEPTION and a message naming the value.
  for (const int32_t format : {32768, -32769, 65537}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(settings_.put(u"ReportFormat", IntArg(format)), DISP_E_EXCEPTION);
    EXPECT_EQ(settings_.description(), u"Valor inválido para ReportFormat: " + IntToStr(format));
    EXPECT_EQ(settings_.integer(u"ReportFormat"), 1) << "the previous value stays";
  }
  // Any duplex value is accepted and read back as written, including 7 and -1.
  for (const int32_t duplex : {1, 2, 7, -1, 0}) {
    SCOPED_TRACE(duplex);
    ASSERT_EQ(settings_.put(u"ReportDuplex", IntArg(duplex)), S_OK);
    EXPECT_EQ(static_cast<int32_t>(printer_.ImprimirFrenteVerso()), duplex);
    EXPECT_EQ(settings_.integer(u"ReportDuplex"), duplex);
  }
}

TEST_F(PrintSettings, DataSourcesReadBackAsTheJsonOfWhatTheWriteBuilt) {
  struct Case {
    const char16_t* what;
    String written, readBack;
  } cases[] = {
      // Fields (and details) come back last to first, so a second round trip gives the first text.
      {u"flat", items(false), items(true)},
      {u"master-detail", noteWithItems(false), noteWithItems(true)},
      {u"a dataset without rows", u"[{\"Name\":\"Vazio\",\"Items\":[[" + field(u"x", u"") + u"]]}]",
       u"[{\"Name\":\"Vazio\",\"Items\":[[" + field(u"x", u"") + u"]]}]"},
      {u"empty", u"", u""},
  };
  // Each case writes, reads twice to show a read consumes nothing, then writes the read-back text
  // and expects the original. Two reversals restore the first order.
  for (const Case& c : cases) {
    SCOPED_TRACE(u8(c.what));
    put(u"DataSources", c.written);
    EXPECT_EQ(settings_.text(u"DataSources"), c.readBack);
    EXPECT_EQ(settings_.text(u"DataSources"), c.readBack) << "a read leaves the data as it was";
    put(u"DataSources", c.readBack);
    EXPECT_EQ(settings_.text(u"DataSources"), c.written);
  }
  // A master-detail write leaves two data sources on the printer, and the second one's dataset
  // takes the first as its master source.
  put(u"DataSources", noteWithItems(false));
  EXPECT_EQ(printer_.DataSources().size(), 2u);
  EXPECT_EQ(printer_.DataSources()[1]->DataSet().MasterSource(), printer_.DataSources()[0].get());
}

TEST_F(PrintSettings, ATextThatDoesNotReadIsRefusedUnchangedAndTheEarlierDataSourcesStay) {
  const String earlier = put(u"DataSources", items(true));
  const StringDataset* earlierSet = &printer_.DataSources()[0]->DataSet();
  // The refused texts are: broken JSON, a dataset name with a space, a field name with a hyphen, a
  // dataset without records, and an element that is not an object.
  for (const String& bad : {String(u"{"), String(u"[{\"Name\":\"Itens 1\",\"Items\":[[") + field(u"a", u"1") + u"]]}]",
                            String(u"[{\"Name\":\"Itens\",\"Items\":[[") + field(u"nome-com-traço", u"1") + u"]]}]",
                            String(u"[{\"Name\":\"Itens\",\"Items\":[]}]"), String(u"[1]")}) {
    SCOPED_TRACE(u8(bad));
    String expected;
    // The expected message comes from the parser itself, so this test follows any change to its
    // wording. The ASSERT below fails if the parser accepts the text.
    try {
      (void)JsonToDataSources(bad);
    } catch (const Exception& e) {
      expected = e.Message();
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(settings_.put(u"DataSources", TextArg(bad)), DISP_E_EXCEPTION);
    EXPECT_EQ(settings_.description(), expected);
    ASSERT_EQ(printer_.DataSources().size(), 1u);
    // The very same dataset object survives, not an equal rebuilt one.
    EXPECT_EQ(&printer_.DataSources()[0]->DataSet(), earlierSet);
  }
  // items(true) was written, so the read gives the fields back reversed as items(false).
  EXPECT_EQ(settings_.text(u"DataSources"), items(false));
}

// Format 1 writes a PDF, 2 and 3 write files containing the item text, and 0 and 4 write nothing
// at the SaveAs path.
TEST_F(PrintSettings, AnExportRunsInTheFormatSetAndConsumesTheDataSources) {
  struct Case {
    int32_t format;
    const char* file;
    const char* holds; // nullptr: nothing is written
  } cases[] = {
      {1, "itens.pdf", "%PDF-"},      {2, "itens.html", "Caneta azul"}, {3, "itens.txt", "Caneta azul"},
      {0, "itens0.out", nullptr},     {4, "itens4.out", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // The report is set up again in every case, because the previous run emptied the data sources.
    setUpItemsReport();
    put(u"SaveAs", Utf8ToString((dir_ / c.file).string()));
    ASSERT_EQ(settings_.put(u"ReportFormat", IntArg(c.format)), S_OK);
    printer_.Exportar();
    EXPECT_EQ(settings_.text(u"DataSources"), u"") << "a run consumes them";
    if (!c.holds) {
      EXPECT_FALSE(std::filesystem::exists(dir_ / c.file));
      continue;
    }
    const Bytes written = test::ReadFileBytes(dir_ / c.file);
    EXPECT_NE(written.find(c.holds), Bytes::npos) << written.substr(0, 200);
    // For every format except 1, the bytes must also contain the second item's non-ASCII
    // description.
    if (c.format != 1) {
      EXPECT_NE(written.find("Lápis"), Bytes::npos);
    }
  }
}

// RTMFile names a file that was never written, so Exportar throws. The data sources stay and read
// back in reversed order.
TEST_F(PrintSettings, ARunThatFailsItsChecksLeavesTheDataSourcesForTheNext) {
  put(u"DataSources", items(false));
  put(u"RTMFile", Utf8ToString((dir_ / "nenhum.xml").string()));
  EXPECT_ANY_THROW(printer_.Exportar());
  EXPECT_EQ(settings_.text(u"DataSources"), items(true));
}

// The fake print system has one printer. Duplex 1 maps to long-edge printing and 2 to short-edge
// printing, while 7 and 0 both print one-sided.
TEST_F(PrintSettings, APrintGoesToThePrinterNamedWithTheCopiesAndSidesSet) {
  test::FakePrinterSystem printers;
  printers.addPrinter("Escritorio", test::OfficePapers());
  struct Case {
    int32_t copies, duplex;
    platform::print::Sides sides;
  } cases[] = {
      {2, 1, platform::print::Sides::TwoSidedLongEdge},
      {1, 2, platform::print::Sides::TwoSidedShortEdge},
      {3, 7, platform::print::Sides::OneSided},
      {1, 0, platform::print::Sides::OneSided},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duplex);
    setUpItemsReport();
    put(u"PrinterName", u"Escritorio");
    ASSERT_EQ(settings_.put(u"Copies", IntArg(c.copies)), S_OK);
    ASSERT_EQ(settings_.put(u"ReportDuplex", IntArg(c.duplex)), S_OK);
    printer_.Imprimir();
    ASSERT_FALSE(printers.jobs().empty());
    // Only the newest job is checked. The count at the end shows each case queued exactly one job.
    const test::FakePrinterSystem::Job job = printers.jobs().back();
    EXPECT_EQ(job.printer, "Escritorio");
    EXPECT_EQ(job.settings.copies, c.copies);
    EXPECT_EQ(job.settings.sides, c.sides);
    EXPECT_EQ(settings_.text(u"DataSources"), u"");
  }
  EXPECT_EQ(printers.jobs().size(), 4u);
}

} // namespace
} // namespace nvs
