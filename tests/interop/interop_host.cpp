/*
 * Plays the host for a dynamically loaded library: binds handlers to it, calls one exported
 * procedure and compares what the call leaves behind with a table case. The library is loaded
 * once, on first use, and shared by later cases. Print and options handlers append to one journal,
 * so the order of events across them is checked too. Handlers must be bound before the call and
 * unbound before they go out of scope.
 */
#include "interop_host.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <span>

namespace su55::interop {

// Fields an event kind does not use get a fixed value here and in End, so events built from the
// same data hold the same fields.
Event Line(std::string text) {
  return {Event::Kind::kLine, std::move(text), 0};
}
Event End(std::int32_t code) {
  return {Event::Kind::kEnd, {}, code};
}
Event Request(std::string handler, std::int32_t code) {
  return {Event::Kind::kRequest, std::move(handler), code};
}

void PrintTo(const Event& event, std::ostream* os) {
  switch (event.kind) {
    case Event::Kind::kLine:
      *os << "Line(\"" << event.text << "\")";
      break;
    case Event::Kind::kEnd:
      *os << "End(" << event.code << ")";
      break;
    case Event::Kind::kRequest:
      *os << "Request(" << event.text << ", " << event.code << ")";
      break;
  }
}

std::int32_t HostPrintHandler::PrintLine(const char* line) {
  journal_.push_back(Line(line));
  return 0;
}

std::int32_t HostPrintHandler::EndMessage(std::int32_t code) {
  journal_.push_back(End(code));
  return 0;
}

std::int32_t HostOptionsHandler::Request(std::int32_t code, std::int32_t* int_result,
                                         double* real_result, const char** text_result) {
  // Journalled before the lookup, so unanswered requests show up as well. The qualification is
  // needed because the member Request hides the free function.
  journal_.push_back(interop::Request(name_, code));
  // Checked before an answer overwrites the cells. One bad request clears the flag, and later good
  // ones do not restore it.
  if (*int_result != 0 || *text_result != nullptr) presets_seen_ = false;
  const auto it = answers_.find(code);
  if (it == answers_.end()) return -1;
  if (it->second.integer) *int_result = *it->second.integer;
  if (it->second.real) *real_result = *it->second.real;
  return it->second.kind;
}

namespace {

struct LoadResult {
  Library library;
  std::string error;
};

LoadResult& Load() {
  // Runs once and remembers a failure as well as a success, so loading is not retried. The result
  // is never deleted, which keeps the procedure addresses usable until the process ends.
  static LoadResult* result = [] {
    auto* r = new LoadResult;
    Library& lib = r->library;
    if (!lib.module.loaded()) {
      r->error = std::string("cannot load ") + SU55_LIBRARY_FILE_NAME + ": " + lib.module.error();
      return r;
    }
    lib.kv_initialize =
        reinterpret_cast<decltype(&KVInitialize)>(lib.module.address("KVInitialize"));
    lib.initialization_data = reinterpret_cast<decltype(&GetDLLInitializationData)>(
        lib.module.address("GetDLLInitializationData"));
    lib.register_dummy = reinterpret_cast<decltype(&RegisterDummyOptionsHandler)>(
        lib.module.address("RegisterDummyOptionsHandler"));
    if (!lib.kv_initialize || !lib.initialization_data || !lib.register_dummy) {
      r->error = "a binding function is not exported";
      return r;
    }
    // Copied before Bind can call kv_initialize, so the snapshot shows the record as it was at
    // load.
    std::memcpy(lib.record_at_load.data(), lib.initialization_data(), lib.record_at_load.size());
    return r;
  }();
  return *result;
}

bool SameValue(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (a == b) return true;
  // The tolerance is relative to the expected value: about 8.9e-16 for 1.0, and none for an
  // expected 0, which only a zero matches.
  return std::fabs(a - b) <= 4 * std::numeric_limits<double>::epsilon() * std::fabs(b);
}

void ExpectValues(const char* what, std::span<const double> actual,
                  const std::vector<double>& expected) {
  // Guards the indexing below. A mismatch leaves only this function, so RunCase goes on to its
  // other checks.
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_PRED2(SameValue, actual[i], expected[i]) << what << " element " << i + 1;
  }
}

}  // namespace

su55_procedure* Library::procedure(const char* name) const {
  return reinterpret_cast<su55_procedure*>(module.address(name));
}

const Library* library() {
  LoadResult& r = Load();
  return r.error.empty() ? &r.library : nullptr;
}

std::string library_error() {
  return Load().error;
}

void Bind(PrintHandler* print, QRVOptionsHandler* options) {
  DLLInitializationData record{1, 0, print, options, nullptr};
  ASSERT_EQ(library()->kv_initialize(&record), 1);
}

std::string CaseName(const ::testing::TestParamInfo<ProcedureCase>& info) {
  return info.param.name;
}

void PrintTo(const ProcedureCase& c, std::ostream* os) {
  *os << c.procedure;
}

void RunCase(const ProcedureCase& c) {
  const Library* lib = library();
  ASSERT_NE(lib, nullptr) << library_error();
  su55_procedure* procedure = lib->procedure(c.procedure);
  ASSERT_NE(procedure, nullptr) << c.procedure << " is not exported";

  Journal journal;
  HostPrintHandler printer(journal);
  HostOptionsHandler host("host", journal);
  HostOptionsHandler dummy("dummy", journal);
  host.set_answers(c.answers);
  Bind(c.print_bound ? &printer : nullptr, c.options_bound ? &host : nullptr);
  if (c.dummy) {
    dummy.set_answers(*c.dummy);
    // Must follow Bind, because the expected return depends on it: 0 with an options handler
    // bound, 1 without.
    EXPECT_EQ(lib->register_dummy(&dummy), c.options_bound ? 0 : 1);
  }

  testing::ArgumentList args;
  for (const std::vector<double>& values : c.inputs) args.input(values);
  for (Integer size : c.outputs) args.output(size);
  if (c.rows != 0 || c.columns != 0) args.derivatives(c.rows, c.columns);
  if (!c.workspace.empty()) args.workspace(c.workspace);
  if (c.zero_based) args.zero_based();
  args.call_type(c.call_type);

  ::testing::internal::CaptureStdout();
  args.call(procedure);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The printer and host are locals, so they are unbound before this function ends. The ASSERT
  // checks that can return early stand before the first Bind; one placed in between would skip
  // this step.
  Bind(nullptr, nullptr);

  std::vector<double> outputs;
  for (std::size_t k = 1; k <= c.outputs.size(); ++k) {
    for (double v : args.outputs(static_cast<int>(k))) outputs.push_back(v);
  }
  ExpectValues("outputs", outputs, c.expect_outputs);
  if (c.rows != 0 || c.columns != 0) {
    ExpectValues("derivatives", args.derivative_elements(), c.expect_derivatives);
  }
  // Compared only when the case lists expected contents; an empty list means no check, not an
  // empty workspace.
  if (!c.expect_workspace.empty()) ExpectValues("workspace", args.workspace(), c.expect_workspace);
  EXPECT_EQ(args.status(), c.expect_status);
  EXPECT_EQ(journal, c.expect_events);
  EXPECT_EQ(out, c.expect_stdout);
  EXPECT_TRUE(args.guards_intact());
  EXPECT_TRUE(host.presets_seen() && dummy.presets_seen())
      << "a request arrived without the integer cell preset to 0 and the text to null";
}

}  // namespace su55::interop
