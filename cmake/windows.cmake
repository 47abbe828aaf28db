# The Windows build with mingw-w64: one self-contained su55.dll and test programs that run under
# Wine when cross-built.

# printf-family output as on Linux: the C runtime's own formatting differs (three-digit exponents
# in %e and %g, no %lld on old runtimes). With this every target formats through mingw's
# standard-conforming implementation.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)

# libgcc, libstdc++ and winpthread are linked in, so the DLL and the programs depend on system
# DLLs only (KERNEL32.dll and the C runtime): the DLL is one file a user copies next to a model.
add_link_options(-static-libgcc -static-libstdc++ -static)

if(CMAKE_CROSSCOMPILING)
  # A private Wine prefix inside the build folder, so a fresh machine needs no set-up and runs do
  # not touch the user's own prefix. scripts/stages/20-windows.sh initialises it before the tests
  # run in parallel and keeps one server for the run.
  set(SU55_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix for the test run")
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    if(NOT SU55_WINE)
      find_program(SU55_WINE NAMES wine64 wine PATHS /usr/lib/wine)
    endif()
    if(SU55_WINE)
      set(CMAKE_CROSSCOMPILING_EMULATOR
          env WINEPREFIX=${SU55_WINEPREFIX} WINEDEBUG=-all ${SU55_WINE})
    else()
      message(WARNING "wine64 not found: the Windows test programs are built but cannot run")
    endif()
  endif()
endif()

# A version resource for a module: the project version, the file's name and what it is, shown in
# Windows' file properties. Compiled by mingw's windres.
enable_language(RC)
function(su55_add_version_resource target filename filetype description)
  set(SU55_RC_FILENAME ${filename})
  set(SU55_RC_FILETYPE ${filetype})
  set(SU55_RC_DESCRIPTION ${description})
  set(SU55_RC_INTERNAL_NAME ${target})
  set(rc ${PROJECT_BINARY_DIR}/generated/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
