// The model's ordered dictionary: ASCII-only case folding, insertion order, values never owned.
#include "lib/product/nbDictionary.h"

#include "ProductTestKit.h"

#include <memory>
#include <vector>

namespace nvs {
namespace {

using test::Counted;
using test::Outcome;

// Each pair is checked through Equals, Compare and GetHashCode together, so a comparer that folds
// case in one method but not in another fails here. "Ç" and "ç" stay distinct while "açaí" and
// "AçAí" match, because in the second pair only the ASCII letters differ.
TEST(TnbCustomEqualityComparer, FoldsAsciiLettersOnly) {
  const TnbCustomEqualityComparer comparer;
  struct Case {
    const char16_t* left;
    const char16_t* right;
    bool equal;
  };
  const Case cases[] = {{u"", u"", true},       {u"", u"a", false},
                        {u"a", u"", false},     {u"NorvaBox", u"norvabox", true},
                        {u"Ç", u"ç", false},    {u"açaí", u"AçAí", true},
                        {u"ab", u"abc", false}, {u"PT_String", u"pt_string", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(String(c.left) + u"|" + c.right));
    EXPECT_EQ(comparer.Equals(c.left, c.right), c.equal);
    EXPECT_EQ(comparer.Compare(c.left, c.right) == 0, c.equal);
    if (c.equal) {
      EXPECT_EQ(comparer.GetHashCode(c.left), comparer.GetHashCode(c.right));
    }
  }
  // Compare folds case before ordering: by raw code units 'B' (66) sorts before 'a' (97), so a
  // negative result shows that "a" is compared with "b".
  EXPECT_LT(comparer.Compare(u"a", u"B"), 0);
}

// Lookups ignore ASCII case, but GetKeyOfIndex returns the spelling given to the first Add, and
// indexes follow the order of insertion.
TEST(TnbDictionary, KeepsKeysAsFirstSpelledInInsertionOrder) {
  int a = 1, b = 2, c = 3, d = 4;
  TnbDictionary<int*> dic;
  dic.Add(u"NorvaBox", &a);
  dic.Add(u"Outra", &b);
  dic.Add(u"Ç", &c);
  dic.Add(u"ç", &d); // not the same key as "Ç"
  EXPECT_EQ(dic.Count(), 4);
  EXPECT_TRUE(dic.ContainsKey(u"norvabox"));
  EXPECT_EQ(dic.GetKeyOfIndex(0), u"NorvaBox");
  EXPECT_EQ(dic.GetIndexOf(u"OUTRA"), 1);
  EXPECT_EQ(dic.GetIndexOf(u"nada"), -1);
  EXPECT_EQ(dic.GetItems(u"ç"), &d);
  EXPECT_EQ(dic.GetValueOfIndex(2), &c);
  EXPECT_EQ(dic.TryGetValue(u"NORVABOX"), &a);
  EXPECT_EQ(dic.TryGetValue(u"nada"), nullptr);

  // A key that folds to an existing one throws. The count and the stored pointer stay as they
  // were, so the first value, &a, is kept.
  EXPECT_EQ(Outcome([&] {
              dic.Add(u"NORVABOX", &d);
              return String();
            }),
            u"EListError: Duplicates not allowed");
  EXPECT_EQ(dic.Count(), 4);
  EXPECT_EQ(dic.GetItems(u"NorvaBox"), &a);

  // Removing an absent key does nothing. Removing a present key shifts the later entries down by
  // one, so "ç" moves from index 3 to 2.
  dic.Remove(u"nada");
  EXPECT_EQ(dic.Count(), 4);
  dic.Remove(u"norvabox");
  EXPECT_EQ(dic.Count(), 3);
  EXPECT_EQ(dic.GetKeyOfIndex(0), u"Outra");
  EXPECT_EQ(dic.GetIndexOf(u"ç"), 2);
  EXPECT_FALSE(dic.ContainsKey(u"NorvaBox"));
  dic.Add(u"norvabox", &a); // a removed key can come back, at the end
  EXPECT_EQ(dic.GetKeyOfIndex(3), u"norvabox");
}

TEST(TnbDictionary, ReportsMissingKeysAndBadPositions) {
  int a = 1;
  TnbDictionary<int*> dic;
  dic.Add(u"um", &a);
  EXPECT_EQ(Outcome([&] {
              dic.GetItems(u"Emit");
              return String();
            }),
            u"EnbItemNotFoundException: Item [Emit] não foi encontrado");
  // The loop covers an index below the range, one just past the single entry, and one far past it,
  // for both accessors.
  for (int index : {-1, 1, 100}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(Outcome([&] { return dic.GetKeyOfIndex(index); }),
              u"EArgumentOutOfRangeException: Argument out of range");
    EXPECT_EQ(Outcome([&] {
                dic.GetValueOfIndex(index);
                return String();
              }),
              u"EArgumentOutOfRangeException: Argument out of range");
  }
  EXPECT_THROW(dic.GetItems(u"x"), EnbException); // the not-found error belongs to the model's family
}

// The vector owns the objects and the dictionary holds only raw pointers to them. Alive stays at 3
// through Remove, Clear and the dictionary's destruction, and drops to 0 only when the vector is
// cleared.
TEST(TnbDictionary, NeverFreesItsValues) {
  std::vector<std::unique_ptr<Counted>> owner;
  for (int i = 0; i < 3; ++i)
    owner.push_back(std::make_unique<Counted>());
  {
    TnbDictionary<Counted*> dic;
    dic.Add(u"a", owner[0].get());
    dic.Add(u"b", owner[1].get());
    dic.Add(u"c", owner[2].get());
    dic.Remove(u"a");
    EXPECT_EQ(Counted::Alive, 3);
    dic.Clear();
    EXPECT_EQ(dic.Count(), 0);
    EXPECT_EQ(Counted::Alive, 3);
    // Adding again after Clear shows that the cleared dictionary is still usable, and that its
    // destructor also leaves the value alive.
    dic.Add(u"b", owner[1].get());
  }
  EXPECT_EQ(Counted::Alive, 3);
  owner.clear();
  EXPECT_EQ(Counted::Alive, 0);
}

} // namespace
} // namespace nvs
