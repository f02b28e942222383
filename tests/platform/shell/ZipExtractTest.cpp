// ZIP extraction: the entry-name rule, a normal tree, and hostile archives that must write nothing.
#include "platform/shell/ZipExtract.h"

#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace nvs::platform::shell {
namespace {

namespace fs = std::filesystem;
using test::ListFiles;
using test::ReadFileBytes;
using test::ZipEntry;

TEST(SafeEntryPath, KeepsNamesInsideAndRefusesTheRest) {
  // Backslashes become slashes, "." and empty segments drop out, ".." removes the previous
  // segment, and a trailing slash is dropped. A name that climbs above the root, starts at a root
  // or names a drive (with or without a separator after the colon) is refused. ".." inside a
  // longer segment such as "a..b" is ordinary text. Two cases map to the empty string, meaning the
  // target folder itself.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"a.txt", "a.txt"},
      {"dir/sub/b.txt", "dir/sub/b.txt"},
      {"dir\\sub\\b.txt", "dir/sub/b.txt"},
      {"./dir//x/../b.txt", "dir/b.txt"},
      {"dir/", "dir"},
      {"./", ""},
      {"../evil.txt", std::nullopt},
      {"..\\evil.txt", std::nullopt},
      {"dir/../../evil.txt", std::nullopt},
      {"dir/..", ""},
      {"/etc/passwd", std::nullopt},
      {"\\\\server\\share\\x", std::nullopt},
      {"C:\\Windows\\evil.dll", std::nullopt},
      {"c:evil.txt", std::nullopt},
      {"..", std::nullopt},
      {"a..b/..c", "a..b/..c"},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(SafeEntryPath(name), expected);
  }
}

TEST(ExtractZip, ExtractsTheTreeMakingFoldersAndOverwriting) {
  test::TempDir dir;
  // Mixes a folder entry, a backslash-separated name, a 100000-byte file and non-ASCII names, so
  // folder creation, separator conversion, large data and UTF-8 names are all exercised.
  test::MakeZip(dir / "tree.zip", {{"root.txt", "r"},
                                   {"empty/", "", false, true},
                                   {"dir\\sub\\win.txt", "w"},
                                   {"dir/unix.txt", std::string(100000, 'u')},
                                   {"Ação/é.txt", "utf8"}});
  const fs::path target = dir / "out/deeper";
  fs::create_directories(target / "dir");
  // A longer stale file already sits where dir/unix.txt goes; the byte check below shows it is
  // replaced whole.
  test::WriteFileBytes(target / "dir/unix.txt", "stale and longer than nothing");

  ExtractZip((dir / "tree.zip").string(), target.string());
  EXPECT_EQ(ListFiles(target),
            (std::vector<std::string>{"Ação/é.txt", "dir/sub/win.txt", "dir/unix.txt", "root.txt"}));
  // The folder entry holds no files, so ListFiles alone would not show it.
  EXPECT_TRUE(fs::is_directory(target / "empty"));
  EXPECT_EQ(ReadFileBytes(target / "dir/unix.txt"), std::string(100000, 'u'));
  EXPECT_EQ(ReadFileBytes(target / "dir/sub/win.txt"), "w");
}

TEST(ExtractZip, RefusesHostileArchivesWithoutWritingAnything) {
  // One case for each way out of the target: parent steps with either separator, a climb through a
  // subfolder, an absolute path, a drive letter, and an entry flagged as a link whose target is
  // /etc.
  const std::vector<std::pair<std::string, ZipEntry>> hostile = {
      {"parent", {"../evil.txt", "evil"}},
      {"parent-backslash", {"..\\evil.txt", "evil"}},
      {"climb", {"dir/../../evil.txt", "evil"}},
      {"absolute", {"/tmp/evil.txt", "evil"}},
      {"drive", {"C:\\evil.txt", "evil"}},
      {"link", {"innocent", "/etc", true}},
  };
  for (const auto& [label, entry] : hostile) {
    SCOPED_TRACE(label);
    test::TempDir dir;
    // A harmless entry comes first: it must not be written either.
    test::MakeZip(dir / "bad.zip", {{"first.txt", "fine"}, entry});
    // Since the harmless first entry must also be absent afterwards, every entry has to be checked
    // before any is written.
    try {
      ExtractZip((dir / "bad.zip").string(), (dir / "target").string());
      ADD_FAILURE() << "extracted";
    } catch (const ZipError& e) {
      EXPECT_EQ(e.kind(), ZipErrorKind::UnsafeEntry);
    }
    // Not even the target folder may be created; the temporary folder holds only the archive.
    EXPECT_EQ(ListFiles(dir.path()), std::vector<std::string>{"bad.zip"});
    // This is where the absolute case would have written.
    EXPECT_FALSE(fs::exists("/tmp/evil.txt"));
  }
}

TEST(ExtractZip, ReportsFilesThatAreNoArchiveAndDamagedEntries) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "text.zip", "this is plain text, not an archive");
  test::WriteFileBytes(dir / "empty.zip", "");
  // Plain text, an empty file and a missing path are all reported as not being an archive, not as
  // read errors.
  for (const char* name : {"text.zip", "empty.zip", "missing.zip"}) {
    SCOPED_TRACE(name);
    try {
      ExtractZip((dir / name).string(), (dir / "out").string());
      ADD_FAILURE() << "extracted";
    } catch (const ZipError& e) {
      EXPECT_EQ(e.kind(), ZipErrorKind::NotAnArchive);
    }
  }

  // Damage the compressed data of the only entry: its checksum no longer matches.
  test::MakeZip(dir / "damaged.zip", {{"data.txt", std::string(5000, 'd') + std::string(5000, 'e')}});
  Bytes bytes = test::ReadFileBytes(dir / "damaged.zip");
  // A ZIP local file header has a fixed size of 30 bytes, and with no extra field the entry's data
  // follows the header and its name. With "data.txt" the data starts at 38, so bytes 42 and 43 are
  // flipped.
  const size_t dataStart = 30 + std::string("data.txt").size();
  bytes[dataStart + 4] = static_cast<char>(bytes[dataStart + 4] ^ 0x5A);
  bytes[dataStart + 5] = static_cast<char>(bytes[dataStart + 5] ^ 0x5A);
  test::WriteFileBytes(dir / "damaged.zip", bytes);
  try {
    ExtractZip((dir / "damaged.zip").string(), (dir / "out").string());
    ADD_FAILURE() << "extracted";
  } catch (const ZipError& e) {
    // The damage only shows once the data is decompressed or checked, so it is reported as Read,
    // not NotAnArchive.
    EXPECT_EQ(e.kind(), ZipErrorKind::Read);
  }

  // A target that cannot be made: a file stands where the folder should be.
  test::MakeZip(dir / "ok.zip", {{"a.txt", "a"}});
  test::WriteFileBytes(dir / "blocker", "");
  try {
    // Making blocker/out fails because blocker is a file, and this surfaces as Write.
    ExtractZip((dir / "ok.zip").string(), (dir / "blocker/out").string());
    ADD_FAILURE() << "extracted";
  } catch (const ZipError& e) {
    EXPECT_EQ(e.kind(), ZipErrorKind::Write);
  }
}

} // namespace
} // namespace nvs::platform::shell
