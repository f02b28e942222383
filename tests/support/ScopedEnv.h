// Sets or clears environment variables for one test and restores them afterwards: for the platform
// conventions the library honours (TMPDIR, HOME, XDG folders, proxy variables).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nvs::test {

class ScopedEnv {
public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  /// Sets aName to aValue, or removes it when aValue is empty (std::nullopt).
  ScopedEnv& set(const std::string& aName, std::optional<std::string> aValue);
  /// Removes every proxy variable libcurl reads, so that a test talks to 127.0.0.1 directly.
  ScopedEnv& clearProxies();

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace nvs::test
