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

// The two diagnostics written to standard output beside the texts above: a conversion beyond the
// counter, and a conversion that raised an exception (or whose buffer could not grow). Their
// texts are fixed as hosts have always seen them; the numbers in them are part of the texts and
// name no line of anything.
inline constexpr char kBadFormatDiagnostic[] = "SuPrint() Bad format at line 691\n";
inline constexpr char kExceptionDiagnostic[] = "SuPrint() Exception caught at line 680\n";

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
  std::int32_t width_estimate;  // the width digits' value, or 40 without any
  char size;                    // 'h', 'l', 'L', 'I' (for "I64") or 0
  char conversion;              // one of "cdiouxXfeEgGps&", or 0 when the format ended first
  unsigned flags;               // FormatFlag bits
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

// Characters the outermost message's conversion buffer holds without a heap block: more than
// any conversion of the library's own messages needs (a width of 512 plus 20, a trimmed text of
// 1023 and its terminator).
inline constexpr std::size_t kConversionStorage = 1024;

// The buffer that receives one conversion's text. Its size belongs to the calling thread: it
// starts at 0, only grows, from message to message, and is replaced (not extended) when it grows,
// so each thread sees the growth history of its own messages alone. Each message has its own
// storage: a thread's outermost message the thread's storage of kConversionStorage characters
// (passed as `storage`), a message started from inside a handler (and a buffer made without
// storage) a heap block alone; beyond the storage a heap block, released when the message ends.
// So a message started from inside a handler never overwrites or frees the text an outer message
// on the same thread is still putting, and no message keeps the storage on its frame.
class ConversionBuffer {
 public:
  // A buffer of the size `size` (the thread's size, which it grows) in `storage` (room for
  // kConversionStorage characters, or null for none).
  explicit ConversionBuffer(std::int32_t& size, char* storage = nullptr)
      : size_(size), storage_(storage) {}
  ~ConversionBuffer() { delete[] heap_; }
  ConversionBuffer(const ConversionBuffer&) = delete;
  ConversionBuffer& operator=(const ConversionBuffer&) = delete;

  // Makes the buffer hold at least `size` characters; false (nothing changed) when that cannot
  // be done, including sizes beyond the 32-bit size count.
  bool Reserve(std::size_t size);
  char* data() { return heap_ != nullptr ? heap_ : storage_; }
  std::size_t size() const { return static_cast<std::size_t>(size_); }

 private:
  std::int32_t& size_;
  char* storage_;
  char* heap_ = nullptr;
  std::size_t heap_capacity_ = 0;
};

// The calling thread's conversion buffer size, 0 until its first conversion.
std::int32_t& ThisThreadConversionSize();

}  // namespace su55

#endif  // SU55_HOST_FORMAT_ENGINE_H
