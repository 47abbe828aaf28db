# Cross-builds the library as a 64-bit Windows DLL with Debian's mingw-w64 (g++-mingw-w64-x86-64).
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake
# The posix thread-model compiler is used because its C++ runtime is complete (std::thread,
# std::mutex); the build links that runtime and its threading library statically.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SU55_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${SU55_MINGW_TRIPLE}-gcc-posix ${SU55_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${SU55_MINGW_TRIPLE}-g++-posix ${SU55_MINGW_TRIPLE}-g++
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${SU55_MINGW_TRIPLE}-windres)
find_program(CMAKE_OBJDUMP NAMES ${SU55_MINGW_TRIPLE}-objdump)

# Libraries, headers and packages come from the mingw-w64 sysroot only, never from the build
# machine: a package installed for Linux (GSL, say) is not found, and whatever needs it is not
# built. Programs (the emulator, objdump) are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${SU55_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config would report the build machine's packages.
set(PKG_CONFIG_EXECUTABLE "" CACHE FILEPATH "pkg-config is not used when cross-building")

# Test programs run under Wine; the prefix, the debug channels and the server are set up by
# cmake/windows.cmake, which the project includes for this build.
find_program(SU55_WINE NAMES wine64 wine PATHS /usr/lib/wine)
