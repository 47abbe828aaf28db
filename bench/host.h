// The benchmark's side of the host: the library loaded at run time, its resolved entries, the
// handler objects it binds, and an argument list laid out as a host lays one out.
#ifndef SU55_BENCH_HOST_H
#define SU55_BENCH_HOST_H

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "su55/host_binding.h"
#include "su55/procedure_args.h"

namespace su55bench {

// A shared library opened with dlopen; it stays loaded until the program ends.
class SharedLibrary {
 public:
  // Opens `path`; on failure `error()` says why and every lookup gives null.
  explicit SharedLibrary(const std::string& path);
  bool loaded() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }
  void* symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
  std::string error_;
};

// Every entry the benchmarks call, resolved by name. A name the library does not export is null.
struct Entries {
  su55_procedure* bare = nullptr;
  // The earlier prototype's design of the spline lookup (bench/prototype_spline.cpp).
  su55_procedure* prototype_spline = nullptr;
  // One per catalogue row, in the catalogue's order.
  std::vector<su55_procedure*> procedures;
  std::int32_t (*kv_initialize)(DLLInitializationData*) = nullptr;
  DLLInitializationData* (*get_initialization_data)() = nullptr;
  std::int32_t (*register_dummy_options_handler)(QRVOptionsHandler*) = nullptr;

  su55_procedure* procedure(std::string_view name) const;
};

// The entries resolved once by main(); the benchmarks read them.
Entries& entries();

// Where a counting print handler keeps its counts: in the handler object, or one pair per thread
// (so that threads calling one shared handler add no shared state of their own).
struct MemberCounts {
  std::uint64_t lines = 0;
  std::uint64_t messages = 0;
};
struct ThreadCounts {
  static inline thread_local std::uint64_t lines = 0;
  static inline thread_local std::uint64_t messages = 0;
};

// A print handler that only counts what it receives, in the storage `Counts` gives.
template <class Counts>
class BasicCountingPrintHandler final : public PrintHandler, public Counts {
 public:
  std::int32_t PrintLine(const char*) override {
    ++this->lines;
    return 0;
  }
  std::int32_t EndMessage(std::int32_t) override {
    ++this->messages;
    return 0;
  }
};

using CountingPrintHandler = BasicCountingPrintHandler<MemberCounts>;
using ThreadCountingPrintHandler = BasicCountingPrintHandler<ThreadCounts>;

// An options handler standing in for a running simulation: the run mode request answers 2 and
// the reset flag 0 (no reset), both as integer answers; the current time and the communication
// interval answer with real values; other requests are not served.
class SimulationOptionsHandler final : public QRVOptionsHandler {
 public:
  std::int32_t Request(std::int32_t code, std::int32_t* int_result, double* real_result,
                       const char** text_result) override;
  double time = 12.5;          // real result of the current time request
  double communication = 0.1;  // real result of the communication interval request
};

CountingPrintHandler& print_handler();
SimulationOptionsHandler& options_handler();

// Binds the counting print handler and, when `with_options` is set, the simulation's options
// handler, through the library's KVInitialize. Returns whether the library accepted the record.
bool bind(bool with_options);

// A procedure argument list as a host lays one out: arguments are appended in order, each input
// and output argument one run of values at its own offset.
class ArgumentList {
 public:
  // Offsets counted from 1 for the SU55IF_ procedures, from 0 for PESTHTC and PESTHW.
  explicit ArgumentList(std::int64_t origin = 1) : origin_(origin) {}

  void add_input(std::initializer_list<double> values) { add_input(std::span(values)); }
  void add_input(std::span<const double> values);
  // A text input of `length` characters (a multiple of 8), blank-padded.
  void add_text_input(std::string_view text, std::size_t length = 40);
  void add_output(std::int64_t count, double initial = 0.0);
  void set_workspace(std::vector<double> values);
  void set_derivatives(std::int64_t rows, std::int64_t columns);
  void set_call_type(double call_type) { call_type_ = call_type; }

  void call(su55_procedure* procedure) {
    procedure(inputs_.data(), input_sizes_.data(), outputs_.data(), output_sizes_.data(),
              input_offsets_.data(), output_offsets_.data(), &status_, &reserved_,
              workspace_.data(), &workspace_size_, derivatives_.data(), &derivative_rows_,
              &derivative_columns_, &call_type_);
  }

  // Value v (from 1) of output argument k (from 1), and derivative element (i, j) (from 1).
  double output(int k, std::int64_t v = 1) const;
  double derivative(std::int64_t i, std::int64_t j) const;
  double workspace(std::int64_t slot) const { return workspace_.at(slot - 1); }
  std::int64_t status() const { return status_; }
  void set_status(std::int64_t status) { status_ = status; }
  double* input_values(int k);

 private:
  std::int64_t origin_;
  std::vector<double> inputs_;
  std::vector<std::int64_t> input_sizes_, input_offsets_;
  std::vector<double> outputs_;
  std::vector<std::int64_t> output_sizes_, output_offsets_;
  std::int64_t status_ = 0;
  std::int64_t reserved_ = 0;
  std::vector<double> workspace_ = std::vector<double>(1, 0.0);
  std::int64_t workspace_size_ = 1;
  std::vector<double> derivatives_ = std::vector<double>(1, 0.0);
  std::int64_t derivative_rows_ = 1;
  std::int64_t derivative_columns_ = 1;
  double call_type_ = 0.0;
};

// Keeps the compiler from dropping or folding a computation whose result is `value`, without
// the register constraint that misbehaves for doubles in some benchmark library versions.
template <class T>
inline void keep(T& value) {
  asm volatile("" : "+m"(value) : : "memory");
}

}  // namespace su55bench

#endif  // SU55_BENCH_HOST_H
