# Every library is found through pkg-config (GoogleTest and Benchmark through their CMake packages).
# scripts/install-deps installs each of them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# The test data shared by the project lives beside the checkout.
get_filename_component(NVS_TESTDATA_DIR ${PROJECT_SOURCE_DIR}/../shared/testdata ABSOLUTE)

# nvs_pkg(<prefix> <module...>): IMPORTED target PkgConfig::<prefix>, found once.
macro(nvs_pkg prefix)
  if(NOT TARGET PkgConfig::${prefix})
    pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
  endif()
endmacro()
