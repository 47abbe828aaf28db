// QRV_RQST_F: answers from the bound options handler, widened to the kernels' width, and the
// refusal when no options handler is bound.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "host_fixture.h"
#include "support/named_case.h"
#include "suprint.h"

namespace {

using su55::testing::CaseName;
using su55::testing::PrintTo;

using su55::testing::Answer;
using su55::testing::HostTest;
using su55::testing::ScriptedOptionsHandler;

// The refusal's code and text are written out in these tests, as the library must print them:
// they pin the catalogue's refusal message, which the other tests read by name.
constexpr std::int32_t kRefusedCode = -1610547201;
constexpr std::size_t kTextLength = 10;

// The cells of one request, preset to values no answer gives. The text buffer lies between two
// guards so that a write past it shows.
struct Request {
  // Presets differ from 0 and from the answers used here, so a cell that was left alone can be
  // told from one that was cleared.
  std::int64_t int_result = 99;
  double real_result = 7.25;
  std::int64_t result_kind = 99;
  std::array<char, kTextLength + 2> text{'#', 'a', 'b', 'c', 'd', 'e',
                                         'f', 'g', 'h', 'i', 'j', '#'};

  // Skips the front guard; the request sees ten characters with a guard on either side.
  char* buffer() { return text.data() + 1; }
  // Built with an explicit length, so a NUL and the characters after it stay visible to the
  // comparison.
  std::string buffer_text() const { return std::string(text.data() + 1, kTextLength); }
  bool guards_intact() const { return text.front() == '#' && text.back() == '#'; }

  void Make(std::int64_t code, std::size_t text_length = kTextLength) {
    // The code and results travel by address, the text length by value as the last argument, after
    // the result kind and not beside the buffer.
    QRV_RQST_F(&code, &int_result, &real_result, buffer(), &result_kind, text_length);
  }
};

class OptionsRequest : public HostTest {
 protected:
  // Called by the tests that need it, not by a SetUp, because the refusal at the print handler
  // depends on no options handler being bound.
  void BindOptions() { su55::testing::Bind(&printer_, &options_); }
  ScriptedOptionsHandler options_;
};

TEST_F(OptionsRequest, RefusedWithoutHandlerOnStandardOutput) {
  su55::testing::Bind(nullptr, nullptr);
  Request r;
  ::testing::internal::CaptureStdout();
  r.Make(31);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Error: QRV Solver options not available, QRV_RQST_F 31 refused\n");
  EXPECT_EQ(r.result_kind, -1);
  // A refusal clears both number cells and sets the kind to -1, but leaves the text buffer as it
  // was.
  EXPECT_EQ(r.int_result, 0);
  EXPECT_EQ(r.real_result, 0.0);
  EXPECT_EQ(r.buffer_text(), "abcdefghij");
  EXPECT_TRUE(r.guards_intact());
}

TEST_F(OptionsRequest, RefusedWithoutHandlerAtThePrintHandler) {
  Request r;
  r.Make(18);
  r.Make(35);
  // Each refusal is a complete message with its own end, and the text has no "Error: " prefix when
  // a print handler takes it.
  EXPECT_EQ(printer_.events(),
            (std::vector<su55::testing::PrintEvent>{
                su55::testing::Line("QRV Solver options not available, QRV_RQST_F 18 refused"),
                su55::testing::End(kRefusedCode),
                su55::testing::Line("QRV Solver options not available, QRV_RQST_F 35 refused"),
                su55::testing::End(kRefusedCode)}));
}

TEST_F(OptionsRequest, RealAnswerOnly) {
  BindOptions();
  options_.answer(31, Answer{2, {}, 0.5, {}});
  Request r;
  r.Make(31);
  EXPECT_EQ(r.result_kind, 2);
  // The handler wrote no integer, yet the cell holds 0 and not the preset 99: the integer goes
  // through a cell that starts at 0.
  EXPECT_EQ(r.int_result, 0);
  EXPECT_EQ(r.real_result, 0.5);
  EXPECT_EQ(r.buffer_text(), "abcdefghij");
  EXPECT_TRUE(printer_.events().empty());
}

TEST_F(OptionsRequest, NoAnswerPassesThroughWithCellsAsLeft) {
  BindOptions();
  Request r;
  r.Make(32);
  EXPECT_EQ(r.result_kind, -1);
  EXPECT_EQ(r.int_result, 0);
  // Unlike a refusal, an unanswered request keeps the caller's real value, here the preset 7.25,
  // although the integer still becomes 0.
  EXPECT_EQ(r.real_result, 7.25);
  EXPECT_TRUE(printer_.events().empty());
}

TEST_F(OptionsRequest, AnswersAreWidenedWithTheirSign) {
  BindOptions();
  // Negative values expose a widening without sign, which would turn -5 into 4294967291.
  options_.answer(18, Answer{-5, -123456, {}, {}});
  Request r;
  r.Make(18);
  EXPECT_EQ(r.result_kind, -5);
  EXPECT_EQ(r.int_result, -123456);
}

TEST_F(OptionsRequest, CodeIsPassedAs32Bits) {
  BindOptions();
  Request r;
  // The low 32 bits of this code are 31, and the upper half is dropped before the handler sees it.
  r.Make((std::int64_t{1} << 32) + 31);
  EXPECT_EQ(options_.requests(), std::vector<std::int32_t>{31});
}

struct TextCase {
  const char* name;
  std::string answer;
  // The length passed with the request. It may be smaller than the real buffer, and the copy has
  // to respect it.
  std::size_t text_length;
  std::string buffer;  // the ten characters afterwards
};

class OptionsRequestText : public OptionsRequest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(OptionsRequestText, CopiesNoMoreThanTheBufferHolds) {
  const TextCase& c = GetParam();
  BindOptions();
  options_.answer(35, Answer{1, 1, {}, c.answer});
  Request r;
  r.Make(35, c.text_length);
  EXPECT_EQ(r.buffer_text(), c.buffer);
  EXPECT_TRUE(r.guards_intact());
}

// The length includes the terminator, so 10 leaves room for nine characters and a tenth is cut.
// Characters behind the terminator keep their presets: "RUN" leaves "efghij" in place. With length
// 2 just "R" fits, and with 0 not even a terminator is written.
INSTANTIATE_TEST_SUITE_P(Cases, OptionsRequestText,
                         ::testing::ValuesIn(std::vector<TextCase>{
                             {"ThreeLetters", "RUN", 10, std::string("RUN\0efghij", 10)},
                             {"Empty", "", 10, std::string("\0bcdefghij", 10)},
                             {"NineFit", "123456789", 10, std::string("123456789\0", 10)},
                             {"TenAreCut", "1234567890", 10, std::string("123456789\0", 10)},
                             {"LongIsCut", "a much longer answer text", 10,
                              std::string("a much lo\0", 10)},
                             {"ShortBuffer", "RUN", 2, std::string("R\0cdefghij", 10)},
                             {"NoBuffer", "RUN", 0, "abcdefghij"},
                         }),
                         CaseName{});

TEST_F(OptionsRequest, OnlyTheBoundHandlerIsAsked) {
  BindOptions();
  ScriptedOptionsHandler other;
  other.answer(31, Answer{2, {}, 1.0, {}});
  // Changing the stored record does not change the binding.
  GetDLLInitializationData()->options_handler = &other;
  Request r;
  r.Make(31);
  // The bound handler has no script for 31, so the kind is -1; a 2 would mean that the edited
  // record had been followed.
  EXPECT_EQ(options_.requests(), std::vector<std::int32_t>{31});
  EXPECT_TRUE(other.requests().empty());
  EXPECT_EQ(r.result_kind, -1);
}

TEST_F(OptionsRequest, GoesThroughTheProxyWhenRegistered) {
  BindOptions();
  ScriptedOptionsHandler fallback;
  fallback.answer(31, Answer{2, 4, 3.5, {}});
  // Unlike a write into the stored record, registering does change which handler the request
  // reaches.
  RegisterDummyOptionsHandler(&fallback);
  Request r;
  r.Make(31);
  // Both handlers are asked once: the bound one returns -1, then the fallback supplies the kind 2
  // and both numbers.
  EXPECT_EQ(options_.requests(), std::vector<std::int32_t>{31});
  EXPECT_EQ(fallback.requests(), std::vector<std::int32_t>{31});
  EXPECT_EQ(r.result_kind, 2);
  EXPECT_EQ(r.int_result, 4);
  EXPECT_EQ(r.real_result, 3.5);
}

}  // namespace
