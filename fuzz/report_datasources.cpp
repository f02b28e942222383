// The data sources of a report in the JSON form the host passes them in: read, written back and read again.
// A refusal is an answer; anything else escaping is a finding.
#include "FuzzInput.h"

#include "lib/reports/nvsDataSourcesJson.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const nvs::String json = nvs::Utf8ToString(nvs::fuzz::bytesOf(aData, aSize));
  nvs::DataSourceList list;
  try {
    list = nvs::JsonToDataSources(json);
  } catch (const nvs::Exception&) {
    return 0;
  }
  // What the writer writes, the reader takes.
  const nvs::String written = nvs::DataSourcesToJson(list);
  try {
    nvs::JsonToDataSources(written);
  } catch (const nvs::Exception&) {
    std::abort();
  }
  return 0;
}
