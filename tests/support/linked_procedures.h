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

inline constexpr LinkedProcedure kLinkedProcedures[] = {
    {"SU55IF_TEARSCALAR", SU55IF_TEARSCALAR},
    {"SU55IF_TEARVECTOR1D", SU55IF_TEARVECTOR1D},
    {"SU55IF_KRCALC", SU55IF_KRCALC},
    {"SU55IF_KR1CALC", SU55IF_KR1CALC},
    {"SU55IF_KR2CALC", SU55IF_KR2CALC},
    {"SU55IF_CBCSPLN", SU55IF_CBCSPLN},
    {"SU55IF_FRACCALC", SU55IF_FRACCALC},
    {"SU55IF_ATDLY", SU55IF_ATDLY},
    {"SU55IF_SIMINFO", SU55IF_SIMINFO},
    {"SU55IF_SPRMOD", SU55IF_SPRMOD},
    {"SU55IF_SPLIM", SU55IF_SPLIM},
    {"SU55IF_SPMANW", SU55IF_SPMANW},
    {"SU55IF_SPDBAND", SU55IF_SPDBAND},
    {"PESTHTC", PESTHTC},
    {"PESTHW", PESTHW},
};

// The linked entry of procedure `name`, or null when no procedure has that name.
inline su55_procedure* linked_procedure(std::string_view name) {
  for (const LinkedProcedure& p : kLinkedProcedures)
    if (p.name == name) return p.procedure;
  return nullptr;
}

}  // namespace su55::testing

#endif  // SU55_TESTS_LINKED_PROCEDURES_H
