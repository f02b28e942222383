// Tests of the utility engine's files, folders and logs: which decoding each loader applies to the same
// bytes, the bytes each writer leaves, log names and texts, and paths against the application folder.
#include "lib/service/nvsGovMainUtils.h"

#include "lib/core/nvsCachedStrings.h"
#include "lib/core/nvsFiles.h"
#include "platform/shell/ShellFolders.h"

#include "support/TempDir.h"

#include "UtilsTestKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace nvs {
namespace {

namespace fs = std::filesystem;
using test::FailureOf;
using test::PathText;

// Each test gets a fresh temporary folder as the application folder, so relative names in the
// tests resolve inside it; TearDown undoes SetUp's two steps in reverse order.
class nvsGovMainUtilsFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitializeCachedStrings();
    SetAppDir(PathText(dir.path()));
  }
  void TearDown() override {
    SetAppDir(u"");
    FinalizeCachedStrings();
  }

  // Writes the bytes under the temporary folder, replacing any earlier file of that name. It hands
  // back the full name in the engine's string type, which the loaders take.
  String file(const std::string& aName, const Bytes& aBytes) {
    test::WriteFileBytes(dir / aName, aBytes);
    return PathText(dir / aName);
  }

  TnvsGovMainUtils utils;
  test::TempDir dir;
};

TEST_F(nvsGovMainUtilsFilesTest, EachLoaderDecodesTheSameBytesItsOwnWay) {
  // The plain and cached loaders answer loaded, the shared loader answers shared, and the UTF-8
  // loader answers utf8. For cp1252, E7 and E3 are not valid UTF-8, so the first three loaders
  // read them as Windows-1252 "ação", while the UTF-8 loader puts U+FFFD for each byte. In the
  // UTF-16 case the NUL between A and B comes back as a space, except from the UTF-8 loader, which
  // turns FF FE into two U+FFFD and keeps the NULs.
  const struct {
    const char* name;
    Bytes bytes;
    String loaded, shared, utf8;
  } cases[] = {
      {"bom-utf8",
       "\xEF\xBB\xBF"
       "a\xC3\xA7\xC3\xA3o",
       u"ação", u"ação", u"\uFEFFação"},
      {"utf8", "a\xC3\xA7\xC3\xA3o", u"ação", u"ação", u"ação"},
      {"cp1252", "a\xE7\xE3o", u"ação", u"ação", u"a\uFFFD\uFFFDo"},
      {"utf16le",
       Bytes("\xFF\xFE"
             "A\0\0\0B\0",
             8),
       u"A B", u"A B", String(u"\uFFFD\uFFFDA\0\0\0B\0", 8)},
      {"bad-utf8", "\xC3(", u"Ã(", u"Ã(", u"\uFFFD("},
      // a mark read as three characters behind a real one: dropped by the plain loader only, and the shared
      // loader's repair turns the three characters back into the mark they encode
      {"two-marks", "\xEF\xBB\xBF\xC3\xAF\xC2\xBB\xC2\xBFx", u"x", u"\uFEFFx", u"\uFEFF\u00EF\u00BB\u00BFx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes a file named after itself, so the cached loader meets a name it has not
    // read before in this test.
    const String name = file(c.name, c.bytes);
    EXPECT_EQ(utils.LoadFromFile(name), c.loaded);
    EXPECT_EQ(utils.LoadFromFileShared(name), c.shared);
    EXPECT_EQ(utils.LoadFromFileCached(name), c.loaded);
    EXPECT_EQ(utils.LoadFromFileUTF8(name), c.utf8);
  }
}

TEST_F(nvsGovMainUtilsFilesTest, MissingFileIsEmptyExceptForTheUtf8Loader) {
  const String missing = PathText(dir / "nao-existe.txt");
  EXPECT_EQ(utils.LoadFromFile(missing), u"");
  EXPECT_EQ(utils.LoadFromFileShared(missing), u"");
  EXPECT_EQ(utils.LoadFromFileCached(missing), u"");
  EXPECT_EQ(FailureOf([&] { utils.LoadFromFileUTF8(missing); }),
            u"Cannot open file \"" + missing + u"\". No such file or directory");
}

TEST_F(nvsGovMainUtilsFilesTest, CachedLoaderKeepsTheFirstText) {
  const String name = file("cache.txt", "primeiro");
  EXPECT_EQ(utils.LoadFromFileCached(name), u"primeiro");
  // Rewriting the file under the same name leaves the cached answer unchanged: the cached loader
  // answers from what it stored for that name.
  file("cache.txt", "segundo");
  EXPECT_EQ(utils.LoadFromFileCached(name), u"primeiro");
  EXPECT_EQ(utils.LoadFromFileCached(PathText(dir.path() / "." / "cache.txt")),
            u"primeiro"); // the same full name
  EXPECT_EQ(utils.LoadFromFile(name), u"segundo");
}

TEST_F(nvsGovMainUtilsFilesTest, WritersLeaveTheirBytes) {
  // The ANSI writer stores é as E9 and € as 80 in Windows-1252, and U+0100, which has no byte
  // there, as '?'. Both writers turn a lone CR or LF into CR LF and end with one CR LF unless the
  // text already does. An empty text leaves an empty file.
  const struct {
    String content;
    Bytes ansi, utf8;
  } cases[] = {
      {u"aé\nb", "a\xE9\r\nb\r\n", "a\xC3\xA9\r\nb\r\n"},
      {u"x\r\ny\rz\r\n", "x\r\ny\r\nz\r\n", "x\r\ny\r\nz\r\n"},
      {u"\u0100€", "?\x80\r\n", "\xC4\x80\xE2\x82\xAC\r\n"},
      {u"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.content));
    // The same two files are written for every case, so each expectation also shows that a save
    // replaces the earlier contents.
    utils.SaveToFile(c.content, PathText(dir / "ansi.txt"));
    utils.SaveToFileUtf8(c.content, PathText(dir / "utf8.txt"));
    EXPECT_EQ(test::ReadFileBytes(dir / "ansi.txt"), c.ansi);
    EXPECT_EQ(test::ReadFileBytes(dir / "utf8.txt"), c.utf8);
  }
  const String log = PathText(dir / "log.txt");
  // Each append adds the text and a CR LF in the same Windows-1252 form as SaveToFile, and the
  // first call creates the file.
  utils.AppendToFile(u"um é", log);
  utils.AppendToFile(u"dois\u0100", log);
  EXPECT_EQ(test::ReadFileBytes(dir / "log.txt"), "um \xE9\r\ndois?\r\n");
}

TEST_F(nvsGovMainUtilsFilesTest, WritersMakeNoFolders) {
  const String inMissing = PathText(dir / "nova" / "a.txt");
  EXPECT_TRUE(Contains(FailureOf([&] { utils.SaveToFile(u"x", inMissing); }), inMissing));
  EXPECT_TRUE(Contains(FailureOf([&] { utils.SaveToFileUtf8(u"x", inMissing); }), inMissing));
  EXPECT_EQ(FailureOf([&] { utils.AppendToFile(u"x", inMissing); }),
            u"Não foi possível gravar o arquivo " + inMissing + u".");
  // This is checked after all three calls, so no writer created the folder on its way to failing.
  EXPECT_FALSE(fs::exists(dir / "nova"));
}

TEST_F(nvsGovMainUtilsFilesTest, LogIsAFileOrTheTextItself) {
  file("retorno.xml", "\xEF\xBB\xBF<r>a\xC3\xA7\xC3\xA3o</r>");
  // A log can be named four ways: a full name, a name under the application folder, XML text given
  // directly and returned as it is, or text whose UTF-8 bytes, mark included, were read as single
  // characters. The file and that last text both lose the mark and read "ação".
  const std::pair<String, String> cases[] = {
      {PathText(dir / "retorno.xml"), u"<r>ação</r>"},
      {u"retorno.xml", u"<r>ação</r>"}, // under the application folder
      {u"<?xml version=\"1.0\"?><r/>", u"<?xml version=\"1.0\"?><r/>"},
      {u"\u00EF\u00BB\u00BF<r>a\u00C3\u00A7\u00C3\u00A3o</r>", u"<r>ação</r>"},
  };
  for (const auto& [log, loaded] : cases) {
    SCOPED_TRACE(StringToUtf8(log));
    EXPECT_EQ(utils.LoadLog(log), loaded);
  }
  const String missing = PathText(dir / "nao-existe.xml");
  // A full name that names no file raises with that name instead of being returned as text.
  EXPECT_EQ(FailureOf([&] { utils.LoadLog(missing); }), u"Arquivo de Log " + missing + u" não existe.");
}

TEST_F(nvsGovMainUtilsFilesTest, LogNamesCarryTheTimeTheIdAndTheSuffix) {
  // Names run year, month, day, hour, minute, second and millisecond, with no leading zeros on the
  // millisecond, then the id and the suffix, as in 2024-01-05-10-30-00-7-123-env.xml.
  const std::regex withId(R"(\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d-[1-9]?\d{0,2}-123-env\.xml)");
  const std::regex withoutId(R"(\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d-[1-9]?\d{0,2}-env\.xml)");
  const String first = utils.GetLogFileName(u"env", u"123");
  const String second = utils.GetLogFileName(u"env", u"123");
  EXPECT_TRUE(std::regex_match(StringToUtf8(first), withId)) << StringToUtf8(first);
  EXPECT_NE(first, second); // the pause puts them in different milliseconds
  // An empty id leaves out both the id and its dash.
  const String bare = utils.GetLogFileName(u"env", u"");
  EXPECT_TRUE(std::regex_match(StringToUtf8(bare), withoutId)) << StringToUtf8(bare);
}

// The name goes into the host's log folder: no part may lead out of it.
TEST_F(nvsGovMainUtilsFilesTest, LogNamePartsWithASeparatorAreRefused) {
  // A slash in the id or in the suffix is refused, and so is a NUL inside the id.
  const std::pair<String, String> cases[] = {
      {u"env", u"../../etc/x"},
      {u"../../tmp/x", u""},
      {u"env", String(u"a\0b", 3)},
  };
  for (const auto& [sufix, id] : cases) {
    SCOPED_TRACE(StringToUtf8(sufix + id));
    const String message = FailureOf([&, sufix = sufix, id = id] { utils.GetLogFileName(sufix, id); });
    EXPECT_TRUE(message.starts_with(u"Nome de arquivo de log inválido: ")) << StringToUtf8(message);
  }
  EXPECT_TRUE(utils.GetLogFileName(u"a..b", u"\\x").ends_with(u"-\\x-a..b.xml")); // no separator, one name
}

TEST_F(nvsGovMainUtilsFilesTest, PathsAgainstTheApplicationFolder) {
  fs::create_directory(dir / "sub");
  const String app = dir.text();
  EXPECT_EQ(utils.GetActualDir(), app);
  // Against the application folder A: an empty path stays empty. An existing folder, relative or
  // full, comes back under A with a closing slash. A relative name that exists nowhere gets A
  // without the slash. ".." is kept as written, and a full path that does not exist is returned
  // untouched.
  const std::pair<String, String> expand[] = {
      {u"", u""},
      {u"sub", app + u"sub/"},
      {u"nova", app + u"nova"},
      {u"sub/../sub", app + u"sub/../sub/"},
      {PathText(dir / "sub"), app + u"sub/"},
      {u"/nao/existe", u"/nao/existe"},
  };
  for (const auto& [path, expanded] : expand) {
    SCOPED_TRACE(StringToUtf8(path));
    EXPECT_EQ(utils.ExpandPath(path), expanded);
  }
  // FixSlash adds "/" unless the text already ends with one. An empty text stays empty, and a
  // backslash does not count as the separator.
  const std::pair<String, String> fix[] = {
      {u"/a/b", u"/a/b/"}, {u"/a/b/", u"/a/b/"}, {u"", u""}, {u"a\\", u"a\\/"}};
  for (const auto& [path, fixed] : fix)
    EXPECT_EQ(utils.FixSlash(path), fixed);

  // The application folder now points at a folder that was never made. The lookup raises with that
  // folder's name plus a closing slash, and expanding a relative name fails as well.
  SetAppDir(PathText(dir / "apagada"));
  EXPECT_EQ(FailureOf([&] { utils.GetActualDir(); }),
            u"Não foi possível encontrar o Diretório Atual: " + app + u"apagada/");
  EXPECT_THROW(utils.ExpandPath(u"sub"), EnvsDirNotFoundException);
}

TEST_F(nvsGovMainUtilsFilesTest, SystemFolders) {
  const String temp = utils.GetTempDir();
  EXPECT_TRUE(temp.ends_with(u"/"));
  EXPECT_TRUE(fs::is_directory(StringToUtf8(temp)));
  for (int32_t folder = 0; folder <= 4; ++folder)
    EXPECT_FALSE(utils.GetSpecialDirectories(folder).ends_with(u"/")) << folder;
  for (int32_t folder : {5, -1})
    EXPECT_EQ(FailureOf([&] { utils.GetSpecialDirectories(folder); }),
              u"Valor inesperado " + IntToStr(folder) + u". Utilize: 0,1,2,3 ou 4");
  EXPECT_EQ(utils.BrowseDialog(u"Escolha a pasta", 0), u""); // no host UI: cancelled
}

// The dialog the library's start-up installs (the host's UI services) gets the title and flags, and its
// choice comes back.
std::string chooseTitleAndFlags(const std::string& aTitle, int aFlags) {
  return aTitle + "|" + std::to_string(aFlags);
}

TEST_F(nvsGovMainUtilsFilesTest, BrowseDialogGoesThroughTheInstalledDialog) {
  platform::shell::SetBrowseForFolderHook(&chooseTitleAndFlags);
  const String chosen = utils.BrowseDialog(u"Pasta dos XML ação", 65);
  // The hook is cleared right away, so later tests are back to no installed dialog, where
  // BrowseDialog answers empty.
  platform::shell::SetBrowseForFolderHook(nullptr);
  EXPECT_EQ(chosen, u"Pasta dos XML ação|65");
}

TEST_F(nvsGovMainUtilsFilesTest, RemoveBomDropsOnlyTheMarkHeldAsCharacters) {
  // Only the three characters U+00EF U+00BB U+00BF at the very start are dropped. A real U+FEFF,
  // the same three at the end, or only the first two of them stay as they are.
  const std::pair<String, String> cases[] = {
      {u"\u00EF\u00BB\u00BF<a/>", u"<a/>"},
      {u"\uFEFF<a/>", u"\uFEFF<a/>"},
      {u"<a/>\u00EF\u00BB\u00BF", u"<a/>\u00EF\u00BB\u00BF"},
      {u"\u00EF\u00BB", u"\u00EF\u00BB"},
  };
  for (const auto& [input, output] : cases)
    EXPECT_EQ(utils.RemoveBOM(input), output);
}

} // namespace
} // namespace nvs
