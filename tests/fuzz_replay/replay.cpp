// Replays a fuzz target's corpus: every entry the fuzzer kept, and every input that once broke a
// property, must keep passing. The target checks its properties itself and aborts, naming the
// property and the entry, when one breaks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_corpus.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(FuzzCorpusReplay, SU55_FUZZ_TARGET) {
  using su55::fuzz::kCorpus;
  ASSERT_GT(su55::fuzz::kCorpusSize, 0u) << "the corpus is empty";
  // Lines printed without a print handler, and the formatting diagnostics, go to standard output.
  testing::internal::CaptureStdout();
  for (std::size_t k = 0; k < su55::fuzz::kCorpusSize; ++k) {
    su55::fuzz::SetFailureContext(kCorpus[k].name);
    // A block of exactly the entry's size, so a read past the input is caught as it would be by
    // the fuzzer.
    const std::size_t size = kCorpus[k].size;
    auto copy = std::make_unique<std::uint8_t[]>(size);
    if (size > 0) std::memcpy(copy.get(), kCorpus[k].data, size);
    EXPECT_EQ(LLVMFuzzerTestOneInput(copy.get(), size), 0) << kCorpus[k].name;
  }
  su55::fuzz::SetFailureContext(nullptr);
  testing::internal::GetCapturedStdout();
}

}  // namespace
