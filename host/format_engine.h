// Internals of the SuPrint format engine: the parsed conversion specification, its parser, the
// error texts a message can show, and the growable conversion buffer.
#ifndef SU55_HOST_FORMAT_ENGINE_H
#define SU55_HOST_FORMAT_ENGINE_H

#include <cstddef>
#include <cstdint>

namespace su55 {

// Texts that replace a failing conversion in the message; the rest of the format, from the
// failing percent sign on, follows them.
inline constexpr char kWidthTooLarge[] = "BAD FORMATTING (width exceeds 512 characters)>>>";
inline constexpr char kWidthDigitsExpected[] = "BAD FORMATTING (width digits expected)>>>";
inline constexpr char kPrecisionDigitsExpected[] = "BAD FORMATTING (precision digits expected)>>>";
inline constexpr char kUnrecognizedType[] = "BAD FORMATTING (unrecognized type specifier)>>>";
inline constexpr char kTooManySpecifiers[] = "BAD FORMATTING (too many format specifiers)>>>";
inline constexpr char kCheckFormat[] = "BAD FORMATTING (check format string)>>>";
inline constexpr char kConversionException[] = "Exception in SuPrint()";

inline constexpr std::int32_t kMaxWidth = 512;
inline constexpr std::int32_t kDefaultWidthEstimate = 40;
inline constexpr std::size_t kMaxSpecLength = 63;

// Flag characters of a specification, as bits.
enum FormatFlag : unsigned {
  kFlagMinus = 1u << 0,
  kFlagPlus = 1u << 1,
  kFlagBlank = 1u << 2,
  kFlagHash = 1u << 3,
  kFlagZero = 1u << 4,
};

struct FormatSpec {
  char text[kMaxSpecLength + 1];  // from the percent sign to the conversion character, as written
  std::int32_t width_estimate;    // the width digits' value, or 40 without any
  char size;                      // 'h', 'l', 'L', 'I' (for "I64") or 0
  char conversion;                // one of "cdiouxXfeEgGps&", or 0 when the format ended first
  unsigned flags;                 // FormatFlag bits
  bool has_width;
  bool has_precision;
  std::int32_t width;      // 0 to 512
  std::int64_t precision;  // saturates far above any buffer size
};

// Parses the specification whose percent sign stands just before `position`. On success returns
// null, fills `spec` and leaves `position` on the conversion character (or on the format's
// terminator when the format ended inside the specification). On failure returns the error text
// and leaves `position` unspecified. A specification longer than 63 characters is refused with
// the check-format text.
const char* ParseFormatSpec(const char*& position, FormatSpec& spec);

// The heap block that receives one conversion's text. It only grows, is replaced (not extended)
// when it grows, and is never released. If growing fails it keeps its old block and size.
class ConversionBuffer {
 public:
  constexpr ConversionBuffer() = default;
  // Makes the buffer hold at least `size` characters; false (nothing changed) when that cannot
  // be done, including sizes beyond the 32-bit size count.
  bool Reserve(std::size_t size);
  char* data() const { return data_; }
  std::size_t size() const { return static_cast<std::size_t>(size_); }

 private:
  char* data_ = nullptr;
  std::int32_t size_ = 0;
};

// The engine's one conversion buffer.
ConversionBuffer& SuPrintConversionBuffer();

}  // namespace su55

#endif  // SU55_HOST_FORMAT_ENGINE_H
