// The printer choice: GtkPrintUnixDialog run as a modal window of the GTK thread. The dialog only chooses;
// the report printer renders and submits the job itself.
#include "platform/desktop/PrintDialog.h"

#include "platform/desktop/GtkThread.h"
#include "platform/desktop/detail/handles.h"

#include "base/nvsText.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

namespace nvs::platform::desktop {
namespace {

constexpr const char* kPrintTitle = "Imprimir";

com::PrinterChoice choiceOf(GtkPrintUnixDialog* aDialog) {
  GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(aDialog);
  const detail::GObjectPtr<GtkPrintSettings> settings(gtk_print_unix_dialog_get_settings(aDialog));
  com::PrinterChoice choice;
  choice.accepted = true;
  choice.printerName = Utf8ToString(gtk_printer_get_name(printer));
  choice.copies = settings ? gtk_print_settings_get_n_copies(settings.get()) : 1;
  return choice;
}

void onResponse(GtkDialog* aDialog, gint aResponse, gpointer aFinish) {
  auto& finish = *static_cast<std::function<void(com::PrinterChoice)>*>(aFinish);
  if (aResponse != GTK_RESPONSE_OK) {
    finish(com::PrinterChoice{});
    return;
  }
  GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(aDialog));
  // Deliberately ignored: the print-to-file printer writes its own file and is no queue the report can go to.
  if (!printer || gtk_printer_is_virtual(printer))
    return;
  finish(choiceOf(GTK_PRINT_UNIX_DIALOG(aDialog)));
}

} // namespace

com::PrinterChoice ChoosePrinter(const std::string& aCurrentPrinter, int aCopies) {
  return RunModalWindow<com::PrinterChoice>(
      [&](std::function<void(com::PrinterChoice)> aFinish) {
        GtkWidget* dialog = gtk_print_unix_dialog_new(kPrintTitle, nullptr);
        auto* unixDialog = GTK_PRINT_UNIX_DIALOG(dialog);
        const detail::GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
        if (!aCurrentPrinter.empty())
          gtk_print_settings_set_printer(settings.get(), aCurrentPrinter.c_str());
        gtk_print_settings_set_n_copies(settings.get(), aCopies < 1 ? 1 : aCopies);
        gtk_print_unix_dialog_set_settings(unixDialog, settings.get());
        // The report goes to the queue as a PDF: only printers that take one are offered, and only the
        // number of copies is ours to ask.
        gtk_print_unix_dialog_set_manual_capabilities(
            unixDialog,
            GtkPrintCapabilities(GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_GENERATE_PDF));
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
        detail::ConnectOwning(dialog, "response", G_CALLBACK(onResponse), std::move(aFinish));
        return dialog;
      },
      com::PrinterChoice{});
}

} // namespace nvs::platform::desktop
