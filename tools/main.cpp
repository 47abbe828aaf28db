// su55: the stand-in host. It loads the SU55 library at run time, binds its own print and
// options handlers, and calls the exported procedures with the procedure argument list.
//
// Exit status: 0 success, 1 a derivative check failed, 2 a usage, input, read or write error,
// 3 a procedure set status 4 under --stop-on-error. Every failure is one line on standard error.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <set>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "catalogue_types.h"
#include "commands.h"
#include "errors.h"
#include "host.h"
#include "output.h"
#include "su55/version.h"
#include "trace_command.h"

namespace {

using namespace su55::tool;

// "-inf" and "-nan" are values, but the option parser would take them for options; they pass
// through it with a leading blank, which is taken off again afterwards.
bool is_negative_word(const std::string& word) {
  // Lower-cases ASCII letters by hand, so the locale has no say, and compares the whole word:
  // "-INF" and "-NaN" match, "-info" does not.
  std::string lower = word;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower == "-inf" || lower == "-infinity" || lower == "-nan";
}

// Takes the blank off only when the rest is one of those words, so a text input that begins with a
// blank of its own stays as typed: " -inf" becomes "-inf", " abc" is left alone.
void restore(std::string& value) {
  if (value.size() > 1 && value[0] == ' ' && is_negative_word(value.substr(1))) value.erase(0, 1);
}
void restore(std::vector<std::string>& values) {
  for (std::string& v : values) restore(v);
}

void add_library_option(CLI::App& verb, std::string& library) {
  verb.add_option("--library", library, library_search_text());
}

// The help text of an option that answers one options request, naming the request's code.
std::string answer_help(su55::catalogue::RequestCode code) {
  return "answer to request " + std::to_string(static_cast<int>(code)) + " (default 0)";
}

// The options that call and sweep share. Each is bound by reference to a field of `host`, so the
// caller's struct must still be there when the arguments are parsed. A new text option that may be
// given "-inf" also belongs in restore(HostOptions&) below, or its value keeps the leading blank.
void add_host_options(CLI::App& verb, HostOptions& host) {
  using su55::catalogue::RequestCode;
  add_library_option(verb, host.library);
  verb.add_option("--call-type,-c", host.call_type,
                  "0 values, 1 initialise, 3 derivatives, 4 values then derivatives "
                  "(any REAL; default 0)");
  // The answers are a vector, and CLI11 lets a vector option take all the plain words that follow
  // it. Limiting it to one word keeps `-a CODE=refuse KRCALC 1` from swallowing the procedure name
  // and its input.
  verb.add_option("--answer,-a", host.answers,
                  "answer an options request: CODE=KIND:VALUE, CODE=KIND or CODE=refuse "
                  "(one per option; repeatable)")
      ->allow_extra_args(false);
  verb.add_option("--workspace,-w", host.workspace,
                  "starting workspace, comma-separated (default zeros)");
  verb.add_option("--outputs-on-entry", host.entry_outputs,
                  "the output variables' values on entry, comma-separated (default zeros)");
  verb.add_option("--time", host.time, answer_help(RequestCode::kCurrentTime));
  verb.add_option("--step", host.step, answer_help(RequestCode::kCommunicationInterval));
  verb.add_option("--run-mode", host.run_mode, answer_help(RequestCode::kRunMode));
  verb.add_option("--reset", host.reset, answer_help(RequestCode::kReset));
  verb.add_flag("--no-options-handler", host.no_options_handler,
                "bind no options handler: the library refuses every request");
  verb.add_flag("--stop-on-error", host.stop_on_error,
                "end with exit status 3 when the procedure sets status 4");
}

void restore(HostOptions& host) {
  for (std::string* s : {&host.call_type, &host.workspace, &host.entry_outputs, &host.time,
                         &host.step, &host.run_mode, &host.reset})
    restore(*s);
  restore(host.answers);
}

// CLI11's own messages end with advice on a second line; keep the first.
std::string first_line(std::string text) {
  const auto end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  return text;
}

constexpr const char* kCsvHelp =
    "also write the table as CSV to this file; - writes CSV on standard output instead of the "
    "table. A file is written whole or not at all (beside it under a temporary name, then "
    "renamed); through a link, the file the link names is written; a device or pipe is written "
    "in place; a file that is also the command's standard output is refused";

int fail(const std::string& line) {
  std::cerr << "su55: error: " << one_line(line) << "\n";
  return kExitUsage;
}

// Works in stages that depend on their order: declare the verbs and options, find the verb in the
// raw words, parse, refuse what is left over, take off the added blanks, run the verb, write the
// report. Errors in the arguments return through fail; failures inside a command arrive as
// exceptions, which go on to main, except StatusStop.
int run(int argc, char** argv) {
  CLI::App app{
      "su55: the stand-in host for the SU55 procedure library. It loads the library, binds its "
      "own print and options handlers and calls the exported procedures as a host does. Exit "
      "status: 0 success, 1 a derivative check found a mismatch, 2 a usage, input, read or "
      "write error (one line on standard error), 3 a procedure set status 4 under "
      "--stop-on-error.",
      "su55"};
  // Options are written with - and -- on every platform, so that a path such as /srv/s.json is
  // an argument under Windows too. Verbs made from `app` take the setting over; every verb is
  // set again before parsing, whoever added it.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version,-V", std::string("su55 ") + SU55_VERSION_STRING);
  // A word that a verb does not know stays with that verb instead of going up to `app`. Extras are
  // collected rather than thrown, here and for the verbs below, so that the error can be worded
  // further down with the verb's name in it.
  app.fallthrough(false);
  app.allow_extras();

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
  call_verb->add_option("name", call.name, "the procedure, e.g. SU55IF_KRCALC or KRCALC")
      ->required();
  call_verb->add_option("inputs", call.inputs,
                        "the input arguments in order: a number, comma-separated numbers for a "
                        "vector, a text for a text input");
  add_host_options(*call_verb, call.host);
  call_verb->add_flag("--json", call.json, "machine-readable output");

  RunOptions run_options;
  std::string run_csv;
  CLI::App* run_verb =
      app.add_subcommand("run", "run a scenario file: procedure instances called over time");
  add_library_option(*run_verb, run_options.library);
  run_verb
      ->add_option("scenario", run_options.scenario_file,
                   "the scenario (JSON); - reads standard input")
      ->required();
  CLI::Option* run_csv_option = run_verb->add_option("--csv", run_csv, kCsvHelp);
  CLI::Option* run_json_option =
      run_verb->add_flag("--json", run_options.json, "machine-readable output");
  CLI::Option* run_stop_option =
      run_verb->add_flag("--stop-on-error", run_options.stop_on_error,
                         "end the run after the step in which a procedure sets status 4, with "
                         "exit status 3");
  // A check calls nothing and has no results to write, so it is refused together with --csv,
  // --json or --stop-on-error. The clash comes out of app.parse as a ParseError and ends with the
  // usage status.
  run_verb
      ->add_flag("--check", run_options.check_only,
                 "read and plan the scenario and report it, without loading the library or "
                 "calling a procedure: exit status 0, or 2 with the first error")
      ->excludes(run_csv_option)
      ->excludes(run_json_option)
      ->excludes(run_stop_option);

  SweepOptions sweep;
  std::string sweep_csv;
  CLI::App* sweep_verb = app.add_subcommand(
      "sweep",
      "call one procedure over a range of one input, the others fixed: outputs, status and "
      "derivatives per point");
  sweep_verb->add_option("name", sweep.name, "the procedure")->required();
  sweep_verb->add_option("inputs", sweep.inputs,
                         "the input arguments as for call, one of them a range FROM:TO");
  sweep_verb->add_option("--points,-n", sweep.points, "number of points (default 11)");
  sweep_verb->add_flag("--log", sweep.logarithmic,
                       "space the points logarithmically (both ends above 0)");
  add_host_options(*sweep_verb, sweep.host);
  CLI::Option* sweep_csv_option = sweep_verb->add_option("--csv", sweep_csv, kCsvHelp);
  sweep_verb->add_flag("--json", sweep.json, "machine-readable output");

  RunOptions demo_options;
  std::string demo_csv;
  CLI::App* demo_verb = app.add_subcommand(
      "demo", "run the built-in scenario: one packed-bed column through a pressure-swing cycle");
  add_library_option(*demo_verb, demo_options.library);
  CLI::Option* demo_csv_option = demo_verb->add_option("--csv", demo_csv, kCsvHelp);
  demo_verb->add_flag("--json", demo_options.json, "machine-readable output");
  demo_verb->add_flag("--print-scenario", demo_options.print_scenario,
                      "write the built-in scenario as a scenario file to standard output");
  demo_verb->add_flag("--stop-on-error", demo_options.stop_on_error,
                      "end the run after the step in which a procedure sets status 4, with "
                      "exit status 3");

  CheckOptions check;
  CLI::App* check_verb = app.add_subcommand(
      "check", "compare the derivatives of call type 3 with central differences of call type 0");
  add_library_option(*check_verb, check.library);
  check_verb->add_option("names", check.names,
                         "procedures to check (default: every one that "
                         "writes derivatives)");
  // One word per -p, for the same reason as with --answer: in `check -p "1 2 3 7" KRCALC` the name
  // must stay a name and not become a second point.
  check_verb
      ->add_option("--point,-p", check.points,
                   "a point to check, the inputs as for `call` in one argument, e.g. "
                   "\"1 2 3 7\" (one per option; repeatable; needs exactly one procedure)")
      ->allow_extra_args(false);
  check_verb->add_flag("--json", check.json, "machine-readable output");

  TraceVerbs trace_verbs;
  add_trace_verbs(app, trace_verbs);

  // This list decides what counts as a verb: the search of the raw words, the check for leftovers
  // and the test that a verb was given all walk it. A subcommand added to `app` but not here would
  // be refused as unknown.
  const std::vector<CLI::App*> verbs{list_verb, call_verb,  run_verb,          sweep_verb,
                                     demo_verb, check_verb, trace_verbs.trace, trace_verbs.replay};
  for (CLI::App* v : verbs) v->allow_extras();
  // The verbs by name, for the errors that list them: "list, call, ... or replay".
  std::string verb_names;
  for (std::size_t i = 0; i < verbs.size(); ++i) {
    verb_names += i == 0 ? "" : i + 1 == verbs.size() ? " or " : ", ";
    verb_names += verbs[i]->get_name();
  }
  // Given a filter, CLI11 returns every subcommand that the filter accepts, parsed or not. Without
  // one it returns only the parsed ones, and at this point there are none.
  for (CLI::App* v : app.get_subcommands([](const CLI::App*) { return true; }))
    v->allow_windows_style_options(false);

  // The verb the arguments name, for the advice after an error.
  std::string verb;
  for (int i = 1; i < argc && verb.empty(); ++i) {
    const std::string word = argv[i];
    // Options are skipped, so the first plain word has to be the verb. That holds because the
    // options of `app` itself, help and version, take no value that could stand before it. A wrong
    // word is refused here, before the parser sees it.
    if (word.empty() || word[0] == '-') continue;
    for (const CLI::App* v : verbs)
      if (v->get_name() == word) verb = word;
    if (verb.empty())
      return fail("unknown verb '" + word + "' (" + verb_names + "; see su55 --help)");
  }
  const std::string advice = " (see su55 " + (verb.empty() ? "" : verb + " ") + "--help)";

  std::vector<std::string> args;
  // This form of parse takes the words from the back, so they are stored last first: `su55 call
  // KRCALC 5` becomes 5, KRCALC, call. The loop stops above 0 to leave out the program's name.
  for (int i = argc - 1; i > 0; --i) {
    std::string a = argv[i];
    if (is_negative_word(a)) a = " " + a;
    args.push_back(std::move(a));
  }
  // The three CallFor types derive from ParseError, so they must be caught before it; otherwise a
  // request for help would be reported as an error. For them app.exit prints the text and returns
  // 0.
  try {
    app.parse(args);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return fail(first_line(e.what()) + advice);
  }
  // Anything left over is named, option or not.
  for (const CLI::App* v : verbs) {
    if (!v->parsed() || v->remaining().empty()) continue;
    const std::string first = v->remaining().front();
    return fail((first.starts_with("-") ? "unknown option '" : "unexpected argument '") + first +
                "' for su55 " + v->get_name() + advice);
  }
  // What came before the verb stays with `app`: in `su55 --foo list` the search above finds list,
  // and --foo is named here.
  if (!app.remaining().empty()) {
    const std::string first = app.remaining().front();
    return fail((first.starts_with("-") ? "unknown option '" : "unexpected argument '") + first +
                "'" + advice);
  }
  // This is where a bare `su55` ends. Leftovers are looked at first, so a lone unknown option is
  // reported by name and not as a missing verb.
  if (std::none_of(verbs.begin(), verbs.end(), [](const CLI::App* v) { return v->parsed(); }))
    return fail("a verb is needed: " + verb_names + " (see su55 --help)");

  restore(call.inputs);
  restore(call.host);
  restore(sweep.inputs);
  restore(sweep.host);
  restore(check.points);
  restore(run_options.scenario_file);
  // The file name is parsed into a text of its own and handed over only if the option was given.
  // The count decides, because the text alone could not tell `--csv ""` from no --csv.
  if (run_csv_option->count() > 0) run_options.csv_file = run_csv;
  if (demo_csv_option->count() > 0) demo_options.csv_file = demo_csv;
  if (sweep_csv_option->count() > 0) sweep.csv_file = sweep_csv;

  std::string out;
  int status = kExitSuccess;
  try {
    // Sweep and demo are not handed `out` and leave it empty, and writing an empty text below does
    // nothing. The other verbs can put their report in it, to be written once they are done.
    if (list_verb->parsed()) status = run_list(list, out);
    if (call_verb->parsed()) status = run_call(call, out);
    if (run_verb->parsed()) status = run_scenario_file(run_options, out);
    if (sweep_verb->parsed()) status = run_sweep(sweep);
    if (demo_verb->parsed()) status = run_demo(demo_options);
    if (check_verb->parsed()) status = run_check(check, out);
    if (trace_verbs.parsed()) status = run_trace_verbs(trace_verbs, out);
  } catch (const StatusStop& e) {
    // The report is complete; it is written, and then the reason for the exit status.
    standard_output().write(out);
    // A failed write or close throws from here to main, and the exit status is then 2 instead of
    // 3, with the write error as the line on standard error.
    close_standard_output();
    std::cerr << "su55: " << e.what() << "\n";
    return kExitStatusError;
  }
  standard_output().write(out);
  // Buffered text may fail only when it is flushed, for example on a full disk. Closing before the
  // return brings that failure out as an exception, so a report that was lost does not end with a
  // success status.
  close_standard_output();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // A file past the process's size limit, and standard output whose reader has gone, are failed
  // writes ("File too large", "Broken pipe") that the command reports, not signals that end it
  // without a word and leave a temporary file behind.
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
  try {
    return run(argc, argv);
  } catch (const InputError& e) {
    return fail(e.what());
  } catch (const std::bad_alloc&) {
    // Caught before std::exception, its base, to give plain words in place of the standard
    // library's own text.
    return fail("out of memory");
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
