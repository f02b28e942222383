// Text files: decoding with and without byte-order marks and the code-page repair, the saves and their
// bounded in-use wait, and names resolved against the application folder.
#include "base/nvsClock.h"
#include "base/nvsExceptions.h"
#include "lib/core/nvsFiles.h"

#include "support/TempDir.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace nvs {
namespace {

using namespace std::chrono_literals;

// Joins the file name to the temporary folder and gives the path as String, the form the file
// routines take.
String nameIn(const test::TempDir& aDir, const std::string& aName) {
  return Utf8ToString((aDir / aName).string());
}

/// A clock whose sleeps only move time and may run a step, so a test can change the world between two
/// tests of a wait.
class SteppingClock final : public Clock {
public:
  // Installs itself as the global clock at once, so every wait in the code under test uses this
  // clock until it is destroyed.
  explicit SteppingClock(std::function<void(int)> aOnSleep = {}) : onSleep_(std::move(aOnSleep)) {
    SetClock(this);
  }
  // Puts back the default clock, so a later test is not left with a clock that does not really
  // wait.
  ~SteppingClock() override { SetClock(nullptr); }
  // Built from the same counter as Monotonic, so the wall time starts at the epoch and moves by
  // exactly the amounts slept.
  std::chrono::system_clock::time_point Now() override {
    return std::chrono::system_clock::time_point(now_.time_since_epoch());
  }
  std::chrono::steady_clock::time_point Monotonic() override { return now_; }
  // Only moves time forward; it never blocks. The step receives the number of sleeps so far, which
  // is 1 on the first sleep.
  void Sleep(std::chrono::milliseconds aDuration) override {
    now_ += aDuration;
    ++sleeps_;
    if (onSleep_)
      onSleep_(sleeps_);
  }
  int sleeps() const { return sleeps_; }

private:
  std::function<void(int)> onSleep_;
  // Starts at zero, so any elapsed time comes only from calls to Sleep.
  std::chrono::steady_clock::time_point now_{};
  int sleeps_ = 0;
};

/// Points the application folder at a test folder and restores the executable's folder afterwards.
class AppDirScope {
public:
  explicit AppDirScope(StringView aFolder) { SetAppDir(aFolder); }
  // An empty folder makes GetAppDir answer with the executable's folder again, as the
  // ApplicationFolder test shows.
  ~AppDirScope() { SetAppDir(u""); }
};

class Descriptor {
public:
  // If the open fails, fd_ is -1, and the destructor then skips the close.
  explicit Descriptor(const std::filesystem::path& aPath) : fd_(::open(aPath.c_str(), O_RDWR | O_CLOEXEC)) {}
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  int get() const { return fd_; }

private:
  int fd_;
};

// A mark chooses UTF-16LE (FF FE) or UTF-8 (EF BB BF). Without a mark, valid UTF-8 is decoded as
// UTF-8 and anything else as cp1252. NUL becomes a blank, and FE FF is read as two cp1252
// characters.
TEST(ReadStreamText, DecodesByMarkOrAsAnsiWithTheCodePageRepair) {
  struct Case {
    const char* name;
    Bytes bytes;
    String text;
  };
  const Case cases[] = {
      {"empty", "", u""},
      {"one byte", "A", u"A"},
      {"one high byte", "\x80", u"\u20AC"},
      {"utf16le nul becomes blank", Bytes("\xFF\xFE\x41\0\0\0\x42\0", 8), u"A B"},
      {"utf16le odd byte ignored", Bytes("\xFF\xFE\x41\0\x42", 5), u"A"},
      {"utf16le mark only", "\xFF\xFE", u""},
      {"utf8 mark",
       "\xEF\xBB\xBF"
       "a\xC3\xA7\xC3\xA3o",
       u"ação"},
      {"utf8 mark nul becomes blank", Bytes("\xEF\xBB\xBF\x41\0\x42", 6), u"A B"},
      {"utf8 mark malformed", "\xEF\xBB\xBF\xC3", u"\uFFFD"},
      {"utf8 without mark is repaired", "a\xC3\xA7\xC3\xA3o", u"ação"},
      {"lone E7 is ansi", "\xE7", u"ç"},
      {"ansi with nul", Bytes("a\0\xE7", 3), u"a ç"},
      {"ef bb without bf", "\xEF\xBB\x41",
       u"\u00EF\u00BB"
       u"A"},
      {"utf16be mark not recognised", Bytes("\xFE\xFF\0\x41", 4), u"\u00FE\u00FF A"},
      {"broken utf8 stays ansi", "\xC3\x28", u"\u00C3("},
      {"encoded surrogates", "\xED\xA0\xBD\xED\xB8\x80", u"\U0001F600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadStreamText(c.bytes), c.text);
  }
}

// Failures here are silent: a missing file, a folder, a name holding a NUL, or XML text passed as
// a name all read as "".
TEST(ReadFileAsWideString, MissingFilesDirectoriesAndNonNamesReadAsEmpty) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "f.txt", "a\xC3\xA7");
  EXPECT_EQ(ReadFileAsWideString(nameIn(dir, "f.txt")), u"aç");
  EXPECT_EQ(ReadFileShared(nameIn(dir, "f.txt")), u"aç");
  EXPECT_EQ(ReadFileAsWideString(nameIn(dir, "missing.txt")), u"");
  EXPECT_EQ(ReadFileAsWideString(dir.text()), u"");
  EXPECT_EQ(ReadFileAsWideString(String(u"f\0.txt", 6)), u"");
  EXPECT_EQ(ReadFileAsWideString(u"<?xml version=\"1.0\"?><a>texto</a>"), u"");
  EXPECT_EQ(LoadTextFile(nameIn(dir, "missing.txt"), true), u"");
}

TEST(ReadFileAsWideString, RealSchemasAndDocumentsReadAsTheirUtf8Text) {
  int withAccents = 0;
  int withMark = 0;
  for (const char* folder : {"nfe-xsd-v4", "nfe-samples"}) {
    for (const auto& entry : std::filesystem::directory_iterator(test::TestDataDir() / folder)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".xsd" && extension != ".xml")
        continue;
      SCOPED_TRACE(entry.path().string());
      Bytes bytes = test::ReadFileBytes(entry.path());
      // rfind with a start position of 0 only matches at the beginning, so this is a starts-with
      // test.
      if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
        bytes.erase(0, 3);
        ++withMark;
      }
      // Counts the files whose bytes, with any mark removed, are valid UTF-8; these are the files
      // decoded by the repair path rather than as cp1252.
      if (IsValidUtf8Bytes(bytes))
        ++withAccents;
      const String text = ReadFileAsWideString(Utf8ToString(entry.path().string()));
      EXPECT_EQ(text, Utf8ToString(bytes));
      // Saved back as UTF-8 (lines end in CR LF there), read again: the same text.
      test::TempDir dir;
      SaveTextToFileEncoded(text, nameIn(dir, "copy.xml"), TEncoding::UTF8());
      TStringList original;
      // The save writes CR LF after each line. TStringList's Text normalises the expected text the
      // same way, so the two reads can be compared.
      original.SetText(text);
      EXPECT_EQ(ReadFileAsWideString(nameIn(dir, "copy.xml")), original.Text());
    }
  }
  EXPECT_GE(withAccents, 5); // the schemas' Portuguese documentation goes through the repair
  EXPECT_GE(withMark, 1);
}

TEST(LoadTextFile, DropsAMarkHeldOneBytePerCharacterOnlyWhenAsked) {
  test::TempDir dir;
  // A UTF-8 file whose text begins with the mark's three bytes read as ANSI characters: "ï»¿".
  test::WriteFileBytes(dir / "f.xml", "\xEF\xBB\xBF\xC3\xAF\xC2\xBB\xC2\xBF<a/>");
  EXPECT_EQ(LoadTextFile(nameIn(dir, "f.xml"), true), u"<a/>");
  EXPECT_EQ(LoadTextFile(nameIn(dir, "f.xml"), false), u"\u00EF\u00BB\u00BF<a/>");
}

TEST(Preamble, StartsWithPreambleComparesCodesAndGivesThePositionBehind) {
  int32_t start = -7;
  // An empty preamble never matches. A false answer leaves start untouched, which is why it is
  // still -7 three lines below.
  EXPECT_FALSE(StartsWithPreamble(u"abc", "", start));
  EXPECT_FALSE(StartsWithPreamble(u"\u00EF\u00BB", TBOMPreamble::GetUTF8(), start));
  // U+FEFF is one character; the match needs three characters whose codes equal the three bytes.
  EXPECT_FALSE(StartsWithPreamble(u"\uFEFFabc", TBOMPreamble::GetUTF8(), start));
  EXPECT_EQ(start, -7);
  EXPECT_TRUE(StartsWithPreamble(u"\u00EF\u00BB\u00BFx", TBOMPreamble::GetUTF8(), start));
  // On a match, start is the 1-based position just after the three characters.
  EXPECT_EQ(start, 4);
  EXPECT_EQ(TBOMPreamble::GetUTF8(), "\xEF\xBB\xBF");

  // Only one copy of the mark is removed.
  EXPECT_EQ(RemoveUtf8Bom(u"\u00EF\u00BB\u00BF\u00EF\u00BB\u00BFx"), u"\u00EF\u00BB\u00BFx");
  EXPECT_EQ(RemoveUtf8Bom(u""), u"");
  EXPECT_EQ(RemoveUtf8Bom(u"\uFEFFx"), u"\uFEFFx");
}

TEST(SaveTextToFile, WritesAnsiWithCrLfAfterEveryLineAndReplacesTheFile) {
  struct Case {
    const char* name;
    String content;
    Bytes bytes;
  };
  const Case cases[] = {
      {"lines", u"a\nb", "a\r\nb\r\n"},
      {"empty", u"", ""},
      {"final break adds no line", u"a\r\n", "a\r\n"},
      {"nul ends the text", String(u"x\0y", 3), "x\r\n"},
      {"outside cp1252 is lost", u"ç€Ω", "\xE7\x80?\r\n"},
  };
  test::TempDir dir;
  // The longer old content shows that each save replaces the file rather than writing over its
  // start.
  test::WriteFileBytes(dir / "out.txt", "a much longer previous content");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveTextToFile(c.content, nameIn(dir, "out.txt"));
    EXPECT_EQ(test::ReadFileBytes(dir / "out.txt"), c.bytes);
  }
}

TEST(SaveTextToFileEncoded, WritesWithoutMarkAndNeedsAnEncoding) {
  test::TempDir dir;
  SaveTextToFileEncoded(u"ação\nΩ", nameIn(dir, "u.txt"), TEncoding::UTF8());
  EXPECT_EQ(test::ReadFileBytes(dir / "u.txt"), "a\xC3\xA7\xC3\xA3o\r\n\xCE\xA9\r\n");
  try {
    // The encoding is checked before anything is written, so no file is created.
    SaveTextToFileEncoded(u"x", nameIn(dir, "none.txt"), nullptr);
    FAIL() << "no exception";
  } catch (const EnvsException& e) {
    EXPECT_EQ(e.Message(), u"Encode do arquivo não definido");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "none.txt"));
}

TEST(SaveTextToFile, PlatformErrorsPropagate) {
  test::TempDir dir;
  // A name in a missing folder and the name of a folder both raise EFCreateError instead of being
  // waited on.
  EXPECT_THROW(SaveTextToFile(u"x", nameIn(dir, "no/folder.txt")), EFCreateError);
  EXPECT_THROW(SaveTextToFile(u"x", dir.text()), EFCreateError);
}

TEST(IsFileInUse, SeesLocksAndBusyProgramsButNotMissingFilesOrFolders) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "f.txt", "x");
  const String name = nameIn(dir, "f.txt");
  EXPECT_FALSE(IsFileInUse(name));
  EXPECT_FALSE(IsFileInUse(nameIn(dir, "missing.txt")));
  EXPECT_FALSE(IsFileInUse(dir.text()));
  // A name holding a NUL answers false rather than raising.
  EXPECT_FALSE(IsFileInUse(String(u"f\0", 2)));
  {
    Descriptor holder(dir / "f.txt");
    ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
    // flock locks belong to the open file description, so the lock is seen even within this same
    // process.
    EXPECT_TRUE(IsFileInUse(name));
  }
  // Leaving the block closes the descriptor, and closing it releases the lock.
  EXPECT_FALSE(IsFileInUse(name));
  // A running program's file cannot be opened for writing (ETXTBSY).
  EXPECT_TRUE(IsFileInUse(Utf8ToString(std::filesystem::read_symlink("/proc/self/exe").string())));
}

// fcntl record locks belong to the process, so a lock taken by this process would not conflict
// with itself. The lock is therefore taken in a child.
TEST(IsFileInUse, SeesARecordLockOfAnotherProcess) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "f.txt", "x");
  // The child writes one byte to ready once it has tried the lock. It blocks reading release until
  // the parent closes the write end.
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(release[1]); // else the parent's close would never reach us as end of file
    const int fd = ::open((dir / "f.txt").c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // '1' only when both the open and the lock succeeded.
    const char ok = (fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0) ? '1' : '0';
    (void)!::write(ready[1], &ok, 1);
    char ignored;
    (void)!::read(release[0], &ignored, 1);
    ::_exit(0);
  }
  char ok = '0';
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');
  EXPECT_TRUE(IsFileInUse(nameIn(dir, "f.txt")));
  ::close(release[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_FALSE(IsFileInUse(nameIn(dir, "f.txt")));
  for (int fd : {ready[0], ready[1], release[0]})
    ::close(fd);
}

// Each sleep is 100 ms of clock time. The lock is released during the third sleep, so the save is
// expected to check again after each sleep and write on the third check.
TEST(SaveTextToFile, WaitsInStepsOf100msWhileTheFileIsInUse) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "f.txt", "old");
  Descriptor holder(dir / "f.txt");
  ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
  SteppingClock clock([&](int aSleeps) {
    if (aSleeps == 3)
      ::flock(holder.get(), LOCK_UN);
  });
  SaveTextToFile(u"new", nameIn(dir, "f.txt"));
  EXPECT_EQ(clock.sleeps(), 3);
  EXPECT_EQ(test::ReadFileBytes(dir / "f.txt"), "new\r\n");
}

// No SteppingClock is installed here, so the save sleeps on the real clock. Another thread drops
// the lock after 300 ms.
TEST(SaveTextToFile, WaitEndsWhenAnotherHolderReleasesTheFileInRealTime) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "f.txt", "old");
  Descriptor holder(dir / "f.txt");
  ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
  std::thread releaser([&] {
    std::this_thread::sleep_for(300ms);
    ::flock(holder.get(), LOCK_UN);
  });
  const auto start = std::chrono::steady_clock::now();
  SaveTextToFileEncoded(u"new", nameIn(dir, "f.txt"), TEncoding::UTF8());
  const auto waited = std::chrono::steady_clock::now() - start;
  // The thread is joined before the checks, so holder outlives every use of it.
  releaser.join();
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 5s);
  EXPECT_EQ(test::ReadFileBytes(dir / "f.txt"), "new\r\n");
}

// The lock is never released: 300 sleeps of 100 ms make up the 30 seconds. The file must keep its
// old content.
TEST(SaveTextToFile, GivesUpAfter30SecondsAndLeavesTheFileAlone) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "f.txt", "old");
  Descriptor holder(dir / "f.txt");
  ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
  SteppingClock clock;
  const String name = nameIn(dir, "f.txt");
  try {
    SaveTextToFile(u"new", name);
    FAIL() << "no exception";
  } catch (const EnvsException& e) {
    EXPECT_EQ(e.Message(), u"Timeout(30s)! O arquivo " + name + u" está em uso por outro processo.");
  }
  EXPECT_EQ(clock.sleeps(), 300);
  EXPECT_EQ(test::ReadFileBytes(dir / "f.txt"), "old");
  // Raises EnvsException here too. The test does not show whether the missing encoding or the wait
  // produces it.
  EXPECT_THROW(SaveTextToFileEncoded(u"new", name, nullptr), EnvsException);
}

// Makes a file that may not be written, even by root (where the immutable flag is supported).
bool makeUnwritable(const std::filesystem::path& aPath) {
  if (::geteuid() != 0)
    return ::chmod(aPath.c_str(), 0444) == 0;
  const int fd = ::open(aPath.c_str(), O_RDONLY);
  if (fd < 0)
    return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags |= FS_IMMUTABLE_FL;
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

// Clears the immutable flag and restores the mode, so the temporary folder can be deleted
// afterwards.
void makeWritable(const std::filesystem::path& aPath) {
  const int fd = ::open(aPath.c_str(), O_RDONLY);
  int flags = 0;
  if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  if (fd >= 0)
    ::close(fd);
  ::chmod(aPath.c_str(), 0644);
}

// A permission failure is not "in use": IsFileInUse answers false and the save raises at once
// without sleeping.
TEST(SaveTextToFile, AFileWeMayNotWriteFailsAtOnceInsteadOfWaiting) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "ro.txt", "old");
  if (!makeUnwritable(dir / "ro.txt"))
    GTEST_SKIP() << "this file system cannot make a file unwritable for this user";
  SteppingClock clock;
  EXPECT_FALSE(IsFileInUse(nameIn(dir, "ro.txt")));
  EXPECT_THROW(SaveTextToFile(u"new", nameIn(dir, "ro.txt")), EFCreateError);
  EXPECT_EQ(clock.sleeps(), 0);
  makeWritable(dir / "ro.txt");
}

TEST(ApplicationFolder, IsTheExecutablesFolderUnlessSet) {
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
  SetAppDir(u"");
  // The executable's folder is given with a trailing "/".
  EXPECT_EQ(GetAppDir(), Utf8ToString(exe));
  test::TempDir dir;
  {
    AppDirScope scope(Utf8ToString(dir.path().string())); // no trailing "/": one is added
    EXPECT_EQ(GetAppDir(), dir.text());
  }
  // After the scope ends, ApplicationFolder is again the executable's folder.
  EXPECT_EQ(ApplicationFolder(), Utf8ToString(exe));
}

TEST(ApplicationFolder, AMissingFolderRaisesDirNotFound) {
  AppDirScope scope(u"/nao/existe");
  try {
    (void)GetAppDir();
    FAIL() << "no exception";
  } catch (const EnvsDirNotFoundException& e) {
    // The message shows the folder after a "/" has been added to it.
    EXPECT_EQ(e.Message(), u"Não foi possível encontrar o Diretório Atual: /nao/existe/");
  }
  EXPECT_THROW((void)ExpandAppPath(u"x"), EnvsDirNotFoundException);
  EXPECT_THROW((void)ResolveAppPath(u"x"), EnvsDirNotFoundException);
  // An absolute name needs no application folder, so it is returned without looking for one.
  EXPECT_EQ(ResolveAppPath(u"/abs/x"), u"/abs/x");
}

TEST(ExpandAppPath, JoinsOnlyNamesThatExistUnderTheApplicationFolder) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "schemas");
  test::WriteFileBytes(dir / "nfe.xsd", "x");
  AppDirScope scope(dir.text());
  const String app = dir.text();
  struct Case {
    String name;
    String expanded;
  };
  // A name is joined to the application folder only if it exists there, and folders gain a
  // trailing "/". Absolute names, UNC names and names that exist nowhere come back as they were,
  // except that an existing folder such as /tmp gains "/".
  const Case cases[] = {
      {u"", app},
      {u"schemas", app + u"schemas/"},
      {u"schemas/", app + u"schemas/"},
      {u"nfe.xsd", app + u"nfe.xsd"},
      {u"exists-nowhere.xsd", u"exists-nowhere.xsd"},
      {u"\\\\srv\\share", u"\\\\srv\\share"},
      {u"/tmp", u"/tmp/"},
      {app + u"nfe.xsd", app + u"nfe.xsd"},
      {u"<nfe><x>1</x></nfe>", u"<nfe><x>1</x></nfe>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.name));
    EXPECT_EQ(ExpandAppPath(c.name), c.expanded);
  }
}

TEST(ResolveAppPath, PutsTheApplicationFolderBeforeRelativeNames) {
  test::TempDir dir;
  AppDirScope scope(dir.text());
  EXPECT_EQ(ResolveAppPath(u"log.xml"), dir.text() + u"log.xml");
  // Joined even though the logs folder does not exist; only absolute names and UNC names are left
  // alone.
  EXPECT_EQ(ResolveAppPath(u"logs/a.xml"), dir.text() + u"logs/a.xml");
  EXPECT_EQ(ResolveAppPath(u"/var/log/a.xml"), u"/var/log/a.xml");
  EXPECT_EQ(ResolveAppPath(u"\\\\srv\\share\\a.xml"), u"\\\\srv\\share\\a.xml");
}

TEST(AddTrailingBackslash, AppendsOneSeparatorToNonEmptyPaths) {
  String path = u"/a";
  AddTrailingBackslash(path);
  EXPECT_EQ(path, u"/a/");
  // A second call adds nothing, because the path already ends in a separator.
  AddTrailingBackslash(path);
  EXPECT_EQ(path, u"/a/");
  String empty;
  AddTrailingBackslash(empty);
  EXPECT_EQ(empty, u"");
}

TEST(ExistenceTests, NeverThrowAndAnswerFalseForNonNames) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "d");
  test::WriteFileBytes(dir / "f", "x");
  // Three kinds of link: one to a missing target, one to a real folder, and one that points to
  // itself. Only the link to the folder counts as existing.
  std::filesystem::create_symlink(dir / "missing", dir / "dangling");
  std::filesystem::create_directory_symlink(dir / "d", dir / "link-to-d");
  std::filesystem::create_symlink(dir / "loop", dir / "loop");
  // A name far longer than the system allows; the checks must answer false rather than raise.
  const String tooLong(5000, u'a');
  const String xml =
      u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
      u"<infNFe Id=\"NFe1\"><ide><cUF>35</cUF></ide></infNFe></NFe>";
  struct Case {
    String name;
    bool directoryEx;
    bool directory;
    bool file;
  };
  const Case cases[] = {
      {nameIn(dir, "d"), true, true, false},
      {nameIn(dir, "f"), false, false, true},
      {nameIn(dir, "missing"), false, false, false},
      {nameIn(dir, "f/under-a-file"), false, false, false},
      {nameIn(dir, "dangling"), false, false, false},
      {nameIn(dir, "link-to-d"), true, true, false},
      {nameIn(dir, "loop"), false, false, false},
      {u"", false, false, false},
      {tooLong, false, false, false},
      {String(u"/tmp\0/x", 7), false, false, false},
      {xml, false, false, false},
      {u"Z:\\", false, false, false},
  };
  for (const Case& c : cases) {
    // Cut to 80 bytes so that the 5000-character name does not flood the trace.
    SCOPED_TRACE(StringToUtf8(c.name).substr(0, 80));
    EXPECT_EQ(DirectoryExistsEx(c.name), c.directoryEx);
    EXPECT_EQ(DirectoryExists(c.name), c.directory);
    EXPECT_EQ(FileExists(c.name), c.file);
  }
}

} // namespace
} // namespace nvs
