/* A host in plain C for FendraGovX, built against the installed files only:

       cc -std=c11 govhost.c $(pkg-config --cflags --libs fendragovx) -o govhost

   Register the server once (fendragovx --register), then run ./govhost. It installs its own UI services,
   activates FendraGovX.nvsGovX through the registry, sets a property and reads it back, calls a member,
   receives the OnProgress events of a signature (by the DispID constant of the header) and reports the
   failure of that signature (nothing to sign is configured) with its status and the server's description;
   then it asks FendraGovX.nvsGovUtils for a folder, which its own services choose. Exit status: 0 when
   everything went as described, 1 otherwise. */
#include "FendraGovX.h"
#include "platform/com/HostUiServices.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Prints a BSTR as UTF-8. */
static void printText(const char* label, BSTR text) {
  char* utf8 = SysStringToUtf8(text);
  printf("%s%s\n", label, utf8 ? utf8 : "(out of memory)");
  free(utf8);
}

/* A failed call: its status as text and the description the server left in the thread's error info. */
static void printFailure(const char* call, HRESULT status) {
  char statusText[128];
  ComStatusText(status, statusText, sizeof statusText);
  IErrorInfo* info = NULL;
  BSTR description = NULL;
  if (GetErrorInfo(0, &info) == S_OK && info) {
    IErrorInfo_GetDescription(info, &description);
    IErrorInfo_Release(info);
  }
  char* text = SysStringToUtf8(description);
  printf("%s failed: %s: %s\n", call, statusText, text ? text : "");
  free(text);
  SysFreeString(description);
}

/* ---- the host's UI services: whatever the server would show in a window comes here ---- */

/* What this host's windows would answer; a real host would open its own dialog. */
typedef struct HostWindows {
  const char* folder;
} HostWindows;

/* A copy the runtime frees with free(). */
static char* copyText(const char* text) {
  const size_t size = strlen(text) + 1;
  char* copy = malloc(size);
  return copy ? memcpy(copy, text, size) : NULL;
}

static char* hostBrowseForFolder(void* context, const char* title, int32_t flags) {
  const HostWindows* windows = context;
  printf("ui: folder dialog \"%s\" (flags %d) answers %s\n", title, (int)flags, windows->folder);
  return copyText(windows->folder);
}

static void hostShowError(void* context, const char* caption, const char* message) {
  (void)context;
  printf("ui: error box \"%s\": %s\n", caption, message);
}

static HostWindows windows = {"/srv/notas"};

/* ---- the event sink: a static IDispatch that the server calls for each event of InvsGovXEvents ---- */

static int sameGuid(const GUID* a, const GUID* b) {
  return IsEqualGUID(a, b);
}

static HRESULT sinkQueryInterface(IDispatch* This, const IID* riid, void** ppv) {
  if (sameGuid(riid, &IID_IUnknown) || sameGuid(riid, &IID_IDispatch) || sameGuid(riid, &IID_InvsGovXEvents)) {
    *ppv = This;
    return S_OK;
  }
  *ppv = NULL;
  return E_NOINTERFACE;
}
/* The sink is static: it is never freed, so counting is not needed. */
static ULONG sinkAddRef(IDispatch* This) {
  (void)This;
  return 2;
}
static ULONG sinkRelease(IDispatch* This) {
  (void)This;
  return 1;
}
static HRESULT sinkGetTypeInfoCount(IDispatch* This, UINT* count) {
  (void)This;
  *count = 0;
  return S_OK;
}
static HRESULT sinkGetTypeInfo(IDispatch* This, UINT index, LCID lcid, ITypeInfo** info) {
  (void)This, (void)index, (void)lcid;
  *info = NULL;
  return DISP_E_BADINDEX;
}
static HRESULT sinkGetIDsOfNames(IDispatch* This, const IID* riid, LPOLESTR* names, UINT count, LCID lcid,
                                 DISPID* ids) {
  (void)This, (void)riid, (void)names, (void)count, (void)lcid, (void)ids;
  return DISP_E_UNKNOWNNAME;
}
/* Events arrive as method calls with their DispID; the arguments are BSTRs, the last one first. */
static HRESULT sinkInvoke(IDispatch* This, DISPID event, const IID* riid, LCID lcid, WORD flags,
                          DISPPARAMS* params, VARIANT* result, EXCEPINFO* info, UINT* argErr) {
  (void)This, (void)riid, (void)lcid, (void)flags, (void)result, (void)info, (void)argErr;
  switch (event) {
  case DISPID_InvsGovXEvents_OnProgress:
    if (params->cArgs == 1 && V_VT(&params->rgvarg[0]) == VT_BSTR) {
      printText("event OnProgress: ", V_BSTR(&params->rgvarg[0]));
      return S_OK;
    }
    break;
  default:
    break;
  }
  printf("event %d with %u argument(s)\n", (int)event, params->cArgs);
  return S_OK;
}

static const IDispatchVtbl sinkVtbl = {sinkQueryInterface, sinkAddRef,        sinkRelease, sinkGetTypeInfoCount,
                                       sinkGetTypeInfo,    sinkGetIDsOfNames, sinkInvoke};
static IDispatch sink = {&sinkVtbl};

/* ---- the flow ---- */

static int run(InvsGovX* gov) {
  int ok = 1;

  BSTR component = SysAllocStringUtf8("Emissor de NF-e — exemplo em C");
  BSTR readBack = NULL;
  HRESULT hr = InvsGovX_put_Componente(gov, component);
  if (SUCCEEDED(hr))
    hr = InvsGovX_get_Componente(gov, &readBack);
  if (SUCCEEDED(hr))
    printText("Componente: ", readBack);
  else
    printFailure("Componente", hr), ok = 0;
  SysFreeString(component);
  SysFreeString(readBack);

  BSTR version = NULL;
  hr = InvsGovX_get_Version(gov, &version);
  if (SUCCEEDED(hr))
    printText("Version: ", version);
  else
    printFailure("Version", hr), ok = 0;
  SysFreeString(version);

  /* Events reach the sink through the object's connection point, for as long as it is advised. */
  IConnectionPointContainer* container = NULL;
  IConnectionPoint* point = NULL;
  DWORD cookie = 0;
  if (SUCCEEDED(InvsGovX_QueryInterface(gov, &IID_IConnectionPointContainer, (void**)&container))) {
    if (SUCCEEDED(IConnectionPointContainer_FindConnectionPoint(container, &IID_InvsGovXEvents, &point)))
      IConnectionPoint_Advise(point, (IUnknown*)&sink, &cookie);
    IConnectionPointContainer_Release(container);
  }
  if (!cookie)
    printf("events not connected\n"), ok = 0;

  /* No element to sign is configured: the signature fails, and the failure comes with its description. */
  BSTR xml = SysAllocStringUtf8("<NFe><infNFe Id=\"NFe1\"/></NFe>");
  BSTR signedXml = NULL;
  hr = InvsGovX_SignXml(gov, xml, &signedXml);
  if (FAILED(hr))
    printFailure("SignXml", hr);
  else
    printText("signed: ", signedXml), ok = 0;
  SysFreeString(xml);
  SysFreeString(signedXml);

  if (point) {
    if (cookie)
      IConnectionPoint_Unadvise(point, cookie);
    IConnectionPoint_Release(point);
  }
  return ok;
}

/* The folder dialog of nvsGovUtils is the one of the host's services. */
static int browse(InvsGovUtils* utils) {
  BSTR title = SysAllocStringUtf8("Pasta das notas");
  BSTR folder = NULL;
  HRESULT hr = InvsGovUtils_BrowseDialog(utils, title, 1, &folder);
  int ok = SUCCEEDED(hr);
  if (ok)
    printText("BrowseDialog: ", folder);
  else
    printFailure("BrowseDialog", hr);
  SysFreeString(title);
  SysFreeString(folder);
  return ok;
}

/* Activates a class by its ProgID through the registry, asking for the interface riid. */
static HRESULT activate(const char* name, const IID* riid, void** object) {
  CLSID clsid;
  BSTR progId = SysAllocStringUtf8(name);
  HRESULT hr = CLSIDFromProgID(progId, &clsid);
  SysFreeString(progId);
  if (FAILED(hr)) {
    printf("%s: ", name);
    printFailure("CLSIDFromProgID (is the server registered?)", hr);
    return hr;
  }
  hr = CoCreateInstance(&clsid, NULL, CLSCTX_INPROC_SERVER, riid, object);
  if (FAILED(hr)) {
    printf("%s: ", name);
    printFailure("CoCreateInstance", hr);
  }
  return hr;
}

int main(void) {
  /* Before the first activation, so that the server never opens windows of its own. */
  const NvsUiServices services = {.size = sizeof(NvsUiServices),
                                  .context = &windows,
                                  .browseForFolder = hostBrowseForFolder,
                                  .showError = hostShowError};
  if (FAILED(SetHostUiServices(&services))) {
    printf("UI services not installed\n");
    return 1;
  }
  CoInitialize(NULL);
  int ok = 0;
  InvsGovX* gov = NULL;
  if (SUCCEEDED(activate("FendraGovX.nvsGovX", &IID_InvsGovX, (void**)&gov))) {
    ok = run(gov);
    InvsGovX_Release(gov);
  }
  InvsGovUtils* utils = NULL;
  if (SUCCEEDED(activate("FendraGovX.nvsGovUtils", &IID_InvsGovUtils, (void**)&utils))) {
    ok = browse(utils) && ok;
    InvsGovUtils_Release(utils);
  } else {
    ok = 0;
  }
  CoUninitialize();
  SetHostUiServices(NULL);
  return ok ? 0 : 1;
}
