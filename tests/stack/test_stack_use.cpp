// The stack one procedure call takes, at most 4 KiB: the call runs on a thread whose stack is a
// block of the test's own, filled with a pattern first; what the call overwrote below the
// thread's own frame is its use. Handlers print into fixed storage, so that their own frames
// stay small and allocation-free.
//
// What the figure includes: the exported entry's frames, the lookup's own (with the setup of a
// table the thread has not kept, since the measured table is new to it), the notice's message
// path and the handler's frames. What it leaves out, since it is the system's and paid once per
// thread or process whatever the library does: the dynamic loader's first-call symbol resolution
// (which saves the whole vector-register state on the stack, so its size follows the processor),
// the thread's first touch of its thread-local storage and the allocation of its store. A warm-up
// call on the same thread, of the same procedure on the same path with another table, pays
// those before the stack is painted, so the figure is the same with and without LD_BIND_NOW=1
// and on any processor.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "procedure_catalogue.h"
#include "su55/host_binding.h"
#include "support/argument_list.h"
#include "support/handlers.h"

namespace {

using su55::Integer;
using su55::testing::ArgumentList;
using su55::testing::ScopedBinding;

constexpr std::size_t kStackLimit = 4096;
constexpr std::size_t kThreadStack = 256 * 1024;
constexpr unsigned char kPattern = 0xA5;

// Counts what it receives and keeps the first line, without allocating.
class CountingPrintHandler final : public PrintHandler {
 public:
  std::int32_t PrintLine(const char* line) override {
    if (lines_++ == 0) std::strncpy(first_, line, sizeof first_ - 1);
    return 0;
  }
  std::int32_t EndMessage(std::int32_t) override {
    ++ends_;
    return 0;
  }
  void reset() {
    lines_ = 0;
    ends_ = 0;
    first_[0] = '\0';
  }
  int lines() const { return lines_; }
  int ends() const { return ends_; }
  const char* first() const { return first_; }

 private:
  int lines_ = 0;
  int ends_ = 0;
  char first_[128]{};
};

struct Probe {
  ArgumentList* warm_up;
  ArgumentList* args;
  CountingPrintHandler* printer;  // counts the measured call's lines only
  unsigned char* low;
  std::size_t used = 0;
};

void* RunProbe(void* p) {
  auto* probe = static_cast<Probe*>(p);
  probe->warm_up->call(SU55IF_CBCSPLN);
  probe->printer->reset();
  unsigned char here;
  const auto before_call = reinterpret_cast<std::uintptr_t>(&here);
  // The pattern from just below this frame down to the block's end.
  std::memset(probe->low, kPattern,
              before_call - 512 - reinterpret_cast<std::uintptr_t>(probe->low));
  probe->args->call(SU55IF_CBCSPLN);
  // Read here, before the thread ends: its end runs the thread-local destructors on this stack.
  const unsigned char* top = probe->low;
  while (*top == kPattern) ++top;
  probe->used = before_call - reinterpret_cast<std::uintptr_t>(top);
  return nullptr;
}

// The bytes of stack one call with `args` takes on a fresh thread, after a call with `warm_up`
// on that thread.
std::size_t StackUse(ArgumentList& warm_up, ArgumentList& args, CountingPrintHandler& printer) {
  std::vector<unsigned char> block(kThreadStack);
  Probe probe{&warm_up, &args, &printer, block.data()};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, block.data(), kThreadStack);
  pthread_t thread;
  const int created = pthread_create(&thread, &attr, RunProbe, &probe);
  pthread_attr_destroy(&attr);
  if (created != 0) {
    ADD_FAILURE() << "no thread";
    return 0;
  }
  pthread_join(thread, nullptr);
  return probe.used;
}

// A lookup at q in a table of 100 points of y = scale * sin(x).
ArgumentList SplineLookup(double q, double scale = 1.0) {
  std::vector<double> x;
  std::vector<double> y;
  for (int i = 0; i < 100; ++i) {
    x.push_back(0.1 * i);
    y.push_back(scale * std::sin(0.1 * i));
  }
  ArgumentList args;
  args.input(x).input(y).input(q).output();
  args.derivatives(1, static_cast<Integer>(x.size() + y.size() + 1)).call_type(4);
  return args;
}

TEST(StackUse, SplineLookupStaysWithinFourKiB) {
  struct Case {
    const char* name;
    double q;
    bool prints;
  };
  for (const Case& c : {Case{"inside the table", 4.95, false},
                        Case{"beyond the table, with its notices", 12.0, true}}) {
    SCOPED_TRACE(c.name);
    CountingPrintHandler printer;
    const ScopedBinding binding(&printer, nullptr);
    ArgumentList warm_up = SplineLookup(c.q, 2.0);
    ArgumentList args = SplineLookup(c.q);
    const std::size_t used = StackUse(warm_up, args, printer);
    EXPECT_GT(used, 0u);
    EXPECT_LE(used, kStackLimit);
    RecordProperty(c.prints ? "printing_stack_bytes" : "silent_stack_bytes", std::to_string(used));
    if (c.prints) {
      EXPECT_GT(printer.ends(), 0);
      EXPECT_EQ(printer.first(), su55::catalogue::kSplinePerturbedOutside.text);
    } else {
      EXPECT_EQ(printer.lines(), 0);
    }
  }
}

}  // namespace
