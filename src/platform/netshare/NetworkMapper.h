// The narrow stand-in for the platform's drive-mapping calls: map a share to a drive letter, cancel the
// mapping, and tell whether the drive's root is reachable. Results are the Windows networking codes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nvs::platform::netshare {

/// The result codes callers already know from the Windows networking calls; 0 is success.
namespace wnet {
constexpr int kNoError = 0;
constexpr int kAccessDenied = 5;
constexpr int kBadNetPath = 53;
constexpr int kUnexpectedNetError = 59;
constexpr int kBadNetName = 67;
constexpr int kAlreadyAssigned = 85;
constexpr int kBusy = 170;
constexpr int kBadDevice = 1200;
constexpr int kBadProvider = 1204;
constexpr int kExtendedError = 1208;
constexpr int kLogonFailure = 1326;
constexpr int kNotConnected = 2250;
constexpr int kDeviceInUse = 2404;
} // namespace wnet

/// A user name and password for one mapping, in UTF-8. The password is overwritten when the object goes.
class Credentials {
public:
  Credentials(std::string aUser, std::string aPassword);
  ~Credentials();
  Credentials(const Credentials&) = delete;
  Credentials& operator=(const Credentials&) = delete;

  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }

private:
  std::string user_;
  std::string password_;
};

/// Maps network shares to drive letters. Implementations never log or pass on the password except to the
/// share itself.
class NetworkMapper {
public:
  virtual ~NetworkMapper() = default;
  /// Maps aRemote ("\\server\share", optionally followed by folders) to drive aDrive (a letter A-Z, either
  /// case). Without aCredentials the process's own identity is used.
  virtual int addConnection(const std::string& aRemote, char aDrive, const Credentials* aCredentials) = 0;
  /// Cancels the mapping of aDrive; aForce even when files on it are open.
  virtual int cancelConnection(char aDrive, bool aForce) = 0;
  /// Whether the root folder of aDrive is reachable (the share is mapped there).
  virtual bool driveRootExists(char aDrive) = 0;
};

/// The mapper in use: the Linux mount mapper unless a host or a test installed another.
NetworkMapper& CurrentMapper();
/// Installs aMapper (not owned) process-wide; nullptr restores the default.
void SetMapper(NetworkMapper* aMapper);

/// A letter A-Z or a-z.
bool IsDriveLetter(char aDrive);
/// "\\server\share[\folder...]" as the source a CIFS mount takes ("//server/share/folder"). nullopt when
/// aRemote has another shape: no server or share, forward slashes, empty folders or control characters.
std::optional<std::string> UncToMountSource(std::string_view aRemote);

} // namespace nvs::platform::netshare
