// The recorder's scans over REALs' bits and the frames' checksum against their definitions: on
// this processor's vector unit and, where it has AVX2, on both paths, so that a trace does not
// depend on the machine that wrote it. Every list is made of runs of values that compare equal
// as numbers but not as bits (0 and -0, NaNs of different patterns) beside ones that differ.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "cell_bits.h"
#include "trace_format.h"
#include "trace_reader.h"

namespace {

namespace tr = su55::trace;

// The CRC-32 of IEEE 802.3 as its definition gives it, a bit at a time.
std::uint32_t Reference(const unsigned char* data, std::size_t size) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

TEST(TraceScans, TheChecksumOfEveryLengthAndPlaceIsTheDefinitions) {
  std::mt19937_64 random(7);
  std::vector<unsigned char> data(700), copy(720);
  for (auto& b : data) b = static_cast<unsigned char>(random());
  for (std::size_t at = 0; at < 3; ++at) {
    for (std::size_t size = 0; size + at <= 600; ++size) {
      const unsigned char* from = data.data() + at;
      ASSERT_EQ(tr::Crc32(from, size), Reference(from, size)) << size << " bytes at " << at;
      std::fill(copy.begin(), copy.end(), 0xA5);
      ASSERT_EQ(tr::Crc32Copy(copy.data() + 8, from, size), Reference(from, size)) << size;
      ASSERT_EQ(std::memcmp(copy.data() + 8, from, size), 0) << size;
      for (std::size_t i = 0; i < copy.size(); ++i) {
        if (i < 8 || i >= 8 + size) {
          ASSERT_EQ(copy[i], 0xA5) << "byte " << i << " of " << size;
        }
      }
    }
  }
}

// Lists of runs of 1 to 40 values from a pool of patterns.
std::vector<std::vector<std::uint64_t>> Lists() {
  const std::uint64_t pool[] = {tr::Bits(0.0),         tr::Bits(-0.0),        tr::Bits(1.0),
                                0x7FF8000000000000ull, 0x7FF8000000000001ull, tr::Bits(2.5)};
  std::mt19937_64 random(11);
  std::vector<std::vector<std::uint64_t>> lists;
  for (std::size_t n = 0; n <= 150; ++n) {
    for (int shape = 0; shape < 3; ++shape) {
      std::vector<std::uint64_t> v;
      while (v.size() < n) {
        const std::uint64_t value = shape == 2 ? random() : pool[random() % std::size(pool)];
        const std::size_t run = shape == 0 ? 1 + random() % 40 : 1 + random() % 3;
        for (std::size_t i = 0; i < run && v.size() < n; ++i) v.push_back(value);
      }
      lists.push_back(std::move(v));
    }
  }
  return lists;
}

// Every scan, on each path this processor has.
class TraceScanPaths : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
#if defined(SU55_TRACE_AVX2)
    if (GetParam() && !tr::ProcessorRunsAvx2()) GTEST_SKIP() << "no AVX2 here";
    tr::avx2_scans = GetParam();
#else
    if (GetParam()) GTEST_SKIP() << "no AVX2 path in this build";
#endif
  }
  void TearDown() override {
#if defined(SU55_TRACE_AVX2)
    tr::avx2_scans = false;
#endif
  }
};

TEST_P(TraceScanPaths, RunEndFindsTheFirstValueThatDiffers) {
  for (const auto& v : Lists()) {
    std::vector<double> reals(v.size());
    if (!v.empty()) std::memcpy(reals.data(), v.data(), v.size() * 8);
    for (std::size_t i = 0; i <= v.size(); ++i) {
      const std::uint64_t value = i > 0 ? v[i - 1] : tr::Bits(0.0);
      std::size_t end = i;
      while (end < v.size() && v[end] == value) ++end;
      ASSERT_EQ(tr::RunEnd(v.data(), i, v.size(), value), end) << v.size() << " from " << i;
      ASSERT_EQ(tr::RunEnd(reals.data(), i, v.size(), value), end) << v.size() << " from " << i;
      // Every second value of the list, as a derivative row of two rows is laid out.
      const std::size_t half = v.size() / 2;
      if (i <= half) {
        std::size_t apart = i;
        while (apart < half && v[2 * apart] == value) ++apart;
        ASSERT_EQ(tr::RunEnd(v.data(), i, half, value, 2), apart) << v.size() << " from " << i;
      }
    }
  }
}

TEST_P(TraceScanPaths, SameBitsAndChangedCellsCompareEveryBit) {
  std::mt19937_64 random(5);
  for (const auto& v : Lists()) {
    if (v.empty()) continue;
    std::vector<double> now(v.size());
    std::memcpy(now.data(), v.data(), v.size() * 8);
    ASSERT_TRUE(tr::SameBits(v.data(), now.data(), v.size())) << v.size();
    // A few cells changed by one bit each.
    std::uint64_t expected = 0;
    const std::size_t m = v.size() < 64 ? v.size() : 64;
    for (int k = 0; k < 3; ++k) {
      const std::size_t i = random() % v.size();
      std::uint64_t b;
      std::memcpy(&b, &now[i], 8);
      b ^= std::uint64_t{1} << (random() % 64);
      std::memcpy(&now[i], &b, 8);
    }
    for (std::size_t i = 0; i < m; ++i) {
      std::uint64_t b;
      std::memcpy(&b, &now[i], 8);
      if (b != v[i]) expected |= std::uint64_t{1} << i;
    }
    bool same = true;
    for (std::size_t i = 0; i < v.size(); ++i) {
      std::uint64_t b;
      std::memcpy(&b, &now[i], 8);
      same = same && b == v[i];
    }
    ASSERT_EQ(tr::SameBits(v.data(), now.data(), v.size()), same) << v.size();
    const auto* before = reinterpret_cast<const unsigned char*>(v.data());
    ASSERT_EQ(tr::ChangedCells(now.data(), before, m), expected) << v.size();
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, TraceScanPaths, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Avx2" : "Baseline");
                         });

}  // namespace
