// A process that forks while a message is being delivered, or while other threads start and end
// their spline lookups: the child, which runs only the thread that forked, prints its own
// messages and looks up on threads of its own. The child reports through its exit status; it ends
// itself with SIGALRM when it has not finished after a generous while, so a hang fails the test
// instead of stopping it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ramp_error_journal.h"
#include "su55/host_binding.h"
#include "support/argument_list.h"

namespace {

using su55::testing::ArgumentList;

constexpr unsigned kChildWatchdogSeconds = 60;

// The ramp error of stage 3: eight lines, code -1.
void RampError() {
  ArgumentList args = su55::testing::ramp_error_call();
  args.call(SU55IF_KRCALC);
}
const std::vector<std::string>& kRampError = su55::testing::kRampErrorLines;

// Counts the lines and ends of the ramp error, in the child; allocates nothing.
class CountingPrintHandler final : public PrintHandler {
 public:
  std::int32_t PrintLine(const char* line) override {
    if (std::strcmp(line, kRampError[lines_ % kRampError.size()].c_str()) != 0) wrong_ = true;
    ++lines_;
    return 0;
  }
  std::int32_t EndMessage(std::int32_t code) override {
    if (code != su55::testing::kRampErrorCode ||
        lines_ != kRampError.size() * static_cast<std::size_t>(ends_ + 1)) {
      wrong_ = true;
    }
    ++ends_;
    return 0;
  }
  // True when exactly `messages` whole ramp errors arrived.
  bool Received(int messages) const { return !wrong_ && ends_ == messages; }

 private:
  std::size_t lines_ = 0;
  int ends_ = 0;
  bool wrong_ = false;
};

// In the child: binds a handler of its own, prints twice, and exits 0 when both messages
// arrived whole.
[[noreturn]] void PrintInChild() {
  CountingPrintHandler counter;
  DLLInitializationData record{1, 0, &counter, nullptr, nullptr};
  if (KVInitialize(&record) != 1) _exit(2);
  RampError();
  RampError();
  _exit(counter.Received(2) ? 0 : 3);
}

// Blocks the thread that prints through it inside its first PrintLine until released.
class BlockingPrintHandler final : public PrintHandler {
 public:
  std::int32_t PrintLine(const char*) override {
    std::unique_lock lock(mutex_);
    inside_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    return 0;
  }
  std::int32_t EndMessage(std::int32_t) override { return 0; }
  void WaitUntilInside() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return inside_; });
  }
  void Release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool inside_ = false;
  bool released_ = false;
};

// Waits for the child and expects it to have exited 0.
void ExpectChildPrinted(pid_t child) {
  ASSERT_GT(child, 0) << "fork failed";
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child did not exit (signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
                                 << "; SIGALRM means it hung)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: binding refused, 3: messages not received whole";
}

class Fork : public ::testing::Test {
 protected:
  void TearDown() override {
    DLLInitializationData record{1, 0, nullptr, nullptr, nullptr};
    KVInitialize(&record);
  }
};

TEST_F(Fork, WhileAnotherThreadIsInsidePrintLineTheChildPrints) {
  BlockingPrintHandler blocking;
  DLLInitializationData record{1, 0, &blocking, nullptr, nullptr};
  ASSERT_EQ(KVInitialize(&record), 1);
  std::thread printer(RampError);
  blocking.WaitUntilInside();

  const pid_t child = fork();
  if (child == 0) {
    alarm(kChildWatchdogSeconds);
    PrintInChild();
  }
  blocking.Release();
  printer.join();
  ExpectChildPrinted(child);
}

// Forks from inside its own PrintLine, once: the child's message goes on and ends, then the child
// prints messages of its own.
class ForkingPrintHandler final : public PrintHandler {
 public:
  std::int32_t PrintLine(const char*) override {
    if (child_ < 0) {
      child_ = fork();
      if (child_ == 0) alarm(kChildWatchdogSeconds);
    }
    return 0;
  }
  std::int32_t EndMessage(std::int32_t) override { return 0; }
  pid_t child() const { return child_; }

 private:
  pid_t child_ = -1;
};

TEST_F(Fork, FromInsidePrintLineTheChildEndsItsMessageAndPrints) {
  ForkingPrintHandler forking;
  DLLInitializationData record{1, 0, &forking, nullptr, nullptr};
  ASSERT_EQ(KVInitialize(&record), 1);
  RampError();
  if (forking.child() == 0) PrintInChild();
  ExpectChildPrinted(forking.child());
}

// One spline lookup on a four-point table; its value, or NaN when the lookup reports a failure.
double SplineLookup() {
  ArgumentList args;
  args.input({0.0, 1.0, 2.0, 3.0}).input({0.0, 1.0, 4.0, 9.0}).input(1.5).output();
  args.derivatives(1, 9).call_type(0);
  args.call(SU55IF_CBCSPLN);
  return args.status() == su55::testing::kStatusUntouched ? args.out(1) : std::nan("");
}

// Each thread's first lookup and its end register and release the thread's kept setups under
// one lock of the library's. Threads that start, look up and end keep taking it while the
// process forks again and again; each child then looks up on a new thread of its own, which
// takes the lock again (and once more at that thread's end). A child forked while the lock was
// held would wait for ever, and its watchdog ends it.
TEST(ForkSpline, WhileOtherThreadsStartAndEndTheChildLooksUpOnNewThreads) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' runtimes do not survive this: the address sanitizer's heap can be left locked
  // by a thread that allocated at the fork, and the thread sanitizer refuses new threads in a
  // child forked from several.
  GTEST_SKIP() << "needs a runtime that lets a child forked from several threads start threads";
#endif
  const double expected = SplineLookup();
  ASSERT_TRUE(std::isfinite(expected));
  std::atomic<bool> stop{false};
  std::vector<std::thread> churn;
  for (int i = 0; i < 2; ++i) {
    churn.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) std::thread(SplineLookup).join();
    });
  }
  constexpr int kForks = 200;
  int failures = 0;
  for (int i = 0; i < kForks && failures == 0; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      alarm(kChildWatchdogSeconds / 6);
      double value = 0.0;
      std::thread([&] { value = SplineLookup(); }).join();
      _exit(value == expected ? 0 : 3);
    }
    ASSERT_GT(child, 0) << "fork failed";
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failures;
      ADD_FAILURE() << "fork " << i << ": the child "
                    << (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM
                            ? "hung at its lookup on a new thread"
                            : "did not give the parent's value");
    }
  }
  stop = true;
  for (std::thread& t : churn) t.join();
}

}  // namespace
