# What `cmake --install` puts into a prefix, and so what every package holds:
#   bin/       the stand-in host command su55 (su55.exe), and on Windows su55.dll
#   lib/       libsu55.so.VERSION with its SOVERSION and development links (su55.dll.a on Windows),
#              lib/cmake/su55 (find_package) and lib/pkgconfig/su55.pc (pkg-config)
#   include/   su55/procedure_types.h, su55/procedure_args.h, su55/host_binding.h and the generated
#              su55/version.h and su55/procedures.h (the catalogue's constants for C hosts)
#   share/     su55/procedures.json (the procedure catalogue) and the README and licence
# The shared library is installed stripped; its debug information goes into a file beside it
# (su55.dll.debug, libsu55.so.VERSION.debug), which debuggers find through its debug link. The
# command is installed stripped.
include(CMakePackageConfigHelpers)

# Strips an installed file (a path below the prefix); with KEEP_DEBUG its debug information is
# first copied into FILE.debug, and the stripped file links to it.
function(su55_install_stripped file)
  cmake_parse_arguments(ARG "KEEP_DEBUG" "" "" ${ARGN})
  if(NOT CMAKE_OBJCOPY)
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
      message(STATUS \"Stripped: ${path} (debug information in ${path}.debug)\")")
  else()
    install(CODE "
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-all \"${path}\"
                      COMMAND_ERROR_IS_FATAL ANY)
      message(STATUS \"Stripped: ${path}\")")
  endif()
endfunction()

install(TARGETS su55 EXPORT su55Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(WIN32)
  set(su55_module_folder ${CMAKE_INSTALL_BINDIR})
else()
  set(su55_module_folder ${CMAKE_INSTALL_LIBDIR})
endif()
su55_install_stripped(${su55_module_folder}/$<TARGET_FILE_NAME:su55> KEEP_DEBUG)

install(DIRECTORY kernel/base/su55 interface/include/su55 host/include/su55
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${SU55_GENERATED_INCLUDE}/su55/version.h ${SU55_PROCEDURES_HEADER}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/su55)
if(SU55_BUILD_TOOLS)
  install(TARGETS su55_command RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  su55_install_stripped(${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:su55_command>)
endif()
if(WIN32)
  install(FILES README.md LICENSE DESTINATION .)
else()
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The CMake package. The target carries the compile feature cxx_std_17: the headers' C++ parts
# need C++17, their C parts any C from C99 on.
install(EXPORT su55Targets NAMESPACE su55:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/su55)
configure_package_config_file(cmake/su55Config.cmake.in
  ${PROJECT_BINARY_DIR}/su55Config.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/su55
  PATH_VARS CMAKE_INSTALL_DATADIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/su55ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/su55Config.cmake ${PROJECT_BINARY_DIR}/su55ConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/su55)

# pkg-config: the prefix is found from the file's own folder, so an unpacked package works
# wherever it lies.
file(RELATIVE_PATH SU55_PC_PREFIX_FROM_PCFILEDIR
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" SU55_PC_PREFIX_FROM_PCFILEDIR "${SU55_PC_PREFIX_FROM_PCFILEDIR}")
configure_file(cmake/su55.pc.in ${PROJECT_BINARY_DIR}/su55.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/su55.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
