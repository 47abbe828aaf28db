# Runs the hardening checker on MODULE and fails unless it fails with one line naming each mark
# in EXPECTED and no other line.
#   cmake -DBASH=... -DCHECKER=... -DMODULE=... -DEXPECTED=a;b -P expect_missing.cmake
execute_process(COMMAND ${BASH} ${CHECKER} ${MODULE} RESULT_VARIABLE status
                OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message(STATUS "the checker said:\n${output}${errors}")
if(NOT status EQUAL 1)
  message(FATAL_ERROR "the checker exited with ${status}, not 1")
endif()
string(REGEX REPLACE "[^\n]" "" newlines "${output}")  # one per line
string(LENGTH "${newlines}" count)
list(LENGTH EXPECTED wanted)
if(NOT count EQUAL wanted)
  message(FATAL_ERROR "the checker printed ${count} lines, not ${wanted}")
endif()
foreach(mark IN LISTS EXPECTED)
  string(FIND "${output}" "${mark}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the checker did not say \"${mark}\"")
  endif()
endforeach()
