// A thread that ends inside a handler call, by pthread_exit or by cancellation: the unwinding
// passes through the library's frames to the thread's start (its own objects on the way are
// destroyed), and the library is left as if the thread's message or request had ended: another
// thread prints whole messages afterwards, a thread started afterwards does too, and requests are
// answered.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ramp_error_journal.h"
#include "su55/host_binding.h"
#include "support/argument_list.h"
#include "support/named_case.h"

namespace {

using su55::testing::ArgumentList;
using su55::testing::CaseName;
using su55::testing::PrintTo;

// Where the ending thread's handler ends it.
enum class Where { kPrintLine, kEndMessage, kRequest };
// How it ends.
enum class How { kExit, kCancel };

// Set on the thread that is to end in its handler.
thread_local bool ends_in_handler = false;

void EndThisThread(How how) {
  ends_in_handler = false;
  if (how == How::kExit) pthread_exit(nullptr);
  pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
  pthread_cancel(pthread_self());
  pthread_testcancel();
  std::abort();  // not reached: the thread was cancelled at pthread_testcancel
}

// Every line and message end, as "line:<text>" and "end:<code>", in arrival order.
class RecordingPrintHandler final : public PrintHandler {
 public:
  Where where = Where::kPrintLine;
  How how = How::kExit;

  std::int32_t PrintLine(const char* line) override {
    Add(std::string("line:") + line);
    if (ends_in_handler && where == Where::kPrintLine) EndThisThread(how);
    return 0;
  }
  std::int32_t EndMessage(std::int32_t code) override {
    Add("end:" + std::to_string(code));
    if (ends_in_handler && where == Where::kEndMessage) EndThisThread(how);
    return 0;
  }
  std::vector<std::string> Take() {
    const std::lock_guard lock(mutex_);
    return std::move(events_);
  }

 private:
  void Add(std::string event) {
    const std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// Answers the run mode 2, or ends the thread when it is the one to end in its handler.
class RunModeOptionsHandler final : public QRVOptionsHandler {
 public:
  How how = How::kExit;
  std::int32_t Request(std::int32_t, std::int32_t* int_result, double*, const char**) override {
    if (ends_in_handler) EndThisThread(how);
    *int_result = 2;
    return 1;
  }
};

const std::vector<std::string>& kRampError = su55::testing::kRampErrorJournal;

void RampError() {
  ArgumentList args = su55::testing::ramp_error_call();
  args.call(SU55IF_KRCALC);
  EXPECT_EQ(args.status(), 4);
}

// The spline's notice that the located interval has no width: one line, code 0.
void SplineNotice() {
  ArgumentList args;
  args.input({0.0, 1.0, 1.0}).input({0.0, 1.0, 2.0}).input(1.0).output();
  args.derivatives(1, 7).call_type(0);
  args.call(SU55IF_CBCSPLN);
  EXPECT_EQ(args.status(), 4);
}

// The run mode as the options handler answers it.
void RunMode() {
  ArgumentList args;
  args.output().status(1);
  args.call(SU55IF_SPRMOD);
  EXPECT_EQ(args.out(1), 2.0);
  EXPECT_EQ(args.status(), 1);
}

struct UnwindCase {
  const char* name;
  Where where;
  How how;
  std::function<void()> call;  // the call during which the thread ends
};

// Set when the ending thread's own object is destroyed on the way out.
bool unwound_through = false;
struct Witness {
  ~Witness() { unwound_through = true; }
};

struct ThreadStart {
  std::function<void()> call;
};

void* RunEndingThread(void* start) {
  const Witness witness;
  ends_in_handler = true;
  static_cast<ThreadStart*>(start)->call();
  ADD_FAILURE() << "the thread came back from the call it was to end in";
  return nullptr;
}

// Runs `check` on a thread of its own; fails the test (and ends the program, so nothing hangs)
// when the thread has not finished after a generous while.
void WithinWatchdog(const std::function<void()>& check) {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread worker([&] {
    check();
    const std::lock_guard lock(mutex);
    done = true;
    finished.notify_one();
  });
  std::unique_lock lock(mutex);
  if (!finished.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
    std::fprintf(stderr, "the library did not serve another thread after the thread ended\n");
    std::_Exit(1);
  }
  lock.unlock();
  worker.join();
}

class ForcedUnwind : public ::testing::TestWithParam<UnwindCase> {
 protected:
  void SetUp() override {
    DLLInitializationData record{1, 0, &printer_, &options_, nullptr};
    ASSERT_EQ(KVInitialize(&record), 1);
  }
  void TearDown() override {
    DLLInitializationData record{1, 0, nullptr, nullptr, nullptr};
    KVInitialize(&record);
  }
  RecordingPrintHandler printer_;
  RunModeOptionsHandler options_;
};

TEST_P(ForcedUnwind, PassesThroughAndLeavesTheLibraryServing) {
  const UnwindCase& c = GetParam();
  printer_.where = c.where;
  printer_.how = c.how;
  options_.how = c.how;

  ThreadStart start{c.call};
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, nullptr, RunEndingThread, &start), 0);
  void* result = nullptr;
  ASSERT_EQ(pthread_join(thread, &result), 0);
  EXPECT_EQ(result, c.how == How::kCancel ? PTHREAD_CANCELED : nullptr);
  EXPECT_TRUE(unwound_through);
  printer_.Take();

  // A thread started afterwards, then this one: each message whole, each request answered.
  WithinWatchdog([] {
    RampError();
    RunMode();
    SplineNotice();
  });
  EXPECT_EQ(printer_.Take().size(), kRampError.size() + 2);
  WithinWatchdog([] { RampError(); });
  RampError();
  std::vector<std::string> twice = kRampError;
  twice.insert(twice.end(), kRampError.begin(), kRampError.end());
  EXPECT_EQ(printer_.Take(), twice);
}

INSTANTIATE_TEST_SUITE_P(Cases, ForcedUnwind,
                         ::testing::ValuesIn(std::vector<UnwindCase>{
                             {"ExitInPrintLine", Where::kPrintLine, How::kExit, RampError},
                             {"ExitInEndMessage", Where::kEndMessage, How::kExit, RampError},
                             {"ExitInRequest", Where::kRequest, How::kExit, RunMode},
                             {"ExitInSplineNotice", Where::kPrintLine, How::kExit, SplineNotice},
                             {"CancelInPrintLine", Where::kPrintLine, How::kCancel, RampError},
                             {"CancelInEndMessage", Where::kEndMessage, How::kCancel, RampError},
                             {"CancelInRequest", Where::kRequest, How::kCancel, RunMode},
                             {"CancelInSplineNotice", Where::kPrintLine, How::kCancel,
                              SplineNotice},
                         }),
                         CaseName{});

}  // namespace
