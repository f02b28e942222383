// Reading and writing the data-source JSON over core's order-keeping JSON value. The reader builds into an
// owning list that it hands over only when the whole text has been read.
#include "lib/reports/nvsDataSourcesJson.h"

#include "lib/core/nvsJson.h"
#include "platform/report/ReportError.h"

#include <nlohmann/json.hpp>

namespace nvs {

namespace {

// What the reader learnt from a dataset's first record: the fields come first in every record, and each
// detail's rows stand at the position its object had in the first record.
struct DetailSchema;
struct DatasetSchema {
  StringDataset* dataset = nullptr;
  std::vector<DetailSchema> details;
};
struct DetailSchema {
  std::size_t position;
  DatasetSchema schema;
};

[[noreturn]] void raiseFormat(StringView aWhat, FormatArgs aArgs) {
  throw EnvsException(u"JSON de fontes de dados inválido: " + Format(aWhat, aArgs));
}

// A dataset's name as the messages quote it: it comes from the text, so it is escaped and cut.
String quotedName(StringView aName) {
  return Utf8ToString(platform::report::QuoteValue(aName));
}

// How much of the parser's explanation a message quotes, as for a template's XML.
constexpr std::size_t kParserExplanationMax = 200;

// The parser's own explanation of why a text does not read (it reads when only the nesting is too deep).
String parseFailureDetail(StringView aJson) {
  try {
    const auto parsed = nlohmann::json::parse(StringToUtf8(aJson));
    (void)parsed;
  } catch (const nlohmann::json::exception& e) { // a syntax error, or a number too large to hold
    // The explanation holds the last token read, which may be the whole rest of the text.
    return Utf8ToString(platform::report::QuoteValue(std::string_view(e.what()), kParserExplanationMax));
  }
  return Format(u"mais de %d níveis aninhados", {static_cast<int64_t>(kJsonMaxDepth)});
}

const JsonValue* findMember(const JsonValue& aObject, StringView aName) {
  for (const JsonMember& member : aObject.members()) {
    if (member.name == aName)
      return &member.value;
  }
  return nullptr;
}

// A member read as text: strings as they are, numbers and Booleans by their JSON text, null as empty.
std::optional<String> memberText(const JsonValue& aObject, StringView aName) {
  const JsonValue* value = findMember(aObject, aName);
  if (!value)
    return std::nullopt;
  switch (value->kind()) {
  case JsonValue::Kind::Null:
    return String();
  case JsonValue::Kind::Boolean:
    return String(value->boolean() ? u"true" : u"false");
  case JsonValue::Kind::Number:
  case JsonValue::Kind::String:
    return value->text();
  case JsonValue::Kind::Array:
  case JsonValue::Kind::Object:
    break;
  }
  raiseFormat(u"\"%s\" deve ser um texto", {aName});
}

const JsonValue& requireObject(const JsonValue& aValue, StringView aDataset) {
  if (!aValue.isObject())
    raiseFormat(u"um elemento de %s não é um objeto", {quotedName(aDataset)});
  return aValue;
}

// The records of a dataset object; none when "Items" is missing or not an array.
const std::vector<JsonValue>& records(const JsonValue& aObject) {
  static const std::vector<JsonValue> none;
  const JsonValue* items = findMember(aObject, u"Items");
  return items && items->isArray() ? items->elements() : none;
}

const std::vector<JsonValue>& recordElements(const JsonValue& aRecord, StringView aDataset) {
  if (!aRecord.isArray())
    raiseFormat(u"um registro de %s não é uma lista", {quotedName(aDataset)});
  return aRecord.elements();
}

bool isFieldObject(const JsonValue& aElement) {
  const JsonValue* type = findMember(aElement, u"Type");
  return type && type->kind() == JsonValue::Kind::String && type->text() == u"string";
}

void addStringFieldFromJson(const JsonValue& aField, StringDataset& aDataSet) {
  const String name = memberText(aField, u"Name").value_or(String());
  const String sizeText = Trim(memberText(aField, u"Size").value_or(String()));
  const int32_t size = sizeText.empty() ? 0 : StrToInt(sizeText);
  aDataSet.AddField(StringField(name, size == 0 ? StringField::kDefaultSize : size));
}

DatasetSchema clientDataSetFromJson(const JsonValue& aObject, DataSource* aMaster, DataSourceList& aList) {
  if (!aObject.isObject())
    raiseFormat(u"um conjunto de dados não é um objeto", {});
  const String name = memberText(aObject, u"Name").value_or(String());
  aList.push_back(std::make_unique<DataSource>(std::make_unique<StringDataset>(name)));
  DataSource* source = aList.back().get();
  DatasetSchema schema{&source->DataSet(), {}};
  if (aMaster)
    schema.dataset->SetMasterLink(aMaster, memberText(aObject, u"IndexFieldNames").value_or(String()),
                                  memberText(aObject, u"MasterFields").value_or(String()));
  const auto& items = records(aObject);
  if (items.empty())
    raiseFormat(u"o conjunto de dados %s não tem registros em \"Items\"", {quotedName(name)});
  const auto& first = recordElements(items.front(), name);
  for (std::size_t i = first.size(); i-- > 0;) {
    const JsonValue& element = requireObject(first[i], name);
    if (isFieldObject(element))
      addStringFieldFromJson(element, *schema.dataset);
    else
      schema.details.push_back({i, clientDataSetFromJson(element, source, aList)});
  }
  return schema;
}

void appendRowsFromJson(const JsonValue& aObject, const DatasetSchema& aSchema) {
  StringDataset& dataSet = *aSchema.dataset;
  const std::size_t fieldCount = dataSet.Fields().size();
  for (const JsonValue& record : records(aObject)) {
    const auto& elements = recordElements(record, dataSet.Name());
    if (elements.size() < fieldCount)
      raiseFormat(u"um registro de %s tem %d elementos para %d campos",
                  {quotedName(dataSet.Name()), static_cast<int64_t>(elements.size()),
                   static_cast<int64_t>(fieldCount)});
    dataSet.Append();
    for (std::size_t i = 0; i < fieldCount; ++i) {
      const JsonValue& field = requireObject(elements[i], dataSet.Name());
      dataSet.SetFieldValue(memberText(field, u"Name").value_or(String()),
                            memberText(field, u"Value").value_or(String()));
    }
    // A record without the detail's object at its place simply has no detail rows.
    for (const auto& [position, detail] : aSchema.details) {
      if (position < elements.size() && elements[position].isObject())
        appendRowsFromJson(elements[position], detail);
    }
  }
}

JsonValue fieldToJson(const StringField& aField, const String& aValue) {
  JsonValue field = JsonValue::MakeObject();
  field.members().push_back({u"Name", JsonValue::MakeString(aField.FieldName)});
  field.members().push_back({u"Value", JsonValue::MakeString(aValue)});
  field.members().push_back({u"Size", JsonValue::MakeNumber(IntToStr(aField.Size))});
  field.members().push_back({u"Type", JsonValue::MakeString(u"string")});
  return field;
}

JsonValue dataSetToJson(StringDataset& aDataSet);

JsonValue detailToJson(StringDataset& aDetail) {
  JsonValue object = dataSetToJson(aDetail);
  auto& members = object.members();
  const auto at = members.begin() + 1;  // after "Name"
  members.insert(at, {{u"Type", JsonValue::MakeString(u"dataset")},
                      {u"IndexFieldNames", JsonValue::MakeString(aDetail.IndexFieldNames())},
                      {u"MasterFields", JsonValue::MakeString(aDetail.MasterFields())}});
  return object;
}

JsonValue dataSetToJson(StringDataset& aDataSet) {
  JsonValue items = JsonValue::MakeArray();
  // The test comes after each record: a dataset without rows still gives the one record the reader needs.
  aDataSet.First();
  do {
    JsonValue record = JsonValue::MakeArray();
    const auto& fields = aDataSet.Fields();
    for (std::size_t i = 0; i < fields.size(); ++i)
      record.elements().push_back(fieldToJson(fields[i], aDataSet.Value(i)));
    for (StringDataset* detail : aDataSet.Details())
      record.elements().push_back(detailToJson(*detail));
    items.elements().push_back(std::move(record));
    aDataSet.Next();
  } while (!aDataSet.Eof());
  JsonValue object = JsonValue::MakeObject();
  object.members().push_back({u"Name", JsonValue::MakeString(aDataSet.Name())});
  object.members().push_back({u"Items", std::move(items)});
  return object;
}

bool isDetailOfListedSource(const StringDataset& aDataSet, const DataSourceList& aList) {
  const DataSource* master = aDataSet.MasterSource();
  return master && std::any_of(aList.begin(), aList.end(), [&](const auto& source) { return source.get() == master; });
}

} // namespace

DataSourceList JsonToDataSources(StringView aJson) {
  DataSourceList list;
  if (aJson.empty())
    return list;
  const std::optional<JsonValue> document = ParseJson(aJson);
  if (!document)
    raiseFormat(u"%s", {parseFailureDetail(aJson)});
  if (!document->isArray())
    raiseFormat(u"o texto deve ser uma lista de conjuntos de dados", {});
  for (const JsonValue& object : document->elements()) {
    const DatasetSchema schema = clientDataSetFromJson(object, nullptr, list);
    appendRowsFromJson(object, schema);
  }
  return list;
}

String DataSourcesToJson(const DataSourceList& aList) {
  if (aList.empty())
    return String();
  JsonValue top = JsonValue::MakeArray();
  for (const auto& source : aList) {
    if (source && !isDetailOfListedSource(source->DataSet(), aList))
      top.elements().push_back(dataSetToJson(source->DataSet()));
  }
  return WriteJson(top);
}

} // namespace nvs
