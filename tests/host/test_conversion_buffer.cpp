// The conversion buffer's size rules. The buffer lives as long as the process, so this program
// checks them in order from the buffer's first use.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "format_engine.h"
#include "host_fixture.h"
#include "suprint.h"

namespace {

using su55::testing::ref;

class ConversionBuffer : public su55::testing::HostTest {};

TEST_F(ConversionBuffer, GrowsOnlyAsConversionsNeedAndNeverShrinks) {
  su55::ConversionBuffer& buffer = su55::SuPrintConversionBuffer();
  ASSERT_EQ(buffer.size(), 0u) << "must run first in a fresh process";
  const double googol = 1e100;
  const std::int32_t one = 1;

  // Without a width the buffer holds 60 characters, and 10^100 under "f" needs 108.
  SuPrint(0, "%f", ref(googol));
  EXPECT_EQ(buffer.size(), 60u);
  EXPECT_EQ(printer_.lines(),
            std::vector<std::string>{"BAD FORMATTING (check format string)>>>%f"});

  // A wide conversion grows it to its width plus 20; from then on 10^100 fits.
  printer_.clear();
  SuPrint(0, "%100d", ref(one));
  EXPECT_EQ(buffer.size(), 120u);
  SuPrint(0, "%f", ref(googol));
  ASSERT_EQ(printer_.lines().size(), 2u);
  EXPECT_EQ(printer_.lines()[1].size(), 108u);
  EXPECT_EQ(printer_.lines()[1].substr(0, 2), "10");

  // A narrower conversion keeps the larger buffer.
  SuPrint(0, "%d", ref(one));
  EXPECT_EQ(buffer.size(), 120u);

  // A long text grows it to its length plus one.
  const std::string text(300, 'x');
  SuPrint(0, "%s", text.c_str());
  EXPECT_EQ(buffer.size(), 301u);
  const char16_t wide[] = u"wide text";
  SuPrint(0, "%ls", wide);
  EXPECT_EQ(buffer.size(), 301u);
}

TEST_F(ConversionBuffer, FailedGrowthKeepsTheOldBlock) {
  su55::ConversionBuffer& buffer = su55::SuPrintConversionBuffer();
  ASSERT_TRUE(buffer.Reserve(64));
  char* const block = buffer.data();
  const std::size_t size = buffer.size();
  // Beyond the 32-bit size count: refused without touching the block.
  EXPECT_FALSE(buffer.Reserve(std::size_t{1} << 31));
  EXPECT_EQ(buffer.data(), block);
  EXPECT_EQ(buffer.size(), size);
  EXPECT_TRUE(buffer.Reserve(size));
  EXPECT_EQ(buffer.data(), block);
  // The engine goes on using it.
  const std::int32_t one = 1;
  SuPrint(0, "%d", ref(one));
  EXPECT_EQ(printer_.lines(), std::vector<std::string>{"1"});
}

}  // namespace
