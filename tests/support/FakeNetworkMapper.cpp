// The test network mapper.
#include "support/FakeNetworkMapper.h"

namespace nvs::test {

FakeNetworkMapper::FakeNetworkMapper() {
  platform::netshare::SetMapper(this);
}

FakeNetworkMapper::~FakeNetworkMapper() {
  platform::netshare::SetMapper(nullptr);
}

void FakeNetworkMapper::setAddResult(int aCode) {
  std::lock_guard guard(lock_);
  addResult_ = aCode;
}

void FakeNetworkMapper::setReachableAfter(int aPolls) {
  std::lock_guard guard(lock_);
  reachableAfter_ = aPolls;
}

// Records the call with copies of the user and password, which are empty when no credentials were
// passed, then answers with the code set by setAddResult.
int FakeNetworkMapper::addConnection(const std::string& aRemote, char aDrive,
                                     const platform::netshare::Credentials* aCredentials) {
  std::lock_guard guard(lock_);
  connections_.push_back({aRemote, aDrive, aCredentials != nullptr, aCredentials ? aCredentials->user() : "",
                          aCredentials ? aCredentials->password() : ""});
  return addResult_;
}

int FakeNetworkMapper::cancelConnection(char aDrive, bool aForce) {
  std::lock_guard guard(lock_);
  cancellations_.emplace_back(aDrive, aForce);
  // Every cancellation answers 0; only the recorded drive and force flag vary.
  return 0;
}

// Each call counts as one poll whatever the drive: with setReachableAfter(2) the first two calls
// answer false and the third true, 0 makes every call true, and -1 keeps it false.
bool FakeNetworkMapper::driveRootExists(char) {
  std::lock_guard guard(lock_);
  ++polls_;
  return reachableAfter_ >= 0 && polls_ > reachableAfter_;
}

std::vector<FakeNetworkMapper::Connection> FakeNetworkMapper::connections() const {
  std::lock_guard guard(lock_);
  return connections_;
}

std::vector<std::pair<char, bool>> FakeNetworkMapper::cancellations() const {
  std::lock_guard guard(lock_);
  return cancellations_;
}

int FakeNetworkMapper::polls() const {
  std::lock_guard guard(lock_);
  return polls_;
}

} // namespace nvs::test
