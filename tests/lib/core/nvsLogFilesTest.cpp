// Log files: names from a fixed clock, appends in the ANSI code page, failures, and concurrent appends.
#include "lib/core/nvsLogFiles.h"

#include "base/nvsExceptions.h"
#include "lib/core/nvsFiles.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace nvs {
namespace {

using namespace std::chrono_literals;
using test::FakeClock;
using test::ReadFileBytes;
using test::ScopedTimeZone;
using test::TempDir;
using test::UtcTime;
using test::WriteFileBytes;

// Three hours behind UTC all year, without relying on installed zone data.
constexpr const char* kBrasilia = "<-03>3";

// Local-time fields are joined by hyphens as year, month, day, hour, minute and second, then
// unpadded milliseconds, then the id if it is not empty, then the kind and '.xml'.
TEST(MakeLogFileName, WritesLocalTimeWithUnpaddedMilliseconds) {
  ScopedTimeZone zone(kBrasilia);
  FakeClock clock(UtcTime(2026, 12, 12, 7, 3, 40) + 7ms); // 04:03:40.007 local
  EXPECT_EQ(MakeLogFileName(u"env", u"123"), u"2026-12-12-04-03-40-7-123-env.xml");
  EXPECT_EQ(MakeLogFileName(u"env", u""), u"2026-12-12-04-03-40-7-env.xml");
  clock.SetNow(UtcTime(2026, 12, 12, 7, 3, 40) + 50ms);
  EXPECT_EQ(MakeLogFileName(u"ret", u"42"), u"2026-12-12-04-03-40-50-42-ret.xml");
  clock.SetNow(UtcTime(2026, 12, 12, 7, 3, 40) + 500ms);
  EXPECT_EQ(MakeLogFileName(u"ret", u""), u"2026-12-12-04-03-40-500-ret.xml");
  clock.SetNow(UtcTime(2027, 1, 1, 2, 59, 59) + 999ms); // 23:59:59.999 the day before, local
  EXPECT_EQ(MakeLogFileName(u"x", u""), u"2026-12-31-23-59-59-999-x.xml");
  clock.SetNow(UtcTime(2026, 3, 5, 19, 8, 9)); // 16:08:09.000 local: 24-hour clock, zero milliseconds
  EXPECT_EQ(MakeLogFileName(u"env", u"id"), u"2026-03-05-16-08-09-0-id-env.xml");
}

TEST(MakeLogFileName, SameMillisecondGivesSameName) {
  ScopedTimeZone zone(kBrasilia);
  FakeClock clock(UtcTime(2026, 12, 12, 7, 3, 40) + 7ms);
  // Two calls in one millisecond give equal names, so a name is unique only to the millisecond.
  EXPECT_EQ(MakeLogFileName(u"env", u"1"), MakeLogFileName(u"env", u"1"));
  // Sleep on the fake clock moves its time forward by 1 ms, so the milliseconds field goes from 7
  // to 8.
  clock.Sleep(1ms);
  EXPECT_EQ(MakeLogFileName(u"env", u"1"), u"2026-12-12-04-03-40-8-1-env.xml");
}

// The first call creates the file and later calls append to it; each line is converted to the ANSI
// code page and ended by CR LF, and an empty line adds CR LF alone.
TEST(AppendLineToFile, CreatesThenAppendsAnsiLinesEndedByCrLf) {
  TempDir dir;
  const auto file = dir / "log.txt";
  const String name = Utf8ToString(file.string());
  AppendLineToFile(u"primeira ação €", name);
  EXPECT_EQ(ReadFileBytes(file), "primeira a\xE7\xE3o \x80\r\n");
  AppendLineToFile(u"α and \U0001F600", name); // not in the code page: each becomes "?"
  AppendLineToFile(u"", name);
  // The emoji takes two UTF-16 units yet yields a single '?', so replacement goes by character,
  // not by unit.
  EXPECT_EQ(ReadFileBytes(file), "primeira a\xE7\xE3o \x80\r\n? and ?\r\n\r\n");
}

TEST(AppendLineToFile, FailureToOpenOrWriteNamesTheFile) {
  TempDir dir;
  const String missingFolder = dir.text() + u"nao-existe/log.txt";
  const String aFolder = dir.text();
  const String withNul = dir.text() + u"a" + String(1, u'\0') + u"b";
  // Covered are a missing folder, a folder, a name with an embedded NUL, an empty name, and
  // /dev/full, which opens but refuses the write; each must raise EnvsLogException quoting the
  // name.
  const String cases[] = {missingFolder, aFolder, withNul, u"", u"/dev/full"};
  for (const String& name : cases) {
    SCOPED_TRACE(StringToUtf8(name));
    try {
      AppendLineToFile(u"linha", name);
      ADD_FAILURE() << "no exception";
    } catch (const EnvsLogException& e) {
      EXPECT_EQ(e.Message(), u"Não foi possível gravar o arquivo " + name + u".");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "a")); // the NUL did not cut the name short
}

// Every line is 200 characters padded with its thread's own letter, so a line split or merged with
// another matches no expected line; cutting the file at CR LF must give 8 × 500 = 4000 pieces,
// each found exactly once.
TEST(AppendLineToFile, ConcurrentAppendsLoseNoLineAndSplitNone) {
  TempDir dir;
  const auto file = dir / "shared.log";
  const String name = Utf8ToString(file.string());
  constexpr int kThreads = 8;
  constexpr int kLines = 500;
  auto lineOf = [](int aThread, int aLine) {
    String text = u"t" + IntToStr(aThread) + u"-l" + IntToStr(aLine) + u"-";
    text.resize(200, static_cast<char16_t>(u'a' + aThread));
    return text;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int l = 0; l < kLines; ++l)
        AppendLineToFile(lineOf(t, l), name);
    });
  for (std::thread& thread : threads)
    thread.join();

  const Bytes contents = ReadFileBytes(file);
  std::multiset<Bytes> seen;
  std::size_t start = 0;
  while (start < contents.size()) {
    const std::size_t end = contents.find("\r\n", start);
    // A trailing piece with no CR LF fails the test here rather than being counted as a line.
    ASSERT_NE(end, Bytes::npos) << "a line without CR LF";
    seen.insert(contents.substr(start, end - start));
    start = end + 2;
  }
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
  for (int t = 0; t < kThreads; ++t)
    for (int l = 0; l < kLines; ++l)
      ASSERT_EQ(seen.count(StringToAnsi(lineOf(t, l))), 1u) << t << " " << l;
}

// The application folder pointed at a temporary folder for one test.
class LoadLogFileTest : public ::testing::Test {
protected:
  // SetUp points the application folder at the temporary folder and TearDown clears it, so
  // relative names resolve here and no later test sees a deleted folder.
  void SetUp() override { SetAppDir(appDir_.text()); }
  void TearDown() override { SetAppDir(u""); }

  String write(const std::string& aName, const Bytes& aBytes) {
    WriteFileBytes(appDir_ / aName, aBytes);
    // Returns the absolute name of the file just written, as the String that LoadLogFile takes.
    return Utf8ToString((appDir_ / aName).string());
  }

  TempDir appDir_;
};

// LoadLogFile and LoadLogText must both decode every form to the same text. The UTF-16 bytes carry
// an explicit length because the literal holds zero bytes that would otherwise end it early.
TEST_F(LoadLogFileTest, ReadsAbsoluteNamesInEveryEncoding) {
  const struct {
    const char* name;
    Bytes bytes;
  } files[] = {
      {"utf8-bom.xml", "\xEF\xBB\xBF<a>ação</a>"},
      {"utf8.xml", "<a>a\xC3\xA7\xC3\xA3o</a>"},
      {"ansi.xml", "<a>a\xE7\xE3o</a>"},
      {"utf16.xml", Bytes("\xFF\xFE<\0a\0>\0a\0\xE7\0\xE3\0o\0<\0/\0a\0>\0", 24)},
      // UTF-8 that was once taken for ANSI and saved again as UTF-8: the second repair restores it.
      {"twice.xml", "<a>a\xC3\x83\xC2\xA7\xC3\x83\xC2\xA3o</a>"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const String name = write(f.name, f.bytes);
    EXPECT_EQ(LoadLogFile(name), u"<a>ação</a>");
    EXPECT_EQ(LoadLogText(name), u"<a>ação</a>");
  }
}

// An absolute name that does not exist raises EnvsFileNotFoundException naming it, instead of
// being returned as the log text.
TEST_F(LoadLogFileTest, MissingAbsoluteNameFails) {
  const String name = appDir_.text() + u"2026-12-12-04-03-40-7-env.xml";
  try {
    LoadLogFile(name);
    ADD_FAILURE() << "no exception";
  } catch (const EnvsFileNotFoundException& e) {
    EXPECT_EQ(e.Message(), u"Arquivo de Log " + name + u" não existe.");
  }
  EXPECT_THROW(LoadLogFile(appDir_.text()), EnvsFileNotFoundException); // a folder is no log file
  // A share name is never looked for in the application folder either.
  EXPECT_THROW(LoadLogFile(u"\\\\servidor\\logs\\env.xml"), EnvsFileNotFoundException);
}

// With the application folder gone, even text like '<a/>' raises EnvsDirNotFoundException, so the
// folder is checked before the argument is taken as text; an absolute name needs no folder and
// still loads.
TEST_F(LoadLogFileTest, MissingApplicationFolderFailsForRelativeNamesOnly) {
  const String absolute = write("env.xml", "<a/>");
  const String gone = appDir_.text() + u"removida/";
  SetAppDir(gone);
  try {
    LoadLogFile(u"<a/>");
    ADD_FAILURE() << "no exception";
  } catch (const EnvsDirNotFoundException& e) {
    EXPECT_EQ(e.Message(), u"Não foi possível encontrar o Diretório Atual: " + gone);
  }
  EXPECT_EQ(LoadLogFile(absolute), u"<a/>");
}

// A relative name is joined to the application folder, and the file found there is read.
TEST_F(LoadLogFileTest, RelativeNamesAreLookedForInTheApplicationFolder) {
  std::filesystem::create_directory(appDir_ / "logs");
  write("logs/env.xml", "<ret>ok</ret>");
  EXPECT_EQ(LoadLogFile(u"logs/env.xml"), u"<ret>ok</ret>");
  EXPECT_EQ(LoadLogFile(u"logs/none.xml"), u"logs/none.xml"); // not there: the name is the text
}

// Text that names no file comes back unchanged, except that a leading U+00EF U+00BB U+00BF is
// stripped; empty text, an inner NUL and a length no file name could have change nothing.
TEST_F(LoadLogFileTest, AnyOtherTextIsTheLogItself) {
  const String declaration = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfe>ação</nfe>";
  const String bom = u"\u00EF\u00BB\u00BF";
  String huge = u"<a>";
  huge.append(100000, u'x');
  huge += u"</a>";
  const struct {
    String log;
    String expected;
  } cases[] = {
      {declaration, declaration},
      {bom + declaration, declaration},
      {u"\uFEFF<a/>", u"\uFEFF<a/>"}, // only the mark held one byte per character is removed
      {u"", u""},
      {huge, huge}, // far too long for a file name: still just text
      {u"<a>" + String(1, u'\0') + u"</a>", u"<a>" + String(1, u'\0') + u"</a>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.log.substr(0, 60)));
    EXPECT_EQ(LoadLogFile(c.log), c.expected);
  }
}

} // namespace
} // namespace nvs
