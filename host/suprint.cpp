// SuPrint, the library's one message routine, and SuPrintF, its by-reference entry.
//
// The format is walked once. Plain runs go straight into the message line; each conversion is
// parsed, its value read through the argument's address at the width the specification's size
// letters give, and formatted into the conversion buffer: numbers and addresses by the C library
// under a specification rebuilt in the C library's own form (size letters replaced by the width
// actually passed, flags the C library leaves undefined for a conversion dropped); characters,
// texts and the plain fixed-point reals of most messages by the engine itself, so that every
// platform prints the same text.
#include "suprint.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "format_engine.h"
#include "message_line.h"
#include "thread_state.h"

namespace su55 {
namespace {

constexpr int kConversionsByReference = 5;
constexpr int kConversionsOrdinary = 9999;
// Room beyond the width estimate that every conversion gets.
constexpr std::size_t kConversionSlack = 20;
// A text argument in by-reference mode is trimmed as a padded text of this many characters when
// it is no longer than that.
constexpr std::size_t kPaddedTextLength = 40;
// Above this precision "g" without "#" prints the same text: no double has more significant
// decimal digits than this.
constexpr std::int64_t kGeneralPrecisionCap = 1100;

bool IsDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

unsigned FlagBit(char ch) {
  switch (ch) {
    case '-':
      return kFlagMinus;
    case '+':
      return kFlagPlus;
    case ' ':
      return kFlagBlank;
    case '#':
      return kFlagHash;
    case '0':
      return kFlagZero;
    default:
      return 0;
  }
}

// The conversion characters, as a table indexed by character.
constexpr auto kIsConversion = [] {
  std::array<bool, 256> table{};
  for (const char ch : std::string_view("cdiouxXfeEgGps&")) {
    table[static_cast<unsigned char>(ch)] = true;
  }
  return table;
}();

// Reads consecutive digits; the value saturates at `limit`.
std::int64_t ReadDigits(const char*& p, std::int64_t limit) {
  std::int64_t value = 0;
  for (; IsDigit(*p); ++p) value = std::min(limit, value * 10 + (*p - '0'));
  return value;
}

// The value arguments, one address per slot. A slot skipped after a "c" in by-reference mode is
// passed over only when a later conversion needs a slot, so no argument beyond the last one used
// is ever read.
class ArgumentSlots {
 public:
  explicit ArgumentSlots(std::va_list* list) : list_(list) {}
  const void* Next() {
    for (; skipped_ > 0; --skipped_) static_cast<void>(va_arg(*list_, const void*));
    return va_arg(*list_, const void*);
  }
  void Skip() { ++skipped_; }

 private:
  std::va_list* list_;
  int skipped_ = 0;
};

enum class Outcome { kText, kNoText, kFault };
struct Converted {
  Outcome outcome;
  std::size_t length;  // characters to put, for kText
};

constexpr Converted kNoText{Outcome::kNoText, 0};
constexpr Converted kFault{Outcome::kFault, 0};

template <class T>
T ReadValue(const void* address) {
  T value;
  std::memcpy(&value, address, sizeof value);
  return value;
}

// Formats one value with the C library. Only flags in `allowed` are passed on; width and precision
// go as arguments; `modifier` is the C library's own length modifier for `value`.
template <class Value>
Converted FormatWithLibrary(ConversionBuffer& buffer, const FormatSpec& spec, unsigned allowed,
                            const char* modifier, std::int64_t precision, Value value) {
  char c_format[16];
  char* q = c_format;
  *q++ = '%';
  for (const char flag : {'-', '+', ' ', '#', '0'}) {
    if ((spec.flags & allowed & FlagBit(flag)) != 0) *q++ = flag;
  }
  *q++ = '*';
  if (spec.has_precision) {
    *q++ = '.';
    *q++ = '*';
  }
  while (*modifier != '\0') *q++ = *modifier++;
  *q++ = spec.conversion;
  *q = '\0';
  char* const out = buffer.data();
  const std::size_t capacity = buffer.size();
  const int width = spec.has_width ? spec.width : 0;
  const int produced = spec.has_precision ? std::snprintf(out, capacity, c_format, width,
                                                          static_cast<int>(precision), value)
                                          : std::snprintf(out, capacity, c_format, width, value);
  if (produced <= 0 || static_cast<std::size_t>(produced) >= capacity) return kNoText;
  return {Outcome::kText, static_cast<std::size_t>(produced)};
}

// "f" of a finite value with no flag but "-": std::to_chars with a precision gives the text the C
// library gives in the C locale, correctly rounded, at a fraction of the cost of a formatted print
// and the same on every platform. Fails as FormatWithLibrary does when the text, padded with
// blanks to the width, does not fit the buffer with a terminator.
Converted FormatFixed(ConversionBuffer& buffer, const FormatSpec& spec, int precision,
                      double value) {
  char* const out = buffer.data();
  const std::size_t capacity = buffer.size();
  if (capacity == 0) return kNoText;
  const std::size_t width = spec.has_width ? static_cast<std::size_t>(spec.width) : 0;
  const auto [end, error] =
      std::to_chars(out, out + (capacity - 1), value, std::chars_format::fixed, precision);
  if (error != std::errc{}) return kNoText;
  const auto length = static_cast<std::size_t>(end - out);
  const std::size_t total = std::max(length, width);
  if (total >= capacity) return kNoText;
  if (total > length) {
    const std::size_t padding = total - length;
    if ((spec.flags & kFlagMinus) != 0) {
      std::memset(out + length, ' ', padding);
    } else {
      std::memmove(out + padding, out, length);
      std::memset(out, ' ', padding);
    }
  }
  out[total] = '\0';
  return {Outcome::kText, total};
}

Converted ConvertInteger(ConversionBuffer& buffer, const FormatSpec& spec, const void* address) {
  if (address == nullptr) return kFault;
  long long signed_value;
  unsigned long long unsigned_value;
  switch (spec.size) {
    case 'h': {
      const auto v = ReadValue<std::int16_t>(address);
      signed_value = v;
      unsigned_value = static_cast<std::uint16_t>(v);
      break;
    }
    case 'I': {
      const auto v = ReadValue<std::int64_t>(address);
      signed_value = v;
      unsigned_value = static_cast<std::uint64_t>(v);
      break;
    }
    default: {
      const auto v = ReadValue<std::int32_t>(address);
      signed_value = v;
      unsigned_value = static_cast<std::uint32_t>(v);
      break;
    }
  }
  // At least `precision` digits would be printed: they cannot fit.
  if (spec.has_precision && spec.precision >= static_cast<std::int64_t>(buffer.size())) {
    return kNoText;
  }
  switch (spec.conversion) {
    case 'd':
    case 'i':
      return FormatWithLibrary(buffer, spec, kFlagMinus | kFlagPlus | kFlagBlank | kFlagZero, "ll",
                               spec.precision, signed_value);
    case 'u':
      return FormatWithLibrary(buffer, spec, kFlagMinus | kFlagZero, "ll", spec.precision,
                               unsigned_value);
    default:
      return FormatWithLibrary(buffer, spec, kFlagMinus | kFlagHash | kFlagZero, "ll",
                               spec.precision, unsigned_value);
  }
}

Converted ConvertReal(ConversionBuffer& buffer, const FormatSpec& spec, const void* address) {
  if (address == nullptr) return kFault;
  double value = ReadValue<double>(address);
  // The sign of a NaN carries no meaning and C libraries disagree on showing it.
  if (std::isnan(value)) value = std::fabs(value);
  std::int64_t precision = spec.precision;
  const auto capacity = static_cast<std::int64_t>(buffer.size());
  if (spec.has_precision) {
    const bool general = spec.conversion == 'g' || spec.conversion == 'G';
    if (general && (spec.flags & kFlagHash) == 0) {
      precision = std::min(precision, std::max(capacity, kGeneralPrecisionCap));
    } else if (precision >= capacity) {
      return kNoText;  // at least `precision` digits would be printed
    }
  }
  if (spec.conversion == 'f' && (spec.flags & ~kFlagMinus) == 0 && std::isfinite(value)) {
    return FormatFixed(buffer, spec, spec.has_precision ? static_cast<int>(precision) : 6, value);
  }
  return FormatWithLibrary(buffer, spec,
                           kFlagMinus | kFlagPlus | kFlagBlank | kFlagHash | kFlagZero, "",
                           precision, value);
}

Converted ConvertAddress(ConversionBuffer& buffer, FormatSpec spec, const void* address) {
  spec.has_precision = false;  // undefined for "p" in the C library
  return FormatWithLibrary(buffer, spec, kFlagMinus, "", 0, const_cast<void*>(address));
}

// Writes `count` characters (a text's first characters, `unit_at(i)` each; -1 for one that has no
// ordinary character) padded with blanks to the width, on the left unless "-" is given. Returns
// the characters up to the first NUL written (a "c" of NUL writes one).
template <class UnitAt>
Converted FormatText(ConversionBuffer& buffer, const FormatSpec& spec, std::size_t count,
                     UnitAt unit_at) {
  const std::size_t width = spec.has_width ? static_cast<std::size_t>(spec.width) : 0;
  const std::size_t total = std::max(count, width);
  if (total + 1 > buffer.size()) return kNoText;
  char* out = buffer.data();
  const std::size_t padding = total - count;
  const bool left = (spec.flags & kFlagMinus) != 0;
  if (!left) out = std::fill_n(out, padding, ' ');
  for (std::size_t i = 0; i < count; ++i) {
    const int unit = unit_at(i);
    if (unit < 0) return kNoText;
    *out++ = static_cast<char>(unit);
  }
  if (left) out = std::fill_n(out, padding, ' ');
  *out = '\0';
  const char* const text = buffer.data();
  const void* nul = std::memchr(text, '\0', total);
  const std::size_t visible =
      nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : total;
  return {Outcome::kText, visible};
}

// A 16-bit character as an ordinary one: only the ASCII range has one on every platform.
int NarrowUnit(char16_t unit) {
  return unit < 0x80 ? static_cast<int>(unit) : -1;
}

char16_t WideUnitAt(const void* text, std::size_t i) {
  return ReadValue<char16_t>(static_cast<const char*>(text) + i * sizeof(char16_t));
}

bool IsWide(const FormatSpec& spec) {
  return spec.size == 'l' || spec.size == 'L';
}

Converted ConvertCharacter(ConversionBuffer& buffer, const FormatSpec& spec, const void* address) {
  if (address == nullptr) return kFault;
  // The C library leaves precision undefined for "c"; it is ignored.
  if (IsWide(spec)) {
    const char16_t unit = ReadValue<char16_t>(address);
    return FormatText(buffer, spec, 1, [unit](std::size_t) { return NarrowUnit(unit); });
  }
  const char ch = ReadValue<char>(address);
  return FormatText(buffer, spec, 1, [ch](std::size_t) { return static_cast<unsigned char>(ch); });
}

std::size_t PrecisionCount(const FormatSpec& spec, std::size_t length) {
  if (!spec.has_precision) return length;
  return std::min(length, static_cast<std::size_t>(spec.precision));
}

// A text argument in by-reference mode as it is printed, with its length. The text is read up to
// its terminator, but never beyond the number of characters a precision states (at least one,
// which tells an empty text from one cut to nothing), nor beyond 1023: a padded text needs no
// terminator when the precision gives its length. Of what is read, only a text of exactly 40
// characters, or one cut to 1023, loses its trailing blanks; a text the precision cuts before its
// terminator is kept as read, unless it was cut to 40 characters, when it is trimmed as a padded
// text of 40.
const char* TrimByReferenceText(const char* text, const FormatSpec& spec, std::size_t& length) {
  const auto bound =
      spec.has_precision
          ? static_cast<std::size_t>(std::clamp<std::int64_t>(spec.precision, 1, kTrimCapacity))
          : static_cast<std::size_t>(kTrimCapacity);
  const void* nul = std::memchr(text, '\0', bound);
  if (nul == nullptr && bound != kPaddedTextLength &&
      bound != static_cast<std::size_t>(kTrimCapacity)) {
    length = bound;
    return text;
  }
  const std::size_t read =
      nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : bound;
  const std::size_t padded = read <= kPaddedTextLength
                                 ? kPaddedTextLength
                                 : std::min<std::size_t>(read + 1, kTrimCapacity);
  const char* const trimmed = TrimPadded(text, static_cast<std::int32_t>(padded));
  length = std::strlen(trimmed);
  return trimmed;
}

Converted ConvertText(ConversionBuffer& buffer, const FormatSpec& spec, const void* address,
                      bool by_reference) {
  Converted result;
  std::size_t length = 0;
  if (IsWide(spec)) {
    if (address != nullptr) {
      while (WideUnitAt(address, length) != 0) ++length;
    }
    if (length > (static_cast<std::size_t>(-1) - 1) / 2 || !buffer.Reserve(2 * length + 1)) {
      return kFault;
    }
    result = FormatText(buffer, spec, PrecisionCount(spec, length),
                        [address](std::size_t i) { return NarrowUnit(WideUnitAt(address, i)); });
  } else {
    const char* text = address != nullptr ? static_cast<const char*>(address) : "";
    if (by_reference) {
      text = TrimByReferenceText(text, spec, length);
    } else {
      length = std::strlen(text);
    }
    if (length == static_cast<std::size_t>(-1) || !buffer.Reserve(length + 1)) {
      return kFault;
    }
    result = FormatText(buffer, spec, PrecisionCount(spec, length),
                        [text](std::size_t i) { return static_cast<unsigned char>(text[i]); });
  }
  // An empty text prints nothing and is no fault; a non-empty one cut to nothing is.
  if (result.outcome == Outcome::kText && result.length == 0 && length != 0) return kNoText;
  return result;
}

// Carries out one conversion with its argument slot.
Converted Convert(ConversionBuffer& buffer, const FormatSpec& spec, ArgumentSlots& slots,
                  bool by_reference) {
  switch (spec.conversion) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      return ConvertInteger(buffer, spec, slots.Next());
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
      return ConvertReal(buffer, spec, slots.Next());
    case 'c':
      return ConvertCharacter(buffer, spec, slots.Next());
    case 's':
      return ConvertText(buffer, spec, slots.Next(), by_reference);
    case 'p':
      return ConvertAddress(buffer, spec, slots.Next());
    default:
      return kNoText;  // the format ended inside the specification: nothing to convert
  }
}

// Plain characters stop at a backslash, a line feed, and a percent sign while conversions are on.
const char* EndOfPlainRun(const char* p, bool conversions_on) {
  return p + std::strcspn(p, conversions_on ? "\\%\n" : "\\\n");
}

// Walks one message's format into `message`, its conversions through `buffer`, then ends the
// message. `by_reference` is the mode SuPrintF runs it in; it belongs to this message alone.
void WalkMessage(Message& message, ConversionBuffer& buffer, const char* format, bool by_reference,
                 std::va_list* arguments) {
  int remaining = by_reference ? kConversionsByReference : kConversionsOrdinary;
  bool conversions_on = true;
  ArgumentSlots slots(arguments);

  const char* p = format != nullptr ? format : "";
  // A print handler that threw ends the walk: the message emits nothing more.
  while (*p != '\0' && !message.abandoned()) {
    const char* const run_end = EndOfPlainRun(p, conversions_on);
    message.PutRun(p, static_cast<std::size_t>(run_end - p));
    p = run_end;
    if (*p == '\0') break;
    if (*p == '\n') {
      message.Put('\n');
      ++p;
      continue;
    }
    if (*p == '\\') {
      const bool line_break = p[1] == 'n';
      message.Put(line_break ? '\n' : '\\');
      p += line_break ? 2 : 1;
      continue;
    }
    if (p[1] == '%') {
      message.Put('%');
      p += 2;
      continue;
    }

    const char* const percent = p;
    const char* position = p + 1;
    FormatSpec spec;
    const char* error = ParseFormatSpec(position, spec);
    if (error == nullptr) {
      if (!buffer.Reserve(static_cast<std::size_t>(spec.width_estimate) + kConversionSlack)) {
        message.Diagnose(kExceptionDiagnostic);
        error = kConversionException;
      } else if (spec.conversion == '&') {
        message.LeaveLineOpen();
        p = position + 1;
        continue;
      } else if (remaining == 0) {
        message.Diagnose(kBadFormatDiagnostic);
        error = kTooManySpecifiers;
      } else {
        --remaining;
        const bool counts_twice =
            by_reference && (spec.conversion == 's' || spec.conversion == 'c');
        if (counts_twice && remaining > 0) --remaining;
        const Converted converted = Convert(buffer, spec, slots, by_reference);
        if (by_reference && spec.conversion == 'c') slots.Skip();
        if (converted.outcome == Outcome::kFault) {
          message.Diagnose(kExceptionDiagnostic);
          error = kConversionException;
        } else if (converted.outcome == Outcome::kNoText) {
          error = kCheckFormat;
        } else {
          message.PutText(buffer.data(), converted.length);
          p = position + 1;
          continue;
        }
      }
    }
    // The error text stands in for the conversion; the rest of the format follows it as plain
    // text, from the failing percent sign on.
    message.PutText(error, std::strlen(error));
    conversions_on = false;
    p = percent;
  }
  message.End();
}

// A message started from inside a handler: it builds in a line of its own and takes its
// conversion storage from the heap, so the outer message's line and per-thread storage are never
// touched. Kept out of line so that the outermost message's frame does not hold this one's line.
[[gnu::noinline]] void RunNestedMessage(std::int32_t code, const char* format, bool by_reference,
                                        std::va_list* arguments) {
  MessageLineState line;
  line.length = 0;
  line.pending = 0;
  Message message(code, &line);
  ConversionBuffer buffer(ThisThread().conversion_size);
  WalkMessage(message, buffer, format, by_reference, arguments);
}

// One message. The thread's outermost message keeps its conversions in the thread's storage:
// nothing of that size sits on the caller's stack.
void RunMessage(std::int32_t code, const char* format, bool by_reference, std::va_list* arguments) {
  if (Message::InProgress()) {
    RunNestedMessage(code, format, by_reference, arguments);
    return;
  }
  Message message(code, nullptr);
  ThreadRecord& thread = ThisThread();
  ConversionBuffer buffer(thread.conversion_size, thread.conversion_storage);
  WalkMessage(message, buffer, format, by_reference, arguments);
}

void SuPrintByReference(std::int32_t code, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  RunMessage(code, format, true, &arguments);
  va_end(arguments);
}

// SuPrintF's message started from inside a handler, with its copy of the format on its own frame:
// kept out of line so that only such messages pay for it.
[[gnu::noinline]] void SuPrintFNested(std::int32_t code, const char* format, std::int32_t count,
                                      const void* value1, const void* value2, const void* value3,
                                      const void* value4, const void* value5) {
  char trimmed[kTrimCapacity + 1];
  TrimPaddedInto(format, count, trimmed);
  SuPrintByReference(code, trimmed, value1, value2, value3, value4, value5);
}

}  // namespace

const char* ParseFormatSpec(const char*& position, FormatSpec& spec) {
  spec.size = 0;
  spec.conversion = 0;
  spec.flags = 0;
  spec.has_width = false;
  spec.has_precision = false;
  spec.width = 0;
  spec.precision = 0;
  const char* const percent = position - 1;
  const char* p = position;
  for (; FlagBit(*p) != 0; ++p) spec.flags |= FlagBit(*p);
  spec.width_estimate = kDefaultWidthEstimate;
  if (IsDigit(*p)) {
    const std::int64_t width = ReadDigits(p, kMaxWidth + 1);
    if (width > kMaxWidth) return kWidthTooLarge;
    spec.has_width = true;
    spec.width = static_cast<std::int32_t>(width);
    spec.width_estimate = spec.width;
  }
  if (*p == '*') return kWidthDigitsExpected;
  if (*p == '.') {
    ++p;
    if (!IsDigit(*p)) return kPrecisionDigitsExpected;
    spec.has_precision = true;
    spec.precision = ReadDigits(p, std::int64_t{1} << 40);
  }
  if (*p == 'h' || *p == 'l' || *p == 'L') {
    spec.size = *p++;
  } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
    spec.size = 'I';
    p += 3;
  }
  if (*p != '\0') {
    if (!kIsConversion[static_cast<unsigned char>(*p)]) return kUnrecognizedType;
    spec.conversion = *p;
  }
  // From the percent sign to the conversion character, as written.
  const std::size_t length = static_cast<std::size_t>(p - percent) + (*p != '\0' ? 1 : 0);
  if (length > kMaxSpecLength) return kCheckFormat;
  position = p;
  return nullptr;
}

bool ConversionBuffer::Reserve(std::size_t size) {
  if (size > static_cast<std::size_t>(INT32_MAX)) return false;
  // The thread's size may have grown in a message started from inside a handler, beyond what
  // this message's storage holds: the storage always covers the size, whoever grew it.
  const std::size_t wanted = std::max(size, static_cast<std::size_t>(size_));
  const std::size_t capacity = heap_ != nullptr      ? heap_capacity_
                               : storage_ != nullptr ? kConversionStorage
                                                     : 0;
  if (wanted > capacity) {
    char* const block = new (std::nothrow) char[wanted];
    if (block == nullptr) return false;
    delete[] heap_;
    heap_ = block;
    heap_capacity_ = wanted;
  }
  size_ = static_cast<std::int32_t>(wanted);
  return true;
}

std::int32_t& ThisThreadConversionSize() {
  return ThisThread().conversion_size;
}

}  // namespace su55

extern "C" void SuPrint(std::int32_t code, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  su55::RunMessage(code, format, false, &arguments);
  va_end(arguments);
}

extern "C" void SuPrintF(const std::int64_t* code, const char* format, const void* value1,
                         const void* value2, const void* value3, const void* value4,
                         const void* value5, std::size_t format_length) {
  // The copy keeps the format while "s" conversions reuse the trim buffer. The thread's outermost
  // message copies it into the thread's storage; a message started from inside a handler, while
  // that copy is in use, makes a copy of its own.
  const std::int32_t code_value = code != nullptr ? static_cast<std::int32_t>(*code) : 0;
  const auto count =
      static_cast<std::int32_t>(std::min<std::size_t>(format_length, su55::kTrimCapacity));
  if (su55::Message::InProgress()) {
    su55::SuPrintFNested(code_value, format, count, value1, value2, value3, value4, value5);
    return;
  }
  char* const copy = su55::ThisThread().format_copy;
  su55::TrimPaddedInto(format, count, copy);
  su55::SuPrintByReference(code_value, copy, value1, value2, value3, value4, value5);
}
