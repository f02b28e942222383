// What registering an in-process server writes, driven by its type-library tables: the type library, its
// interfaces and, per coclass, the class ID and ProgID keys that activation reads.
#pragma once

#include "platform/com/Registry.h"
#include "platform/com/TypeTables.h"

#include <string>

namespace nvs::platform::com {

/// "<library>.<coclass>", e.g. "FendraGovX.nvsGovX".
NVS_COMRT_API std::u16string ProgIdOf(const TypeLibDesc& aLibrary, const CoclassDesc& aClass);

/// The full path of the loaded module (executable or shared library) that holds aAddress, as the dynamic
/// loader knows it; empty when none does. A server passes one of its own functions to learn where it lies.
NVS_COMRT_API std::u16string ModuleFileOf(const void* aAddress);

/// Writes, under "Software\Classes" of aRoot, in one atomic edit:
///   TypeLib\{LIBID}\<major>.<minor>  @ = library name, with "0\linux64" @ = aServerPath, FLAGS @ = "0",
///                                    HELPDIR @ = the server's folder;
///   Interface\{IID}                  @ = interface name, TypeLib @ = LIBID with "Version" =
///   "<major>.<minor>"; per coclass: CLSID\{CLSID} @ = description; \InprocServer32 @ = aServerPath,
///   "ThreadingModel" = aThreading; \ProgID @ = ProgID; \Version @ = "<major>.<minor>"; \TypeLib @ = LIBID;
///   <ProgID> @ = description; <ProgID>\Clsid @ = CLSID.
/// The path is written as it is. Fails (E_UNEXPECTED with error info) when the root cannot be written.
NVS_COMRT_API HRESULT RegisterServerEntries(const TypeLibDesc& aLibrary, RegistryRoot aRoot,
                                            const std::u16string& aServerPath,
                                            const std::u16string& aThreading);

/// Removes what RegisterServerEntries wrote (the type library's version key, its interfaces, every coclass's
/// keys); keys that are already gone are no failure.
NVS_COMRT_API HRESULT UnregisterServerEntries(const TypeLibDesc& aLibrary, RegistryRoot aRoot);

/// From the registry alone, for a server whose file is gone or cannot be loaded: removes every class whose
/// InprocServer32 is aServerPath (its CLSID key and its ProgID key), every type library registered with that
/// file and the interfaces of a library left with no version. aRemoved tells how many classes and libraries
/// went.
NVS_COMRT_API HRESULT RemoveServerEntries(RegistryRoot aRoot, std::u16string_view aServerPath,
                                          std::size_t& aRemoved);
/// From the registry alone: removes one class's CLSID key and its ProgID key; aRemoved is 0 or 1.
NVS_COMRT_API HRESULT RemoveClassEntries(RegistryRoot aRoot, const CLSID& aClass, std::size_t& aRemoved);

} // namespace nvs::platform::com
