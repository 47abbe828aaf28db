// The setups a thread keeps between calls: blocks of REALs, each under a key (two addresses and
// a count), in the thread's kept block (thread_state.h), which holds their directory too.
//
// The block holds a directory of kSlots slots (open addressing with linear probing, at most
// kMostEntries entries so that at least half the slots stay free and a key is found in a probe
// or two), and a pool in which each kept setup has a block of its own: its entry (the key and 72
// bytes the caller records of its setup), then its REALs. A key's slot comes from a hash that
// mixes both addresses and the count, so tables of one size laid out at any fixed distance
// from each other spread over the slots. Before the hash, a lookup tries the entry found last and
// the one found after it the last time: a host calls its tables in the same order round after
// round.
//
// Blocks are placed one after the other in the order they are taken, in a ring: a new block goes
// after the newest, the pool growing (the kept block moving) up to kMostBytes in all, and from
// then on the oldest blocks give way to a new one, first in first out. So every table the pool
// and the directory can hold at once stays kept. Past that, one new table in eight takes the
// oldest one's place and the others are not kept: a host that calls more tables in turn than fit
// still finds about as many kept as fit, and each other call costs its table's setup, no more.
#ifndef SU55_HOST_KEPT_SETUPS_H
#define SU55_HOST_KEPT_SETUPS_H

#include <cstddef>
#include <cstdint>

namespace su55 {

// One kept setup's entry, at the start of its block; its REALs follow it.
struct alignas(16) KeptEntry {
  const void* first;    // the key
  const void* second;   //
  std::int32_t count;   //
  std::uint16_t units;  // the block's length in units of KeptSetups::kUnitBytes, this entry's too
  std::uint16_t after;  // the slot (plus 1, or 0) of the entry found after this one last time
  // What the caller records of its setup. The store sets it to zero when it takes the entry, and
  // moves it with the kept block.
  alignas(8) unsigned char note[72];

  double* reals() noexcept { return reinterpret_cast<double*>(this + 1); }
};
static_assert(sizeof(KeptEntry) == 96);

class KeptSetups {
 public:
  // The head of the thread's kept block (kept_setups.cpp).
  struct Store;

  // The most a thread keeps: its whole kept block, directory and pool.
  static constexpr std::size_t kMostBytes = std::size_t{1} << 20;
  static constexpr std::size_t kSlots = 128;
  static constexpr std::size_t kMostEntries = kSlots / 2;
  // The kept block's head (the directory and the ring's bookkeeping), then the pool in units of
  // 32 bytes, within kMostBytes less the platform's links in front of the block
  // (thread_state.cpp) and the allocator's own header. An entry takes kEntryUnits of a block.
  static constexpr std::size_t kHeadBytes = 288;
  static constexpr std::size_t kUnitBytes = 32;
  static constexpr std::size_t kEntryUnits = sizeof(KeptEntry) / kUnitBytes;
  static constexpr std::size_t kMostUnits = (kMostBytes - 64 - kHeadBytes) / kUnitBytes;
  // The most REALs one setup may keep.
  static constexpr std::size_t kMostReals =
      (kMostUnits - kEntryUnits) * kUnitBytes / sizeof(double);

  // The calling thread's kept setups: empty when a call of the thread holds them (see Hold). A
  // thread without a kept block yet gets setups that hold nothing, and its first Take makes the
  // block.
  static KeptSetups ForThisThread() noexcept;
  // Setups that hold nothing.
  static KeptSetups None() noexcept { return KeptSetups(nullptr); }

  // Holds the setups for a call that may call out of the library (a handler may then call again
  // on the thread): while it lives, the thread's other calls get no setups, so the setups this
  // call reads stay where they are. Nothing when the setups are empty. Made after the call's last
  // Take, which may move them.
  class Hold {
   public:
    explicit Hold(const KeptSetups& setups) noexcept;
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    Store* store_;
  };

  explicit operator bool() const noexcept { return store_ != nullptr; }

  // The entry of the key, or null.
  KeptEntry* Find(const void* first, const void* second, std::int64_t count) noexcept;
  // A new entry for the key (which has none), with room for `reals` REALs and its note zero; null
  // when `reals` is above kMostReals, when the setups are full and this table is not one to take
  // the place of the oldest, or when the heap cannot supply the room (or the thread's block).
  // Taking may move the thread's kept block: entries found before are then no longer valid.
  KeptEntry* Take(const void* first, const void* second, std::int64_t count,
                  std::size_t reals) noexcept;

  // Forgets every setup the calling thread keeps, so that its next call of each table sets the
  // table up afresh (as a call on a new thread does); the kept block stays.
  static void ForgetThisThread() noexcept;

 private:
  explicit KeptSetups(Store* store) noexcept : store_(store) {}

  Store* store_;
};

}  // namespace su55

#endif  // SU55_HOST_KEPT_SETUPS_H
