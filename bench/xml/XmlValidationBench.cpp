// Documents per second validated against the NF-e 4.00 schema set at 1, 2, 4 and 8 threads: the library's
// routine (text in, as a host passes it) next to bare libxml2 (pre-compiled schema shared by the threads,
// parse and validate), so our cost and our scaling show as ratios. Both sides parse with the same options:
// the routine drops blank text nodes, so the bare parse does too.
#include "lib/core/nvsXml.h"
#include "platform/xml/XmlSchema.h"

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

const std::string kDataDir = NVS_TESTDATA_DIR;
const std::string kSchema = kDataDir + "/nfe-xsd-v4/nfe_v4.00.xsd";
const std::string kSample = kDataDir + "/nfe-samples/sped-nfe__nfe_layout4.xml";

std::string readFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void silent(void*, xmlErrorPtr) {}

void BM_ValidateXmlBySchemaFile(benchmark::State& aState) {
  const nvs::String xml = nvs::Utf8ToString(readFile(kSample));
  const nvs::String schema = nvs::Utf8ToString(kSchema);
  const nvs::String uri = u"http://www.portalfiscal.inf.br/nfe";
  nvs::String errors;
  for (auto _ : aState) {
    nvs::ValidateXmlBySchemaFile(xml, uri, schema, errors);
    benchmark::DoNotOptimize(errors);
  }
  aState.SetItemsProcessed(aState.iterations());
}

// Compiled once, before the first run, and shared by every thread as the library shares its compiled sets.
xmlSchemaPtr bareSchema() {
  static xmlSchemaPtr schema = [] {
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(kSchema.c_str());
    xmlSchemaPtr compiled = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
    if (compiled == nullptr)
      throw std::runtime_error("schema did not compile");
    return compiled;
  }();
  return schema;
}

// The options the library parses a routine's text with.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_HUGE | XML_PARSE_NOBLANKS;

void BM_BareLibxml2(benchmark::State& aState) {
  const std::string xml = readFile(kSample);
  xmlSchemaPtr schema = bareSchema();
  for (auto _ : aState) {
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, kParseOptions);
    xmlSchemaValidCtxtPtr context = xmlSchemaNewValidCtxt(schema);
    xmlSchemaSetValidStructuredErrors(context, silent, nullptr);
    int rc = xmlSchemaValidateDoc(context, doc);
    benchmark::DoNotOptimize(rc);
    xmlSchemaFreeValidCtxt(context);
    xmlFreeDoc(doc);
  }
  aState.SetItemsProcessed(aState.iterations());
}

// The layer beneath the routine: UTF-8 in, parse with the safe options, validate with the compiled set.
void BM_XmlLayerValidate(benchmark::State& aState) {
  namespace px = nvs::platform::xml;
  const std::string xml = readFile(kSample);
  auto schema = px::XmlSchema::load(px::SchemaSource{"http://www.portalfiscal.inf.br/nfe", kSchema});
  for (auto _ : aState)
    benchmark::DoNotOptimize(schema->validate(*px::XmlDocument::parse(xml)));
  aState.SetItemsProcessed(aState.iterations());
}

// Wall-clock time, so that items per second is the throughput of all threads together.
BENCHMARK(BM_ValidateXmlBySchemaFile)->Unit(benchmark::kMicrosecond)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_XmlLayerValidate)->Unit(benchmark::kMicrosecond)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_BareLibxml2)->Unit(benchmark::kMicrosecond)->ThreadRange(1, 8)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
