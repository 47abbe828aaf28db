// Fuzz target: the format engine, with arbitrary format bytes and value bytes, through SuPrint
// directly and through SuPrintF (by-reference mode), with a checking print handler bound (or,
// now and then, none: the lines then go to standard output, which the fuzz runs discard).
//
// Properties checked, besides the sanitizers' own:
//  - every line handed on has at most 256 characters and no line feed (CheckingPrintHandler);
//  - every message ends with exactly one EndMessage, carrying the message's code, as its last
//    event;
//  - a line stays open after a message only when the message ended with an "&" conversion;
//  - the conversion counter is never exceeded, and formatting faults show where they belong: an
//    independent walk of the format finds the first fault that does not depend on the values
//    (a bad specification, too many conversions, a format ending inside a specification); the
//    message must show that fault's text, or an earlier value-dependent one (a conversion that
//    produced nothing or did not fit, or a fault reading a value), followed by the rest of the
//    format from the failing percent sign. With the counter exceeded, a sixth conversion would
//    print a value where the walk expects "too many format specifiers".
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "suprint.h"

namespace {

using su55::fuzz::CheckingPrintHandler;
using su55::fuzz::FuzzInput;

constexpr std::string_view kWidthTooLarge = "BAD FORMATTING (width exceeds 512 characters)>>>";
constexpr std::string_view kWidthDigitsExpected = "BAD FORMATTING (width digits expected)>>>";
constexpr std::string_view kPrecisionDigitsExpected =
    "BAD FORMATTING (precision digits expected)>>>";
constexpr std::string_view kUnrecognizedType = "BAD FORMATTING (unrecognized type specifier)>>>";
constexpr std::string_view kTooManySpecifiers = "BAD FORMATTING (too many format specifiers)>>>";
constexpr std::string_view kCheckFormat = "BAD FORMATTING (check format string)>>>";
constexpr std::string_view kException = "Exception in SuPrint()";
constexpr std::string_view kFaultTexts[] = {
    kWidthTooLarge,    kWidthDigitsExpected, kPrecisionDigitsExpected,
    kUnrecognizedType, kTooManySpecifiers,   kCheckFormat,
    kException};

constexpr std::size_t kDirectSlots = 16;
constexpr std::size_t kByReferenceSlots = 5;

// What the walk of a format predicts.
struct Prediction {
  // The first fault that does not depend on values, and the position of its percent sign.
  std::optional<std::string_view> fault;
  std::size_t fault_at = 0;
  // Percent signs of the conversions that read a value before that fault: each may fail on its
  // value instead.
  std::vector<std::size_t> conversions;
  // An "&" conversion was the last thing to touch the line: after it came only conversions that
  // may put nothing (an empty text, a NUL character), so the last line may stay open.
  bool may_stay_open = false;
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Walks the format as the engine must, without formatting anything.
Prediction predict(std::string_view format, bool by_reference) {
  Prediction result;
  int remaining = by_reference ? 5 : 9999;
  std::size_t i = 0;
  const auto at = [&format](std::size_t k) { return k < format.size() ? format[k] : '\0'; };
  while (i < format.size()) {
    if (format[i] != '%' || at(i + 1) == '%') {
      // A character, a line break or a percent sign: the line no longer stays open.
      result.may_stay_open = false;
      i += (format[i] == '\\' && at(i + 1) == 'n') || format[i] == '%' ? 2 : 1;
      continue;
    }
    const std::size_t percent = i;
    const auto fail = [&](std::string_view text) {
      result.fault = text;
      result.fault_at = percent;
      return result;
    };
    std::size_t k = i + 1;
    while (std::string_view("-+0 #").find(at(k)) != std::string_view::npos && at(k) != '\0') ++k;
    if (is_digit(at(k))) {
      long width = 0;
      for (; is_digit(at(k)); ++k) width = std::min(width * 10 + (at(k) - '0'), 100000L);
      if (width > 512) return fail(kWidthTooLarge);
    }
    if (at(k) == '*') return fail(kWidthDigitsExpected);
    if (at(k) == '.') {
      ++k;
      if (!is_digit(at(k))) return fail(kPrecisionDigitsExpected);
      while (is_digit(at(k))) ++k;
    }
    if (at(k) == 'h' || at(k) == 'l' || at(k) == 'L') {
      ++k;
    } else if (format.substr(std::min(k, format.size())).starts_with("I64")) {
      k += 3;
    }
    const char conversion = at(k);
    if (conversion != '\0' &&
        std::string_view("cdiouxXfeEgGps&").find(conversion) == std::string_view::npos) {
      return fail(kUnrecognizedType);
    }
    const std::size_t length = k - percent + (conversion != '\0' ? 1 : 0);
    if (length > 63) return fail(kCheckFormat);
    if (conversion == '&') {
      i = k + 1;
      result.may_stay_open = true;
      continue;
    }
    if (remaining == 0) return fail(kTooManySpecifiers);
    --remaining;
    if (by_reference && (conversion == 's' || conversion == 'c') && remaining > 0) --remaining;
    if (conversion == '\0') return fail(kCheckFormat);  // nothing to convert
    result.conversions.push_back(percent);
    if (conversion != 's' && conversion != 'c') result.may_stay_open = false;
    i = k + 1;
  }
  return result;
}

// The characters the rest of a format puts once conversions are off, line breaks left out.
std::string plain_rest(std::string_view rest) {
  std::string out;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == 'n') {
      ++i;
      continue;
    }
    if (rest[i] != '\n') out.push_back(rest[i]);
  }
  return out;
}

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// A value slot: the bytes a conversion reads through its address. Short slots are fuzzer bytes
// ending with two zero bytes (so texts and wide texts end inside them); long ones are texts of
// up to 1500 characters, beyond the trim buffer.
struct Slot {
  std::vector<std::uint8_t> bytes;
  bool null = false;
  const void* address() const { return null ? nullptr : bytes.data(); }
};

Slot read_slot(FuzzInput& in) {
  Slot slot;
  const std::uint8_t kind = in.byte();
  if (kind < 8) {
    slot.null = true;
    slot.bytes.assign(2, 0);
  } else if (kind < 40) {
    const std::size_t length = in.in_range(0, 1500);
    const char filler = static_cast<char>(in.byte() | 1);  // never NUL
    const bool padded = in.flag();
    slot.bytes.assign(length, static_cast<std::uint8_t>(filler));
    if (padded) std::fill(slot.bytes.begin() + length / 2, slot.bytes.end(), ' ');
    // Ends a text, and a wide text at either parity; and holds the widest scalar.
    slot.bytes.resize(std::max<std::size_t>(length + 4, 8), 0);
  } else {
    const auto raw = in.bytes(kind % 2 == 0 ? 16 : 48);
    slot.bytes.assign(raw.begin(), raw.end());
    slot.bytes.resize(48, 0);
    slot.bytes.push_back(0);
    slot.bytes.push_back(0);
  }
  return slot;
}

bool contains_parenthesis(const std::uint8_t* data, std::size_t size) {
  return std::memchr(data, '(', size) != nullptr;
}

// Emits whatever line an earlier message left open, so every run starts from an empty line.
void drain(CheckingPrintHandler& print) {
  su55::fuzz::Bind(&print, nullptr);
  SuPrint(0, "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CheckingPrintHandler print;
  FuzzInput in(data, size);
  const std::uint8_t mode = in.byte();
  const bool by_reference = (mode & 1) != 0;
  const bool handler_bound = (mode & 0x0e) != 0;  // one run in eight prints to standard output
  const std::int32_t code = static_cast<std::int32_t>(in.bits32());

  const std::size_t slot_count = by_reference ? kByReferenceSlots : kDirectSlots;
  std::vector<Slot> slots;
  for (std::size_t k = 0; k < slot_count; ++k) slots.push_back(read_slot(in));
  const auto format_bytes = in.rest();

  // The format as the engine sees it. SuPrintF gets a padded text of exactly the fuzzer's bytes
  // (a heap block of its own, so reading past it is caught); SuPrint a terminated text with at
  // most as many percent signs as there are slots, so no conversion can want a missing value.
  const std::size_t format_length = format_bytes.size();
  // At least one character, so an empty format still has an address.
  const auto padded = std::make_unique<char[]>(std::max<std::size_t>(format_length, 1));
  if (format_length > 0) std::memcpy(padded.get(), format_bytes.data(), format_length);
  std::string direct;
  std::string seen;  // the text the engine walks
  if (by_reference) {
    const std::size_t limit = std::min<std::size_t>(format_length, 1023);
    const std::string_view head(padded.get(), limit);
    const std::size_t nul = head.find('\0');
    if (nul != std::string_view::npos) {
      seen = head.substr(0, nul);
    } else {
      const std::size_t kept = head.find_last_not_of(' ');
      seen = kept == std::string_view::npos ? std::string() : std::string(head.substr(0, kept + 1));
    }
  } else {
    std::size_t percents = 0;
    for (const std::uint8_t b : format_bytes) {
      if (b == 0 || (b == '%' && ++percents > kDirectSlots)) break;
      direct.push_back(static_cast<char>(b));
    }
    seen = direct;
  }

  drain(print);
  print.clear();
  su55::fuzz::Bind(handler_bound ? &print : nullptr, nullptr);
  if (by_reference) {
    const std::int64_t wide_code = static_cast<std::int64_t>(code) | (std::int64_t{mode} << 40);
    SuPrintF(&wide_code, padded.get(), slots[0].address(), slots[1].address(), slots[2].address(),
             slots[3].address(), slots[4].address(), format_length);
  } else {
    SuPrint(code, direct.c_str(), slots[0].address(), slots[1].address(), slots[2].address(),
            slots[3].address(), slots[4].address(), slots[5].address(), slots[6].address(),
            slots[7].address(), slots[8].address(), slots[9].address(), slots[10].address(),
            slots[11].address(), slots[12].address(), slots[13].address(), slots[14].address(),
            slots[15].address());
  }
  if (!handler_bound) {
    drain(print);
    return 0;
  }

  // Exactly one EndMessage, with the message's code (only its low 32 bits count), last.
  const auto& events = print.events();
  SU55_FUZZ_CHECK(!events.empty() && events.back().end && events.back().code == code,
                  "a message ends with EndMessage carrying its code");
  SU55_FUZZ_CHECK(
      std::count_if(events.begin(), events.end(), [](const auto& e) { return e.end; }) == 1,
      "a message has exactly one EndMessage");
  std::string shown;  // the message's characters, line breaks left out
  for (const auto& e : events) shown += e.line;

  // The line left open, if any.
  print.clear();
  drain(print);
  const std::string open_line = print.events().empty() ? std::string() : print.events()[0].line;

  // The walk's predictions hold when no fault text can come from the format or a value: none
  // holds a parenthesis, which every fault text does.
  bool checkable = !contains_parenthesis(format_bytes.data(), format_bytes.size());
  for (const Slot& s : slots)
    checkable = checkable && !contains_parenthesis(s.bytes.data(), s.bytes.size());
  if (!checkable) return 0;

  const std::string whole = shown + open_line;
  const Prediction prediction = predict(seen, by_reference);
  std::optional<std::string_view> fault;
  std::size_t faults = 0;
  for (const std::string_view text : kFaultTexts) {
    const std::size_t n = count(whole, text);
    if (n > 0) fault = text;
    faults += n;
  }
  SU55_FUZZ_CHECK(faults <= 1, "a message shows at most one formatting fault");
  const auto shows_fault_at = [&](std::size_t percent) {
    const std::string tail =
        std::string(*fault) + plain_rest(std::string_view(seen).substr(percent));
    return whole.ends_with(tail);
  };
  if (fault) {
    const bool value_dependent = *fault == kCheckFormat || *fault == kException;
    bool placed =
        prediction.fault && *fault == *prediction.fault && shows_fault_at(prediction.fault_at);
    for (std::size_t k = 0; !placed && value_dependent && k < prediction.conversions.size(); ++k) {
      placed = shows_fault_at(prediction.conversions[k]);
    }
    SU55_FUZZ_CHECK(placed,
                    "a formatting fault is the first one the format or a value causes, followed "
                    "by the rest of the format");
  } else {
    SU55_FUZZ_CHECK(!prediction.fault,
                    "a bad specification, or a conversion beyond the counter, shows its fault");
  }
  SU55_FUZZ_CHECK(open_line.empty() || (prediction.may_stay_open && !fault),
                  "only an \"&\" with nothing put after it leaves a message's line open");
  return 0;
}
