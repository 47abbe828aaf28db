// The procedure catalogue as the command uses it: the library's catalogue table (its own layer,
// catalogue/) under the command's names, and the look-up by a name a user typed. Every array the
// command hands the library is sized from this table and from the values given, so no command
// line can make a procedure reach outside its arrays.
#ifndef SU55_TOOLS_CATALOGUE_H
#define SU55_TOOLS_CATALOGUE_H

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "procedure_catalogue.h"

namespace su55::tool {

using catalogue::ArgumentSpec;
using catalogue::CallTypeSpec;
using catalogue::kTextCharacters;
using catalogue::kTextElements;
using catalogue::MessageSpec;
using catalogue::ProcedureSpec;
using catalogue::RequestSpec;
using catalogue::SlotSpec;
using catalogue::StatusSpec;
using catalogue::ValueKind;
using Derivatives = catalogue::DerivativePattern;

// The most values one vector argument may carry from the command line or a scenario.
inline constexpr std::size_t kMaxVectorValues = 4096;

std::span<const ProcedureSpec> catalogue();

// The procedure called `name`: exactly, ignoring letter case, or with the SU55IF_ prefix left
// out. Throws InputError naming the closest procedures when there is none.
const ProcedureSpec& find_procedure(std::string_view name);

// Names of the procedures closest to `name`, best first.
std::vector<std::string_view> closest_procedure_names(std::string_view name, std::size_t count);

}  // namespace su55::tool

#endif  // SU55_TOOLS_CATALOGUE_H
