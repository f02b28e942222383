// Report templates as a host hands them over: read by the template reader, then searched the way a run
// searches them. A refusal is an answer; anything else escaping is a finding.
#include "FuzzInput.h"

#include "platform/report/ReportError.h"
#include "platform/report/ReportTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  using namespace nvs::platform::report;
  try {
    const ReportTemplate loaded = ReportTemplate::parse(nvs::fuzz::bytesOf(aData, aSize), "fuzz.xml");
    loaded.readsPageCount();
    loaded.findComponent(u"ppimage1");
  } catch (const ReportError&) {
  }
  return 0;
}
