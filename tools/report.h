// Pieces of the reports that several verbs share.
#ifndef SU55_TOOLS_REPORT_H
#define SU55_TOOLS_REPORT_H

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue.h"
#include "commands.h"
#include "host.h"
#include "text_table.h"

namespace su55::tool {

// Labels of the values of a list of arguments in value order: "x" for a scalar, "x[1]", "x[2]"
// for the `lengths[k]` values of a vector.
std::vector<std::string> value_labels(std::span<const ArgumentSpec> specs,
                                      const std::vector<std::size_t>& lengths);
// "1 (success)", "not set", ...
std::string status_text(const std::optional<std::int64_t>& status);
// One REAL, or a list when `as_list` or when there is not exactly one value.
Json json_values(const std::vector<double>& values, bool as_list);
Json json_messages(const std::vector<Message>& messages);

// The host's answers, the call type and the starting state of one instance, from the options of
// `call` and `sweep`; throws InputError for a bad option before the library is loaded.
struct PreparedHost {
  double call_type = 0;
  HostState state;
  std::vector<std::size_t> output_lengths;
  std::vector<double> workspace;
  std::vector<double> entry_outputs;  // all output values in order
  // Gives the instance the starting workspace and output variables.
  void start(Instance& instance) const;
};
PreparedHost prepare_host(const HostOptions& options, const ProcedureSpec& spec,
                          const std::vector<InputValue>& inputs);

// The line for a status 4 under --stop-on-error; `where` says where it happened.
std::string stop_text(const ProcedureSpec& spec, const std::string& where);

}  // namespace su55::tool

#endif  // SU55_TOOLS_REPORT_H
