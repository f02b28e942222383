# Checks the dynamic symbol table of libcomrt.so: the C functions of the COM API, our runtime's C++ API
# (nvs::platform::com), and the standard library's template instances (vague linkage) - nothing else.
# Usage: cmake -DLIBRARY=<path> -P CheckExports.cmake
cmake_minimum_required(VERSION 3.25)
set(c_api
    SysAllocString SysAllocStringLen SysAllocStringByteLen SysFreeString SysStringLen SysStringByteLen
    VariantInit VariantClear VariantCopy VariantChangeType
    CreateErrorInfo SetErrorInfo GetErrorInfo
    CoInitialize CoInitializeEx CoUninitialize
    StringFromGUID2 CLSIDFromString IIDFromString CLSIDFromProgID IsEqualGUID
    CoGetClassObject CoCreateInstance CoFreeUnusedLibraries
    SysAllocStringUtf8 SysStringToUtf8 ComStatusText SetHostUiServices)
execute_process(COMMAND nm -D --defined-only --format=posix ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${table}")
set(found_c "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX MATCH "^([^ ]+) ([A-Za-z])" _ "${line}")
  set(name ${CMAKE_MATCH_1})
  set(type ${CMAKE_MATCH_2})
  if(name IN_LIST c_api)
    list(APPEND found_c ${name})
  elseif(name MATCHES "^_Z(N|NK|T[VIS]N|THn[0-9]+_N)3nvs8platform3com")
  elseif(type MATCHES "^[WVu]$" AND name MATCHES "^_Z(NSt|NKSt|St|T[VIS]St|ZNSt)")
  else()
    message(SEND_ERROR "unexpected export: ${line}")
  endif()
endforeach()
foreach(name IN LISTS c_api)
  if(NOT name IN_LIST found_c)
    message(SEND_ERROR "missing export: ${name}")
  endif()
endforeach()
