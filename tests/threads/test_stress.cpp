// Many threads calling procedures that print and ask at the same time, each on its own instances,
// while another thread rebinds the handlers. The print handlers journal every line and message
// end with the thread it came from; afterwards every message must be found whole (its exact
// lines and code, with no other thread's line inside it), and each thread must have received
// exactly the messages its calls produce, none lost and none twice.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "procedure_catalogue.h"
#include "su55/host_binding.h"
#include "support/argument_list.h"
#include "support/catalogue_terms.h"

namespace {

namespace cat = su55::catalogue;

using su55::testing::ArgumentList;
using su55::testing::lay_out;
using su55::testing::message_lines;
using su55::testing::workspace_of;

constexpr int kWorkers = 8;
constexpr int kRounds = 200;

// The worker a thread is, or -1.
thread_local int worker_index = -1;

struct Event {
  int handler;  // which print handler received it
  int worker;
  bool end;
  std::string line;   // for a line
  std::int32_t code;  // for an end
};

// Every event of every print handler, in the order they arrived.
class EventLog {
 public:
  void Add(Event e) {
    const std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
  }
  std::vector<Event> Take() {
    const std::lock_guard lock(mutex_);
    return std::move(events_);
  }

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
};

class LoggingPrintHandler final : public PrintHandler {
 public:
  LoggingPrintHandler(int id, EventLog& log) : id_(id), log_(log) {}
  std::int32_t PrintLine(const char* line) override {
    log_.Add({id_, worker_index, false, line, 0});
    return 0;
  }
  std::int32_t EndMessage(std::int32_t code) override {
    log_.Add({id_, worker_index, true, {}, code});
    return 0;
  }

 private:
  int id_;
  EventLog& log_;
};

// The request codes the procedures ask, as indexes into the answered counts.
constexpr std::int32_t kCodes[] = {18, 31, 32, 35};
constexpr int CodeIndex(std::int32_t code) {
  return code == 18 ? 0 : code == 31 ? 1 : code == 32 ? 2 : 3;
}

// How many requests of each code this thread's handlers answered.
thread_local int answered[4] = {};

// Answers every request the procedures make; stateless apart from the thread's counts.
class SimulationOptionsHandler final : public QRVOptionsHandler {
 public:
  std::int32_t Request(std::int32_t code, std::int32_t* int_result, double* real_result,
                       const char**) override {
    ++answered[CodeIndex(code)];
    switch (code) {
      case 18:
        *int_result = 2;
        return 1;
      case 35:
        *int_result = 0;
        return 1;
      default:
        *real_result = code == 32 ? 0.25 : 1.0;
        return 2;
    }
  }
};

std::string Fixed(double value, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A message as the handler must receive it: its lines, then its code.
using Message = std::pair<std::vector<std::string>, std::int32_t>;

struct WorkerValues {
  double stage, pstart, pend, pbound_error, pbound_warning;
};

WorkerValues ValuesOf(int worker) {
  const double base = 10.0 + worker;
  return {1.0 + worker, base, base + 10.0, 0.5, base + 5.0};
}

// A ramp message for a worker's stage and pressures, with Pbound `pbound`.
Message RampMessage(const cat::MessageSpec& m, const WorkerValues& v, double pbound) {
  return {message_lines(m, {Fixed(v.stage, "%5.0f"), Fixed(v.pstart, "%8.4f"),
                            Fixed(v.pend, "%8.4f"), Fixed(pbound, "%8.4f")}),
          m.code};
}

Message RampError(int worker) {
  const WorkerValues v = ValuesOf(worker);
  return RampMessage(cat::kRampBelow, v, v.pbound_error);
}

Message RampWarning(int worker) {
  const WorkerValues v = ValuesOf(worker);
  return RampMessage(cat::kRampBetween, v, v.pbound_warning);
}

Message Notice(const cat::MessageSpec& m) {
  return {message_lines(m), m.code};
}
const Message kValueNotice = Notice(cat::kSplineInputOutside);
const Message kDerivativeNotice = Notice(cat::kSplinePerturbedOutside);
const Message kRunModeFailure = Notice(cat::kRunModeFailure);
Message Refusal(std::int32_t code) {
  return {{su55::testing::refusal_line(code)}, cat::kRequestRefused.code};
}

// A ramp call for a worker, its inputs by the catalogue's names.
ArgumentList RampCall(const WorkerValues& v, double pbound, double call_type) {
  constexpr const cat::ProcedureSpec& p = cat::row("SU55IF_KRCALC");
  ArgumentList args = lay_out(p).args;
  args.set_input(cat::input(p, "Pstart"), v.pstart).set_input(cat::input(p, "Pend"), v.pend);
  args.set_input(cat::input(p, "Pbound"), pbound).set_input(cat::input(p, "stage"), v.stage);
  args.call_type(call_type);
  return args;
}

// What one worker did: the requests it made, and any result that was wrong.
struct WorkerReport {
  int requests[4] = {};
  int answered[4] = {};
  int run_mode_failures = 0;
  std::vector<std::string> faults;
};

void Fault(WorkerReport& report, const std::string& what, int round) {
  if (report.faults.size() < 10)
    report.faults.push_back(what + " in round " + std::to_string(round));
}

// One worker: its own instance of every procedure, called round after round.
void Work(int worker, std::atomic<bool>& start, WorkerReport& report) {
  worker_index = worker;
  const WorkerValues v = ValuesOf(worker);
  ArgumentList error = RampCall(v, v.pbound_error, 0);
  ArgumentList warning = RampCall(v, v.pbound_warning, 4);
  ArgumentList value_notice;  // the located interval has no width
  value_notice.input({0.0, 1.0, 1.0}).input({0.0, 1.0, 2.0}).input(1.0).output();
  value_notice.derivatives(1, 7).call_type(0);
  ArgumentList derivative_notice;  // no difference scheme fits beyond the table
  derivative_notice.input({0.0, 1.0, 2.0}).input({0.0, 1.0, 4.0}).input(5.0).output();
  derivative_notice.derivatives(1, 7).call_type(3);
  ArgumentList run_mode;
  run_mode.output();
  ArgumentList siminfo;
  siminfo.output().output().workspace(workspace_of(cat::row("SU55IF_SIMINFO"))).derivatives(2, 2);
  ArgumentList dead_band;
  dead_band.input(1.0).input(5.0).input(1.0).input(1.0).input(9.0).output();
  dead_band.workspace(workspace_of(cat::row("SU55IF_SPDBAND")));
  ArgumentList set_point_switch;
  set_point_switch.text_input("No").text_input("Yes");
  for (double value : {0.0, 2.0, 30.0, 40.0, 70.0, 80.0, 90.0, 0.0, 1.0}) {
    set_point_switch.input(value);
  }
  set_point_switch.text_input("Direct").output().output().output();
  set_point_switch.workspace(workspace_of(cat::row("SU55IF_SPMANW")));

  while (!start.load()) std::this_thread::yield();
  for (int round = 0; round < kRounds; ++round) {
    error.status(1);
    error.call(SU55IF_KRCALC);
    if (error.out(1) != 1.0 || error.status() != 4) Fault(report, "ramp error result", round);
    warning.status(1);
    warning.call(SU55IF_KRCALC);
    if (warning.out(1) != 1.0 || warning.status() != 2 || warning.derivative(1, 1) != 0.0) {
      Fault(report, "ramp warning result", round);
    }

    value_notice.status(1);
    value_notice.call(SU55IF_CBCSPLN);
    if (value_notice.out(1) != 0.0 || value_notice.status() != 4) {
      Fault(report, "spline value result", round);
    }
    derivative_notice.status(1);
    derivative_notice.call(SU55IF_CBCSPLN);
    if (derivative_notice.status() != 2) Fault(report, "spline derivative result", round);

    // Requests: whether each is answered depends on the binding of the moment; the handler
    // counts the answers, and the results must agree with them.
    const int before_18 = answered[0];
    run_mode.status(1);
    run_mode.call(SU55IF_SPRMOD);
    ++report.requests[0];
    const bool mode_answered = answered[0] != before_18;
    if (!mode_answered) ++report.run_mode_failures;
    if (run_mode.out(1) != (mode_answered ? 2.0 : 0.0) ||
        run_mode.status() != (mode_answered ? 1 : 4)) {
      Fault(report, "run mode result", round);
    }
    const int before_32 = answered[2];
    siminfo.call(SU55IF_SIMINFO);
    ++report.requests[1];
    ++report.requests[2];
    if (siminfo.out(1) != (answered[2] != before_32 ? 0.25 : 0.0) || siminfo.status() != 1) {
      Fault(report, "simulation information result", round);
    }
    dead_band.call(SU55IF_SPDBAND);
    ++report.requests[1];
    set_point_switch.call(SU55IF_SPMANW);
    ++report.requests[1];
    ++report.requests[3];
  }
  for (int i = 0; i < 4; ++i) report.answered[i] = answered[i];
}

// Rebinds the handlers over and over until told to stop: two print handlers (so that a message
// that changed handler in its middle would show), and the options handler bound directly,
// absent, or through the proxy alone or behind it.
void Rebind(std::atomic<bool>& stop, PrintHandler* first, PrintHandler* second,
            QRVOptionsHandler* options, int& bindings) {
  for (int i = 0; !stop.load(); ++i, ++bindings) {
    PrintHandler* const print = (i % 2 == 0) ? first : second;
    switch (i % 4) {
      case 0: {
        DLLInitializationData record{1, 0, print, options, nullptr};
        KVInitialize(&record);
        break;
      }
      case 1: {
        DLLInitializationData record{2, 0, print, nullptr, nullptr};
        KVInitialize(&record);
        break;
      }
      case 2:
        RegisterDummyOptionsHandler(options);  // the dummy alone behind the proxy
        break;
      default: {
        DLLInitializationData record{3, 0, print, options, nullptr};
        KVInitialize(&record);
        RegisterDummyOptionsHandler(options);  // the host's handler first, the dummy behind it
        break;
      }
    }
    std::this_thread::yield();
  }
}

TEST(Threads, EveryMessageArrivesWholeExactlyOnce) {
  EventLog log;
  LoggingPrintHandler first(0, log);
  LoggingPrintHandler second(1, log);
  SimulationOptionsHandler options;
  {
    DLLInitializationData record{1, 0, &first, &options, nullptr};
    ASSERT_EQ(KVInitialize(&record), 1);
  }

  std::atomic<bool> start{false};
  std::atomic<bool> stop{false};
  std::vector<WorkerReport> reports(kWorkers);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back(Work, w, std::ref(start), std::ref(reports[w]));
  }
  int bindings = 0;
  std::thread rebinder(Rebind, std::ref(stop), &first, &second, &options, std::ref(bindings));
  start.store(true);
  for (std::thread& t : workers) t.join();
  stop.store(true);
  rebinder.join();
  {
    DLLInitializationData record{1, 0, nullptr, nullptr, nullptr};
    KVInitialize(&record);
  }
  EXPECT_GT(bindings, 0);

  // Walk the log: a message runs from its first line to its end, all from one worker and to one
  // handler, with nothing of another message inside it.
  const std::vector<Event> events = log.Take();
  std::vector<std::map<Message, int>> received(kWorkers);
  int interleaved = 0;
  bool open = false;
  Event opener{};
  std::vector<std::string> lines;
  for (const Event& e : events) {
    ASSERT_GE(e.worker, 0) << "an event from a thread that is no worker";
    ASSERT_LT(e.worker, kWorkers);
    if (open && (e.worker != opener.worker || e.handler != opener.handler)) {
      ++interleaved;
      ASSERT_LT(interleaved, 5) << "messages interleave";
    }
    if (!open) {
      open = true;
      opener = e;
      lines.clear();
    }
    if (e.end) {
      ++received[e.worker][{lines, e.code}];
      open = false;
    } else {
      lines.push_back(e.line);
    }
  }
  EXPECT_EQ(interleaved, 0);
  EXPECT_FALSE(open) << "the log ends inside a message";

  for (int w = 0; w < kWorkers; ++w) {
    SCOPED_TRACE("worker " + std::to_string(w));
    const WorkerReport& r = reports[w];
    EXPECT_EQ(r.faults, std::vector<std::string>{});
    std::map<Message, int> expected;
    expected[RampError(w)] = kRounds;
    expected[RampWarning(w)] = kRounds;
    expected[kValueNotice] = kRounds;
    expected[kDerivativeNotice] = kRounds;
    if (r.run_mode_failures > 0) expected[kRunModeFailure] = r.run_mode_failures;
    for (int i = 0; i < 4; ++i) {
      const int refused = r.requests[i] - r.answered[i];
      if (refused > 0) expected[Refusal(kCodes[i])] = refused;
    }
    EXPECT_EQ(received[w].size(), expected.size());
    for (const auto& [message, count] : expected) {
      const auto found = received[w].find(message);
      EXPECT_EQ(found != received[w].end() ? found->second : 0, count)
          << "message beginning \"" << message.first.front() << "\" with code " << message.second;
    }
    for (const auto& [message, count] : received[w]) {
      if (expected.count(message) == 0) {
        ADD_FAILURE() << count << " unexpected messages beginning \""
                      << (message.first.empty() ? "" : message.first.front()) << "\"";
      }
    }
  }
}

}  // namespace
