// The desktop's UI services: each call opens its GTK window on the GTK thread and waits there until it
// closes, so hosts may call from any thread and get the modal behaviour a message loop of their own would
// give.
#include "platform/desktop/DesktopUiServices.h"

#include "platform/desktop/DesignerWindow.h"
#include "platform/desktop/FileDialogs.h"
#include "platform/desktop/GtkThread.h"
#include "platform/desktop/PreviewWindow.h"
#include "platform/desktop/PrintDialog.h"
#include "platform/desktop/detail/handles.h"

#include "base/nvsText.h"

#include <gtk/gtk.h>

namespace nvs::platform::desktop {
namespace {

// Every call first waits for the GTK thread to have opened the display; when it could not, the call gives the
// headless answer.
class GtkUiServices final : public com::UiServices {
public:
  std::optional<std::u16string> browseForFolder(const std::u16string& aTitle, int32_t aFlags) override {
    if (!StartGtkThread())
      return UiServices::browseForFolder(aTitle, aFlags);
    // The shell dialog's flags have no GTK counterpart; the chooser always browses folders only.
    return toText(ChooseFolder(StringToUtf8(aTitle)));
  }

  std::optional<std::u16string> chooseSaveFile(const com::SaveFileRequest& aRequest) override {
    if (!StartGtkThread())
      return UiServices::chooseSaveFile(aRequest);
    return toText(ChooseSaveFile(aRequest));
  }

  com::PrinterChoice choosePrinter(const std::u16string& aCurrentPrinter, int32_t aCopies) override {
    if (!StartGtkThread())
      return UiServices::choosePrinter(aCurrentPrinter, aCopies);
    return ChoosePrinter(StringToUtf8(aCurrentPrinter), aCopies);
  }

  bool showPreview(const std::u16string& aTitle, const std::u16string& aDocumentFile) override {
    if (!StartGtkThread())
      return UiServices::showPreview(aTitle, aDocumentFile);
    ShowPreviewWindow(StringToUtf8(aTitle), std::filesystem::path(StringToUtf8(aDocumentFile)));
    return true;
  }

  bool runDesigner(const std::u16string& aTemplateFile) override {
    if (!StartGtkThread())
      return UiServices::runDesigner(aTemplateFile);
    return RunDesignerWindow(std::filesystem::path(StringToUtf8(aTemplateFile)));
  }

  void showError(const std::u16string& aCaption, const std::u16string& aMessage) override {
    // The system log line and the thread's error info stay as without a desktop; the box comes on top.
    UiServices::showError(aCaption, aMessage);
    if (!StartGtkThread())
      return;
    const std::string caption = StringToUtf8(aCaption);
    const std::string message = StringToUtf8(aMessage);
    RunModalWindow<bool>(
        [&](std::function<void(bool)> aFinish) {
          GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                                  GTK_BUTTONS_OK, "%s", message.c_str());
          gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
          detail::ConnectOwning(box, "response", G_CALLBACK(+[](GtkDialog*, gint, gpointer aFinish) {
                                  (*static_cast<std::function<void(bool)>*>(aFinish))(true);
                                }),
                                std::move(aFinish));
          return box;
        },
        /*aClosed=*/true);
  }

private:
  static std::optional<std::u16string> toText(const std::optional<std::string>& aPath) {
    if (!aPath)
      return std::nullopt;
    return Utf8ToString(*aPath);
  }
};

} // namespace

std::shared_ptr<com::UiServices> StartDesktopUiServices() {
  return std::make_shared<GtkUiServices>();
}

bool StopDesktopUiServices() {
  // Called from the server's unload, which holds the dynamic loader's lock when the host unloads it.
  return StopGtkThread(kGtkStopBound, WhileStarting::Leave);
}

} // namespace nvs::platform::desktop
