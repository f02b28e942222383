// The sample's data: print data sources in their JSON form (datasets of text fields, detail datasets inside
// their master's records) read into in-memory pipelines, and the sample's files under examples/.
// Shared by the report tests and the report benchmark.
#pragma once

#include "platform/report/ReportData.h"

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace nvs::platform::report::sample {

/// Every dataset of the JSON text as a pipeline, each master before its details; details are linked to
/// their master through "IndexFieldNames" and "MasterFields". Throws std::runtime_error on malformed text.
std::vector<std::unique_ptr<TablePipeline>> PipelinesFromJson(std::string_view aJson);

/// The pipelines as a report's input (the first one is the main pipeline).
ReportInput InputOf(const std::vector<std::unique_ptr<TablePipeline>>& aPipelines, FunctionResolver* aFunctions);

/// examples/danfe/ in the source tree.
std::filesystem::path ExampleDir();

/// The one report function the sample calls: StringReplace(S, OldPattern, NewPattern), ignoring case.
class SampleFunctions final : public FunctionResolver {
public:
  std::optional<Value> call(StringView aName, const std::vector<Value>& aArgs) override;
};

} // namespace nvs::platform::report::sample
