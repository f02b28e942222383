// The data sources of a report in the JSON form the host passes them in: read, written back and read again.
// A refusal is an answer; anything else escaping is a finding.
#include "FuzzInput.h"

#include "lib/reports/nvsDataSourcesJson.h"
#include "lib/reports/nvsStringDataset.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const nvs::String json = nvs::Utf8ToString(nvs::fuzz::bytesOf(aData, aSize));
  nvs::DataSourceList list;
  try {
    list = nvs::JsonToDataSources(json);
  } catch (const nvs::Exception&) {
    return 0;
  }
  // A link naming a field its dataset lacks is found when the rows are first walked, as a report run would
  // find it: the writer stops there with the dataset's error. What the writer writes, the reader takes.
  nvs::String written;
  try {
    written = nvs::DataSourcesToJson(list);
  } catch (const nvs::EDatabaseError&) {
    return 0;
  }
  try {
    nvs::JsonToDataSources(written);
  } catch (const nvs::Exception&) {
    std::abort();
  }
  return 0;
}
