// What a report reads: data pipelines (named tables of text values, detail tables filtered by their master's
// row) and report functions called by name. The engine knows nothing of where the data comes from.
#pragma once

#include "base/nvsText.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace nvs::platform::report {

/// A value of the expression language.
struct Value {
  enum class Kind { Text, Number, Boolean, DateTime };
  Kind kind = Kind::Text;
  String text;        // Text
  double number = 0;  // Number, DateTime (days since 1899-12-30), Boolean (0 or 1)

  static Value Text(String aText) { return {Kind::Text, std::move(aText), 0}; }
  static Value Number(double aNumber) { return {Kind::Number, {}, aNumber}; }
  static Value Boolean(bool aValue) { return {Kind::Boolean, {}, aValue ? 1.0 : 0.0}; }
  static Value DateTime(double aDays) { return {Kind::DateTime, {}, aDays}; }
};

/// A table the report iterates: rows of text values under field names. Names compare ignoring case.
class Pipeline {
public:
  virtual ~Pipeline() = default;
  virtual String name() const = 0;
  virtual const std::vector<String>& fieldNames() const = 0;
  virtual std::size_t rowCount() const = 0;
  virtual String value(std::size_t aRow, std::size_t aField) const = 0;
  /// The name of the pipeline this one is a detail of; empty for a pipeline without a master.
  virtual String masterName() const { return {}; }
  /// The rows a sub-report prints for one row of the master, in order. The default: every row.
  virtual std::vector<std::size_t> detailRows(const Pipeline& aMaster, std::size_t aMasterRow) const;

  /// The index of a field by name ignoring case, or none.
  std::optional<std::size_t> fieldIndex(StringView aField) const;
};

/// A pipeline held in memory. With a master link its rows are filtered for a master row the way a
/// detail dataset follows its master: every detail field equals the matching master field.
class TablePipeline final : public Pipeline {
public:
  TablePipeline(String aName, std::vector<String> aFieldNames);

  /// Appends a row; missing values are empty, extra values are an error (std::invalid_argument).
  void addRow(std::vector<String> aValues);
  /// Links this pipeline to aMaster's rows: aDetailFields[i] of this pipeline follows aMasterFields[i].
  void setMasterLink(String aMaster, std::vector<String> aMasterFields, std::vector<String> aDetailFields);

  String name() const override { return name_; }
  const std::vector<String>& fieldNames() const override { return fields_; }
  std::size_t rowCount() const override { return rows_.size(); }
  String value(std::size_t aRow, std::size_t aField) const override { return rows_.at(aRow).at(aField); }
  String masterName() const override { return master_; }
  std::vector<std::size_t> detailRows(const Pipeline& aMaster, std::size_t aMasterRow) const override;

private:
  String name_;
  std::vector<String> fields_;
  std::vector<std::vector<String>> rows_;
  String master_;
  std::vector<String> masterFields_;
  std::vector<String> detailFields_;
};

/// The report functions an expression may call, provided by the caller.
class FunctionResolver {
public:
  virtual ~FunctionResolver() = default;
  /// Calls the function aName (matched ignoring case) with aArgs. None when no such function exists;
  /// a procedure returns an empty text. Failures are exceptions and stop the report.
  virtual std::optional<Value> call(StringView aName, const std::vector<Value>& aArgs) = 0;
};

/// What a report is filled from: the pipelines (the first is the main one, whose rows the detail band
/// prints) and the functions, which may be absent.
struct ReportInput {
  std::vector<const Pipeline*> pipelines;
  FunctionResolver* functions = nullptr;
};

} // namespace nvs::platform::report
