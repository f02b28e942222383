/* The binary shapes and functions of our COM runtime (libcomrt), readable from C and C++ hosts alike.
   Layouts follow 64-bit COM, so a host written against them calls the server through lpVtbl. */
#pragma once

#include <stddef.h>
#include <stdint.h>
#if !defined(__cplusplus)
#include <uchar.h>
#endif

#if defined(__cplusplus)
/* In C++ the functions get C linkage, so their names are not mangled and a C host links to the
   same symbols. */
#define NVS_EXTERN_C extern "C"
/* The BEGIN/END pair wraps the whole block of function declarations; in C both expand to nothing. */
#define NVS_EXTERN_C_BEGIN extern "C" {
#define NVS_EXTERN_C_END }
#else
#define NVS_EXTERN_C extern
#define NVS_EXTERN_C_BEGIN
#define NVS_EXTERN_C_END
#endif

/* Everything the runtime exports carries this mark; all else in libcomrt stays hidden. */
#define NVS_COMRT_API __attribute__((visibility("default")))

/* ---- scalar types ---- */
typedef int32_t HRESULT;
typedef int32_t SCODE;
/* LONG and ULONG are fixed at 32 bits through int32_t and uint32_t, since long is 64 bits on
   64-bit Unix and would change the size of every structure holding one. */
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint32_t UINT;
typedef int32_t INT;
/* BOOL is a 32-bit int, any nonzero value being true; it is not VARIANT_BOOL, which is 16 bits
   with true as -1. */
typedef int32_t BOOL;
typedef uint32_t LCID;
typedef int32_t DISPID;
typedef int32_t MEMBERID;
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
typedef double DATE;
/* OLECHAR is UTF-16 on every platform; wchar_t is 32-bit here and never crosses the boundary. */
typedef char16_t OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
/* A BSTR points at the first character; 4 bytes before it hold the length in bytes; a 16-bit NUL follows the
   text. A null BSTR is the empty text. */
typedef OLECHAR* BSTR;

/* Data1 to Data3 sit in host byte order and Data4 is raw bytes; the text form reads Data1 to Data3
   as numbers, so it is the same on any byte order while the bytes in memory are not. */
typedef struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
/* IID and CLSID are the same type, so one parser and one comparison serve both. */
typedef GUID IID;
typedef GUID CLSID;
#if defined(__cplusplus)
/* A C++ host passes a GUID by reference where a C host passes its address; both reach the callee
   as a pointer, so each exported function has one signature for both languages. */
#define REFGUID const GUID&
#define REFIID const IID&
#define REFCLSID const CLSID&
#else
#define REFGUID const GUID*
#define REFIID const IID*
#define REFCLSID const CLSID*
#endif

/* VARIANT_TRUE is -1, all 16 bits set, so a VARIANT_BOOL is tested against VARIANT_FALSE, not
   compared with 1. */
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

/* ---- status codes ---- */
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
/* Success is any non-negative value, so S_FALSE (1) passes SUCCEEDED; code that must tell it apart
   compares with S_OK. */
#define FAILED(hr) (((HRESULT)(hr)) < 0)
/* The codes are written as unsigned hex and cast, so those from 0x80000000 up come out negative as
   int32_t and fail FAILED. */
#define NVS_HR(x) ((HRESULT)(x))
#define S_OK NVS_HR(0)
#define S_FALSE NVS_HR(1)
#define E_NOTIMPL NVS_HR(0x80004001u)
#define E_NOINTERFACE NVS_HR(0x80004002u)
#define E_POINTER NVS_HR(0x80004003u)
#define E_ABORT NVS_HR(0x80004004u)
#define E_FAIL NVS_HR(0x80004005u)
#define E_UNEXPECTED NVS_HR(0x8000FFFFu)
#define E_OUTOFMEMORY NVS_HR(0x8007000Eu)
#define E_INVALIDARG NVS_HR(0x80070057u)
#define E_ACCESSDENIED NVS_HR(0x80070005u)
#define DISP_E_UNKNOWNINTERFACE NVS_HR(0x80020001u)
#define DISP_E_MEMBERNOTFOUND NVS_HR(0x80020003u)
#define DISP_E_PARAMNOTFOUND NVS_HR(0x80020004u)
#define DISP_E_TYPEMISMATCH NVS_HR(0x80020005u)
#define DISP_E_UNKNOWNNAME NVS_HR(0x80020006u)
#define DISP_E_NONAMEDARGS NVS_HR(0x80020007u)
#define DISP_E_BADVARTYPE NVS_HR(0x80020008u)
#define DISP_E_EXCEPTION NVS_HR(0x80020009u)
#define DISP_E_OVERFLOW NVS_HR(0x8002000Au)
#define DISP_E_BADINDEX NVS_HR(0x8002000Bu)
#define DISP_E_BADPARAMCOUNT NVS_HR(0x8002000Eu)
#define DISP_E_PARAMNOTOPTIONAL NVS_HR(0x8002000Fu)
#define TYPE_E_ELEMENTNOTFOUND NVS_HR(0x8002802Bu)
#define CLASS_E_NOAGGREGATION NVS_HR(0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE NVS_HR(0x80040111u)
/* Returned by CoGetClassObject when the class has no InprocServer32 path, or an empty one. */
#define REGDB_E_CLASSNOTREG NVS_HR(0x80040154u)
#define CONNECT_E_NOCONNECTION NVS_HR(0x80040200u)
#define CONNECT_E_CANNOTCONNECT NVS_HR(0x80040202u)
/* Returned by CLSIDFromString and CLSIDFromProgID for a text that names no class; the output GUID
   is then GUID_NULL. */
#define CO_E_CLASSSTRING NVS_HR(0x800401F3u)
/* Returned when the server path is not absolute or dlopen refuses it. */
#define CO_E_DLLNOTFOUND NVS_HR(0x800401F8u)
/* Returned when the loaded library has no DllGetClassObject export. */
#define CO_E_ERRORINDLL NVS_HR(0x800401F9u)
#define SELFREG_E_CLASS NVS_HR(0x80040201u)

/* ---- VARIANT ---- */
enum VARENUM {
  /* These numbers are part of the binary format: a vt holds one base type, optionally with
     VT_ARRAY or VT_BYREF set above it. */
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_USERDEFINED = 29,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  /* VT_TYPEMASK strips the flag bits: VT_BYREF | VT_BSTR is 0x4008, and 0x4008 & 0xFFF is 8,
     VT_BSTR. */
  VT_TYPEMASK = 0xFFF
};

/* VariantChangeType flags. */
#define VARIANT_NOVALUEPROP 0x01
/* Bits for the wFlags argument of VariantChangeType; they may be combined. */
#define VARIANT_ALPHABOOL 0x02

/* Forward declarations let VARIANT and the prototypes below hold interface pointers before the
   interfaces themselves are declared. */
struct IUnknown;
struct IDispatch;
struct ITypeInfo;
struct IErrorInfo;
struct ICreateErrorInfo;
struct IEnumVARIANT;
#if !defined(__cplusplus)
/* In C a struct tag is not a type name, so each interface also gets a typedef of the same name. */
typedef struct IUnknown IUnknown;
typedef struct IDispatch IDispatch;
typedef struct ITypeInfo ITypeInfo;
typedef struct IErrorInfo IErrorInfo;
typedef struct ICreateErrorInfo ICreateErrorInfo;
typedef struct IEnumVARIANT IEnumVARIANT;
typedef struct ISupportErrorInfo ISupportErrorInfo;
typedef struct IClassFactory IClassFactory;
#endif

/* The header is vt plus three reserved words, 8 bytes, and the union adds 16 more at 8-byte
   alignment, 24 in all, as the static_assert further down checks. */
typedef struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    /* All members share one storage and only the one named by vt is meaningful. */
    int64_t llVal;
    int32_t lVal;
    uint8_t bVal;
    int16_t iVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    DATE date;
    /* The BSTR pointer itself, pointing at the text just past its 4-byte length prefix. */
    BSTR bstrVal;
    struct IUnknown* punkVal;
    struct IDispatch* pdispVal;
    int8_t cVal;
    uint16_t uiVal;
    uint32_t ulVal;
    uint64_t ullVal;
    int32_t intVal;
    uint32_t uintVal;
    /* The pointer members serve VT_BYREF values: they point at storage the caller owns, and the
       value is read or written through them. */
    int16_t* piVal;
    int32_t* plVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    DATE* pdate;
    BSTR* pbstrVal;
    struct IUnknown** ppunkVal;
    struct IDispatch** ppdispVal;
    struct VARIANT* pvarVal;
    void* byref;
    /* Keeps the union 16 bytes wide, as the record form does on 64-bit COM. */
    struct {
      /* The record form's two pointers; they fix the union's width at 16 bytes. */
      void* pvRecord;
      void* pRecInfo;
    } brecVal;
  };
} VARIANT;
/* VARIANTARG is the same type; the name marks an element of DISPPARAMS. */
typedef VARIANT VARIANTARG;

/* Accessors of a VARIANT through a pointer to it: V_VT(&v), V_BSTR(&v). */
#define V_VT(X) ((X)->vt)
/* Gives 0x4000, not 1, when set: use it as a truth value, never in a comparison with 1. */
#define V_ISBYREF(X) (V_VT(X) & VT_BYREF)
/* Each accessor is an lvalue on the named member, so V_I4(&v) = 5 stores a value but leaves vt
   unchanged; set V_VT(&v) as well. */
#define V_I1(X) ((X)->cVal)
#define V_UI1(X) ((X)->bVal)
#define V_I2(X) ((X)->iVal)
#define V_UI2(X) ((X)->uiVal)
#define V_I4(X) ((X)->lVal)
#define V_UI4(X) ((X)->ulVal)
#define V_I8(X) ((X)->llVal)
#define V_UI8(X) ((X)->ullVal)
#define V_INT(X) ((X)->intVal)
#define V_UINT(X) ((X)->uintVal)
#define V_R4(X) ((X)->fltVal)
#define V_R8(X) ((X)->dblVal)
#define V_BOOL(X) ((X)->boolVal)
#define V_ERROR(X) ((X)->scode)
#define V_DATE(X) ((X)->date)
#define V_BSTR(X) ((X)->bstrVal)
#define V_UNKNOWN(X) ((X)->punkVal)
#define V_DISPATCH(X) ((X)->pdispVal)
#define V_BYREF(X) ((X)->byref)
#define V_I4REF(X) ((X)->plVal)
#define V_BOOLREF(X) ((X)->pboolVal)
#define V_BSTRREF(X) ((X)->pbstrVal)
#define V_VARIANTREF(X) ((X)->pvarVal)

#if defined(__cplusplus)
/* These two sizes fix the binary contract; a change to either structure that moves them fails the
   build here. */
static_assert(sizeof(VARIANT) == 24, "VARIANT must be 24 bytes, as 64-bit COM lays it out");
static_assert(sizeof(GUID) == 16, "GUID must be 16 bytes");
#endif

/* ---- IDispatch arguments ---- */
#define DISPID_UNKNOWN ((DISPID)-1)
/* DISPID_VALUE names an object's default member; DISPID_PROPERTYPUT is the named-argument id of
   the value being assigned in a property put. */
#define DISPID_VALUE ((DISPID)0)
#define DISPID_PROPERTYPUT ((DISPID)-3)
#define DISPID_NEWENUM ((DISPID)-4)
#define MEMBERID_NIL ((MEMBERID)-1)

/* Bit values that may be combined in Invoke's wFlags. */
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

typedef struct DISPPARAMS {
  /* For a call f(a, b), rgvarg[0] holds b and rgvarg[1] holds a. */
  VARIANTARG* rgvarg; /* arguments in reverse order: the last argument first */
  DISPID* rgdispidNamedArgs;
  /* cArgs counts every argument, named ones included, so cNamedArgs must not be more than cArgs. */
  UINT cArgs;
  UINT cNamedArgs;
} DISPPARAMS;

/* The three text fields hold BSTRs: SysStringLen reads their length and SysFreeString releases
   them. */
typedef struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  /* When set, the receiver calls it to fill in the other fields before reading them. */
  HRESULT (*pfnDeferredFillIn)(struct EXCEPINFO*);
  SCODE scode;
} EXCEPINFO;

/* ---- type information ---- */
typedef enum TYPEKIND {
  /* The type kinds as numbers fixed by the format; TYPEATTR.typekind holds one of them. */
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7
} TYPEKIND;

/* The values equal the DISPATCH_ flags: INVOKE_FUNC 1 is DISPATCH_METHOD, INVOKE_PROPERTYGET 2 is
   DISPATCH_PROPERTYGET, and so on, so one can stand for the other. */
typedef enum INVOKEKIND {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8
} INVOKEKIND;

typedef enum FUNCKIND {
  FUNC_VIRTUAL = 0,
  FUNC_PUREVIRTUAL = 1,
  FUNC_NONVIRTUAL = 2,
  FUNC_STATIC = 3,
  FUNC_DISPATCH = 4
} FUNCKIND;
typedef enum CALLCONV { CC_CDECL = 1, CC_STDCALL = 4 } CALLCONV;

/* Bits of TYPEATTR.wTypeFlags, which may be combined. */
#define TYPEFLAG_FAPPOBJECT 0x01
#define TYPEFLAG_FCANCREATE 0x02
#define TYPEFLAG_FHIDDEN 0x10
#define TYPEFLAG_FDUAL 0x40
#define TYPEFLAG_FOLEAUTOMATION 0x100
#define TYPEFLAG_FDISPATCHABLE 0x1000

/* Bits of PARAMDESC.wParamFlags, which may be combined. */
#define PARAMFLAG_NONE 0x00
#define PARAMFLAG_FIN 0x01
#define PARAMFLAG_FOUT 0x02
#define PARAMFLAG_FRETVAL 0x08
#define PARAMFLAG_FOPT 0x10
#define PARAMFLAG_FHASDEFAULT 0x20

typedef struct TYPEDESC {
  const IID* piid; /* for VT_USERDEFINED interface or enumeration types: its GUID, else null */
  VARTYPE vt;
} TYPEDESC;

/* cBytes is the structure's size and varDefaultValue the value a parameter marked
   PARAMFLAG_FHASDEFAULT takes when omitted. */
typedef struct PARAMDESCEX {
  ULONG cBytes;
  VARIANTARG varDefaultValue;
} PARAMDESCEX;

typedef struct PARAMDESC {
  PARAMDESCEX* pparamdescex;
  WORD wParamFlags;
} PARAMDESC;

/* One description per parameter, and in FUNCDESC.elemdescFunc the return type. */
typedef struct ELEMDESC {
  TYPEDESC tdesc;
  PARAMDESC paramdesc;
} ELEMDESC;

/* lprgelemdescParam holds cParams entries and lprgscode holds cScodes; memid is the DISPID the
   member answers to. */
typedef struct FUNCDESC {
  MEMBERID memid;
  SCODE* lprgscode;
  ELEMDESC* lprgelemdescParam;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  int16_t cParams;
  int16_t cParamsOpt;
  int16_t oVft;
  int16_t cScodes;
  ELEMDESC elemdescFunc;
  WORD wFuncFlags;
} FUNCDESC;

/* Handed out by GetTypeAttr and given back through ReleaseTypeAttr of the same object; cFuncs
   bounds the indexes GetFuncDesc takes, 0 to cFuncs - 1, and cImplTypes those of
   GetRefTypeOfImplType. */
typedef struct TYPEATTR {
  GUID guid;
  LCID lcid;
  DWORD dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
} TYPEATTR;

/* ---- interfaces ----
   C++: structs of pure virtual functions only (no data, no virtual destructor), so the vtable holds exactly
   the COM slots in declaration order. C: the same slots as an lpVtbl table of function pointers. */
#if defined(__cplusplus)

struct IUnknown {
  /* Slots 0, 1 and 2 of every interface; each interface below adds its slots after those of its
     base, in declaration order. */
  virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

struct IDispatch : public IUnknown {
  /* IDispatch's four slots are 3 to 6, the same offsets a C host reaches through IDispatchVtbl. */
  virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  /* rgszNames[0] is the member name and any further names its parameters; rgDispId receives cNames
     ids in the same order. */
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                DISPID* rgDispId) = 0;
  virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                         VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
};

/* Each descriptor a Get method hands out goes back through the matching Release method at the end
   of the table, not to free(). */
struct ITypeInfo : public IUnknown {
  virtual HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) = 0;
  virtual HRESULT GetTypeComp(void** ppTComp) = 0;
  virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) = 0;
  virtual HRESULT GetVarDesc(UINT index, void** ppVarDesc) = 0;
  virtual HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) = 0;
  virtual HRESULT GetRefTypeOfImplType(UINT index, DWORD* pRefType) = 0;
  virtual HRESULT GetImplTypeFlags(UINT index, INT* pImplTypeFlags) = 0;
  virtual HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) = 0;
  virtual HRESULT Invoke(void* pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                         VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
  virtual HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                   DWORD* pdwHelpContext, BSTR* pBstrHelpFile) = 0;
  virtual HRESULT GetDllEntry(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName, BSTR* pBstrName,
                              WORD* pwOrdinal) = 0;
  virtual HRESULT GetRefTypeInfo(DWORD hRefType, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT AddressOfMember(MEMBERID memid, INVOKEKIND invKind, void** ppv) = 0;
  virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) = 0;
  virtual HRESULT GetMops(MEMBERID memid, BSTR* pBstrMops) = 0;
  virtual HRESULT GetContainingTypeLib(void** ppTLib, UINT* pIndex) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* pTypeAttr) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* pFuncDesc) = 0;
  virtual void ReleaseVarDesc(void* pVarDesc) = 0;
};

/* The reading side of error info; its getters fill BSTRs that the caller releases with
   SysFreeString. */
struct IErrorInfo : public IUnknown {
  virtual HRESULT GetGUID(GUID* pGUID) = 0;
  virtual HRESULT GetSource(BSTR* pBstrSource) = 0;
  virtual HRESULT GetDescription(BSTR* pBstrDescription) = 0;
  virtual HRESULT GetHelpFile(BSTR* pBstrHelpFile) = 0;
  virtual HRESULT GetHelpContext(DWORD* pdwHelpContext) = 0;
};

/* The writing side: setters matching IErrorInfo's getters field by field. */
struct ICreateErrorInfo : public IUnknown {
  virtual HRESULT SetGUID(REFGUID rguid) = 0;
  virtual HRESULT SetSource(LPOLESTR szSource) = 0;
  virtual HRESULT SetDescription(LPOLESTR szDescription) = 0;
  virtual HRESULT SetHelpFile(LPOLESTR szHelpFile) = 0;
  virtual HRESULT SetHelpContext(DWORD dwHelpContext) = 0;
};

/* S_OK from InterfaceSupportsErrorInfo tells the caller that a failure of riid's methods leaves
   error info worth fetching with GetErrorInfo. */
struct ISupportErrorInfo : public IUnknown {
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;
};

/* The interface CoCreateInstance requests from CoGetClassObject; its CreateInstance makes each
   instance. */
struct IClassFactory : public IUnknown {
  virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  virtual HRESULT LockServer(BOOL fLock) = 0;
};

struct IEnumVARIANT : public IUnknown {
  /* Fills up to celt VARIANTs and stores in pCeltFetched how many it filled. */
  virtual HRESULT Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) = 0;
  virtual HRESULT Skip(ULONG celt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumVARIANT** ppEnum) = 0;
};

/* Declared ahead because IConnectionPoint and IConnectionPointContainer each name the other. */
struct IConnectionPointContainer;
struct IConnectionPoint;

/* A sink and the cookie Advise gave for it, as IEnumConnections lists them. */
typedef struct CONNECTDATA {
  IUnknown* pUnk;
  DWORD dwCookie;
} CONNECTDATA;

struct IEnumConnections : public IUnknown {
  virtual HRESULT Next(ULONG cConnections, CONNECTDATA* rgcd, ULONG* pcFetched) = 0;
  virtual HRESULT Skip(ULONG cConnections) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnections** ppEnum) = 0;
};

struct IEnumConnectionPoints : public IUnknown {
  virtual HRESULT Next(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) = 0;
  virtual HRESULT Skip(ULONG cConnections) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnectionPoints** ppEnum) = 0;
};

struct IConnectionPoint : public IUnknown {
  virtual HRESULT GetConnectionInterface(IID* pIID) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
  /* Advise hands back a cookie in pdwCookie; Unadvise takes that cookie to end the connection. */
  virtual HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
  virtual HRESULT Unadvise(DWORD dwCookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** ppEnum) = 0;
};

struct IConnectionPointContainer : public IUnknown {
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
  virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;
};

#else /* C */

/* Every C table starts with these three slots, each taking the object as an explicit This, so the
   table lines up with the C++ vtable slot for slot. */
#define NVS_IUNKNOWN_SLOTS(T)                                                                                \
  HRESULT (*QueryInterface)(T * This, const IID* riid, void** ppvObject);                                    \
  ULONG (*AddRef)(T * This);                                                                                 \
  ULONG (*Release)(T * This);
/* IDispatch's slots built on IUnknown's, in the same order as the C++ declaration. */
#define NVS_IDISPATCH_SLOTS(T)                                                                               \
  NVS_IUNKNOWN_SLOTS(T)                                                                                      \
  HRESULT (*GetTypeInfoCount)(T * This, UINT * pctinfo);                                                     \
  HRESULT (*GetTypeInfo)(T * This, UINT iTInfo, LCID lcid, ITypeInfo * *ppTInfo);                            \
  HRESULT (*GetIDsOfNames)                                                                                   \
  (T * This, const IID* riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId);                \
  HRESULT (*Invoke)                                                                                          \
  (T * This, DISPID dispIdMember, const IID* riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,          \
   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr);

/* The function table of an interface, shared by every object of that interface. */
typedef struct IUnknownVtbl {
  NVS_IUNKNOWN_SLOTS(IUnknown)
} IUnknownVtbl;
/* A C interface is one pointer to its table at offset 0, where the C++ object keeps its vtable
   pointer, so an interface pointer passes between the languages unchanged. */
struct IUnknown {
  const IUnknownVtbl* lpVtbl;
};

typedef struct IDispatchVtbl {
  NVS_IDISPATCH_SLOTS(IDispatch)
} IDispatchVtbl;
struct IDispatch {
  const IDispatchVtbl* lpVtbl;
};

/* The slot order must stay that of the C++ ITypeInfo; a line moved in one and not the other sends
   calls to the wrong function. */
typedef struct ITypeInfoVtbl {
  NVS_IUNKNOWN_SLOTS(ITypeInfo)
  HRESULT (*GetTypeAttr)(ITypeInfo* This, TYPEATTR** ppTypeAttr);
  HRESULT (*GetTypeComp)(ITypeInfo* This, void** ppTComp);
  HRESULT (*GetFuncDesc)(ITypeInfo* This, UINT index, FUNCDESC** ppFuncDesc);
  HRESULT (*GetVarDesc)(ITypeInfo* This, UINT index, void** ppVarDesc);
  HRESULT (*GetNames)(ITypeInfo* This, MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames);
  HRESULT (*GetRefTypeOfImplType)(ITypeInfo* This, UINT index, DWORD* pRefType);
  HRESULT (*GetImplTypeFlags)(ITypeInfo* This, UINT index, INT* pImplTypeFlags);
  HRESULT (*GetIDsOfNames)(ITypeInfo* This, LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId);
  HRESULT (*Invoke)
  (ITypeInfo* This, void* pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr);
  HRESULT (*GetDocumentation)
  (ITypeInfo* This, MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
   BSTR* pBstrHelpFile);
  HRESULT (*GetDllEntry)
  (ITypeInfo* This, MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName, BSTR* pBstrName, WORD* pwOrdinal);
  HRESULT (*GetRefTypeInfo)(ITypeInfo* This, DWORD hRefType, ITypeInfo** ppTInfo);
  HRESULT (*AddressOfMember)(ITypeInfo* This, MEMBERID memid, INVOKEKIND invKind, void** ppv);
  HRESULT (*CreateInstance)(ITypeInfo* This, IUnknown* pUnkOuter, const IID* riid, void** ppvObj);
  HRESULT (*GetMops)(ITypeInfo* This, MEMBERID memid, BSTR* pBstrMops);
  HRESULT (*GetContainingTypeLib)(ITypeInfo* This, void** ppTLib, UINT* pIndex);
  void (*ReleaseTypeAttr)(ITypeInfo* This, TYPEATTR* pTypeAttr);
  void (*ReleaseFuncDesc)(ITypeInfo* This, FUNCDESC* pFuncDesc);
  void (*ReleaseVarDesc)(ITypeInfo* This, void* pVarDesc);
} ITypeInfoVtbl;
struct ITypeInfo {
  const ITypeInfoVtbl* lpVtbl;
};

typedef struct IErrorInfoVtbl {
  NVS_IUNKNOWN_SLOTS(IErrorInfo)
  HRESULT (*GetGUID)(IErrorInfo* This, GUID* pGUID);
  HRESULT (*GetSource)(IErrorInfo* This, BSTR* pBstrSource);
  HRESULT (*GetDescription)(IErrorInfo* This, BSTR* pBstrDescription);
  HRESULT (*GetHelpFile)(IErrorInfo* This, BSTR* pBstrHelpFile);
  HRESULT (*GetHelpContext)(IErrorInfo* This, DWORD* pdwHelpContext);
} IErrorInfoVtbl;
struct IErrorInfo {
  const IErrorInfoVtbl* lpVtbl;
};

typedef struct ICreateErrorInfoVtbl {
  NVS_IUNKNOWN_SLOTS(ICreateErrorInfo)
  HRESULT (*SetGUID)(ICreateErrorInfo* This, const GUID* rguid);
  HRESULT (*SetSource)(ICreateErrorInfo* This, LPOLESTR szSource);
  HRESULT (*SetDescription)(ICreateErrorInfo* This, LPOLESTR szDescription);
  HRESULT (*SetHelpFile)(ICreateErrorInfo* This, LPOLESTR szHelpFile);
  HRESULT (*SetHelpContext)(ICreateErrorInfo* This, DWORD dwHelpContext);
} ICreateErrorInfoVtbl;
struct ICreateErrorInfo {
  const ICreateErrorInfoVtbl* lpVtbl;
};

typedef struct ISupportErrorInfoVtbl {
  NVS_IUNKNOWN_SLOTS(ISupportErrorInfo)
  HRESULT (*InterfaceSupportsErrorInfo)(ISupportErrorInfo* This, const IID* riid);
} ISupportErrorInfoVtbl;
struct ISupportErrorInfo {
  const ISupportErrorInfoVtbl* lpVtbl;
};

typedef struct IClassFactoryVtbl {
  NVS_IUNKNOWN_SLOTS(IClassFactory)
  HRESULT (*CreateInstance)(IClassFactory* This, IUnknown* pUnkOuter, const IID* riid, void** ppvObject);
  HRESULT (*LockServer)(IClassFactory* This, BOOL fLock);
} IClassFactoryVtbl;
struct IClassFactory {
  const IClassFactoryVtbl* lpVtbl;
};

typedef struct IEnumVARIANTVtbl {
  NVS_IUNKNOWN_SLOTS(IEnumVARIANT)
  HRESULT (*Next)(IEnumVARIANT* This, ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched);
  HRESULT (*Skip)(IEnumVARIANT* This, ULONG celt);
  HRESULT (*Reset)(IEnumVARIANT* This);
  HRESULT (*Clone)(IEnumVARIANT* This, IEnumVARIANT** ppEnum);
} IEnumVARIANTVtbl;
struct IEnumVARIANT {
  const IEnumVARIANTVtbl* lpVtbl;
};

typedef struct IConnectionPointContainer IConnectionPointContainer;
typedef struct IConnectionPoint IConnectionPoint;
typedef struct IEnumConnections IEnumConnections;
typedef struct IEnumConnectionPoints IEnumConnectionPoints;

/* Defined again in the C branch because the C++ definition sits inside the other side of the #if. */
typedef struct CONNECTDATA {
  IUnknown* pUnk;
  DWORD dwCookie;
} CONNECTDATA;

typedef struct IEnumConnectionsVtbl {
  NVS_IUNKNOWN_SLOTS(IEnumConnections)
  HRESULT (*Next)(IEnumConnections* This, ULONG cConnections, CONNECTDATA* rgcd, ULONG* pcFetched);
  HRESULT (*Skip)(IEnumConnections* This, ULONG cConnections);
  HRESULT (*Reset)(IEnumConnections* This);
  HRESULT (*Clone)(IEnumConnections* This, IEnumConnections** ppEnum);
} IEnumConnectionsVtbl;
struct IEnumConnections {
  const IEnumConnectionsVtbl* lpVtbl;
};

typedef struct IEnumConnectionPointsVtbl {
  NVS_IUNKNOWN_SLOTS(IEnumConnectionPoints)
  HRESULT (*Next)(IEnumConnectionPoints* This, ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched);
  HRESULT (*Skip)(IEnumConnectionPoints* This, ULONG cConnections);
  HRESULT (*Reset)(IEnumConnectionPoints* This);
  HRESULT (*Clone)(IEnumConnectionPoints* This, IEnumConnectionPoints** ppEnum);
} IEnumConnectionPointsVtbl;
struct IEnumConnectionPoints {
  const IEnumConnectionPointsVtbl* lpVtbl;
};

typedef struct IConnectionPointVtbl {
  NVS_IUNKNOWN_SLOTS(IConnectionPoint)
  HRESULT (*GetConnectionInterface)(IConnectionPoint* This, IID* pIID);
  HRESULT (*GetConnectionPointContainer)(IConnectionPoint* This, IConnectionPointContainer** ppCPC);
  HRESULT (*Advise)(IConnectionPoint* This, IUnknown* pUnkSink, DWORD* pdwCookie);
  HRESULT (*Unadvise)(IConnectionPoint* This, DWORD dwCookie);
  HRESULT (*EnumConnections)(IConnectionPoint* This, IEnumConnections** ppEnum);
} IConnectionPointVtbl;
struct IConnectionPoint {
  const IConnectionPointVtbl* lpVtbl;
};

typedef struct IConnectionPointContainerVtbl {
  NVS_IUNKNOWN_SLOTS(IConnectionPointContainer)
  HRESULT (*EnumConnectionPoints)(IConnectionPointContainer* This, IEnumConnectionPoints** ppEnum);
  HRESULT (*FindConnectionPoint)(IConnectionPointContainer* This, const IID* riid, IConnectionPoint** ppCP);
} IConnectionPointContainerVtbl;
struct IConnectionPointContainer {
  const IConnectionPointContainerVtbl* lpVtbl;
};

/* Call macros: IUnknown_Release(unknown) for unknown->lpVtbl->Release(unknown), and so on for every slot. */
#define NVS_CALL0(This, Slot) ((This)->lpVtbl->Slot(This))
/* This appears twice, to reach the table and as the first argument, so an argument with side
   effects runs twice: pass a plain variable. NVS_CALL0 exists because __VA_ARGS__ may not be empty
   in C before C23. */
#define NVS_CALL(This, Slot, ...) ((This)->lpVtbl->Slot((This), __VA_ARGS__))
/* The interface name in a wrapper is not checked: every wrapper expands to NVS_CALL, so the
   pointer's own table type decides which slot is called and whether the name exists. */
#define IUnknown_QueryInterface(This, riid, ppv) NVS_CALL(This, QueryInterface, riid, ppv)
#define IUnknown_AddRef(This) NVS_CALL0(This, AddRef)
#define IUnknown_Release(This) NVS_CALL0(This, Release)
#define IDispatch_QueryInterface(This, riid, ppv) NVS_CALL(This, QueryInterface, riid, ppv)
#define IDispatch_AddRef(This) NVS_CALL0(This, AddRef)
#define IDispatch_Release(This) NVS_CALL0(This, Release)
#define IDispatch_GetTypeInfoCount(This, pctinfo) NVS_CALL(This, GetTypeInfoCount, pctinfo)
#define IDispatch_GetTypeInfo(This, iTInfo, lcid, ppTInfo) NVS_CALL(This, GetTypeInfo, iTInfo, lcid, ppTInfo)
#define IDispatch_GetIDsOfNames(This, riid, rgszNames, cNames, lcid, rgDispId)                                 \
  NVS_CALL(This, GetIDsOfNames, riid, rgszNames, cNames, lcid, rgDispId)
#define IDispatch_Invoke(This, dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr) \
  NVS_CALL(This, Invoke, dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr)
#define ITypeInfo_QueryInterface(This, riid, ppv) NVS_CALL(This, QueryInterface, riid, ppv)
#define ITypeInfo_AddRef(This) NVS_CALL0(This, AddRef)
#define ITypeInfo_Release(This) NVS_CALL0(This, Release)
#define ITypeInfo_GetTypeAttr(This, ppTypeAttr) NVS_CALL(This, GetTypeAttr, ppTypeAttr)
#define ITypeInfo_GetFuncDesc(This, index, ppFuncDesc) NVS_CALL(This, GetFuncDesc, index, ppFuncDesc)
#define ITypeInfo_GetNames(This, memid, rgBstrNames, cMaxNames, pcNames)                                      \
  NVS_CALL(This, GetNames, memid, rgBstrNames, cMaxNames, pcNames)
#define ITypeInfo_GetRefTypeOfImplType(This, index, pRefType) NVS_CALL(This, GetRefTypeOfImplType, index, pRefType)
#define ITypeInfo_GetIDsOfNames(This, rgszNames, cNames, pMemId) NVS_CALL(This, GetIDsOfNames, rgszNames, cNames, pMemId)
#define ITypeInfo_GetDocumentation(This, memid, pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile)       \
  NVS_CALL(This, GetDocumentation, memid, pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile)
#define ITypeInfo_GetRefTypeInfo(This, hRefType, ppTInfo) NVS_CALL(This, GetRefTypeInfo, hRefType, ppTInfo)
#define ITypeInfo_ReleaseTypeAttr(This, pTypeAttr) NVS_CALL(This, ReleaseTypeAttr, pTypeAttr)
#define ITypeInfo_ReleaseFuncDesc(This, pFuncDesc) NVS_CALL(This, ReleaseFuncDesc, pFuncDesc)
#define IErrorInfo_QueryInterface(This, riid, ppv) NVS_CALL(This, QueryInterface, riid, ppv)
#define IErrorInfo_AddRef(This) NVS_CALL0(This, AddRef)
#define IErrorInfo_Release(This) NVS_CALL0(This, Release)
#define IErrorInfo_GetGUID(This, pGUID) NVS_CALL(This, GetGUID, pGUID)
#define IErrorInfo_GetSource(This, pBstrSource) NVS_CALL(This, GetSource, pBstrSource)
#define IErrorInfo_GetDescription(This, pBstrDescription) NVS_CALL(This, GetDescription, pBstrDescription)
#define IErrorInfo_GetHelpFile(This, pBstrHelpFile) NVS_CALL(This, GetHelpFile, pBstrHelpFile)
#define IErrorInfo_GetHelpContext(This, pdwHelpContext) NVS_CALL(This, GetHelpContext, pdwHelpContext)
#define ICreateErrorInfo_QueryInterface(This, riid, ppv) NVS_CALL(This, QueryInterface, riid, ppv)
#define ICreateErrorInfo_AddRef(This) NVS_CALL0(This, AddRef)
#define ICreateErrorInfo_Release(This) NVS_CALL0(This, Release)
#define ICreateErrorInfo_SetGUID(This, rguid) NVS_CALL(This, SetGUID, rguid)
#define ICreateErrorInfo_SetSource(This, szSource) NVS_CALL(This, SetSource, szSource)
#define ICreateErrorInfo_SetDescription(This, szDescription) NVS_CALL(This, SetDescription, szDescription)
#define ICreateErrorInfo_SetHelpFile(This, szHelpFile) NVS_CALL(This, SetHelpFile, szHelpFile)
#define ICreateErrorInfo_SetHelpContext(This, dwHelpContext) NVS_CALL(This, SetHelpContext, dwHelpContext)
#define ISupportErrorInfo_QueryInterface(This, riid, ppv) NVS_CALL(This, QueryInterface, riid, ppv)
#define ISupportErrorInfo_AddRef(This) NVS_CALL0(This, AddRef)
#define ISupportErrorInfo_Release(This) NVS_CALL0(This, Release)
#define ISupportErrorInfo_InterfaceSupportsErrorInfo(This, riid) NVS_CALL(This, InterfaceSupportsErrorInfo, riid)
#define IClassFactory_QueryInterface(This, riid, ppv) NVS_CALL(This, QueryInterface, riid, ppv)
#define IClassFactory_AddRef(This) NVS_CALL0(This, AddRef)
#define IClassFactory_Release(This) NVS_CALL0(This, Release)
#define IClassFactory_CreateInstance(This, pUnkOuter, riid, ppvObject)                                          \
  NVS_CALL(This, CreateInstance, pUnkOuter, riid, ppvObject)
#define IClassFactory_LockServer(This, fLock) NVS_CALL(This, LockServer, fLock)
#define IEnumVARIANT_QueryInterface(This, riid, ppv) NVS_CALL(This, QueryInterface, riid, ppv)
#define IEnumVARIANT_AddRef(This) NVS_CALL0(This, AddRef)
#define IEnumVARIANT_Release(This) NVS_CALL0(This, Release)
#define IEnumVARIANT_Next(This, celt, rgVar, pCeltFetched) NVS_CALL(This, Next, celt, rgVar, pCeltFetched)
#define IEnumVARIANT_Skip(This, celt) NVS_CALL(This, Skip, celt)
#define IEnumVARIANT_Reset(This) NVS_CALL0(This, Reset)
#define IEnumVARIANT_Clone(This, ppEnum) NVS_CALL(This, Clone, ppEnum)
#define IEnumConnections_QueryInterface(This, riid, ppv) NVS_CALL(This, QueryInterface, riid, ppv)
#define IEnumConnections_AddRef(This) NVS_CALL0(This, AddRef)
#define IEnumConnections_Release(This) NVS_CALL0(This, Release)
#define IEnumConnections_Next(This, cConnections, rgcd, pcFetched) NVS_CALL(This, Next, cConnections, rgcd, pcFetched)
#define IEnumConnections_Skip(This, cConnections) NVS_CALL(This, Skip, cConnections)
#define IEnumConnections_Reset(This) NVS_CALL0(This, Reset)
#define IEnumConnections_Clone(This, ppEnum) NVS_CALL(This, Clone, ppEnum)
#define IEnumConnectionPoints_QueryInterface(This, riid, ppv) NVS_CALL(This, QueryInterface, riid, ppv)
#define IEnumConnectionPoints_AddRef(This) NVS_CALL0(This, AddRef)
#define IEnumConnectionPoints_Release(This) NVS_CALL0(This, Release)
#define IEnumConnectionPoints_Next(This, cConnections, ppCP, pcFetched) NVS_CALL(This, Next, cConnections, ppCP, pcFetched)
#define IEnumConnectionPoints_Skip(This, cConnections) NVS_CALL(This, Skip, cConnections)
#define IEnumConnectionPoints_Reset(This) NVS_CALL0(This, Reset)
#define IEnumConnectionPoints_Clone(This, ppEnum) NVS_CALL(This, Clone, ppEnum)
#define IConnectionPoint_QueryInterface(This, riid, ppv) NVS_CALL(This, QueryInterface, riid, ppv)
#define IConnectionPoint_AddRef(This) NVS_CALL0(This, AddRef)
#define IConnectionPoint_Release(This) NVS_CALL0(This, Release)
#define IConnectionPoint_GetConnectionInterface(This, pIID) NVS_CALL(This, GetConnectionInterface, pIID)
#define IConnectionPoint_GetConnectionPointContainer(This, ppCPC) NVS_CALL(This, GetConnectionPointContainer, ppCPC)
#define IConnectionPoint_Advise(This, pUnkSink, pdwCookie) NVS_CALL(This, Advise, pUnkSink, pdwCookie)
#define IConnectionPoint_Unadvise(This, dwCookie) NVS_CALL(This, Unadvise, dwCookie)
#define IConnectionPoint_EnumConnections(This, ppEnum) NVS_CALL(This, EnumConnections, ppEnum)
#define IConnectionPointContainer_QueryInterface(This, riid, ppv) NVS_CALL(This, QueryInterface, riid, ppv)
#define IConnectionPointContainer_AddRef(This) NVS_CALL0(This, AddRef)
#define IConnectionPointContainer_Release(This) NVS_CALL0(This, Release)
#define IConnectionPointContainer_EnumConnectionPoints(This, ppEnum) NVS_CALL(This, EnumConnectionPoints, ppEnum)
#define IConnectionPointContainer_FindConnectionPoint(This, riid, ppCP) NVS_CALL(This, FindConnectionPoint, riid, ppCP)

#endif /* C */

/* ---- well-known identifiers ---- */
#if defined(__cplusplus)
#define NVS_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                                     \
  inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#else
/* In C each translation unit that includes the header gets its own static copy, and the unused
   mark silences the warning in units that use none; the C++ form is one inline constexpr
   definition. */
#define NVS_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                                     \
  static const GUID name __attribute__((unused)) = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#endif

/* Written into the output by CLSIDFromString and CLSIDFromProgID on failure. */
NVS_DEFINE_GUID(GUID_NULL, 0x00000000, 0x0000, 0x0000, 0, 0, 0, 0, 0, 0, 0, 0);
NVS_DEFINE_GUID(IID_NULL, 0x00000000, 0x0000, 0x0000, 0, 0, 0, 0, 0, 0, 0, 0);
/* Compared byte for byte by IsEqualGUID and operator==, so a single differing byte makes two
   identifiers unequal. */
NVS_DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
NVS_DEFINE_GUID(IID_IDispatch, 0x00020400, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
NVS_DEFINE_GUID(IID_ITypeInfo, 0x00020401, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
NVS_DEFINE_GUID(IID_IEnumVARIANT, 0x00020404, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
/* The arguments go as Data1, Data2, Data3 and the eight Data4 bytes, the same order in which
   StringFromGUID2 prints them. */
NVS_DEFINE_GUID(IID_ICreateErrorInfo, 0x22F03340, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1,
                0x19);
NVS_DEFINE_GUID(IID_IErrorInfo, 0x1CF2B120, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19);
NVS_DEFINE_GUID(IID_ISupportErrorInfo, 0xDF0B3D60, 0x548F, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1,
                0x19);
NVS_DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
NVS_DEFINE_GUID(IID_IConnectionPointContainer, 0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34,
                0x1D, 0x07);
NVS_DEFINE_GUID(IID_IEnumConnectionPoints, 0xB196B285, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34,
                0x1D, 0x07);
NVS_DEFINE_GUID(IID_IConnectionPoint, 0xB196B286, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D,
                0x07);
NVS_DEFINE_GUID(IID_IEnumConnections, 0xB196B287, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D,
                0x07);

/* ---- functions ---- */
#define CLSCTX_INPROC_SERVER 0x1
/* Accepted for callers that pass them; CoInitializeEx ignores its flag. */
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_MULTITHREADED 0x0

NVS_EXTERN_C_BEGIN

NVS_COMRT_API BSTR SysAllocString(LPCOLESTR psz);
/* ui counts characters, not bytes; a null strIn gives a zero-filled text of that length. */
NVS_COMRT_API BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
/* len counts bytes and may be odd; a full 16-bit NUL still follows the text. */
NVS_COMRT_API BSTR SysAllocStringByteLen(const char* psz, UINT len);
/* A null BSTR is accepted and nothing is done. */
NVS_COMRT_API void SysFreeString(BSTR bstrString);
/* The byte length halved: an odd byte count rounds down, and a null BSTR gives 0. */
NVS_COMRT_API UINT SysStringLen(BSTR pbstr);
/* The stored byte count exactly, odd counts included; 0 for a null BSTR. */
NVS_COMRT_API UINT SysStringByteLen(BSTR bstr);

NVS_COMRT_API void VariantInit(VARIANTARG* pvarg);
NVS_COMRT_API HRESULT VariantClear(VARIANTARG* pvarg);
NVS_COMRT_API HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
NVS_COMRT_API HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, WORD wFlags,
                                        VARTYPE vt);

NVS_COMRT_API HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo);
NVS_COMRT_API HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo);
NVS_COMRT_API HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo);

/* Per-thread counting only: CoInitialize is CoInitializeEx with the apartment flag, which is
   ignored. */
NVS_COMRT_API HRESULT CoInitialize(void* pvReserved);
NVS_COMRT_API HRESULT CoInitializeEx(void* pvReserved, DWORD dwCoInit);
/* Lowers this thread's count, never below zero. */
NVS_COMRT_API void CoUninitialize(void);

/* Writes the braced upper-case text and returns 39 with the NUL counted, or 0 when cchMax is under
   39 or lpsz is null. */
NVS_COMRT_API int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
/* Takes the braced GUID text, or else a text not starting with '{' as a ProgID looked up in the
   registry. */
NVS_COMRT_API HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid);
NVS_COMRT_API HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid);
/* Reads the class ID from the default value of the ProgID's Clsid key; a ProgID holding a
   backslash is refused. */
NVS_COMRT_API HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid);
NVS_COMRT_API BOOL IsEqualGUID(REFGUID rguid1, REFGUID rguid2);

/* Loads the class's InprocServer32 library by absolute path, once per path, and asks its
   DllGetClassObject for riid. */
NVS_COMRT_API HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void* pvReserved, REFIID riid,
                                       void** ppv);
/* CoGetClassObject for IClassFactory, then that factory's CreateInstance with pUnkOuter and riid. */
NVS_COMRT_API HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                                       void** ppv);
/* Unloads each library loaded for activation whose DllCanUnloadNow answers S_OK. */
NVS_COMRT_API void CoFreeUnusedLibraries(void);

/* Text for hosts that work in UTF-8. A new BSTR holding the UTF-8 text psz (NUL-terminated; NULL is the empty
   text), malformed bytes each read as U+FFFD; free it with SysFreeString. NULL only when memory runs out. */
NVS_COMRT_API BSTR SysAllocStringUtf8(const char* psz);
/* The BSTR's text as NUL-terminated UTF-8 (a null BSTR gives ""), a lone surrogate written as U+FFFD; free it
   with free(). NULL only when memory runs out. A text holding U+0000 ends there for C string functions. */
NVS_COMRT_API char* SysStringToUtf8(BSTR bstr);

/* A status as text, for messages: "0x8000FFFF E_UNEXPECTED (Falha catastrófica)" for the statuses the runtime
   knows, "0x80041234" for the others. Writes at most size bytes (NUL included) into buffer, as snprintf does,
   and returns the length of the whole text. The error info of a failure stays as the server set it: fetch it
   with GetErrorInfo. */
NVS_COMRT_API size_t ComStatusText(HRESULT status, char* buffer, size_t size);

NVS_EXTERN_C_END

#if defined(__cplusplus)
inline bool operator==(const GUID& aLeft, const GUID& aRight) {
  /* The same 16-byte comparison as IsEqualGUID; the builtin needs no string header and no call
     into libcomrt. */
  return __builtin_memcmp(&aLeft, &aRight, sizeof(GUID)) == 0;
}
#endif
