// Owners for the POSIX handles of the netshare layer: descriptors, spawn attributes and file actions.
// Each is released exactly once, on every path.
#pragma once

#include <spawn.h>
#include <unistd.h>

#include <utility>

namespace nvs::platform::netshare::detail {

class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int aFd) : fd_(aFd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& aOther) noexcept : fd_(std::exchange(aOther.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& aOther) noexcept {
    if (this != &aOther) {
      reset();
      fd_ = std::exchange(aOther.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int aFd = -1) {
    if (fd_ >= 0)
      ::close(fd_); // a failed close of a descriptor we own leaves nothing to recover
    fd_ = aFd;
  }

private:
  int fd_ = -1;
};

/// posix_spawn_file_actions_t, destroyed when it goes.
class SpawnFileActions {
public:
  SpawnFileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnFileActions() {
    if (ok_)
      posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;

  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

/// posix_spawnattr_t, destroyed when it goes.
class SpawnAttributes {
public:
  SpawnAttributes() { ok_ = posix_spawnattr_init(&attributes_) == 0; }
  ~SpawnAttributes() {
    if (ok_)
      posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attributes_; }

private:
  posix_spawnattr_t attributes_{};
  bool ok_ = false;
};

} // namespace nvs::platform::netshare::detail
