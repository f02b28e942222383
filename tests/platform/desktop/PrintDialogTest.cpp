// The print dialog: it offers the queues of a private CUPS scheduler with the current one preselected, and
// answers the printer and copies accepted; cancelled, or on a printer that only writes a file, nothing.
#include "DesktopTestKit.h"

#include "support/CupsTestServer.h"
#include "support/ScopedEnv.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtkunixprint.h>

#include <memory>

namespace {

using nvs::platform::com::PrinterChoice;
using nvs::test::HostCall;

constexpr const char* kTitle = "Imprimir";

// GTK's print backend asks the scheduler that CUPS_SERVER names, from the GTK thread, and keeps the first
// answer for the process: one scheduler serves every test here.
nvs::test::CupsTestServer& scheduler() {
  static auto* environment = new nvs::test::ScopedEnv;
  static auto server = [] {
    auto made = std::make_unique<nvs::test::CupsTestServer>();
    environment->set("CUPS_SERVER", made->socket());
    return made;
  }();
  return *server;
}

// Waits until the open print dialog has aPrinter selected (the backends list printers as they find them).
bool waitForSelectedPrinter(const std::string& aPrinter) {
  return nvs::test::WaitUntil([&] {
    GtkWidget* dialog = nvs::test::FindWindow(kTitle);
    GtkPrinter* printer =
        dialog ? gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(dialog)) : nullptr;
    return printer && aPrinter == gtk_printer_get_name(printer);
  });
}

TEST(PrintDialog, EnterAcceptsTheCurrentPrinterAndCopies) {
  scheduler();
  HostCall<PrinterChoice> call([] { return nvs::test::DesktopUi().choosePrinter(u"NVS_PDF", 3); });
  ASSERT_TRUE(nvs::test::WaitForWindow(kTitle));
  ASSERT_TRUE(waitForSelectedPrinter(nvs::test::CupsTestServer::kQueue));
  nvs::test::PressKey(kTitle, GDK_KEY_Return);
  const PrinterChoice choice = call.get();
  EXPECT_TRUE(choice.accepted);
  EXPECT_EQ(choice.printerName, u"NVS_PDF");
  EXPECT_EQ(choice.copies, 3);
}

TEST(PrintDialog, EscapeCancels) {
  scheduler();
  HostCall<PrinterChoice> call([] { return nvs::test::DesktopUi().choosePrinter(u"NVS_PDF", 1); });
  ASSERT_TRUE(nvs::test::WaitForWindow(kTitle));
  nvs::test::PressKey(kTitle, GDK_KEY_Escape);
  EXPECT_FALSE(call.get().accepted);
}

TEST(PrintDialog, APrinterThatWritesAFileIsNotAccepted) {
  scheduler();
  HostCall<PrinterChoice> call([] { return nvs::test::DesktopUi().choosePrinter(u"Print to File", 1); });
  ASSERT_TRUE(nvs::test::WaitForWindow(kTitle));
  ASSERT_TRUE(waitForSelectedPrinter("Print to File"));
  // Enter on the file printer leaves the dialog open, so the Escape that follows is what answers.
  nvs::test::PressKey(kTitle, GDK_KEY_Return);
  nvs::test::PressKey(kTitle, GDK_KEY_Escape);
  EXPECT_FALSE(call.get().accepted);
}

} // namespace
