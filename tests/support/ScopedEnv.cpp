// Environment overrides for tests, undone in reverse order.
#include "support/ScopedEnv.h"

#include <cstdlib>

namespace nvs::test {

// Undoes the changes newest first, so a name set twice ends with the value it had before the first
// set: after set X=a then set X=b, saved_ holds [original, a], and restoring a and then the
// original leaves the original.
ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second)
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    else
      ::unsetenv(it->first.c_str());
  }
}

ScopedEnv& ScopedEnv::set(const std::string& aName, std::optional<std::string> aValue) {
  const char* old = std::getenv(aName.c_str());
  // The previous value is kept as nullopt when the name was unset, so the destructor removes it
  // rather than setting it to an empty string.
  saved_.emplace_back(aName, old ? std::optional<std::string>(old) : std::nullopt);
  if (aValue)
    ::setenv(aName.c_str(), aValue->c_str(), 1);
  else
    ::unsetenv(aName.c_str());
  return *this;
}

ScopedEnv& ScopedEnv::clearProxies() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY"})
    set(name, std::nullopt);
  return *this;
}

} // namespace nvs::test
