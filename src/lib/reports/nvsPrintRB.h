// The report printer: fills a report template from a list of data sources and prints it, previews it, opens it
// in a designer or exports it as PDF, HTML or text. Every run consumes the data sources it was given.
#pragma once

#include "base/nvsExceptions.h"
#include "lib/reports/nvsStringDataset.h"
#include "platform/report/ReportData.h"
#include "platform/report/ReportTemplate.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nvs {

/// Printing on both sides of the paper.
enum class TnvsImprimirFrenteVerso : int32_t { fvNone = 0, fvVertical = 1, fvHorizontal = 2 };

/// The export formats Exportar knows; any other value exports nothing.
inline constexpr int16_t kExportPdf = 1;
inline constexpr int16_t kExportHtml = 2;
inline constexpr int16_t kExportText = 3;

/// The printer a report goes to and how: the run's settings, applied by the steps of a run.
struct TnvsPrinterSetup {
  int32_t Copies = 1;
  TnvsImprimirFrenteVerso Duplex = TnvsImprimirFrenteVerso::fvNone;
  /// Empty: chosen in the print dialog.
  String PrinterName;
  /// The paper asked of the printer (a built-in name or one of the named printer's papers); empty: the
  /// printer's default paper.
  String PaperName;
};

/// A report as a run sees it: the loaded template (with its page size and margins), the printer setup and
/// the device the next print goes to ("Printer", "Screen", "PDF" or "ReportTextFile").
struct TnvsReport {
  std::optional<platform::report::ReportTemplate> Template;
  String TemplateFileName;
  TnvsPrinterSetup PrinterSetup;
  String DeviceType = u"Screen";
  /// The file the file devices write, and the PDF a print goes to when printing to a file is allowed.
  String TextFileName;
  bool AllowPrintToFile = false;
  bool ShowPrintDialog = true;
  bool ShowCancelDialog = true;
};

/// Runs a template over the data sources. A run validates, prepares (pipelines, template, parameters), prints
/// and ends with Cleanup, which frees the data sources: Imprimir, Visualizar and Exportar keep them only when
/// validation fails, Editar never does. Failures are exceptions.
class TnvsPrintRB {
public:
  TnvsPrintRB();
  virtual ~TnvsPrintRB();
  TnvsPrintRB(const TnvsPrintRB&) = delete;
  TnvsPrintRB& operator=(const TnvsPrintRB&) = delete;

  virtual int16_t FormatoExportacao() const { return FFormatoExportacao; }
  virtual void SetFormatoExportacao(int16_t aValue) { FFormatoExportacao = aValue; }
  /// The data sources of the next run; the printer owns them and every run consumes them.
  virtual DataSourceList& DataSources() { return FDataSources; }
  /// Replaces the data sources; the previous ones are freed.
  virtual void SetDataSources(DataSourceList aValue) { FDataSources = std::move(aValue); }
  virtual const String& Impressora() const { return FImpressora; }
  virtual void SetImpressora(const String& aValue) { FImpressora = aValue; }
  virtual int32_t QtdeCopias() const { return FQtdeCopias; }
  virtual void SetQtdeCopias(int32_t aValue) { FQtdeCopias = aValue; }
  virtual const String& SalvarComo() const { return FSalvarComo; }
  virtual void SetSalvarComo(const String& aValue) { FSalvarComo = aValue; }
  virtual TnvsImprimirFrenteVerso ImprimirFrenteVerso() const { return FImprimirFrenteVerso; }
  virtual void SetImprimirFrenteVerso(TnvsImprimirFrenteVerso aValue) { FImprimirFrenteVerso = aValue; }
  const String& ArquivoRtm() const { return FArquivoRtm; }
  void SetArquivoRtm(const String& aValue) { FArquivoRtm = aValue; }
  const String& LogotipoEmitente() const { return FLogotipoEmitente; }
  void SetLogotipoEmitente(const String& aValue) { FLogotipoEmitente = aValue; }
  /// The owned report, as the last run left it.
  virtual TnvsReport& Report() { return *FReport; }
  /// Null gives a report in its first state.
  virtual void SetReport(std::unique_ptr<TnvsReport> aValue) {
    FReport = aValue ? std::move(aValue) : std::make_unique<TnvsReport>();
  }
  /// The names of the current run's pipelines, in data-source order (empty outside a run).
  std::vector<String> PipelineNames() const;

  /// Prints on Impressora, or on the printer the print dialog gives when it is empty (with a print folder in
  /// the advanced parameters, into that folder's PDF instead). Every failure after validation is raised as
  /// EnvsPrintRBException with its message.
  virtual void Imprimir();
  /// Shows the report in a preview window; EnvsPrintRBException where none can be shown.
  virtual void Visualizar();
  /// Opens the template in the report designer; EnvsPrintRBException where there is none.
  virtual void Editar();
  /// Writes the report to SalvarComo in the export format, asking for a file name when it is empty; a
  /// cancelled dialog or another format writes nothing.
  virtual void Exportar();

  // The steps of a run.
  virtual void Validate();
  virtual void Prepare();
  virtual void LoadTemplate();
  virtual void ApplyParams();
  virtual void CheckPrinter();
  virtual void Cleanup();

protected:
  /// The parameter text the run reads ("ParamsAvancados" and, in subclasses, more).
  const String& ParamsText() const { return FParams; }
  void SetParamsText(const String& aValue) { FParams = aValue; }

private:
  class Pipelines;

  std::shared_ptr<const platform::report::Picture> loadLogo() const;
  void applyPaperName(const String& aPaperName);
  void applyPrintFolder(const String& aFolder);
  void setCopiesAndDuplex(int32_t aCopies, TnvsImprimirFrenteVerso aDuplex);
  bool chooseExportFile(const String& aFilter, const String& aExtension);
  void print();
  void printOnPrinter(const platform::report::ReportInput& aInput);

  String FLogotipoEmitente;
  std::unique_ptr<TnvsReport> FReport;
  std::unique_ptr<Pipelines> FPipelines;
  DataSourceList FDataSources;
  String FArquivoRtm;
  int32_t FQtdeCopias = 1;
  String FImpressora;
  String FPaperName;
  String FSalvarComo;
  int16_t FFormatoExportacao = kExportPdf;
  TnvsImprimirFrenteVerso FImprimirFrenteVerso = TnvsImprimirFrenteVerso::fvNone;
  String FParams;
};

/// A handler told about an event of a printer.
using TnvsNotifyEvent = std::function<void(TnvsPrintRB& aSender)>;

/// The printer the COM object drives: a parameter text with the QR-code texts and the advanced settings,
/// a stored XML text and two stored notification handlers.
class TnvsCustomGovPrint : public TnvsPrintRB {
public:
  virtual void SetParams(const String& aValue) { SetParamsText(aValue); }
  virtual void SetXML(const String& aValue) { FXML = aValue; }
  virtual void DoAfterCarregarDados();
  virtual void SetOnAfterCarregarDados(TnvsNotifyEvent aValue) { FOnAfterCarregarDados = std::move(aValue); }
  virtual void SetOnFinished(TnvsNotifyEvent aValue) { FOnFinished = std::move(aValue); }
  virtual void DoFinished();
  virtual const TnvsNotifyEvent& OnAfterCarregarDados() const { return FOnAfterCarregarDados; }
  virtual const TnvsNotifyEvent& OnFinished() const { return FOnFinished; }
  virtual const String& Params() const { return ParamsText(); }
  virtual const String& XML() const { return FXML; }

  void LoadTemplate() override;

private:
  void drawQRCode(const String& aText, StringView aImageName);

  String FXML;
  TnvsNotifyEvent FOnAfterCarregarDados;
  TnvsNotifyEvent FOnFinished;
};

} // namespace nvs
