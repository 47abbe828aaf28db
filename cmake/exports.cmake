# The shared library exports exactly the names of one list. From that list this makes the Linux
# version script and the Windows module-definition file, so the two cannot drift apart.

# Reads the list: one name a line; blank lines and lines starting with '#' are skipped.
function(su55_read_export_list list_file out_var)
  file(STRINGS ${list_file} lines)
  set(names "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    list(APPEND names ${line})
  endforeach()
  set(${out_var} ${names} PARENT_SCOPE)
endfunction()

# su55_export_only_listed(TARGET LIST_FILE [MODULE_NAME NAME]): NAME (default su55) is the DLL's
# name without its suffix, and names the .def and the version script.
function(su55_export_only_listed target list_file)
  cmake_parse_arguments(ARG "" "MODULE_NAME" "" ${ARGN})
  if(NOT ARG_MODULE_NAME)
    set(ARG_MODULE_NAME su55)
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  su55_read_export_list(${list_file} names)
  if(WIN32)
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${ARG_MODULE_NAME}.def)
    list(JOIN names "\n  " body)
    file(CONFIGURE OUTPUT ${def} CONTENT "LIBRARY ${ARG_MODULE_NAME}.dll\nEXPORTS\n  ${body}\n")
    target_sources(${target} PRIVATE ${def})
    # The linker reads the module-definition file only after link-time optimisation has run, so
    # each name is also given as referenced from outside: optimised at link time, the library
    # would otherwise keep no global definition for the file to export.
    list(TRANSFORM names PREPEND "-Wl,--undefined=" OUTPUT_VARIABLE kept)
    target_link_options(${target} PRIVATE ${kept})
  else()
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${ARG_MODULE_NAME}.map)
    list(JOIN names ";\n    " body)
    file(CONFIGURE OUTPUT ${map} CONTENT "{\n  global:\n    ${body};\n  local: *;\n};\n")
    target_link_options(${target} PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
endfunction()
