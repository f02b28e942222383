// The report printer: pipeline names, data sources consumed by every run that passes validation, the logo
// and the QR codes, the advanced parameters, the printer check and the four runs, against the fake printer
// system, a recording UI and a real CUPS queue; outputs checked with poppler and zbar.
#include "lib/reports/nvsPrintRB.h"

#include "lib/core/nvsFiles.h"
#include "lib/reports/nvsReportFunctions.h"
#include "platform/com/UiServices.h"
#include "platform/report/ReportError.h"
#include "platform/report/ReportTestKit.h"
#include "support/CupsTestServer.h"
#include "support/ExpectRaises.h"
#include "support/FakePrinterSystem.h"
#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace nvs {
namespace {

namespace fs = std::filesystem;
using platform::report::test::PdfInfo;
using platform::report::test::PdfText;
using platform::report::test::RunCommand;
using platform::report::test::Quote;
using platform::report::test::ZbarRead;
using test::ExpectRaises;

// Logo in ppimage1 and QR images in ppImage3 and ppImage4, then one detail band per Nota record
// with a subreport over Itens. The test at 1027 expects three images in the HTML img folder.
constexpr char kTemplate[] = R"(<report name="Nota" units="mm">
  <page paper="A4" marginLeft="10" marginTop="10" marginRight="10" marginBottom="10"/>
  <title height="34">
    <image name="ppimage1" left="0" top="0" width="20" height="20"/>
    <image name="ppImage3" left="30" top="0" width="30" height="30"/>
    <image name="ppImage4" left="70" top="0" width="30" height="30"/>
  </title>
  <detail height="8">
    <field pipeline="Nota" field="nNF" left="0" top="0" width="30" height="6"/>
    <field pipeline="Nota" field="xNome" left="40" top="0" width="60" height="6"/>
    <subreport name="srItens" pipeline="Itens" left="10">
      <detail height="6"><field pipeline="Itens" field="xProd" left="0" top="0" width="60" height="5"/></detail>
    </subreport>
  </detail>
</report>
)";

// Fields of three pipelines whose datasets share a name, and an image besides the logo only.
constexpr char kSameNamesTemplate[] = R"(<report name="Nomes">
  <page paper="A4"/>
  <title height="8">
    <image name="PPIMAGE1" left="0" top="0" width="5" height="5"/>
    <field pipeline="Itens" field="x" left="10" top="0" width="30" height="6"/>
    <field pipeline="itens1" field="x" left="50" top="0" width="30" height="6"/>
    <field pipeline="Itens2" field="x" left="90" top="0" width="30" height="6"/>
    <field pipeline="Nota10" field="x" left="130" top="0" width="30" height="6"/>
  </title>
</report>
)";

// Builds a dataset with the given fields at their default size and appends each row, setting
// values by position. A row shorter than the fields leaves the remaining values unset.
std::unique_ptr<DataSource> dataSource(const String& aName, const std::vector<String>& aFields,
                                       const std::vector<std::vector<String>>& aRows) {
  auto dataset = std::make_unique<StringDataset>(aName);
  for (const String& field : aFields)
    dataset->AddField(StringField(field));
  for (const auto& row : aRows) {
    dataset->Append();
    for (std::size_t i = 0; i < row.size(); ++i)
      dataset->SetValue(i, row[i]);
  }
  return std::make_unique<DataSource>(std::move(dataset));
}

// Two notes, each with its items linked by nNF.
DataSourceList notaComItens() {
  // Items are deliberately not grouped by note: 102 comes first. So only the nNF link keeps each
  // note with its own items, as the PDF order check at 1018 shows.
  DataSourceList list;
  list.push_back(dataSource(u"Nota", {u"nNF", u"xNome"}, {{u"101", u"Ana Souza"}, {u"102", u"Bia Lima"}}));
  list.push_back(dataSource(u"Itens", {u"nNF", u"xProd"},
                            {{u"102", u"Caderno"}, {u"101", u"Caneta azul"}, {u"101", u"Lápis"}}));
  // Makes Itens a detail of Nota, joined on nNF on both sides.
  list[1]->DataSet().SetMasterLink(list[0].get(), u"nNF", u"nNF");
  return list;
}

// Paths become the library's String through UTF-8.
String text(const fs::path& aPath) { return Utf8ToString(aPath.string()); }

// A UI that records what it was asked and answers as told.
class RecordingUi final : public platform::com::UiServices {
public:
  // Records each request and returns saveAnswer. An empty answer cancels the export, leaving
  // SalvarComo empty (1060).
  std::optional<std::u16string> chooseSaveFile(const platform::com::SaveFileRequest& aRequest) override {
    saveRequests.push_back(aRequest);
    return saveAnswer;
  }
  // Reads the document while the call is still running, because the file is gone once the preview
  // returns (1091).
  bool showPreview(const std::u16string&, const std::u16string& aDocumentFile) override {
    previewFile = StringToUtf8(aDocumentFile);
    previewed = test::ReadFileBytes(previewFile);
    return available;
  }
  // Always returns printerAnswer. The default-constructed choice makes Imprimir print nothing
  // (1108).
  platform::com::PrinterChoice choosePrinter(const std::u16string&, int32_t) override { return printerAnswer; }
  bool runDesigner(const std::u16string& aTemplateFile) override {
    designed.push_back(aTemplateFile);
    return available;
  }

  std::optional<std::u16string> saveAnswer;
  // False makes preview and designer report themselves unavailable.
  bool available = true;
  std::vector<platform::com::SaveFileRequest> saveRequests;
  platform::com::PrinterChoice printerAnswer;
  fs::path previewFile;
  Bytes previewed;
  std::vector<std::u16string> designed;
};

class PrintRB : public ::testing::Test {
protected:
  // Every test starts with report functions registered, the template written to the temporary
  // folder and a fresh pair of data sources loaded.
  PrintRB() {
    RegisterReportFunctions(ReportFunctionRegistry::Instance());
    test::WriteFileBytes(dir / "nota.xml", kTemplate);
    printer.SetArquivoRtm(text(dir / "nota.xml"));
    printer.SetDataSources(notaComItens());
  }
  // Removes the recording UI so later tests run without dialogs.
  ~PrintRB() override { platform::com::SetUiServices(nullptr); }

  std::shared_ptr<RecordingUi> installUi() {
    auto ui = std::make_shared<RecordingUi>();
    platform::com::SetUiServices(ui);
    return ui;
  }
  // Exports nothing (format 0) so that the report's settings after ApplyParams can be read.
  void prepareOnly() {
    // Format 0 exports nothing (983), yet the run still applies the parameters and page settings.
    printer.SetFormatoExportacao(0);
    printer.Exportar();
  }
  // Reads one page member of the loaded template and converts it from points to millimetres.
  double pageValue(double platform::report::PageSetup::*aMember) {
    return platform::report::fromPoints(printer.Report().Template->page.*aMember, platform::report::Units::Millimetres);
  }

  // Declared before printer, so printer is destroyed before the folder holding its template is
  // removed.
  test::TempDir dir;
  TnvsCustomGovPrint printer;
};

// Two names collide ignoring case, so suffixes are added. Itens stays; ITENS becomes ITENS1; the
// third Itens skips "Itens1", taken as ITENS1, and becomes Itens2; the second Nota9 becomes
// Nota10.
TEST_F(PrintRB, PipelinesTakeTheirDatasetNamesMadeUniqueIgnoringCase) {
  test::WriteFileBytes(dir / "nomes.xml", kSameNamesTemplate);
  printer.SetArquivoRtm(text(dir / "nomes.xml"));
  DataSourceList list;
  for (const char16_t* name : {u"Itens", u"ITENS", u"Itens", u"Nota9", u"Nota9"})
    list.push_back(dataSource(name, {u"x"}, {{String(u"valor de ") + name}}));
  printer.SetDataSources(std::move(list));

  // Snapshots PipelineNames inside the run, right after ApplyParams. Once the run ends they are
  // cleared (746).
  struct Capture : TnvsCustomGovPrint {
    void ApplyParams() override {
      TnvsCustomGovPrint::ApplyParams();
      names = PipelineNames();
    }
    std::vector<String> names;
  } capture;
  capture.SetArquivoRtm(printer.ArquivoRtm());
  // Moves the data sources out of the fixture's printer into the capturing one.
  capture.SetDataSources(std::move(printer.DataSources()));
  capture.SetFormatoExportacao(kExportText);
  capture.SetSalvarComo(text(dir / "nomes.txt"));
  capture.Exportar();

  EXPECT_EQ(capture.names, (std::vector<String>{u"Itens", u"ITENS1", u"Itens2", u"Nota9", u"Nota10"}));
  EXPECT_TRUE(capture.PipelineNames().empty());
  // Template pipelines are matched ignoring case. itens1 gets ITENS's value, Itens2 the third
  // dataset's and Nota10 the second Nota9's. The logo image PPIMAGE1 stays empty without a logo.
  EXPECT_EQ(test::ReadFileBytes(dir / "nomes.txt"),
            "\"valor de Itens\",\"valor de ITENS\",\"valor de Itens\",\"valor de Nota9\"\n");
}

// A run consumes the data sources once validation passes, even when the UI is unavailable. A
// missing template stops Imprimir, Visualizar and Exportar before that point, but not Editar.
TEST_F(PrintRB, EveryRunPastValidationConsumesTheDataSources) {
  auto ui = installUi();
  ui->available = false;
  const String noSources = u"A propriedade DataSources está vazia";
  const String noTemplate = u"Arquivo RTM \"" + text(dir / "falta.xml") + u"\" não foi encontrado.";
  struct Case {
    const char* run;
    bool templateExists;
    String message;
    bool consumed;
  };
  const Case cases[] = {
      {"Exportar", true, {}, true},
      {"Visualizar", true, u"Visualização de relatórios não disponível neste ambiente", true},
      {"Editar", true, u"Designer de relatórios não disponível neste ambiente", true},
      {"Imprimir", false, noTemplate, false},
      {"Visualizar", false, noTemplate, false},
      {"Exportar", false, noTemplate, false},
      {"Editar", false, noTemplate, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.run) + (c.templateExists ? " with" : " without") + " a template");
    printer.SetDataSources(notaComItens());
    printer.SetArquivoRtm(c.templateExists ? text(dir / "nota.xml") : text(dir / "falta.xml"));
    // Format 4 writes no file, so only nota.xml remains in the folder at 789.
    printer.SetFormatoExportacao(4);
    const std::map<std::string, void (TnvsPrintRB::*)()> runs = {{"Imprimir", &TnvsPrintRB::Imprimir},
                                                                  {"Visualizar", &TnvsPrintRB::Visualizar},
                                                                  {"Editar", &TnvsPrintRB::Editar},
                                                                  {"Exportar", &TnvsPrintRB::Exportar}};
    // Calls the run through a pointer to a member of the TnvsPrintRB base.
    auto run = [&] { (printer.*runs.at(c.run))(); };
    if (c.message.empty())
      run();
    else
      ExpectRaises(run, u"EnvsPrintRBException", c.message);
    EXPECT_EQ(printer.DataSources().empty(), c.consumed);
    if (c.consumed)
      ExpectRaises(run, u"EnvsPrintRBException", noSources);
  }
  EXPECT_EQ(test::ListFiles(dir.path()), std::vector<std::string>{"nota.xml"});
}

TEST_F(PrintRB, LogoIsLoadedByItsExtensionAndAMissingOneIsDropped) {
  const Bytes jpeg = test::MakeJpeg();
  struct Case {
    const char* file;
    Bytes content;
    bool pictured;  // the logo reaches the HTML's img folder
    bool fails;     // the logo message
  };
  const Case cases[] = {
      {"logo.png", test::MakePng(), true, false},
      {"logo.jpg", jpeg, true, false},
      {"logo.jpeg", jpeg.substr(0, 20), false, false},  // cut short: printed without it
      {"texto.png", "not a picture", false, false},
      {"LOGO.JPG", jpeg, true, false},                  // any other extension: told by its content
      {"logo.bmp", "not a picture", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test::TempDir out;
    test::WriteFileBytes(out / c.file, c.content);
    printer.SetDataSources(notaComItens());
    printer.SetLogotipoEmitente(text(out / c.file));
    printer.SetFormatoExportacao(kExportHtml);
    printer.SetSalvarComo(text(out / "nota.html"));
    if (c.fails) {
      ExpectRaises([&] { printer.Exportar(); }, u"EnvsPrintRBException",
                   u"Não foi possível encontrar o arquivo de logotipo da empresa: " + text(out / c.file));
      EXPECT_TRUE(printer.DataSources().empty());
      continue;
    }
    printer.Exportar();
    EXPECT_EQ(fs::exists(out / "img"), c.pictured);
    EXPECT_EQ(printer.LogotipoEmitente(), text(out / c.file));
  }

  // A logo file that does not exist is dropped: the name is cleared and the PDF still holds the
  // data.
  printer.SetDataSources(notaComItens());
  printer.SetLogotipoEmitente(text(dir / "sem-logo.png"));
  printer.SetFormatoExportacao(kExportPdf);
  printer.SetSalvarComo(text(dir / "nota.pdf"));
  printer.Exportar();
  EXPECT_TRUE(printer.LogotipoEmitente().empty());
  EXPECT_NE(PdfText(dir / "nota.pdf").find("Ana Souza"), std::string::npos);
}

// ParamsAvancados carries semicolon-separated pairs, trimmed and matched ignoring case. Only whole
// signed integers read ("-2", "+3", " 150"); "1.5", "1e2" and an 11-digit number leave the
// template's value. A paper name wins over width and height, e.g. A5 gives 148 x 210.
TEST_F(PrintRB, AdvancedParametersSetThePageOnlyWithValuesThatRead) {
  // The template: A4 (210 x 297 mm) with margins of 10 mm.
  struct Case {
    const char16_t* params;
    double width, height, marginLeft, marginTop;
    const char16_t* paperName;
  };
  const Case cases[] = {
      {u"PaperName=a4", 210, 297, 10, 10, u"A4"},
      {u"PaperName= OFICÍO ", 215.9, 355.6, 10, 10, u"Oficío"},
      {u"PaperName=executivo", 184.15, 266.7, 10, 10, u"Executivo"},
      {u"PaperName=Carta;MarginLeft=1.5;MarginTop=25", 215.9, 279.4, 10, 25, u"Carta"},
      {u"PaperWidth=100;PaperHeight= 150;MarginLeft=-2", 100, 150, -2, 10, u""},
      {u"PaperName=A5;PaperWidth=100;PaperHeight=150", 148, 210, 10, 10, u"A5"},
      {u"MarginTop=99999999999;MarginLeft=+3;PaperWidth=1e2", 210, 297, 3, 10, u""},
      {u"PaperName=Especial", 210, 297, 10, 10, u""},  // not built in, no printer named: ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.params));
    TnvsCustomGovPrint fresh;
    fresh.SetArquivoRtm(printer.ArquivoRtm());
    fresh.SetDataSources(notaComItens());
    fresh.SetParams(String(u"Barcode=\nParamsAvancados=") + c.params);
    fresh.SetFormatoExportacao(0);
    fresh.Exportar();
    const platform::report::PageSetup& page = fresh.Report().Template->page;
    auto mm = [](double aPoints) { return platform::report::fromPoints(aPoints, platform::report::Units::Millimetres); };
    EXPECT_NEAR(mm(page.width), c.width, 0.01);
    EXPECT_NEAR(mm(page.height), c.height, 0.01);
    EXPECT_NEAR(mm(page.marginLeft), c.marginLeft, 0.01);
    EXPECT_NEAR(mm(page.marginTop), c.marginTop, 0.01);
    EXPECT_NEAR(mm(page.marginRight), 10, 0.01);
    // Stays empty when the page comes from explicit sizes or the name is ignored.
    EXPECT_EQ(fresh.Report().PrinterSetup.PaperName, c.paperName);
  }
}

// Escritorio's papers include Legal under a localized name. Each spelling finds it, and the job's
// media is the name exactly as given.
TEST_F(PrintRB, APrintersOwnPaperIsLookedUpUnderAnyOfItsNames) {
  test::FakePrinterSystem system;
  system.addPrinter("Escritorio", test::OfficePapers());
  system.addPrinter("Etiquetas", {{"oe_label_4x6in", "", "Etiqueta", 10160, 15240}});
  system.setDefault("Escritorio");
  // Not a built-in name (the accent is elsewhere): the printer's localized name of Legal.
  for (const char16_t* paper : {u"Ofício", u"legal", u"NA_LEGAL_8.5X14IN"}) {
    printer.SetDataSources(notaComItens());
    printer.SetImpressora(u"Escritorio");
    printer.SetParams(String(u"ParamsAvancados=PaperName=") + paper);
    printer.Imprimir();
    ASSERT_FALSE(system.jobs().empty());
    EXPECT_EQ(system.jobs().back().settings.media, StringToUtf8(paper));
  }

  // Etiquetas has no such paper. Printing reports it under the printer's exception; the export
  // path raises the paper exception class with the same text.
  printer.SetDataSources(notaComItens());
  printer.SetImpressora(u"Etiquetas");
  printer.SetParams(u"ParamsAvancados=PaperName=Ofício");
  ExpectRaises([&] { printer.Imprimir(); }, u"EnvsPrintRBException",
               u"O papel \"Ofício\" não consta na configuração da impressora.");
  printer.SetDataSources(notaComItens());
  ExpectRaises([&] { prepareOnly(); }, u"EnvsPrintPaperNameException",
               u"O papel \"Ofício\" não consta na configuração da impressora.");
}

// Duplex maps to CUPS sides values. A built-in paper name is sent as its media code, e.g. Carta as
// na_letter_8.5x11in. Without a UI and an empty printer name, the system default Balcao is used.
TEST_F(PrintRB, PrintsThroughThePrinterSystemWithCopiesSidesAndPaper) {
  test::FakePrinterSystem system;
  system.addPrinter("Escritorio", test::OfficePapers());
  system.addPrinter("Balcao", test::OfficePapers());
  system.setDefault("Balcao");
  struct Case {
    const char16_t* printer;
    TnvsImprimirFrenteVerso duplex;
    const char16_t* params;
    std::string expectedPrinter, sides, media;
  };
  const Case cases[] = {
      {u"Escritorio", TnvsImprimirFrenteVerso::fvVertical, u"", "Escritorio", "two-sided-long-edge", ""},
      {u"Escritorio", TnvsImprimirFrenteVerso::fvHorizontal, u"ParamsAvancados=PaperName=Carta", "Escritorio",
       "two-sided-short-edge", "na_letter_8.5x11in"},
      {u"", TnvsImprimirFrenteVerso::fvNone, u"", "Balcao", "one-sided", ""},  // headless dialog: the default
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.printer) + " " + StringToUtf8(c.params));
    printer.SetDataSources(notaComItens());
    printer.SetImpressora(c.printer);
    printer.SetImprimirFrenteVerso(c.duplex);
    printer.SetQtdeCopias(3);
    printer.SetParams(c.params);
    printer.Imprimir();
    EXPECT_TRUE(printer.DataSources().empty());
    const auto job = system.jobs().back();
    EXPECT_EQ(job.printer, c.expectedPrinter);
    // Options must come in this order, with media only when a paper was named.
    const std::vector<std::pair<std::string, std::string>> options = {{"copies", "3"}, {"sides", c.sides}};
    auto expected = options;
    if (!c.media.empty())
      expected.emplace_back("media", c.media);
    EXPECT_EQ(job.options, expected);
    test::WriteFileBytes(dir / "job.pdf", job.pdf);
    EXPECT_NE(PdfText(dir / "job.pdf").find("Caneta azul"), std::string::npos);
  }
  EXPECT_EQ(system.jobs().size(), 3u);

  // Every failure after validation comes back as the printer's exception, with the message it had.
  system.refuseJobs("impressora sem papel");
  printer.SetDataSources(notaComItens());
  ExpectRaises([&] { printer.Imprimir(); }, u"EnvsPrintRBException", u"impressora sem papel");
  EXPECT_TRUE(printer.DataSources().empty());
}

// No printers are installed: printing fails and still consumes the data, while a text export
// works.
TEST_F(PrintRB, WithoutPrintersPrintingFailsButExportingDoesNot) {
  test::FakePrinterSystem none;
  printer.SetImpressora(u"Escritorio");
  ExpectRaises([&] { printer.Imprimir(); }, u"EnvsPrintRBException",
               u"Não há impressora instalada ou spooler de impressão está desativado.");
  EXPECT_TRUE(printer.DataSources().empty());
  printer.SetDataSources(notaComItens());
  printer.SetFormatoExportacao(kExportText);
  printer.SetSalvarComo(text(dir / "nota.txt"));
  printer.Exportar();
  EXPECT_TRUE(fs::exists(dir / "nota.txt"));
}

TEST_F(PrintRB, PrintFolderIsMadeAndTakesThePrintWhenNoPrinterIsNamed) {
  test::FakePrinterSystem system;
  system.addPrinter("Escritorio", test::OfficePapers());
  const fs::path folder = dir / "saida" / "notas";
  printer.SetParams(u"ParamsAvancados=MarginTop=5;DiretorioImpressao= " + text(folder) + u" ");
  printer.Imprimir();
  EXPECT_TRUE(system.jobs().empty());
  EXPECT_EQ(printer.Report().TextFileName, text(folder / "Report.pdf"));
  EXPECT_EQ(PdfInfo(folder / "Report.pdf")["Page size"], "595.276 x 841.89 pts (A4)");

  // A PDF name is used as it is; with a printer named the job goes to the printer.
  const String pdfName = text(dir / "outra" / "NOTA.PDF");
  // A name ending in .PDF, in any case, is taken as the file itself. With a printer named the job
  // goes to the printer, and the folder is never made.
  printer.SetParams(u"ParamsAvancados=DiretorioImpressao=" + pdfName);
  printer.SetDataSources(notaComItens());
  printer.SetImpressora(u"Escritorio");
  printer.Imprimir();
  EXPECT_EQ(printer.Report().TextFileName, pdfName);
  EXPECT_FALSE(fs::exists(dir / "outra"));
  EXPECT_EQ(system.jobs().size(), 1u);
}

// PDF and text write one file each, HTML also writes an img folder, and formats 0 and 4 write
// nothing. Missing folders in the target path are created.
TEST_F(PrintRB, ExportsPdfHtmlAndTextAndNothingForOtherFormats) {
  printer.SetParams(u"Barcode=https://nfe.example/qr?p=101\nBarcode2=chave 3514");
  struct Case {
    int16_t format;
    const char* file;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {kExportPdf, "pdf/a/nota.pdf", {"pdf/a/nota.pdf"}},
      {kExportHtml, "html/nota.html", {"html/img/", "html/nota.html"}},
      {kExportText, "txt/nota.txt", {"txt/nota.txt"}},
      {0, "zero/nota.pdf", {}},
      {4, "quatro/nota.pdf", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    test::TempDir out;
    printer.SetDataSources(notaComItens());
    printer.SetFormatoExportacao(c.format);
    printer.SetSalvarComo(text(out / c.file));
    printer.Exportar();
    EXPECT_TRUE(printer.DataSources().empty());
    std::vector<std::string> files = test::ListFiles(out.path());
    for (std::string& f : files)
      f = f.substr(0, f.find("img/") == std::string::npos ? f.size() : f.find("img/") + 4);
    files.erase(std::unique(files.begin(), files.end()), files.end());
    EXPECT_EQ(files, c.files);
  }
}

// The default format is PDF (1151). Page 1 is rendered at 150 dpi to page-1.png, and zbar must
// find both QR texts.
TEST_F(PrintRB, ExportedOutputsHoldTheDataTheLogoAndBothQrCodes) {
  printer.SetParams(u"Barcode=https://nfe.example/qr?p=101\nBarcode2=chave 3514");
  test::WriteFileBytes(dir / "logo.png", test::MakePng());
  printer.SetLogotipoEmitente(text(dir / "logo.png"));
  printer.SetSalvarComo(text(dir / "nota.pdf"));
  printer.Exportar();
  RunCommand("pdftoppm -r 150 -png " + Quote(dir / "nota.pdf") + " " + Quote(dir / "page"));
  const std::string symbols = ZbarRead(dir / "page-1.png");
  EXPECT_NE(symbols.find("QR-Code:https://nfe.example/qr?p=101"), std::string::npos) << symbols;
  EXPECT_NE(symbols.find("QR-Code:chave 3514"), std::string::npos) << symbols;
  // Each note is followed by its own items only.
  const std::string pdfText = PdfText(dir / "nota.pdf");
  // Lápis belongs to 101 and must come before Bia. Caderno belongs to 102 and must come after her,
  // though it is first in Itens.
  const std::size_t ana = pdfText.find("Ana Souza"), bia = pdfText.find("Bia Lima");
  ASSERT_LT(ana, bia);
  EXPECT_LT(pdfText.find("Lápis"), bia);
  EXPECT_GT(pdfText.find("Caderno"), bia);

  printer.SetDataSources(notaComItens());
  printer.SetFormatoExportacao(kExportHtml);
  printer.SetSalvarComo(text(dir / "html" / "nota.html"));
  printer.Exportar();
  EXPECT_EQ(test::ListFiles(dir / "html" / "img").size(), 3u);  // the logo and two QR codes
  EXPECT_NE(test::ReadFileBytes(dir / "html" / "nota.html").find("Bia Lima"), std::string::npos);

  printer.SetDataSources(notaComItens());
  printer.SetFormatoExportacao(kExportText);
  printer.SetSalvarComo(text(dir / "nota.txt"));
  printer.Exportar();
  // Master fields are quoted and comma-separated on one line, and each item follows on a line of
  // its own.
  EXPECT_EQ(test::ReadFileBytes(dir / "nota.txt"),
            "\"101\",\"Ana Souza\"\n\"Caneta azul\"\n\"Lápis\"\n\"102\",\"Bia Lima\"\n\"Caderno\"\n");
}

TEST_F(PrintRB, QrCodesNeedTheirImageAndATextThatFits) {
  // 8000 characters do not fit a QR code. The run fails before any output and still consumes the
  // data.
  printer.SetParams(u"Barcode2=" + String(8000, u'x'));
  printer.SetFormatoExportacao(0);
  ExpectRaises([&] { printer.Exportar(); }, u"EnvsPrintRBException",
               u"Não foi possível gerar o QR Code: texto muito longo");
  EXPECT_TRUE(printer.DataSources().empty());

  // The names template has no ppImage3: its Barcode is ignored.
  test::WriteFileBytes(dir / "nomes.xml", kSameNamesTemplate);
  printer.SetArquivoRtm(text(dir / "nomes.xml"));
  printer.SetDataSources(notaComItens());
  printer.SetParams(u"Barcode=123");
  printer.SetFormatoExportacao(kExportText);
  printer.SetSalvarComo(text(dir / "nomes.txt"));
  printer.Exportar();
  EXPECT_TRUE(fs::exists(dir / "nomes.txt"));
}

TEST_F(PrintRB, SaveDialogNamesTheExportOrCancelsIt) {
  auto ui = installUi();
  printer.SetFormatoExportacao(kExportHtml);
  printer.Exportar();
  EXPECT_TRUE(printer.SalvarComo().empty());
  printer.SetDataSources(notaComItens());
  ui->saveAnswer = text(dir / "escolhido" / "relatorio.dat");
  printer.Exportar();
  ASSERT_EQ(ui->saveRequests.size(), 2u);
  String appFolder = ApplicationFolder();
  AddTrailingBackslash(appFolder);
  EXPECT_EQ(ui->saveRequests[0].initialFolder, appFolder);
  EXPECT_EQ(ui->saveRequests[0].filter, u"*.html|*.html");
  EXPECT_EQ(ui->saveRequests[0].defaultExtension, u".html");
  EXPECT_EQ(printer.SalvarComo(), text(dir / "escolhido" / "relatorio.html"));
  EXPECT_TRUE(fs::exists(dir / "escolhido" / "relatorio.html"));

  // A name without a folder is written in the current folder, and no folder is made for it.
  const fs::path before = fs::current_path();
  // A bare name goes to the current folder without the dialog, which is still asked only twice.
  fs::current_path(dir.path());
  printer.SetDataSources(notaComItens());
  printer.SetFormatoExportacao(kExportText);
  printer.SetSalvarComo(u"solto.txt");
  printer.Exportar();
  fs::current_path(before);
  EXPECT_TRUE(fs::exists(dir / "solto.txt"));
  EXPECT_EQ(ui->saveRequests.size(), 2u);
}

// Preview keeps the copies set and renders to a temporary PDF that is deleted afterwards. The
// designer forces one copy and no duplex, and gets the template's path.
TEST_F(PrintRB, PreviewAndDesignerGoThroughTheUiWithCopiesForcedForTheDesigner) {
  auto ui = installUi();
  printer.SetQtdeCopias(4);
  printer.SetImprimirFrenteVerso(TnvsImprimirFrenteVerso::fvVertical);
  printer.Visualizar();
  EXPECT_EQ(ui->previewed.substr(0, 5), "%PDF-");
  EXPECT_FALSE(fs::exists(ui->previewFile));
  EXPECT_EQ(printer.Report().PrinterSetup.Copies, 4);
  EXPECT_EQ(printer.Report().DeviceType, u"Screen");

  printer.SetDataSources(notaComItens());
  printer.Editar();
  EXPECT_EQ(ui->designed, std::vector<std::u16string>{printer.ArquivoRtm()});
  EXPECT_EQ(printer.Report().PrinterSetup.Copies, 1);
  EXPECT_EQ(printer.Report().PrinterSetup.Duplex, TnvsImprimirFrenteVerso::fvNone);
  EXPECT_TRUE(printer.DataSources().empty());
}

// With the UI installed, the default answer prints nothing but consumes the data. An answer naming
// Balcao and 2 copies sends exactly that job.
TEST_F(PrintRB, ThePrintDialogChoosesThePrinterAndCopiesOrCancels) {
  test::FakePrinterSystem system;
  system.addPrinter("Escritorio", test::OfficePapers());
  system.addPrinter("Balcao", test::OfficePapers());
  auto ui = installUi();
  printer.Imprimir();
  EXPECT_TRUE(system.jobs().empty());
  EXPECT_TRUE(printer.DataSources().empty());

  ui->printerAnswer = {true, u"Balcao", 2};
  printer.SetDataSources(notaComItens());
  printer.Imprimir();
  ASSERT_EQ(system.jobs().size(), 1u);
  EXPECT_EQ(system.jobs()[0].printer, "Balcao");
  EXPECT_EQ(system.jobs()[0].settings.copies, 2);
}

TEST_F(PrintRB, AnotherDesignersTemplateIsRefusedAndPrintingReportsItAsItsOwn) {
  test::FakePrinterSystem system;
  system.addPrinter("Escritorio", test::OfficePapers());
  // A binary template of another designer. Exporting raises ReportError as is, while printing
  // wraps it in the printer's exception naming the file, and no job is sent.
  test::WriteFileBytes(dir / "antigo.rtm", "TPF0\x0bTppReport\x08ppReport1");
  printer.SetArquivoRtm(text(dir / "antigo.rtm"));
  printer.SetFormatoExportacao(0);
  EXPECT_THROW(printer.Exportar(), platform::report::ReportError);
  EXPECT_TRUE(printer.DataSources().empty());
  printer.SetDataSources(notaComItens());
  try {
    printer.Imprimir();
    ADD_FAILURE() << "nothing raised";
  } catch (const EnvsPrintRBException& e) {
    EXPECT_NE(e.Message().find(u"antigo.rtm"), String::npos) << StringToUtf8(e.Message());
  }
  EXPECT_TRUE(system.jobs().empty());
}

// A run never fires the stored handlers; only DoAfterCarregarDados and DoFinished do. A fresh
// printer defaults to PDF, one copy and no duplex.
TEST_F(PrintRB, StoredTextsAndHandlersAreKeptAndNeverFiredByARun) {
  int fired = 0;
  printer.SetXML(u"<NFe/>");
  printer.SetOnAfterCarregarDados([&](TnvsPrintRB&) { ++fired; });
  printer.SetOnFinished([&](TnvsPrintRB&) { ++fired; });
  prepareOnly();
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(printer.XML(), u"<NFe/>");
  printer.DoAfterCarregarDados();
  printer.DoFinished();
  EXPECT_EQ(fired, 2);
  EXPECT_EQ(printer.FormatoExportacao(), 0);
  TnvsPrintRB fresh;
  EXPECT_EQ(fresh.FormatoExportacao(), kExportPdf);
  EXPECT_EQ(fresh.QtdeCopias(), 1);
  EXPECT_EQ(fresh.ImprimirFrenteVerso(), TnvsImprimirFrenteVerso::fvNone);
}

// A real CUPS queue: after the queue goes idle the output must hold the items. The queue knows
// Legal but not Tabloide.
TEST(PrintRBCups, PrintsToARealQueueOnItsPaper) {
  RegisterReportFunctions(ReportFunctionRegistry::Instance());
  test::CupsTestServer server;
  test::TempDir dir;
  test::WriteFileBytes(dir / "nota.xml", kTemplate);
  TnvsCustomGovPrint printer;
  printer.SetArquivoRtm(text(dir / "nota.xml"));
  printer.SetDataSources(notaComItens());
  printer.SetImpressora(Utf8ToString(test::CupsTestServer::kQueue));
  printer.SetParams(u"ParamsAvancados=PaperName=Legal");
  printer.Imprimir();
  ASSERT_TRUE(server.waitForIdleQueue()) << server.log();
  ASSERT_TRUE(fs::exists(server.output())) << server.log();
  EXPECT_NE(PdfText(server.output()).find("Caneta azul"), std::string::npos) << server.log();

  printer.SetDataSources(notaComItens());
  printer.SetParams(u"ParamsAvancados=PaperName=Tabloide");
  ExpectRaises([&] { printer.Imprimir(); }, u"EnvsPrintRBException",
               u"O papel \"Tabloide\" não consta na configuração da impressora.");
}

} // namespace
} // namespace nvs
