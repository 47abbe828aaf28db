// The trace file format, shared by the tracing library (which writes it) and by the readers.
//
// A trace is a sequence of frames, each `u32 length, u32 crc32, payload[length]`. Every number
// is little-endian whatever the platform, and REALs are stored as their 64 IEEE bits, so a trace
// written on one platform reads the same on the other. Each load of the tracing library in a
// process, and each child a fork makes, writes a segment of its own: a header frame, then blocks
// of record frames. A block frame names its segment and is followed by its body, the frames of
// that segment's records; a record frame of length 0 ends the part of a body that was written.
// Processes only ever append, so no segment ever rewrites another's. docs/trace.md describes
// the records field by field.
#ifndef SU55_TRACE_TRACE_FORMAT_H
#define SU55_TRACE_TRACE_FORMAT_H

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define SU55_TRACE_CLMUL 1
#endif

namespace su55::trace {

inline constexpr char kMagic[8] = {'S', 'U', '5', '5', 'T', 'R', 'C', '\0'};
inline constexpr std::uint32_t kFormatVersion = 2;
// Vector inputs and value lists of at least this many values may be stored by table or in runs.
inline constexpr std::uint32_t kTableMinimum = 4;
// The frame header: length and checksum.
inline constexpr std::size_t kFrameHeader = 8;

enum class RecordType : std::uint8_t {
  kHeader = 1,
  kTable = 2,
  kCall = 3,
  kBinding = 4,
  kBlock = 5,
  kOmitted = 6,  // a call that was not recorded, and why
};

enum class Platform : std::uint8_t { kLinux = 1, kWindows = 2 };

// Bits of a call record's flags.
inline constexpr std::uint8_t kFlagOptionsBound = 1;     // an options handler was bound
inline constexpr std::uint8_t kFlagPrintBound = 2;       // the host had a print handler bound
inline constexpr std::uint8_t kFlagCallType = 4;         // the call type was read and recorded
inline constexpr std::uint8_t kFlagWorkspaceSize = 8;    // workspace_size was given and recorded
inline constexpr std::uint8_t kFlagDerivativeSize = 16;  // derivative_rows and _columns recorded
inline constexpr std::uint8_t kFlagStatus = 32;          // status before and after recorded
inline constexpr std::uint8_t kCallFlags = 63;

// Bits of a request's flags.
inline constexpr std::uint8_t kRequestTextSet = 1;  // the handler gave an answer text
inline constexpr std::uint8_t kRequestRefused = 2;  // no options handler was bound: refused

// How an input argument is stored.
enum class InputMode : std::uint8_t {
  kNotRead = 0,  // the procedure does not read it here: its offset only
  kValues = 1,   // its values inline
  kTable = 2,    // a reference to a table record
};

// How a value list of kTableMinimum or more values is stored (a shorter one is its values).
enum class ListMode : std::uint8_t {
  kValues = 1,  // the values
  kTable = 2,   // a table id
  kRuns = 3,    // runs of equal values: u32 runs, then per run u32 length and the value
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

// ---- CRC-32 (IEEE 802.3, reflected, as zlib computes it).

constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeCrcTables() {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  for (std::uint32_t n = 0; n < 256; ++n)
    for (std::size_t k = 1; k < 8; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFFu];
  return t;
}
inline constexpr std::array<std::array<std::uint32_t, 256>, 8> kCrcTables = MakeCrcTables();

// The running (inverted) state over `size` bytes, eight at a time.
inline std::uint32_t CrcBytes(std::uint32_t c, const unsigned char* data, std::size_t size) {
  while (size >= 8) {
    std::uint32_t low;
    std::uint32_t high;
    std::memcpy(&low, data, 4);
    std::memcpy(&high, data + 4, 4);
    if constexpr (std::endian::native == std::endian::big) {
      low = __builtin_bswap32(low);
      high = __builtin_bswap32(high);
    }
    low ^= c;
    c = kCrcTables[7][low & 0xFFu] ^ kCrcTables[6][(low >> 8) & 0xFFu] ^
        kCrcTables[5][(low >> 16) & 0xFFu] ^ kCrcTables[4][low >> 24] ^
        kCrcTables[3][high & 0xFFu] ^ kCrcTables[2][(high >> 8) & 0xFFu] ^
        kCrcTables[1][(high >> 16) & 0xFFu] ^ kCrcTables[0][high >> 24];
    data += 8;
    size -= 8;
  }
  while (size-- > 0) c = kCrcTables[0][(c ^ *data++) & 0xFFu] ^ (c >> 8);
  return c;
}

#if defined(SU55_TRACE_CLMUL)
#define SU55_TRACE_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))
SU55_TRACE_CLMUL_TARGET inline __m128i CrcLoad(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
// x folded forward by the distance `k` encodes, with `next` added.
SU55_TRACE_CLMUL_TARGET inline __m128i CrcFold(__m128i x, __m128i k, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// Carry-less multiplication folds 64 bytes at a time into four 128-bit lanes, then into one,
// and a Barrett reduction takes that to the 32-bit state (the method of Intel's paper on CRC
// computation with PCLMULQDQ, for the reflected polynomial). `size` is at least 64 and a
// multiple of 16.
SU55_TRACE_CLMUL_TARGET inline std::uint32_t CrcFolded(std::uint32_t c, const unsigned char* p,
                                                       std::size_t size) {
  const __m128i fold4 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i fold1 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i fold64 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  __m128i x1 = _mm_xor_si128(CrcLoad(p), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x2 = CrcLoad(p + 16);
  __m128i x3 = CrcLoad(p + 32);
  __m128i x4 = CrcLoad(p + 48);
  p += 64;
  size -= 64;
  while (size >= 64) {
    x1 = CrcFold(x1, fold4, CrcLoad(p));
    x2 = CrcFold(x2, fold4, CrcLoad(p + 16));
    x3 = CrcFold(x3, fold4, CrcLoad(p + 32));
    x4 = CrcFold(x4, fold4, CrcLoad(p + 48));
    p += 64;
    size -= 64;
  }
  x1 = CrcFold(x1, fold1, x2);
  x1 = CrcFold(x1, fold1, x3);
  x1 = CrcFold(x1, fold1, x4);
  while (size >= 16) {
    x1 = CrcFold(x1, fold1, CrcLoad(p));
    p += 16;
    size -= 16;
  }
  // 128 bits to 64, then Barrett's reduction to 32.
  const __m128i mask = _mm_setr_epi32(-1, 0, -1, 0);
  __m128i t = _mm_clmulepi64_si128(x1, fold1, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
  t = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, mask);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, fold64, 0x00), t);
  t = _mm_and_si128(x1, mask);
  t = _mm_clmulepi64_si128(t, barrett, 0x10);
  t = _mm_and_si128(t, mask);
  t = _mm_clmulepi64_si128(t, barrett, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

inline bool HasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}
#endif

inline std::uint32_t Crc32(const unsigned char* data, std::size_t size) {
  std::uint32_t c = 0xFFFFFFFFu;
#if defined(SU55_TRACE_CLMUL)
  if (size >= 64 && HasCarrylessMultiply()) {
    const std::size_t folded = size & ~std::size_t{15};
    c = CrcFolded(c, data, folded);
    data += folded;
    size -= folded;
  }
#endif
  return CrcBytes(c, data, size) ^ 0xFFFFFFFFu;
}

// ---- Writing: little-endian fields into a buffer the caller sized.

class Writer {
 public:
  explicit Writer(unsigned char* at) : at_(at) {}
  void u8(std::uint8_t v) { *at_++ = v; }
  void u16(std::uint16_t v) { put(v, 2); }
  void u32(std::uint32_t v) { put(v, 4); }
  void u64(std::uint64_t v) { put(v, 8); }
  void i32(std::int32_t v) { put(static_cast<std::uint32_t>(v), 4); }
  void i64(std::int64_t v) { put(static_cast<std::uint64_t>(v), 8); }
  void real(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    put(bits, 8);
  }
  // REALs as their bits, in order.
  void reals(const double* values, std::size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(at_, values, n * sizeof(double));
      at_ += n * sizeof(double);
    } else {
      for (std::size_t i = 0; i < n; ++i) real(values[i]);
    }
  }
  void bytes(const void* data, std::size_t n) {
    if (n == 0) return;
    std::memcpy(at_, data, n);
    at_ += n;
  }
  // A number in as few bytes as it needs: seven bits a byte, lowest first, the high bit set in
  // every byte but the last.
  void var(std::uint64_t v) {
    while (v >= 0x80) {
      *at_++ = static_cast<unsigned char>(v | 0x80);
      v >>= 7;
    }
    *at_++ = static_cast<unsigned char>(v);
  }
  // A signed number as var, zigzagged (0, -1, 1, -2, ... as 0, 1, 2, 3, ...).
  void svar(std::int64_t v) {
    var((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
  }
  // A text of at most 65535 bytes.
  void text(std::string_view s) {
    const std::size_t n = s.size() < 0xFFFFu ? s.size() : 0xFFFFu;
    u16(static_cast<std::uint16_t>(n));
    bytes(s.data(), n);
  }
  // `n` bytes set to 0, to be filled in later through the address returned.
  unsigned char* zeros(std::size_t n) {
    unsigned char* const start = at_;
    std::memset(at_, 0, n);
    at_ += n;
    return start;
  }
  unsigned char* at() const { return at_; }

 private:
  void put(std::uint64_t v, int width) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(at_, &v, static_cast<std::size_t>(width));
    } else {
      for (int i = 0; i < width; ++i) at_[i] = static_cast<unsigned char>(v >> (8 * i));
    }
    at_ += width;
  }
  unsigned char* at_;
};

// The most bytes a var or svar takes.
inline constexpr std::size_t kVarBytes = 10;

// The bytes a text takes.
inline constexpr std::size_t TextBytes(std::string_view s) {
  return 2 + (s.size() < 0xFFFFu ? s.size() : 0xFFFFu);
}

// Puts a frame's length and checksum in front of its `length` payload bytes.
inline void SealFrame(unsigned char* frame, std::size_t length) {
  const std::uint32_t crc = Crc32(frame + kFrameHeader, length);
  Writer w(frame);
  w.u32(static_cast<std::uint32_t>(length));
  w.u32(crc);
}

}  // namespace su55::trace

#endif  // SU55_TRACE_TRACE_FORMAT_H
