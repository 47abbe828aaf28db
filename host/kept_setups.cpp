// The directory and the ring of a thread's kept setups (see kept_setups.h).
#include "kept_setups.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "thread_state.h"

namespace su55 {

// The head of the thread's kept block; the pool of units of kUnitBytes follows it.
struct alignas(16) KeptSetups::Store {
  static constexpr std::uint32_t kNoTurn = ~std::uint32_t{0};

  std::uint32_t capacity;  // units in the pool
  // The blocks lie in [tail, head) of the pool; once the ring has turned (turn != kNoTurn), in
  // [tail, turn), the older ones, and then [0, head).
  std::uint32_t head;
  std::uint32_t tail;
  std::uint32_t turn;
  std::uint16_t count;    // entries
  std::uint16_t recent;   // the unit of the entry found last, plus 1; 0 for none
  bool held;              // a call of the thread holds the setups
  std::uint8_t declined;  // new tables not kept since the last one that was (see Take)
  // Each slot holds the unit of an entry plus 1, or 0.
  std::uint16_t slots[kSlots];

  KeptEntry& entry(std::uint32_t unit) noexcept {
    auto* pool = reinterpret_cast<unsigned char*>(this + 1);
    return *std::launder(reinterpret_cast<KeptEntry*>(pool + KeptSetups::kUnitBytes * unit));
  }
};

namespace {

using Store = KeptSetups::Store;

constexpr std::size_t kUnit = KeptSetups::kUnitBytes;
static_assert(sizeof(Store) == KeptSetups::kHeadBytes);
// The kept block grows by reallocation and is released without code of the library: its head and
// its entries move and end as bytes (a trivially copyable type is trivially destructible too).
static_assert(std::is_trivially_copyable_v<Store> && std::is_trivially_copyable_v<KeptEntry>);
static_assert(sizeof(KeptEntry) % kUnit == 0);
static_assert((KeptSetups::kSlots & (KeptSetups::kSlots - 1)) == 0);

// The first block a thread takes holds its first table, and at least one small one (up to 19
// points of four REALs), so that it stays within the allocator's small requests, which a new
// thread serves from its own caches.
constexpr std::uint32_t kFirstUnits = 22;
static_assert(sizeof(Store) + kFirstUnits * kUnit <= 1008);

constexpr auto kPoolUnits = static_cast<std::uint32_t>(KeptSetups::kMostUnits);
constexpr std::uint8_t kKeptOfDeclined = 8;
static_assert(kPoolUnits < 0xFFFF);  // a slot holds a unit plus 1, an entry its units

std::size_t bytes_of(std::uint32_t units) noexcept {
  return sizeof(Store) + std::size_t{units} * kUnit;
}

// The slot a key starts from: both addresses and the count, each multiplied by an odd constant
// of its own, folded, and mixed once more (a 64-bit finaliser), so that no regular layout of the
// tables makes their keys agree in the bits taken.
std::size_t home(const void* first, const void* second, std::int64_t count) noexcept {
  std::uint64_t h =
      static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(first)) * 0x9E3779B97F4A7C15ull ^
      static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(second)) * 0xC2B2AE3D27D4EB4Full ^
      static_cast<std::uint64_t>(count) * 0x165667B19E3779F9ull;
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  return static_cast<std::size_t>(h) & (KeptSetups::kSlots - 1);
}

bool holds_key(const KeptEntry& e, const void* first, const void* second,
               std::int64_t count) noexcept {
  return e.count == count && e.first == first && e.second == second;
}

// Removes the entry at `unit` from the directory: its slot is emptied and the entries after it
// in its run move back where their probes would otherwise stop early (deletion by backward
// shift, so the directory needs no markers).
void remove(Store& s, std::uint32_t unit) noexcept {
  constexpr std::size_t kMask = KeptSetups::kSlots - 1;
  const KeptEntry& gone = s.entry(unit);
  std::size_t i = home(gone.first, gone.second, gone.count);
  while (s.slots[i] != unit + 1) i = (i + 1) & kMask;
  for (std::size_t j = (i + 1) & kMask; s.slots[j] != 0; j = (j + 1) & kMask) {
    const KeptEntry& e = s.entry(s.slots[j] - 1u);
    const std::size_t k = home(e.first, e.second, e.count);
    // The entry at j stays when its home lies cyclically in (i, j].
    const bool stays = i < j ? (i < k && k <= j) : (i < k || k <= j);
    if (!stays) {
      s.slots[i] = s.slots[j];
      i = j;
    }
  }
  s.slots[i] = 0;
  if (s.recent == unit + 1) s.recent = 0;
  --s.count;
}

// Lets the oldest block give way.
void evict_oldest(Store& s) noexcept {
  const std::uint32_t oldest = s.tail;
  const std::uint32_t units = s.entry(oldest).units;
  remove(s, oldest);
  s.tail = oldest + units;
  if (s.turn != Store::kNoTurn && s.tail == s.turn) {
    s.tail = 0;
    s.turn = Store::kNoTurn;
  }
  if (s.count == 0) {
    s.head = 0;
    s.tail = 0;
    s.turn = Store::kNoTurn;
  }
}

// What a thread that has no kept block yet finds: setups that hold nothing, never written (Find
// writes only on a hit, Hold skips it); its first Take makes the block, of the size it needs.
constinit Store no_block_yet{0, 0, 0, Store::kNoTurn, 0, 0, false, 0, {}};

// Makes the entry in slot i the one found last, and the one found after `last` (the one found
// before it, if any). A slot, unlike a unit, always leads to an entry or to none: when entries
// move in the directory, an `after` leads to another entry or an empty slot, and Find goes on to
// the hash.
void found(Store& s, KeptEntry* last, std::size_t i) noexcept {
  if (last != nullptr) last->after = static_cast<std::uint16_t>(i + 1);
  s.recent = s.slots[i];
}

// Whether a block of `units` can be placed without another giving way: the directory has a free
// entry, and the pool room for it at the ring's head, by growing, or at its start.
bool has_room(const Store& s, std::uint32_t units) noexcept {
  if (s.count == KeptSetups::kMostEntries) return false;
  if (s.turn != Store::kNoTurn) return s.tail - s.head >= units;
  return s.capacity - s.head >= units || s.head + units <= kPoolUnits || s.tail >= units;
}

}  // namespace

KeptSetups KeptSetups::ForThisThread() noexcept {
  auto* s = static_cast<Store*>(KeptBlock());
  if (s == nullptr) [[unlikely]]
    return KeptSetups(&no_block_yet);
  return KeptSetups(s->held ? nullptr : s);
}

KeptSetups::Hold::Hold(const KeptSetups& setups) noexcept
    : store_(setups.store_ != &no_block_yet ? setups.store_ : nullptr) {
  if (store_ != nullptr) store_->held = true;
}

KeptSetups::Hold::~Hold() {
  if (store_ != nullptr) store_->held = false;
}

KeptEntry* KeptSetups::Find(const void* first, const void* second, std::int64_t count) noexcept {
  Store& s = *store_;
  // The entry found last, then the one found after it last time: a host that calls one table
  // again, or its tables in the same order round after round, finds each without the hash.
  KeptEntry* last = nullptr;
  if (s.recent != 0) {
    last = &s.entry(s.recent - 1u);
    if (holds_key(*last, first, second, count)) return last;
    if (last->after != 0) {
      const std::uint16_t slot = s.slots[last->after - 1u];
      if (slot != 0) {
        KeptEntry& e = s.entry(slot - 1u);
        if (holds_key(e, first, second, count)) {
          s.recent = slot;
          return &e;
        }
      }
    }
  }
  for (std::size_t i = home(first, second, count);; i = (i + 1) & (kSlots - 1)) {
    const std::uint16_t slot = s.slots[i];
    if (slot == 0) return nullptr;
    KeptEntry& e = s.entry(slot - 1u);
    if (holds_key(e, first, second, count)) {
      found(s, last, i);
      return &e;
    }
  }
}

KeptEntry* KeptSetups::Take(const void* first, const void* second, std::int64_t count,
                            std::size_t reals) noexcept {
  if (reals > kMostReals || count < 0 || count > INT32_MAX) return nullptr;
  const auto units =
      static_cast<std::uint32_t>(kEntryUnits + (reals * sizeof(double) + kUnit - 1) / kUnit);
  if (store_ == &no_block_yet) {
    // The thread's first: a block that holds this table, and at least one small one, within the
    // allocator's small requests.
    const std::uint32_t capacity = std::max(kFirstUnits, units);
    auto* s = static_cast<Store*>(TakeKeptBlock(bytes_of(capacity)));
    if (s == nullptr) return nullptr;
    store_ = ::new (s) Store{capacity, 0, 0, Store::kNoTurn, 0, 0, false, 0, {}};
  }
  // Past what the thread keeps, one new table in kKeptOfDeclined takes the place of the oldest
  // and the others are not kept: a host that calls more tables in turn than fit keeps about as
  // many as fit (each giving way to the next would leave none kept), and a new set of tables
  // takes the place of an old one within as many rounds.
  if (!has_room(*store_, units)) {
    if (++store_->declined < kKeptOfDeclined) return nullptr;
    store_->declined = 0;
  }
  if (store_->count == kMostEntries) evict_oldest(*store_);
  std::uint32_t at = 0;
  for (;;) {
    Store& s = *store_;
    if (s.turn == Store::kNoTurn) {
      if (s.capacity - s.head >= units) {
        at = s.head;
        break;
      }
      if (s.capacity < kPoolUnits) {
        const std::uint32_t wanted =
            std::min(kPoolUnits, std::max(s.head + units, std::min(2 * s.capacity, kPoolUnits)));
        if (wanted >= s.head + units) {
          if (auto* grown = static_cast<Store*>(GrowKeptBlock(bytes_of(wanted)))) {
            store_ = grown;
            store_->capacity = wanted;
            continue;
          }
        }
      }
      if (s.tail >= units) {  // the ring turns
        s.turn = s.head;
        s.head = 0;
        at = 0;
        break;
      }
    } else if (s.tail - s.head >= units) {
      at = s.head;
      break;
    }
    if (s.count == 0) return nullptr;  // the pool cannot hold it, even empty
    evict_oldest(s);
  }

  Store& s = *store_;
  s.head = at + units;
  KeptEntry* e = ::new (&s.entry(at)) KeptEntry{
      first, second, static_cast<std::int32_t>(count), static_cast<std::uint16_t>(units), 0, {}};
  std::size_t i = home(first, second, count);
  while (s.slots[i] != 0) i = (i + 1) & (kSlots - 1);
  s.slots[i] = static_cast<std::uint16_t>(at + 1);
  found(s, s.recent != 0 ? &s.entry(s.recent - 1u) : nullptr, i);
  ++s.count;
  return e;
}

void KeptSetups::ForgetThisThread() noexcept {
  auto* s = static_cast<Store*>(KeptBlock());
  if (s == nullptr) return;
  s->head = 0;
  s->tail = 0;
  s->turn = Store::kNoTurn;
  s->count = 0;
  s->recent = 0;
  std::memset(s->slots, 0, sizeof s->slots);
}

}  // namespace su55
