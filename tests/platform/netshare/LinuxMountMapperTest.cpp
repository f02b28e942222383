// The Linux mapper: share names checked before anything runs, mount called with an argument list and a
// private credentials file (checked here through a stand-in mount program), and its failures classified.
#include "platform/netshare/LinuxMountMapper.h"

#include "support/TempDir.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

namespace nvs::platform::netshare {
namespace {

using namespace std::chrono_literals;

// Each row pairs a UNC path with the expected mount source, or nullptr for a refusal. Accepted
// paths only swap each backslash for a slash, so "\\srv\share\docs\2024" becomes
// "//srv/share/docs/2024" and a space in the share name is kept. Refused rows cover: a missing or
// empty server or share, a trailing or doubled backslash, forward slashes anywhere, a newline that
// could carry extra mount options, and a path without the leading pair of backslashes.
TEST(UncToMountSource, AcceptsOnlyServerAndShareWithBackslashes) {
  struct Case {
    const char* remote;
    const char* source; // nullptr: refused
  };
  const Case cases[] = {
      {"\\\\srv\\share", "//srv/share"},
      {"\\\\srv\\share\\docs\\2024", "//srv/share/docs/2024"},
      {"\\\\10.0.0.5\\notas fiscais", "//10.0.0.5/notas fiscais"},
      {"\\\\srv", nullptr},
      {"\\\\srv\\", nullptr},
      {"\\\\\\share", nullptr},
      {"\\\\srv\\share\\", nullptr},
      {"\\\\srv\\\\share", nullptr},
      {"//srv/share", nullptr},
      {"\\\\srv\\sha/re", nullptr},
      {"\\\\srv\\share\n-o x", nullptr},
      {"srv\\share", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE labels any failure with the input, so a failing row can be told apart from the
    // others in the loop.
    SCOPED_TRACE(c.remote);
    const std::optional<std::string> source = UncToMountSource(c.remote);
    if (c.source) {
      // ASSERT_TRUE returns from the whole test before the empty optional would be dereferenced,
      // so the rows after it are not checked.
      ASSERT_TRUE(source.has_value());
      EXPECT_EQ(*source, c.source);
    } else {
      EXPECT_FALSE(source.has_value());
    }
  }
}

// When the diagnostics hold "mount error(N)", the number selects the code: 13 is a logon failure,
// 1 is access denied, 2, 112 and 113 are a bad path, 16 is busy, and an unlisted number such as 95
// falls to kExtendedError. The rows without a number expect the message itself to decide the code.
// Empty or cut-off text also gives kExtendedError.
TEST(ClassifyMountFailure, MapsWhatMountReportsToTheKnownCodes) {
  struct Case {
    int status;
    const char* diagnostics;
    int code;
  };
  const Case cases[] = {
      {32, "mount error(13): Permission denied\nRefer to the mount.cifs(8) manual page", wnet::kLogonFailure},
      {32, "mount error(1): Operation not permitted", wnet::kAccessDenied},
      {32, "mount error(2): No such file or directory", wnet::kBadNetPath},
      {32, "mount error(112): Host is down", wnet::kBadNetPath},
      {32, "mount error(113): No route to host", wnet::kBadNetPath},
      {32, "mount error(16): Device or resource busy", wnet::kBusy},
      {32, "mount error(95): Operation not supported", wnet::kExtendedError},
      {1, "mount: only root can use \"--options\" option", wnet::kAccessDenied},
      {32, "mount error: could not resolve address for srv: Name or service not known", wnet::kBadNetPath},
      {32, "mount error: mount point does not exist", wnet::kBadDevice},
      {32, "", wnet::kExtendedError},
      {32, "mount error(", wnet::kExtendedError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.diagnostics);
    EXPECT_EQ(ClassifyMountFailure(c.status, c.diagnostics), c.code);
  }
}

// The default folder is /mnt plus the lowercased letter, so 'Z' and 'k' work and a digit gives an
// empty string. An override set with 'z' is returned for 'Z', so overrides ignore the letter's
// case. mountRoot replaces /mnt.
TEST(LinuxMountMapper, DriveLettersStandForFoldersUnderTheMountRoot) {
  LinuxMountMapper mapper;
  EXPECT_EQ(mapper.driveFolder('Z'), "/mnt/z");
  EXPECT_EQ(mapper.driveFolder('k'), "/mnt/k");
  EXPECT_EQ(mapper.driveFolder('1'), "");
  mapper.setDriveFolder('z', "/srv/notas");
  EXPECT_EQ(mapper.driveFolder('Z'), "/srv/notas");
  LinuxMountMapper::Options options;
  options.mountRoot = "/media";
  EXPECT_EQ(LinuxMountMapper(options).driveFolder('Q'), "/media/q");
}

// The user name and password never appear in the argument list, only the path of the file that
// holds them. A process's arguments can be read by other users through /proc. With an empty
// credentials path, the options become sec=krb5 instead.
TEST(LinuxMountMapper, TheArgumentListNamesTheCredentialsFileAndNoSecret) {
  const LinuxMountMapper mapper;
  EXPECT_EQ(mapper.mountArguments("//srv/share", "/mnt/z", "/tmp/nvs-cifs-abc"),
            (std::vector<std::string>{"mount", "-t", "cifs", "//srv/share", "/mnt/z", "-o",
                                      "credentials=/tmp/nvs-cifs-abc"}));
  EXPECT_EQ(mapper.mountArguments("//srv/share", "/mnt/z", ""),
            (std::vector<std::string>{"mount", "-t", "cifs", "//srv/share", "/mnt/z", "-o", "sec=krb5"}));
}

// A drive counts as present only when its folder is a mount point. An empty temporary folder is
// not one, while "/" and "/proc" are on an ordinary Linux host. A missing path makes IsMountPoint
// return false rather than fail.
TEST(LinuxMountMapper, DriveRootExistsOnlyForAMountPoint) {
  test::TempDir dir;
  LinuxMountMapper mapper;
  mapper.setDriveFolder('Z', dir.path().string());
  EXPECT_FALSE(mapper.driveRootExists('Z')); // a plain folder: nothing is mounted there
  mapper.setDriveFolder('R', "/");
  EXPECT_TRUE(mapper.driveRootExists('R'));
  mapper.setDriveFolder('P', "/proc");
  EXPECT_TRUE(mapper.driveRootExists('P'));
  EXPECT_FALSE(mapper.driveRootExists('1'));
  EXPECT_TRUE(IsMountPoint("/"));
  EXPECT_FALSE(IsMountPoint((dir.path() / "missing").string()));
}

/// A stand-in for mount: it records its arguments, its environment and the credentials file it was given
/// (contents and mode), then answers as a real mount would.
class StandInMount : public ::testing::Test {
protected:
  // mountProgram names a script that does not exist until script() writes it. Each test must call
  // script() first, except the one that checks a missing program. Only Z is mapped to an existing
  // folder by mapper(), and the timeout bounds every run.
  StandInMount() {
    std::filesystem::create_directory(dir_ / "z");
    std::filesystem::create_directory(dir_ / "creds");
    options_.mountProgram = (dir_ / "mount").string();
    options_.mountRoot =
        (dir_ / "drives").string(); // drives other than Z stand for folders that do not exist
    options_.credentialsFolder = (dir_ / "creds").string();
    options_.timeout = 5s;
  }

  // The script prints each argument on its own line to the log file and its environment to
  // log.env. For a credentials= argument it also saves the file's octal mode and contents while
  // mount is still running, because the mapper deletes the file afterwards. aAnswer is the last
  // line, so it sets the exit status and output. Each call overwrites the script, and every run
  // truncates the logs.
  void script(const std::string& aAnswer) {
    const std::string log = (dir_ / "log").string();
    test::WriteFileBytes(
        dir_ / "mount", "#!/bin/sh\n"
                        "printf '%s\\n' \"$@\" > '" +
                            log +
                            "'\n"
                            "env > '" +
                            log +
                            ".env'\n"
                            "for a in \"$@\"; do case \"$a\" in credentials=*) f=\"${a#credentials=}\";"
                            " stat -c %a \"$f\" > '" +
                            log + ".mode'; cat \"$f\" > '" + log + ".creds';; esac; done\n" + aAnswer + "\n");
    ::chmod((dir_ / "mount").c_str(), 0700);
  }

  // A new mapper is built from the current options_ on every call, so a test can change options_
  // and then call mapper() again.
  std::unique_ptr<LinuxMountMapper> mapper() const {
    auto result = std::make_unique<LinuxMountMapper>(options_);
    result->setDriveFolder('Z', (dir_ / "z").string());
    return result;
  }

  Bytes recorded(const std::string& aSuffix) const { return test::ReadFileBytes(dir_ / ("log" + aSuffix)); }
  bool credentialsFolderEmpty() const { return std::filesystem::is_empty(dir_ / "creds"); }

  test::TempDir dir_;
  LinuxMountMapper::Options options_;
};

TEST_F(StandInMount, CredentialsGoThroughAPrivateFileThatIsRemovedAfterwards) {
  script("exit 0");
  const auto mounter = mapper();
  const Credentials credentials("EMPRESA\\joao", "s3nh@,com;tudo");
  EXPECT_EQ(mounter->addConnection("\\\\srv\\notas\\2024", 'z', &credentials), wnet::kNoError);

  const Bytes arguments = recorded("");
  // "$@" excludes the program's own name, so the log starts at -t. The credentials file name is
  // not fixed, so its tail is copied from the log after the last '/'. Only the folder part is
  // checked.
  EXPECT_EQ(arguments, "-t\ncifs\n//srv/notas/2024\n" + (dir_ / "z").string() + "\n-o\ncredentials=" +
                           (dir_ / "creds").string() + arguments.substr(arguments.rfind('/')));
  EXPECT_EQ(arguments.find("s3nh@"), std::string::npos);
  EXPECT_EQ(arguments.find("joao"), std::string::npos);
  // Mode 600 means only the owner can read and write the file while mount reads it.
  EXPECT_EQ(recorded(".mode"), "600\n");
  EXPECT_EQ(recorded(".creds"), "domain=EMPRESA\nusername=joao\npassword=s3nh@,com;tudo\n");
  // The folder is empty, so the file was removed once mount returned.
  EXPECT_TRUE(credentialsFolderEmpty());
  // Only a fixed environment reaches the program: nothing of ours, no PASSWD or USER it might read.
  const Bytes environment = recorded(".env");
  // The log holds the script's whole environment, so these checks show the fixed set was passed
  // and not the test's own environment.
  EXPECT_NE(environment.find("LC_ALL=C"), std::string::npos);
  EXPECT_EQ(environment.find("HOME="), std::string::npos);
}

// The uppercase 'Z' reaches the same folder as 'z'. With no credentials= argument, the script
// never writes log.creds.
TEST_F(StandInMount, WithoutCredentialsNoFileIsMade) {
  script("exit 0");
  const auto mounter = mapper();
  EXPECT_EQ(mounter->addConnection("\\\\srv\\notas", 'Z', nullptr), wnet::kNoError);
  EXPECT_EQ(recorded(""), "-t\ncifs\n//srv/notas\n" + (dir_ / "z").string() + "\n-o\nsec=krb5\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "log.creds"));
  EXPECT_TRUE(credentialsFolderEmpty());
}

// The Host-is-down message goes to stdout and still classifies, so both output streams are read. A
// script killed by signal 9 has no exit status, so it falls to kExtendedError.
TEST_F(StandInMount, FailuresAreClassifiedFromWhatMountWrites) {
  struct Case {
    const char* answer;
    int code;
  };
  const Case cases[] = {
      {"echo 'mount error(13): Permission denied' >&2; exit 32", wnet::kLogonFailure},
      {"echo 'mount error(112): Host is down'; exit 32", wnet::kBadNetPath},
      {"echo 'mount: only root can do that' >&2; exit 1", wnet::kAccessDenied},
      {"exit 32", wnet::kExtendedError},
      {"kill -9 $$", wnet::kExtendedError},
  };
  // Credentials are passed in every row, so each failure path also shows the file is cleaned up.
  const Credentials credentials("joao", "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    script(c.answer);
    const auto mounter = mapper();
    EXPECT_EQ(mounter->addConnection("\\\\srv\\notas", 'Z', &credentials), c.code);
    EXPECT_TRUE(credentialsFolderEmpty());
  }
}

// With SIGCHLD ignored, the child's status cannot be collected. The script exits 0, yet the result
// must be kUnexpectedNetError and never kNoError.
TEST_F(StandInMount, AnOutcomeThatCannotBeKnownIsNeverReportedAsSuccess) {
  script("exit 0");
  // A host that ignores SIGCHLD: the kernel reaps mount itself and its status is lost.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGCHLD, &ignore, &previous);
  // The previous handler is restored right after this one call, so later tests run with normal
  // child handling.
  const int code = mapper()->addConnection("\\\\srv\\notas", 'Z', nullptr);
  ::sigaction(SIGCHLD, &previous, nullptr);
  EXPECT_EQ(code, wnet::kUnexpectedNetError);
}

// Every refusal here happens before mount runs. 'Y' resolves under the drives folder, which was
// never created. The newline in the password would add a second username= line to the credentials
// file, so it is refused as a logon failure.
TEST_F(StandInMount, BadNamesNeverReachMount) {
  script("exit 0");
  const auto mounter = mapper();
  const Credentials withBreak("joao", "linha\nusername=root");
  EXPECT_EQ(mounter->addConnection("\\\\srv\\notas", '1', nullptr), wnet::kBadDevice);
  EXPECT_EQ(mounter->addConnection("\\\\srv\\notas", 'Y', nullptr),
            wnet::kBadDevice); // its folder does not exist
  EXPECT_EQ(mounter->addConnection("//srv/notas", 'Z', nullptr), wnet::kBadNetName);
  EXPECT_EQ(mounter->addConnection("\\\\srv\\notas", 'Z', &withBreak), wnet::kLogonFailure);
  // No argument log exists, which proves the script never ran.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "log"));
  EXPECT_TRUE(credentialsFolderEmpty());
}

// A program that cannot be started gives kBadProvider. A run that outlasts the timeout gives
// kBadNetPath.
TEST_F(StandInMount, AMissingMountProgramIsABadProviderAndAHangingOneIsStopped) {
  options_.mountProgram = (dir_ / "no-such-mount").string();
  EXPECT_EQ(mapper()->addConnection("\\\\srv\\notas", 'Z', nullptr), wnet::kBadProvider);

  options_.mountProgram = (dir_ / "mount").string();
  options_.timeout = 200ms;
  script("sleep 30");
  const auto start = std::chrono::steady_clock::now();
  const Credentials credentials("joao", "x");
  EXPECT_EQ(mapper()->addConnection("\\\\srv\\notas", 'Z', &credentials), wnet::kBadNetPath);
  // Finishing within 5s shows the mapper did not wait for the 30-second sleep. The credentials
  // file is removed even on timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(credentialsFolderEmpty());
}

TEST(LinuxMountMapper, CancellingAFolderWhereNothingIsMountedIsNotConnected) {
  test::TempDir dir;
  LinuxMountMapper mapper;
  mapper.setDriveFolder('Z', dir.path().string());
  const int code = mapper.cancelConnection('Z', true);
  // The test accepts either code and prints the actual one if neither matches.
  EXPECT_TRUE(code == wnet::kNotConnected || code == wnet::kAccessDenied) << code;
  EXPECT_EQ(mapper.cancelConnection('#', true), wnet::kBadDevice);
}

} // namespace
} // namespace nvs::platform::netshare
