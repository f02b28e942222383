# Installs the build into a temporary prefix and checks it as an integrator would: the versioned runtime with
# relative run paths, the pkg-config file, the host headers compiled as C11 and as C++, the documentation the
# README and the examples refer to, the installed host program registering the server, and the installed
# example host built with pkg-config alone and run: it installs its own UI services and connects its event
# sink by the header's DispID constants. The prefix and the registry live in one temporary folder, removed at
# the end whatever happened.
# Usage: cmake -DBUILD_DIR= -DLIBDIR= -DDOCDIR= -DVERSION= -DC_COMPILER= -DCXX_COMPILER= -DSANITIZE=
#              -P InstallAndRunExample.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/TempFolder.cmake)
nvs_temp_folder(work)
set(prefix ${work}/prefix)
set(failures "")

# Runs a command; on failure records what it printed and stops the remaining steps.
macro(step name)
  if(failures STREQUAL "")
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
      list(APPEND failures "${name} failed (${status}): ${out}${err}")
    endif()
  endif()
endmacro()
macro(expect_equal name actual expected)
  if(failures STREQUAL "" AND NOT "${actual}" STREQUAL "${expected}")
    list(APPEND failures "${name}: got\n${actual}\nexpected\n${expected}")
  endif()
endmacro()

set(ENV{XDG_CONFIG_HOME} ${work}/config)
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
step("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The runtime by its versioned name, and run paths relative to the installed files, never into the build.
step("readelf libcomrt" readelf -d ${prefix}/${LIBDIR}/libcomrt.so)
string(REGEX MATCH "Library soname: \\[[^]]*\\]" soname "${out}")
expect_equal("soname" "${soname}" "Library soname: [libcomrt.so.1]")
foreach(file bin/fendragovx ${LIBDIR}/fendragovx/FendraGovX.ocx ${LIBDIR}/fendragovx/FendraGovXDesktop.so
             ${LIBDIR}/libcomrt.so)
  step("readelf ${file}" readelf -d ${prefix}/${file})
  string(REGEX MATCH "(RUNPATH|RPATH)[^\n]*" runpath "${out}")
  if(runpath MATCHES "${BUILD_DIR}")
    list(APPEND failures "${file} has a run path into the build: ${runpath}")
  endif()
endforeach()
step("readelf fendragovx" readelf -d ${prefix}/bin/fendragovx)
string(REGEX MATCH "Library runpath: \\[[^]]*\\]" runpath "${out}")
expect_equal("fendragovx run path" "${runpath}" "Library runpath: [$ORIGIN/../${LIBDIR}]")

step("pkg-config --modversion" pkg-config --modversion fendragovx)
string(STRIP "${out}" modversion)
expect_equal("pkg-config version" "${modversion}" "${VERSION}")
step("pkg-config --variable=server" pkg-config --variable=server fendragovx)
string(STRIP "${out}" server)
if(failures STREQUAL "" AND NOT EXISTS "${server}")
  list(APPEND failures "the package's server variable names no file: ${server}")
endif()
step("pkg-config --cflags --libs" pkg-config --cflags --libs fendragovx)
string(STRIP "${out}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")

# The headers alone, with nothing but the package's flags, as C11 and as C++: the interfaces, the DispID
# constants (usable as case labels) and the UI services.
set(header_use "#include \"FendraGovX.h\"\n#include \"platform/com/HostUiServices.h\"
static int isProgress(DISPID id) { switch (id) { case DISPID_InvsGovXEvents_OnProgress: return 1; default: return 0; } }
")
file(WRITE ${work}/header.c "${header_use}int main(void) { VARIANT v; VariantInit(&v);
  return V_VT(&v) + SetHostUiServices(NULL) + isProgress(DISPID_InvsGovX_Version); }\n")
step("the headers as C11" ${C_COMPILER} -std=c11 -Wall -Wextra -Wpedantic -Werror -fsyntax-only ${flags} ${work}/header.c)
file(WRITE ${work}/header.cpp "${header_use}int main() { InvsGovX* gov = nullptr; NvsUiServices ui{};
  return gov ? 1 : isProgress(DISPID_IStrings_NewEnum) + static_cast<int>(ui.size); }\n")
step("the headers as C++" ${CXX_COMPILER} -std=c++17 -Wall -Wextra -Wpedantic -Werror -fsyntax-only ${flags} ${work}/header.cpp)

# The documentation: the README, the interface description with what it imports at the path it imports it
# from, the report template format the DANFE-like sample names, and the examples.
foreach(file README.md FendraGovX.idl platform/com/StdVcl.idl TemplateFormat.md examples/c-host/govhost.c
             examples/c-host/Makefile examples/danfe/danfe.xml examples/run/README.md)
  if(failures STREQUAL "" AND NOT EXISTS ${prefix}/${DOCDIR}/${file})
    list(APPEND failures "not installed: ${DOCDIR}/${file}")
  endif()
endforeach()
if(failures STREQUAL "")
  file(STRINGS ${prefix}/${DOCDIR}/FendraGovX.idl import REGEX "^import ")
  expect_equal("the description's import" "${import}" "import \"platform/com/StdVcl.idl\"")
endif()

# The installed host program: its version, and the installed server as its default module.
step("fendragovx --version" ${prefix}/bin/fendragovx --version)
expect_equal("fendragovx --version" "${out}" "fendragovx ${VERSION}\n")
step("fendragovx --register" ${prefix}/bin/fendragovx --register)
expect_equal("fendragovx --register" "${out}"
             "registered ${prefix}/${LIBDIR}/fendragovx/FendraGovX.ocx for the current user in ${work}/config/FendraGovX/registry/HKEY_CURRENT_USER.reg\n")

# The installed example, built with the package's flags only, and run.
step("building the example" ${C_COMPILER} -std=c11 -Wall -Wextra -Werror ${prefix}/${DOCDIR}/examples/c-host/govhost.c
     ${flags} -o ${work}/govhost)
set(ENV{LD_LIBRARY_PATH} ${prefix}/${LIBDIR})
if(SANITIZE)
  # The installed runtime of a sanitizer build carries the sanitizer; a host built without it loads it first.
  execute_process(COMMAND ${C_COMPILER} -print-file-name=libasan.so OUTPUT_VARIABLE asan OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(ENV{LD_PRELOAD} ${asan})
endif()
step("running the example" ${work}/govhost)
unset(ENV{LD_PRELOAD})
expect_equal("the example's output" "${out}" "Componente: Emissor de NF-e — exemplo em C
Version: 3.0.0.0001
event OnProgress: Metodo de carregamento: Repositório
event OnProgress: Assinando o xml com as transformações [tpNenhuma], com os dados adicionais [daNenhum], no elemento ''
event OnProgress: Nenhum nó XML foi encontrado
event OnProgress: Falha durante o processo de assinatura. (EnvsXMLSignerException: Nenhum nó XML foi encontrado)
SignXml failed: 0x8000FFFF E_UNEXPECTED (Falha catastrófica): Falha durante o processo de assinatura. (EnvsXMLSignerException: Nenhum nó XML foi encontrado)
ui: folder dialog \"Pasta das notas\" (flags 1) answers /srv/notas
BrowseDialog: /srv/notas
")

file(REMOVE_RECURSE ${work})
if(NOT failures STREQUAL "")
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "${failures}")
endif()
