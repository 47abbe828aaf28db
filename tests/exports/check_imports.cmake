# Checks that a Windows module imports from system DLLs only, so it loads from a folder that holds
cmake_minimum_required(VERSION 3.25)
# nothing but itself: no libgcc, libstdc++ or winpthread DLL may be needed.
#   -DMODULE=file -DTOOL=objdump [-DALLOW=other.dll;...]  (ALLOW: DLLs built alongside, for tests)
execute_process(COMMAND ${TOOL} -p ${MODULE} OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TOOL} failed on ${MODULE}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" rows "${table}")
set(imports "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^DLL Name: " "" dll "${row}")
  string(STRIP "${dll}" dll)
  list(APPEND imports ${dll})
endforeach()
if(NOT imports)
  message(FATAL_ERROR "${MODULE} has no import table")
endif()

# The system's own DLLs and the C runtime that every Windows installation carries.
set(system_patterns
  "^kernel32\\.dll$" "^ntdll\\.dll$" "^user32\\.dll$" "^advapi32\\.dll$"
  "^msvcrt\\.dll$" "^ucrtbase\\.dll$" "^api-ms-win-crt-[a-z0-9-]+\\.dll$"
  "^api-ms-win-core-[a-z0-9-]+\\.dll$")
string(TOLOWER "${ALLOW}" allowed)
set(foreign "")
foreach(dll IN LISTS imports)
  string(TOLOWER "${dll}" name)
  set(ok FALSE)
  foreach(pattern IN LISTS system_patterns)
    if(name MATCHES "${pattern}")
      set(ok TRUE)
    endif()
  endforeach()
  if(name IN_LIST allowed)
    set(ok TRUE)
  endif()
  if(NOT ok)
    list(APPEND foreign ${dll})
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "${MODULE} imports DLLs that are not part of Windows: ${foreign}\n"
                      "  all imports: ${imports}")
endif()
message(STATUS "${MODULE} imports system DLLs only: ${imports}")
