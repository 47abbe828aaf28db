// su55: the stand-in host. It loads the SU55 library at run time, binds its own print and
// options handlers, and calls the exported procedures with the procedure argument list.
//
// Exit status: 0 success, 1 a derivative check failed, 2 a usage or input error (one line on
// standard error says which).
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "errors.h"
#include "su55/version.h"

namespace {

using namespace su55::tool;

void add_library_option(CLI::App& verb, std::string& library) {
  verb.add_option("--library", library,
                  "the shared library to load (default: the one beside this command)");
}

// CLI11's own messages end with advice on a second line; keep the first.
std::string first_line(std::string text) {
  const auto end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  return text;
}

int run(int argc, char** argv) {
  CLI::App app{
      "su55: the stand-in host for the SU55 procedure library. It loads the library, binds its "
      "own print and options handlers and calls the exported procedures as a host does."};
  app.set_version_flag("--version", std::string("su55 ") + SU55_VERSION_STRING);
  app.require_subcommand(1);
  app.fallthrough(false);

  ListOptions list;
  CLI::App* list_verb = app.add_subcommand("list", "describe the procedures (needs no library)");
  list_verb->add_option("name", list.name, "one procedure to describe in full");
  list_verb->add_flag("--json", list.json,
                      "print the catalogue file (share/su55/procedures.json), or one entry of it");

  CallOptions call;
  CLI::App* call_verb = app.add_subcommand(
      "call",
      "call one procedure once and report outputs, status, derivatives, messages and "
      "requests");
  add_library_option(*call_verb, call.library);
  call_verb->add_option("name", call.name, "the procedure, e.g. SU55IF_KRCALC or KRCALC")
      ->required();
  call_verb->add_option("inputs", call.inputs,
                        "the input arguments in order: a number, comma-separated numbers for a "
                        "vector, a text for a text input");
  call_verb->add_option("--call-type,-c", call.call_type,
                        "0 values, 1 initialise, 3 derivatives, 4 values then derivatives "
                        "(any REAL; default 0)");
  call_verb->add_option("--answer,-a", call.answers,
                        "answer an options request: CODE=KIND:VALUE, CODE=KIND or CODE=refuse "
                        "(repeatable)");
  call_verb->add_option("--workspace,-w", call.workspace,
                        "starting workspace, comma-separated (default zeros)");
  call_verb->add_option("--outputs-on-entry", call.entry_outputs,
                        "the output variables' values on entry, comma-separated (default zeros)");
  call_verb->add_option("--time", call.time, "answer to request 31 (default 0)");
  call_verb->add_option("--step", call.step, "answer to request 32 (default 0)");
  call_verb->add_option("--run-mode", call.run_mode, "answer to request 18 (default 0)");
  call_verb->add_option("--reset", call.reset, "answer to request 35 (default 0)");
  call_verb->add_flag("--no-options-handler", call.no_options_handler,
                      "bind no options handler: the library refuses every request");
  call_verb->add_flag("--json", call.json, "machine-readable output");

  RunOptions run_options;
  CLI::App* run_verb =
      app.add_subcommand("run", "run a scenario file: procedure instances called over time");
  add_library_option(*run_verb, run_options.library);
  run_verb->add_option("scenario", run_options.scenario_file, "the scenario (JSON)")->required();
  run_verb->add_option("--csv", run_options.csv_file, "also write the table as CSV to this file");
  run_verb->add_flag("--json", run_options.json, "machine-readable output");

  RunOptions demo_options;
  CLI::App* demo_verb = app.add_subcommand(
      "demo", "run the built-in scenario: one packed-bed column through a pressure-swing cycle");
  add_library_option(*demo_verb, demo_options.library);
  demo_verb->add_option("--csv", demo_options.csv_file, "also write the table as CSV to this file");
  demo_verb->add_flag("--json", demo_options.json, "machine-readable output");
  demo_verb->add_flag("--print-scenario", demo_options.print_scenario,
                      "write the built-in scenario as a scenario file to standard output");

  CheckOptions check;
  CLI::App* check_verb = app.add_subcommand(
      "check", "compare the derivatives of call type 3 with central differences of call type 0");
  add_library_option(*check_verb, check.library);
  check_verb->add_option("names", check.names,
                         "procedures to check (default: every one that "
                         "writes derivatives)");
  check_verb->add_option("--point,-p", check.points,
                         "a point to check, the inputs as for `call` in one argument, e.g. "
                         "\"1 2 3 7\" (repeatable; needs exactly one procedure)");

  // The verb the arguments name, for the advice after an error.
  std::string verb;
  for (int i = 1; i < argc && verb.empty(); ++i) {
    const std::string word = argv[i];
    if (word.empty() || word[0] == '-') continue;
    for (const CLI::App* v : {list_verb, call_verb, run_verb, demo_verb, check_verb})
      if (v->get_name() == word) verb = word;
    if (verb.empty()) {
      std::cerr << "su55: error: unknown verb '" << word
                << "' (list, call, run, demo or check; see su55 --help)\n";
      return kExitUsage;
    }
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "su55: error: " << first_line(e.what()) << " (see su55 "
              << (verb.empty() ? "" : verb + " ") << "--help)\n";
    return kExitUsage;
  }

  std::string out;
  int status = kExitSuccess;
  if (list_verb->parsed()) status = run_list(list, out);
  if (call_verb->parsed()) status = run_call(call, out);
  if (run_verb->parsed()) status = run_scenario_file(run_options, out);
  if (demo_verb->parsed()) status = run_demo(demo_options, out);
  if (check_verb->parsed()) status = run_check(check, out);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const InputError& e) {
    std::fflush(stdout);
    std::cerr << "su55: error: " << e.what() << "\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "su55: error: " << e.what() << "\n";
    return kExitUsage;
  }
}
