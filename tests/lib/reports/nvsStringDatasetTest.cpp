// The text datasets: component names, fields, the cursor, and the master-detail link by value (filter,
// order by index fields, and links undone when either side goes).
#include "lib/reports/nvsStringDataset.h"

#include <gtest/gtest.h>

namespace nvs {
namespace {

// Runs aAction and returns the caught Exception as "ClassName: Message", so one string comparison
// checks both the class and the text. It returns "(no failure)" when nothing is raised, which
// makes a missing failure show up as a readable mismatch. Exceptions of any other type pass
// through uncaught.
String messageOf(const std::function<void()>& aAction) {
  try {
    aAction();
  } catch (const Exception& e) {
    return String(e.ClassName()) + u": " + e.Message();
  }
  return u"(no failure)";
}

// Builds a DataSource that owns a new StringDataset and fills it. Each row is appended and then
// filled by position, so the i-th entry of a row goes to the i-th name in aFields.
std::unique_ptr<DataSource> makeSource(String aName, std::initializer_list<const char16_t*> aFields,
                                       std::initializer_list<std::vector<String>> aRows) {
  auto source = std::make_unique<DataSource>(std::make_unique<StringDataset>(std::move(aName)));
  StringDataset& set = source->DataSet();
  for (const char16_t* field : aFields)
    set.AddField(StringField{field});
  for (const auto& row : aRows) {
    set.Append();
    for (std::size_t i = 0; i < row.size(); ++i)
      set.SetValue(i, row[i]);
  }
  return source;
}

// Walks the dataset from First to Eof and collects one field's values. It leaves the cursor past
// the end, and the next test relies on that.
std::vector<String> column(StringDataset& aSet, StringView aField) {
  std::vector<String> values;
  for (aSet.First(); !aSet.Eof(); aSet.Next())
    values.push_back(aSet.FieldValue(aField));
  return values;
}

TEST(StringDataset, AcceptsOnlyComponentNames) {
  // The cases show that an empty name is accepted, a leading digit is refused, and a blank, a
  // hyphen or any non-ASCII letter is refused anywhere in the name.
  const struct {
    const char16_t* name;
    bool valid;
  } cases[] = {{u"", true},       {u"NF", true},   {u"_x1", true},  {u"Itens_2", true}, {u"1abc", false},
               {u"a b", false},   {u"nº", false},  {u"a-b", false}, {u"é", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(StringToUtf8(c.name)));
    EXPECT_EQ(IsValidComponentName(c.name), c.valid);
  }
  // The same name rule guards both the dataset's own name in the constructor and every field name
  // in AddField.
  EXPECT_EQ(messageOf([] { StringDataset set(u"1abc"); }), u"EComponentError: '1abc' is not a valid component name");
  StringDataset set(u"NF");
  EXPECT_EQ(messageOf([&] { set.AddField(StringField{u"a b"}); }),
            u"EComponentError: 'a b' is not a valid component name");
}

TEST(StringDataset, RefusesBadFieldsAndUnknownNames) {
  StringDataset set(u"NF");
  set.AddField(StringField{u"nNF"});
  // The duplicate check ignores case, so "NNF" clashes with "nNF". The message prefixes the
  // dataset name and quotes the new name as it was given.
  EXPECT_EQ(messageOf([&] { set.AddField(StringField{u"NNF"}); }), u"EDatabaseError: NF: Duplicate field name 'NNF'");
  EXPECT_EQ(messageOf([&] { set.AddField(StringField{u""}); }), u"EDatabaseError: NF: Field name missing");
  EXPECT_EQ(messageOf([&] { set.AddField(StringField{u"x", -1}); }), u"EDatabaseError: NF: Invalid field size");
  EXPECT_EQ(messageOf([&] { (void)set.FieldIndex(u"serie"); }), u"EDatabaseError: NF: Field 'serie' not found");
  // No Append has been made, so there is no current row to write to.
  EXPECT_EQ(messageOf([&] { set.SetValue(0, u"1"); }),
            u"EDatabaseError: NF: Cannot perform this operation on an empty dataset");
  EXPECT_EQ(set.FieldIndex(u"nnf"), 0u);  // field names ignore case
}

TEST(StringDataset, KeepsValuesLongerThanTheirSize) {
  StringDataset set(u"NF");
  set.AddField(StringField{u"xNome", 3});
  set.Append();
  // A 21-character value in a size-3 field comes back whole: the size limits nothing.
  set.SetValue(0, u"Empresa de Teste Ltda");
  set.First();
  EXPECT_EQ(set.Value(0), u"Empresa de Teste Ltda");
}

TEST(StringDataset, CursorStaysOnTheLastRowPastTheEnd) {
  auto source = makeSource(u"A", {u"x"}, {{u"1"}, {u"2"}});
  StringDataset& set = source->DataSet();
  // Next past the last row sets Eof, but the cursor stays on row "2", so Value still reads it.
  EXPECT_EQ(column(set, u"x"), (std::vector<String>{u"1", u"2"}));
  EXPECT_TRUE(set.Eof());
  EXPECT_EQ(set.Value(0), u"2");

  auto empty = makeSource(u"B", {u"x"}, {});
  empty->DataSet().First();
  EXPECT_TRUE(empty->DataSet().Eof());
  EXPECT_FALSE(empty->DataSet().HasCurrentRow());
  // With no rows, Value gives empty text instead of failing.
  EXPECT_EQ(empty->DataSet().Value(0), u"");
}

TEST(StringDataset, DetailShowsTheRowsOfTheMastersCurrentRowInIndexOrder) {
  auto master = makeSource(u"NF", {u"nNF", u"serie"}, {{u"1", u"A"}, {u"2", u"B"}, {u"3", u"A"}});
  auto detail = makeSource(u"Det", {u"nNF", u"serie", u"item"},
                           {{u"2", u"B", u"z"}, {u"1", u"A", u"b"}, {u"2", u"B", u"a"}, {u"1", u"B", u"x"},
                            {u"1", u"A", u"a"}});
  // The arguments are the master, then the detail's index fields, then the master's fields, each a
  // semicolon list in which surrounding blanks are ignored ("nNF; serie"). For master row (1,A),
  // the detail rows matching both fields are "b" (third row) and "a" (fifth row). Row (1,B,x)
  // matches no master row, and (3,A) has no details.
  detail->DataSet().SetMasterLink(master.get(), u"nNF; serie", u"nNF;serie");
  // Linking registers the detail in the master's Details list.
  ASSERT_EQ(master->DataSet().Details().size(), 1u);
  EXPECT_EQ(master->DataSet().Details()[0], &detail->DataSet());

  std::vector<std::vector<String>> perMaster;
  StringDataset& nf = master->DataSet();
  // Each move of the master's cursor changes what the detail shows; column calls First on the
  // detail again for each master row.
  for (nf.First(); !nf.Eof(); nf.Next())
    perMaster.push_back(column(detail->DataSet(), u"item"));
  // Ties in the index keep their insertion order.
  EXPECT_EQ(perMaster, (std::vector<std::vector<String>>{{u"b", u"a"}, {u"z", u"a"}, {}}));

  // Without index fields there is no filter.
  detail->DataSet().SetMasterLink(master.get(), u"", u"");
  // With the filter lifted, all five detail rows are visible.
  EXPECT_EQ(column(detail->DataSet(), u"item").size(), 5u);
}

TEST(StringDataset, RefusesBrokenLinks) {
  auto master = makeSource(u"NF", {u"nNF"}, {{u"1"}});
  auto detail = makeSource(u"Det", {u"nNF"}, {{u"1"}});
  // One index field against zero master fields is refused when the link is made, and the message
  // is prefixed with the detail's name.
  EXPECT_EQ(messageOf([&] { detail->DataSet().SetMasterLink(master.get(), u"nNF", u""); }),
            u"EDatabaseError: Det: IndexFieldNames 'nNF' and MasterFields '' differ in length");
  // An unknown master field is accepted here. It is found only when the detail is positioned, and
  // then the error names the master "NF".
  detail->DataSet().SetMasterLink(master.get(), u"nNF", u"numero");
  master->DataSet().First();
  EXPECT_EQ(messageOf([&] { detail->DataSet().First(); }), u"EDatabaseError: NF: Field 'numero' not found");
  // Making the detail the master of its own master is refused, and this message has no dataset
  // prefix.
  EXPECT_EQ(messageOf([&] { master->DataSet().SetMasterLink(detail.get(), u"nNF", u"nNF"); }),
            u"EDatabaseError: Circular datalinks are not allowed");
}

TEST(StringDataset, LinksAreUndoneWhenEitherSideGoes) {
  auto master = makeSource(u"NF", {u"nNF"}, {{u"1"}});
  auto detail = makeSource(u"Det", {u"nNF"}, {{u"1"}});
  detail->DataSet().SetMasterLink(master.get(), u"nNF", u"nNF");
  // Destroying the master's DataSource clears the detail's MasterSource and lifts the filter, so
  // the detail's single row shows again.
  master.reset();
  EXPECT_EQ(detail->DataSet().MasterSource(), nullptr);
  EXPECT_EQ(column(detail->DataSet(), u"nNF").size(), 1u);

  master = makeSource(u"NF", {u"nNF"}, {{u"1"}});
  detail->DataSet().SetMasterLink(master.get(), u"nNF", u"nNF");
  // Destroying the detail's DataSource removes it from the master's Details list.
  detail.reset();
  EXPECT_TRUE(master->DataSet().Details().empty());
}

} // namespace
} // namespace nvs
