// The string list's text, name=value and file rules, the certificate-name list's hook and the string stream.
#include "base/nvsExceptions.h"
#include "lib/core/nvsFiles.h"
#include "lib/core/nvsStringList.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <vector>

namespace nvs {
namespace {

// Copies the lines through the list's iterators, so the tests compare whole contents at once.
std::vector<String> linesOf(const TStringList& aList) {
  return std::vector<String>(aList.begin(), aList.end());
}

String fileName(const test::TempDir& aDir, const std::string& aName) {
  return Utf8ToString((aDir / aName).string());
}

// CR, LF and CRLF each end a line, a final break adds no empty line, and "\n\r" gives two empty
// lines because LF and CR count separately; text after a NUL is ignored.
TEST(TStringList, SettingTextSplitsAtEveryLineBreakAndStopsAtNul) {
  struct Case {
    const char16_t* text;
    std::size_t length;
    std::vector<String> lines;
  };
  const Case cases[] = {
      {u"", 0, {}},
      {u"a", 1, {u"a"}},
      {u"a\r\n", 3, {u"a"}},
      {u"a\nb", 3, {u"a", u"b"}},
      {u"a\rb\r\nc\n", 7, {u"a", u"b", u"c"}},
      {u"a\n\nb", 4, {u"a", u"", u"b"}},
      {u"\r\n", 2, {u""}},
      {u"\n\r", 2, {u"", u""}},
      {u"a\0b\nc", 5, {u"a"}},
      {u"\0a", 2, {}},
  };
  for (const Case& c : cases) {
    // The explicit length lets the embedded NULs reach SetText instead of ending the literal
    // early.
    const StringView text(c.text, c.length);
    SCOPED_TRACE(StringToUtf8(text));
    TStringList list;
    list.SetText(text);
    EXPECT_EQ(linesOf(list), c.lines);
  }
}

// Every line, the empty one and the last included, gets CRLF after it; an empty list gives an
// empty string.
TEST(TStringList, TextPutsCrLfAfterEveryLineTheLastToo) {
  TStringList list;
  EXPECT_EQ(list.Text(), u"");
  list.Add(u"a");
  list.Add(u"");
  list.Add(u"b");
  EXPECT_EQ(list.Text(), u"a\r\n\r\nb\r\n");
}

// Reading index 1 of a one-item list raises EListError naming the index; Delete(-1) raises too,
// but inserting at the count appends.
TEST(TStringList, IndexOutOfBoundsRaisesListError) {
  TStringList list;
  list.Add(u"x");
  try {
    (void)list.Strings(1);
    FAIL() << "no exception";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), u"List index out of bounds (1)");
  }
  EXPECT_THROW(list.Delete(-1), EListError);
  EXPECT_NO_THROW(list.Insert(1, u"y"));
  EXPECT_EQ(linesOf(list), (std::vector<String>{u"x", u"y"}));
}

TEST(TStringList, ValuesFindNamesIgnoringCaseAndAnEmptyValueDeletes) {
  TStringList list;
  list.SetText(u"plain\r\nChave=um=dois\r\nchave=tres\r\nvazio=\r\n");
  EXPECT_EQ(list.Values(u"CHAVE"), u"um=dois");
  EXPECT_EQ(list.Values(u"vazio"), u"");
  EXPECT_EQ(list.Values(u"plain"), u"");
  EXPECT_EQ(list.Names(0), u"");
  EXPECT_EQ(list.Names(1), u"Chave");
  EXPECT_EQ(list.ValueFromIndex(2), u"tres");
  EXPECT_EQ(list.IndexOfName(u"AÇÃO"), -1);

  // Setting a value rewrites the first matching line using the name as given, an unknown name is
  // appended at the end, an empty value deletes the first match only, and an empty value for an
  // unknown name changes nothing.
  list.SetValues(u"chave", u"novo");
  EXPECT_EQ(list.Strings(1), u"chave=novo");
  list.SetValues(u"outra", u"x");
  EXPECT_EQ(list.Strings(4), u"outra=x");
  list.SetValues(u"CHAVE", u"");
  EXPECT_EQ(linesOf(list), (std::vector<String>{u"plain", u"chave=tres", u"vazio=", u"outra=x"}));
  list.SetValues(u"ausente", u"");
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.IndexOf(u"PLAIN"), 0);
}

// A byte order mark selects UTF-8, UTF-16LE or UTF-16BE; without one each byte is read as one ANSI
// character, so unmarked UTF-8 gives two characters, and a NUL ends the text.
TEST(TStringList, LoadTakesTheByteOrderMarkIntoAccountAndOtherwiseReadsAnsiWithoutRepair) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<String> lines;
  };
  const Case cases[] = {
      {"utf8 bom",
       "\xEF\xBB\xBF"
       "a\xC3\xA7\r\nb",
       {u"a\u00E7", u"b"}},
      {"utf16le bom",
       Bytes("\xFF\xFE"
             "a\0\n\0b\0",
             8),
       {u"a", u"b"}},
      {"utf16be bom", Bytes("\xFE\xFF\0a\0\r\0b", 8), {u"a", u"b"}},
      {"ansi", "a\xE7\xE3o", {u"a\u00E7\u00E3o"}},
      // Valid UTF-8 without a mark stays ANSI here: only the text-file readers repair.
      {"utf8 without bom", "a\xC3\xA7", {u"a\u00C3\u00A7"}},
      {"nul ends the text", Bytes("a\nb\0c\n", 6), {u"a", u"b"}},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFileBytes(dir / "f.txt", c.bytes);
    TStringList list;
    list.LoadFromFile(fileName(dir, "f.txt"));
    EXPECT_EQ(linesOf(list), c.lines);
  }
}

// The default save is ANSI without a mark and writes '?' for a character ANSI lacks; a UTF-8 save
// writes a mark, a list loaded from that file remembers UTF-8, and SetWriteBOM(false) drops the
// mark from the UTF-16LE save.
TEST(TStringList, SaveWritesAnsiWithoutMarkByDefaultAndKeepsALoadedEncoding) {
  test::TempDir dir;
  const String name = fileName(dir, "out.txt");
  TStringList list;
  list.SetText(u"ação\nΩ");
  list.SaveToFile(name);
  EXPECT_EQ(test::ReadFileBytes(dir / "out.txt"), "a\xE7\xE3o\r\n?\r\n");

  list.SaveToFile(name, TEncoding::UTF8());
  EXPECT_EQ(test::ReadFileBytes(dir / "out.txt"), "\xEF\xBB\xBF"
                                                  "a\xC3\xA7\xC3\xA3o\r\n\xCE\xA9\r\n");

  TStringList reloaded;
  reloaded.LoadFromFile(name);
  EXPECT_EQ(reloaded.Encoding(), TEncoding::UTF8());
  reloaded.SaveToFile(name); // keeps UTF-8 and its mark: nothing is lost
  EXPECT_EQ(test::ReadFileBytes(dir / "out.txt"), "\xEF\xBB\xBF"
                                                  "a\xC3\xA7\xC3\xA3o\r\n\xCE\xA9\r\n");

  list.SetWriteBOM(false);
  list.SaveToFile(name, TEncoding::Unicode());
  EXPECT_EQ(test::ReadFileBytes(dir / "out.txt"), Bytes("a\0\xE7\0\xE3\0o\0\r\0\n\0\xA9\x03\r\0\n\0", 18));

  // An empty list saves a file of zero bytes.
  TStringList empty;
  empty.SaveToFile(name);
  EXPECT_EQ(test::ReadFileBytes(dir / "out.txt"), "");
}

// A missing file raises EFOpenError with the quoted name and the system's reason; a missing folder
// raises EFCreateError.
TEST(TStringList, FileErrorsUseTheRunTimeClassesAndTexts) {
  test::TempDir dir;
  TStringList list;
  try {
    list.LoadFromFile(fileName(dir, "missing.txt"));
    FAIL() << "no exception";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(),
              u"Cannot open file \"" + fileName(dir, "missing.txt") + u"\". No such file or directory");
  }
  try {
    list.SaveToFile(fileName(dir, "no/such/folder.txt"));
    FAIL() << "no exception";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(String(e.ClassName()), u"EFCreateError");
    EXPECT_TRUE(StartsText(u"Cannot create file \"", e.Message()));
  }
}

// Only SetText calls the hook, once, with the text exactly as passed; Add, Delete, SetStrings and
// copying the list do not call it, and the count of 2 is the two lines of that text after one add
// and one delete.
TEST(TnvsCertString, OnlySettingTheWholeTextCallsTheHookWithTheTextAsSet) {
  TnvsCertString list;
  std::vector<String> calls;
  list.SetText(u"before hook"); // no handler: nothing happens
  list.SetOnSetText([&](const String& aText) { calls.push_back(aText); });
  list.SetText(u"CN=Empresa\r\nL=Campinas\r\n");
  list.Add(u"x");
  list.Delete(0);
  list.SetStrings(0, u"y");
  TnvsCertString copy = list;
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], u"CN=Empresa\r\nL=Campinas\r\n");
  EXPECT_EQ(list.Count(), 2);
}

// Each item is stored as ANSI bytes followed by a CR, so "ação" becomes four bytes; an index
// outside the items gives an empty string.
TEST(TnvsStringStream, ItemsAreTheCarriageReturnTerminatedStretches) {
  TnvsStringStream stream;
  EXPECT_EQ(stream.Count(), 0);
  stream.Add(u"x");
  stream.Add(u"ação");
  EXPECT_EQ(stream.Count(), 2);
  EXPECT_EQ(stream.DataBytes(), "x\ra\xE7\xE3o\r");
  EXPECT_EQ(stream.GetItems(0), u"x");
  EXPECT_EQ(stream.GetItems(1), u"ação");
  EXPECT_EQ(stream.GetItems(2), u"");
  EXPECT_EQ(stream.GetItems(-1), u"");
}

// Loading appends the file's bytes but leaves the count at 1; item 1 is the next CR-ended stretch
// decoded as ANSI, and the trailing "tail" has no CR, so item 2 is empty.
TEST(TnvsStringStream, LoadAppendsTheFileBytesWithoutCountingAndALastStretchWithoutCrIsNoItem) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "f.txt", "\xC3\xA7\rtail");
  TnvsStringStream stream;
  stream.Add(u"first");
  stream.LoadFromFile(fileName(dir, "f.txt"));
  EXPECT_EQ(stream.Count(), 1);
  EXPECT_EQ(stream.DataBytes(), "first\r\xC3\xA7\rtail");
  EXPECT_EQ(stream.GetItems(1), u"\u00C3\u00A7"); // items decode ANSI; UTF-8 readers use DataBytes
  EXPECT_EQ(stream.GetItems(2), u"");
  EXPECT_THROW(stream.LoadFromFile(fileName(dir, "missing")), EFOpenError);
}

} // namespace
} // namespace nvs
