// The verbs of the su55 command. Each builds its whole output before any of it is printed, so a
// bad input never leaves half a report behind; each returns the exit status.
#ifndef SU55_TOOLS_COMMANDS_H
#define SU55_TOOLS_COMMANDS_H

#include <string>
#include <vector>

namespace su55::tool {

struct ListOptions {
  std::string name;   // empty: the overview of every procedure
  bool json = false;  // the catalogue file (or one procedure's entry in it) instead of tables
};

struct CallOptions {
  std::string library;
  std::string name;
  std::vector<std::string> inputs;
  double call_type = 0;
  std::vector<std::string> answers;
  std::string workspace;      // comma-separated starting workspace, empty for zeros
  std::string entry_outputs;  // comma-separated output values on entry, empty for zeros
  double time = 0, step = 0, run_mode = 0, reset = 0;
  bool no_options_handler = false;
  bool json = false;
};

struct RunOptions {
  std::string library;
  std::string scenario_file;  // for `run`
  std::string csv_file;
  bool json = false;
  bool print_scenario = false;  // for `demo`
};

struct CheckOptions {
  std::string library;
  std::vector<std::string> names;
  std::vector<std::string> points;
};

int run_list(const ListOptions& options, std::string& out);
int run_call(const CallOptions& options, std::string& out);
int run_scenario_file(const RunOptions& options, std::string& out);
int run_demo(const RunOptions& options, std::string& out);
int run_check(const CheckOptions& options, std::string& out);

// The built-in pressure-swing cycle scenario, as JSON text.
const char* demo_scenario_text();

}  // namespace su55::tool

#endif  // SU55_TOOLS_COMMANDS_H
