/* A host in plain C for the server frame: makes the frame test object through the module's class factory and
   calls it through lpVtbl, events and failures included. Exits with 0 when every check passes. */
#include "ServerTest.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

/* Counts every failed CHECK in the run; CHECK never stops the program, so later checks still run,
   and main turns this count into the exit status. */
static int failures = 0;

/* The do/while(0) wrapper lets CHECK stand as one statement after an if without braces; on failure
   it prints the file, the line and the condition's own text, then goes on. */
#define CHECK(cond)                                                                                          \
  do {                                                                                                       \
    if (!(cond)) {                                                                                           \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                               \
      ++failures;                                                                                            \
    }                                                                                                        \
  } while (0)

/* Widens each byte to one OLECHAR without decoding, so bytes above 127 become U+0080 to U+00FF
   rather than UTF-8 characters; text must fit the 256-unit buffer, and the caller owns the
   returned BSTR and frees it with SysFreeString. */
static BSTR ascii(const char* text) {
  OLECHAR buffer[256];
  size_t n = strlen(text);
  for (size_t i = 0; i < n; ++i)
    buffer[i] = (OLECHAR)(unsigned char)text[i];
  /* SysAllocStringLen copies exactly n units and adds its own terminator, which is why buffer is
     never terminated here. */
  return SysAllocStringLen(buffer, (UINT)n);
}

/* Compares lengths first, so the memcmp reads only as many units as both strings hold; "Sem rede"
   against a four-unit string stops at the length test. */
static int sameText(BSTR bstr, const char* text) {
  BSTR expected = ascii(text);
  int same = SysStringLen(bstr) == SysStringLen(expected) &&
             memcmp(bstr, expected, SysStringLen(expected) * sizeof(OLECHAR)) == 0;
  SysFreeString(expected);
  return same;
}

static int sameGuid(const GUID* a, const GUID* b) {
  return memcmp(a, b, sizeof(GUID)) == 0;
}

/* An event sink as a C host writes one: a static object with a vtable of functions. */
static int eventCount = 0;
static DISPID lastEvent = 0;

/* The sink has a single vtable, so the same static pointer answers IUnknown, IDispatch and the
   event interface; any other IID clears *ppv and returns E_NOINTERFACE, the status a connection
   point gets back if it asks for anything else. */
static HRESULT sinkQuery(IDispatch* This, const IID* riid, void** ppv) {
  if (sameGuid(riid, &IID_IUnknown) || sameGuid(riid, &IID_IDispatch) ||
      sameGuid(riid, &IID_IFrameTestEvents)) {
    *ppv = This;
    return S_OK;
  }
  *ppv = NULL;
  return E_NOINTERFACE;
}
/* The sink is a static object that is never freed, so AddRef and Release only keep the calling
   contract and return fixed non-zero counts instead of counting. */
static ULONG sinkAddRef(IDispatch* This) {
  (void)This;
  return 2;
}
static ULONG sinkRelease(IDispatch* This) {
  (void)This;
  return 1;
}
/* The sink offers no type information, so this and the two methods after it answer with zero or an
   error. */
static HRESULT sinkTypeInfoCount(IDispatch* This, UINT* count) {
  (void)This;
  *count = 0;
  return S_OK;
}
static HRESULT sinkTypeInfo(IDispatch* This, UINT index, LCID lcid, ITypeInfo** info) {
  (void)This, (void)index, (void)lcid;
  *info = NULL;
  return DISP_E_BADINDEX;
}
static HRESULT sinkNames(IDispatch* This, const IID* riid, LPOLESTR* names, UINT count, LCID lcid,
                         DISPID* ids) {
  (void)This, (void)riid, (void)names, (void)count, (void)lcid, (void)ids;
  return DISP_E_UNKNOWNNAME;
}
/* Counts each event and keeps its dispid. Arguments in rgvarg arrive in reverse order, so
   rgvarg[1] is the first argument, the text passed to Notify. */
static HRESULT sinkInvoke(IDispatch* This, DISPID id, const IID* riid, LCID lcid, WORD flags,
                          DISPPARAMS* params, VARIANT* result, EXCEPINFO* info, UINT* argErr) {
  (void)This, (void)riid, (void)lcid, (void)result, (void)info, (void)argErr;
  ++eventCount;
  lastEvent = id;
  CHECK(flags == DISPATCH_METHOD && params->cArgs == 2 && params->rgvarg[1].vt == VT_BSTR);
  return E_FAIL; /* a failing handler: the call that raised the event must not notice */
}
/* Entries follow the IDispatchVtbl order: the three IUnknown methods, then the four IDispatch
   ones. */
static const IDispatchVtbl sinkVtbl = {sinkQuery,    sinkAddRef, sinkRelease, sinkTypeInfoCount,
                                       sinkTypeInfo, sinkNames,  sinkInvoke};
/* A C interface object is just a pointer to its vtable; since IDispatch begins with IUnknown's
   methods, &sink can be passed where an IUnknown* is expected. */
static IDispatch sink = {&sinkVtbl};

typedef HRESULT (*GetClassObjectFn)(const CLSID*, const IID*, void**);
typedef HRESULT (*CanUnloadNowFn)(void);

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <server module>\n", argv[0]);
    return 2;
  }
  /* RTLD_NOW resolves every symbol while loading, so an unresolved dependency fails here rather
     than midway through a call. */
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  CHECK(module != NULL);
  if (!module)
    return 1;
  GetClassObjectFn getClassObject = (GetClassObjectFn)dlsym(module, "DllGetClassObject");
  CanUnloadNowFn canUnloadNow = (CanUnloadNowFn)dlsym(module, "DllCanUnloadNow");
  CHECK(getClassObject != NULL && canUnloadNow != NULL);
  if (!getClassObject || !canUnloadNow)
    return 1;

  IClassFactory* factory = NULL;
  CHECK(getClassObject(&CLSID_FrameTest, &IID_IClassFactory, (void**)&factory) == S_OK);
  IFrameTest* frame = NULL;
  CHECK(factory->lpVtbl->CreateInstance(factory, NULL, &IID_IFrameTest, (void**)&frame) == S_OK);
  /* The factory is released as soon as the instance exists; the live frame alone must keep the
     module busy, which the S_FALSE from canUnloadNow confirms. */
  factory->lpVtbl->Release(factory);
  if (!frame)
    return 1;
  CHECK(canUnloadNow() == S_FALSE);

  LONG sum = 0;
  CHECK(frame->lpVtbl->Add(frame, 40, 2, &sum) == S_OK && sum == 42);

  /* The trimmed road: E_UNEXPECTED and the text without its final full stop and blank. */
  BSTR message = ascii("Sem rede. ");
  /* The reporting road trims the trailing full stop and blank, so the description must read "Sem
     rede"; GetErrorInfo hands over the thread's error object. */
  CHECK(frame->lpVtbl->ReportingFail(frame, message) == E_UNEXPECTED);
  IErrorInfo* error = NULL;
  CHECK(GetErrorInfo(0, &error) == S_OK && error != NULL);
  if (error) {
    BSTR description = NULL;
    GUID guid;
    error->lpVtbl->GetDescription(error, &description);
    error->lpVtbl->GetGUID(error, &guid);
    CHECK(sameText(description, "Sem rede"));
    CHECK(sameGuid(&guid, &IID_IUnknown));
    SysFreeString(description);
    error->lpVtbl->Release(error);
  }
  SysFreeString(message);

  /* One sink through the connection point; its failure stays with it. */
  IConnectionPointContainer* container = NULL;
  CHECK(frame->lpVtbl->QueryInterface(frame, &IID_IConnectionPointContainer, (void**)&container) == S_OK);
  IConnectionPoint* point = NULL;
  if (container) {
    CHECK(container->lpVtbl->FindConnectionPoint(container, &IID_IFrameTestEvents, &point) == S_OK);
    container->lpVtbl->Release(container);
  }
  if (point) {
    DWORD cookie = 0;
    /* The first Advise gets cookie 1; the point holds one sink at a time, so advising again, even
       with the same sink, is refused with CONNECT_E_CANNOTCONNECT. */
    CHECK(point->lpVtbl->Advise(point, (IUnknown*)&sink, &cookie) == S_OK && cookie == 1);
    CHECK(point->lpVtbl->Advise(point, (IUnknown*)&sink, &cookie) == CONNECT_E_CANNOTCONNECT);
    BSTR text = ascii("evento");
    BSTR result = NULL;
    /* Notify raises event dispid 1 to the sink, whose handler returns E_FAIL, yet Notify itself
       must still return S_OK and its result. */
    CHECK(frame->lpVtbl->Notify(frame, text, 3, &result) == S_OK);
    CHECK(sameText(result, "notificado: evento"));
    CHECK(eventCount == 1 && lastEvent == 1);
    SysFreeString(text);
    SysFreeString(result);
    /* Cookie 5 was never given out, so Unadvise refuses it; cookie 1 then disconnects the sink. */
    CHECK(point->lpVtbl->Unadvise(point, 5) == CONNECT_E_NOCONNECTION);
    CHECK(point->lpVtbl->Unadvise(point, 1) == S_OK);
    point->lpVtbl->Release(point);
  }

  UINT typeInfoCount = 0;
  ITypeInfo* typeInfo = NULL;
  CHECK(frame->lpVtbl->GetTypeInfoCount(frame, &typeInfoCount) == S_OK && typeInfoCount == 1);
  /* Index 1 is one past the single type info, so the call fails and must leave the out pointer
     NULL. */
  CHECK(frame->lpVtbl->GetTypeInfo(frame, 1, 0, &typeInfo) == DISP_E_BADINDEX && typeInfo == NULL);

  /* Every reference taken above, including the error object, the container and the point, has
     already been released, so dropping the frame must leave canUnloadNow at S_OK. */
  frame->lpVtbl->Release(frame);
  CHECK(canUnloadNow() == S_OK);
  if (failures == 0)
    printf("all checks passed\n");
  /* Exit status 0 only when no CHECK failed; 1 otherwise, and 2 is kept for a wrong command line. */
  return failures == 0 ? 0 : 1;
}
