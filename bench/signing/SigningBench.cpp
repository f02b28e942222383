// Enveloped NF-e signatures with a loaded 2048-bit certificate, next to the physical floor with the same key:
// the digest and RSA-2048 PKCS#1 v1.5 signature of the same bytes without any XML work.
//  - SignNFe: the 5 KB NF-e sample against bare signatures of a canonical SignedInfo.
//  - SignXML/<KB>: the same NF-e grown to 5, 50, 500 and 1024 KB with more items, against the digest and
//    signature of its own bytes; what is left over divided by the size is the XML work per KB, which should
//    stay flat as the document grows.
// Each iteration times one signature and its bare counterpart back to back on the thread's CPU clock, so a
// busy moment of a shared machine weighs on both sides alike. Every benchmark runs several times, interleaved
// with the others, and the summary at the end gives each figure's median with the lowest and highest of the
// repetitions.
#include "lib/core/nvsFiles.h"
#include "lib/signing/nvsXMLSigner.h"
#include "platform/crypto/Crypto.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/mman.h>
#include <sys/resource.h>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::string kDataDir = NVS_TESTDATA_DIR;
const std::string kPfx = kDataDir + "/nfe-signing-kat/key.pfx";
const std::string kSample = kDataDir + "/nfe-samples/sped-nfe__signNFe_modelo_65.xml";
const nvs::String kInfNFePath = u"//*[local-name()=\"infNFe\"]";
constexpr int kRepetitions = 7;
const int kSizesKb[] = {5, 50, 500, 1024};

/// The unsigned NF-e sample (about 5 KB) as a host passes it.
nvs::String sampleNfe() {
  return nvs::LoadTextFile(nvs::Utf8ToString(kSample), /*aRemoveBom=*/true);
}

nvs::String sampleId(const nvs::String& aXml) {
  const std::string xml = nvs::StringToUtf8(aXml);
  std::smatch match;
  if (!std::regex_search(xml, match, std::regex("Id=\"(NFe[0-9]+)\"")))
    throw std::runtime_error("the sample has no infNFe Id");
  return nvs::Utf8ToString(match[1].str());
}

/// The sample with its first item repeated (numbered on) until it holds at least aKb kilobytes of UTF-8.
nvs::String grownNfe(int aKb) {
  std::string xml = nvs::StringToUtf8(sampleNfe());
  const std::size_t first = xml.find("<det nItem=\"1\"");
  const std::size_t second = xml.find("<det nItem=\"2\"");
  if (first == std::string::npos || second == std::string::npos)
    throw std::runtime_error("the sample has fewer than two items");
  const std::string item = xml.substr(first, second - first); // the element and the blanks after it
  const std::string tail = item.substr(std::string("<det nItem=\"1\"").size());
  std::string added;
  for (int number = 3; xml.size() + added.size() < static_cast<std::size_t>(aKb) * 1024; ++number)
    added += "<det nItem=\"" + std::to_string(number) + "\"" + tail;
  xml.insert(second, added);
  return nvs::Utf8ToString(xml);
}

nvs::TnvsXMLSigner& loadedSigner() {
  static nvs::TnvsXMLSigner* signer = [] {
    nvs::platform::crypto::initializeCrypto();
    auto* made = new nvs::TnvsXMLSigner();
    made->SetCertificateFilePath(nvs::Utf8ToString(kPfx));
    made->SetCertificateFilePassword(u"minhasenha");
    made->SetAllowedTransformations(
        {nvs::TnvsXMLDsigTransformations::xtEnvelopedSignature, nvs::TnvsXMLDsigTransformations::xtC14N});
    made->CertificateBase64(); // loads the certificate once, as a host's first signature would
    return made;
  }();
  return *signer;
}

/// Minor page faults of this thread so far: memory the allocator handed back to the system and takes again
/// costs one each time it is touched, which is most of the swing of large documents on some machines.
double threadMinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_minflt);
}

double threadCpuMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

/// What the first touch of a page fresh from the system costs on this machine, in CPU microseconds.
double pageFaultMicroseconds() {
  constexpr std::size_t kSize = 16u << 20, kPage = 4096;
  std::vector<double> costs;
  for (int round = 0; round < 5; ++round) {
    void* mapped = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
      return 0;
    auto* bytes = static_cast<volatile char*>(mapped);
    const double start = threadCpuMicroseconds();
    for (std::size_t at = 0; at < kSize; at += kPage)
      bytes[at] = 1;
    costs.push_back((threadCpuMicroseconds() - start) / (kSize / kPage));
    munmap(mapped, kSize);
  }
  std::sort(costs.begin(), costs.end());
  return costs[costs.size() / 2];
}

/// Signs aXml and makes the bare signature of aBare in every iteration; the counters give the CPU time of
/// each side per iteration.
void pairedLoop(benchmark::State& aState, const nvs::String& aXml, const nvs::Bytes& aBare) {
  nvs::TnvsXMLSigner& signer = loadedSigner();
  const nvs::platform::crypto::Certificate& certificate = signer.HeldCertificate();
  const nvs::String id = sampleId(aXml);
  double signing = 0, bare = 0;
  const double faultsBefore = threadMinorFaults();
  for (auto _ : aState) {
    const double start = threadCpuMicroseconds();
    nvs::String signedXml = signer.SignXML(aXml, kInfNFePath, id, u"");
    benchmark::DoNotOptimize(signedXml);
    signedXml = nvs::String(); // freed inside the timed span, as a host would free it
    const double middle = threadCpuMicroseconds();
    nvs::Bytes signature = certificate.sign(nvs::platform::crypto::DigestKind::Sha1, aBare);
    benchmark::DoNotOptimize(signature);
    const double end = threadCpuMicroseconds();
    signing += middle - start;
    bare += end - middle;
  }
  const double iterations = static_cast<double>(aState.iterations());
  aState.counters["faults"] = (threadMinorFaults() - faultsBefore) / iterations;
  aState.counters["sign_us"] = signing / iterations;
  aState.counters["bare_us"] = bare / iterations;
  aState.counters["KB"] = static_cast<double>(nvs::StringToUtf8(aXml).size()) / 1024.0;
}

void BM_SignNFe(benchmark::State& aState) {
  pairedLoop(aState, sampleNfe(), nvs::Bytes(677, 'x')); // the size of a canonical SignedInfo
}

void BM_SignXML(benchmark::State& aState) {
  const nvs::String xml = grownNfe(static_cast<int>(aState.range(0)));
  pairedLoop(aState, xml, nvs::StringToUtf8(xml));
}

void sizes(benchmark::internal::Benchmark* aBenchmark) {
  for (int kb : kSizesKb)
    aBenchmark->Arg(kb);
}

BENCHMARK(BM_SignNFe)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_SignXML)->Apply(sizes)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

/// The console report, then the figures computed from each repetition's counters.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& aRuns) override {
    ConsoleReporter::ReportRuns(aRuns);
    for (const Run& run : aRuns)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        Series& series = series_[run.run_name.function_name + "/" + run.run_name.args];
        series.signing.push_back(run.counters.at("sign_us").value);
        series.bare.push_back(run.counters.at("bare_us").value);
        series.kb = run.counters.at("KB").value;
        series.faults.push_back(run.counters.at("faults").value);
      }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::FILE* out = stdout;
    std::fflush(out);
    if (const Series* nfe = find("BM_SignNFe/")) {
      // Rates: documents per second over RSA signatures per second, so the time ratio upside down.
      const Spread rate = nfe->figure([](double aSign, double aBare) { return aBare / aSign; });
      std::fprintf(out,
                   "\nNF-e of %.1f KB signed at %.2f of the bare RSA-2048 rate (%.2f-%.2f; target >= 0.70); "
                   "%.0f us against %.0f us\n",
                   nfe->kb, rate.median, rate.low, rate.high, median(nfe->signing), median(nfe->bare));
    }
    std::fprintf(out, "\n%8s %12s %12s %20s %20s %14s\n", "KB", "SignXML us", "bare us", "XML us/KB",
                 "x the 5 KB figure", "page faults");
    double base = 0;
    for (int kb : kSizesKb) {
      const Series* sign = find("BM_SignXML/" + std::to_string(kb));
      if (!sign)
        continue;
      const double size = sign->kb;
      const Spread perKb =
          sign->figure([size](double aSign, double aBare) { return (aSign - aBare) / size; });
      if (kb == kSizesKb[0])
        base = perKb.median;
      std::fprintf(out, "%8.1f %12.0f %12.0f %6.1f (%5.1f-%5.1f) %6.2f (%.2f-%.2f) %14.0f\n", size,
                   median(sign->signing), median(sign->bare), perKb.median, perKb.low, perKb.high,
                   perKb.median / base, perKb.low / base, perKb.high / base, median(sign->faults));
    }
    std::fprintf(out,
                 "XML us/KB: SignXML minus the digest and signature of the same bytes, per KB "
                 "(target at 500 KB: <= 1.20 x the 5 KB figure); page faults per signature, at %.2f us "
                 "each on this machine\n",
                 pageFaultMicroseconds());
  }

private:
  struct Spread {
    double median, low, high;
  };

  static double median(std::vector<double> aValues) {
    std::sort(aValues.begin(), aValues.end());
    const std::size_t middle = aValues.size() / 2;
    return aValues.size() % 2 ? aValues[middle] : (aValues[middle - 1] + aValues[middle]) / 2;
  }

  /// Each repetition's signing and bare times, paired as they were measured.
  struct Series {
    std::vector<double> signing, bare, faults;
    double kb = 0;

    template <class Figure> Spread figure(Figure aFigure) const {
      std::vector<double> values;
      for (std::size_t i = 0; i < signing.size(); ++i)
        values.push_back(aFigure(signing[i], bare[i]));
      return {median(values), *std::min_element(values.begin(), values.end()),
              *std::max_element(values.begin(), values.end())};
    }
  };

  const Series* find(const std::string& aName) const {
    auto found = series_.find(aName);
    return found == series_.end() || found->second.signing.empty() ? nullptr : &found->second;
  }

  std::map<std::string, Series> series_;
};

} // namespace

int main(int argc, char** argv) {
  // Interleaved repetitions, so that a busy moment of the machine does not fall on one side only; flags
  // given on the command line come later and win.
  std::vector<char*> arguments(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + 1, interleave.data());
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
    return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
