/* A host in plain C: loads the test server, makes its object through the class factory and calls it through
   lpVtbl and IDispatch, as a C host of the real server would. Exits with 0 when every check passes. */
#include "ComTest.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

/* CHECK counts each failure and carries on, so one run reports every failed check, and main
   returns 1 when any failed. */
static int failures = 0;

#define CHECK(cond)                                                                                          \
  do {                                                                                                       \
    if (!(cond)) {                                                                                           \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                               \
      ++failures;                                                                                            \
    }                                                                                                        \
  } while (0)

/* The BSTR is compared by length first, then unit by unit. Each byte is widened as unsigned, so a
   byte above 0x7F equals the code unit with the same number. */
static int sameText(BSTR bstr, const char* ascii) {
  size_t n = strlen(ascii);
  if (SysStringLen(bstr) != n)
    return 0;
  for (size_t i = 0; i < n; ++i)
    if (bstr[i] != (OLECHAR)(unsigned char)ascii[i])
      return 0;
  return 1;
}

/* The text must fit the 256-unit buffer. Each byte becomes one code unit with the same number. */
static BSTR ascii(const char* text) {
  OLECHAR buffer[256];
  size_t n = strlen(text);
  for (size_t i = 0; i < n; ++i)
    buffer[i] = (OLECHAR)(unsigned char)text[i]; /* Latin-1 */
  return SysAllocStringLen(buffer, (UINT)n);
}

typedef HRESULT (*GetClassObjectFn)(const CLSID*, const IID*, void**);
typedef HRESULT (*CanUnloadNowFn)(void);

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <server module>\n", argv[0]);
    return 2;
  }
  /* RTLD_NOW resolves every symbol at load, so a missing one fails here rather than at a later
     call. */
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  CHECK(module != NULL);
  if (!module)
    return 1;
  GetClassObjectFn getClassObject = (GetClassObjectFn)dlsym(module, "DllGetClassObject");
  CanUnloadNowFn canUnloadNow = (CanUnloadNowFn)dlsym(module, "DllCanUnloadNow");
  CHECK(getClassObject != NULL && canUnloadNow != NULL);

  IClassFactory* factory = NULL;
  CHECK(getClassObject(&CLSID_TestObject, &IID_IClassFactory, (void**)&factory) == S_OK);
  ITestObject* object = NULL;
  /* A NULL outer object asks for a plain instance and not an aggregated one. */
  CHECK(factory->lpVtbl->CreateInstance(factory, NULL, &IID_ITestObject, (void**)&object) == S_OK);
  /* While an object is alive, the module refuses to unload. */
  CHECK(canUnloadNow() == S_FALSE);

  /* Texts in and out through the vtable. */
  BSTR text = ascii("Ol\xE1 C");
  BSTR echoed = NULL;
  CHECK(object->lpVtbl->Echo(object, text, &echoed) == S_OK);
  /* The echo must match length and raw bytes, including the non-ASCII unit. */
  CHECK(SysStringLen(echoed) == SysStringLen(text) && memcmp(echoed, text, SysStringByteLen(text)) == 0);
  SysFreeString(echoed);
  SysFreeString(text);

  LONG sum = 0;
  CHECK(object->lpVtbl->Sum(object, 40, 2, &sum) == S_OK && sum == 42);

  /* A property: put, then get. */
  BSTR name = ascii("host em C");
  CHECK(object->lpVtbl->put_Name(object, name) == S_OK);
  SysFreeString(name);
  BSTR read = NULL;
  /* Each string returned through an out pointer belongs to the caller, which frees it. */
  CHECK(object->lpVtbl->get_Name(object, &read) == S_OK && sameText(read, "host em C"));
  SysFreeString(read);

  /* An out argument next to the result. */
  BSTR sentence = ascii("primeira resto da frase");
  BSTR rest = NULL, first = NULL;
  /* In the C view, the out argument comes before the result, which is last in the vtable call. */
  CHECK(object->lpVtbl->SplitFirst(object, sentence, &rest, &first) == S_OK);
  CHECK(sameText(first, "primeira") && sameText(rest, "resto da frase"));
  SysFreeString(sentence);
  SysFreeString(rest);
  SysFreeString(first);

  /* A failure set in the server is read here, from the same thread slot. */
  BSTR message = ascii("Certificado n\xE3o configurado!");
  /* The server stores error info on this thread, and GetErrorInfo takes it from the same slot. */
  CHECK(object->lpVtbl->Fail(object, message) == E_UNEXPECTED);
  IErrorInfo* error = NULL;
  CHECK(GetErrorInfo(0, &error) == S_OK && error != NULL);
  if (error) {
    BSTR description = NULL;
    GUID guid;
    CHECK(error->lpVtbl->GetDescription(error, &description) == S_OK);
    CHECK(SysStringLen(description) == SysStringLen(message) &&
          memcmp(description, message, SysStringByteLen(message)) == 0);
    CHECK(error->lpVtbl->GetGUID(error, &guid) == S_OK && IsEqualGUID(&guid, &IID_IUnknown));
    SysFreeString(description);
    error->lpVtbl->Release(error);
  }
  /* Taking the error info empties the slot, so a second read finds nothing. */
  CHECK(GetErrorInfo(0, &error) == S_FALSE && error == NULL);
  SysFreeString(message);

  /* Late binding: a name to a DispID, then Invoke with the arguments in reverse order. */
  IDispatch* dispatch = NULL;
  CHECK(object->lpVtbl->QueryInterface(object, &IID_IDispatch, (void**)&dispatch) == S_OK);
  /* The mixed-case name still resolves to DispID 2. */
  OLECHAR sumName[] = {'s', 'U', 'M', 0};
  LPOLESTR names[1] = {sumName};
  DISPID id = 0;
  CHECK(dispatch->lpVtbl->GetIDsOfNames(dispatch, &IID_NULL, names, 1, 0, &id) == S_OK && id == 2);
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  /* Arguments are passed last to first, so args[1] holds the first argument. The server coerces
     "12" to 12 and returns 30 + 12 = 42. */
  args[1].vt = VT_I4; /* first argument */
  args[1].lVal = 30;
  args[0].vt = VT_BSTR; /* second argument, coerced from text */
  args[0].bstrVal = ascii("12");
  DISPPARAMS params = {args, NULL, 2, 0};
  VARIANT result;
  VariantInit(&result);
  CHECK(dispatch->lpVtbl->Invoke(dispatch, id, &IID_NULL, 0, DISPATCH_METHOD, &params, &result, NULL, NULL) ==
        S_OK);
  CHECK(result.vt == VT_I4 && result.lVal == 42);
  /* args[1] owns nothing, so only the BSTR argument and the result are cleared. */
  VariantClear(&args[0]);
  VariantClear(&result);

  /* A list through IStrings' own vtable. */
  IStrings* lines = NULL;
  CHECK(object->lpVtbl->get_Lines(object, &lines) == S_OK && lines != NULL);
  if (lines) {
    VARIANT item;
    VariantInit(&item);
    item.vt = VT_BSTR;
    item.bstrVal = ascii("um");
    LONG index = -1, count = 0;
    /* The list starts empty, so the first Add reports index 0. */
    CHECK(lines->lpVtbl->Add(lines, item, &index) == S_OK && index == 0);
    VariantClear(&item);
    CHECK(lines->lpVtbl->Count(lines, &count) == S_OK && count == 1);
    CHECK(lines->lpVtbl->get_Item(lines, 0, &item) == S_OK && item.vt == VT_BSTR &&
          sameText(item.bstrVal, "um"));
    VariantClear(&item);
    lines->lpVtbl->Release(lines);
  }

  /* The IDispatch reference goes first, so the Release checked below drops the object's last
     reference and returns 0. */
  dispatch->lpVtbl->Release(dispatch);
  CHECK(object->lpVtbl->Release(object) == 0);
  factory->lpVtbl->Release(factory);
  /* With the object and the factory released, the module now agrees to unload. */
  CHECK(canUnloadNow() == S_OK);
  /* The module is closed only after its last object and factory are released. */
  dlclose(module);
  if (failures == 0)
    printf("plain C host: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
