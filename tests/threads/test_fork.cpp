// A process that forks while a message is being delivered: the child, which runs only the thread
// that forked, prints its own messages. The child reports through its exit status; it ends
// itself with SIGALRM when it has not finished after a generous while, so a hang fails the test
// instead of stopping it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

#include "su55/host_binding.h"
#include "support/argument_list.h"

namespace {

using su55::testing::ArgumentList;

constexpr unsigned kChildWatchdogSeconds = 60;

// The ramp error of stage 3: eight lines, code -1.
void RampError() {
  ArgumentList args;
  args.input(1.0).input(2.0).input(0.5).input(3.0).output().derivatives(1, 4).call_type(0);
  args.call(SU55IF_KRCALC);
}
constexpr const char* kRampErrorFirstLine = "ERROR: Pressure specifications for stage     3";
constexpr const char* kRampErrorLastLine = "Run terminated.";
constexpr int kRampErrorLines = 8;

// Counts the lines and ends of the ramp error, in the child; allocates nothing.
class CountingPrintHandler final : public PrintHandler {
 public:
  std::int32_t PrintLine(const char* line) override {
    if (lines_ == 0 && std::strcmp(line, kRampErrorFirstLine) != 0) wrong_ = true;
    if (lines_ == kRampErrorLines - 1 && std::strcmp(line, kRampErrorLastLine) != 0) wrong_ = true;
    ++lines_;
    return 0;
  }
  std::int32_t EndMessage(std::int32_t code) override {
    if (code != -1 || lines_ != kRampErrorLines * (ends_ + 1)) wrong_ = true;
    ++ends_;
    return 0;
  }
  // True when exactly `messages` whole ramp errors arrived.
  bool Received(int messages) const { return !wrong_ && ends_ == messages; }

 private:
  int lines_ = 0;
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

}  // namespace
