# Writes the Debian symbols file of the runtime package from the list of exported names:
#   cmake -DLIST=exports.txt -DOUTPUT=symbols -DSONAME=libsu55.so.N -DPACKAGE=libsu55-N -P ...
# Every name is exported since 0.1.0; a name added later is listed with its own version.
include(${CMAKE_CURRENT_LIST_DIR}/exports.cmake)
su55_read_export_list(${LIST} names)
list(SORT names)
set(text "${SONAME} ${PACKAGE} #MINVER#\n")
string(APPEND text "* Build-Depends-Package: libsu55-dev\n")
foreach(name IN LISTS names)
  string(APPEND text " ${name}@Base 0.1.0\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
