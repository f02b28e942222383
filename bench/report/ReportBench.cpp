// Report throughput: the DANFE-like sample and detail lists of 1,000 to 16,000 items written as PDF. Each PDF
// benchmark also lays the same report out without drawing, so "layout_share" is the part of the time spent in
// our layout (the rest is cairo and pango drawing and writing), and "peak_rss_mb" shows that memory does not
// grow with the page count (pages are written as they are laid out).
//
// BM_LongValuesToPdf writes a page with one memo and one field holding 20 MiB of text without blanks each,
// against the same page holding a box-full: "time_ratio" is the time of the long page over the box-full one,
// "peak_rss_ratio" the peak resident memory of a process writing the long page over that of a process writing
// the box-full one (each a fresh process running this program with --export-page, so that one page's high-water
// mark does not hide the other's; each reads its own VmHWM). "input_mb" is what the two values take as the
// engine's texts (UTF-16), and "peak_growth_per_input" the long page's extra peak memory over it: 2 means the
// values are held twice, by the pipeline and by the laid-out page until it is drawn, and nothing else grows
// with them. What time the long page still takes over the box-full one goes mostly to copying the values out
// of the pipeline (Pipeline::value returns a copy): "value_copy_ms" is that copy alone, and
// "time_ratio_less_copies" the time ratio without it.
//
// By hand: nvs_report_bench --export-page=MEMO,FIELD writes that page once with a memo of MEMO characters
// and a field of FIELD characters, and prints the seconds taken and the process's peak resident memory.
#include "platform/report/ReportOutput.h"

#include "SampleData.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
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

constexpr const char* kLongValueTemplate = R"xml(<report name="Texto longo" units="mm">
  <page paper="A4" marginLeft="10" marginTop="10" marginRight="10" marginBottom="10"/>
  <detail height="250">
    <field left="0" top="0" width="190" height="6" pipeline="Dados" field="Campo"/>
    <memo left="0" top="10" width="190" height="200" pipeline="Dados" field="Memo"/>
  </detail>
</report>)xml";

constexpr std::size_t kLongValue = std::size_t{20} << 20;
// A little more than each box shows: about 100 characters a line, 49 lines in the memo and one in the field.
constexpr std::size_t kBoxFullMemo = 6000;
constexpr std::size_t kBoxFullField = 120;
constexpr std::string_view kExportFlag = "--export-page=";

// Letters and digits without a blank: the worst case for wrapping, which then breaks between characters.
String unbrokenText(std::size_t aLength) {
  constexpr std::u16string_view kCycle = u"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  String text(aLength, u' ');
  for (std::size_t i = 0; i < aLength; ++i)
    text[i] = kCycle[i % kCycle.size()];
  return text;
}

TablePipeline longValueData(std::size_t aMemo, std::size_t aField) {
  TablePipeline data(u"Dados", {u"Memo", u"Campo"});
  std::vector<String> row;  // moved in, so that setting up holds each value once
  row.push_back(unbrokenText(aMemo));
  row.push_back(unbrokenText(aField));
  data.addRow(std::move(row));
  return data;
}

// The high-water mark of this process's resident memory since it started (VmHWM belongs to the address
// space, which exec replaces, whereas getrusage's ru_maxrss carries over the spawning process's figure).
double ownPeakRssMb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:"))
      return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return 0;
}

// The page of BM_LongValuesToPdf once, for a process of its own; prints the seconds and the peak memory.
int exportPage(std::string_view aSizes) {
  const std::size_t comma = aSizes.find(',');
  if (comma == std::string_view::npos)
    return 2;
  const std::size_t memo = std::strtoull(std::string(aSizes.substr(0, comma)).c_str(), nullptr, 10);
  const std::size_t field = std::strtoull(std::string(aSizes.substr(comma + 1)).c_str(), nullptr, 10);
  ReportTemplate page = ReportTemplate::parse(kLongValueTemplate);
  TablePipeline data = longValueData(memo, field);
  const std::filesystem::path file = outputFile();
  auto begin = std::chrono::steady_clock::now();
  RenderPdf(page, {{&data}, nullptr}, file);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::filesystem::remove(file);
  std::printf("memo=%zu field=%zu seconds=%.3f peak_rss_mb=%.1f\n", memo, field, seconds, ownPeakRssMb());
  return 0;
}

// The peak resident memory of a fresh process writing the page, as it reports it.
double childPeakRssMb(std::size_t aMemo, std::size_t aField) {
  const std::string command = "'" + std::filesystem::read_symlink("/proc/self/exe").string() + "' " +
                              std::string(kExportFlag) + std::to_string(aMemo) + "," + std::to_string(aField);
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe)
    return 0;
  std::string out;
  char buffer[256];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
    out.append(buffer, n);
  const std::size_t at = out.find("peak_rss_mb=");
  return at == std::string::npos ? 0 : std::strtod(out.c_str() + at + 12, nullptr);
}

void BM_LongValuesToPdf(benchmark::State& aState) {
  ReportTemplate page = ReportTemplate::parse(kLongValueTemplate);
  TablePipeline boxFull = longValueData(kBoxFullMemo, kBoxFullField);
  const std::filesystem::path file = outputFile();
  constexpr int kBoxFullRuns = 5;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kBoxFullRuns; ++i)
    RenderPdf(page, {{&boxFull}, nullptr}, file);
  const double boxFullSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kBoxFullRuns;

  TablePipeline longValues = longValueData(kLongValue, kLongValue);
  double longSeconds = 0;
  for (auto _ : aState) {
    auto begin = std::chrono::steady_clock::now();
    RenderPdf(page, {{&longValues}, nullptr}, file);
    longSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  std::filesystem::remove(file);
  // What handing the two values out of the pipeline costs alone, as the layout has them handed out.
  constexpr int kCopyRuns = 3;
  auto copyStart = std::chrono::steady_clock::now();
  for (int i = 0; i < kCopyRuns; ++i) {
    String memo = longValues.value(0, 0);
    String field = longValues.value(0, 1);
    benchmark::DoNotOptimize(memo.data());
    benchmark::DoNotOptimize(field.data());
  }
  const double copySeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - copyStart).count() / kCopyRuns;
  const double longPeak = childPeakRssMb(kLongValue, kLongValue);
  const double boxFullPeak = childPeakRssMb(kBoxFullMemo, kBoxFullField);
  const double longPerPage = longSeconds / double(aState.iterations());
  aState.counters["time_ratio"] = longPerPage / boxFullSeconds;
  aState.counters["time_ratio_less_copies"] = (longPerPage - copySeconds) / boxFullSeconds;
  aState.counters["box_full_ms"] = boxFullSeconds * 1000;
  aState.counters["value_copy_ms"] = copySeconds * 1000;
  aState.counters["peak_rss_mb"] = longPeak;
  aState.counters["box_full_peak_rss_mb"] = boxFullPeak;
  aState.counters["peak_rss_ratio"] = boxFullPeak > 0 ? longPeak / boxFullPeak : 0;
  const double inputMb = 2.0 * kLongValue * sizeof(char16_t) / (1024.0 * 1024.0);
  aState.counters["input_mb"] = inputMb;
  aState.counters["peak_growth_per_input"] = (longPeak - boxFullPeak) / inputMb;
}
BENCHMARK(BM_LongValuesToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace nvs::platform::report

int main(int argc, char** argv) {
  using nvs::platform::report::kExportFlag;
  if (argc == 2 && std::string_view(argv[1]).starts_with(kExportFlag))
    return nvs::platform::report::exportPage(std::string_view(argv[1]).substr(kExportFlag.size()));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
