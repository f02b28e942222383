// The pipeline helpers and the in-memory pipeline with its master link.
#include "platform/report/ReportData.h"

#include <numeric>
#include <stdexcept>

namespace nvs::platform::report {

// The default ignores the master and the row and lists every row in order: 3 rows give {0,1,2}.
std::vector<std::size_t> Pipeline::detailRows(const Pipeline&, std::size_t) const {
  std::vector<std::size_t> rows(rowCount());
  std::iota(rows.begin(), rows.end(), std::size_t{0});
  return rows;
}

// A linear scan ignoring case. With duplicate names the first one wins.
std::optional<std::size_t> Pipeline::fieldIndex(StringView aField) const {
  const std::vector<String>& fields = fieldNames();
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (SameText(fields[i], aField))
      return i;
  return std::nullopt;
}

TablePipeline::TablePipeline(String aName, std::vector<String> aFieldNames)
    : name_(std::move(aName)), fields_(std::move(aFieldNames)) {}

void TablePipeline::addRow(std::vector<String> aValues) {
  if (aValues.size() > fields_.size())
    throw std::invalid_argument("more values than fields in a pipeline row");
  // Short rows are padded with empty values so that every field index is valid later: with 3
  // fields, {"a"} becomes {"a","",""}.
  aValues.resize(fields_.size());
  rows_.push_back(std::move(aValues));
}

void TablePipeline::setMasterLink(String aMaster, std::vector<String> aMasterFields,
                                  std::vector<String> aDetailFields) {
  // Each detail field needs exactly one master field to follow.
  if (aMasterFields.size() != aDetailFields.size())
    throw std::invalid_argument("a master link pairs as many detail fields as master fields");
  master_ = std::move(aMaster);
  masterFields_ = std::move(aMasterFields);
  detailFields_ = std::move(aDetailFields);
}

std::vector<std::size_t> TablePipeline::detailRows(const Pipeline& aMaster, std::size_t aMasterRow) const {
  // Without a link, or when asked about a pipeline other than the linked master, every row is
  // returned.
  if (master_.empty() || !SameText(master_, aMaster.name()))
    return Pipeline::detailRows(aMaster, aMasterRow);
  // A link field that either side lacks matches nothing, as a filter on an unknown field would.
  std::vector<std::pair<std::size_t, String>> wanted;
  for (std::size_t i = 0; i < masterFields_.size(); ++i) {
    std::optional<std::size_t> masterField = aMaster.fieldIndex(masterFields_[i]);
    std::optional<std::size_t> detailField = fieldIndex(detailFields_[i]);
    // A master row out of range also yields no rows.
    if (!masterField || !detailField || aMasterRow >= aMaster.rowCount())
      return {};
    // The master's values are read once, before the scan.
    wanted.emplace_back(*detailField, aMaster.value(aMasterRow, *masterField));
  }
  std::vector<std::size_t> rows;
  // A row matches when every linked value is equal. Values compare exactly, while field names
  // compare ignoring case. With an empty list of links every row matches.
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    bool matches = true;
    for (const auto& [field, value] : wanted)
      matches = matches && rows_[row][field] == value;
    if (matches)
      rows.push_back(row);
  }
  return rows;
}

} // namespace nvs::platform::report
