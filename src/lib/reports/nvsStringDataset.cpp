// The text datasets: rows kept in insertion order, a cursor over the rows shown, and the master-detail
// filter worked out again each time the cursor goes to the first row.
#include "lib/reports/nvsStringDataset.h"

#include <algorithm>

namespace nvs {

namespace {

// "_" also counts as a letter here, so IsValidComponentName accepts names that start with it.
bool isAsciiLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

// The names of a ";"-separated field list, each trimmed; none for a blank list.
std::vector<String> splitFieldList(StringView aList) {
  std::vector<String> names;
  if (Trim(aList).empty())
    return names;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = aList.find(u';', from);
    // Pieces are kept even when blank: "a;;b" gives "a", "" and "b", and a trailing ";" adds an
    // empty name.
    names.push_back(Trim(aList.substr(from, at == StringView::npos ? StringView::npos : at - from)));
    if (at == StringView::npos)
      return names;
    from = at + 1;
  }
}

const String& emptyText() {
  // A static, so the reference Value returns when there is no current row stays valid.
  static const String empty;
  return empty;
}

} // namespace

bool IsValidComponentName(StringView aName) {
  if (aName.empty())
    return true;
  if (!isAsciiLetter(aName.front()))
    return false;
  return std::all_of(aName.begin(), aName.end(),
                     [](char16_t c) { return isAsciiLetter(c) || (c >= u'0' && c <= u'9'); });
}

StringDataset::StringDataset(String aName) : name_(std::move(aName)) {
  if (!IsValidComponentName(name_))
    throw EComponentError(Format(u"'%s' is not a valid component name", {name_}));
}

StringDataset::~StringDataset() {
  // Both directions are undone: the master's details list drops this dataset and each detail
  // forgets its master, so no pointer to the freed dataset remains.
  detachFromMaster();
  for (StringDataset* detail : details_)
    detail->master_ = nullptr;
}

void StringDataset::AddField(StringField aField) {
  // The empty name passes IsValidComponentName, so the next check catches it instead.
  if (!IsValidComponentName(aField.FieldName))
    throw EComponentError(Format(u"'%s' is not a valid component name", {aField.FieldName}));
  if (aField.FieldName.empty())
    throw EDatabaseError(Format(u"%s: Field name missing", {name_}));
  if (FindField(aField.FieldName))
    throw EDatabaseError(Format(u"%s: Duplicate field name '%s'", {name_, aField.FieldName}));
  if (aField.Size < 0)
    throw EDatabaseError(Format(u"%s: Invalid field size", {name_}));
  fields_.push_back(std::move(aField));
  // Existing rows get an empty value for the new field, which keeps every row as wide as fields_.
  for (auto& row : rows_)
    row.emplace_back();
}

std::optional<std::size_t> StringDataset::FindField(StringView aFieldName) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (SameText(fields_[i].FieldName, aFieldName))
      return i;
  }
  return std::nullopt;
}

std::size_t StringDataset::FieldIndex(StringView aFieldName) const {
  if (const auto found = FindField(aFieldName))
    return *found;
  throw EDatabaseError(Format(u"%s: Field '%s' not found", {name_, aFieldName}));
}

void StringDataset::SetMasterLink(DataSource* aMaster, String aIndexFieldNames, String aMasterFields) {
  // This check and the cycle test both run before anything changes, so a failed call keeps the old
  // link. The field names themselves are resolved only in First.
  if (splitFieldList(aIndexFieldNames).size() != splitFieldList(aMasterFields).size())
    throw EDatabaseError(Format(u"%s: IndexFieldNames '%s' and MasterFields '%s' differ in length",
                                {name_, aIndexFieldNames, aMasterFields}));
  // Walks from the new master up through each master's master; reaching this dataset means the
  // link would close a loop.
  for (const DataSource* up = aMaster; up; up = up->DataSet().master_) {
    if (&up->DataSet() == this)
      throw EDatabaseError(u"Circular datalinks are not allowed");
  }
  // The old master's details list drops this dataset before the new master lists it.
  detachFromMaster();
  master_ = aMaster;
  indexFieldNames_ = std::move(aIndexFieldNames);
  masterFields_ = std::move(aMasterFields);
  if (master_)
    master_->DataSet().details_.push_back(this);
}

void StringDataset::detachFromMaster() {
  if (!master_)
    return;
  auto& siblings = master_->DataSet().details_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  master_ = nullptr;
}

void StringDataset::Append() {
  // The new row goes at the end of the view, whatever the master filter or the sort order would
  // say; First rebuilds the view.
  rows_.emplace_back(fields_.size());
  view_.push_back(rows_.size() - 1);
  current_ = view_.size() - 1;
  eof_ = false;
}

void StringDataset::SetValue(std::size_t aField, String aValue) {
  if (!HasCurrentRow())
    throw EDatabaseError(Format(u"%s: Cannot perform this operation on an empty dataset", {name_}));
  // at() throws std::out_of_range for a field position past the end of the row.
  rows_[view_[current_]].at(aField) = std::move(aValue);
}

std::vector<std::size_t> StringDataset::indexFieldPositions() const {
  std::vector<std::size_t> positions;
  for (const String& name : splitFieldList(indexFieldNames_))
    positions.push_back(FieldIndex(name));
  return positions;
}

bool StringDataset::belongsToMaster(const std::vector<String>& aRow, const StringDataset& aMaster,
                                    const std::vector<std::size_t>& aIndexFields,
                                    const std::vector<std::size_t>& aMasterFields) const {
  for (std::size_t i = 0; i < aIndexFields.size(); ++i) {
    // Exact, case-sensitive text equality against the master's current row.
    if (aRow[aIndexFields[i]] != aMaster.Value(aMasterFields[i]))
      return false;
  }
  return true;
}

void StringDataset::First() {
  // Resolved before view_ is cleared, so an unknown index field name throws with the old view
  // intact.
  const std::vector<std::size_t> indexFields = indexFieldPositions();
  view_.clear();
  if (master_ && !indexFields.empty()) {
    const StringDataset& master = master_->DataSet();
    std::vector<std::size_t> masterFields;
    for (const String& name : splitFieldList(masterFields_))
      masterFields.push_back(master.FieldIndex(name));
    // A master with no current row shows no detail rows.
    for (std::size_t i = 0; master.HasCurrentRow() && i < rows_.size(); ++i) {
      if (belongsToMaster(rows_[i], master, indexFields, masterFields))
        view_.push_back(i);
    }
  } else {
    for (std::size_t i = 0; i < rows_.size(); ++i)
      view_.push_back(i);
  }
  // A stable text ordering by each index field in turn, with ties keeping insertion order. Because
  // this is text order, "1", "10" and "2" sort in that sequence.
  std::stable_sort(view_.begin(), view_.end(), [&](std::size_t a, std::size_t b) {
    for (const std::size_t field : indexFields) {
      if (rows_[a][field] != rows_[b][field])
        return rows_[a][field] < rows_[b][field];
    }
    return false;
  });
  current_ = 0;
  // An empty view starts at Eof.
  eof_ = view_.empty();
}

void StringDataset::Next() {
  // At the last row the cursor stays where it is and only eof_ is set.
  if (current_ + 1 < view_.size())
    ++current_;
  else
    eof_ = true;
}

const String& StringDataset::Value(std::size_t aField) const {
  if (!HasCurrentRow())
    return emptyText();
  return rows_[view_[current_]].at(aField);
}

} // namespace nvs
