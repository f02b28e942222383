// Report throughput: the DANFE-like sample and detail lists of 1,000 to 16,000 items written as PDF. Each PDF
// benchmark also lays the same report out without drawing, so "layout_share" is the part of the time spent in
// our layout (the rest is cairo and pango drawing and writing), and "peak_rss_mb" shows that memory does not
// grow with the page count (pages are written as they are laid out).
#include "platform/report/ReportOutput.h"

#include "SampleData.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace nvs::platform::report {
namespace {

constexpr const char* kListTemplate = R"xml(<report name="Lista" units="mm">
  <page paper="A4" marginLeft="10" marginTop="10" marginRight="10" marginBottom="10"/>
  <pageHeader height="12">
    <label left="0" top="0" width="120" height="6" size="12" bold="true">Lista de itens</label>
    <label left="0" top="7" width="20" height="4" size="7" bold="true" border="bottom">Item</label>
    <label left="20" top="7" width="100" height="4" size="7" bold="true" border="bottom">Descrição</label>
    <label left="120" top="7" width="30" height="4" size="7" bold="true" border="bottom" align="right">Quantidade</label>
    <label left="150" top="7" width="40" height="4" size="7" bold="true" border="bottom" align="right">Valor</label>
  </pageHeader>
  <detail height="5">
    <field left="0" top="0" width="20" height="5" size="7" pipeline="Itens" field="nItem" numberFormat="0000"/>
    <field left="20" top="0" width="100" height="5" size="7" pipeline="Itens" field="xProd"/>
    <field left="120" top="0" width="30" height="5" size="7" align="right" pipeline="Itens" field="qCom" numberFormat="#,##0.0000"/>
    <field left="150" top="0" width="40" height="5" size="7" align="right" pipeline="Itens" field="vProd" numberFormat="#,##0.00"/>
  </detail>
  <pageFooter height="6">
    <line left="0" top="0.5" width="190" height="0" weight="0.2"/>
    <expression left="100" top="1" width="90" height="4" size="6" align="right" expr="'Folha ' + Page + ' de ' + PageCount"/>
  </pageFooter>
</report>)xml";

class NullSink final : public PageSink {
public:
  void addPage(const Page& aPage) override { benchmark::DoNotOptimize(aPage.bands.data()); }
};

std::string readFile(const std::filesystem::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double peakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

std::filesystem::path outputFile() {
  return std::filesystem::temp_directory_path() / ("nvs_report_bench_" + std::to_string(getpid()) + ".pdf");
}

// Runs aReport to PDF as the benchmark's loop, after timing a few layout-only passes of the same report.
void measure(benchmark::State& aState, const ReportTemplate& aTemplate, const ReportInput& aInput) {
  NullSink sink;
  int pages = 0;
  constexpr int kLayoutRuns = 3;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLayoutRuns; ++i)
    pages = LayoutReport(aTemplate, aInput, sink);
  const double layoutSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kLayoutRuns;

  const std::filesystem::path file = outputFile();
  double pdfSeconds = 0;
  for (auto _ : aState) {
    auto begin = std::chrono::steady_clock::now();
    pages = RenderPdf(aTemplate, aInput, file);
    pdfSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  std::filesystem::remove(file);
  aState.counters["pages"] = pages;
  aState.counters["pages_per_s"] = benchmark::Counter(double(pages) * aState.iterations(), benchmark::Counter::kIsRate);
  aState.counters["layout_share"] = layoutSeconds / (pdfSeconds / double(aState.iterations()));
  aState.counters["peak_rss_mb"] = peakRssMb();
}

void BM_SampleToPdf(benchmark::State& aState) {
  auto pipelines = sample::PipelinesFromJson(readFile(sample::ExampleDir() / "nfe-488.json"));
  sample::SampleFunctions functions;
  ReportTemplate form = ReportTemplate::load(sample::ExampleDir() / "danfe.xml");
  measure(aState, form, sample::InputOf(pipelines, &functions));
}
BENCHMARK(BM_SampleToPdf)->Unit(benchmark::kMillisecond);

// Items made as they are read, so that the input itself takes no memory and peak_rss_mb is the engine's.
class GeneratedItems final : public Pipeline {
public:
  explicit GeneratedItems(std::size_t aRows) : rows_(aRows) {}
  String name() const override { return u"Itens"; }
  const std::vector<String>& fieldNames() const override { return fields_; }
  std::size_t rowCount() const override { return rows_; }
  String value(std::size_t aRow, std::size_t aField) const override {
    const auto n = static_cast<int64_t>(aRow + 1);
    switch (aField) {
    case 0: return IntToStr(n);
    case 1: return u"PRODUTO DE TESTE NÚMERO " + IntToStr(n);
    case 2: return u"3.5000";
    default: return IntToStr(n * 7) + u".25";
    }
  }

private:
  std::size_t rows_;
  std::vector<String> fields_{u"nItem", u"xProd", u"qCom", u"vProd"};
};

void BM_ItemListToPdf(benchmark::State& aState) {
  GeneratedItems items(static_cast<std::size_t>(aState.range(0)));
  ReportTemplate list = ReportTemplate::parse(kListTemplate);
  measure(aState, list, {{&items}, nullptr});
}
// Growing lists, largest last: a flat peak_rss_mb means pages are not held.
BENCHMARK(BM_ItemListToPdf)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace nvs::platform::report

BENCHMARK_MAIN();
