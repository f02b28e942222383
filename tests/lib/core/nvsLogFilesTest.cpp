// Log files: names from a fixed clock, appends in the ANSI code page, failures, and concurrent appends.
#include "lib/core/nvsLogFiles.h"

#include "lib/core/nvsExceptions.h"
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

// Three hours behind UTC all year, without relying on installed zone data.
constexpr const char* kBrasilia = "<-03>3";

TEST(MakeLogFileName, WritesLocalTimeWithUnpaddedMilliseconds) {
  ScopedTimeZone zone(kBrasilia);
  FakeClock clock(UtcTime(2026, 12, 12, 7, 3, 40) + 7ms);  // 04:03:40.007 local
  EXPECT_EQ(MakeLogFileName(u"env", u"123"), u"2026-12-12-04-03-40-7-123-env.xml");
  EXPECT_EQ(MakeLogFileName(u"env", u""), u"2026-12-12-04-03-40-7-env.xml");
  clock.SetNow(UtcTime(2026, 12, 12, 7, 3, 40) + 50ms);
  EXPECT_EQ(MakeLogFileName(u"ret", u"42"), u"2026-12-12-04-03-40-50-42-ret.xml");
  clock.SetNow(UtcTime(2026, 12, 12, 7, 3, 40) + 500ms);
  EXPECT_EQ(MakeLogFileName(u"ret", u""), u"2026-12-12-04-03-40-500-ret.xml");
  clock.SetNow(UtcTime(2027, 1, 1, 2, 59, 59) + 999ms);  // 23:59:59.999 the day before, local
  EXPECT_EQ(MakeLogFileName(u"x", u""), u"2026-12-31-23-59-59-999-x.xml");
  clock.SetNow(UtcTime(2026, 3, 5, 19, 8, 9));  // 16:08:09.000 local: 24-hour clock, zero milliseconds
  EXPECT_EQ(MakeLogFileName(u"env", u"id"), u"2026-03-05-16-08-09-0-id-env.xml");
}

TEST(MakeLogFileName, SameMillisecondGivesSameName) {
  ScopedTimeZone zone(kBrasilia);
  FakeClock clock(UtcTime(2026, 12, 12, 7, 3, 40) + 7ms);
  EXPECT_EQ(MakeLogFileName(u"env", u"1"), MakeLogFileName(u"env", u"1"));
  clock.Sleep(1ms);
  EXPECT_EQ(MakeLogFileName(u"env", u"1"), u"2026-12-12-04-03-40-8-1-env.xml");
}

TEST(AppendLineToFile, CreatesThenAppendsAnsiLinesEndedByCrLf) {
  TempDir dir;
  const auto file = dir / "log.txt";
  const String name = Utf8ToString(file.string());
  AppendLineToFile(u"primeira ação €", name);
  EXPECT_EQ(ReadFileBytes(file), "primeira a\xE7\xE3o \x80\r\n");
  AppendLineToFile(u"α and \U0001F600", name);  // not in the code page: each becomes "?"
  AppendLineToFile(u"", name);
  EXPECT_EQ(ReadFileBytes(file), "primeira a\xE7\xE3o \x80\r\n? and ?\r\n\r\n");
}

TEST(AppendLineToFile, FailureToOpenOrWriteNamesTheFile) {
  TempDir dir;
  const String missingFolder = dir.text() + u"nao-existe/log.txt";
  const String aFolder = dir.text();
  const String withNul = dir.text() + u"a" + String(1, u'\0') + u"b";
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
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));  // the NUL did not cut the name short
}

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
    ASSERT_NE(end, Bytes::npos) << "a line without CR LF";
    seen.insert(contents.substr(start, end - start));
    start = end + 2;
  }
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
  for (int t = 0; t < kThreads; ++t)
    for (int l = 0; l < kLines; ++l)
      ASSERT_EQ(seen.count(StringToAnsi(lineOf(t, l))), 1u) << t << " " << l;
}

} // namespace
} // namespace nvs
