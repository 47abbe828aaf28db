// The conversion buffer's size rules. The size belongs to the thread and lives as long as it, so
// this program checks them in order from the main thread's first conversion.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "format_engine.h"
#include "host_fixture.h"
#include "suprint.h"

namespace {

using su55::testing::ref;

class ConversionBuffer : public su55::testing::HostTest {};

// The size the calling thread's messages see.
std::size_t Size() {
  return static_cast<std::size_t>(su55::ThisThreadConversionSize());
}

TEST_F(ConversionBuffer, GrowsOnlyAsConversionsNeedAndNeverShrinks) {
  ASSERT_EQ(Size(), 0u) << "must run first in a fresh process";
  const double googol = 1e100;
  const std::int32_t one = 1;

  // Without a width the buffer holds 60 characters, and 10^100 under "f" needs 108.
  SuPrint(0, "%f", ref(googol));
  EXPECT_EQ(Size(), 60u);
  EXPECT_EQ(printer_.lines(),
            std::vector<std::string>{"BAD FORMATTING (check format string)>>>%f"});

  // A wide conversion grows it to its width plus 20; from then on 10^100 fits.
  printer_.clear();
  SuPrint(0, "%100d", ref(one));
  EXPECT_EQ(Size(), 120u);
  SuPrint(0, "%f", ref(googol));
  ASSERT_EQ(printer_.lines().size(), 2u);
  EXPECT_EQ(printer_.lines()[1].size(), 108u);
  EXPECT_EQ(printer_.lines()[1].substr(0, 2), "10");

  // A narrower conversion keeps the larger buffer.
  SuPrint(0, "%d", ref(one));
  EXPECT_EQ(Size(), 120u);

  // A long text grows it to its length plus one.
  const std::string text(300, 'x');
  SuPrint(0, "%s", text.c_str());
  EXPECT_EQ(Size(), 301u);
  const char16_t wide[] = u"wide text";
  SuPrint(0, "%ls", wide);
  EXPECT_EQ(Size(), 301u);
}

// Growth that cannot be done keeps the old block and size, whether the block is the message's
// own storage or a heap block beyond it.
TEST_F(ConversionBuffer, FailedGrowthKeepsTheOldBlock) {
  for (const std::size_t grown : {std::size_t{64}, su55::kConversionStorage + 500}) {
    SCOPED_TRACE(grown);
    su55::ConversionBuffer buffer(su55::ThisThreadConversionSize());
    ASSERT_TRUE(buffer.Reserve(grown));
    char* const block = buffer.data();
    const std::size_t size = buffer.size();
    EXPECT_GE(size, grown);
    // Beyond the 32-bit size count: refused without touching the block.
    EXPECT_FALSE(buffer.Reserve(std::size_t{1} << 31));
    EXPECT_EQ(buffer.data(), block);
    EXPECT_EQ(buffer.size(), size);
    EXPECT_TRUE(buffer.Reserve(size));
    EXPECT_EQ(buffer.data(), block);
    std::memset(block, 'x', size);  // the whole size is usable
  }
  // The engine goes on with the grown size.
  EXPECT_EQ(Size(), su55::kConversionStorage + 500);
  const std::int32_t one = 1;
  SuPrint(0, "%d", ref(one));
  EXPECT_EQ(printer_.lines(), std::vector<std::string>{"1"});
  EXPECT_EQ(Size(), su55::kConversionStorage + 500);
}

// A thread's growth is its own: a new thread starts at 0 and sees exactly the history of its own
// messages, whatever other threads grew theirs to.
TEST_F(ConversionBuffer, EachThreadHasItsOwnGrowthHistory) {
  const std::int32_t one = 1;
  SuPrint(0, "%100d", ref(one));
  ASSERT_GE(Size(), 120u);
  printer_.clear();
  const double googol = 1e100;
  std::string other_thread;
  std::thread([&] {
    other_thread += std::to_string(Size());
    SuPrint(0, "%f", ref(googol));
    other_thread += " " + std::to_string(Size());
  }).join();
  EXPECT_EQ(other_thread, "0 60");
  // The other thread's conversion did not fit its 60 characters; here the same conversion fits
  // the larger buffer of this thread's history.
  SuPrint(0, "%f", ref(googol));
  ASSERT_EQ(printer_.lines().size(), 2u);
  EXPECT_EQ(printer_.lines()[0], "BAD FORMATTING (check format string)>>>%f");
  EXPECT_EQ(printer_.lines()[1].size(), 108u);
}

}  // namespace
