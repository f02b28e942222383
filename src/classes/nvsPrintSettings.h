// The host's view of the report printer of one nvsGovX: template, printer, copies, duplex, export format and
// file, logo, XML text, parameters and the data sources as JSON. Every property reads or writes the printer;
// the object keeps nothing of its own.
#pragma once

#include "classes/nvsSettingsObject.h"

#include "FendraGovX.h"

#include "lib/reports/nvsPrintRB.h"

namespace nvs {

class TPrintSettings : public TnvsSettingsObject<IPrintSettings, TnvsCustomGovPrint> {
public:
  /// Made by a host through the class factory: views nothing.
  TPrintSettings();
  explicit TPrintSettings(std::weak_ptr<TnvsCustomGovPrint> aPrintRB);

  /// The write first initialises COM on the calling thread (counted only; it never fails).
  HRESULT get_RTMFile(BSTR* Value) override;
  HRESULT put_RTMFile(BSTR Value) override;
  HRESULT get_PrinterName(BSTR* Value) override;
  HRESULT put_PrinterName(BSTR Value) override;
  HRESULT get_SaveAs(BSTR* Value) override;
  HRESULT put_SaveAs(BSTR Value) override;
  HRESULT get_XML(BSTR* Value) override;
  HRESULT put_XML(BSTR Value) override;
  HRESULT get_Params(BSTR* Value) override;
  HRESULT put_Params(BSTR Value) override;
  HRESULT get_Copies(LONG* Value) override;
  HRESULT put_Copies(LONG Value) override;
  /// The printer's data sources as JSON; empty when it holds none (a run consumes them). A write replaces
  /// them, the earlier ones freed; a text that does not read is refused and the earlier ones stay.
  HRESULT get_DataSources(BSTR* Value) override;
  HRESULT put_DataSources(BSTR Value) override;
  /// Passed unchanged: a value the printer does not know exports nothing. Only values beyond what the
  /// printer can hold are refused.
  HRESULT get_ReportFormat(TReportFormat* Value) override;
  HRESULT put_ReportFormat(TReportFormat Value) override;
  HRESULT get_Logo(BSTR* Value) override;
  HRESULT put_Logo(BSTR Value) override;
  /// By ordinal, unchecked: a value other than vertical or horizontal prints on one side.
  HRESULT get_ReportDuplex(TReportDuplex* Value) override;
  HRESULT put_ReportDuplex(TReportDuplex Value) override;
};

} // namespace nvs
