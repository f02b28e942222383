// The report printer's runs: data sources turned into the engine's pipelines, the template loaded with its
// logo and QR codes, the advanced parameters applied, then print, preview, designer or export.
#include "lib/reports/nvsPrintRB.h"

#include "lib/core/nvsCodecs.h"
#include "lib/core/nvsFiles.h"
#include "lib/core/nvsShellUtils.h"
#include "lib/reports/nvsReportFunctions.h"
#include "platform/com/UiServices.h"
#include "platform/print/PrinterSystem.h"
#include "platform/report/HtmlWriter.h"
#include "platform/report/ReportOutput.h"
#include "platform/report/TextWriter.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace nvs {

namespace report = platform::report;
namespace print = platform::print;
namespace fs = std::filesystem;

namespace {

// Messages raised to the caller; the ones with %s are filled by CreateFmt with the template file,
// logo file or paper name.
constexpr char16_t kNoDataSources[] = u"A propriedade DataSources está vazia";
constexpr char16_t kTemplateMissing[] = u"Arquivo RTM \"%s\" não foi encontrado.";
constexpr char16_t kLogoMissing[] = u"Não foi possível encontrar o arquivo de logotipo da empresa: %s";
constexpr char16_t kPaperMissing[] = u"O papel \"%s\" não consta na configuração da impressora.";
constexpr char16_t kNoPrinter[] = u"Não há impressora instalada ou spooler de impressão está desativado.";
constexpr char16_t kNoPreview[] = u"Visualização de relatórios não disponível neste ambiente";
constexpr char16_t kNoDesigner[] = u"Designer de relatórios não disponível neste ambiente";

// File names are handed to std::filesystem as UTF-8.
fs::path toPath(StringView aName) { return fs::path(StringToUtf8(aName)); }

/// The papers a template may be set to by name, with the name a printer knows each by.
struct BuiltInPaper {
  const char16_t* name;
  double widthMm, heightMm;
  const char* media;
};
// Sizes are in millimetres; the media text is what printOnPrinter sends in a print job when the
// setup's paper is one of these names.
constexpr BuiltInPaper kBuiltInPapers[] = {
    {u"Carta", 215.9, 279.4, "na_letter_8.5x11in"},
    {u"Oficío", 215.9, 355.6, "na_legal_8.5x14in"},
    {u"Executivo", 184.15, 266.7, "na_executive_7.25x10.5in"},
    {u"A3", 297, 420, "iso_a3_297x420mm"},
    {u"A4", 210, 297, "iso_a4_210x297mm"},
    {u"A5", 148, 210, "iso_a5_148x210mm"},
};

// A linear, case-insensitive search (both sides go through AnsiUpperCase), so "a4" finds "A4"; an
// empty or unknown name gives null.
const BuiltInPaper* findBuiltInPaper(StringView aName) {
  for (const BuiltInPaper& paper : kBuiltInPapers) {
    if (AnsiUpperCase(paper.name) == AnsiUpperCase(aName))
      return &paper;
  }
  return nullptr;
}

/// A whole number as the advanced parameters write them: leading blanks, an optional sign, decimal digits,
/// within 32 bits. None for anything else.
std::optional<int32_t> readWholeNumber(StringView aText) {
  std::size_t i = 0;
  while (i < aText.size() && aText[i] == u' ')
    ++i;
  bool negative = false;
  if (i < aText.size() && (aText[i] == u'-' || aText[i] == u'+'))
    negative = aText[i++] == u'-';
  // Nothing left after the blanks and the sign, as in "" or "  -", is no number.
  if (i == aText.size())
    return std::nullopt;
  int64_t value = 0;
  for (; i < aText.size(); ++i) {
    if (aText[i] < u'0' || aText[i] > u'9')
      return std::nullopt;
    value = value * 10 + (aText[i] - u'0');
    // The bound is one above INT32_MAX so that "-2147483648" can pass here; after the sign is
    // applied, "2147483648" is caught by the check below.
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1)
      return std::nullopt;
  }
  value = negative ? -value : value;
  if (value > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(value);
}

/// The extension of a file name, dot included; empty when its last part has no dot.
String extensionOf(StringView aName) {
  // Only '/' counts as a folder separator: for "dir.v/file" the dot comes before the slash, so
  // there is no extension.
  const std::size_t dot = aName.find_last_of(u'.');
  const std::size_t slash = aName.find_last_of(u'/');
  if (dot == StringView::npos || (slash != StringView::npos && dot < slash))
    return {};
  return String(aName.substr(dot));
}

String changeExtension(StringView aName, StringView aExtension) {
  // Replaces the extension, or appends one when there is none: "out.txt" with ".pdf" gives
  // "out.pdf", and "out" gives "out.pdf".
  return String(aName.substr(0, aName.size() - extensionOf(aName).size())) + String(aExtension);
}

/// Makes the folder of a file about to be written. A name without a folder part is in the current folder.
void makeFolderOf(StringView aFileName) {
  const fs::path folder = toPath(aFileName).parent_path();
  // A bare file name has an empty parent path, and nothing is created for it.
  if (!folder.empty())
    fs::create_directories(folder);
}

/// The next name a taken pipeline name tries: a final digit counts up, anything else gets "1" appended.
String nextPipelineName(String aName) {
  if (!aName.empty() && aName.back() >= u'0' && aName.back() <= u'9') {
    // Only the last character is counted, so "Item9" becomes "Item10" (9 + 1 written as two
    // digits) and "Item10" becomes "Item11".
    const int digit = aName.back() - u'0';
    aName.pop_back();
    return aName + IntToStr(digit + 1);
  }
  return aName + u"1";
}

std::vector<String> splitFields(StringView aList) {
  std::vector<String> names;
  std::size_t start = 0;
  // Splits on ';', trims each part and drops empty ones: "A; B;;C" gives A, B, C. An empty list
  // gives no names.
  while (start <= aList.size() && !aList.empty()) {
    const std::size_t end = std::min(aList.find(u';', start), aList.size());
    if (String name = Trim(aList.substr(start, end - start)); !name.empty())
      names.push_back(std::move(name));
    start = end + 1;
  }
  return names;
}

/// The engine's values and the report functions' values, each way.
ReportValue toReportValue(const report::Value& aValue) {
  switch (aValue.kind) {
  case report::Value::Kind::Text: return ReportValue::FromText(aValue.text);
  case report::Value::Kind::Boolean: return ReportValue::FromBoolean(aValue.number != 0);
  case report::Value::Kind::DateTime: return ReportValue::FromDateTime(TDateTime{aValue.number});
  case report::Value::Kind::Number: break;
  }
  // A whole number of magnitude below 9e15 is exact in both double and int64, so 3.0 becomes
  // Integer 3. Anything else is stored as Currency scaled by 10000, so 2.5 becomes 25000, rounded
  // to four decimals.
  if (std::trunc(aValue.number) == aValue.number && std::fabs(aValue.number) < 9e15)
    return ReportValue::FromInteger(static_cast<int64_t>(aValue.number));
  return ReportValue::FromCurrency(Currency{static_cast<int64_t>(std::llround(aValue.number * 10000))});
}

report::Value fromReportValue(const ReportValue& aValue) {
  switch (aValue.kind()) {
  case ReportValue::Kind::Text: return report::Value::Text(aValue.text());
  case ReportValue::Kind::Boolean: return report::Value::Boolean(aValue.boolean());
  case ReportValue::Kind::Integer: return report::Value::Number(static_cast<double>(aValue.integer()));
  case ReportValue::Kind::DateTime: return report::Value::DateTime(aValue.dateTime());
  // Currency is stored scaled by 10000, so 25000 goes back to the engine as 2.5.
  case ReportValue::Kind::Currency: return report::Value::Number(static_cast<double>(aValue.currency().scaled) / 10000);
  case ReportValue::Kind::Empty:
  case ReportValue::Kind::Image: break;
  }
  // Empty and Image values reach the engine as empty text.
  return report::Value::Text({});
}

/// The report functions of the process-wide registry, as the engine calls them.
class RegistryFunctions final : public report::FunctionResolver {
public:
  std::optional<report::Value> call(StringView aName, const std::vector<report::Value>& aArgs) override {
    // A name the registry does not create gives no value at all, rather than an empty text.
    std::unique_ptr<ReportFunction> function = ReportFunctionRegistry::Instance().create(aName);
    if (!function)
      return std::nullopt;
    std::vector<ReportValue> params;
    for (const report::Value& arg : aArgs)
      params.push_back(toReportValue(arg));
    function->execute(params);
    // A function returns its result by appending it after its arguments, so with two arguments the
    // result is params[2]. If the function appended nothing, the engine gets an empty text.
    if (params.size() > aArgs.size())
      return fromReportValue(params[aArgs.size()]);
    return report::Value::Text({});
  }
};

/// A temporary PDF for the devices that hand a rendered document on; removed when it goes.
class TemporaryPdf {
public:
  TemporaryPdf() {
    std::string name = StringToUtf8(GetTempDirectory()) + "nvsReport-XXXXXX.pdf";
    // mkstemps replaces the XXXXXX and leaves the 4-character ".pdf" suffix alone. It creates the
    // file, so the name is taken; the descriptor is closed at once because the renderers open the
    // file by path.
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0)
      throw EnvsPrintRBException(u"Não foi possível criar o arquivo temporário do relatório");
    close(fd);
    path_ = name;
  }
  ~TemporaryPdf() {
    std::error_code ignored;
    // Removal errors are swallowed so that the destructor never throws while an exception is
    // already unwinding a run.
    fs::remove(path_, ignored);
  }
  TemporaryPdf(const TemporaryPdf&) = delete;
  TemporaryPdf& operator=(const TemporaryPdf&) = delete;
  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

/// Runs Cleanup when a run ends, however it ends.
class CleanupGuard {
public:
  explicit CleanupGuard(TnvsPrintRB& aPrinter) : printer_(aPrinter) {}
  // Because Cleanup runs in the destructor, the data sources are freed on a thrown exception as
  // well as on a normal return.
  ~CleanupGuard() { printer_.Cleanup(); }
  CleanupGuard(const CleanupGuard&) = delete;
  CleanupGuard& operator=(const CleanupGuard&) = delete;

private:
  TnvsPrintRB& printer_;
};

} // namespace

/// The pipelines of one run: each data source's dataset copied into a table under a name unique in the run,
/// with its master link pointing at the pipeline of its master's data source.
class TnvsPrintRB::Pipelines {
public:
  explicit Pipelines(const DataSourceList& aSources) {
    // Every name is fixed before any table is built, so that a detail can link to a master that
    // comes later in the list.
    for (const auto& source : aSources)
      names_.push_back(uniqueName(source->DataSet().Name()));
    for (const auto& source : aSources)
      tables_.push_back(copy(aSources, *source));
  }

  const std::vector<String>& names() const { return names_; }
  report::ReportInput input(report::FunctionResolver* aFunctions) const {
    report::ReportInput input;
    // The pipelines are raw pointers owned by tables_; they are valid only while this object
    // lives, and Cleanup resets it.
    for (const auto& table : tables_)
      input.pipelines.push_back(table.get());
    input.functions = aFunctions;
    return input;
  }

private:
  String uniqueName(String aName) const {
    auto taken = [this](const String& aCandidate) {
      // Names are compared with SameText, case-insensitively, so datasets named "Item" and "ITEM"
      // become pipelines "Item" and "ITEM1".
      return std::any_of(names_.begin(), names_.end(), [&](const String& n) { return SameText(n, aCandidate); });
    };
    while (taken(aName))
      aName = nextPipelineName(std::move(aName));
    return aName;
  }

  std::unique_ptr<report::TablePipeline> copy(const DataSourceList& aSources, const DataSource& aSource) const {
    const StringDataset& dataset = aSource.DataSet();
    std::vector<String> fields;
    for (const StringField& field : dataset.Fields())
      fields.push_back(field.FieldName);
    // The table takes the name that was chosen for this source in the constructor, found by its
    // position in the list.
    auto table = std::make_unique<report::TablePipeline>(names_[indexOf(aSources, &aSource)], std::move(fields));
    for (std::size_t row = 0; row < dataset.RowCount(); ++row)
      table->addRow(dataset.Row(row));
    if (const DataSource* master = dataset.MasterSource()) {
      const std::size_t masterIndex = indexOf(aSources, master);
      // A master that is not in the list gets index size(), and then no link is made.
      if (masterIndex < names_.size())
        table->setMasterLink(names_[masterIndex], splitFields(dataset.MasterFields()),
                             splitFields(dataset.IndexFieldNames()));
    }
    return table;
  }

  static std::size_t indexOf(const DataSourceList& aSources, const DataSource* aSource) {
    for (std::size_t i = 0; i < aSources.size(); ++i) {
      if (aSources[i].get() == aSource)
        return i;
    }
    // Returns size() as the "not found" value.
    return aSources.size();
  }

  std::vector<String> names_;
  std::vector<std::unique_ptr<report::TablePipeline>> tables_;
};

TnvsPrintRB::TnvsPrintRB() : FReport(std::make_unique<TnvsReport>()) {}

TnvsPrintRB::~TnvsPrintRB() = default;

// Outside a run, or after Cleanup, FPipelines is null and the list is empty.
std::vector<String> TnvsPrintRB::PipelineNames() const { return FPipelines ? FPipelines->names() : std::vector<String>{}; }

void TnvsPrintRB::Validate() {
  if (FDataSources.empty())
    throw EnvsPrintRBException(kNoDataSources);
  if (!FileExists(FArquivoRtm))
    throw EnvsPrintRBException::CreateFmt(kTemplateMissing, {FArquivoRtm});
  // A missing logo is not an error here; it is dropped, and the report is printed without it.
  if (!FileExists(FLogotipoEmitente))
    FLogotipoEmitente.clear();
}

void TnvsPrintRB::Prepare() {
  // The order matters: LoadTemplate replaces the whole report, so ApplyParams must come after it
  // to change the loaded page. ShowCancelDialog is set last because the reset would otherwise undo
  // it.
  Validate();
  FPipelines = std::make_unique<Pipelines>(FDataSources);
  LoadTemplate();
  ApplyParams();
  FReport->ShowCancelDialog = false;
}

void TnvsPrintRB::LoadTemplate() {
  // A template brings its own settings: nothing of the previous run's printer, paper or device stays.
  *FReport = TnvsReport{};
  FReport->TemplateFileName = FArquivoRtm;
  FReport->Template = report::ReportTemplate::load(toPath(FArquivoRtm));
  if (FLogotipoEmitente.empty())
    return;
  try {
    // A missing file, or any failure while loading the logo, is reported as the single
    // kLogoMissing message. A template without a "ppimage1" component keeps no logo and raises no
    // error.
    if (!FileExists(FLogotipoEmitente))
      throw EnvsPrintRBException(u"");
    if (report::Component* image = FReport->Template->findComponent(u"ppimage1"))
      image->picture = loadLogo();
  } catch (...) {
    throw EnvsPrintRBException::CreateFmt(kLogoMissing, {FLogotipoEmitente});
  }
}

std::shared_ptr<const report::Picture> TnvsPrintRB::loadLogo() const {
  const String extension = extensionOf(FLogotipoEmitente);
  // The comparison is case-sensitive, so ".PNG" or ".JPG" is loaded through Picture::fromFile
  // instead of the decoders below.
  if (extension != u".jpg" && extension != u".jpeg" && extension != u".png")
    return report::Picture::fromFile(toPath(FLogotipoEmitente));
  // A picture of a known kind that does not decode leaves the image empty.
  report::Picture picture;
  if (extension == u".png") {
    if (!LoadPngToBitmap(FLogotipoEmitente, picture.bitmap))
      return nullptr;
  } else {
    if (!LoadJpegToBitmap(FLogotipoEmitente, picture.bitmap))
      return nullptr;
    std::ifstream in(toPath(FLogotipoEmitente), std::ios::binary);
    // A JPEG keeps its original bytes next to the decoded bitmap.
    picture.jpeg.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return std::make_shared<const report::Picture>(std::move(picture));
}

void TnvsPrintRB::ApplyParams() {
  FPaperName.clear();
  // Entries of the advanced parameters may be separated by ';'. Each one is put on its own line
  // before GetParamValue looks up a name.
  const String advanced = StringReplace(GetParamValue(FParams, u"ParamsAvancados"), u";", u"\n");
  report::PageSetup& page = FReport->Template->page;
  // Pointers to members let one loop read the six page sizes. Each value is converted from the
  // page's own units to points.
  const std::pair<const char16_t*, double report::PageSetup::*> sizes[] = {
      {u"PaperWidth", &report::PageSetup::width},         {u"PaperHeight", &report::PageSetup::height},
      {u"MarginLeft", &report::PageSetup::marginLeft},    {u"MarginTop", &report::PageSetup::marginTop},
      {u"MarginRight", &report::PageSetup::marginRight},  {u"MarginBottom", &report::PageSetup::marginBottom},
  };
  for (const auto& [name, member] : sizes) {
    if (const std::optional<int32_t> value = readWholeNumber(GetParamValue(advanced, name))) {
      page.*member = report::toPoints(*value, page.units);
      // An explicit width or height means the page no longer matches a named paper.
      if (member == &report::PageSetup::width || member == &report::PageSetup::height)
        page.paperName.clear();
    }
  }
  // PaperName is applied after the sizes, so a built-in paper overrides PaperWidth and
  // PaperHeight.
  applyPaperName(Trim(GetParamValue(advanced, u"PaperName")));
  applyPrintFolder(Trim(GetParamValue(advanced, u"DiretorioImpressao")));
}

void TnvsPrintRB::applyPaperName(const String& aPaperName) {
  if (const BuiltInPaper* paper = findBuiltInPaper(aPaperName)) {
    report::PageSetup& page = FReport->Template->page;
    page.width = report::toPoints(paper->widthMm, report::Units::Millimetres);
    page.height = report::toPoints(paper->heightMm, report::Units::Millimetres);
    page.paperName = paper->name;
    FReport->PrinterSetup.PaperName = paper->name;
    return;
  }
  // A name that is not built in is only checked against a named printer; with no printer set, or
  // an empty name, it is ignored.
  if (aPaperName.empty() || Trim(FImpressora).empty())
    return;
  print::PrinterSystem& system = print::CurrentPrinterSystem();
  std::vector<print::Paper> papers;
  if (const std::optional<std::string> printer = print::ResolvePrinter(system, StringToUtf8(Trim(FImpressora)))) {
    try {
      papers = system.papers(*printer);
    } catch (const print::PrintError&) {
      // A printer that cannot describe itself offers no paper.
    }
  }
  // An unknown printer, or one whose papers cannot be read, leaves the list empty, so any name
  // that is not built in fails.
  if (!print::FindPaper(papers, StringToUtf8(aPaperName)))
    throw EnvsPrintPaperNameException::CreateFmt(kPaperMissing, {aPaperName});
  // The checked name is stored here and applied to the printer setup by CheckPrinter.
  FPaperName = aPaperName;
}

void TnvsPrintRB::applyPrintFolder(const String& aFolder) {
  if (aFolder.empty())
    return;
  FReport->AllowPrintToFile = true;
  // A value containing ".pdf" anywhere, in any case, is taken as the file itself. Any other value
  // is a folder, which is created, with "Report.pdf" written inside it.
  if (ContainsText(aFolder, u".pdf")) {
    FReport->TextFileName = aFolder;
    return;
  }
  String folder = aFolder;
  AddTrailingBackslash(folder);
  fs::create_directories(toPath(folder));
  FReport->TextFileName = folder + u"Report.pdf";
}

void TnvsPrintRB::CheckPrinter() {
  // This fails when no printer is installed at all, even if none is named.
  if (print::CurrentPrinterSystem().printers().empty())
    throw EnvsPrintRBException(kNoPrinter);
  // With no printer named, ShowPrintDialog stays true, and printOnPrinter either asks the user or
  // prints to the print-folder file.
  if (FImpressora.empty())
    return;
  FReport->PrinterSetup.PrinterName = FImpressora;
  if (!FPaperName.empty())
    FReport->PrinterSetup.PaperName = FPaperName;
  FReport->ShowPrintDialog = false;
}

void TnvsPrintRB::Cleanup() {
  // After this call PipelineNames is empty and the next run needs new data sources.
  FPipelines.reset();
  FDataSources.clear();
}

void TnvsPrintRB::setCopiesAndDuplex(int32_t aCopies, TnvsImprimirFrenteVerso aDuplex) {
  FReport->PrinterSetup.Copies = aCopies;
  FReport->PrinterSetup.Duplex = aDuplex;
}

void TnvsPrintRB::Imprimir() {
  // Validate runs before the guard, so a failed validation keeps the data sources. Prepare
  // validates again inside the guard.
  Validate();
  CleanupGuard cleanup(*this);
  try {
    Prepare();
    CheckPrinter();
    setCopiesAndDuplex(FQtdeCopias, FImprimirFrenteVerso);
    FReport->DeviceType = u"Printer";
    print();
  } catch (const Exception& e) {
    throw EnvsPrintRBException(e.Message());
  } catch (const std::exception& e) {
    throw EnvsPrintRBException(Utf8ToString(e.what()));
  }
}

void TnvsPrintRB::Visualizar() {
  Validate();
  CleanupGuard cleanup(*this);
  // Unlike Imprimir, no printer check is made and exceptions pass through unchanged.
  Prepare();
  setCopiesAndDuplex(FQtdeCopias, FImprimirFrenteVerso);
  FReport->DeviceType = u"Screen";
  print();
}

void TnvsPrintRB::Editar() {
  // There is no Validate before the guard, so the data sources are freed even when Prepare's
  // validation fails.
  CleanupGuard cleanup(*this);
  Prepare();
  setCopiesAndDuplex(1, TnvsImprimirFrenteVerso::fvNone);
  if (!platform::com::CurrentUiServices()->runDesigner(FReport->TemplateFileName))
    throw EnvsPrintRBException(kNoDesigner);
}

void TnvsPrintRB::Exportar() {
  Validate();
  CleanupGuard cleanup(*this);
  Prepare();
  setCopiesAndDuplex(1, TnvsImprimirFrenteVerso::fvNone);
  // With any other format the run still prepares and consumes the data sources, but writes
  // nothing.
  switch (FFormatoExportacao) {
  case kExportPdf:
    // An empty SalvarComo opens a save dialog. If the dialog is cancelled, the run returns, and
    // the guard still cleans up.
    if (FSalvarComo.empty() && !chooseExportFile(u"*.pdf|*.pdf", u".pdf"))
      return;
    makeFolderOf(FSalvarComo);
    FReport->TextFileName = FSalvarComo;
    FReport->DeviceType = u"PDF";
    print();
    return;
  case kExportHtml: {
    if (FSalvarComo.empty() && !chooseExportFile(u"*.html|*.html", u".html"))
      return;
    makeFolderOf(FSalvarComo);
    RegistryFunctions functions;
    // HTML does not go through print(): it is rendered straight to the file with the same registry
    // functions.
    report::RenderHtml(*FReport->Template, FPipelines->input(&functions), toPath(FSalvarComo));
    return;
  }
  case kExportText:
    if (FSalvarComo.empty() && !chooseExportFile(u"*.txt|*.txt", u".txt"))
      return;
    makeFolderOf(FSalvarComo);
    FReport->TextFileName = FSalvarComo;
    FReport->AllowPrintToFile = true;
    FReport->DeviceType = u"ReportTextFile";
    print();
    return;
  default:
    return;
  }
}

bool TnvsPrintRB::chooseExportFile(const String& aFilter, const String& aExtension) {
  platform::com::SaveFileRequest request;
  // The dialog starts in the application folder; AddTrailingBackslash ends the folder name with a
  // separator.
  request.initialFolder = ApplicationFolder();
  AddTrailingBackslash(request.initialFolder);
  request.filter = aFilter;
  request.defaultExtension = aExtension;
  const std::optional<std::u16string> chosen = platform::com::CurrentUiServices()->chooseSaveFile(request);
  if (!chosen)
    return false;
  // The chosen name is forced to the format's extension: "relatorio.txt" chosen in the PDF dialog
  // is saved as "relatorio.pdf".
  FSalvarComo = changeExtension(*chosen, aExtension);
  return true;
}

void TnvsPrintRB::print() {
  // input holds a pointer to functions, which stays valid only until this method returns.
  RegistryFunctions functions;
  const report::ReportInput input = FPipelines->input(&functions);
  const report::ReportTemplate& layout = *FReport->Template;
  const String& device = FReport->DeviceType;
  if (device == u"PDF") {
    report::RenderPdf(layout, input, toPath(FReport->TextFileName));
  } else if (device == u"ReportTextFile") {
    report::RenderText(layout, input, toPath(FReport->TextFileName));
  } else if (device == u"Screen") {
    // The temporary PDF is deleted when this branch ends, after showPreview has returned.
    TemporaryPdf document;
    report::RenderPdf(layout, input, document.path());
    if (!platform::com::CurrentUiServices()->showPreview(layout.name, Utf8ToString(document.path().string())))
      throw EnvsPrintRBException(kNoPreview);
  } else {
    // "Printer", and any device name not matched above, goes to a printer.
    printOnPrinter(input);
  }
}

void TnvsPrintRB::printOnPrinter(const report::ReportInput& aInput) {
  const TnvsPrinterSetup& setup = FReport->PrinterSetup;
  print::PrintJob job;
  job.copies = setup.Copies;
  String printer = setup.PrinterName;
  // ShowPrintDialog is still true only when CheckPrinter found no printer name.
  if (FReport->ShowPrintDialog) {
    // Without a printer named, a print-to-file folder sends the report there instead of to a printer.
    if (FReport->AllowPrintToFile && !FReport->TextFileName.empty()) {
      report::RenderPdf(*FReport->Template, aInput, toPath(FReport->TextFileName));
      return;
    }
    const platform::com::PrinterChoice choice =
        platform::com::CurrentUiServices()->choosePrinter(setup.PrinterName, setup.Copies);
    // If the user cancels the dialog, nothing is printed and no error is raised.
    if (!choice.accepted)
      return;
    printer = choice.printerName;
    job.copies = choice.copies;
  }
  print::PrinterSystem& system = print::CurrentPrinterSystem();
  // A printer name that cannot be resolved fails with the same message as having no printer at
  // all.
  const std::optional<std::string> destination = print::ResolvePrinter(system, StringToUtf8(printer));
  if (!destination)
    throw EnvsPrintRBException(kNoPrinter);
  job.title = StringToUtf8(FReport->Template->name.empty() ? FReport->TemplateFileName : FReport->Template->name);
  // Vertical duplex turns pages on the long edge and horizontal duplex on the short edge; any
  // other value prints one-sided.
  job.sides = setup.Duplex == TnvsImprimirFrenteVerso::fvVertical     ? print::Sides::TwoSidedLongEdge
              : setup.Duplex == TnvsImprimirFrenteVerso::fvHorizontal ? print::Sides::TwoSidedShortEdge
                                                                      : print::Sides::OneSided;
  const BuiltInPaper* builtIn = findBuiltInPaper(setup.PaperName);
  // A built-in name is sent as its media text, so "A4" becomes "iso_a4_210x297mm". Any other name
  // is sent as it is, and is empty when no paper was set.
  job.media = builtIn ? builtIn->media : StringToUtf8(setup.PaperName);
  TemporaryPdf document;
  report::RenderPdf(*FReport->Template, aInput, document.path());
  // The document is submitted by path and the temporary file is removed when this method returns.
  system.submit(*destination, document.path(), job);
}

void TnvsCustomGovPrint::DoAfterCarregarDados() {
  // Each handler is called only when one is set.
  if (FOnAfterCarregarDados)
    FOnAfterCarregarDados(*this);
}

void TnvsCustomGovPrint::DoFinished() {
  if (FOnFinished)
    FOnFinished(*this);
}

void TnvsCustomGovPrint::LoadTemplate() {
  // Runs inside Prepare before ApplyParams, and after the base method has reloaded the template,
  // so the QR codes go into the fresh template. "Barcode" is drawn into "ppImage3" and "Barcode2"
  // into "ppImage4".
  TnvsPrintRB::LoadTemplate();
  drawQRCode(GetParamValue(Params(), u"Barcode"), u"ppImage3");
  drawQRCode(GetParamValue(Params(), u"Barcode2"), u"ppImage4");
}

void TnvsCustomGovPrint::drawQRCode(const String& aText, StringView aImageName) {
  // An empty text leaves the image component as the template has it.
  if (aText.empty())
    return;
  report::Component* image = Report().Template->findComponent(aImageName);
  report::Picture picture;
  picture.sharp = true;
  DrawQRCode(image ? &picture.bitmap : nullptr, aText);
  // The drawn picture replaces the component's picture only when the template has a component of
  // that name.
  if (image)
    image->picture = std::make_shared<const report::Picture>(std::move(picture));
}

} // namespace nvs
