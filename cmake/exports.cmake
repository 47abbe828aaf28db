# The shared library exports exactly the names the procedure catalogue lists (the procedures, then
# the binding functions). The catalogue's generator writes the list, the Linux version script and
# the Windows module-definition file from the rows when the library is built (catalogue/), so the
# three cannot drift apart.

# Reads a list of names: one a line; blank lines and lines starting with '#' are skipped.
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

# Makes `target` export the listed names and nothing else.
function(su55_export_only_listed target)
  add_dependencies(${target} su55_generated)
  if(WIN32)
    target_sources(${target} PRIVATE ${SU55_MODULE_DEFINITION})
    # The linker reads the module-definition file only after link-time optimisation has run, so
    # each name is also given as referenced from outside (the options of the linker-keep file):
    # optimised at link time, the library would otherwise keep no global definition for the file
    # to export.
    target_link_options(${target} PRIVATE -Wl,@${SU55_LINKER_KEEP})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${SU55_LINKER_KEEP})
  else()
    target_link_options(${target} PRIVATE -Wl,--version-script=${SU55_VERSION_SCRIPT}
                        -Wl,--no-undefined)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${SU55_VERSION_SCRIPT})
  endif()
endfunction()
