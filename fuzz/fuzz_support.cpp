/*
 * Turns raw fuzz bytes into the numbers, spans and scripted answers a run needs, and plays the
 * host's side of the library's callbacks. Scalar reads come down to single bytes taken from one
 * cursor, which block reads advance too, so adding or reordering a read changes what a stored
 * input means. The handlers check what they receive on arrival and record it for the target to
 * compare after the call. A broken property ends the process through one failure routine, which
 * also prints the input name if one was set.
 */
#include "fuzz_support.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace su55::fuzz {

namespace {
// Borrowed, not copied: the caller's string must stay valid until another name or null replaces
// it.
const char* g_input_name = nullptr;
}  // namespace

void SetFailureContext(const char* input_name) {
  g_input_name = input_name;
}

void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "\nproperty broken: %s (%s:%d)\n", what, file, line);
  if (g_input_name != nullptr) std::fprintf(stderr, "input: %s\n", g_input_name);
  // Flushed by hand because abort need not flush open streams.
  std::fflush(stderr);
  std::abort();
}

std::uint8_t FuzzInput::byte() {
  return empty() ? 0 : data_[position_++];
}

// The first byte read is the lowest, whatever the machine's byte order: 01 02 followed by six
// zeros gives 0x0201.
std::uint64_t FuzzInput::bits64() {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t{byte()} << (8 * i);
  return v;
}

std::uint32_t FuzzInput::bits32() {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{byte()} << (8 * i);
  return v;
}

double FuzzInput::raw_real() {
  return std::bit_cast<double>(bits64());
}

std::int64_t FuzzInput::in_range(std::int64_t lo, std::int64_t hi) {
  // Subtracting as unsigned avoids signed overflow when the bounds lie far apart.
  const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  std::uint64_t v = byte();
  // The first byte becomes the high one. Two bytes reach at most 65535, so a wider range yields
  // only its lowest 65536 values.
  if (span > 0xff) v = (v << 8) | byte();
  // Here span + 1 would wrap to 0 and the remainder below would divide by zero.
  if (span == std::numeric_limits<std::uint64_t>::max()) return static_cast<std::int64_t>(v);
  // For -3 .. 40 the span is 43, so byte 100 gives 100 % 44 = 12 and the result 9. An exhausted
  // input gives lo.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + v % (span + 1));
}

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTwoTo63 = 9223372036854775808.0;

// Values that decide branches somewhere in the library.
constexpr std::array kInterestingReals = {
    0.0,
    -0.0,
    1.0,
    -1.0,
    0.5,
    -0.5,
    1.5,
    2.0,
    2.5,
    -2.5,
    3.0,
    4.0,
    5.0,
    10.0,
    100.0,
    120.0,
    999.0,
    10000.0,
    1e-6,
    2e-6,
    1e-10,
    1e-30,
    0.1,
    0.99,
    1e100,
    1e300,
    -1e300,
    std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::min(),
    std::numeric_limits<double>::denorm_min(),
    std::numeric_limits<double>::epsilon(),
    kInf,
    -kInf,
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::signaling_NaN(),
    kTwoTo63,
    -kTwoTo63,
    kTwoTo63 * 2,
    2147483648.0,
    -2147483649.0,
};

constexpr std::array kInterestingCallTypes = {
    0.0,
    1.0,
    2.0,
    3.0,
    4.0,
    5.0,
    -1.0,
    -0.0,
    0.99,
    -0.7,
    1.5,
    3.9,
    4.5,
    4.999999999,
    -4.0,
    kTwoTo63,
    -kTwoTo63,
    9223372036854774784.0,  // the largest REAL below 2^63
    kInf,
    -kInf,
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::signaling_NaN(),
    std::numeric_limits<double>::max(),
    std::numeric_limits<double>::denorm_min(),
};

}  // namespace

// Of the 256 selectors 96 give a raw pattern, 64 a table entry, 48 a whole number and 48 a quarter
// step. An exhausted input has selector 0 and so gives 0.0.
double FuzzInput::real() {
  const std::uint8_t selector = byte();
  if (selector < 96) return raw_real();
  if (selector < 160) {
    return kInterestingReals[static_cast<std::size_t>(selector - 96) % kInterestingReals.size()];
  }
  // Small whole and half values, so that tables and comparisons line up often.
  const auto step = static_cast<std::int8_t>(byte());
  // The byte counts as signed: 0xFD is -3, giving -3.0 or -0.75. Quarter steps run from -32.0 to
  // 31.75.
  return selector < 208 ? static_cast<double>(step) : static_cast<double>(step) / 4.0;
}

// Takes one, two or nine bytes depending on the case. An exhausted input picks case 0, the
// minimum, not zero.
std::int64_t FuzzInput::integer() {
  switch (byte() % 8) {
    case 0:
      return std::numeric_limits<std::int64_t>::min();
    case 1:
      return std::numeric_limits<std::int64_t>::max();
    case 2:
      return -1;
    case 3:
      return 0;
    case 4:
      return static_cast<std::int8_t>(byte());
    default:
      return static_cast<std::int64_t>(bits64());
  }
}

// The span points into the fuzzer's own buffer, so it is valid only as long as that buffer.
// Clamping to what remains keeps the cursor from passing the end.
std::span<const std::uint8_t> FuzzInput::bytes(std::size_t count) {
  const std::size_t n = count < remaining() ? count : remaining();
  std::span<const std::uint8_t> result{data_ + position_, n};
  position_ += n;
  return result;
}

double CallType(FuzzInput& in) {
  const std::uint8_t selector = in.byte();
  if (selector < 32) return in.raw_real();
  // Selector 32 lands on entry 32 % 25 = 7, which is -0.0.
  return kInterestingCallTypes[selector % kInterestingCallTypes.size()];
}

std::int32_t CheckingPrintHandler::PrintLine(const char* line) {
  SU55_FUZZ_CHECK(line != nullptr, "a line is handed to the print handler as a text");
  const std::size_t length = std::strlen(line);
  SU55_FUZZ_CHECK(length <= 256, "no emitted line exceeds 256 characters");
  SU55_FUZZ_CHECK(std::memchr(line, '\n', length) == nullptr, "no emitted line holds a line feed");
  // Stores a copy, so the event does not depend on the caller's buffer after the return.
  events_.push_back({false, std::string(line, length), 0});
  return 0;
}

std::int32_t CheckingPrintHandler::EndMessage(std::int32_t code) {
  events_.push_back({true, {}, code});
  return 0;
}

std::vector<std::int32_t> CheckingPrintHandler::message_codes() const {
  std::vector<std::int32_t> codes;
  for (const Event& e : events_) {
    if (e.end) codes.push_back(e.code);
  }
  // Looking at the last event is enough: if it is an end, every earlier line has an end after it.
  // No events at all also passes.
  SU55_FUZZ_CHECK(events_.empty() || events_.back().end, "every message ends with EndMessage");
  return codes;
}

// Stops early when the input runs out, so the script may be shorter than count. Recorded requests
// are kept; they are cleared separately.
void ScriptedOptionsHandler::read_script(FuzzInput& in, int count) {
  script_.clear();
  next_ = 0;
  for (int i = 0; i < count && !in.empty(); ++i) {
    Answer a;
    const std::uint8_t k = in.byte();
    static constexpr std::int32_t kKinds[] = {-1, 2, 2, 2, 0, 1, 3, -2};
    // Below 240 each table entry is equally likely, so kind 2 comes up three times in eight. The
    // other 16 values take an arbitrary 32-bit kind.
    a.kind = k < 240 ? kKinds[k % 8] : static_cast<std::int32_t>(in.bits32());
    const std::uint8_t what = in.byte();
    // Bits 1, 2 and 4 choose integer, real and text independently of the kind; bit 8 widens the
    // integer and counts only with bit 1. So 9 writes a full 32-bit integer and nothing else.
    a.write_integer = (what & 1) != 0;
    if (a.write_integer) {
      a.integer = (what & 8) != 0 ? static_cast<std::int32_t>(in.bits32())
                                  : static_cast<std::int32_t>(static_cast<std::int8_t>(in.byte()));
    }
    a.write_real = (what & 2) != 0;
    if (a.write_real) a.real = in.real();
    a.give_text = (what & 4) != 0;
    if (a.give_text) {
      // Up to 63 characters: longer than any caller's buffer, so cutting is exercised.
      const std::size_t length = in.byte() % 64;
      for (std::size_t c = 0; c < length; ++c) a.text.push_back(static_cast<char>('A' + c % 26));
    }
    script_.push_back(std::move(a));
  }
}

std::int32_t ScriptedOptionsHandler::Request(std::int32_t code, std::int32_t* int_result,
                                             double* real_result, const char** text_result) {
  SU55_FUZZ_CHECK(int_result != nullptr && real_result != nullptr && text_result != nullptr,
                  "a request hands the handler three cells");
  requests_.push_back(code);
  if (next_ >= script_.size()) {
    // Resets the remembered answer, so last_answer() does not report the previous request's
    // values.
    last_ = Answer{};
    return -1;
  }
  last_ = script_[next_++];
  if (last_.write_integer) *int_result = last_.integer;
  if (last_.write_real) *real_result = last_.real;
  if (last_.give_text) {
    // The pointer handed out stays good until a later answer with text overwrites this member.
    text_ = last_.text;
    *text_result = text_.c_str();
  }
  return last_.kind;
}

void Bind(PrintHandler* print, QRVOptionsHandler* options) {
  DLLInitializationData record{1, 0, print, options, nullptr};
  // The binding call sits inside the check's condition, so the check must always be evaluated. The
  // record itself is a local that ends with this function.
  SU55_FUZZ_CHECK(KVInitialize(&record) == 1, "a kind-1 record is accepted");
}

}  // namespace su55::fuzz
