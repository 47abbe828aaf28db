// Throughput with several host threads calling at once, each on its own instance: a procedure
// that prints nothing, one that asks the options handler, and the ramp error message, at 1, 2, 4
// and 8 threads. The print handler counts per thread, so that it adds no shared state of its own;
// what remains shared is the library's. Read items_per_second (calls per second of all threads
// together) against the one-thread figure of the same benchmark.
#include <mutex>
#include <string>

#include "benchmarks.h"
#include "host.h"

namespace su55bench {
namespace {

ThreadCountingPrintHandler thread_counting_handler;

bool bind_thread_counting() {
  if (entries().kv_initialize == nullptr) return false;
  DLLInitializationData record{};
  record.kind = 1;
  record.print_handler = &thread_counting_handler;
  record.options_handler = &options_handler();
  return entries().kv_initialize(&record) == 1;
}

// Failures may be found on any thread; the program's count is kept by one at a time.
void fail_on_thread(benchmark::State& state, const std::string& name, const std::string& why) {
  static std::mutex lock;
  const std::lock_guard guard(lock);
  fail(state, name, why);
}

struct ThreadCase {
  const char* procedure;
  ArgumentList (*arguments)();
  double expected_output;
  std::int64_t expected_status;
  std::uint64_t lines_per_call;
  std::uint64_t messages_per_call;
};

ArgumentList ramp(double pbound) {
  ArgumentList args;
  for (double x : {kRampErrorStart, kRampErrorEnd, pbound, kRampErrorStage}) args.add_input({x});
  args.add_output(1);
  args.set_derivatives(1, 4);
  args.set_call_type(0);
  args.set_status(0);
  return args;
}

// Pstart 1, Pend 2 and Pbound 3: the coefficient (2 - 3) / (1 - 3) = 0.5, no message.
ArgumentList ramp_quiet() {
  return ramp(3.0);
}
ArgumentList ramp_error() {
  return ramp(kRampErrorBound);
}
ArgumentList siminfo() {
  ArgumentList args;
  args.add_output(1);
  args.add_output(1);
  args.set_workspace({0.0, 0.0});
  args.set_derivatives(2, 2);
  args.set_status(0);
  return args;
}

void run(benchmark::State& state, const std::string& name, const ThreadCase& c) {
  su55_procedure* const procedure = entries().procedure(c.procedure);
  if (procedure == nullptr) {
    fail_on_thread(state, name, std::string(c.procedure) + " is not exported");
    return;
  }
  // Every thread's loop starts after this, and the first thread's next statement after the loop
  // runs only once every thread has left its loop.
  if (state.thread_index() == 0 && !bind_thread_counting()) {
    fail_on_thread(state, name, "KVInitialize refused the binding record");
  }
  ArgumentList args = c.arguments();
  args.call(procedure);
  const std::uint64_t lines = ThreadCountingPrintHandler::lines;
  const std::uint64_t messages = ThreadCountingPrintHandler::messages;
  for (auto _ : state) args.call(procedure);
  if (state.thread_index() == 0) bind(true);

  const auto iterations = static_cast<std::uint64_t>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  const std::uint64_t lines_printed = ThreadCountingPrintHandler::lines - lines;
  const std::uint64_t messages_printed = ThreadCountingPrintHandler::messages - messages;
  if (lines_printed != c.lines_per_call * iterations ||
      messages_printed != c.messages_per_call * iterations) {
    fail_on_thread(state, name,
                   "a thread received " + std::to_string(lines_printed) + " lines in " +
                       std::to_string(messages_printed) + " messages over " +
                       std::to_string(iterations) + " calls");
  } else if (args.output(1) != c.expected_output || args.status() != c.expected_status) {
    fail_on_thread(state, name,
                   "output " + std::to_string(args.output(1)) + ", status " +
                       std::to_string(args.status()) + " on a thread");
  }
}

}  // namespace

void register_threads() {
  static const ThreadCase kCases[] = {
      {"SU55IF_KRCALC", ramp_quiet, 0.5, 1, 0, 0},
      {"SU55IF_SIMINFO", siminfo, 0.1, 1, 0, 0},
      {"SU55IF_KRCALC", ramp_error, 1.0, 4, 8, 1},
  };
  static const char* const kNames[] = {"threads/SU55IF_KRCALC/ct:0", "threads/SU55IF_SIMINFO/ct:0",
                                       "threads/SU55IF_KRCALC/ct:0/ramp_error"};
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const std::string name = kNames[i];
    const ThreadCase& c = kCases[i];
    benchmark::RegisterBenchmark(name.c_str(),
                                 [name, &c](benchmark::State& state) { run(state, name, c); })
        ->ThreadRange(1, 8)
        ->UseRealTime();
  }
}

}  // namespace su55bench
