// Reading the sample's JSON with nlohmann-json.
#include "SampleData.h"

#include "platform/report/ReportExpression.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace nvs::platform::report::sample {
namespace {

using Json = nlohmann::json;

// Splits at every ';' and keeps empty pieces, so "a;;b" gives {"a", "", "b"} and "" gives {""}.
// The piece after the last separator is always added.
std::vector<String> splitNames(const std::string& aNames) {
  std::vector<String> names;
  std::size_t start = 0;
  for (std::size_t end; (end = aNames.find(';', start)) != std::string::npos; start = end + 1)
    names.push_back(u16(aNames.substr(start, end - start)));
  names.push_back(u16(aNames.substr(start)));
  return names;
}

// Works in two passes over the same JSON. define builds each dataset's schema from its first
// record, recursing into detail objects. append then fills rows from every record. detailsOf_
// links the two passes by mapping a pipeline's index to its details' indexes.
class Reader {
public:
  std::vector<std::unique_ptr<TablePipeline>> pipelines;

  // Builds the dataset (and its details) from the first record; returns its index in pipelines.
  std::size_t define(const Json& aObject, const TablePipeline* aMaster) {
    const Json& items = aObject.at("Items");
    if (!items.is_array() || items.empty())
      throw std::runtime_error("a dataset object without records");
    std::vector<String> fields;
    std::vector<const Json*> details;
    // An element whose "Type" is "string" becomes a field. Any other element, including one with
    // no "Type", is taken as a nested detail dataset.
    for (const Json& element : items.front()) {
      if (element.value("Type", "") == "string")
        fields.push_back(u16(element.at("Name").get<std::string>()));
      else
        details.push_back(&element);
    }
    // Field order is the order of the string elements in the first record.
    auto pipeline = std::make_unique<TablePipeline>(u16(aObject.at("Name").get<std::string>()), fields);
    // Only details get a master link, and both field lists come as ";"-separated strings. For
    // example, "A;B" becomes {"A", "B"}.
    if (aMaster)
      pipeline->setMasterLink(aMaster->name(), splitNames(aObject.at("MasterFields").get<std::string>()),
                              splitNames(aObject.at("IndexFieldNames").get<std::string>()));
    // The index is taken before recursing, so each master sits ahead of its details in pipelines.
    std::size_t index = pipelines.size();
    pipelines.push_back(std::move(pipeline));
    std::vector<std::size_t> detailIndexes;
    for (const Json* detail : details)
      detailIndexes.push_back(define(*detail, pipelines[index].get()));
    // The resize happens after recursion because nested calls added pipelines. resize only
    // appends, so entries already set for the details are kept.
    detailsOf_.resize(pipelines.size());
    detailsOf_[index] = std::move(detailIndexes);
    return index;
  }

  void append(const Json& aObject, std::size_t aIndex) {
    TablePipeline& pipeline = *pipelines[aIndex];
    const std::size_t fieldCount = pipeline.fieldNames().size();
    for (const Json& record : aObject.at("Items")) {
      std::vector<String> values(fieldCount);
      for (std::size_t i = 0; i < fieldCount; ++i) {
        // The first fieldCount elements of each record are taken as its fields, matched by name
        // rather than by position. Their order may therefore differ from the first record's.
        const Json& element = record.at(i);
        std::optional<std::size_t> field = pipeline.fieldIndex(u16(element.at("Name").get<std::string>()));
        if (!field)
          throw std::runtime_error("a record names a field its dataset lacks");
        values[*field] = u16(element.at("Value").get<std::string>());
      }
      pipeline.addRow(std::move(values));
      for (std::size_t d = 0; d < detailsOf_[aIndex].size(); ++d)
        append(record.at(fieldCount + d), detailsOf_[aIndex][d]);
    }
  }

private:
  std::vector<std::vector<std::size_t>> detailsOf_;
};

} // namespace

std::vector<std::unique_ptr<TablePipeline>> PipelinesFromJson(std::string_view aJson) {
  Reader reader;
  try {
    // Each top-level object is defined first, and its returned index is then used to append its
    // records.
    for (const Json& object : Json::parse(aJson))
      reader.append(object, reader.define(object, nullptr));
  } catch (const Json::exception& e) {
    throw std::runtime_error(e.what());
  }
  return std::move(reader.pipelines);
}

// The input holds non-owning pointers in the same order, so aPipelines must outlive it.
ReportInput InputOf(const std::vector<std::unique_ptr<TablePipeline>>& aPipelines, FunctionResolver* aFunctions) {
  ReportInput input;
  for (const auto& pipeline : aPipelines)
    input.pipelines.push_back(pipeline.get());
  input.functions = aFunctions;
  return input;
}

std::filesystem::path ExampleDir() { return std::filesystem::path(NVS_SOURCE_DIR) / "examples" / "danfe"; }

std::optional<Value> SampleFunctions::call(StringView aName, const std::vector<Value>& aArgs) {
  // Any other name, or StringReplace with a count of arguments other than three, is left to the
  // caller as unknown.
  if (!SameText(aName, u"StringReplace") || aArgs.size() != 3)
    return std::nullopt;
  return Value::Text(
      StringReplace(ValueToText(aArgs[0]), ValueToText(aArgs[1]), ValueToText(aArgs[2]), /*aIgnoreCase=*/true));
}

} // namespace nvs::platform::report::sample
