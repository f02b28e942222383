# Every library is found through pkg-config (GoogleTest and Benchmark through their CMake packages).
# scripts/install-deps installs each of them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# The test data shared by the project lives beside the checkout.
get_filename_component(NVS_TESTDATA_DIR ${PROJECT_SOURCE_DIR}/../shared/testdata ABSOLUTE)
# Without it the schema and signature suites would build and then fail one by one; say so at once instead.
if(NVS_BUILD_TESTS AND NOT IS_DIRECTORY ${NVS_TESTDATA_DIR})
  message(FATAL_ERROR "The tests need the project's test data (the NF-e schemas and documents) in "
                      "${NVS_TESTDATA_DIR}, beside the checkout, and it is not there. Put it there, or "
                      "configure with -DNVS_BUILD_TESTS=OFF to build without the tests.")
endif()

# nvs_pkg(<prefix> <module...>): IMPORTED target PkgConfig::<prefix>, found once.
macro(nvs_pkg prefix)
  if(NOT TARGET PkgConfig::${prefix})
    pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
  endif()
endmacro()
