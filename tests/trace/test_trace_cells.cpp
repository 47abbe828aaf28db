// What a traced call's record holds of the cells it may write: every cell's value as the call
// found it and as it left it, bit for bit, whatever the cells hold: a few cells or many, runs of
// equal values or all different, changes inside a run and across every 64 cells of a bitmap, a
// derivative row whose cells are `derivative_rows` apart, -0 beside 0 and NaNs of several
// patterns. A replay alone would not show a wrong value before the call (the replayed procedure
// leaves such a cell as it finds it), so each record is compared with the host's own arrays. The
// calls follow each other in shapes that change and come back, as a host's do.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "su55/host_binding.h"
#include "su55/procedure_args.h"
#include "trace_reader.h"

namespace {

namespace tr = su55::trace;

class Silent final : public PrintHandler {
 public:
  std::int32_t PrintLine(const char*) override { return 0; }
  std::int32_t EndMessage(std::int32_t) override { return 0; }
};

std::filesystem::path TracePath() {
  return std::filesystem::path(::testing::TempDir()) /
         ("cells" + std::to_string(getpid()) + ".su55trace");
}

// The tracing library, loaded once with SU55_TRACE naming this test's trace.
void* Library() {
  static void* handle = [] {
    std::filesystem::remove(TracePath());
    setenv("SU55_TRACE", TracePath().c_str(), 1);
    return dlopen(SU55_TRACING_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  }();
  return handle;
}

// Binds `printer` (a silent one when null) as the host's print handler.
void Bind(PrintHandler* printer) {
  static Silent silent;
  void* symbol = dlsym(Library(), "KVInitialize");
  std::int32_t (*initialize)(DLLInitializationData*);
  std::memcpy(&initialize, &symbol, sizeof initialize);
  DLLInitializationData record{1, 0, printer != nullptr ? printer : &silent, nullptr, nullptr};
  initialize(&record);
}

su55_procedure* Find(const char* name) {
  static const bool bound = [] {
    if (Library() != nullptr) Bind(nullptr);
    return true;
  }();
  if (!bound || Library() == nullptr) return nullptr;
  void* symbol = dlsym(Library(), name);
  su55_procedure* p;
  std::memcpy(&p, &symbol, sizeof p);
  return p;
}

double NaN(std::uint64_t payload) {
  return tr::Real(0x7FF0000000000000ull | payload);
}

// How a host fills an array before the call.
enum class Fill {
  kZeros,     // all 0: one run
  kDistinct,  // every value different
  kSparse,    // 0 with a few other values: a few runs
  kNegZeros,  // -0: every 0 the call writes is a change
  kNaNs,      // NaNs of two patterns in runs
  kIdentity,  // what an identity block (or a copy of the inputs) leaves: nothing changes
};

std::vector<double> Filled(Fill fill, std::size_t n, std::size_t rows, double base) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    switch (fill) {
      case Fill::kZeros:
        v[i] = 0;
        break;
      case Fill::kDistinct:
        v[i] = base + 0.001 * static_cast<double>(i);
        break;
      case Fill::kSparse:
        v[i] = i % 37 == 5 ? base : 0.0;
        break;
      case Fill::kNegZeros:
        v[i] = -0.0;
        break;
      case Fill::kNaNs:
        v[i] = NaN(i / 20 % 2 == 0 ? 1 : 0x8000000000001ull);
        break;
      case Fill::kIdentity:
        v[i] = rows != 0 && i % rows == i / rows ? 1.0 : 0.0;
        break;
    }
  }
  return v;
}

// The records of the latest `n` calls in the trace, in file order.
std::vector<tr::CallRecord> LatestCalls(std::size_t n) {
  const tr::Trace t = tr::ReadTrace(TracePath());
  EXPECT_FALSE(t.damage) << *t.damage;
  std::vector<tr::CallRecord> calls;
  for (auto e = t.entries.rbegin(); e != t.entries.rend() && calls.size() < n; ++e)
    if (const auto* c = std::get_if<tr::CallRecord>(&*e)) calls.insert(calls.begin(), *c);
  EXPECT_EQ(calls.size(), n) << "calls recorded";
  return calls;
}

// The record of the latest call in the trace.
tr::CallRecord LatestCall() {
  std::vector<tr::CallRecord> calls = LatestCalls(1);
  return calls.empty() ? tr::CallRecord{} : calls.back();
}

// The recorded cells, each at the element of the host's array it stands for, equal the host's
// values before and after the call.
void ExpectCells(const tr::Cells& cells, const std::vector<std::int64_t>& elements,
                 const std::vector<double>& before, const std::vector<double>& after,
                 const char* what) {
  ASSERT_EQ(cells.size(), elements.size()) << what;
  const std::vector<std::uint64_t> left = cells.after();
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const auto e = static_cast<std::size_t>(elements[i]);
    ASSERT_EQ(cells.before[i], tr::Bits(before[e])) << what << " cell " << i << " before";
    ASSERT_EQ(left[i], tr::Bits(after[e])) << what << " cell " << i << " after";
    ASSERT_EQ(cells.is_changed(i), tr::Bits(before[e]) != tr::Bits(after[e]))
        << what << " cell " << i;
  }
}

struct TearCase {
  std::size_t n;
  Fill inputs, outputs, derivatives;
};

const char* Name(Fill fill) {
  switch (fill) {
    case Fill::kZeros:
      return "zeros";
    case Fill::kDistinct:
      return "distinct";
    case Fill::kSparse:
      return "sparse";
    case Fill::kNegZeros:
      return "negative_zeros";
    case Fill::kNaNs:
      return "NaNs";
    case Fill::kIdentity:
      return "as_left";
  }
  return "";
}

std::string Name(const TearCase& c) {
  return std::to_string(c.n) + "_inputs_" + Name(c.inputs) + "_outputs_" + Name(c.outputs) +
         "_derivatives_" + Name(c.derivatives);
}

void PrintTo(const TearCase& c, std::ostream* os) {
  *os << Name(c);
}

// SU55IF_TEARVECTOR1D copies its n inputs to its outputs and writes the n x n identity block.
class TraceCellsTear : public ::testing::TestWithParam<TearCase> {};

TEST_P(TraceCellsTear, TheRecordHoldsEveryCellBeforeAndAfter) {
  su55_procedure* tear = Find("SU55IF_TEARVECTOR1D");
  ASSERT_NE(tear, nullptr) << dlerror();
  const TearCase& k = GetParam();
  std::vector<double> inputs = Filled(k.inputs, k.n, 0, 7.25);
  std::vector<double> outputs = Filled(k.outputs, k.n, k.n, 3.5);
  if (k.outputs == Fill::kIdentity) outputs = inputs;
  std::vector<double> derivatives = Filled(k.derivatives, k.n * k.n, k.n, 9.0);
  const std::vector<double> outputs_before = outputs, derivatives_before = derivatives;
  std::vector<std::int64_t> input_sizes{static_cast<std::int64_t>(k.n)}, output_sizes{0};
  std::vector<std::int64_t> input_offsets{1}, output_offsets{1};
  std::int64_t status = 0, rows = static_cast<std::int64_t>(k.n), columns = rows;
  double call_type = 4;
  tear(inputs.data(), input_sizes.data(), outputs.data(), output_sizes.data(), input_offsets.data(),
       output_offsets.data(), &status, nullptr, nullptr, nullptr, derivatives.data(), &rows,
       &columns, &call_type);

  const tr::CallRecord c = LatestCall();
  ASSERT_EQ(c.procedure, "SU55IF_TEARVECTOR1D");
  EXPECT_EQ(c.problem, "");
  ASSERT_EQ(c.outputs.size(), 1u);
  std::vector<std::int64_t> elements(k.n);
  for (std::size_t i = 0; i < k.n; ++i) elements[i] = static_cast<std::int64_t>(i);
  ExpectCells(c.outputs[0].cells, elements, outputs_before, outputs, "output");
  std::vector<std::int64_t> block(k.n * k.n);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = c.derivative_element(i);
  ExpectCells(c.derivatives, block, derivatives_before, derivatives, "derivative");
}

INSTANTIATE_TEST_SUITE_P(Shapes, TraceCellsTear,
                         ::testing::Values(
                             // A few cells: their values as they stand.
                             TearCase{1, Fill::kDistinct, Fill::kZeros, Fill::kZeros},
                             TearCase{3, Fill::kDistinct, Fill::kIdentity, Fill::kIdentity},
                             // 16 or more: runs where shorter; the block's bitmap over many words.
                             TearCase{5, Fill::kDistinct, Fill::kSparse, Fill::kDistinct},
                             TearCase{20, Fill::kSparse, Fill::kZeros, Fill::kZeros},
                             TearCase{20, Fill::kDistinct, Fill::kDistinct, Fill::kDistinct},
                             TearCase{20, Fill::kZeros, Fill::kNegZeros, Fill::kNegZeros},
                             TearCase{40, Fill::kNaNs, Fill::kNaNs, Fill::kNaNs},
                             TearCase{40, Fill::kDistinct, Fill::kIdentity, Fill::kIdentity},
                             TearCase{70, Fill::kSparse, Fill::kSparse, Fill::kSparse},
                             TearCase{3, Fill::kZeros, Fill::kDistinct, Fill::kSparse}),
                         [](const ::testing::TestParamInfo<TearCase>& info) {
                           return Name(info.param);
                         });

// SU55IF_CBCSPLN writes row 1 of its derivative matrix: one cell per table value and the query,
// `derivative_rows` apart, the elements between them untouched and unrecorded.
TEST(TraceCells, ASplineRowOfCellsApartHoldsItsOwnCellsOnly) {
  su55_procedure* spline = Find("SU55IF_CBCSPLN");
  ASSERT_NE(spline, nullptr) << dlerror();
  for (const std::int64_t rows : {1, 3, 1, 2}) {
    for (const std::int64_t n : {16, 5, 16}) {
      const auto count = static_cast<std::size_t>(2 * n + 1);
      std::vector<double> inputs(count);
      for (std::int64_t i = 0; i < n; ++i) {
        inputs[static_cast<std::size_t>(i)] = static_cast<double>(i);
        inputs[static_cast<std::size_t>(n + i)] = static_cast<double>(i * i) / 10.0;
      }
      inputs[count - 1] = 2.5;
      std::vector<double> outputs{-1.0};
      std::vector<double> derivatives(count * static_cast<std::size_t>(rows), -0.0);
      for (std::size_t i = 0; i < derivatives.size(); i += 7) derivatives[i] = NaN(5);
      const std::vector<double> outputs_before = outputs, derivatives_before = derivatives;
      std::vector<std::int64_t> input_sizes{n, n, 1}, output_sizes{1};
      std::vector<std::int64_t> input_offsets{1, n + 1, 2 * n + 1}, output_offsets{1};
      std::int64_t status = 0, r = rows, columns = std::int64_t{1} << 40;
      double call_type = 4;
      spline(inputs.data(), input_sizes.data(), outputs.data(), output_sizes.data(),
             input_offsets.data(), output_offsets.data(), &status, nullptr, nullptr, nullptr,
             derivatives.data(), &r, &columns, &call_type);

      const tr::CallRecord c = LatestCall();
      ASSERT_EQ(c.procedure, "SU55IF_CBCSPLN");
      EXPECT_EQ(c.problem, "");
      EXPECT_EQ(c.derivative_rows, rows);
      ExpectCells(c.outputs[0].cells, {0}, outputs_before, outputs, "output");
      std::vector<std::int64_t> row(count);
      for (std::size_t i = 0; i < count; ++i) row[i] = c.derivative_element(i);
      EXPECT_EQ(row.back(), static_cast<std::int64_t>(count - 1) * rows);
      ExpectCells(c.derivatives, row, derivatives_before, derivatives, "derivative");
    }
  }
}

// A print handler that calls SU55IF_KRCALC from inside the call printing, with call type
// `inner` (1: nothing asked, 4: the derivative row), once per message.
class CallingPrinter final : public PrintHandler {
 public:
  CallingPrinter(su55_procedure* ramp, double inner) : ramp_(ramp), inner_(inner) {}
  std::int32_t PrintLine(const char*) override {
    if (called_) return 0;
    called_ = true;
    double inputs[4] = {10.0, 2.0, 1.0, 1.0}, output = 0.0, derivatives[4] = {};
    std::int64_t offsets[4] = {1, 2, 3, 4}, output_offset = 1, status = 0, rows = 1, columns = 4;
    ramp_(inputs, nullptr, &output, nullptr, offsets, &output_offset, &status, nullptr, nullptr,
          nullptr, derivatives, &rows, &columns, &inner_);
    inner_status = status;
    return 0;
  }
  std::int32_t EndMessage(std::int32_t) override { return 0; }
  std::int64_t inner_status = -1;

 private:
  su55_procedure* const ramp_;
  double inner_;
  bool called_ = false;
};

// A procedure a handler calls from inside a traced call of the same procedure is recorded as a
// call of its own, of its own shape, and the outer call's record is whole: it is made by the shape
// the outer call found, whatever the inner one changed of what the thread remembers.
TEST(TraceCells, ACallFromAHandlerInsideACallOfTheSameProcedureLeavesBothRecordsWhole) {
  su55_procedure* ramp = Find("SU55IF_KRCALC");
  ASSERT_NE(ramp, nullptr) << dlerror();
  for (const double inner : {1.0, 4.0}) {
    SCOPED_TRACE(inner);
    CallingPrinter printer(ramp, inner);
    Bind(&printer);
    // Pbound between the ramp's end points: status 2 and a warning, whose line calls again.
    double inputs[4] = {10.0, 2.0, 5.0, 3.0}, output = -1.0, derivatives[4] = {};
    std::int64_t offsets[4] = {1, 2, 3, 4}, output_offset = 1, status = 0, rows = 1, columns = 4;
    double call_type = 0;
    ramp(inputs, nullptr, &output, nullptr, offsets, &output_offset, &status, nullptr, nullptr,
         nullptr, derivatives, &rows, &columns, &call_type);
    Bind(nullptr);
    ASSERT_EQ(status, 2);
    ASSERT_NE(printer.inner_status, -1) << "the handler made no call";

    const std::vector<tr::CallRecord> calls = LatestCalls(2);
    ASSERT_EQ(calls.size(), 2u);
    // The inner call returned first.
    const tr::CallRecord& in = calls[0];
    const tr::CallRecord& out = calls[1];
    EXPECT_EQ(in.problem, "");
    EXPECT_EQ(in.call_type_value(), inner);
    EXPECT_EQ(out.problem, "");
    EXPECT_EQ(out.call_type_value(), 0.0);
    EXPECT_EQ(out.status_before, 0);
    EXPECT_EQ(out.status_after, 2);
    EXPECT_EQ(out.shape, tr::DerivativeShape::kNone);
    ASSERT_EQ(out.outputs.size(), 1u);
    ExpectCells(out.outputs[0].cells, {0}, {-1.0}, {output}, "output");
    ASSERT_FALSE(out.events.empty());
    EXPECT_EQ(out.events.back().kind, tr::EventKind::kEnd);
    EXPECT_EQ(out.events.back().code, 2);
  }
}

}  // namespace
