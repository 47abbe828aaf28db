// The verbs of the su55 command; each returns the exit status. `list`, `call` and `check` build
// their report and hand it back whole, so a bad input never leaves half a report behind. `run`,
// `demo` and `sweep` check all of their input first and then write their rows as they make them.
#ifndef SU55_TOOLS_COMMANDS_H
#define SU55_TOOLS_COMMANDS_H

#include <optional>
#include <string>
#include <vector>

namespace su55::tool {

struct ListOptions {
  std::string name;   // empty: the overview of every procedure
  bool json = false;  // the catalogue file (or one procedure's entry in it) instead of tables
};

// What the stand-in host is told for one call: the options that `call` and `sweep` share.
struct HostOptions {
  std::string library;
  std::string call_type = "0";
  std::vector<std::string> answers;
  std::string workspace;      // comma-separated starting workspace, empty for zeros
  std::string entry_outputs;  // comma-separated output values on entry, empty for zeros
  std::string time = "0", step = "0", run_mode = "0", reset = "0";
  bool no_options_handler = false;
  bool stop_on_error = false;  // a status 4 ends the command with exit status 3
};

struct CallOptions {
  HostOptions host;
  std::string name;
  std::vector<std::string> inputs;
  bool json = false;
};

struct RunOptions {
  std::string library;
  std::string scenario_file;            // for `run`; "-" is standard input
  std::optional<std::string> csv_file;  // "-" is standard output
  bool json = false;
  bool print_scenario = false;  // for `demo`
  bool stop_on_error = false;
  bool check_only = false;  // for `run`: read and plan the scenario, load and call nothing
};

struct SweepOptions {
  HostOptions host;
  std::string name;
  std::vector<std::string> inputs;  // one of them a range FROM:TO
  std::string points = "11";
  bool logarithmic = false;
  std::optional<std::string> csv_file;
  bool json = false;
};

struct CheckOptions {
  std::string library;
  std::vector<std::string> names;
  std::vector<std::string> points;
  bool json = false;
};

int run_list(const ListOptions& options, std::string& out);
int run_call(const CallOptions& options, std::string& out);
// With `check_only`, the scenario is read and planned and a one-line summary goes to `out`.
int run_scenario_file(const RunOptions& options, std::string& out);
int run_demo(const RunOptions& options);
int run_sweep(const SweepOptions& options);
int run_check(const CheckOptions& options, std::string& out);

// The built-in pressure-swing cycle scenario, as JSON text.
const char* demo_scenario_text();

}  // namespace su55::tool

#endif  // SU55_TOOLS_COMMANDS_H
