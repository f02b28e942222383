# nvs_temp_folder(<var>): a new private folder under TMPDIR (or /tmp) named like the test kit's, which the
# calling script removes when it is done.
function(nvs_temp_folder var)
  execute_process(COMMAND mktemp -d --tmpdir nvs-test-XXXXXX OUTPUT_VARIABLE folder
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "cannot make a temporary folder")
  endif()
  set(${var} ${folder} PARENT_SCOPE)
endfunction()
