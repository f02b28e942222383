/*
 * Implements the COM view of the report printer. Every property forwards through the base helpers
 * to a TnvsCustomGovPrint reached by a weak link, converting values on the way. Texts pass through
 * textOf, and data sources are turned to and from JSON. The enum properties are cast by ordinal;
 * only ReportFormat is range-checked, through exportFormatOf, before it reaches the printer's
 * 16-bit field.
 */
#include "classes/nvsPrintSettings.h"

#include "FendraGovX_tables.h"

#include "lib/reports/nvsDataSourcesJson.h"

#include <limits>

namespace nvs {

namespace {

// The printer keeps its export format in 16 bits.
int16_t exportFormatOf(TReportFormat aValue) {
  // The value is widened to 32 bits first so the bounds test sees the real number. For example,
  // 40000 is refused with an exception naming it, while -5 or 99 pass unchanged.
  const auto value = static_cast<int32_t>(aValue);
  if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max())
    throw Exception(u"Valor inválido para ReportFormat: " + IntToStr(value));
  return static_cast<int16_t>(value);
}

} // namespace

TPrintSettings::TPrintSettings() : TPrintSettings(std::weak_ptr<TnvsCustomGovPrint>()) {}

TPrintSettings::TPrintSettings(std::weak_ptr<TnvsCustomGovPrint> aPrintRB)
    : TnvsSettingsObject(tlb::FendraGovX::kClass_PrintSettings, std::move(aPrintRB)) {}

HRESULT TPrintSettings::get_RTMFile(BSTR* Value) {
  return getText(Value, [](TnvsCustomGovPrint& aPrint) { return aPrint.ArquivoRtm(); });
}
HRESULT TPrintSettings::put_RTMFile(BSTR Value) {
  return set([&](TnvsCustomGovPrint& aPrint) {
    // Every write initialises once more and never uninitialises; the result does not matter.
    (void)CoInitialize(nullptr);
    // The template name is set after the COM call, whatever CoInitialize returned.
    aPrint.SetArquivoRtm(textOf(Value));
  });
}
HRESULT TPrintSettings::get_PrinterName(BSTR* Value) {
  return getText(Value, [](TnvsCustomGovPrint& aPrint) { return aPrint.Impressora(); });
}
HRESULT TPrintSettings::put_PrinterName(BSTR Value) {
  return set([&](TnvsCustomGovPrint& aPrint) { aPrint.SetImpressora(textOf(Value)); });
}
HRESULT TPrintSettings::get_SaveAs(BSTR* Value) {
  return getText(Value, [](TnvsCustomGovPrint& aPrint) { return aPrint.SalvarComo(); });
}
HRESULT TPrintSettings::put_SaveAs(BSTR Value) {
  return set([&](TnvsCustomGovPrint& aPrint) { aPrint.SetSalvarComo(textOf(Value)); });
}
HRESULT TPrintSettings::get_XML(BSTR* Value) {
  return getText(Value, [](TnvsCustomGovPrint& aPrint) { return aPrint.XML(); });
}
HRESULT TPrintSettings::put_XML(BSTR Value) {
  return set([&](TnvsCustomGovPrint& aPrint) { aPrint.SetXML(textOf(Value)); });
}
HRESULT TPrintSettings::get_Params(BSTR* Value) {
  return getText(Value, [](TnvsCustomGovPrint& aPrint) { return aPrint.Params(); });
}
HRESULT TPrintSettings::put_Params(BSTR Value) {
  return set([&](TnvsCustomGovPrint& aPrint) { aPrint.SetParams(textOf(Value)); });
}
HRESULT TPrintSettings::get_Copies(LONG* Value) {
  return getValue(Value, [](TnvsCustomGovPrint& aPrint) { return static_cast<LONG>(aPrint.QtdeCopias()); });
}
HRESULT TPrintSettings::put_Copies(LONG Value) {
  // Copies goes to the printer as given; no bound is applied here.
  return set([&](TnvsCustomGovPrint& aPrint) { aPrint.SetQtdeCopias(Value); });
}
HRESULT TPrintSettings::get_DataSources(BSTR* Value) {
  // The JSON text is built from the printer's current data sources on each read.
  return getText(Value, [](TnvsCustomGovPrint& aPrint) { return DataSourcesToJson(aPrint.DataSources()); });
}
HRESULT TPrintSettings::put_DataSources(BSTR Value) {
  // JsonToDataSources runs before SetDataSources is entered, so a text that fails to parse throws
  // before the printer's sources are touched.
  return set([&](TnvsCustomGovPrint& aPrint) { aPrint.SetDataSources(JsonToDataSources(textOf(Value))); });
}
HRESULT TPrintSettings::get_ReportFormat(TReportFormat* Value) {
  // The 16-bit value is widened back by a plain cast, so any format accepted by the write reads
  // back as written.
  return getValue(Value,
                  [](TnvsCustomGovPrint& aPrint) { return static_cast<TReportFormat>(aPrint.FormatoExportacao()); });
}
HRESULT TPrintSettings::put_ReportFormat(TReportFormat Value) {
  return set([&](TnvsCustomGovPrint& aPrint) { aPrint.SetFormatoExportacao(exportFormatOf(Value)); });
}
HRESULT TPrintSettings::get_Logo(BSTR* Value) {
  return getText(Value, [](TnvsCustomGovPrint& aPrint) { return aPrint.LogotipoEmitente(); });
}
HRESULT TPrintSettings::put_Logo(BSTR Value) {
  return set([&](TnvsCustomGovPrint& aPrint) { aPrint.SetLogotipoEmitente(textOf(Value)); });
}
HRESULT TPrintSettings::get_ReportDuplex(TReportDuplex* Value) {
  return getValue(Value, [](TnvsCustomGovPrint& aPrint) {
    return static_cast<TReportDuplex>(aPrint.ImprimirFrenteVerso());
  });
}
HRESULT TPrintSettings::put_ReportDuplex(TReportDuplex Value) {
  return set([&](TnvsCustomGovPrint& aPrint) {
    // The value goes through int32 to the printer's own enum with no check. The read casts back
    // the same way, so unknown ordinals round-trip.
    aPrint.SetImprimirFrenteVerso(static_cast<TnvsImprimirFrenteVerso>(static_cast<int32_t>(Value)));
  });
}

} // namespace nvs
