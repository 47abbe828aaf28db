// A host that loads the shared library at run time and talks to it only through the addresses its
// export table gives: names, binding, handler tables and the procedure argument list across a
// real module boundary.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "exported_names.h"
#include "interop_host.h"
#include "procedure_catalogue.h"
#include "support/catalogue_terms.h"
#include "support/constants.h"

namespace su55::interop {
namespace {

using testing::kUntouched;
// A slot expected to hold this value is one the procedure must not write. In the krcalc row with a
// leading dimension of 5, entries 0, 5, 10 and 15 get the derivatives and the four after each stay
// `U`.
constexpr double U = kUntouched;
using su55::testing::kNaN;
// The messages of the run mode, as the print handler receives them.
constexpr std::int32_t kRefusedCode = catalogue::kRequestRefused.code;
// The line expected when request 18 finds no options handler. One row looks for it as a print
// event, another on standard output behind "Error: ". These strings are built at start-up, and
// `kCases` below uses them while it is built itself; that order is fixed only because both are
// defined in this file.
const std::string kRefusal18 = testing::refusal_line(18);
// `at(0)` throws if the catalogue entry gives no lines. As this runs before `main`, that would end
// the program before any test starts.
const std::string kRunModeFailure = testing::message_lines(catalogue::kRunModeFailure).at(0);
constexpr std::int32_t kRunModeFailureCode = catalogue::kRunModeFailure.code;

TEST(Exports, EveryListedNameResolves) {
  const Library* lib = library();
  // Fatal, because the loop dereferences `lib`.
  ASSERT_NE(lib, nullptr) << library_error();
  for (const char* name : kExportedNames) {
    // Not fatal, so one run reports every name that fails to resolve.
    EXPECT_NE(lib->module.address(name), nullptr) << name;
  }
}

TEST(Exports, InternalEntriesStayHidden) {
  const Library* lib = library();
  // Null is the answer wanted below, so it proves something only once the library is known to be
  // there.
  ASSERT_NE(lib, nullptr) << library_error();
  // The two entries kernels call, a kernel, and decorated forms of an exported name.
  for (const char* name : {"QRV_RQST_F", "SuPrintF", "SuPrint", "SU55_TEARSCALAR",
                           "_SU55IF_TEARSCALAR", "SU55IF_TEARSCALAR@112", "su55if_tearscalar"}) {
    // The lookup must match the exact spelling: the lower-case form, the one with a leading
    // underscore and the one with an "@" suffix all have to fail, though the plain name resolves
    // in the test above.
    EXPECT_EQ(lib->module.address(name), nullptr) << name;
  }
}

// The library's binding functions, called as a host calls them.
class Binding : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = library();
    // A fatal failure in `SetUp` makes gtest skip the test body, so the tests use `lib_` without
    // checking it again.
    ASSERT_NE(lib_, nullptr) << library_error();
  }
  // The tests bind addresses of the fixture's own handlers, and gtest destroys the fixture after
  // each test. Binding nulls here, while the handlers still exist, keeps a later test from
  // starting with pointers to dead objects.
  void TearDown() override { Bind(nullptr, nullptr); }

  // Gives the raw bytes of a record, so that a comparison covers every field, the ones the library
  // does not interpret included. `record` must not be null. The 32 bytes are two 4-byte fields
  // followed by three 8-byte pointers, and the size here must change together with the record.
  static std::array<unsigned char, 32> Bytes(const DLLInitializationData* record) {
    std::array<unsigned char, 32> bytes{};
    std::memcpy(bytes.data(), record, bytes.size());
    return bytes;
  }

  const Library* lib_ = nullptr;
  // Declared above the handlers because members are built in order of declaration and the
  // handlers' initializers take it.
  Journal journal_;
  HostPrintHandler printer_{journal_};
  HostOptionsHandler host_{"host", journal_};
  HostOptionsHandler dummy_{"dummy", journal_};
};

TEST_F(Binding, StoredRecordIsZeroBeforeAnyBinding) {
  // Compares the bytes kept in `record_at_load`, not the live record, which the bindings of other
  // tests overwrite in whatever order the tests run.
  EXPECT_EQ(lib_->record_at_load, (std::array<unsigned char, 32>{}));
  EXPECT_NE(lib_->initialization_data(), nullptr);
}

// Every accepted kind stores all 32 bytes, the uninterpreted ones included.
TEST_F(Binding, AcceptedRecordIsStoredWhole) {
  int extra = 0;
  for (std::int32_t kind : {1, 2, 3}) {
    // All five fields are non-zero, so one that was dropped or cleared would show. The kind
    // differs in each round, so a record left over from the round before cannot pass for the new
    // one.
    DLLInitializationData record{kind, 0xA5A5A5A5u, &printer_, &host_, &extra};
    ASSERT_EQ(lib_->kv_initialize(&record), 1) << kind;
    EXPECT_EQ(Bytes(lib_->initialization_data()), Bytes(&record)) << kind;
  }
}

TEST_F(Binding, RefusedRecordChangesNothing) {
  // The values differ from those of the refused records below, so that even a partly stored one
  // would be noticed.
  DLLInitializationData accepted{2, 7, &printer_, &host_, nullptr};
  ASSERT_EQ(lib_->kv_initialize(&accepted), 1);
  EXPECT_EQ(lib_->kv_initialize(nullptr), 0);
  // 0 and 4 lie just outside the accepted kinds 1 to 3; the other two cover negative values down
  // to the lowest.
  for (std::int32_t kind : {0, 4, -1, std::numeric_limits<std::int32_t>::min()}) {
    DLLInitializationData refused{kind, 0, nullptr, nullptr, nullptr};
    EXPECT_EQ(lib_->kv_initialize(&refused), 0) << kind;
  }
  // One comparison serves all five refused calls, since no accepted call follows them that could
  // hide a write.
  EXPECT_EQ(Bytes(lib_->initialization_data()), Bytes(&accepted));
}

// With no options handler of the host, the dummy handler behind the proxy answers everything.
TEST_F(Binding, DummyHandlerAloneAnswersThroughTheProxy) {
  // Binds before registering, so the checks below show what the registration does to a record
  // already in place.
  Bind(&printer_, nullptr);
  EXPECT_EQ(lib_->register_dummy(&dummy_), 1);
  const DLLInitializationData* stored = lib_->initialization_data();
  EXPECT_EQ(stored->kind, 1);
  // Only the stored record is examined here. That the dummy's answer really reaches a procedure is
  // covered by the row `proxy_with_dummy_alone`.
  EXPECT_NE(stored->options_handler, nullptr);
  EXPECT_NE(stored->options_handler, &dummy_);  // the library's own proxy
  // Registering a dummy must leave the host's print handler where it was.
  EXPECT_EQ(stored->print_handler, &printer_);
}

// The procedure table. Rows are added as procedures are exported.
class Procedure : public ::testing::TestWithParam<ProcedureCase> {};

TEST_P(Procedure, BehavesAsTheHostExpects) {
  RunCase(GetParam());
}

// Derivatives are listed column by column: output i by input j stands at i + j * rows. With 3 rows
// and 2 columns, tearvector's identity is 1, 0, 0, 0, 1, 0. The rows show how the call type is
// read: 4 writes outputs and derivatives, 3 derivatives only, 0 outputs only, 1 and NaN nothing;
// 3.9 counts as 3. For krcalc's inputs 1, 2, 3 the value is (3 - 2) / (3 - 1) = 0.5, and its
// derivative by the second input is -1 / (3 - 1) = -0.5. Events are listed in the order they are
// expected.
const ProcedureCase kCases[] = {
    // Tear procedures.
    {.name = "tearscalar_values_and_derivative",
     .procedure = "SU55IF_TEARSCALAR",
     .inputs = {{2.5}},
     .outputs = {1},
     .call_type = 4,
     .rows = 1,
     .columns = 1,
     .expect_outputs = {2.5},
     .expect_derivatives = {1.0}},
    {.name = "tearscalar_truncated_call_type_fills_block",
     .procedure = "SU55IF_TEARSCALAR",
     .inputs = {{2.5}},
     .outputs = {1},
     .call_type = 3.9,
     .rows = 2,
     .columns = 2,
     .expect_outputs = {U},
     .expect_derivatives = {1, 1, 1, 1}},
    {.name = "tearscalar_initialisation_writes_nothing",
     .procedure = "SU55IF_TEARSCALAR",
     .inputs = {{2.5}},
     .outputs = {1},
     .call_type = 1,
     .rows = 1,
     .columns = 1,
     .expect_outputs = {U},
     .expect_derivatives = {U}},
    {.name = "tearscalar_nan_call_type_writes_nothing",
     .procedure = "SU55IF_TEARSCALAR",
     .inputs = {{2.5}},
     .outputs = {1},
     .call_type = kNaN,
     .rows = 1,
     .columns = 1,
     .expect_outputs = {U},
     .expect_derivatives = {U}},
    {.name = "tearvector_copies_and_writes_identity",
     .procedure = "SU55IF_TEARVECTOR1D",
     .inputs = {{1, kNaN, -3}},
     .outputs = {3},
     .call_type = 4,
     .rows = 3,
     .columns = 2,
     .expect_outputs = {1, kNaN, -3},
     .expect_derivatives = {1, 0, 0, 0, 1, 0}},
    // Ramp coefficients.
    {.name = "krcalc_formula",
     .procedure = "SU55IF_KRCALC",
     .inputs = {{1}, {2}, {3}, {1}},
     .outputs = {1},
     .call_type = 4,
     .rows = 1,
     .columns = 4,
     .expect_outputs = {0.5},
     .expect_derivatives = {0.25, -0.5, 0.25, 0},
     .expect_status = kStatusSuccess},
    {.name = "krcalc_derivatives_follow_leading_dimension",
     .procedure = "SU55IF_KRCALC",
     .inputs = {{1}, {2}, {3}, {1}},
     .outputs = {1},
     .call_type = 3,
     .rows = 5,
     .columns = 4,
     .expect_outputs = {U},
     .expect_derivatives = {0.25, U, U, U, U, -0.5, U, U, U, U, 0.25, U, U, U, U, 0, U, U, U, U}},
    {.name = "krcalc_initialisation_writes_nothing",
     .procedure = "SU55IF_KRCALC",
     .inputs = {{1}, {2}, {0.5}, {3}},
     .outputs = {1},
     .call_type = 1,
     .rows = 1,
     .columns = 4,
     .expect_outputs = {U},
     .expect_derivatives = {U, U, U, U}},
    {.name = "kr1calc_accepts_pressure_between_ends",
     .procedure = "SU55IF_KR1CALC",
     .inputs = {{1}, {3}, {2}, {4}},
     .outputs = {1},
     .call_type = 4,
     .rows = 1,
     .columns = 4,
     .expect_outputs = {1},
     .expect_derivatives = {0, 0, 0, 0},
     .expect_status = kStatusSuccess},
    {.name = "kr2calc_formula",
     .procedure = "SU55IF_KR2CALC",
     .inputs = {{1}, {2}, {3}, {2}},
     .outputs = {1},
     .call_type = 4,
     .rows = 1,
     .columns = 4,
     .expect_outputs = {0.25},
     .expect_derivatives = {0.375, -0.75, 0.375, 0.125},
     .expect_status = kStatusSuccess},
    {.name = "kr2calc_default_keeps_status",
     .procedure = "SU55IF_KR2CALC",
     .inputs = {{1}, {2}, {3}, {0}},
     .outputs = {1},
     .call_type = 0,
     .expect_outputs = {1}},
    // Run mode: the request reaches the host's handler; a refusal goes to its print handler.
    {.name = "sprmod_answered_by_host",
     .procedure = "SU55IF_SPRMOD",
     .outputs = {1},
     .answers = {{18, {.kind = 0, .integer = 2}}},
     .expect_outputs = {2},
     .expect_events = {Request("host", 18)}},
    {.name = "sprmod_host_has_no_answer",
     .procedure = "SU55IF_SPRMOD",
     .outputs = {1},
     .expect_outputs = {0},
     .expect_status = kStatusError,
     .expect_events = {Request("host", 18), Line(kRunModeFailure), End(kRunModeFailureCode)}},
    {.name = "sprmod_without_options_handler",
     .procedure = "SU55IF_SPRMOD",
     .outputs = {1},
     .options_bound = false,
     .expect_outputs = {0},
     .expect_status = kStatusError,
     .expect_events = {Line(kRefusal18), End(kRefusedCode), Line(kRunModeFailure),
                       End(kRunModeFailureCode)}},
    {.name = "sprmod_without_any_handler_prints_to_stdout",
     .procedure = "SU55IF_SPRMOD",
     .outputs = {1},
     .print_bound = false,
     .options_bound = false,
     .expect_outputs = {0},
     .expect_status = kStatusError,
     .expect_stdout = "Error: " + kRefusal18 + "\nError: " + kRunModeFailure + "\n"},
    // The proxy: the host's handler first, the dummy handler when the host has no answer.
    {.name = "proxy_asks_dummy_after_host_declines",
     .procedure = "SU55IF_SPRMOD",
     .outputs = {1},
     .dummy = Answers{{18, {.kind = 1, .integer = 3}}},
     .expect_outputs = {3},
     .expect_events = {Request("host", 18), Request("dummy", 18)}},
    {.name = "proxy_keeps_host_answer",
     .procedure = "SU55IF_SPRMOD",
     .outputs = {1},
     .answers = {{18, {.kind = 3, .integer = -7}}},
     .dummy = Answers{{18, {.kind = 1, .integer = 3}}},
     .expect_outputs = {-7},
     .expect_events = {Request("host", 18)}},
    {.name = "proxy_passes_dummy_refusal_on",
     .procedure = "SU55IF_SPRMOD",
     .outputs = {1},
     .dummy = Answers{},
     .expect_outputs = {0},
     .expect_status = kStatusError,
     .expect_events = {Request("host", 18), Request("dummy", 18), Line(kRunModeFailure),
                       End(kRunModeFailureCode)}},
    {.name = "proxy_with_dummy_alone",
     .procedure = "SU55IF_SPRMOD",
     .outputs = {1},
     .options_bound = false,
     .dummy = Answers{{18, {.kind = 0, .integer = 5}}},
     .expect_outputs = {5},
     .expect_events = {Request("dummy", 18)}},
    // Simulation information: two requests, real answers, the workspace record.
    {.name = "siminfo_reads_both_answers",
     .procedure = "SU55IF_SIMINFO",
     .outputs = {1, 1},
     .workspace = {0.5, 1.0},
     .answers = {{32, {.kind = 2, .real = 7.5}}, {31, {.kind = 2, .real = 2.0}}},
     .expect_outputs = {7.5, 1.0},
     .expect_status = kStatusSuccess,
     .expect_events = {Request("host", 32), Request("host", 31)},
     .expect_workspace = {1.0, 2.0}},
    {.name = "siminfo_ignores_other_kinds",
     .procedure = "SU55IF_SIMINFO",
     .outputs = {1, 1},
     .workspace = {0.5, 1.0},
     .answers = {{32, {.kind = 1, .real = 7.5}}, {31, {.kind = 3, .real = 2.0}}},
     .expect_outputs = {0, 0},
     .expect_status = kStatusSuccess,
     .expect_events = {Request("host", 32), Request("host", 31)},
     .expect_workspace = {0.5, 1.0}},
};

// `CaseName` supplies the last part of each test's name. gtest demands that these be unique and
// made of letters, digits and underscores, a form the names in the table keep to.
INSTANTIATE_TEST_SUITE_P(Interop, Procedure, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace su55::interop
