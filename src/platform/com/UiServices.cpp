// The headless UI services: no window, no wait. Errors go to the system log and to the thread's error info.
#include "platform/com/UiServices.h"

#include "platform/com/ErrorInfo.h"

#include "base/nvsText.h"

#include <syslog.h>

#include <mutex>

namespace nvs::platform::com {
namespace {

// The one lock guards both pointers. host holds what SetUiServices installed; fallback holds what
// SetDefaultUiServices installed, or the headless base class that CurrentUiServices creates when
// the slot is empty.
struct ServicesSlot {
  std::mutex lock;
  std::shared_ptr<UiServices> host;
  std::shared_ptr<UiServices> fallback;
};

// A function-local static, so the slot is built on first use from any of the four functions below,
// whatever the order in which translation units are initialized.
ServicesSlot& servicesSlot() {
  static ServicesSlot instance;
  return instance;
}

} // namespace

UiServices::~UiServices() = default;

std::optional<std::u16string> UiServices::browseForFolder(const std::u16string& /*aTitle*/,
                                                          int32_t /*aFlags*/) {
  return std::nullopt;
}

std::optional<std::u16string> UiServices::chooseSaveFile(const SaveFileRequest& /*aRequest*/) {
  return std::nullopt;
}

PrinterChoice UiServices::choosePrinter(const std::u16string& /*aCurrentPrinter*/, int32_t aCopies) {
  // Accepted with an empty printer name, which callers read as the default printer; the copies
  // asked come back unchanged.
  return PrinterChoice{true, {}, aCopies};
}

bool UiServices::showPreview(const std::u16string& /*aTitle*/, const std::u16string& /*aDocumentFile*/) {
  return false;
}

bool UiServices::runDesigner(const std::u16string& /*aTemplateFile*/) {
  return false;
}

void UiServices::showError(const std::u16string& aCaption, const std::u16string& aMessage) {
  const std::string caption = nvs::StringToUtf8(aCaption);
  const std::string message = nvs::StringToUtf8(aMessage);
  ::syslog(LOG_USER | LOG_ERR, "%s: %s", caption.c_str(), message.c_str());
  // After the log line the same message also goes through ReportFailure, from ErrorInfo.h.
  ReportFailure(aMessage);
}

// Returns a shared_ptr copied under the lock, so a caller keeps the services alive even when
// another thread replaces them meanwhile.
std::shared_ptr<UiServices> CurrentUiServices() {
  auto& slot = servicesSlot();
  std::lock_guard guard(slot.lock);
  if (slot.host)
    return slot.host;
  if (!slot.fallback)
    slot.fallback = std::make_shared<UiServices>();
  return slot.fallback;
}

void SetUiServices(std::shared_ptr<UiServices> aServices) {
  auto& slot = servicesSlot();
  std::lock_guard guard(slot.lock);
  // A null pointer clears the host slot, and the next CurrentUiServices call falls back to the
  // default.
  slot.host = std::move(aServices);
}

bool HostUiServicesInstalled() {
  auto& slot = servicesSlot();
  std::lock_guard guard(slot.lock);
  return slot.host != nullptr;
}

void SetDefaultUiServices(std::shared_ptr<UiServices> aServices) {
  auto& slot = servicesSlot();
  std::lock_guard guard(slot.lock);
  // With null, the next CurrentUiServices call creates a new headless instance.
  slot.fallback = std::move(aServices);
}

} // namespace nvs::platform::com
