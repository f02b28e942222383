// The report designer's window. Not built yet: the UI services report that no designer is available.
#include "platform/desktop/DesignerWindow.h"

namespace nvs::platform::desktop {

bool RunDesignerWindow(const std::filesystem::path& /*aTemplateFile*/) {
  return false;
}

} // namespace nvs::platform::desktop
