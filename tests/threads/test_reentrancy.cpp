// Handlers that call back into the library on their own thread, and handlers that throw: each
// row drives exported procedures with real handler objects, some of which act at a chosen point,
// and lists everything the handlers received, in order, in one journal.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "ramp_error_journal.h"
#include "su55/host_binding.h"
#include "support/argument_list.h"
#include "support/named_case.h"

namespace {

using su55::testing::ArgumentList;
using su55::testing::CaseName;
using su55::testing::PrintTo;

using Journal = std::vector<std::string>;

struct World;
using Action = std::function<void(World&)>;

// Journals every line and message end as "<name>line:<text>" and "<name>end:<code>". After the
// journal entry with a given index is written, the action for that index runs once.
class JournalPrintHandler final : public PrintHandler {
 public:
  JournalPrintHandler(std::string name, World& world) : name_(std::move(name)), world_(world) {}
  std::int32_t PrintLine(const char* line) override;
  std::int32_t EndMessage(std::int32_t code) override;

 private:
  void Record(std::string entry);
  std::string name_;
  World& world_;
};

// Journals every request as "<name>request:<code>"; then `on_request` answers it, by default
// with the integer `run_mode` and kind 1.
class JournalOptionsHandler final : public QRVOptionsHandler {
 public:
  JournalOptionsHandler(std::string name, World& world, std::int32_t run_mode)
      : name_(std::move(name)), world_(world), run_mode_(run_mode) {}
  std::int32_t Request(std::int32_t code, std::int32_t* int_result, double* real_result,
                       const char** text_result) override;

  std::function<std::int32_t(World&, std::int32_t* int_result)> on_request;

 private:
  std::string name_;
  World& world_;
  std::int32_t run_mode_;
};

struct World {
  Journal journal;
  std::map<std::size_t, Action> actions;  // by journal index
  JournalPrintHandler printer{"", *this};
  JournalPrintHandler other_printer{"other ", *this};
  JournalOptionsHandler host{"host ", *this, 2};
  JournalOptionsHandler dummy{"dummy ", *this, 3};
};

void JournalPrintHandler::Record(std::string entry) {
  world_.journal.push_back(name_ + entry);
  const auto action = world_.actions.find(world_.journal.size() - 1);
  if (action == world_.actions.end()) return;
  const Action act = action->second;
  world_.actions.erase(action);
  act(world_);
}

std::int32_t JournalPrintHandler::PrintLine(const char* line) {
  Record(std::string("line:") + line);
  return 0;
}

std::int32_t JournalPrintHandler::EndMessage(std::int32_t code) {
  Record("end:" + std::to_string(code));
  return 0;
}

std::int32_t JournalOptionsHandler::Request(std::int32_t code, std::int32_t* int_result,
                                            double* /*real_result*/, const char** /*text*/) {
  world_.journal.push_back(name_ + "request:" + std::to_string(code));
  if (on_request) return on_request(world_, int_result);
  *int_result = run_mode_;
  return 1;
}

void Bind(PrintHandler* print, QRVOptionsHandler* options) {
  DLLInitializationData record{1, 0, print, options, nullptr};
  ASSERT_EQ(KVInitialize(&record), 1);
}

// The procedure calls the rows make, each with its results checked.

// The ramp error of stage 3: eight lines, code -1.
void RampError(World&) {
  ArgumentList args = su55::testing::ramp_error_call();
  args.call(SU55IF_KRCALC);
  EXPECT_EQ(args.out(1), 1.0);
  EXPECT_EQ(args.status(), 4);
}

// The spline's derivative notice: one line, code 0.
void SplineNotice(World&) {
  ArgumentList args;
  args.input({0.0, 1.0, 2.0}).input({0.0, 1.0, 4.0}).input(5.0).output();
  args.derivatives(1, 7).call_type(3);
  args.call(SU55IF_CBCSPLN);
  EXPECT_EQ(args.derivative(1, 7), 0.0);
  EXPECT_EQ(args.status(), 2);
}

// The run mode, request 18.
double RunMode() {
  ArgumentList args;
  args.output().status(1);
  args.call(SU55IF_SPRMOD);
  return args.out(1);
}

Action RunModeIs(double expected) {
  return [expected](World&) { EXPECT_EQ(RunMode(), expected); };
}

void Throw(World&) {
  throw std::runtime_error("the host's handler failed");
}

using su55::testing::journal_of;
namespace cat = su55::catalogue;
const Journal& kRampError = su55::testing::kRampErrorJournal;
const Journal kSplineNotice = journal_of(su55::testing::message_lines(cat::kSplinePerturbedOutside),
                                         cat::kSplinePerturbedOutside.code);
const Journal kRunModeFailure =
    journal_of(su55::testing::message_lines(cat::kRunModeFailure), cat::kRunModeFailure.code);
const Journal kRefusal18 = journal_of({su55::testing::refusal_line(18)}, cat::kRequestRefused.code);

// The ramp error's first `cut` entries, then `inner`, then the rest.
Journal RampErrorAround(std::size_t cut, const Journal& inner) {
  Journal journal(kRampError.begin(), kRampError.begin() + static_cast<std::ptrdiff_t>(cut));
  journal.insert(journal.end(), inner.begin(), inner.end());
  journal.insert(journal.end(), kRampError.begin() + static_cast<std::ptrdiff_t>(cut),
                 kRampError.end());
  return journal;
}

Journal Joined(std::initializer_list<Journal> parts) {
  Journal journal;
  for (const Journal& part : parts) journal.insert(journal.end(), part.begin(), part.end());
  return journal;
}

Journal Prefixed(const std::string& prefix, Journal journal) {
  for (std::string& entry : journal) entry = prefix + entry;
  return journal;
}

struct ReentryCase {
  const char* name;
  Action bind;                            // the binding before the calls
  std::map<std::size_t, Action> actions;  // print handler actions, by journal index
  std::vector<Action> calls;              // the host's calls, in order
  Journal expected;
};

void PrinterOnly(World& w) {
  Bind(&w.printer, nullptr);
}
void PrinterAndHost(World& w) {
  Bind(&w.printer, &w.host);
}
// The host's handler with the dummy handler behind it, through the proxy.
void HostBehindProxy(World& w) {
  Bind(&w.printer, &w.host);
  RegisterDummyOptionsHandler(&w.dummy);
}

std::vector<ReentryCase> ReentryCases() {
  return {
      // A message started from inside a handler is delivered as a message of its own, in the
      // middle of the outer one, which goes on unharmed.
      {"message_from_print_line",
       PrinterOnly,
       {{1, SplineNotice}},
       {RampError},
       RampErrorAround(2, kSplineNotice)},
      {"message_from_end_message",
       PrinterOnly,
       {{8, SplineNotice}},
       {RampError},
       Joined({kRampError, kSplineNotice})},
      {"message_nested_twice",
       PrinterOnly,
       {{1, SplineNotice}, {2, RampError}},
       {RampError},
       RampErrorAround(2, Joined({{kSplineNotice[0]}, kRampError, {kSplineNotice[1]}}))},
      // Both messages of a refused request, from inside the first line of another message.
      {"refusal_from_print_line",
       PrinterOnly,
       {{0, RunModeIs(0.0)}},
       {RampError},
       RampErrorAround(1, Joined({kRefusal18, kRunModeFailure}))},
      {"request_from_print_line",
       PrinterAndHost,
       {{0, RunModeIs(2.0)}},
       {RampError},
       RampErrorAround(1, {"host request:18"})},
      // A print handler that throws ends its message: EndMessage follows at once, and the next
      // message starts on an empty line.
      {"print_line_throws",
       PrinterOnly,
       {{2, Throw}},
       {RampError, SplineNotice},
       Joined({{kRampError.begin(), kRampError.begin() + 3}, {"end:-1"}, kSplineNotice})},
      {"end_message_throws",
       PrinterOnly,
       {{8, Throw}},
       {RampError, SplineNotice},
       Joined({kRampError, kSplineNotice})},
      {"print_line_throws_in_nested_message",
       PrinterOnly,
       {{1, SplineNotice}, {2, Throw}},
       {RampError},
       RampErrorAround(2, kSplineNotice)},
      {"print_line_throws_after_a_nested_message",
       PrinterOnly,
       {{1, SplineNotice}, {4, Throw}},
       {RampError, SplineNotice},
       Joined({{kRampError[0], kRampError[1]},
               kSplineNotice,
               {kRampError[2], "end:-1"},
               kSplineNotice})},
      // A message keeps the handler it began with; a binding made meanwhile serves the next one.
      {"rebinding_from_print_line",
       PrinterOnly,
       {{1, [](World& w) { Bind(&w.other_printer, nullptr); }}},
       {RampError, SplineNotice},
       Joined({kRampError, Prefixed("other ", kSplineNotice)})},
  };
}

class Reentry : public ::testing::TestWithParam<ReentryCase> {
 protected:
  ~Reentry() override { Bind(nullptr, nullptr); }
  World world_;
};

TEST_P(Reentry, HandlersReceiveExactly) {
  const ReentryCase& c = GetParam();
  c.bind(world_);
  world_.journal.clear();
  world_.actions = c.actions;
  for (const Action& call : c.calls) call(world_);
  EXPECT_EQ(world_.journal, c.expected);
  EXPECT_TRUE(world_.actions.empty()) << "an action never ran";
}

INSTANTIATE_TEST_SUITE_P(Cases, Reentry, ::testing::ValuesIn(ReentryCases()), CaseName{});

// Options handlers that throw, print, or call back through the proxy or a procedure.
struct RequestCase {
  const char* name;
  Action bind;
  std::function<std::int32_t(World&, std::int32_t*)> host_answer;
  double run_mode;
  Journal expected;
};

std::vector<RequestCase> RequestCases() {
  return {
      // A handler that throws has not answered.
      {"host_throws", PrinterAndHost,
       [](World& w, std::int32_t*) -> std::int32_t {
         Throw(w);
         return 1;
       },
       0.0, Joined({{"host request:18"}, kRunModeFailure})},
      // Behind the proxy, the dummy handler then answers.
      {"host_throws_behind_proxy",
       HostBehindProxy,
       [](World& w, std::int32_t*) -> std::int32_t {
         Throw(w);
         return 1;
       },
       3.0,
       {"host request:18", "dummy request:18"}},
      // A message from inside a request.
      {"host_prints", PrinterAndHost,
       [](World& w, std::int32_t* answer) {
         SplineNotice(w);
         *answer = 2;
         return 1;
       },
       2.0, Joined({{"host request:18"}, kSplineNotice})},
      // The host's handler forwards to the proxy it was given: the proxy, already forwarding on
      // this thread, answers -1 at once, and the dummy handler answers the request.
      {"host_forwards_to_the_proxy",
       HostBehindProxy,
       [](World&, std::int32_t* answer) {
         QRVOptionsHandler* const proxy = GetDLLInitializationData()->options_handler;
         double real = 0.0;
         const char* text = nullptr;
         return proxy->Request(18, answer, &real, &text);
       },
       3.0,
       {"host request:18", "dummy request:18"}},
      // A request made from inside a request through the proxy is not answered; the inner call
      // reports its failure, and the outer request is answered.
      {"host_reenters_through_a_procedure", HostBehindProxy,
       [](World&, std::int32_t* answer) {
         EXPECT_EQ(RunMode(), 0.0);
         *answer = 2;
         return 1;
       },
       2.0, Joined({{"host request:18"}, kRunModeFailure})},
      // Without the proxy, a request from inside a request is an ordinary request.
      {"host_reenters_directly",
       PrinterAndHost,
       [](World& w, std::int32_t* answer) {
         const bool outer = w.journal.size() == 1;
         if (outer) {
           EXPECT_EQ(RunMode(), 5.0);
         }
         *answer = outer ? 2 : 5;
         return 1;
       },
       2.0,
       {"host request:18", "host request:18"}},
  };
}

class RequestReentry : public ::testing::TestWithParam<RequestCase> {
 protected:
  ~RequestReentry() override { Bind(nullptr, nullptr); }
  World world_;
};

TEST_P(RequestReentry, RunModeAndJournal) {
  const RequestCase& c = GetParam();
  c.bind(world_);
  world_.journal.clear();
  world_.host.on_request = c.host_answer;
  EXPECT_EQ(RunMode(), c.run_mode);
  EXPECT_EQ(world_.journal, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestReentry, ::testing::ValuesIn(RequestCases()), CaseName{});

}  // namespace
