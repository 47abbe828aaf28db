# Packages of the installed tree (cmake/install.cmake), made with `cpack` in the build folder:
#   Windows (the mingw-w64 build): su55-VERSION-win64.zip
#   Linux: su55-VERSION-Linux.tar.gz and su55_VERSION_amd64.deb
# Each lands in the build folder's packages/ folder.
set(CPACK_PACKAGE_NAME su55)
set(CPACK_PACKAGE_VENDOR "The SU55 developers")
set(CPACK_PACKAGE_CONTACT "The SU55 developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Procedure library for packed-bed column models in an equation-oriented process simulator")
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
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
endif()

include(CPack)
