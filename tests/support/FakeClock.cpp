// The test clock and the time-zone guard.
#include "support/FakeClock.h"

#include <cstdlib>
#include <ctime>
#include <string>

namespace nvs::test {

// Installs this fake process-wide as soon as it is built, so every Clock user sees the frozen time
// from the start.
FakeClock::FakeClock(std::chrono::system_clock::time_point aStart) : wall_(aStart) { SetClock(this); }

// Clears the installed clock instead of restoring any clock that was installed before.
FakeClock::~FakeClock() { SetClock(nullptr); }

std::chrono::system_clock::time_point FakeClock::Now() {
  std::lock_guard guard(lock_);
  return wall_;
}

std::chrono::steady_clock::time_point FakeClock::Monotonic() {
  std::lock_guard guard(lock_);
  return steady_;
}

// Unlike Advance, this also adds to the slept total, so a test can tell waits the code made from
// time the test moved itself.
void FakeClock::Sleep(std::chrono::milliseconds aDuration) {
  std::lock_guard guard(lock_);
  wall_ += aDuration;
  steady_ += aDuration;
  slept_ += aDuration;
}

void FakeClock::Advance(std::chrono::milliseconds aDuration) {
  std::lock_guard guard(lock_);
  wall_ += aDuration;
  steady_ += aDuration;
}

// Moves only wall time; Monotonic keeps its value, so durations measured on the steady side are
// unaffected.
void FakeClock::SetNow(std::chrono::system_clock::time_point aNow) {
  std::lock_guard guard(lock_);
  wall_ = aNow;
}

std::chrono::milliseconds FakeClock::Slept() const {
  std::lock_guard guard(lock_);
  return slept_;
}

// timegm reads the fields as UTC whatever TZ says; tm_year counts from 1900 and tm_mon from 0, so
// month 1 becomes 0.
std::chrono::system_clock::time_point UtcTime(int aYear, int aMonth, int aDay, int aHour, int aMinute,
                                              int aSecond) {
  std::tm t{};
  t.tm_year = aYear - 1900;
  t.tm_mon = aMonth - 1;
  t.tm_mday = aDay;
  t.tm_hour = aHour;
  t.tm_min = aMinute;
  t.tm_sec = aSecond;
  return std::chrono::system_clock::from_time_t(timegm(&t));
}

ScopedTimeZone::ScopedTimeZone(const char* aZone) {
  // The old value is copied into a string because setenv may reuse the storage that getenv's
  // pointer refers to.
  if (const char* old = std::getenv("TZ")) {
    had_ = true;
    old_ = old;
  }
  setenv("TZ", aZone, 1);
  // tzset makes the C library reread TZ, so localtime uses the new zone at once.
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (had_)
    setenv("TZ", old_.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

} // namespace nvs::test
