// Owners for libcups' allocations: the destination array, a destination's description and option arrays.
// Each is freed exactly once, on every path.
#pragma once

#include <cups/cups.h>

#include <memory>
#include <string>
#include <utility>

namespace nvs::platform::print::detail {

/// The destinations of one cupsGetDests2 call; an array freed together with its count.
class DestList {
public:
  DestList() { count_ = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests_); }
  ~DestList() { cupsFreeDests(count_, dests_); }
  DestList(const DestList&) = delete;
  DestList& operator=(const DestList&) = delete;

  int count() const { return count_; }
  cups_dest_t* begin() const { return dests_; }
  cups_dest_t* end() const { return dests_ + count_; }

private:
  cups_dest_t* dests_ = nullptr;
  int count_ = 0;
};

struct DestInfoFree {
  void operator()(cups_dinfo_t* aInfo) const { cupsFreeDestInfo(aInfo); }
};
using DestInfoPtr = std::unique_ptr<cups_dinfo_t, DestInfoFree>;

/// An option array that grows through cupsAddOption (which may move it).
class OptionList {
public:
  OptionList() = default;
  ~OptionList() { cupsFreeOptions(count_, options_); }
  OptionList(const OptionList&) = delete;
  OptionList& operator=(const OptionList&) = delete;

  void set(const std::string& aName, const std::string& aValue) {
    count_ = cupsAddOption(aName.c_str(), aValue.c_str(), count_, &options_);
  }
  int count() const { return count_; }
  cups_option_t* get() const { return options_; }

private:
  cups_option_t* options_ = nullptr;
  int count_ = 0;
};

} // namespace nvs::platform::print::detail
