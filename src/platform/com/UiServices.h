// The one door through which the library would open a window: save and folder dialogs, printer choice, report
// preview and designer, error boxes. The default is headless and never blocks; a host may install its own.
#pragma once

#include "platform/com/ComApi.h"

#include <memory>
#include <optional>
#include <string>

namespace nvs::platform::com {

struct SaveFileRequest {
  std::u16string title;
  std::u16string initialFolder;
  std::u16string fileName;
  std::u16string filter; // "Description|*.ext|..." pairs, as save dialogs take them
  std::u16string defaultExtension;
};

struct PrinterChoice {
  bool accepted = false;
  std::u16string printerName; // empty with accepted: the default printer
  int32_t copies = 1;
};

class NVS_COMRT_API UiServices {
public:
  virtual ~UiServices();
  /// A folder the user chose, or nullopt when cancelled. Headless: cancelled.
  virtual std::optional<std::u16string> browseForFolder(const std::u16string& aTitle, int32_t aFlags);
  /// A file name to save to, or nullopt when cancelled. Headless: cancelled.
  virtual std::optional<std::u16string> chooseSaveFile(const SaveFileRequest& aRequest);
  /// The printer to print on. Headless: accepted, the default printer, the copies asked.
  virtual PrinterChoice choosePrinter(const std::u16string& aCurrentPrinter, int32_t aCopies);
  /// Shows a prepared report (a rendered document file). False when no preview is available. Headless: false.
  virtual bool showPreview(const std::u16string& aTitle, const std::u16string& aDocumentFile);
  /// Opens a report template in a designer. False when no designer is available. Headless: false.
  virtual bool runDesigner(const std::u16string& aTemplateFile);
  /// Reports an error the platform would show in a message box. Headless: the system log (LOG_ERR) and the
  /// calling thread's error info.
  virtual void showError(const std::u16string& aCaption, const std::u16string& aMessage);
};

/// The services in force: the host's when it installed some, else the default (headless, or the desktop's
/// windows once the server found a display).
NVS_COMRT_API std::shared_ptr<UiServices> CurrentUiServices();
/// Installs a host's services; null restores the default. Hosts reach it through the C table of
/// HostUiServices.h (SetHostUiServices), which the installed headers declare; this class stays inside.
NVS_COMRT_API void SetUiServices(std::shared_ptr<UiServices> aServices);
/// True while a host's own services are installed.
NVS_COMRT_API bool HostUiServicesInstalled();
/// Replaces the default that stands when no host installed its own; null restores the headless one. A host's
/// services always win over it.
NVS_COMRT_API void SetDefaultUiServices(std::shared_ptr<UiServices> aServices);

} // namespace nvs::platform::com
