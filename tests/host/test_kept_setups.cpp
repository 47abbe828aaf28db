// A thread's kept setups (host/kept_setups.h) on their own: every key that the directory and the
// pool can hold at once stays kept, whatever the addresses of the keys; past that the oldest give
// way, first in first out, and no block ever lies over another one's REALs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kept_setups.h"

namespace {

using su55::KeptEntry;
using su55::KeptSetups;

// How the keys' addresses lie, as a host's tables do.
enum class Layout { kAlignedAtAFixedDistance, kPacked, kHeap };

struct Keys {
  Keys(Layout layout, std::size_t count, std::size_t points) {
    storage.resize(2 * count * (points + 8) + 8);
    for (std::size_t i = 0; i < count; ++i) {
      if (layout == Layout::kHeap) {
        heap.push_back(std::make_unique<double[]>(2 * points));
        first.push_back(heap.back().get());
        second.push_back(heap.back().get() + points);
        continue;
      }
      const std::size_t stride =
          layout == Layout::kPacked ? 2 * points : 2 * ((points + 7) / 8 * 8);
      double* x = storage.data() + i * stride;
      first.push_back(x);
      second.push_back(x + stride / 2);
    }
  }
  std::vector<double> storage;
  std::vector<std::unique_ptr<double[]>> heap;
  std::vector<const double*> first;
  std::vector<const double*> second;
};

// Runs `body` on a thread of its own, whose kept block is new.
void on_a_new_thread(const std::function<void()>& body) {
  std::thread(body).join();
}

// Marks an entry's REALs with its key's number, so that a block laid over another shows.
void mark(KeptEntry& e, std::size_t reals, double k) {
  for (std::size_t i = 0; i < reals; ++i) e.reals()[i] = k + static_cast<double>(i);
}
bool marked(KeptEntry& e, std::size_t reals, double k) {
  for (std::size_t i = 0; i < reals; ++i) {
    if (e.reals()[i] != k + static_cast<double>(i)) return false;
  }
  return true;
}

struct FitCase {
  const char* name;
  Layout layout;
  std::size_t count;
  std::size_t points;
};

class KeptSetupsFit : public ::testing::TestWithParam<FitCase> {};

// As many keys as fit stay kept and intact, found again and again in turn.
TEST_P(KeptSetupsFit, EveryKeyThatFitsStaysKept) {
  const FitCase& c = GetParam();
  const Keys keys(c.layout, c.count, c.points);
  const std::size_t reals = 4 * c.points;
  on_a_new_thread([&] {
    KeptSetups kept = KeptSetups::ForThisThread();
    ASSERT_TRUE(kept);
    for (std::size_t k = 0; k < c.count; ++k) {
      ASSERT_EQ(kept.Find(keys.first[k], keys.second[k], c.points), nullptr);
      KeptEntry* e = kept.Take(keys.first[k], keys.second[k], c.points, reals);
      ASSERT_NE(e, nullptr) << k;
      mark(*e, reals, static_cast<double>(k));
    }
    for (int round = 0; round < 3; ++round) {
      for (std::size_t k = 0; k < c.count; ++k) {
        KeptEntry* e = kept.Find(keys.first[k], keys.second[k], c.points);
        ASSERT_NE(e, nullptr) << "key " << k << " round " << round;
        ASSERT_TRUE(marked(*e, reals, static_cast<double>(k))) << k;
      }
    }
  });
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeptSetupsFit,
    ::testing::Values(FitCase{"AllEntriesOf16Aligned", Layout::kAlignedAtAFixedDistance,
                              KeptSetups::kMostEntries, 16},
                      FitCase{"AllEntriesOf16Packed", Layout::kPacked, KeptSetups::kMostEntries,
                              16},
                      FitCase{"AllEntriesOf16Heap", Layout::kHeap, KeptSetups::kMostEntries, 16},
                      FitCase{"ThirtyTwoOf100Aligned", Layout::kAlignedAtAFixedDistance, 32, 100},
                      FitCase{"ThirtyTwoOf1000Packed", Layout::kPacked, 32, 1000},
                      FitCase{"SixteenOf2000Aligned", Layout::kAlignedAtAFixedDistance, 16, 2000},
                      FitCase{"SixteenOf2000Heap", Layout::kHeap, 16, 2000}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// Past what the pool or the directory holds, one new key in eight is taken (the others are
// declined), each in the place of the oldest: the keys that give way do so in the order they
// were taken, and the rest stay intact.
TEST(KeptSetups, PastTheBoundTheOldestGiveWayFirst) {
  struct Past {
    std::size_t count;
    std::size_t points;
  };
  for (const Past p : {Past{KeptSetups::kMostEntries + 10, 16}, Past{40, 2000}, Past{100, 777}}) {
    const Keys keys(Layout::kAlignedAtAFixedDistance, p.count, p.points);
    const std::size_t reals = 4 * p.points;
    on_a_new_thread([&] {
      KeptSetups kept = KeptSetups::ForThisThread();
      std::vector<std::size_t> taken;
      int declined_in_a_row = 0;
      for (std::size_t k = 0; k < p.count; ++k) {
        KeptEntry* e = kept.Take(keys.first[k], keys.second[k], p.points, reals);
        if (e == nullptr) {
          EXPECT_LT(++declined_in_a_row, 8) << "key " << k;
          continue;
        }
        declined_in_a_row = 0;
        taken.push_back(k);
        mark(*e, reals, static_cast<double>(k));
      }
      std::size_t kept_count = 0;
      bool gone_before = true;  // every key that gave way was taken before every key still kept
      for (std::size_t k : taken) {
        KeptEntry* e = kept.Find(keys.first[k], keys.second[k], p.points);
        if (e == nullptr) {
          EXPECT_TRUE(gone_before) << "key " << k << " gave way after a later one stayed";
          continue;
        }
        gone_before = false;
        ++kept_count;
        EXPECT_TRUE(marked(*e, reals, static_cast<double>(k))) << k;
      }
      EXPECT_GT(kept_count, 0u);
      EXPECT_LT(kept_count, taken.size());
      EXPECT_LE(
          kept_count * (KeptSetups::kEntryUnits + reals * sizeof(double) / KeptSetups::kUnitBytes),
          KeptSetups::kMostUnits);
    });
  }
}

// Keys found in the same order round after round, while between the rounds new keys take the
// oldest ones' places (which moves entries in the directory): each key still kept is found with
// its own REALs, whichever entry the one found before it found after it last time.
TEST(KeptSetups, KeysFoundInTurnStayFoundAsOthersGiveWay) {
  constexpr std::size_t kCount = KeptSetups::kMostEntries + 40;
  const Keys keys(Layout::kPacked, kCount, 8);
  on_a_new_thread([&] {
    KeptSetups kept = KeptSetups::ForThisThread();
    std::vector<bool> taken(kCount, false);
    for (std::size_t k = 0; k < KeptSetups::kMostEntries; ++k) {
      KeptEntry* e = kept.Take(keys.first[k], keys.second[k], 8, 32);
      ASSERT_NE(e, nullptr) << k;
      mark(*e, 32, static_cast<double>(k));
      taken[k] = true;
    }
    for (std::size_t next = KeptSetups::kMostEntries; next < kCount; ++next) {
      for (int round = 0; round < 2; ++round) {
        for (std::size_t k = 0; k < next; ++k) {
          KeptEntry* e = kept.Find(keys.first[k], keys.second[k], 8);
          if (e != nullptr) {
            ASSERT_TRUE(marked(*e, 32, static_cast<double>(k))) << k;
          }
          ASSERT_EQ(e != nullptr, taken[k] && k + KeptSetups::kMostEntries >= next)
              << "key " << k << " before key " << next << " was offered";
        }
      }
      // Offered until taken (one in eight past the bound), in the place of the oldest key.
      KeptEntry* e = nullptr;
      while (e == nullptr) e = kept.Take(keys.first[next], keys.second[next], 8, 32);
      mark(*e, 32, static_cast<double>(next));
      taken[next] = true;
    }
  });
}
// Random sizes, from a few REALs to the largest, taken in a long sequence with keys found again
// now and then: the keys still kept are always the ones taken last (first in, first out, keys
// declined past the bound aside), a key just taken is found, and no block is laid over a block
// still kept. Every block is filled with
// its key's number; after each take the blocks next to the new one in the ring (the one taken
// before it, and the oldest, which a new block meets once the ring has turned) are read whole,
// and every kept block now and then.
TEST(KeptSetups, RandomSizesGiveWayInTurnAndNeverShareREALs) {
  constexpr std::size_t kKeys = 400;
  const Keys keys(Layout::kHeap, kKeys, 1);
  on_a_new_thread([&] {
    std::mt19937_64 rng(3);
    std::vector<std::size_t> sizes(kKeys, 0);
    std::vector<std::size_t> order;  // the keys in the order they were taken
    KeptSetups kept = KeptSetups::ForThisThread();
    const auto intact = [&](std::size_t k) {
      KeptEntry* e = kept.Find(keys.first[k], keys.second[k], 1);
      if (e == nullptr) return true;
      for (std::size_t i = 0; i < sizes[k]; ++i) {
        if (e->reals()[i] != static_cast<double>(k)) return false;
      }
      return true;
    };
    for (int step = 0; step < 3000; ++step) {
      const std::size_t k = std::uniform_int_distribution<std::size_t>(0, kKeys - 1)(rng);
      if (kept.Find(keys.first[k], keys.second[k], 1) == nullptr) {
        const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
        const std::size_t reals =
            kind == 0  ? std::uniform_int_distribution<std::size_t>(1, KeptSetups::kMostReals)(rng)
            : kind < 4 ? std::uniform_int_distribution<std::size_t>(1000, 20000)(rng)
                       : std::uniform_int_distribution<std::size_t>(1, 400)(rng);
        KeptEntry* e = kept.Take(keys.first[k], keys.second[k], 1, reals);
        if (e == nullptr) continue;  // declined, the setups being full
        std::fill_n(e->reals(), reals, static_cast<double>(k));
        sizes[k] = reals;
        std::erase(order, k);
        order.push_back(k);
      }
      bool gone = false;  // from the newest key back: kept, then from the first one gone, gone
      std::size_t oldest = k;
      for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (kept.Find(keys.first[*it], keys.second[*it], 1) == nullptr) {
          gone = true;
          continue;
        }
        ASSERT_FALSE(gone) << "step " << step << ": key " << *it
                           << " kept after a newer one gave way";
        oldest = *it;
      }
      ASSERT_TRUE(intact(oldest)) << "step " << step << ", the oldest key " << oldest;
      if (order.size() >= 2) {
        ASSERT_TRUE(intact(order[order.size() - 2])) << "step " << step << ", the key before";
      }
      if (step % 100 == 0) {
        for (std::size_t j : order) ASSERT_TRUE(intact(j)) << "step " << step << " key " << j;
      }
    }
  });
}

TEST(KeptSetups, TheLargestSetupIsKeptAndALargerOneIsNot) {
  const Keys keys(Layout::kHeap, 3, 4);
  on_a_new_thread([&] {
    KeptSetups kept = KeptSetups::ForThisThread();
    ASSERT_NE(kept.Take(keys.first[0], keys.second[0], 4, 64), nullptr);
    EXPECT_EQ(kept.Take(keys.first[1], keys.second[1], 4, KeptSetups::kMostReals + 1), nullptr);
    // It has no room beside the first: taken in the first one's place, past the declined ones.
    KeptEntry* largest = nullptr;
    for (int attempt = 0; attempt < 8 && largest == nullptr; ++attempt) {
      largest = kept.Take(keys.first[2], keys.second[2], 4, KeptSetups::kMostReals);
    }
    ASSERT_NE(largest, nullptr);
    largest->reals()[KeptSetups::kMostReals - 1] = 1.0;
    EXPECT_EQ(kept.Find(keys.first[0], keys.second[0], 4), nullptr);  // it gave way
    EXPECT_EQ(kept.Find(keys.first[2], keys.second[2], 4), largest);
  });
}

TEST(KeptSetups, ACallInsideAHoldingOneGetsNone) {
  const double table[4] = {};
  on_a_new_thread([&] {
    KeptSetups outer = KeptSetups::ForThisThread();
    ASSERT_TRUE(outer);
    ASSERT_NE(outer.Take(table, table, 4, 16), nullptr);  // the thread's block, made now
    {
      const KeptSetups::Hold hold(outer);
      EXPECT_FALSE(KeptSetups::ForThisThread());
    }
    EXPECT_TRUE(KeptSetups::ForThisThread());  // released at the hold's end
  });
}

// A thread's first setups hold nothing until its first Take makes its block, of the size that
// table needs.
TEST(KeptSetups, TheFirstTakeMakesTheBlock) {
  const Keys keys(Layout::kHeap, 2, 1);
  on_a_new_thread([&] {
    KeptSetups kept = KeptSetups::ForThisThread();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept.Find(keys.first[0], keys.second[0], 1), nullptr);
    const std::size_t reals = 4 * 5000;
    KeptEntry* e = kept.Take(keys.first[0], keys.second[0], 1, reals);
    ASSERT_NE(e, nullptr);
    std::fill_n(e->reals(), reals, 1.0);
    EXPECT_EQ(KeptSetups::ForThisThread().Find(keys.first[0], keys.second[0], 1), e);
  });
}

TEST(KeptSetups, KeysDifferInEitherAddressOrTheCount) {
  const double a[4] = {};
  const double b[4] = {};
  on_a_new_thread([&] {
    KeptSetups kept = KeptSetups::ForThisThread();
    KeptEntry* e = kept.Take(a, b, 4, 16);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(kept.Find(a, b, 4), e);
    EXPECT_EQ(kept.Find(b, a, 4), nullptr);
    EXPECT_EQ(kept.Find(a, a, 4), nullptr);
    EXPECT_EQ(kept.Find(a, b, 3), nullptr);
    EXPECT_EQ(kept.Find(a, b, std::int64_t{4} + (std::int64_t{1} << 32)), nullptr);
  });
}

}  // namespace
