// Every name the shared library exports, in the catalogue's order: the procedures, then the
// binding functions (su55/procedure_list.h, generated from the catalogue).
#ifndef SU55_TESTS_EXPORTED_NAMES_H
#define SU55_TESTS_EXPORTED_NAMES_H

#include "su55/procedure_args.h"

namespace su55::interop {

inline constexpr const char* kExportedNames[] = {
#define SU55_EXPORTED_NAME(name) #name,
    SU55_EXPORT_LIST(SU55_EXPORTED_NAME)
#undef SU55_EXPORTED_NAME
};

}  // namespace su55::interop

#endif  // SU55_TESTS_EXPORTED_NAMES_H
