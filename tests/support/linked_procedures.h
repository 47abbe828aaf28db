// The exported procedures by name, for programs that link the library (su55 or su55_core)
// instead of loading it at run time: the one table of linked entry addresses, for the names the
// catalogue gives.
#ifndef SU55_TESTS_LINKED_PROCEDURES_H
#define SU55_TESTS_LINKED_PROCEDURES_H

#include <string_view>

#include "su55/procedure_args.h"

namespace su55::testing {

struct LinkedProcedure {
  std::string_view name;
  su55_procedure* procedure;
};

// In the catalogue's order (su55/procedure_list.h is generated from it).
inline constexpr LinkedProcedure kLinkedProcedures[] = {
#define SU55_LINKED_PROCEDURE(name) {#name, name},
    SU55_PROCEDURE_LIST(SU55_LINKED_PROCEDURE)
#undef SU55_LINKED_PROCEDURE
};

// The linked entry of procedure `name`, or null when no procedure has that name.
inline su55_procedure* linked_procedure(std::string_view name) {
  for (const LinkedProcedure& p : kLinkedProcedures)
    if (p.name == name) return p.procedure;
  return nullptr;
}

}  // namespace su55::testing

#endif  // SU55_TESTS_LINKED_PROCEDURES_H
