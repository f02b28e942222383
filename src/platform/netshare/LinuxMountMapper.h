// The Linux mapper: a drive letter stands for a mount-point folder, and mapping a share mounts it there
// with CIFS. The password reaches mount only through a private credentials file, never its command line.
#pragma once

#include "platform/netshare/NetworkMapper.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace nvs::platform::netshare {

class LinuxMountMapper final : public NetworkMapper {
public:
  struct Options {
    /// The program that mounts; called by absolute path with an argument list, never through a shell.
    std::string mountProgram = "/bin/mount";
    /// Drive Z stands for the folder mountRoot + "z" unless setDriveFolder says otherwise.
    std::string mountRoot = "/mnt/";
    /// Where the credentials file is made; empty means TMPDIR, else /tmp.
    std::string credentialsFolder;
    /// How long one mount may take before it is stopped.
    std::chrono::milliseconds timeout{30000};
  };

  LinuxMountMapper();
  explicit LinuxMountMapper(Options aOptions);

  /// Lets drive aDrive stand for aFolder (a folder where the share is, or will be, mounted).
  void setDriveFolder(char aDrive, std::string aFolder);
  /// The folder drive aDrive stands for; empty for a character that is not a letter.
  std::string driveFolder(char aDrive) const;

  int addConnection(const std::string& aRemote, char aDrive, const Credentials* aCredentials) override;
  int cancelConnection(char aDrive, bool aForce) override;
  bool driveRootExists(char aDrive) override;

  /// The argument list of one mount call. It names the credentials file, never a user or a password.
  std::vector<std::string> mountArguments(const std::string& aSource, const std::string& aFolder,
                                          const std::string& aCredentialsFile) const;

private:
  Options options_;
  mutable std::mutex lock_;
  std::map<char, std::string> folders_;
};

/// The code a failed mount stands for, from its exit status and what it wrote.
int ClassifyMountFailure(int aExitStatus, std::string_view aDiagnostics);

/// Whether aFolder is the root of a mount (a mounted share, not just an empty folder).
bool IsMountPoint(const std::string& aFolder);

} // namespace nvs::platform::netshare
