// Folder copy with the shell's destination rule, the one-level delete, and staged files.
#include "platform/shell/ShellFiles.h"

#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace nvs::platform::shell {
namespace {

namespace fs = std::filesystem;
using test::ListFiles;
using test::ReadFileBytes;
using test::WriteFileBytes;

// Each test gets a fresh temporary folder holding the source tree that SetUp builds.
class FolderCopy : public ::testing::Test {
protected:
  // The source holds a plain file, a dotfile, a file one level down, an empty folder two levels
  // down and a relative link to a.txt, so a copy must carry hidden names, empty folders and links.
  void SetUp() override {
    fs::create_directories(dir_ / "src/sub/deeper");
    WriteFileBytes(dir_ / "src/a.txt", "alpha");
    WriteFileBytes(dir_ / "src/.hidden", "dot");
    WriteFileBytes(dir_ / "src/sub/b.txt", "beta");
    fs::create_symlink("a.txt", dir_ / "src/link");
  }
  test::TempDir dir_;
};

TEST_F(FolderCopy, AMissingDestinationBecomesTheCopy) {
  // The returned error code converts to false on success. A destination whose parent is also
  // missing is made whole and becomes the copy itself, not a folder holding "src", and the
  // trailing slash on the source makes no difference.
  EXPECT_FALSE(CopyFolderTree(dir_ / "src/", dir_ / "new/nested"));
  EXPECT_EQ(ListFiles(dir_ / "new/nested"),
            (std::vector<std::string>{".hidden", "a.txt", "link", "sub/b.txt"}));
  EXPECT_TRUE(fs::is_directory(dir_ / "new/nested/sub/deeper"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "new/nested/link"));  // links are copied as links
  // The link keeps its relative target text, so in the copy it points at the copied a.txt.
  EXPECT_EQ(fs::read_symlink(dir_ / "new/nested/link"), "a.txt");
}

TEST_F(FolderCopy, AnExistingFolderReceivesTheSourceByNameAndIsOverwritten) {
  fs::create_directories(dir_ / "dest/src");
  WriteFileBytes(dir_ / "dest/src/a.txt", "old");
  WriteFileBytes(dir_ / "dest/keep.txt", "kept");
  // Because dest already exists, the copy lands in dest/src and replaces a.txt there, while
  // keep.txt, outside the copied name, is untouched.
  EXPECT_FALSE(CopyFolderTree(dir_ / "src", dir_ / "dest"));
  EXPECT_EQ(ReadFileBytes(dir_ / "dest/src/a.txt"), "alpha");
  EXPECT_EQ(ReadFileBytes(dir_ / "dest/keep.txt"), "kept");
  EXPECT_EQ(ReadFileBytes(dir_ / "dest/src/sub/b.txt"), "beta");
}

TEST_F(FolderCopy, ALinkToTheSourceCopiesTheFolder) {
  fs::create_directory_symlink(dir_ / "src", dir_ / "alias");
  fs::create_directory(dir_ / "dest");
  // The name used in the destination is the link's own name, and the link is followed, so a real
  // folder is written.
  EXPECT_FALSE(CopyFolderTree(dir_ / "alias", dir_ / "dest"));
  EXPECT_FALSE(fs::is_symlink(dir_ / "dest/alias"));
  EXPECT_EQ(ReadFileBytes(dir_ / "dest/alias/sub/b.txt"), "beta");
}

TEST_F(FolderCopy, RefusesToCopyIntoItselfOrOntoAFile) {
  // A destination inside the source is refused with invalid_argument before anything is made, so
  // the copy cannot recurse into its own output.
  EXPECT_EQ(CopyFolderTree(dir_ / "src", dir_ / "src/sub/inner"), std::errc::invalid_argument);
  EXPECT_FALSE(fs::exists(dir_ / "src/sub/inner"));
  EXPECT_EQ(CopyFolderTree(dir_ / "src", dir_ / "src"), std::errc::invalid_argument);
  WriteFileBytes(dir_ / "file", "x");
  // A destination that is a regular file and a source that does not exist both yield some error;
  // only its presence is checked.
  EXPECT_TRUE(CopyFolderTree(dir_ / "src", dir_ / "file"));
  EXPECT_TRUE(CopyFolderTree(dir_ / "nothing", dir_ / "copy"));
}

TEST(DeleteFolderOneLevel, RemovesFilesAndEmptySubfoldersThenTheFolder) {
  test::TempDir dir;
  const fs::path folder = dir / "victim";
  fs::create_directories(folder / "empty");
  WriteFileBytes(folder / "a.txt", "a");
  WriteFileBytes(folder / ".dot", "d");
  fs::create_directory(dir / "outside");
  WriteFileBytes(dir / "outside/precious.txt", "p");
  // A link to a folder is removed as a link; what it points to is never entered.
  fs::create_directory_symlink(dir / "outside", folder / "link");
  // Files, dotfiles, empty subfolders and the link go first, then the emptied folder itself; the
  // file the link reached must still be there.
  DeleteFolderOneLevel(folder);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(ReadFileBytes(dir / "outside/precious.txt"), "p");
}

TEST(DeleteFolderOneLevel, LeavesASubfolderWithContentAndItsParent) {
  test::TempDir dir;
  const fs::path folder = dir / "victim";
  fs::create_directories(folder / "full");
  WriteFileBytes(folder / "full/inner.txt", "i");
  WriteFileBytes(folder / "a.txt", "a");
  // The subfolder with content cannot be removed, so the folder above it stays as well; only a.txt
  // is gone.
  DeleteFolderOneLevel(folder);
  EXPECT_EQ(ListFiles(folder), std::vector<std::string>{"full/inner.txt"});
  // A missing folder neither throws nor reports anything.
  DeleteFolderOneLevel(dir / "does-not-exist");  // silently nothing
}

TEST(StagedFile, ReplacesTheTargetOnlyOnCommit) {
  test::TempDir dir;
  const fs::path target = dir / "resource.xml";
  WriteFileBytes(target, "old");
  {
    // Bytes written through the raw descriptor without a commit must leave no trace once the
    // object is destroyed.
    StagedFile staged(target);
    ASSERT_EQ(::write(staged.fd(), "half", 4), 4);
    // The staged file sits in the target's own folder.
    EXPECT_EQ(staged.path().parent_path(), dir.path());
  }
  // Destruction without commit removed the staged file and left the target's old bytes in place.
  EXPECT_EQ(ListFiles(dir.path()), std::vector<std::string>{"resource.xml"});
  EXPECT_EQ(ReadFileBytes(target), "old");
  {
    StagedFile staged(target);
    // Successive writes append, so the target ends as "newer".
    staged.write("new");
    staged.write("er");
    staged.commit();
  }
  EXPECT_EQ(ListFiles(dir.path()), std::vector<std::string>{"resource.xml"});
  EXPECT_EQ(ReadFileBytes(target), "newer");
  // A target whose folder is missing makes the constructor throw instead of staging elsewhere.
  EXPECT_THROW(StagedFile(dir / "missing-folder/x"), std::system_error);
}

} // namespace
} // namespace nvs::platform::shell
