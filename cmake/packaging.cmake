# Packages of the installed tree (cmake/install.cmake), made with `cpack` in the build folder:
#   Windows (the mingw-w64 build): su55-VERSION-win64.zip
#   Linux: su55-VERSION-Linux.tar.gz
#   Linux with SU55_DEBIAN_PACKAGES (prefix /usr): the Debian packages, one per component:
#     libsu55-MAJOR   the shared library with its SONAME link, and the AMPL imported functions
#                     under su55/ of the library folder (section libs)
#     libsu55-dev     headers, the .so link, su55.pc, the CMake package, the catalogue, the
#                     scenario schema, the minimal hosts (section libdevel)
#     su55            the stand-in host command and its manual pages (section science)
#     libsu55-MAJOR-trace  the tracing library, under su55/trace of the library folder (libs)
#     su55-doc        the README, the reference pages of docs/ and the pictures (doc, for every
#                     architecture), which the command and the development files recommend
#   and, for the three with programs, -dbgsym packages (.ddeb) with their debug information under
#   /usr/lib/debug/.build-id. Depends come from dpkg-shlibdeps, the library's shlibs file from
#   its SONAME, and each package carries the copyright file and changelog of packaging/.
# Each lands in the build folder's packages/ folder.
set(CPACK_PACKAGE_NAME su55)
set(CPACK_PACKAGE_VENDOR "The SU55 developers")
set(CPACK_PACKAGE_CONTACT "The SU55 developers <su55@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(su55_summary
    "Procedure library for packed-bed column models in an equation-oriented process simulator")
# The Debian packages each state their own synopsis as the first line of their description.
if(NOT SU55_DEBIAN_PACKAGES)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${su55_summary})
endif()
set(CPACK_PACKAGE_DESCRIPTION
    "The exported procedures a simulator host calls for tear variables, pressure-ramp \
coefficients, spline table lookups, set-point limiting, switching and dead bands, step delays, \
heat-transfer correlations and simulation facts, with their C and C++ headers, the procedure \
catalogue and the stand-in host command su55.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
elseif(NOT SU55_DEBIAN_PACKAGES)
  set(CPACK_GENERATOR TGZ)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL ${SU55_DEBIAN_COMPONENTS})
  # The Debian revision 1 of the upstream version; packaging/changelog's first entry names it.
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

  list(GET SU55_DEBIAN_PACKAGE_NAMES 0 su55_runtime_package)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${su55_runtime_package})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  # Each description: the synopsis, then paragraphs that CPack indents as control fields want.
  set(su55_description "The procedures an equation-oriented process simulator calls for packed-bed
column models: tear variables, pressure-ramp coefficients, spline table
lookups, set-point limiting, switching and dead bands, step delays,
heat-transfer correlations and simulation facts.
")
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "procedures for packed-bed column models (shared library)
${su55_description}
This package holds the shared library, and su55_ampl.so, which gives its
stateless procedures to Pyomo, AMPL and the solvers built on the AMPL
Solver Library as imported functions.")
  # The shlibs file: hosts built against this version need at least this version.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  # The symbols file: each exported name (the list the build makes from the catalogue,
  # unversioned) with the version that first exported it, from which dpkg-shlibdeps gives a host
  # the least version it needs. It is written when the library is built
  # (cmake/debian_symbols.cmake).
  set(su55_symbols ${PROJECT_BINARY_DIR}/packaging/symbols)
  add_custom_command(OUTPUT ${su55_symbols}
    COMMAND ${CMAKE_COMMAND} -DLIST=${SU55_EXPORT_LIST} -DOUTPUT=${su55_symbols}
            -DSONAME=libsu55.so.${PROJECT_VERSION_MAJOR} -DPACKAGE=${su55_runtime_package}
            -P ${PROJECT_SOURCE_DIR}/cmake/debian_symbols.cmake
    DEPENDS ${SU55_EXPORT_LIST} ${PROJECT_SOURCE_DIR}/cmake/debian_symbols.cmake
    COMMENT "Writing the Debian symbols file" VERBATIM)
  add_custom_target(su55_debian_symbols ALL DEPENDS ${su55_symbols})
  add_dependencies(su55_debian_symbols su55_generated)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/triggers ${PROJECT_BINARY_DIR}/packaging/symbols)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libsu55-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
  set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "procedures for packed-bed column models (development files)
${su55_description}
This package holds the C and C++ headers, the link to the shared library,
the pkg-config file su55.pc, the CMake package (find_package(su55)), the
procedure catalogue, the scenario format's JSON schema and a minimal host in
C and in C++.")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_RECOMMENDS su55-doc)

  set(CPACK_DEBIAN_COMMAND_PACKAGE_NAME su55)
  set(CPACK_DEBIAN_COMMAND_PACKAGE_SECTION science)
  # The command loads the library at run time, which dpkg-shlibdeps cannot see.
  set(CPACK_COMPONENT_COMMAND_DEPENDS runtime)
  set(CPACK_DEBIAN_COMMAND_DESCRIPTION
    "stand-in simulator host for the packed-bed column procedures
${su55_description}
This package holds su55, a stand-in host that lists the procedures, calls
one with given inputs, runs scenarios and sweeps, and reads and replays
traces, without the simulator; with its manual pages su55(1) and
su55-scenario(5).")
  set(CPACK_DEBIAN_COMMAND_PACKAGE_RECOMMENDS su55-doc)

  # The tracing library: the same file names and exports as the runtime's library, in a folder
  # of its own that a host is pointed at to trace its calls (docs/trace.md).
  list(FIND SU55_DEBIAN_COMPONENTS trace su55_trace_index)
  if(su55_trace_index GREATER -1)
    list(GET SU55_DEBIAN_PACKAGE_NAMES ${su55_trace_index} su55_trace_package)
    set(CPACK_DEBIAN_TRACE_PACKAGE_NAME ${su55_trace_package})
    set(CPACK_DEBIAN_TRACE_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_TRACE_DESCRIPTION
      "procedures for packed-bed column models (tracing library)
${su55_description}
This package holds the tracing build of the shared library, in a folder of
its own: put in place of the plain one, it records every call a host makes
into the file named by SU55_TRACE, for su55 trace and su55 replay.")
  endif()

  # The reference pages: text and pictures only, one package for every architecture.
  set(CPACK_DEBIAN_DOC_PACKAGE_NAME su55-doc)
  set(CPACK_DEBIAN_DOC_PACKAGE_SECTION doc)
  set(CPACK_DEBIAN_DOC_PACKAGE_ARCHITECTURE all)
  set(CPACK_DEBIAN_DOC_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_DOC_DESCRIPTION "procedures for packed-bed column models (documentation)
${su55_description}
This package holds the README with the reference pages under
/usr/share/doc/su55-doc/docs: every procedure with its inputs, outputs,
units, derivatives and messages, the host contract, the host guide for
Newton-type solvers, the su55 command and the scenario format, tracing and
replay, the Python package, building and packaging, Windows, and the
pictures of what the procedures do.")

  # The debug information of the library and the command (cmake/install.cmake), as Debian's
  # automatic -dbgsym packages hold it.
  foreach(component package IN ZIP_LISTS SU55_DEBIAN_COMPONENTS SU55_DEBIAN_PACKAGE_NAMES)
    if(NOT component MATCHES "^(.*)_dbgsym$")
      continue()
    endif()
    set(stripped_component ${CMAKE_MATCH_1})
    string(TOUPPER ${component} variable)
    string(REGEX REPLACE "-dbgsym$" "" package ${package})
    set(CPACK_DEBIAN_${variable}_PACKAGE_NAME ${package}-dbgsym)
    set(CPACK_DEBIAN_${variable}_PACKAGE_SECTION debug)
    set(CPACK_DEBIAN_${variable}_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_COMPONENT_${variable}_DEPENDS ${stripped_component})
    set(CPACK_DEBIAN_${variable}_DESCRIPTION "debug symbols for ${package}
The debug information of the package ${package},
which debuggers find by the build ID of its programs.")
  endforeach()
endif()

include(CPack)
