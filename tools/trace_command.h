// `su55 trace stats|show TRACE` and `su55 replay [--check] TRACE`: reading a trace that the
// tracing library wrote, and calling every recorded call again against a library.
#ifndef SU55_TOOLS_TRACE_COMMAND_H
#define SU55_TOOLS_TRACE_COMMAND_H

#include <string>

#include <CLI/CLI.hpp>

namespace su55::tool {

struct TraceVerbs {
  CLI::App* trace = nullptr;
  CLI::App* stats = nullptr;
  CLI::App* show = nullptr;
  CLI::App* replay = nullptr;
  std::string file;
  std::string show_file;
  std::string replay_file;
  std::string library;
  bool json = false;
  bool show_json = false;
  bool show_csv = false;
  bool check = false;

  bool parsed() const { return trace->parsed() || replay->parsed(); }
};

// Adds the verbs `trace` (with `stats` and `show`) and `replay` to the command.
void add_trace_verbs(CLI::App& app, TraceVerbs& verbs);
// Runs the one that was named. Exit status: 0 success (replay: every call agrees), 1 a replayed
// call differs, 2 an unreadable trace or another input error.
int run_trace_verbs(const TraceVerbs& verbs, std::string& out);

}  // namespace su55::tool

#endif  // SU55_TOOLS_TRACE_COMMAND_H
