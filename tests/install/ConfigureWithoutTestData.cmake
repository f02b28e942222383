# A checkout with nothing beside it: configuring must fail before anything is built, with one message that
# says where the tests expect their data. The checkout is reached through a link in an empty temporary
# folder, so "../shared/testdata" leads nowhere.
# Usage: cmake -DSOURCE_DIR=<checkout> -DGENERATOR=<generator> -P ConfigureWithoutTestData.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/TempFolder.cmake)
nvs_temp_folder(work)
file(CREATE_LINK ${SOURCE_DIR} ${work}/checkout SYMBOLIC)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${work}/checkout -B ${work}/build -G ${GENERATOR}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
file(REMOVE_RECURSE ${work})
string(REGEX REPLACE "[ \n]+" " " errors "${errors}")
if(status EQUAL 0)
  message(FATAL_ERROR "configuring without the test data succeeded")
endif()
if(NOT errors MATCHES "The tests need the project's test data .* in ${work}/shared/testdata, beside the checkout")
  message(FATAL_ERROR "the message does not say where the test data belongs: ${errors}")
endif()
string(REGEX MATCHALL "CMake Error" reported "${errors}")
list(LENGTH reported count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one error, got ${count}: ${errors}")
endif()
