// The UI-services hook: the headless default never blocks, and a host's own services replace it, through the
// C++ class inside or the C table a host installs.
#include "ComTestKit.h"

#include "platform/com/HostUiServices.h"
#include "platform/com/UiServices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace nvs::platform::com;

TEST(UiServices, HeadlessDefaultsNeverWait) {
  // With nothing installed, dialogs come back cancelled and the printer choice is accepted with an
  // empty name and the copies unchanged. Preview and designer report false.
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
  // The headless showError sets the error description instead of showing a box.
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
  // A null host removes the host's services, and the cancelled answer below shows the headless
  // default is back.
  SetUiServices(nullptr);
  EXPECT_FALSE(CurrentUiServices()->chooseSaveFile(SaveFileRequest{}).has_value());
}

TEST(UiServices, AHostsOwnWinOverAReplacedDefault) {
  struct Named : UiServices {
    explicit Named(std::u16string aName) : name(std::move(aName)) {}
    std::optional<std::u16string> browseForFolder(const std::u16string&, int32_t) override { return name; }
    std::u16string name;
  };
  // There are two layers, a replaceable default and a host's services on top.
  // HostUiServicesInstalled reports only the host layer.
  SetDefaultUiServices(std::make_shared<Named>(u"desktop"));
  EXPECT_FALSE(HostUiServicesInstalled());
  EXPECT_EQ(CurrentUiServices()->browseForFolder(u"", 0), u"desktop");
  SetUiServices(std::make_shared<Named>(u"host"));
  EXPECT_TRUE(HostUiServicesInstalled());
  EXPECT_EQ(CurrentUiServices()->browseForFolder(u"", 0), u"host");
  // Clearing the host returns to whatever default is in force.
  SetUiServices(nullptr); // back to the default in force, not to the headless one
  EXPECT_EQ(CurrentUiServices()->browseForFolder(u"", 0), u"desktop");
  SetDefaultUiServices(nullptr);
  // Clearing the default as well brings back the headless answers.
  EXPECT_FALSE(CurrentUiServices()->browseForFolder(u"", 0).has_value());
}

// A host's table in C terms: plain functions, a context, UTF-8 in, malloc'd UTF-8 out.
struct HostWindows {
  // Each call the host table receives is recorded as one UTF-8 line, in call order.
  std::vector<std::string> calls;
  // The same answer serves every dialog.
  const char* answer = nullptr; // what the dialogs answer; null: cancelled
};

// Answers are returned in malloc'd memory, as the table requires. A null answer stays null to mean
// cancelled, and a failed malloc also yields null.
char* copyOrNull(const char* aText) {
  if (!aText)
    return nullptr;
  char* copy = static_cast<char*>(std::malloc(std::strlen(aText) + 1));
  return copy ? std::strcpy(copy, aText) : nullptr;
}

HostWindows& windowsOf(void* aContext) {
  // The context pointer refers to a HostWindows that must outlive the installed table. Each test
  // uninstalls the table, or is refused, before its HostWindows goes away.
  return *static_cast<HostWindows*>(aContext);
}

NvsUiServices fullTable(HostWindows& aWindows) {
  NvsUiServices table{};
  table.size = sizeof table;
  table.context = &aWindows;
  table.browseForFolder = [](void* aContext, const char* aTitle, int32_t aFlags) {
    windowsOf(aContext).calls.push_back(std::string("folder ") + aTitle + " " + std::to_string(aFlags));
    return copyOrNull(windowsOf(aContext).answer);
  };
  table.chooseSaveFile = [](void* aContext, const NvsSaveFileRequest* aRequest) {
    windowsOf(aContext).calls.push_back(std::string("save ") + aRequest->title + "|" +
                                        aRequest->initialFolder + "|" + aRequest->fileName + "|" +
                                        aRequest->filter + "|" + aRequest->defaultExtension);
    return copyOrNull(windowsOf(aContext).answer);
  };
  table.choosePrinter = [](void* aContext, const char* aCurrent, char** aName, int32_t* aCopies) -> BOOL {
    // aCopies is both input and output: the host adds one, so 2 copies in gives 3 out.
    windowsOf(aContext).calls.push_back(std::string("printer ") + aCurrent + " " + std::to_string(*aCopies));
    *aName = copyOrNull(windowsOf(aContext).answer);
    *aCopies += 1;
    // The choice is accepted only when there is an answer.
    return windowsOf(aContext).answer != nullptr;
  };
  table.showPreview = [](void* aContext, const char* aTitle, const char* aFile) -> BOOL {
    windowsOf(aContext).calls.push_back(std::string("preview ") + aTitle + " " + aFile);
    // Preview and designer always report success.
    return 1;
  };
  table.runDesigner = [](void* aContext, const char* aFile) -> BOOL {
    windowsOf(aContext).calls.push_back(std::string("designer ") + aFile);
    return 1;
  };
  table.showError = [](void* aContext, const char* aCaption, const char* aMessage) {
    windowsOf(aContext).calls.push_back(std::string("error ") + aCaption + ": " + aMessage);
  };
  return table;
}

TEST(UiServices, AHostsCTableServesEveryCallInUtf8) {
  HostWindows windows;
  // The non-ASCII answer must come back intact as UTF-16 from every call.
  windows.answer = "/srv/notas/ação";
  const NvsUiServices table = fullTable(windows);
  ASSERT_EQ(SetHostUiServices(&table), S_OK);
  EXPECT_TRUE(HostUiServicesInstalled());
  auto ui = CurrentUiServices();
  EXPECT_EQ(ui->browseForFolder(u"Pasta das notas", 65), u"/srv/notas/ação");
  EXPECT_EQ(
      ui->chooseSaveFile(SaveFileRequest{u"Salvar relatório", u"/tmp", u"danfe.pdf", u"PDF|*.pdf", u"pdf"}),
      u"/srv/notas/ação");
  const PrinterChoice printer = ui->choosePrinter(u"Térmica", 2);
  EXPECT_TRUE(printer.accepted);
  EXPECT_EQ(printer.printerName, u"/srv/notas/ação");
  // 3 is the 2 passed in plus the one the host added.
  EXPECT_EQ(printer.copies, 3);
  EXPECT_TRUE(ui->showPreview(u"DANFE", u"/tmp/danfe.pdf"));
  EXPECT_TRUE(ui->runDesigner(u"/tmp/danfe.xml"));
  ui->showError(u"FendraGovX", u"Falha na criação");
  // The host handled the error, so no error description was set and the marker text comes back.
  EXPECT_EQ(nvs::test::TakeDescription(), u"<none>"); // the host's box stands for the error info

  windows.answer = nullptr; // cancelled dialogs
  EXPECT_FALSE(ui->browseForFolder(u"Pasta", 0).has_value());
  // An empty request reaches the host as empty texts rather than null pointers, as "save ||||"
  // below shows.
  EXPECT_FALSE(ui->chooseSaveFile(SaveFileRequest{}).has_value());
  EXPECT_FALSE(ui->choosePrinter(u"", 1).accepted);
  EXPECT_EQ(windows.calls,
            (std::vector<std::string>{
                "folder Pasta das notas 65", "save Salvar relatório|/tmp|danfe.pdf|PDF|*.pdf|pdf",
                "printer Térmica 2", "preview DANFE /tmp/danfe.pdf", "designer /tmp/danfe.xml",
                "error FendraGovX: Falha na criação", "folder Pasta 0", "save ||||", "printer  1"}));

  // Passing null uninstalls the host's table.
  ASSERT_EQ(SetHostUiServices(nullptr), S_OK);
  EXPECT_FALSE(HostUiServicesInstalled());
  EXPECT_FALSE(CurrentUiServices()->showPreview(u"DANFE", u"/tmp/danfe.pdf"));
  // The table was not called again after it was uninstalled.
  EXPECT_EQ(windows.calls.size(), 9u);
}

TEST(UiServices, AServiceTheHostLeftOutStaysHeadless) {
  HostWindows windows;
  NvsUiServices table{};
  // Every entry except runDesigner is left null by the value-initialised table.
  table.size = sizeof table;
  table.context = &windows;
  // fullTable's runDesigner lambda captures nothing, so the function pointer stays valid after the
  // temporary table is gone.
  table.runDesigner = fullTable(windows).runDesigner;
  ASSERT_EQ(SetHostUiServices(&table), S_OK);
  auto ui = CurrentUiServices();
  // Each null entry falls back to the headless behaviour for that service alone.
  EXPECT_FALSE(ui->browseForFolder(u"Pasta", 0).has_value());
  const PrinterChoice printer = ui->choosePrinter(u"qualquer", 4);
  EXPECT_TRUE(printer.accepted);
  EXPECT_EQ(printer.printerName, u"");
  EXPECT_EQ(printer.copies, 4);
  EXPECT_FALSE(ui->showPreview(u"DANFE", u"/tmp/danfe.pdf"));
  ui->showError(u"FendraGovX", u"Falha ao criar o objeto");
  EXPECT_EQ(nvs::test::TakeDescription(), u"Falha ao criar o objeto");
  EXPECT_TRUE(ui->runDesigner(u"/tmp/danfe.xml"));
  // Only the service the host supplied reached it.
  EXPECT_EQ(windows.calls, std::vector<std::string>{"designer /tmp/danfe.xml"});
  ASSERT_EQ(SetHostUiServices(nullptr), S_OK);
}

TEST(UiServices, ATableSmallerThanTheRuntimesIsRefused) {
  HostWindows windows;
  NvsUiServices table = fullTable(windows);
  // A size ending before showError's field is refused, because the runtime would read past what
  // the host provided.
  table.size = offsetof(NvsUiServices, showError);
  EXPECT_EQ(SetHostUiServices(&table), E_INVALIDARG);
  EXPECT_FALSE(HostUiServicesInstalled());
  table.size = 0;
  EXPECT_EQ(SetHostUiServices(&table), E_INVALIDARG);
  // The refused tables installed nothing, so runDesigner stays headless and the host's functions
  // are never called.
  EXPECT_FALSE(CurrentUiServices()->runDesigner(u"/tmp/danfe.xml"));
  EXPECT_TRUE(windows.calls.empty());
}

} // namespace
