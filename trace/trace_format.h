// The trace file format, shared by the tracing library (which writes it) and by the readers.
//
// A trace is a sequence of frames, each `u32 length, u32 crc32, payload[length]`. Every number
// is little-endian whatever the platform, and REALs are stored as their 64 IEEE bits, so a trace
// written on one platform reads the same on the other. The first frame's payload is the header;
// each later payload starts with its record type. One frame is written with one write, before the
// call it describes returns, so a torn or damaged tail is found by its length or checksum and the
// frames before it stay readable. docs/trace.md describes the records field by field.
#ifndef SU55_TRACE_TRACE_FORMAT_H
#define SU55_TRACE_TRACE_FORMAT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace su55::trace {

inline constexpr char kMagic[8] = {'S', 'U', '5', '5', 'T', 'R', 'C', '\0'};
inline constexpr std::uint32_t kFormatVersion = 1;
// A frame longer than this is damage, not a record.
inline constexpr std::uint32_t kMaxPayload = 1u << 28;
// Vector inputs of at least this many values go to the table store.
inline constexpr std::uint32_t kTableMinimum = 4;

enum class RecordType : std::uint8_t {
  kHeader = 1,
  kTable = 2,
  kCall = 3,
  kBinding = 4,
};

enum class Platform : std::uint8_t { kLinux = 1, kWindows = 2 };

// Bits of a call record's flags.
inline constexpr std::uint8_t kFlagOptionsBound = 1;  // an options handler was bound
inline constexpr std::uint8_t kFlagPrintBound = 2;    // the host had a print handler bound
inline constexpr std::uint8_t kFlagCallType = 4;      // the call type was read and recorded
inline constexpr std::uint8_t kFlagWorkspaceSize = 8;
inline constexpr std::uint8_t kFlagDerivativeSize = 16;  // derivative_rows and _columns recorded

// Bits of a request's flags.
inline constexpr std::uint8_t kRequestTextSet = 1;  // the handler gave an answer text
inline constexpr std::uint8_t kRequestRefused = 2;  // no options handler was bound: refused

// How an input argument is stored.
enum class InputMode : std::uint8_t {
  kNotRead = 0,  // the procedure does not read it here: its offset only
  kValues = 1,   // its values inline
  kTable = 2,    // a reference to a table record
};

// Which derivative elements a call record holds.
enum class DerivativeShape : std::uint8_t {
  kNone = 0,
  kBlock = 1,     // elements 0 .. rows x columns - 1
  kFirstRow = 2,  // elements j x rows for j = 0 .. count - 1
};

// The binding functions.
enum class BindingFunction : std::uint8_t {
  kInitialize = 1,
  kGetInitializationData = 2,
  kRegisterDummy = 3,
};

// Message events of a call, in the order the print handler saw them.
// kThrew follows the line or end that the host's print handler answered with an exception.
enum class EventKind : std::uint8_t { kLine = 1, kEnd = 2, kThrew = 3 };

// CRC-32 (IEEE 802.3, reflected, as zlib computes it).
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
inline constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

inline std::uint32_t Crc32(const unsigned char* data, std::size_t size) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) c = kCrcTable[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Appends little-endian fields to a byte buffer.
class Encoder {
 public:
  explicit Encoder(std::vector<unsigned char>& out) : out_(out) {}
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v) { put(v, 2); }
  void u32(std::uint32_t v) { put(v, 4); }
  void u64(std::uint64_t v) { put(v, 8); }
  void i32(std::int32_t v) { put(static_cast<std::uint32_t>(v), 4); }
  void i64(std::int64_t v) { put(static_cast<std::uint64_t>(v), 8); }
  void real(const double* cell) {
    std::uint64_t bits;
    std::memcpy(&bits, cell, sizeof bits);
    u64(bits);
  }
  void bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    out_.insert(out_.end(), p, p + size);
  }
  // A text of at most 65535 bytes.
  void text(std::string_view s) {
    const std::size_t n = s.size() < 0xFFFFu ? s.size() : 0xFFFFu;
    u16(static_cast<std::uint16_t>(n));
    bytes(s.data(), n);
  }
  std::size_t size() const { return out_.size(); }
  std::vector<unsigned char>& buffer() { return out_; }

 private:
  void put(std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) out_.push_back(static_cast<unsigned char>(v >> (8 * i)));
  }
  std::vector<unsigned char>& out_;
};

// Puts the frame's length and checksum in front of a payload that was encoded after
// `kFrameHeader` reserved bytes.
inline constexpr std::size_t kFrameHeader = 8;
// A frame buffer with room for its header.
inline std::vector<unsigned char> NewFrame(std::size_t capacity = 256) {
  std::vector<unsigned char> frame;
  frame.reserve(capacity < kFrameHeader ? kFrameHeader : capacity);
  frame.insert(frame.end(), kFrameHeader, 0);
  return frame;
}
inline void SealFrame(std::vector<unsigned char>& frame) {
  const std::size_t length = frame.size() - kFrameHeader;
  const std::uint32_t crc = Crc32(frame.data() + kFrameHeader, length);
  for (int i = 0; i < 4; ++i) {
    frame[i] = static_cast<unsigned char>(static_cast<std::uint32_t>(length) >> (8 * i));
    frame[4 + i] = static_cast<unsigned char>(crc >> (8 * i));
  }
}

}  // namespace su55::trace

#endif  // SU55_TRACE_TRACE_FORMAT_H
