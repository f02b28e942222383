// The data-source JSON: the reversed schema of the first record, master-detail nesting both ways, the one
// empty record of a dataset without rows, and clear failures that keep nothing of a half-read text.
#include "lib/reports/nvsDataSourcesJson.h"

#include <gtest/gtest.h>

namespace nvs {
namespace {

// Builds one field object of a record. Value and name go in unescaped, and Size goes in as raw
// JSON, so a caller can pass a quoted size such as "\"x\"" to make it a string.
String field(const char16_t* aName, const char16_t* aValue, const char16_t* aSize = u"20") {
  return String(u"{\"Name\":\"") + aName + u"\",\"Value\":\"" + aValue + u"\",\"Size\":" + aSize +
         u",\"Type\":\"string\"}";
}

// Joins the field names in the dataset's own order with commas, e.g. "C,B,A". Used to see the
// reversed schema.
String fieldNames(const StringDataset& aSet) {
  String names;
  for (const StringField& f : aSet.Fields())
    names += (names.empty() ? u"" : u",") + f.FieldName;
  return names;
}

// Every row shown, as "v1|v2" per row.
std::vector<String> rowsOf(StringDataset& aSet) {
  // Walks from First to Eof, so the cursor is left at Eof. On a detail dataset only the rows
  // linked to the master's current record are shown.
  std::vector<String> rows;
  for (aSet.First(); !aSet.Eof(); aSet.Next()) {
    String row;
    for (std::size_t i = 0; i < aSet.Fields().size(); ++i)
      row += (i ? u"|" : u"") + aSet.Value(i);
    rows.push_back(row);
  }
  return rows;
}

// Returns "ClassName: Message" of the Exception raised while parsing, or "(no failure)".
// Exceptions of other types still propagate to the test.
String failureOf(StringView aJson) {
  try {
    (void)JsonToDataSources(aJson);
  } catch (const Exception& e) {
    return String(e.ClassName()) + u": " + e.Message();
  }
  return u"(no failure)";
}

// Master NF has two records, and each holds its own Det object linked by nNF: two items for note 1
// and one for note 2. Det's fields are written nNF then xProd, so they read back as xProd,nNF.
const String kNotaComItens =
    u"[{\"Name\":\"NF\",\"Items\":["
    u"[" + field(u"nNF", u"1") + u"," + field(u"xNome", u"Ana") + u","
    u"{\"Name\":\"Det\",\"Type\":\"dataset\",\"IndexFieldNames\":\"nNF\",\"MasterFields\":\"nNF\",\"Items\":["
    u"[" + field(u"nNF", u"1") + u"," + field(u"xProd", u"Caneta") + u"],"
    u"[" + field(u"nNF", u"1") + u"," + field(u"xProd", u"Lápis") + u"]]}],"
    u"[" + field(u"nNF", u"2") + u"," + field(u"xNome", u"Bia") + u","
    u"{\"Name\":\"Det\",\"Type\":\"dataset\",\"IndexFieldNames\":\"nNF\",\"MasterFields\":\"nNF\",\"Items\":["
    u"[" + field(u"nNF", u"2") + u"," + field(u"xProd", u"Borracha") + u"]]}]]}]";

// Empty text and an empty list map to each other. The writer gives "" for an empty list, not "[]".
TEST(JsonToDataSources, EmptyTextGivesAnEmptyListAndBack) {
  EXPECT_TRUE(JsonToDataSources(u"").empty());
  EXPECT_EQ(DataSourcesToJson(DataSourceList()), u"");
}

TEST(JsonToDataSources, FieldsStandInReverseAndFlipBackOnTheNextRoundTrip) {
  const String json = u"[{\"Name\":\"Itens\",\"Items\":[[" + field(u"A", u"1") + u"," + field(u"B", u"2") + u"," +
                      field(u"C", u"3") + u"],[" + field(u"C", u"6") + u"," + field(u"A", u"4") + u"," +
                      field(u"B", u"5") + u"]]}]";
  DataSourceList list = JsonToDataSources(json);
  ASSERT_EQ(list.size(), 1u);
  StringDataset& set = list[0]->DataSet();
  EXPECT_EQ(set.Name(), u"Itens");
  // The schema comes from the first record, reversed: A,B,C becomes C,B,A.
  EXPECT_EQ(fieldNames(set), u"C,B,A");
  // Later records may list their fields in any order: values go by name.
  EXPECT_EQ(rowsOf(set), (std::vector<String>{u"3|2|1", u"6|5|4"}));

  // The writer emits fields in the dataset's order C,B,A, so reading this text reverses them again
  // to A,B,C.
  const String once = DataSourcesToJson(list);
  EXPECT_EQ(once, u"[{\"Name\":\"Itens\",\"Items\":[[" + field(u"C", u"3") + u"," + field(u"B", u"2") + u"," +
                      field(u"A", u"1") + u"],[" + field(u"C", u"6") + u"," + field(u"B", u"5") + u"," +
                      field(u"A", u"4") + u"]]}]");
  DataSourceList again = JsonToDataSources(once);
  EXPECT_EQ(fieldNames(again[0]->DataSet()), u"A,B,C");
}

TEST(JsonToDataSources, BuildsTheMasterThenItsDetailLinkedToEachRecord) {
  DataSourceList list = JsonToDataSources(kNotaComItens);
  // The nested Det becomes a data source of its own, placed after its master.
  ASSERT_EQ(list.size(), 2u);
  StringDataset& nf = list[0]->DataSet();
  StringDataset& det = list[1]->DataSet();
  EXPECT_EQ(nf.Name(), u"NF");
  EXPECT_EQ(det.Name(), u"Det");
  EXPECT_EQ(det.MasterSource(), list[0].get());
  EXPECT_EQ(det.IndexFieldNames(), u"nNF");
  // RowCount counts every detail row, whatever the master's position: 2 + 1 = 3.
  EXPECT_EQ(det.RowCount(), 3u);

  // Each step of the master narrows the detail to that note's rows, with values shown in the
  // reversed order xProd|nNF.
  std::vector<std::vector<String>> itemsPerNote;
  for (nf.First(); !nf.Eof(); nf.Next())
    itemsPerNote.push_back(rowsOf(det));
  EXPECT_EQ(itemsPerNote, (std::vector<std::vector<String>>{{u"Caneta|1", u"Lápis|1"}, {u"Borracha|2"}}));
}

TEST(DataSourcesToJson, WritesDetailsOnlyInsideTheirMastersRecords) {
  DataSourceList list = JsonToDataSources(kNotaComItens);
  const String once = DataSourcesToJson(list);
  // Fields and details both come back reversed; a second round trip gives the text read first.
  // Det once in each of the two records of NF, never at top level.
  std::size_t detObjects = 0;
  // Counts every occurrence by restarting the search one past each match.
  for (std::size_t at = once.find(u"\"Name\":\"Det\""); at != String::npos; at = once.find(u"\"Name\":\"Det\"", at + 1))
    ++detObjects;
  EXPECT_EQ(detObjects, 2u);
  // rfind at 0 tests the prefix: the first field written for NF is xNome, the last one read.
  EXPECT_EQ(once.rfind(u"[{\"Name\":\"NF\",\"Items\":[[{\"Name\":\"xNome\"", 0), 0u);
  EXPECT_NE(once.find(u"{\"Name\":\"Det\",\"Type\":\"dataset\",\"IndexFieldNames\":\"nNF\",\"MasterFields\":\"nNF\""),
            String::npos);
  // Two round trips reverse fields and details twice, giving back the original text.
  EXPECT_EQ(DataSourcesToJson(JsonToDataSources(once)), kNotaComItens);
}

TEST(DataSourcesToJson, WritesADatasetWithoutRowsAsOneEmptyRecord) {
  DataSourceList list;
  // A dataset with one field of size 60 and no rows.
  list.push_back(std::make_unique<DataSource>(std::make_unique<StringDataset>(u"Vazio")));
  list[0]->DataSet().AddField(StringField(u"x", 60));
  const String json = DataSourcesToJson(list);
  EXPECT_EQ(json, u"[{\"Name\":\"Vazio\",\"Items\":[[" + field(u"x", u"", u"60") + u"]]}]");
  // Writing adds no row to the dataset itself. The empty record exists only in the text.
  EXPECT_TRUE(list[0]->DataSet().Eof());

  DataSourceList back = JsonToDataSources(json);
  // Reading the empty record back gives one row whose only value is empty, and the size of 60
  // survives.
  EXPECT_EQ(rowsOf(back[0]->DataSet()), std::vector<String>{u""});
  EXPECT_EQ(back[0]->DataSet().Fields()[0].Size, 60);
}

TEST(DataSourcesToJson, WritesAnUnlistedMastersDetailAtTopLevel) {
  DataSourceList list = JsonToDataSources(kNotaComItens);
  DataSourceList detailOnly;
  // Det alone in the list, with its master not listed. It is written as a top-level dataset, and
  // its "Type":"dataset" marker is not written.
  detailOnly.push_back(std::move(list[1]));
  const String json = DataSourcesToJson(detailOnly);
  EXPECT_EQ(json.substr(0, 16), u"[{\"Name\":\"Det\",\"");
  EXPECT_EQ(json.find(u"\"Type\":\"dataset\""), String::npos);
}

TEST(JsonToDataSources, ReadsLooseElementsOfTheSchema) {
  // No "Size" (or 0) gives the default size; numbers, Booleans and null read as text; an element without
  // "Type" is a detail dataset; a later record without the detail's object has no detail rows.
  const String json =
      u"[{\"Name\":\"M\",\"Items\":[[{\"Name\":\"k\",\"Value\":7,\"Type\":\"string\"},"
      u"{\"Name\":\"f\",\"Value\":true,\"Size\":0,\"Type\":\"string\"},"
      u"{\"Name\":\"g\",\"Value\":null,\"Size\":\"35\",\"Type\":\"string\"},"
      u"{\"Name\":\"D\",\"IndexFieldNames\":\"k\",\"MasterFields\":\"k\",\"Items\":[[" +
      field(u"k", u"7") + u"]]}],"
      u"[{\"Name\":\"k\",\"Value\":1.50,\"Type\":\"string\"},{\"Name\":\"f\",\"Value\":\"x\",\"Type\":\"string\"},"
      u"{\"Name\":\"g\",\"Value\":\"y\",\"Type\":\"string\"}]]}]";
  DataSourceList list = JsonToDataSources(json);
  ASSERT_EQ(list.size(), 2u);
  StringDataset& m = list[0]->DataSet();
  // Reversed from k,f,g. g's size "35" is given as text and still reads as 35. f's size 0 and k's
  // missing size both give the default.
  EXPECT_EQ(fieldNames(m), u"g,f,k");
  EXPECT_EQ(m.Fields()[0].Size, 35);
  EXPECT_EQ(m.Fields()[1].Size, StringField::kDefaultSize);
  EXPECT_EQ(m.Fields()[2].Size, StringField::kDefaultSize);
  // null reads as empty, true as "true", 7 as "7", and 1.50 keeps its text "1.50" rather than
  // becoming 1.5.
  EXPECT_EQ(rowsOf(m), (std::vector<String>{u"|true|7", u"y|x|1.50"}));
  // D is read from the first record only. The second record has no D object and adds no rows.
  EXPECT_EQ(list[1]->DataSet().RowCount(), 1u);
}

TEST(JsonToDataSources, FailsClearly) {
  // A first record with fields a and b, so the dataset has two fields.
  const String recordOfThree = u"[" + field(u"a", u"1") + u"," + field(u"b", u"2") + u"]";
  const struct {
    const char* name;
    String json;
    String message;
  } cases[] = {
      {"invalid name", u"[{\"Name\":\"1abc\",\"Items\":[[" + field(u"a", u"1") + u"]]}]",
       u"EComponentError: '1abc' is not a valid component name"},
      {"invalid field name", u"[{\"Name\":\"A\",\"Items\":[[" + field(u"x y", u"1") + u"]]}]",
       u"EComponentError: 'x y' is not a valid component name"},
      {"unknown field in a later record",
       u"[{\"Name\":\"A\",\"Items\":[" + recordOfThree + u",[" + field(u"a", u"1") + u"," + field(u"c", u"3") +
           u"]]}]",
       u"EDatabaseError: A: Field 'c' not found"},
      {"record shorter than the fields",
       u"[{\"Name\":\"A\",\"Items\":[" + recordOfThree + u",[" + field(u"a", u"1") + u"]]}]",
       u"EnvsException: JSON de fontes de dados inválido: um registro de \"A\" tem 1 elementos para 2 campos"},
      {"no records", u"[{\"Name\":\"A\",\"Items\":[]}]",
       u"EnvsException: JSON de fontes de dados inválido: o conjunto de dados \"A\" não tem registros em "
       u"\"Items\""},
      {"a long name, quoted cut", u"[{\"Name\":\"" + String(100, u'N') + u"\",\"Items\":[]}]",
       u"EnvsException: JSON de fontes de dados inválido: o conjunto de dados \"" + String(64, u'N') +
           u"\"... não tem registros em \"Items\""},
      {"not an array", u"{\"Name\":\"A\"}",
       u"EnvsException: JSON de fontes de dados inválido: o texto deve ser uma lista de conjuntos de dados"},
      {"size not a number", u"[{\"Name\":\"A\",\"Items\":[[" + field(u"a", u"1", u"\"x\"") + u"]]}]",
       u"EConvertError: 'x' is not a valid integer value"},
      {"dataset not an object", u"[[]]",
       u"EnvsException: JSON de fontes de dados inválido: um conjunto de dados não é um objeto"},
      {"name not a text", u"[{\"Name\":[1],\"Items\":[]}]",
       u"EnvsException: JSON de fontes de dados inválido: \"Name\" deve ser um texto"},
  };
  // Each malformed text must fail with exactly this class and message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureOf(c.json), c.message);
  }
  // Invalid JSON carries the parser's explanation.
  const String syntax = failureOf(u"[{\"Name\":\"A\",}]");
  // The parser's own text is quoted after the common prefix. rfind at 0 checks only that prefix.
  EXPECT_EQ(syntax.rfind(u"EnvsException: JSON de fontes de dados inválido: \"[json.exception.parse_error", 0), 0u)
      << StringToUtf8(syntax);
  // A single space is a parse error, unlike the empty text, which gives an empty list.
  EXPECT_EQ(failureOf(u" ").rfind(u"EnvsException: JSON de fontes de dados inválido: \"[json.exception.parse_error", 0),
            0u);
  // The explanation quotes the last token read, escaped and cut, however long the text left open.
  const String open = failureOf(u"[{\"Name\":\"\u202E" + String(100000, u'N'));
  // A 100000-character open string still gives a message under 400 characters. The right-to-left
  // override U+202E must not appear raw in it.
  EXPECT_LT(open.size(), 400u) << StringToUtf8(open);
  EXPECT_EQ(open.find(u'\u202E'), String::npos);
  // A number too large for the parser that explains the fault is explained as well.
  const String overflow = failureOf(u"[3e999999,]");
  EXPECT_EQ(overflow.rfind(u"EnvsException: JSON de fontes de dados inválido: \"[json.exception.out_of_range", 0), 0u)
      << StringToUtf8(overflow);
}

TEST(JsonToDataSources, DropsEverythingBuiltWhenTheSecondDatasetFails) {
  // The first dataset and the second's master are complete when its detail fails; LeakSanitizer watches.
  const String json = u"[{\"Name\":\"A\",\"Items\":[[" + field(u"a", u"1") + u"]]}," + u"{\"Name\":\"B\",\"Items\":[[" +
                      field(u"b", u"1") + u",{\"Name\":\"9x\",\"Items\":[[" + field(u"c", u"1") + u"]]}]]}]";
  // The failure comes from the detail name "9x". Everything built before it, both dataset A and
  // B's master, must be freed with the failing parse.
  EXPECT_EQ(failureOf(json), u"EComponentError: '9x' is not a valid component name");
}

} // namespace
} // namespace nvs
