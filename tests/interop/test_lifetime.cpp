// The library's per-thread state under a host's real conditions, each repeated many times:
// - threads that end before, while and after the host unloads the library (the process lives);
// - the process's exit while threads make lookups (nothing they use is released under them);
// - threads of different real-time priorities on one processor, all making their first lookups
//   (the high-priority one never waits for ever on a low-priority one that cannot run), and the
//   same for options requests against a thread registering the host's dummy handler.
// The library is loaded at run time, as a host does. Each test's only limit of time is a watchdog
// that fails it when a cycle makes no progress for a minute, which is the fault itself (a hang),
// never a measure of speed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "interop/module.h"
#include "su55/host_binding.h"
#include "su55/procedure_args.h"
#include "support/argument_list.h"
#include "support/catalogue_terms.h"

#if !defined(_WIN32)
extern char** environ;
#endif

namespace {

using su55::Integer;
using su55::interop::Module;
using su55::testing::ArgumentList;

// Ends the program with a line when `cycles` stops moving for a minute.
class Watchdog {
 public:
  Watchdog(const char* what, const std::atomic<int>& cycles)
      : thread_([this, what, &cycles] {
          std::unique_lock<std::mutex> hold(lock_);
          int seen = -1;
          while (!done_) {
            const int now = cycles.load();
            if (now == seen) {
              std::fprintf(stderr, "%s: no progress for a minute in cycle %d: the threads hang\n",
                           what, now);
              std::fflush(stderr);
              std::_Exit(3);
            }
            seen = now;
            changed_.wait_for(hold, std::chrono::minutes(1), [this] { return done_; });
          }
        }) {}
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;
};

// A table of n increasing points, its lookup laid out as a host lays it out, with the derivative.
ArgumentList table_lookup(Integer n, double shift) {
  std::vector<double> x(static_cast<std::size_t>(n));
  std::vector<double> y(static_cast<std::size_t>(n));
  for (Integer i = 0; i < n; ++i) {
    x[static_cast<std::size_t>(i)] = static_cast<double>(i) + shift;
    y[static_cast<std::size_t>(i)] = static_cast<double>((i * 7) % 11) + shift;
  }
  ArgumentList args;
  args.input(x).input(y).input(shift + 0.5 * static_cast<double>(n)).output();
  args.derivatives(1, 2 * n + 1).call_type(4.0);
  return args;
}

// Lookups of tables of 2000 points, which take room in a thread's kept block.
void fill_kept_block(su55_procedure* spline, std::vector<ArgumentList>& tables) {
  for (ArgumentList& args : tables) args.call(spline);
}

std::vector<ArgumentList> tables_to_fill(int count) {
  std::vector<ArgumentList> tables;
  for (int k = 0; k < count; ++k) tables.push_back(table_lookup(2000, 0.25 * k));
  return tables;
}

// A gate the test opens once for threads waiting at it.
class Gate {
 public:
  void wait() {
    std::unique_lock<std::mutex> hold(lock_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(hold, [this] { return open_; });
  }
  void wait_for_waiters(int count) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return waiting_ >= count; });
  }
  void open() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      open_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

// Natively every thread fills its kept block (24 tables of 2000 points are more than it keeps);
// under the sanitizers, which run the setups many times slower, fewer tables keep the test short.
#if defined(__SANITIZE_THREAD__)
constexpr int kUnloadCycles = 100;
constexpr int kTablesEach = 4;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kUnloadCycles = 300;
constexpr int kTablesEach = 8;
#else
constexpr int kUnloadCycles = 300;
constexpr int kTablesEach = 24;
#endif

// Each cycle loads the library, fills the kept blocks of threads, and unloads it while some of
// the threads end: one ended before the unload, four end at the moment it starts, and one ends
// after it. Then the process goes on to the next cycle.
TEST(Lifetime, ThreadsEndingBeforeDuringAndAfterTheUnloadRunNoUnloadedCode) {
  const std::vector<ArgumentList> prototype = tables_to_fill(kTablesEach);
  std::atomic<int> cycles{0};
  const Watchdog watchdog("unload while threads end", cycles);
  for (int cycle = 0; cycle < kUnloadCycles; ++cycle, ++cycles) {
    Module module;
    ASSERT_TRUE(module.loaded());
    auto* spline = module.address<su55_procedure>("SU55IF_CBCSPLN");
    ASSERT_NE(spline, nullptr);

    std::thread before([&] {
      std::vector<ArgumentList> tables = prototype;
      fill_kept_block(spline, tables);
    });
    before.join();

    Gate at_unload;
    Gate after_unload;
    std::vector<std::thread> during;
    for (int t = 0; t < 4; ++t) {
      during.emplace_back([&] {
        std::vector<ArgumentList> tables = prototype;
        fill_kept_block(spline, tables);
        at_unload.wait();
      });
    }
    std::thread after([&] {
      std::vector<ArgumentList> tables = prototype;
      fill_kept_block(spline, tables);
      at_unload.wait();
      after_unload.wait();
    });
    at_unload.wait_for_waiters(5);
    at_unload.open();  // the four end now, while the library is unloaded
    module.unload();
    after_unload.open();
    for (std::thread& t : during) t.join();
    after.join();
  }
}

#if !defined(_WIN32)

// Under the thread sanitizer, which runs every lookup many times slower, fewer of them.
#if defined(__SANITIZE_THREAD__)
constexpr int kExitCycles = 5;
constexpr int kExitAfterLookups = 2000;
#else
constexpr int kExitCycles = 20;
constexpr int kExitAfterLookups = 20000;
#endif

// The child's part of the exit test: eight threads making lookups (tables new to them, and tables
// they keep), and the process's exit while they do. The child is this program started again
// with SU55_LIFETIME_CHILD=exit; it exits 0 unless something goes wrong under it (a sanitizer
// then reports and exits otherwise, a crash shows as a signal).
[[noreturn]] void exit_while_threads_look_up() {
  static Module* module = new Module;  // never freed: the process ends with it loaded
  auto* spline = module->address<su55_procedure>("SU55IF_CBCSPLN");
  if (spline == nullptr) std::_Exit(2);
  static std::atomic<int> looked_up{0};
  for (int t = 0; t < 8; ++t) {
    std::thread([spline, t] {
      std::vector<ArgumentList> tables;
      for (int k = 0; k < 40; ++k) tables.push_back(table_lookup(16 + 50 * (k % 5), 0.5 * t + k));
      for (long call = 0;; ++call) {
        const auto k = static_cast<std::size_t>(call) % tables.size();
        // Now and then a table at new addresses: a setup, and the kept block's room taken.
        if (call % 50 == 0) tables[k] = table_lookup(16 + 50 * (call % 5), 0.01 * call);
        tables[k].call(spline);
        looked_up.fetch_add(1, std::memory_order_relaxed);
      }
    }).detach();
  }
  while (looked_up.load() < kExitAfterLookups) std::this_thread::yield();
  std::exit(0);
}

[[maybe_unused]] const bool child_started = [] {
  const char* part = std::getenv("SU55_LIFETIME_CHILD");
  if (part != nullptr && std::string(part) == "exit") exit_while_threads_look_up();
  return false;
}();

// Runs this program again as the exit test's child and returns its wait status; -1 when it
// could not be started, -2 when it made no end within a minute (a hang: it is killed).
int run_child() {
  std::vector<std::string> environment = {"SU55_LIFETIME_CHILD=exit"};
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  char program[] = "/proc/self/exe";
  char* argv[] = {program, nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, envp.data()) != 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST(Lifetime, TheProcessExitsWhileThreadsLookUp) {
  for (int cycle = 0; cycle < kExitCycles; ++cycle) {
    const int status = run_child();
    ASSERT_NE(status, -1) << "cycle " << cycle << ": the child could not be started";
    ASSERT_NE(status, -2) << "cycle " << cycle << ": the child made no end for a minute (a hang)";
    ASSERT_TRUE(WIFEXITED(status)) << "cycle " << cycle << ": the child ended by signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "cycle " << cycle;
  }
}

#endif

#if defined(__linux__)

// Runs `body` on a new thread at real-time priority `priority` on processor `cpu`; false when
// the system refuses the priority.
bool start_at_priority(std::thread& thread, int priority, int cpu, std::function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
  sched_param param{};
  param.sched_priority = priority;
  pthread_attr_setschedparam(&attr, &param);
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_attr_setaffinity_np(&attr, sizeof set, &set);
  auto* task = new std::function<void()>(std::move(body));
  pthread_t handle;
  const int made = pthread_create(
      &handle, &attr,
      [](void* p) -> void* {
        std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(p));
        (*run)();
        return nullptr;
      },
      task);
  pthread_attr_destroy(&attr);
  if (made != 0) {
    delete task;
    return false;
  }
  thread = std::thread([handle] { pthread_join(handle, nullptr); });
  return true;
}

constexpr int kPriorityRounds = 2000;

// Runs `low` over and over at real-time priority 1 and `high` (given its round) kPriorityRounds
// times at priority 50, both on one processor; the high one sleeps a little before each round,
// so that it wakes at every point of the low one's work and preempts it there. The watchdog and
// the test's own thread run on the other processors. Skips unless the system allows it.
void at_two_priorities_on_one_processor(const char* what, const std::function<void()>& low_round,
                                        const std::function<void(int)>& high_round) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's runtime takes spin locks of its own (the allocator's "
                  "quarantine at a thread's end), which a real-time priority order starves";
#endif
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) {
    GTEST_SKIP() << "needs two processors: one for the real-time threads, one for the watchdog";
  }
  int cpu = -1;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &allowed)) cpu = c;
  }
  cpu_set_t others = allowed;
  CPU_CLR(cpu, &others);
  sched_setaffinity(0, sizeof others, &others);
  struct RestoreAffinity {
    cpu_set_t set;
    ~RestoreAffinity() { sched_setaffinity(0, sizeof set, &set); }
  } restore{allowed};

  std::atomic<int> rounds{0};
  std::atomic<bool> stop{false};
  const Watchdog watchdog(what, rounds);
  std::thread low;
  std::thread high;
  if (!start_at_priority(low, 1, cpu, [&] {
        while (!stop.load()) low_round();
      })) {
    GTEST_SKIP() << "needs the right to run threads at real-time priority (SCHED_FIFO)";
  }
  const bool started = start_at_priority(high, 50, cpu, [&] {
    for (int r = 0; r < kPriorityRounds; ++r, ++rounds) {
      std::this_thread::sleep_for(std::chrono::microseconds(20 + r % 37));
      high_round(r);
    }
    stop = true;
  });
  if (!started) stop = true;
  low.join();
  if (started) high.join();
  EXPECT_TRUE(started);
  EXPECT_EQ(rounds.load(), kPriorityRounds);
}

// Each priority's threads make their first lookups, which take their kept blocks, and end.
TEST(Lifetime, ThreadsOfDifferentPrioritiesOnOneProcessorMakeProgress) {
  Module module;
  ASSERT_TRUE(module.loaded());
  auto* spline = module.address<su55_procedure>("SU55IF_CBCSPLN");
  ASSERT_NE(spline, nullptr);
  const ArgumentList prototype = table_lookup(16, 0.0);
  const auto first_lookup = [&] {
    std::thread([&] {
      ArgumentList args = prototype;
      args.call(spline);
    }).join();
  };
  at_two_priorities_on_one_processor("real-time priorities on one processor", first_lookup,
                                     [&](int) { first_lookup(); });
}

// An options handler with no answers, as a host's dummy handler may be.
class SilentOptionsHandler final : public QRVOptionsHandler {
 public:
  std::int32_t Request(std::int32_t, std::int32_t*, double*, const char**) override { return -1; }
};

// The low thread registers the host's dummy handler over and over; the high one asks the
// simulation's time, a request through the proxy, which reads the links the registering thread
// may be preempted in the middle of changing.
TEST(Lifetime, RequestsOutrankingARegisteringThreadMakeProgress) {
  Module module;
  ASSERT_TRUE(module.loaded());
  auto* siminfo = module.address<su55_procedure>("SU55IF_SIMINFO");
  auto* register_dummy =
      module.address<decltype(RegisterDummyOptionsHandler)>("RegisterDummyOptionsHandler");
  ASSERT_NE(siminfo, nullptr);
  ASSERT_NE(register_dummy, nullptr);
  // Kept for the program's life: the library holds it after the test.
  static SilentOptionsHandler dummy;
  register_dummy(&dummy);
  ArgumentList prototype;
  prototype.output().output().workspace(
      su55::testing::workspace_of(su55::catalogue::row("SU55IF_SIMINFO")));
  at_two_priorities_on_one_processor(
      "requests outranking a registering thread", [&] { register_dummy(&dummy); },
      [&](int) {
        ArgumentList args = prototype;
        args.call(siminfo);
      });
}

#endif

}  // namespace
