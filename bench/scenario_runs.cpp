// `su55 run` over a long scenario: rows per second to the text table, to CSV and to JSON, for
// the command built beside this program and, when one is given, an earlier build of it, both with
// the library under measurement, in the same run. The scenario is the built-in demo's (its
// instances and columns, as `su55 demo --print-scenario` writes them) over many small steps.
// Each iteration starts the command once and waits for it; its standard output goes to the null
// device, so the figure is the command's own work. Before the timings, "scenario_run/identical"
// runs both commands on the scenario in every format and compares their outputs byte for byte.
//
// Names: "scenario_run/<table|csv|json>/<current|baseline>", "scenario_run/identical".
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "benchmarks.h"

extern char** environ;

namespace su55bench {
namespace {

struct Format {
  const char* name;
  std::vector<std::string> options;
};
const Format kFormats[] = {{"table", {}}, {"csv", {"--csv", "-"}}, {"json", {"--json"}}};

// The command's exit status with `arguments`, its standard output written to `out` ("/dev/null"
// to discard it); -1 when it could not be started or did not exit.
int run(const std::string& command, const std::vector<std::string>& arguments,
        const std::string& out) {
  std::vector<std::string> words{command};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  const int started = posix_spawn(&child, command.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The scratch files of the run, removed when the program ends.
struct Scratch {
  std::filesystem::path folder;
  ~Scratch() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
};
Scratch scratch;

// The demo's scenario with its time replaced by `steps` steps over the same 40 s. Empty when the
// command could not print it.
std::string long_demo(const std::string& command, std::size_t steps) {
  const std::string printed = (scratch.folder / "demo.json").string();
  if (run(command, {"demo", "--print-scenario"}, printed) != 0) return "";
  std::string text = read_all(printed);
  const std::size_t begin = text.find("\"time\": {");
  const std::size_t end = text.find('}', begin);
  if (begin == std::string::npos || end == std::string::npos) return "";
  char time[128];
  std::snprintf(time, sizeof time, "\"time\": {\"start\": 0, \"step\": %.17g, \"steps\": %zu}",
                40.0 / static_cast<double>(steps - 1), steps);
  return text.replace(begin, end + 1 - begin, time);
}

struct RunCase {
  std::string command, library, scenario;
  std::size_t rows = 0;
};

void measure(benchmark::State& state, const RunCase& c, const Format& format,
             const std::string& name) {
  std::vector<std::string> arguments{"run", c.scenario, "--library", c.library};
  arguments.insert(arguments.end(), format.options.begin(), format.options.end());
  for (auto _ : state) {
    const int status = run(c.command, arguments, "/dev/null");
    if (status != 0) {
      fail(state, name, c.command + " ended with exit status " + std::to_string(status));
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(c.rows));
  state.counters["rows"] = static_cast<double>(c.rows);
}

// Both commands' outputs in every format, compared byte for byte.
void identical(benchmark::State& state, const RunCase& current, const RunCase& baseline) {
  const std::string name = "scenario_run/identical";
  double bytes = 0;
  for (auto _ : state) {
    for (const Format& format : kFormats) {
      std::vector<std::string> outputs;
      for (const RunCase* c : {&current, &baseline}) {
        const std::string out = (scratch.folder / (std::string(format.name) + ".out")).string();
        std::vector<std::string> arguments{"run", c->scenario, "--library", c->library};
        arguments.insert(arguments.end(), format.options.begin(), format.options.end());
        if (run(c->command, arguments, out) != 0) {
          fail(state, name, c->command + " failed on the scenario");
          return;
        }
        outputs.push_back(read_all(out));
      }
      if (outputs[0] != outputs[1]) {
        fail(state, name, std::string("the commands' outputs differ (") + format.name + ")");
        return;
      }
      bytes += static_cast<double>(outputs[0].size());
    }
  }
  state.counters["bytes_compared"] = bytes;
}

}  // namespace

void register_scenario_runs(const std::string& command, const std::string& baseline,
                            const std::string& library, std::size_t steps) {
  std::error_code error;
  std::string pattern =
      (std::filesystem::temp_directory_path(error) / "su55-bench-runs-XXXXXX").string();
  if (error || mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "su55_bench: no scratch folder for the scenario runs\n");
    return;
  }
  scratch.folder = pattern;
  const std::string text = long_demo(command, steps);
  const std::string scenario = (scratch.folder / "long-demo.json").string();
  std::ofstream(scenario, std::ios::binary) << text;
  const RunCase current{command, library, scenario, steps};
  const RunCase earlier{baseline, library, scenario, steps};
  for (const Format& format : kFormats) {
    for (const RunCase* c : {&current, &earlier}) {
      if (c->command.empty()) continue;
      const std::string name = std::string("scenario_run/") + format.name + "/" +
                               (c == &current ? "current" : "baseline");
      benchmark::RegisterBenchmark(name.c_str(),
                                   [c = *c, format, name, text](benchmark::State& state) {
                                     if (text.empty())
                                       fail(state, name, "su55 demo --print-scenario failed");
                                     else
                                       measure(state, c, format, name);
                                   })
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  if (!baseline.empty())
    benchmark::RegisterBenchmark(
        "scenario_run/identical",
        [current, earlier](benchmark::State& state) { identical(state, current, earlier); })
        ->Iterations(1)
        ->Repetitions(1)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace su55bench
