// The private temporary folder, the special folders from HOME and the XDG variables, and the browse hook.
#include "platform/shell/ShellFolders.h"

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace nvs::platform::shell {
namespace {

namespace fs = std::filesystem;

// The folder name the code under test uses, with the effective user id appended, so each user gets
// a separate folder.
const std::string kPrivateName = "fendragovx-" + std::to_string(::geteuid());

// Uses lstat so that a link's own mode is read rather than its target's. The 07777 mask drops the
// file-type bits but keeps setuid, setgid and sticky, so a comparison with 0700 also rules those
// out.
mode_t modeOf(const std::string& aPath) {
  struct stat info {};
  EXPECT_EQ(::lstat(aPath.c_str(), &info), 0) << aPath;
  return info.st_mode & 07777;
}

TEST(PrivateTempFolder, IsMadePrivateUnderTmpdirWithATrailingSlash) {
  test::TempDir dir;
  test::ScopedEnv env;
  const std::string base = (dir / "missing base").string();
  // The base contains a space, does not exist and ends with a slash. The expected path shows that
  // this slash is not doubled and that the result ends with exactly one.
  env.set("TMPDIR", base + "/");

  const std::string folder = PrivateTempFolder();
  EXPECT_EQ(folder, base + "/" + kPrivateName + "/");
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(base), 0700u);  // a missing TMPDIR is made, private too

  // An existing folder that others may read is narrowed; asking again gives the same folder.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  // The second call reuses the existing folder and tightens its mode from 0755 back to 0700.
  EXPECT_EQ(PrivateTempFolder(), folder);
  EXPECT_EQ(modeOf(folder), 0700u);
}

TEST(PrivateTempFolder, NeverUsesAPlantedLinkOrSomeoneElsesFolder) {
  test::TempDir dir;
  test::ScopedEnv env;
  env.set("TMPDIR", dir.path().string());
  const fs::path planted = dir / kPrivateName;
  fs::create_directory(dir / "elsewhere");
  // A link stands at the exact name the code would use under TMPDIR.
  fs::create_directory_symlink(dir / "elsewhere", planted);

  std::string folder = PrivateTempFolder();
  // The link is rejected and the function falls back to the /tmp candidate; the empty link target
  // shows that nothing was made through it.
  EXPECT_EQ(folder, "/tmp/" + kPrivateName + "/");  // the next candidate
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));

  // Giving a folder to another owner id requires root, so the rest of the test only runs there.
  if (::geteuid() != 0)
    GTEST_SKIP() << "making a folder owned by another user needs root";
  fs::remove(planted);
  fs::create_directory(planted);
  // A real folder at the right name but owned by id 4242 is rejected just as the link was.
  ASSERT_EQ(::chown(planted.c_str(), 4242, 4242), 0);
  EXPECT_EQ(PrivateTempFolder(), "/tmp/" + kPrivateName + "/");
}

TEST(PrivateTempFolder, IgnoresARelativeTmpdir) {
  test::ScopedEnv env;
  env.set("TMPDIR", "relative/tmp");
  // Only an absolute TMPDIR is used; a relative one falls through to /tmp.
  EXPECT_EQ(PrivateTempFolder(), "/tmp/" + kPrivateName + "/");
}

class SpecialFolders : public ::testing::Test {
protected:
  // HOME ends with a slash while the expectations use home_ without one, which checks that
  // trailing separators are dropped. Both XDG variables are given nullopt so the runner's own
  // values cannot reach the results.
  void SetUp() override {
    home_ = (dir_ / "home").string();
    fs::create_directory(home_);
    env_.set("HOME", home_ + "/");
    env_.set("XDG_CONFIG_HOME", std::nullopt);
    env_.set("XDG_DATA_HOME", std::nullopt);
  }
  // The file starts with a comment line and a desktop entry, so the parser must skip lines and
  // keys other than the one asked for.
  void writeUserDirs(const std::string& aConfig, const std::string& aLine) {
    fs::create_directories(aConfig);
    test::WriteFileBytes(fs::path(aConfig) / "user-dirs.dirs",
                         "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n" + aLine + "\n");
  }
  test::TempDir dir_;
  test::ScopedEnv env_;
  std::string home_;
};

TEST_F(SpecialFolders, DocumentsFollowUserDirsThenDocumentsThenHome) {
  // The fallback order is checked in steps: home when nothing else exists, then an existing
  // Documents folder, then the user-dirs entry with $HOME expanded and its trailing slash removed,
  // then the same file under XDG_CONFIG_HOME.
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::Documents), home_);
  fs::create_directory(home_ + "/Documents");
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::Documents), home_ + "/Documents");

  writeUserDirs(home_ + "/.config", "XDG_DOCUMENTS_DIR=\"$HOME/Documentos/\"");
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::Documents), home_ + "/Documentos");

  const std::string config = (dir_ / "cfg").string();
  env_.set("XDG_CONFIG_HOME", config);
  // Leading blanks before the key are tolerated, and an absolute path is returned without checking
  // that it exists.
  writeUserDirs(config, "  XDG_DOCUMENTS_DIR=\"/srv/docs\"");
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::Documents), "/srv/docs");
}

TEST_F(SpecialFolders, MapsEveryFolderWithoutATrailingSeparator) {
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::CommonAppData), "/var/lib");
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::ProgramFiles), "/opt");
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::CommonDocuments), "/srv");
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::LocalAppData), home_ + "/.local/share");
  // "relative/data" is not absolute, so the default under home_ stays.
  env_.set("XDG_DATA_HOME", "relative/data");  // ignored, as the XDG rule says
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::LocalAppData), home_ + "/.local/share");
  env_.set("XDG_DATA_HOME", "/data/home/");
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::LocalAppData), "/data/home");
}

TEST_F(SpecialFolders, HomeFallsBackToThePasswordDatabase) {
  EXPECT_EQ(HomeFolder(), home_);
  // A relative HOME is not used. The answer comes from the password database and is only checked
  // to be absolute.
  env_.set("HOME", "not/absolute");
  const std::string fromDatabase = HomeFolder();
  EXPECT_FALSE(fromDatabase.empty());
  EXPECT_EQ(fromDatabase.front(), '/');
}

TEST(SpecialFolderFromCsidl, KnowsOnlyTheFolderNumbersTheSystemUses) {
  EXPECT_EQ(SpecialFolderFromCsidl(0x05), SpecialFolder::Documents);
  EXPECT_EQ(SpecialFolderFromCsidl(0x23), SpecialFolder::CommonAppData);
  EXPECT_EQ(SpecialFolderFromCsidl(0x1C), SpecialFolder::LocalAppData);
  EXPECT_EQ(SpecialFolderFromCsidl(0x26), SpecialFolder::ProgramFiles);
  EXPECT_EQ(SpecialFolderFromCsidl(0x2E), SpecialFolder::CommonDocuments);
  // 0x10005 shares its low bits with 0x05 yet is unknown, so the lookup does not mask off higher
  // bits; negative numbers are unknown too.
  for (int other : {0, 0x1A, 0x24, -1, 0x10005})
    EXPECT_EQ(SpecialFolderFromCsidl(other), std::nullopt) << other;
}

// A hook that echoes its arguments, so the test can see that the title and flags reach it
// unchanged.
std::string chooseFixedFolder(const std::string& aTitle, int aFlags) {
  return "/chosen/" + aTitle + "/" + std::to_string(aFlags);
}

TEST(BrowseForFolder, IsCancelledWithoutAHostUiAndAsksTheHookOtherwise) {
  // With no hook installed, the browse counts as cancelled and yields an empty string.
  EXPECT_EQ(BrowseForFolder("Escolha a pasta", 0x41), "");
  // Setting a hook returns the one it replaced: none at first, then chooseFixedFolder when it is
  // cleared. The flags 0x41 reach the hook as 65.
  EXPECT_EQ(SetBrowseForFolderHook(&chooseFixedFolder), nullptr);
  EXPECT_EQ(BrowseForFolder("Pasta", 0x41), "/chosen/Pasta/65");
  EXPECT_EQ(SetBrowseForFolderHook(nullptr), &chooseFixedFolder);
  EXPECT_EQ(BrowseForFolder("Pasta", 0), "");
}

} // namespace
} // namespace nvs::platform::shell
