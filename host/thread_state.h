// What the library keeps per thread, all of it defined here, and what a fork needs.
//
// The thread's record (ThreadRecord): the message line and what the thread's messages and the
// proxy's requests keep between and during calls. Of fixed size and trivially destructible, it
// lives in thread-local storage: the platform makes it at the thread's first use and releases
// it with the thread, so no code of the library runs for it at a thread's end, at an unload or
// at the process's exit, and a message never depends on an allocation.
//
// The thread's kept block: one heap block in which kernels keep what they set up between calls
// (kept_setups.h lays it out). It is taken at the thread's first call that keeps something,
// reached through the library's one thread-specific key, and may grow (and move) up to its
// bound. A lookup that prints nothing reads it without touching the record, so a new thread's
// first such call makes no thread-local block of the library's.
//
// The kept block's end:
// - at the thread's end, on Linux, the C library releases it: the key's destructor is the C
//   library's free, so no code of the library runs at a thread's end, however the thread's end
//   and an unload meet (a thread may end before, during or after the library's unload);
// - at the thread's end, on Windows, the library releases it: the system runs a library's
//   thread-end code under the loader's lock, which the unload takes too, so the two never meet;
// - at the unload, the unloading thread's block is released; on Linux the blocks of other
//   threads stay theirs and are released at their ends (the key stays with the process for them
//   unless no other thread took a block), on Windows every thread's is released;
// - at the process's exit nothing another thread may still use is released.
#ifndef SU55_HOST_THREAD_STATE_H
#define SU55_HOST_THREAD_STATE_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "format_engine.h"
#include "message_line.h"

namespace su55 {

struct ThreadRecord {
  // The thread's message line, continued by its next message (message_line.cpp).
  MessageLineState line;
  // The trim buffer TrimPadded returns.
  char trim[kTrimCapacity + 1];
  // The finished lines the thread's outermost message keeps until it is delivered.
  char staging[kStagingCapacity];
  // Messages in progress on the thread: more than one while a handler prints from inside one.
  int message_depth;
  // Set while the thread holds the process-wide message lock.
  bool holds_message_lock;
  // Set while the proxy forwards one of the thread's requests (binding.cpp).
  bool proxy_forwarding;
  // The size of the thread's conversion buffer, which it only grows (suprint.cpp).
  std::int32_t conversion_size;
  // The conversion storage of the thread's outermost message.
  char conversion_storage[kConversionStorage];
  // The copy of the format the thread's outermost SuPrintF message runs on.
  char format_copy[kTrimCapacity + 1];
};
// Nothing may run for the record at a thread's end, an unload or the process's exit.
static_assert(std::is_trivially_destructible_v<ThreadRecord>);

extern constinit thread_local ThreadRecord this_thread_record;

// The calling thread's record, zero at the thread's first use.
inline ThreadRecord& ThisThread() {
  return this_thread_record;
}

// The calling thread's kept block, or null when it has none.
void* KeptBlock() noexcept;

// Takes a block of `bytes` bytes as the calling thread's kept block (it has none yet); null when
// none can be had. Its bytes are uninitialised.
void* TakeKeptBlock(std::size_t bytes) noexcept;

// Grows the calling thread's kept block to `bytes` bytes, its contents kept; the block may move.
// Null, with the block unchanged, when it cannot grow.
void* GrowKeptBlock(std::size_t bytes) noexcept;

}  // namespace su55

#endif  // SU55_HOST_THREAD_STATE_H
