// The message line: emission, wrapping of full lines, and the trimming of padded texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "message_line.h"
#include "support/named_case.h"

namespace {

using su55::testing::CaseName;
using su55::testing::PrintTo;

using su55::TrimPadded;

// The calling thread's line, which every test here drives directly.
class MessageLine : public su55::testing::HostTest {
 protected:
  // Feeds the text one character at a time, as wrapping is decided per character. A null handler
  // sends finished lines to standard output.
  void Put(const std::string& text, PrintHandler* handler) {
    for (char ch : text) PutMessageChar(ch, handler);
  }
  void Put(const std::string& text) { Put(text, &printer_); }
  // Each call hands its lines straight to `handler` (or standard output).
  void PutMessageChar(char ch, PrintHandler* handler) {
    // The output object lasts for one call, while the unfinished text stays in line_, so
    // characters from separate calls join into one line. The su55:: prefix is required: the bare
    // name finds this member and hides the free function.
    su55::MessageOutput output(handler, 0, nullptr);
    su55::PutMessageChar(line_, ch, output);
  }
  void FlushMessageLine(PrintHandler* handler) {
    su55::MessageOutput output(handler, 0, nullptr);
    su55::FlushMessageLine(line_, output);
  }
  void WrapMessageLine(PrintHandler* handler) {
    su55::MessageOutput output(handler, 0, nullptr);
    su55::WrapMessageLine(line_, output);
  }

  // A reference to the thread's own state, not a copy, so the tests see exactly what the functions
  // change.
  su55::MessageLineState& line_ = su55::ThisThreadMessageLine();
};

TEST_F(MessageLine, LineFeedOnEmptyLineEmitsEmptyLine) {
  PutMessageChar('\n', &printer_);
  EXPECT_EQ(printer_.lines(), std::vector<std::string>{""});
  // The line feed emits the line at once, so nothing is left for a later flush.
  EXPECT_EQ(line_.pending, 0);
}

TEST_F(MessageLine, LineFeedOnEmptyLineWritesBareLineBreakWithoutHandler) {
  ::testing::internal::CaptureStdout();
  PutMessageChar('\n', nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\n");
}

TEST_F(MessageLine, EveryLineReachesStandardOutputWithoutHandler) {
  ::testing::internal::CaptureStdout();
  Put("one\ntwo\n", nullptr);
  // There is no line feed after "three", so it stays in the line until the flush, which adds the
  // line break itself.
  Put("three", nullptr);
  FlushMessageLine(nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "one\ntwo\nthree\n");
  // The handler argument alone decides where a line goes; with null, the fixture's printer sees
  // nothing.
  EXPECT_TRUE(printer_.events().empty());
}

TEST_F(MessageLine, AppendingSetsPendingAndFlushClearsIt) {
  Put("ab");
  EXPECT_EQ(line_.length, 2);
  EXPECT_EQ(line_.pending, 1);
  FlushMessageLine(&printer_);
  EXPECT_EQ(line_.length, 0);
  EXPECT_EQ(line_.pending, 0);
  EXPECT_EQ(printer_.lines(), std::vector<std::string>{"ab"});
}

// A full line (256 characters) followed by one more character.
struct WrapCase {
  const char* name;
  std::string full_line;
  std::string emitted;  // the line handed on at the wrap
  std::string carried;  // what the next line starts with, before the new character
};

// The last blank outside quotes is the preferred split point, even when a separator such as a
// comma follows it; without a blank the last separator is taken. The split character starts the
// next line. In LastBlankBeatsLaterSeparator the blank is at position 100 and the comma at 201, so
// 100 characters go out and 156 are carried. A candidate at position 0 does not count, since it
// would emit an empty line and free no room.
std::vector<WrapCase> WrapCases() {
  const std::string a250(250, 'a');
  // Begins with three characters, then adds q at odd sizes and a blank at even ones up to 255; the
  // closing quote makes 256. The one candidate outside the quotes is the equals sign at position
  // 1, so "x" goes out and 255 characters are carried.
  std::string quoted = "x=\"";
  while (quoted.size() < 255) quoted += (quoted.size() % 2 == 0) ? ' ' : 'q';
  quoted += '"';
  return {
      {"BlankBeforeLastWord", a250 + " bbbbb", a250, " bbbbb"},
      {"NoSeparatorEmitsWholeLine", std::string(200, 'a') + std::string(56, '7'),
       std::string(200, 'a') + std::string(56, '7'), ""},
      {"LastBlankBeatsLaterSeparator",
       std::string(100, 'a') + " " + std::string(100, 'b') + "," + std::string(54, 'c'),
       std::string(100, 'a'), " " + std::string(100, 'b') + "," + std::string(54, 'c')},
      {"LastSeparatorWithoutBlank",
       std::string(100, 'a') + "," + std::string(100, 'b') + "=" + std::string(54, 'c'),
       std::string(100, 'a') + "," + std::string(100, 'b'), "=" + std::string(54, 'c')},
      {"BlanksInsideQuotesNeverWrap", quoted, "x", quoted.substr(1)},
      {"SeparatorAtPositionZeroCountsAsNone", "," + std::string(255, 'a'),
       "," + std::string(255, 'a'), ""},
      {"BlankAtPositionZeroCountsAsNone", " " + std::string(255, 'a'), " " + std::string(255, 'a'),
       ""},
  };
}

class MessageLineWrap : public MessageLine, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(MessageLineWrap, SplitsAtTheRightPlace) {
  const WrapCase& c = GetParam();
  // The cases are built from counted runs; a wrong count would move the wrap and make the later
  // failures misleading.
  ASSERT_EQ(c.full_line.size(), 256u);
  Put(c.full_line);
  // 256 characters fill the line without emitting it. The wrap happens when the next character
  // finds no room.
  EXPECT_TRUE(printer_.events().empty());
  PutMessageChar('z', &printer_);
  EXPECT_EQ(printer_.lines(), std::vector<std::string>{c.emitted});
  FlushMessageLine(&printer_);
  EXPECT_EQ(printer_.lines(), (std::vector<std::string>{c.emitted, c.carried + "z"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, MessageLineWrap, ::testing::ValuesIn(WrapCases()), CaseName{});

TEST_F(MessageLine, WrapCarriesPendingOnlyWithCarriedCharacters) {
  // Split at a blank: the blank is carried over, so the line is pending even before 'z'.
  Put(std::string(250, 'a') + " bbbbb");
  WrapMessageLine(&printer_);
  // The split at position 250 carries the blank and five letters, six characters in all.
  EXPECT_EQ(line_.length, 6);
  EXPECT_EQ(line_.pending, 1);
  // No candidate: everything is emitted and nothing is pending.
  FlushMessageLine(&printer_);
  Put(std::string(256, 'a'));
  WrapMessageLine(&printer_);
  EXPECT_EQ(line_.length, 0);
  EXPECT_EQ(line_.pending, 0);
}

TEST_F(MessageLine, LongTextWrapsRepeatedlyWithoutLosingCharacters) {
  std::string text;
  // Gives 10 words of 6 characters, 90 of 7 and 100 of 8, blanks included: 1490 characters, which
  // need at least six lines of 256.
  for (int i = 0; i < 200; ++i) text += "word" + std::to_string(i) + " ";
  Put(text);
  FlushMessageLine(&printer_);
  std::string joined;
  for (const std::string& line : printer_.lines()) {
    EXPECT_LE(line.size(), 256u);
    joined += line;
  }
  // A blank at a split moves to the next line instead of being dropped, so the joined lines equal
  // the input exactly.
  EXPECT_EQ(joined, text);
  EXPECT_GT(printer_.lines().size(), 4u);
}

struct TrimCase {
  const char* name;
  std::string text;
  // The length the caller declares for the text; it may be shorter or longer than the text, zero
  // or negative.
  std::int32_t count;
  std::string expected;
};

class TrimPaddedCases : public ::testing::TestWithParam<TrimCase> {};

// The count, capped at 1023, cuts first and trailing blanks go afterwards. CutTo1023ThenTrimmed
// has 1020 letters, 10 blanks and "yy": the cut leaves three blanks, which are then trimmed.
// Blanks standing before a NUL with other characters after it stay.
TEST_P(TrimPaddedCases, GivesTheTrimmedText) {
  const TrimCase& c = GetParam();
  // An exactly sized heap copy, so a read past the text shows under the address sanitizer.
  auto copy = std::make_unique<char[]>(c.text.size() + 1);
  // Copies by length, so a NUL inside the text is kept. It writes no terminator, hence the next
  // line.
  c.text.copy(copy.get(), c.text.size());
  copy[c.text.size()] = '\0';
  EXPECT_EQ(std::string(TrimPadded(copy.get(), c.count)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrimPaddedCases,
                         ::testing::ValuesIn(std::vector<TrimCase>{
                             {"TrailingBlanksGo", "ab        ", 10, "ab"},
                             {"NulEndsTheText", std::string("ab\0       ", 10), 10, "ab"},
                             {"BlanksBeforeNulStay", std::string("ab  \0xyz", 8), 8, "ab  "},
                             {"CountZero", "ab", 0, ""},
                             {"NegativeCount", "ab", -5, ""},
                             {"AllBlank", "      ", 6, ""},
                             {"LeadingAndInnerBlanksStay", "  a b  ", 7, "  a b"},
                             {"CountCutsTheText", "abcdef", 3, "abc"},
                             {"CountBeyondShortText", "ab", 40, "ab"},
                             {"CutTo1023ThenTrimmed",
                              std::string(1020, 'x') + std::string(10, ' ') + "yy", 2000,
                              std::string(1020, 'x')},
                             {"CutTo1023", std::string(1100, 'x'), 1100, std::string(1023, 'x')},
                         }),
                         CaseName{});

TEST(TrimPadded, NullTextGivesEmptyText) {
  // A null text with a positive count yields an empty string, not a null pointer, so the result
  // can be printed directly.
  EXPECT_STREQ(TrimPadded(nullptr, 10), "");
}

}  // namespace
