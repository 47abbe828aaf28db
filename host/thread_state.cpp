// The thread's record, the thread's kept block with its key and its end, and the fork handlers
// (see thread_state.h).
#include "thread_state.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include <pthread.h>

#include "binding.h"
#include "message_line.h"

namespace su55 {

constinit thread_local ThreadRecord this_thread_record{};

namespace {

#if !defined(_WIN32)

// The key whose value is a thread's kept block. Its destructor is the C library's free, which
// stays mapped whatever becomes of this library: a thread that ends runs no code of the
// library, before, during or after the unload.
class KeptBlocks {
 public:
  KeptBlocks() noexcept { keyed_ = pthread_key_create(&key_, &::free) == 0; }
  KeptBlocks(const KeptBlocks&) = delete;
  KeptBlocks& operator=(const KeptBlocks&) = delete;

  // At the unload or the process's exit: the calling thread's block is released. Other
  // threads' blocks are theirs, and the C library releases each at its thread's end, for which
  // the key must stay: it is deleted only when no other thread took a block. (Whether a thread
  // that took one has ended cannot be told without running code at its end.) So at the exit no
  // block another thread may still use is released.
  ~KeptBlocks() {
    if (!keyed_) return;
    void* own = pthread_getspecific(key_);
    if (own != nullptr) {
      pthread_setspecific(key_, nullptr);
      std::free(own);
    }
    if (taken_.load(std::memory_order_relaxed) == (own != nullptr ? 1u : 0u)) {
      pthread_key_delete(key_);
    }
  }

  void* block() const noexcept { return keyed_ ? pthread_getspecific(key_) : nullptr; }

  void* take(std::size_t bytes) noexcept {
    if (!keyed_) return nullptr;
    void* block = std::malloc(bytes);
    if (block == nullptr) return nullptr;
    if (pthread_setspecific(key_, block) != 0) {
      std::free(block);
      return nullptr;
    }
    taken_.fetch_add(1, std::memory_order_relaxed);
    return block;
  }

  void* grow(std::size_t bytes) noexcept {
    void* block = pthread_getspecific(key_);
    void* grown = std::realloc(block, bytes);
    if (grown == nullptr) return nullptr;
    // The thread's value exists already, so setting it again cannot fail.
    pthread_setspecific(key_, grown);
    return grown;
  }

 private:
  pthread_key_t key_{};
  bool keyed_ = false;
  std::atomic<std::size_t> taken_{0};  // blocks ever taken, by any thread
};

#else

// On Windows the system runs a library's thread-end code (the key's destructor among it) under
// the loader's lock, which the unload takes too: a thread's end and the unload never meet. So the
// blocks are listed, each released by the library at its thread's end, and every listed block
// at the unload; the key is then deleted, after which no thread's end calls into the library.
// At the process's exit the system has ended every other thread before the unload runs.
// A block starts with its links; the kept block a kernel sees follows them.
struct alignas(16) Links {
  Links* previous;
  Links* next;
};

class KeptBlocks {
 public:
  KeptBlocks() noexcept { keyed_ = pthread_key_create(&key_, &KeptBlocks::thread_ends) == 0; }
  KeptBlocks(const KeptBlocks&) = delete;
  KeptBlocks& operator=(const KeptBlocks&) = delete;
  ~KeptBlocks();

  void* block() const noexcept {
    auto* links = keyed_ ? static_cast<Links*>(pthread_getspecific(key_)) : nullptr;
    return links != nullptr ? links + 1 : nullptr;
  }
  void* take(std::size_t bytes) noexcept;
  void* grow(std::size_t bytes) noexcept;

 private:
  static void thread_ends(void* block) noexcept;
  void link(Links* links) noexcept;
  void unlink(Links* links) noexcept;

  std::mutex lock_;
  Links* first_ = nullptr;
  bool closed_ = false;
  pthread_key_t key_{};
  bool keyed_ = false;
};

#endif

KeptBlocks kept_blocks;

#if defined(_WIN32)

void KeptBlocks::link(Links* links) noexcept {
  links->previous = nullptr;
  links->next = first_;
  if (first_ != nullptr) first_->previous = links;
  first_ = links;
}

void KeptBlocks::unlink(Links* links) noexcept {
  if (links->previous != nullptr) links->previous->next = links->next;
  if (links->next != nullptr) links->next->previous = links->previous;
  if (first_ == links) first_ = links->next;
}

KeptBlocks::~KeptBlocks() {
  Links* blocks = nullptr;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    blocks = first_;
    first_ = nullptr;
    closed_ = true;
  }
  if (keyed_) pthread_key_delete(key_);
  while (blocks != nullptr) {
    Links* next = blocks->next;
    std::free(blocks);
    blocks = next;
  }
}

void KeptBlocks::thread_ends(void* block) noexcept {
  auto* links = static_cast<Links*>(block);
  {
    const std::lock_guard<std::mutex> hold(kept_blocks.lock_);
    if (kept_blocks.closed_) return;  // released with every other block
    kept_blocks.unlink(links);
  }
  std::free(links);
}

void* KeptBlocks::take(std::size_t bytes) noexcept {
  if (!keyed_) return nullptr;
  auto* links = static_cast<Links*>(std::malloc(sizeof(Links) + bytes));
  if (links == nullptr) return nullptr;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!closed_ && pthread_setspecific(key_, links) == 0) {
      link(links);
      return links + 1;
    }
  }
  std::free(links);
  return nullptr;
}

void* KeptBlocks::grow(std::size_t bytes) noexcept {
  const std::lock_guard<std::mutex> hold(lock_);
  auto* links = static_cast<Links*>(pthread_getspecific(key_));
  const Links kept = *links;
  auto* grown = static_cast<Links*>(std::realloc(links, sizeof(Links) + bytes));
  if (grown == nullptr) return nullptr;
  if (grown != links) {
    if (kept.previous != nullptr) kept.previous->next = grown;
    if (kept.next != nullptr) kept.next->previous = grown;
    if (first_ == links) first_ = grown;
    pthread_setspecific(key_, grown);
  }
  return grown + 1;
}

#else

// A child made by fork runs only the thread that forked. The binding lock is taken before the
// fork and released after it in both processes, so the child starts with the handlers, the
// proxy's links and the stored record of one binding; the message lock is made anew in the child
// unless the forking thread holds it itself (it forked from inside a handler). The kept blocks
// need nothing: no lock guards them.
void BeforeFork() {
  HoldBindingAcrossFork();
}
void AfterForkInParent() {
  ReleaseBindingAfterFork();
}
void AfterForkInChild() {
  ReleaseBindingAfterFork();
  RenewMessageLockInChild();
}
[[maybe_unused]] const bool fork_handlers_registered =
    pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild) == 0;

#endif

}  // namespace

void* KeptBlock() noexcept {
  return kept_blocks.block();
}

void* TakeKeptBlock(std::size_t bytes) noexcept {
  return kept_blocks.take(bytes);
}

void* GrowKeptBlock(std::size_t bytes) noexcept {
  return kept_blocks.grow(bytes);
}

}  // namespace su55
