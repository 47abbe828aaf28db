# Compares the names a shared library exports with the export list.
#   -DLIBRARY=file -DLIST=exports.txt -DFORMAT=elf|pe -DTOOL=nm|objdump
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/exports.cmake)
su55_read_export_list(${LIST} expected)

if(FORMAT STREQUAL "elf")
  execute_process(COMMAND ${TOOL} -D --defined-only ${LIBRARY}
    OUTPUT_VARIABLE table RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} failed on ${LIBRARY}")
  endif()
  string(REPLACE "\n" ";" rows "${table}")
  set(actual "")
  foreach(row IN LISTS rows)
    # "<address> <type> <name>"
    if(row MATCHES "^[0-9a-fA-F]+ [A-Za-z] ([^ ]+)$")
      list(APPEND actual ${CMAKE_MATCH_1})
    endif()
  endforeach()
else()
  message(FATAL_ERROR "unknown FORMAT '${FORMAT}'")
endif()

list(SORT expected)
list(SORT actual)
if(NOT expected STREQUAL actual)
  set(missing ${expected})
  list(REMOVE_ITEM missing ${actual})
  set(extra ${actual})
  list(REMOVE_ITEM extra ${expected})
  message(FATAL_ERROR "exports of ${LIBRARY} differ from the list\n  missing: ${missing}\n  extra: ${extra}")
endif()
list(LENGTH actual count)
message(STATUS "${LIBRARY}: ${count} exported names, as listed")
