// A network mapper for tests: it answers with chosen codes, records every call, and lets the drive become
// reachable after a chosen number of tests. It installs itself process-wide for its lifetime.
#pragma once

#include "platform/netshare/NetworkMapper.h"

#include <mutex>
#include <string>
#include <vector>

namespace nvs::test {

class FakeNetworkMapper final : public platform::netshare::NetworkMapper {
public:
  struct Connection {
    std::string remote;
    char drive;
    bool withCredentials;
    std::string user;
    std::string password;
  };

  FakeNetworkMapper();
  ~FakeNetworkMapper() override;
  FakeNetworkMapper(const FakeNetworkMapper&) = delete;
  FakeNetworkMapper& operator=(const FakeNetworkMapper&) = delete;

  /// The code every addConnection returns (0 at start).
  void setAddResult(int aCode);
  /// driveRootExists is true from the (aPolls + 1)-th test on; -1 (the start) means never.
  void setReachableAfter(int aPolls);

  int addConnection(const std::string& aRemote, char aDrive,
                    const platform::netshare::Credentials* aCredentials) override;
  int cancelConnection(char aDrive, bool aForce) override;
  bool driveRootExists(char aDrive) override;

  std::vector<Connection> connections() const;
  std::vector<std::pair<char, bool>> cancellations() const;
  int polls() const;

private:
  mutable std::mutex lock_;
  int addResult_ = 0;
  int reachableAfter_ = -1;
  int polls_ = 0;
  std::vector<Connection> connections_;
  std::vector<std::pair<char, bool>> cancellations_;
};

} // namespace nvs::test
