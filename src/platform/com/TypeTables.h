// The static description of a type library that the interface generator emits: interfaces with their members,
// parameters and DispIDs, coclasses and enumerations. The dispatch helper and the type information read it.
#pragma once

#include "platform/com/ComApi.h"

#include <cstdint>

namespace nvs::platform::com {

/// Calls one vtable member of an interface pointer with the argument slots the invoker prepared: for an in
/// argument the address of its value, for an out or in/out argument the pointer to pass.
using MemberThunk = HRESULT (*)(void* aInterface, void* const* aArgs);

enum class ParamDirection : uint8_t { In, Out, InOut, RetVal };

struct ParamDesc {
  const char16_t* name;
  /// The automation type of the value (VT_BSTR, VT_I4, VT_BOOL, VT_DATE, VT_R8, VT_I2, VT_VARIANT,
  /// VT_DISPATCH, VT_UNKNOWN); enumerations are VT_I4, interfaces VT_DISPATCH or VT_UNKNOWN.
  VARTYPE vt;
  ParamDirection direction;
  bool optional;
  bool hasDefault;
  /// The default of an optional argument: a number (Booleans: non-zero is true) or a text.
  int32_t defaultNumber;
  const char16_t* defaultText;
  /// The declared type's name ("BSTR", "IStrings", "TReportFormat") and, for interfaces and enumerations, its
  /// GUID.
  const char16_t* typeName;
  const GUID* typeGuid;
};

struct FuncDesc {
  const char16_t* name;
  DISPID dispid;
  INVOKEKIND invkind;
  /// Slot in the vtable after IDispatch's seven; -1 for members of a dispinterface.
  int16_t vtableIndex;
  const ParamDesc* params;
  uint16_t paramCount;
  MemberThunk thunk;
};

struct TypeLibDesc;

struct InterfaceDesc {
  const char16_t* name;
  const IID* iid;
  /// TKIND_DISPATCH: the view IDispatch gives of dual interfaces and dispinterfaces alike.
  TYPEKIND kind;
  /// TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE for dual interfaces,
  /// TYPEFLAG_FDISPATCHABLE alone for dispinterfaces.
  WORD flags;
  const char16_t* doc;
  const FuncDesc* funcs;
  uint16_t funcCount;
  const TypeLibDesc* library;
};

struct EnumValueDesc {
  const char16_t* name;
  int32_t value;
};

struct EnumDesc {
  const char16_t* name;
  const GUID* guid;
  const EnumValueDesc* values;
  uint16_t valueCount;
};

struct CoclassDesc {
  const char16_t* name;
  const CLSID* clsid;
  const char16_t* doc;
  const InterfaceDesc* defaultInterface;
  const InterfaceDesc* defaultSource; // null when the class raises no events
};

struct TypeLibDesc {
  const char16_t* name;
  const GUID* libid;
  WORD majorVersion;
  WORD minorVersion;
  LCID lcid;
  const InterfaceDesc* const* interfaces;
  uint16_t interfaceCount;
  const CoclassDesc* coclasses;
  uint16_t coclassCount;
  const EnumDesc* enums;
  uint16_t enumCount;
};

} // namespace nvs::platform::com
