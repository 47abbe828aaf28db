// Unloading and loading the library again while threads live, as a host that loads a model's
// library, runs it and frees it does. After a spline lookup on the main thread and on a thread
// that outlives the unload, the library must really go away: loaded again, it starts from the
// state of its first load (the binding record as at load, no handler bound, so the freed host's
// handler is never called), and the thread that lived through the unload ends normally, as does
// the process. Under AddressSanitizer (and memcheck) the leak check also finds any kept block that
// neither the unload nor its thread's end released.
//
// Needs a platform loader that unloads a library at its last release (glibc, Windows, Wine); on
// another one the test says so and skips.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "interop/module.h"
#include "su55/host_binding.h"
#include "su55/procedure_args.h"
#include "support/argument_list.h"

namespace {

using su55::Integer;
using su55::testing::ArgumentList;

using su55::interop::Module;
using su55::interop::resident;

// A host's print handler that counts what reaches it.
class CountingPrintHandler final : public PrintHandler {
 public:
  std::int32_t PrintLine(const char*) override {
    ++lines;
    return 0;
  }
  std::int32_t EndMessage(std::int32_t) override {
    ++ends;
    return 0;
  }
  int lines = 0;
  int ends = 0;
};

using Record = std::array<unsigned char, sizeof(DLLInitializationData)>;

Record record_of(const DLLInitializationData* data) {
  Record r{};
  std::memcpy(r.data(), data, r.size());
  return r;
}

// A lookup that keeps its table's setup (a table of 3000 points, inside it) and one whose
// derivative fails with a notice (beyond the table); both as a host calls them.
void lookups(su55_procedure* spline) {
  std::vector<double> x(3000);
  std::vector<double> y(3000);
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = 0.5 * static_cast<double>(i);
    y[i] = static_cast<double>(i % 7);
  }
  for (int k = 0; k < 3; ++k) {
    ArgumentList kept;
    kept.input(x).input(y).input(700.25).output().derivatives(1, 6001).call_type(4.0);
    kept.call(spline);
  }
  ArgumentList small;
  small.input({0.0, 1.0, 2.0, 3.0}).input({1.0, 0.0, 2.0, 1.0}).input(1.5).output();
  small.derivatives(1, 9).call_type(4.0);
  small.call(spline);
  ArgumentList beyond;
  beyond.input({0.0, 1.0, 2.0}).input({1.0, 0.0, 2.0}).input(5.0).output();
  beyond.derivatives(1, 7).call_type(3.0);
  beyond.call(spline);
}

// A thread that makes its lookups, then waits until the library is unloaded before it ends.
class LingeringThread {
 public:
  explicit LingeringThread(su55_procedure* spline)
      : thread_([this, spline] {
          lookups(spline);
          std::unique_lock<std::mutex> hold(lock_);
          looked_up_ = true;
          changed_.notify_all();
          changed_.wait(hold, [this] { return released_; });
        }) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return looked_up_; });
  }
  LingeringThread(const LingeringThread&) = delete;
  LingeringThread& operator=(const LingeringThread&) = delete;
  ~LingeringThread() { end(); }

  // Lets the thread end and waits for it.
  void end() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      released_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool looked_up_ = false;
  bool released_ = false;
  std::thread thread_;
};

TEST(Unload, ReloadStartsFreshAfterLookupsOnThreadsThatOutliveTheUnload) {
  if (resident()) GTEST_SKIP() << "needs the library not loaded at the start";
  // The first load: what a fresh library's record holds, and whether this loader unloads.
  Record at_load{};
  {
    Module module;
    ASSERT_TRUE(module.loaded());
    at_load =
        record_of(module.address<decltype(GetDLLInitializationData)>("GetDLLInitializationData")());
  }
  if (resident()) GTEST_SKIP() << "needs a loader that unloads a library at its last release";

  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    CountingPrintHandler old_handler;
    Module module;
    ASSERT_TRUE(module.loaded());
    auto* initialize = module.address<decltype(KVInitialize)>("KVInitialize");
    auto* record = module.address<decltype(GetDLLInitializationData)>("GetDLLInitializationData");
    auto* spline = module.address<su55_procedure>("SU55IF_CBCSPLN");
    ASSERT_NE(initialize, nullptr);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(spline, nullptr);
    // Every load starts as the first one did.
    EXPECT_EQ(record_of(record()), at_load);

    DLLInitializationData binding{};
    binding.kind = 1;
    binding.print_handler = &old_handler;
    initialize(&binding);
    lookups(spline);
    LingeringThread lingering(spline);
    EXPECT_EQ(old_handler.ends, 2);  // one notice from each thread
    EXPECT_EQ(old_handler.lines, 2);

    module.unload();
    EXPECT_FALSE(resident()) << "the library stayed loaded after its last release";
    lingering.end();                 // the thread ends after the unload
    EXPECT_EQ(old_handler.ends, 2);  // and nothing of the library called the old handler
  }

  // Loaded once more: the record is again that of the first load.
  Module module;
  ASSERT_TRUE(module.loaded());
  auto* record = module.address<decltype(GetDLLInitializationData)>("GetDLLInitializationData");
  EXPECT_EQ(record_of(record()), at_load);
}

// A thread that looked up and is still alive, blocked, when the process ends: the process ends
// normally with the library loaded (the thread's store is released with the library's static
// objects, or with the process).
TEST(Unload, ProcessEndsWithTheLibraryLoadedAndAThreadAlive) {
  static Module module;  // never freed by the test: the process ends with it loaded
  ASSERT_TRUE(module.loaded());
  auto* spline = module.address<su55_procedure>("SU55IF_CBCSPLN");
  ASSERT_NE(spline, nullptr);
  lookups(spline);
  // Never destroyed: the thread outlives this function and the process's static objects.
  struct Signal {
    std::mutex lock;
    std::condition_variable changed;
    bool looked_up = false;
  };
  static Signal* const signal = new Signal;
  std::thread([spline] {
    lookups(spline);
    {
      const std::lock_guard<std::mutex> hold(signal->lock);
      signal->looked_up = true;
      signal->changed.notify_all();
    }
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }).detach();
  std::unique_lock<std::mutex> hold(signal->lock);
  signal->changed.wait(hold, [] { return signal->looked_up; });
}

}  // namespace
