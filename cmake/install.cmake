# What `cmake --install` puts into a prefix, and so what every package holds:
#   bin/       the stand-in host command su55 (su55.exe), and on Windows su55.dll and
#              su55/su55_ampl.dll (the AMPL imported functions, ampl/)
#   lib/       libsu55.so.VERSION with its SOVERSION and development links (on Windows su55.dll.a
#              for mingw-w64, su55.lib for Microsoft's linker and the su55.def both come from),
#              lib/cmake/su55 (find_package), lib/pkgconfig/su55.pc (pkg-config) and on Linux
#              su55/su55_ampl.so (the AMPL imported functions)
#   include/   su55/procedure_types.h, su55/procedure_args.h, su55/host_binding.h and the generated
#              su55/version.h, su55/procedures.h (the catalogue's constants for C hosts) and
#              su55/procedure_list.h (the procedures' declarations), and su55/su55.f90 (the
#              module su55 for Fortran hosts, its source)
#   share/     su55/procedures.json (the procedure catalogue) and su55/scenario.schema.json (the
#              scenario format's JSON schema), the minimal hosts in C and C++ (doc/su55/examples,
#              on Windows examples/), and the README with the reference pages and pictures of
#              docs/ beside it, so that its links hold (doc/su55, on Windows the top); the manual
#              pages su55(1) and su55-scenario(5) (man/, not on Windows)
# The shared library is installed stripped; its debug information goes into a file beside it
# (su55.dll.debug, libsu55.so.VERSION.debug), which debuggers find through its debug link. The
# command is installed stripped.
#
# Every file belongs to a component, which the Debian packages follow (see
# cmake/packaging.cmake): runtime (the shared library with its SONAME link), development
# (everything a host is built with), command, trace (the tracing library) and doc (the README,
# the reference pages and pictures). With SU55_DEBIAN_PACKAGES the tree is laid out as
# Debian's packages lay it out: the prefix /usr, the library in the multiarch folder
# (lib/x86_64-linux-gnu, from GNUInstallDirs), each package's copyright and changelog in its own
# share/doc/PACKAGE, and the debug information of the library and the command in -dbgsym
# packages under /usr/lib/debug/.build-id.
include(CMakePackageConfigHelpers)

option(SU55_DEBIAN_PACKAGES "Lay the install out as the Debian packages hold it (prefix /usr)" OFF)
if(SU55_DEBIAN_PACKAGES AND NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "SU55_DEBIAN_PACKAGES needs -DCMAKE_INSTALL_PREFIX=/usr, so that the "
                      "library goes into the multiarch folder")
endif()
# The components and the Debian packages made of them (the runtime's name carries the SONAME's
# number, as Debian names a shared library's package).
set(SU55_DEBIAN_COMPONENTS runtime runtime_dbgsym development)
set(SU55_DEBIAN_PACKAGE_NAMES
  libsu55-${PROJECT_VERSION_MAJOR} libsu55-${PROJECT_VERSION_MAJOR}-dbgsym libsu55-dev)
if(SU55_BUILD_TOOLS)
  list(APPEND SU55_DEBIAN_COMPONENTS command command_dbgsym)
  list(APPEND SU55_DEBIAN_PACKAGE_NAMES su55 su55-dbgsym)
endif()
if(TARGET su55_trace)
  list(APPEND SU55_DEBIAN_COMPONENTS trace trace_dbgsym)
  list(APPEND SU55_DEBIAN_PACKAGE_NAMES libsu55-${PROJECT_VERSION_MAJOR}-trace
       libsu55-${PROJECT_VERSION_MAJOR}-trace-dbgsym)
endif()
# The README, the reference pages and the pictures, the same for every architecture.
list(APPEND SU55_DEBIAN_COMPONENTS doc)
list(APPEND SU55_DEBIAN_PACKAGE_NAMES su55-doc)
# Files installed without a component of their own are development files.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME development)

# Strips an installed file (a path below the prefix); with KEEP_DEBUG its debug information is
# first copied into FILE.debug, and the stripped file links to it.
function(su55_install_stripped file component)
  cmake_parse_arguments(ARG "KEEP_DEBUG" "" "" ${ARGN})
  if(NOT CMAKE_OBJCOPY OR SU55_DEBIAN_PACKAGES)
    return()
  endif()
  set(path "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}")
  if(ARG_KEEP_DEBUG)
    install(CODE "
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \"${path}\" \"${path}.debug\"
                      COMMAND_ERROR_IS_FATAL ANY)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-debug --strip-unneeded
                              \"--add-gnu-debuglink=${path}.debug\" \"${path}\"
                      COMMAND_ERROR_IS_FATAL ANY)
      file(CHMOD \"${path}.debug\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
      message(STATUS \"Stripped: ${path} (debug information in ${path}.debug)\")"
      COMPONENT ${component})
  else()
    install(CODE "
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-all \"${path}\"
                      COMMAND_ERROR_IS_FATAL ANY)
      message(STATUS \"Stripped: ${path}\")"
      COMPONENT ${component})
  endif()
endfunction()

# The Debian layout: the installed file of a target is stripped as Debian strips it, and its
# debug information goes into COMPONENT_dbgsym under lib/debug/.build-id/XX/REST.debug, named by
# the target's build ID, where debuggers look for it. The debug file is made from the build
# tree's file, since each component is installed on its own.
function(su55_install_debian_debug target file component)
  set(path "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}")
  install(CODE "
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                            --strip-unneeded \"${path}\" COMMAND_ERROR_IS_FATAL ANY)"
    COMPONENT ${component})
  install(CODE "
    execute_process(COMMAND \"${CMAKE_READELF}\" -n \"$<TARGET_FILE:${target}>\"
                    OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
    if(NOT notes MATCHES \"Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)\")
      message(FATAL_ERROR \"$<TARGET_FILE:${target}> has no build ID\")
    endif()
    set(debug \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/debug/.build-id/\${CMAKE_MATCH_1}\")
    file(MAKE_DIRECTORY \"\${debug}\")
    set(debug \"\${debug}/\${CMAKE_MATCH_2}.debug\")
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug --compress-debug-sections
                            \"$<TARGET_FILE:${target}>\" \"\${debug}\" COMMAND_ERROR_IS_FATAL ANY)
    file(CHMOD \"\${debug}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)"
    COMPONENT ${component}_dbgsym)
endfunction()

install(TARGETS su55 EXPORT su55Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
if(WIN32)
  set(su55_module_folder ${CMAKE_INSTALL_BINDIR})
else()
  set(su55_module_folder ${CMAKE_INSTALL_LIBDIR})
endif()
su55_install_stripped(${su55_module_folder}/$<TARGET_FILE_NAME:su55> runtime KEEP_DEBUG)
if(SU55_DEBIAN_PACKAGES)
  su55_install_debian_debug(su55 ${su55_module_folder}/$<TARGET_FILE_NAME:su55> runtime)
endif()
# The tracing library (trace/), installed apart by its own rules, stripped as the plain one is.
if(TARGET su55_trace)
  if(WIN32)
    set(su55_trace_folder ${CMAKE_INSTALL_BINDIR}/trace)
  else()
    set(su55_trace_folder ${CMAKE_INSTALL_LIBDIR}/su55/trace)
  endif()
  su55_install_stripped(${su55_trace_folder}/$<TARGET_FILE_NAME:su55_trace> trace KEEP_DEBUG)
  if(SU55_DEBIAN_PACKAGES)
    su55_install_debian_debug(su55_trace ${su55_trace_folder}/$<TARGET_FILE_NAME:su55_trace> trace)
  endif()
endif()

# The imported-function module (ampl/), with the runtime files in su55/ of the library folder,
# stripped as the plain library is; su55.pc names it as its variable amplfunc.
if(TARGET su55_ampl)
  if(WIN32)
    set(su55_ampl_folder ${CMAKE_INSTALL_BINDIR}/su55)
  else()
    set(su55_ampl_folder ${CMAKE_INSTALL_LIBDIR}/su55)
  endif()
  install(TARGETS su55_ampl LIBRARY DESTINATION ${su55_ampl_folder} COMPONENT runtime)
  su55_install_stripped(${su55_ampl_folder}/$<TARGET_FILE_NAME:su55_ampl> runtime KEEP_DEBUG)
  if(SU55_DEBIAN_PACKAGES)
    su55_install_debian_debug(su55_ampl ${su55_ampl_folder}/$<TARGET_FILE_NAME:su55_ampl> runtime)
  endif()
  set(SU55_PC_AMPLFUNC
      "amplfunc=\${prefix}/${su55_ampl_folder}/su55_ampl${CMAKE_SHARED_MODULE_SUFFIX}")
endif()

install(DIRECTORY kernel/base/su55 interface/include/su55 host/include/su55
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(FILES ${SU55_GENERATED_INCLUDE}/su55/version.h ${SU55_PROCEDURES_HEADER}
  ${SU55_PROCEDURE_LIST_HEADER} ${SU55_FORTRAN_MODULE}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/su55 COMPONENT development)
if(SU55_BUILD_TOOLS)
  install(TARGETS su55_command RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT command)
  su55_install_stripped(${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:su55_command> command)
  if(SU55_DEBIAN_PACKAGES)
    su55_install_debian_debug(su55_command ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:su55_command>
      command)
  endif()
endif()

# Windows: an import library in Microsoft's format beside mingw's su55.dll.a, for hosts linked
# with Microsoft's linker (or lld-link), made by llvm-dlltool from the same module-definition
# file the DLL's exports come from; the .def goes along for tools that make their own.
if(WIN32)
  find_program(SU55_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool
    DOC "llvm-dlltool, which makes the Microsoft-format import library su55.lib")
  set(su55_def ${SU55_MODULE_DEFINITION})
  if(SU55_DLLTOOL)
    set(su55_msvc_lib ${PROJECT_BINARY_DIR}/lib/su55.lib)
    add_custom_command(OUTPUT ${su55_msvc_lib}
      COMMAND ${SU55_DLLTOOL} -m i386:x86-64 -d ${su55_def} -l ${su55_msvc_lib} -D su55.dll
      DEPENDS ${su55_def}
      COMMENT "Making the import library su55.lib")
    add_custom_target(su55_msvc_import_library ALL DEPENDS ${su55_msvc_lib})
    add_dependencies(su55_msvc_import_library su55_generated)
    install(FILES ${su55_msvc_lib} ${su55_def} DESTINATION ${CMAKE_INSTALL_LIBDIR}
      COMPONENT development)
  else()
    message(WARNING "llvm-dlltool not found: the install has no su55.lib")
  endif()
endif()

# Documentation, the manual pages and the minimal hosts. The README goes with the whole of docs/
# (the reference pages, the pictures, the scenarios and schemas) beside it, so that every link it
# and the pages hold resolves in the installed tree: in the doc component (the Debian package
# su55-doc), under share/doc/su55 (share/doc/su55-doc in the Debian layout; the top of the
# Windows zip). In the Debian layout each package carries its copyright file and its changelog
# (compressed, as changelog.Debian.gz) in its own folder, and the manual pages are compressed.
set(su55_examples packaging/examples/minimal_host.c packaging/examples/minimal_host.cpp)
set(su55_manuals packaging/su55.1 packaging/su55-scenario.5)
if(WIN32)
  set(su55_doc_folder .)
  set(su55_examples_folder examples)
elseif(SU55_DEBIAN_PACKAGES)
  set(su55_doc_folder ${CMAKE_INSTALL_DATADIR}/doc/su55-doc)
  set(su55_examples_folder ${CMAKE_INSTALL_DATADIR}/doc/libsu55-dev/examples)
else()
  set(su55_doc_folder ${CMAKE_INSTALL_DOCDIR})
  set(su55_examples_folder ${CMAKE_INSTALL_DOCDIR}/examples)
endif()
install(FILES README.md LICENSE DESTINATION ${su55_doc_folder} COMPONENT doc)
install(DIRECTORY docs DESTINATION ${su55_doc_folder} COMPONENT doc)
install(FILES ${su55_examples} DESTINATION ${su55_examples_folder} COMPONENT development)
install(FILES docs/scenario.schema.json DESTINATION ${CMAKE_INSTALL_DATADIR}/su55
  COMPONENT development)
if(SU55_DEBIAN_PACKAGES)
  find_program(SU55_GZIP gzip REQUIRED)
  set(su55_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
  add_custom_command(OUTPUT ${su55_changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
    COMMAND ${SU55_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${su55_changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
    COMMENT "Compressing the Debian changelog")
  add_custom_target(su55_debian_changelog ALL DEPENDS ${su55_changelog})
  foreach(component package IN ZIP_LISTS SU55_DEBIAN_COMPONENTS SU55_DEBIAN_PACKAGE_NAMES)
    install(FILES packaging/copyright ${su55_changelog}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  endforeach()
endif()
if(SU55_BUILD_TOOLS AND NOT WIN32)
  foreach(manual IN LISTS su55_manuals)
    get_filename_component(name ${manual} NAME)
    string(REGEX REPLACE ".*\\." "" section ${name})
    if(SU55_DEBIAN_PACKAGES)
      set(compressed ${PROJECT_BINARY_DIR}/packaging/${name}.gz)
      add_custom_command(OUTPUT ${compressed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
        COMMAND ${SU55_GZIP} -9nc ${PROJECT_SOURCE_DIR}/${manual} > ${compressed}
        DEPENDS ${PROJECT_SOURCE_DIR}/${manual}
        COMMENT "Compressing the manual page ${name}")
      add_custom_target(su55_manual_${section} ALL DEPENDS ${compressed})
      set(manual ${compressed})
    endif()
    install(FILES ${manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT command)
  endforeach()
endif()

# The CMake package. The target carries the compile feature cxx_std_17: the headers' C++ parts
# need C++17, their C parts any C from C99 on.
install(EXPORT su55Targets NAMESPACE su55:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/su55
  COMPONENT development)
configure_package_config_file(cmake/su55Config.cmake.in
  ${PROJECT_BINARY_DIR}/su55Config.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/su55
  PATH_VARS CMAKE_INSTALL_DATADIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/su55ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/su55Config.cmake ${PROJECT_BINARY_DIR}/su55ConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/su55 COMPONENT development)

# pkg-config: the prefix is found from the file's own folder, so an unpacked package works
# wherever it lies; the Debian packages' file names /usr itself.
if(SU55_DEBIAN_PACKAGES)
  set(SU55_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH su55_prefix_from_pcfiledir /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" su55_prefix_from_pcfiledir "${su55_prefix_from_pcfiledir}")
  set(SU55_PC_PREFIX "\${pcfiledir}/${su55_prefix_from_pcfiledir}")
endif()
configure_file(cmake/su55.pc.in ${PROJECT_BINARY_DIR}/su55.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/su55.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)
