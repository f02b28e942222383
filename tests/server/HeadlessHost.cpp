// The server suites play a headless host: run from a desktop session, the server would otherwise load its
// desktop windows and a dialog would wait for a user. Cleared before any test loads a module or starts a host.
#include <cstdlib>

namespace {

[[maybe_unused]] const bool kHeadless = [] {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  return true;
}();

} // namespace
