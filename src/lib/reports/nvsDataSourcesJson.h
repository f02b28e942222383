// The JSON form in which the host passes the data of a report, and back: a top array of datasets, each with
// its "Name" and its "Items" (records), where a record lists field objects and then one nested dataset object
// per detail dataset, holding the detail rows that belong to that record.
#pragma once

#include "lib/reports/nvsStringDataset.h"

namespace nvs {

/// The datasets of aJson (details included), each behind a data source: every master is followed by its
/// details, depth first. Only the first record of a dataset says what it looks like; its elements are taken
/// last to first, so fields A, B, C stand in the dataset as C, B, A. An empty text gives an empty list.
/// Fails with EnvsException for a text that is not a JSON array of dataset objects (the parser's message
/// included), for a dataset without records and for a record shorter than the dataset's fields; with the
/// dataset errors for invalid names and unknown fields. Nothing of a failed read is kept.
DataSourceList JsonToDataSources(StringView aJson);

/// The JSON text of the list: each dataset that is not a detail of a listed data source, with its details
/// inside its records; a dataset without rows is written as one record of empty values. The empty text for
/// an empty list. Moves the datasets' cursors (each ends past its last row).
String DataSourcesToJson(const DataSourceList& aList);

} // namespace nvs
