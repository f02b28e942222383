// FendraGovX.ocx: the type library its classes come from, and the one start-up sequence of the server, run
// when a host loads it (and reversed at unload) instead of relying on the order of static initialisation.
#include "server/module/ServerModule.h"

#include "DesktopServices.h"

#include "FendraGovX_tables.h"
#include "classes/nvsEmailSettings.h"
#include "classes/nvsGovUtils.h"
#include "classes/nvsGovX.h"
#include "classes/nvsHttpSettings.h"
#include "classes/nvsPrintSettings.h"
#include "classes/nvsSignerSettings.h"
#include "lib/core/nvsCoreUnit.h"
#include "lib/product/nbProductUnit.h"
#include "lib/reports/nvsReportsUnit.h"
#include "lib/signing/nvsSigningUnit.h"
#include "platform/com/UiServices.h"
#include "platform/shell/ShellFolders.h"

namespace nvs {

namespace {

// The folder-browse dialog is whatever window the host's UI services offer; headless, a cancelled dialog.
std::string browseThroughUiServices(const std::string& aTitle, int aFlags) {
  const auto ui = platform::com::CurrentUiServices();
  const auto chosen = ui ? ui->browseForFolder(Utf8ToString(aTitle), aFlags) : std::nullopt;
  return chosen ? StringToUtf8(*chosen) : std::string();
}

} // namespace

const platform::com::TypeLibDesc& ServerTypeLibrary() {
  return tlb::FendraGovX::kLibrary;
}

// The order is that of the areas' dependencies: core, signing, reports, the settings factories, the service
// factories, the product model, then the desktop's windows. Each class factory is one line,
//   aServer.AddFactory<TPrintSettings>(tlb::FendraGovX::kClass_PrintSettings);
// in the order PrintSettings, SignerSettings, InvokeOptions, HttpSettings, EmailSettings, nvsGovX,
// nvsGovUtils.
void StartUpServer(ComServer& aServer) {
  // Core: the string cache, libxml2's process-wide state and the folder-browse dialog.
  InitializeCore();
  platform::shell::SetBrowseForFolderHook(&browseThroughUiServices);
  // Signing: the OpenSSL providers (the legacy one reads PFX files exported by Windows) and the trust
  // provider every TLS client verifies servers with.
  InitializeSigning();
  // Reports: the report-language functions register with the report language.
  InitializeReports();
  // The settings factories, then those of nvsGovX and nvsGovUtils.
  aServer.AddFactory<TPrintSettings>(tlb::FendraGovX::kClass_PrintSettings);
  aServer.AddFactory<TSignerSettings>(tlb::FendraGovX::kClass_SignerSettings);
  aServer.AddFactory<TInvokeOptions>(tlb::FendraGovX::kClass_InvokeOptions);
  aServer.AddFactory<THttpSettings>(tlb::FendraGovX::kClass_HttpSettings);
  aServer.AddFactory<TEmailSettings>(tlb::FendraGovX::kClass_EmailSettings);
  aServer.AddFactory<TnvsGovX>(tlb::FendraGovX::kClass_nvsGovX);
  aServer.AddFactory<TnvsGovUtilsX>(tlb::FendraGovX::kClass_nvsGovUtils);
  // The product model: its component-factory registry with "NorvaBox" and the model's classes.
  InitializeProductModel();
  // Last, the desktop's windows when the process has a display (headless otherwise): GTK starts on its own
  // thread at the first window asked for, after the host's dlopen has returned, so an error box for an
  // earlier failure of this start-up is still the headless one, never a wait on that thread under the
  // loader's lock.
  LoadDesktopUiServices();
}

void ShutDownServer(ComServer& aServer) {
  // The desktop's windows go first (their GTK thread ended), then the product model's registry, then the
  // factories, in reverse order of the start-up.
  UnloadDesktopUiServices();
  FinalizeProductModel();
  aServer.RemoveFactories();
  // Reports, then signing, then core.
  FinalizeSigning();
  platform::shell::SetBrowseForFolderHook(nullptr);
  FinalizeCore();
}

} // namespace nvs
