// The in-memory data behind a report: small datasets of text fields, each seen through a data source, with
// the master-detail link that shows a detail's rows belonging to the master's current row.
#pragma once

#include "base/nvsExceptions.h"

#include <memory>
#include <optional>
#include <vector>

namespace nvs {

// The dataset platform's own failures, under the run-time's class names.
NVS_RUNTIME_EXCEPTION(EDatabaseError, Exception);
NVS_RUNTIME_EXCEPTION(EComponentError, Exception);

/// A text field. Size is its declared length in characters: metadata that is kept and written back,
/// never a limit (a longer value is stored whole).
struct StringField {
  static constexpr int32_t kDefaultSize = 20;
  /// The display label is the field name.
  StringField(String aFieldName, int32_t aSize = kDefaultSize)
      : FieldName(aFieldName), Size(aSize), DisplayLabel(std::move(aFieldName)) {}

  String FieldName;
  int32_t Size;
  int32_t DisplayWidth = 20;
  String DisplayLabel;
};

/// True for a name the dataset platform accepts for a component: ASCII letters, digits and "_", not
/// starting with a digit. The empty name (an unnamed component) is accepted.
bool IsValidComponentName(StringView aName);

class DataSource;

/// A dataset of text rows with a cursor. A detail dataset (one with a master source) shows only the rows
/// whose index fields equal the master fields of the master's current row, ordered by its index fields.
class StringDataset {
public:
  /// Fails with EComponentError "'%s' is not a valid component name".
  explicit StringDataset(String aName = {});
  ~StringDataset();
  StringDataset(const StringDataset&) = delete;
  StringDataset& operator=(const StringDataset&) = delete;

  const String& Name() const { return name_; }

  /// Adds a field after the others. Fails with EComponentError for an invalid name, with EDatabaseError
  /// "%s: Field name missing" / "%s: Duplicate field name '%s'" / "%s: Invalid field size".
  void AddField(StringField aField);
  const std::vector<StringField>& Fields() const { return fields_; }
  /// The field's position, or none.
  std::optional<std::size_t> FindField(StringView aFieldName) const;
  /// Fails with EDatabaseError "%s: Field '%s' not found".
  std::size_t FieldIndex(StringView aFieldName) const;

  /// Links this dataset to a master: aIndexFieldNames and aMasterFields are ";"-separated lists of the
  /// same length (both empty: every row shows). aMaster null unlinks. Fails with EDatabaseError when the
  /// lists differ in length.
  void SetMasterLink(DataSource* aMaster, String aIndexFieldNames, String aMasterFields);
  DataSource* MasterSource() const { return master_; }
  const String& IndexFieldNames() const { return indexFieldNames_; }
  const String& MasterFields() const { return masterFields_; }
  /// The datasets linked to this one as their master, in the order they were linked.
  const std::vector<StringDataset*>& Details() const { return details_; }

  /// Appends a row of empty values and makes it the current row.
  void Append();
  /// Sets a value of the current row. Fails with EDatabaseError when there is no current row.
  void SetValue(std::size_t aField, String aValue);
  void SetFieldValue(StringView aFieldName, String aValue) { SetValue(FieldIndex(aFieldName), std::move(aValue)); }
  /// Every row held, whatever the master's current row.
  std::size_t RowCount() const { return rows_.size(); }
  /// A row held, by its position among all rows, whatever the master's current row.
  const std::vector<String>& Row(std::size_t aIndex) const { return rows_.at(aIndex); }

  /// Goes to the first row shown (working out the master filter again).
  void First();
  /// Goes to the next row; past the last one Eof() is true and the last row stays current.
  void Next();
  bool Eof() const { return eof_; }
  /// Whether there is a current row (there is none in a dataset that shows no row).
  bool HasCurrentRow() const { return current_ < view_.size(); }
  /// A value of the current row; the empty text without one.
  const String& Value(std::size_t aField) const;
  const String& FieldValue(StringView aFieldName) const { return Value(FieldIndex(aFieldName)); }

private:
  void checkLinkFields() const;
  bool belongsToMaster(const std::vector<String>& aRow, const StringDataset& aMaster,
                       const std::vector<std::size_t>& aIndexFields,
                       const std::vector<std::size_t>& aMasterFields) const;
  std::vector<std::size_t> indexFieldPositions() const;
  void detachFromMaster();

  String name_;
  std::vector<StringField> fields_;
  std::vector<std::vector<String>> rows_;
  std::vector<std::size_t> view_;  // positions in rows_ of the rows shown, in cursor order
  std::size_t current_ = 0;        // position in view_
  bool eof_ = true;
  DataSource* master_ = nullptr;
  String indexFieldNames_;
  String masterFields_;
  std::vector<StringDataset*> details_;
};

/// A view of one dataset, which it owns. Masters refer to their details and details to their master's
/// data source: freeing either side undoes the link, so no dangling reference remains.
class DataSource {
public:
  explicit DataSource(std::unique_ptr<StringDataset> aDataSet) : dataSet_(std::move(aDataSet)) {}
  StringDataset& DataSet() const { return *dataSet_; }

private:
  std::unique_ptr<StringDataset> dataSet_;
};

/// A list of data sources; whoever holds it owns every data source and dataset in it.
using DataSourceList = std::vector<std::unique_ptr<DataSource>>;

} // namespace nvs
