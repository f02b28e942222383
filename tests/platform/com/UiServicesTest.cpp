// The UI-services hook: the headless default never blocks, and a host's own services replace it.
#include "ComTestKit.h"

#include "platform/com/UiServices.h"

#include <gtest/gtest.h>

namespace {

using namespace nvs::platform::com;

TEST(UiServices, HeadlessDefaultsNeverWait) {
  auto ui = CurrentUiServices();
  EXPECT_FALSE(ui->browseForFolder(u"Pasta", 0).has_value());
  EXPECT_FALSE(
      ui->chooseSaveFile(SaveFileRequest{u"Salvar", u"/tmp", u"a.pdf", u"PDF|*.pdf", u"pdf"}).has_value());
  const PrinterChoice printer = ui->choosePrinter(u"qualquer", 3);
  EXPECT_TRUE(printer.accepted);
  EXPECT_EQ(printer.printerName, u"");
  EXPECT_EQ(printer.copies, 3);
  EXPECT_FALSE(ui->showPreview(u"Relatório", u"/tmp/x.pdf"));
  EXPECT_FALSE(ui->runDesigner(u"/tmp/x.rtm"));
  ui->showError(u"FendraGovX", u"Falha ao criar o objeto");
  EXPECT_EQ(nvs::test::TakeDescription(), u"Falha ao criar o objeto");
}

TEST(UiServices, AHostMayInstallItsOwn) {
  struct Chooser : UiServices {
    std::optional<std::u16string> chooseSaveFile(const SaveFileRequest& aRequest) override {
      return aRequest.initialFolder + u"/" + aRequest.fileName;
    }
  };
  SetUiServices(std::make_shared<Chooser>());
  EXPECT_EQ(CurrentUiServices()->chooseSaveFile(SaveFileRequest{u"", u"/srv", u"b.txt", u"", u""}),
            u"/srv/b.txt");
  EXPECT_FALSE(CurrentUiServices()->runDesigner(u"x")); // what it leaves alone stays headless
  SetUiServices(nullptr);
  EXPECT_FALSE(CurrentUiServices()->chooseSaveFile(SaveFileRequest{}).has_value());
}

TEST(UiServices, AHostsOwnWinOverAReplacedDefault) {
  struct Named : UiServices {
    explicit Named(std::u16string aName) : name(std::move(aName)) {}
    std::optional<std::u16string> browseForFolder(const std::u16string&, int32_t) override { return name; }
    std::u16string name;
  };
  SetDefaultUiServices(std::make_shared<Named>(u"desktop"));
  EXPECT_FALSE(HostUiServicesInstalled());
  EXPECT_EQ(CurrentUiServices()->browseForFolder(u"", 0), u"desktop");
  SetUiServices(std::make_shared<Named>(u"host"));
  EXPECT_TRUE(HostUiServicesInstalled());
  EXPECT_EQ(CurrentUiServices()->browseForFolder(u"", 0), u"host");
  SetUiServices(nullptr); // back to the default in force, not to the headless one
  EXPECT_EQ(CurrentUiServices()->browseForFolder(u"", 0), u"desktop");
  SetDefaultUiServices(nullptr);
  EXPECT_FALSE(CurrentUiServices()->browseForFolder(u"", 0).has_value());
}

} // namespace
