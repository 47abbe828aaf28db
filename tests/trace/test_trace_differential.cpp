// The tracing library reads exactly what the plain procedure reads: a table over every procedure
// and call type, each call made with arrays of the least size the catalogue's rules allow, null
// for every argument the procedure does not read (workspace_size always; the eighth argument but
// for the limiter's; status, workspace, derivative arguments, size arrays and the call type where
// the row has none), and the dimensions a procedure ignores huge (the spline's and the limiter's
// derivative_columns). Made through the plain library and through the tracing one with a trace
// open, every call gives the same results bit for bit, and under the address sanitizer neither
// reads outside the arrays; every call the trace holds is one its reader can replay.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "call_cells.h"
#include "procedure_catalogue.h"
#include "su55/host_binding.h"
#include "su55/procedure_args.h"
#include "trace_reader.h"

namespace {

namespace cat = su55::catalogue;

class Lines final : public PrintHandler {
 public:
  std::int32_t PrintLine(const char* line) override {
    seen.emplace_back(line);
    return 0;
  }
  std::int32_t EndMessage(std::int32_t code) override {
    seen.push_back("end " + std::to_string(code));
    return 0;
  }
  std::vector<std::string> seen;
};

class Answers final : public QRVOptionsHandler {
 public:
  std::int32_t Request(std::int32_t code, std::int32_t* integer, double* real,
                       const char**) override {
    *real = code == 31 ? 2.5 : 0.5;
    *integer = 1;
    return 2;
  }
};

struct Loaded {
  void* handle = nullptr;
  Lines lines;
  Answers answers;
  su55_procedure* find(std::string_view name) const {
    void* symbol = dlsym(handle, std::string(name).c_str());
    su55_procedure* p;
    std::memcpy(&p, &symbol, sizeof p);
    return p;
  }
};

Loaded& Load(const char* path) {
  auto* l = new Loaded;  // kept for the whole run, as a host keeps its library
  l->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (l->handle == nullptr) return *l;
  void* symbol = dlsym(l->handle, "KVInitialize");
  std::int32_t (*initialize)(DLLInitializationData*);
  std::memcpy(&initialize, &symbol, sizeof initialize);
  DLLInitializationData record{1, 0, &l->lines, &l->answers, nullptr};
  initialize(&record);
  return *l;
}

// A trace of this process's own: the test runner may run several at once.
std::filesystem::path TracePath() {
  return std::filesystem::path(::testing::TempDir()) /
         ("differential" + std::to_string(getpid()) + ".su55trace");
}

Loaded& Plain() {
  static Loaded& l = Load(SU55_PLAIN_LIBRARY);
  return l;
}
Loaded& Tracing() {
  static Loaded& l = []() -> Loaded& {
    std::filesystem::remove(TracePath());
    setenv("SU55_TRACE", TracePath().c_str(), 1);
    return Load(SU55_TRACING_LIBRARY);
  }();
  return l;
}

// One call's arrays, each exactly as long as the rules make it, or null where nothing is read.
struct Call {
  std::vector<double> inputs, outputs, workspace, derivatives;
  std::vector<std::int64_t> input_sizes, output_sizes, input_offsets, output_offsets;
  std::int64_t status = 99, reserved = 5, rows = 0, columns = 0;
  double call_type = 0;
  bool null_status = false, null_reserved = true, null_call_type = false, null_dimensions = false;

  static double* Or(std::vector<double>& v) { return v.empty() ? nullptr : v.data(); }
  static std::int64_t* Or(std::vector<std::int64_t>& v) { return v.empty() ? nullptr : v.data(); }
  void Make(su55_procedure* p) {
    p(Or(inputs), Or(input_sizes), Or(outputs), Or(output_sizes), Or(input_offsets),
      Or(output_offsets), null_status ? nullptr : &status, null_reserved ? nullptr : &reserved,
      Or(workspace), nullptr, Or(derivatives), null_dimensions ? nullptr : &rows,
      null_dimensions ? nullptr : &columns, null_call_type ? nullptr : &call_type);
  }
};

Call MakeCall(const cat::ProcedureSpec& p, double call_type) {
  // Vectors of 5 values (the spline's abscissae increasing), texts that switch options on.
  std::vector<std::size_t> lengths(p.inputs.size(), 5);
  const cat::Layout layout = cat::layout(p, lengths);
  Call c;
  const bool values_in_sizes = cat::highest_size_element(p, cat::SizeArray::kOutputSizes) > 0;
  c.inputs.assign(layout.input_elements, 0.0);
  for (std::size_t k = 0; k < p.inputs.size(); ++k) {
    const std::size_t start = layout.input_start(k);
    if (p.inputs[k].kind == cat::ValueKind::kText) {
      char text[cat::kTextCharacters];
      std::memset(text, ' ', sizeof text);
      std::memcpy(text, "Yes", 3);
      std::memcpy(&c.inputs[start], text, sizeof text);
    } else {
      for (std::int64_t i = 0; i < layout.input_sizes[k]; ++i)
        c.inputs[start + static_cast<std::size_t>(i)] = 0.75 + static_cast<double>(i + k);
    }
    c.input_offsets.push_back(layout.input_offsets[k]);
  }
  c.outputs.assign(layout.output_elements, -1.0);
  for (std::size_t k = 0; k < p.outputs.size(); ++k)
    c.output_offsets.push_back(layout.output_offsets[k]);
  if (cat::highest_size_element(p, cat::SizeArray::kInputSizes) > 0)
    c.input_sizes.assign(layout.input_sizes.begin(),
                         layout.input_sizes.begin() + static_cast<std::ptrdiff_t>(p.inputs.size()));
  if (values_in_sizes)
    c.output_sizes.assign(
        layout.output_sizes.begin(),
        layout.output_sizes.begin() + static_cast<std::ptrdiff_t>(p.outputs.size()));
  c.workspace.assign(p.workspace.size(), 0.0);
  c.call_type = call_type;
  c.null_call_type = !cat::examines_call_type(p);
  c.null_status = !p.sets_status() && !p.status_every_call;
  c.null_reserved = p.name != "SU55IF_SPLIM";
  c.null_dimensions = !p.writes_derivatives();
  if (p.writes_derivatives()) {
    c.rows = layout.derivative_rows;
    // The spline and the limiter write their row whatever derivative_columns says.
    const bool ignores_columns = p.derivative_elements == cat::DerivativeElements::kFirstRow;
    c.columns = ignores_columns ? std::int64_t{1} << 40 : layout.derivative_columns;
    const cat::CallCells cells = cat::call_cells(
        p, call_type, [&](int k) { return layout.input_sizes[static_cast<std::size_t>(k - 1)]; },
        [&](int k) { return layout.output_sizes[static_cast<std::size_t>(k - 1)]; },
        [&] { return c.rows; }, [&] { return c.columns; });
    const std::int64_t extent = cells.derivative_cells == 0
                                    ? 0
                                    : (cells.derivative_cells - 1) * cells.derivative_stride + 1;
    c.derivatives.assign(static_cast<std::size_t>(extent), -2.0);
  }
  return c;
}

struct Case {
  const cat::ProcedureSpec* spec;
  double call_type;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const cat::ProcedureSpec& p : cat::procedures())
    for (double type : {0.0, 1.0, 3.0, 4.0}) cases.push_back({&p, type});
  return cases;
}

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.spec->name << " at call type " << c.call_type;
}

class Differential : public ::testing::TestWithParam<Case> {};

TEST_P(Differential, TheTracingLibraryGivesWhatThePlainOneDoes) {
  ASSERT_NE(Plain().handle, nullptr) << dlerror();
  ASSERT_NE(Tracing().handle, nullptr) << dlerror();
  const Case& k = GetParam();
  Call plain = MakeCall(*k.spec, k.call_type);
  Call traced = plain;
  Plain().lines.seen.clear();
  Tracing().lines.seen.clear();
  plain.Make(Plain().find(k.spec->name));
  traced.Make(Tracing().find(k.spec->name));
  const auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
  };
  EXPECT_TRUE(same(plain.outputs, traced.outputs));
  EXPECT_TRUE(same(plain.derivatives, traced.derivatives));
  EXPECT_TRUE(same(plain.workspace, traced.workspace));
  EXPECT_EQ(plain.status, traced.status);
  EXPECT_EQ(Plain().lines.seen, Tracing().lines.seen);

  // What the tracing library wrote of the call is replayable.
  const su55::trace::Trace t = su55::trace::ReadTrace(TracePath());
  EXPECT_FALSE(t.damage) << *t.damage;
  std::size_t calls = 0;
  for (const auto& e : t.entries)
    if (const auto* c = std::get_if<su55::trace::CallRecord>(&e)) {
      ++calls;
      EXPECT_EQ(c->problem, "") << c->procedure << " record " << c->record;
    }
  EXPECT_GT(calls, 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryProcedure, Differential, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.spec->short_name()) + "_call_type_" +
                                  std::to_string(static_cast<int>(info.param.call_type));
                         });

}  // namespace
