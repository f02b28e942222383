// The process-wide mapper slot and the checks every mapper applies to the names it is given.
#include "platform/netshare/NetworkMapper.h"

#include "platform/netshare/LinuxMountMapper.h"

#include <string.h>

#include <atomic>

namespace nvs::platform::netshare {

namespace {

std::atomic<NetworkMapper*>& installedMapper() {
  static std::atomic<NetworkMapper*> slot{nullptr};
  return slot;
}

bool isControl(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

} // namespace

Credentials::Credentials(std::string aUser, std::string aPassword)
    : user_(std::move(aUser)), password_(std::move(aPassword)) {}

Credentials::~Credentials() {
  // explicit_bzero is not optimised away; the capacity is wiped so that no copy of a shorter value survives.
  password_.resize(password_.capacity());
  explicit_bzero(password_.data(), password_.size());
}

NetworkMapper& CurrentMapper() {
  static LinuxMountMapper defaultMapper;
  NetworkMapper* mapper = installedMapper().load(std::memory_order_acquire);
  return mapper ? *mapper : defaultMapper;
}

void SetMapper(NetworkMapper* aMapper) {
  installedMapper().store(aMapper, std::memory_order_release);
}

bool IsDriveLetter(char aDrive) {
  return (aDrive >= 'A' && aDrive <= 'Z') || (aDrive >= 'a' && aDrive <= 'z');
}

std::optional<std::string> UncToMountSource(std::string_view aRemote) {
  if (aRemote.size() < 2 || aRemote.substr(0, 2) != "\\\\")
    return std::nullopt;
  std::string source = "//";
  int parts = 0;
  std::size_t from = 2;
  for (;;) {
    const std::size_t end = aRemote.find('\\', from);
    const std::string_view part = aRemote.substr(from, end == std::string_view::npos ? end : end - from);
    if (part.empty())
      return std::nullopt;
    for (char c : part)
      if (c == '/' || isControl(c))
        return std::nullopt;
    if (parts > 0)
      source += '/';
    source += part;
    ++parts;
    if (end == std::string_view::npos)
      break;
    from = end + 1;
  }
  if (parts < 2)
    return std::nullopt;
  return source;
}

} // namespace nvs::platform::netshare
