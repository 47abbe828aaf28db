/*
 * Turns the bytes of a trace into a Trace: segments, entries in file order, and the first damage
 * met. ReadTrace loads the input into memory and passes it to ParseTrace, whose Parser makes one
 * forward pass, so headers and tables must precede what refers to them. A Decoder bounds-checks
 * the payload fields and throws BadPayload, which the Parser turns into a damage note; before a
 * first header is accepted, damage throws UnreadableTrace instead. A decoded call is compared with
 * its catalogue row by CheckCall, and a disagreement is stored with the call without ending the
 * reading.
 */
#include "trace_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>

#include "call_cells.h"
#include "procedure_catalogue.h"

namespace su55::trace {
namespace {

namespace cat = su55::catalogue;

// A frame's payload was cut short or holds an impossible count.
struct BadPayload {
  // Becomes the tail of the damage message, after the record number and byte offset that the
  // catching Parser method adds.
  std::string what;
};

// A forward cursor over bytes it does not own, the counterpart of Writer. Reads go through need
// before they touch memory, so a length taken from the data can at worst raise BadPayload. Fields
// have no tags, so callers must read them in exactly the order they were written.
class Decoder {
 public:
  Decoder(const unsigned char* data, std::size_t size) : p_(data), left_(size) {}
  std::uint8_t u8() { return static_cast<std::uint8_t>(get(1)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(get(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(get(4)); }
  std::uint64_t u64() { return get(8); }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
  // A var (trace_format.h): at most ten bytes, with no bits past the 64th.
  std::uint64_t var() {
    // Seven bits are added per byte, lowest first: 0xAC 0x02 gives 0x2C | (2 << 7) = 44 + 256 =
    // 300.
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      const std::uint8_t b = u8();
      // The tenth byte is read at shift 63, where a single bit still fits. Rejecting anything
      // above 1 also rejects a set continuation bit, so the loop cannot reach a shift of 70, which
      // would be undefined for a 64-bit value.
      if (shift == 63 && b > 1) throw BadPayload{"a number too long"};
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return v;
    }
  }
  std::int64_t svar() {
    const std::uint64_t z = var();
    // Undoes the zigzag in unsigned arithmetic: ~(z & 1) + 1 is 0 for even z and all ones for odd
    // z. So z = 4 gives 2, and z = 3 gives 1 ^ all ones = -2.
    return static_cast<std::int64_t>((z >> 1) ^ (~(z & 1) + 1));
  }
  // A count written as a var, which a record of at most 4 GiB holds fewer than 2^32 of.
  std::uint32_t count() {
    const std::uint64_t n = var();
    if (n > 0xFFFFFFFFu) throw BadPayload{"a count exceeds its record"};
    return static_cast<std::uint32_t>(n);
  }
  std::string text() {
    const std::size_t n = u16();
    // Checked before the string is built, because its constructor reads n bytes straight from the
    // payload.
    need(n);
    std::string s(reinterpret_cast<const char*>(p_), n);
    skip(n);
    return s;
  }
  // Room for `count` items of `width` bytes, checked before anything is allocated.
  void room(std::uint64_t count, std::uint64_t width) {
    // Dividing what is left avoids the overflow that count * width could suffer. With 20 bytes
    // left and a width of 8, 20 / 8 = 2, so a count of 3 is refused.
    if (width != 0 && count > left_ / width) throw BadPayload{"a count exceeds its record"};
  }
  void bytes(void* out, std::size_t n) {
    if (n == 0) return;
    need(n);
    std::memcpy(out, p_, n);
    skip(n);
  }
  // `n` REALs as their bits.
  std::vector<std::uint64_t> reals(std::uint64_t n) {
    room(n, 8);
    std::vector<std::uint64_t> v(static_cast<std::size_t>(n));
    // Values stay as 64-bit patterns rather than doubles, so NaN payloads and the sign of zero
    // survive; u64 also assembles them from little-endian bytes on any platform.
    for (auto& x : v) x = u64();
    return v;
  }
  std::size_t left() const { return left_; }

 private:
  void need(std::size_t n) {
    if (n > left_) throw BadPayload{"the record ends early"};
  }
  void skip(std::size_t n) {
    p_ += n;
    left_ -= n;
  }
  std::uint64_t get(int width) {
    need(static_cast<std::size_t>(width));
    std::uint64_t v = 0;
    // The byte is widened before the shift, since the eighth byte moves by 56 bits, more than an
    // int can hold.
    for (int i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(p_[i]) << (8 * i);
    skip(static_cast<std::size_t>(width));
    return v;
  }
  const unsigned char* p_;
  std::size_t left_;
};

using Shared = std::shared_ptr<const std::vector<std::uint64_t>>;
using Tables = std::map<std::uint32_t, Shared>;

Values Own(std::vector<std::uint64_t> bits) {
  return Values(std::make_shared<const std::vector<std::uint64_t>>(std::move(bits)));
}

// The result shares the stored vector instead of copying it, and carries the table id so that the
// origin of the values stays known. The lookup covers the tables read so far in the same segment.
Values TableValues(const Tables& tables, std::uint32_t id) {
  const auto it = tables.find(id);
  if (it == tables.end()) throw BadPayload{"a table is referred to before it is stored"};
  return Values(it->second, id);
}

// `count` values: inline, or for kTableMinimum or more perhaps a table reference or runs.
Values ReadList(Decoder& d, const Tables& tables, std::uint32_t count) {
  // Lists shorter than kTableMinimum have no mode byte, so reading one here would take the first
  // byte of a value.
  if (count < kTableMinimum) return Own(d.reals(count));
  const std::uint8_t mode = d.u8();
  if (mode == static_cast<std::uint8_t>(ListMode::kValues)) return Own(d.reals(count));
  if (mode == static_cast<std::uint8_t>(ListMode::kTable)) {
    Values v = TableValues(tables, d.u32());
    // The table has a length of its own, while the caller's cell count or bitmap fixes how many
    // values are needed; a mismatch would break indexing later.
    if (v.size() != count) throw BadPayload{"a table of the wrong length"};
    return v;
  }
  if (mode == static_cast<std::uint8_t>(ListMode::kRuns)) {
    const std::uint32_t runs = d.u32();
    if (runs == 0 || runs > count) throw BadPayload{"impossible runs"};
    // A run takes 12 bytes, a u32 length and a u64 value, so the number of runs is checked against
    // the bytes left before the loop begins.
    d.room(runs, 12);
    std::vector<std::uint64_t> v;
    v.reserve(count);
    for (std::uint32_t r = 0; r < runs; ++r) {
      const std::uint32_t length = d.u32();
      const std::uint64_t value = d.u64();
      // The size of v never passes count, so the subtraction cannot wrap. For count 5, runs (3, a)
      // and (2, b) give a a a b b; a second run of 3 would be refused because 5 - 3 = 2.
      if (length == 0 || length > count - v.size())
        throw BadPayload{"runs that do not add up to their count"};
      v.insert(v.end(), length, value);
    }
    if (v.size() != count) throw BadPayload{"runs that do not add up to their count"};
    return Own(std::move(v));
  }
  throw BadPayload{"unknown value list mode"};
}

// Reads a cell count, the values before the call, a bitmap of changed cells, and then one new
// value per set bit. For 10 cells the bitmap takes 2 bytes; 0x05 0x02 marks cells 0, 2 and 9, so
// three new values follow. Cells::after relies on this pairing of bits and values.
Cells ReadCells(Decoder& d, const Tables& tables) {
  Cells c;
  const std::uint32_t n = d.count();
  // The count is widened before 7 is added, so that with a 64-bit size_t a count close to 2^32
  // does not wrap to a tiny bitmap.
  const std::size_t map_bytes = (static_cast<std::size_t>(n) + 7) / 8;
  // The cells' bitmap is in the record: so are at least n / 8 of its bytes.
  d.room(map_bytes, 1);
  c.before = ReadList(d, tables, n);
  c.changed.resize(map_bytes);
  d.bytes(c.changed.data(), map_bytes);
  std::uint32_t count = 0;
  for (std::uint32_t i = 0; i < n; ++i) count += (c.changed[i / 8] >> (i % 8)) & 1u;
  // Spare bits in the last byte must be zero, as the count above ignores them. With 10 cells, 10 %
  // 8 = 2, so the last byte shifted right by 2 must be 0. When n is a multiple of 8 there are no
  // spare bits, and for n = 0 the test also keeps back() off an empty vector.
  if (n % 8 != 0 && (c.changed.back() >> (n % 8)) != 0)
    throw BadPayload{"changed cells past the last cell"};
  c.changes = ReadList(d, tables, count);
  return c;
}

// The flags read early on decide which optional fields are present, so the statements follow the
// layout of the record and cannot be reordered. Table references are resolved at once, against the
// tables of the call's own segment.
CallRecord ReadCall(Decoder& d, const Tables& tables) {
  CallRecord c;
  c.order = d.var();
  const std::uint64_t thread = d.var();
  if (thread > 0xFFFFFFFFu) throw BadPayload{"a thread number too large"};
  c.thread = static_cast<std::uint32_t>(thread);
  c.procedure = d.text();
  c.flags = d.u8();
  // A flag bit announces a field, so a bit this reader does not know could mean extra bytes that
  // would shift everything after it. The record is refused instead.
  if ((c.flags & ~kCallFlags) != 0) throw BadPayload{"unknown call flags"};
  if (c.flags & kFlagCallType) c.call_type = d.u64();
  if (c.flags & kFlagStatus) c.status_before = d.svar();
  if (c.flags & kFlagWorkspaceSize) c.workspace_size = d.svar();
  if (c.flags & kFlagDerivativeSize) {
    c.derivative_rows = d.svar();
    c.derivative_columns = d.svar();
  }
  // The count is a single byte, so at most 255 elements are allocated before their contents are
  // checked. The same holds for the output sizes, inputs and outputs below.
  c.input_sizes.resize(d.u8());
  for (auto& v : c.input_sizes) v = d.svar();
  c.output_sizes.resize(d.u8());
  for (auto& v : c.output_sizes) v = d.svar();
  c.inputs.resize(d.u8());
  for (InputRecord& in : c.inputs) {
    in.offset = d.svar();
    const std::uint8_t mode = d.u8();
    if (mode > static_cast<std::uint8_t>(InputMode::kTable)) throw BadPayload{"unknown input mode"};
    in.mode = static_cast<InputMode>(mode);
    if (in.mode == InputMode::kValues) {
      // The count is bounded twice: count() keeps it within 32 bits, and reals() compares it with
      // the bytes left before allocating.
      in.values = Own(d.reals(d.count()));
    } else if (in.mode == InputMode::kTable) {
      in.values = TableValues(tables, d.u32());
    }
  }
  // The status after the call is stored between the inputs and the outputs, apart from the status
  // before it, though the same flag governs both.
  if (c.flags & kFlagStatus) c.status_after = d.svar();
  c.outputs.resize(d.u8());
  for (OutputRecord& out : c.outputs) {
    out.offset = d.svar();
    out.cells = ReadCells(d, tables);
  }
  c.workspace = ReadCells(d, tables);
  const std::uint8_t shape = d.u8();
  if (shape > static_cast<std::uint8_t>(DerivativeShape::kFirstRow))
    throw BadPayload{"unknown derivative shape"};
  c.shape = static_cast<DerivativeShape>(shape);
  c.derivatives = ReadCells(d, tables);
  // These lists grow as their items are read, so that what they take stays within what the
  // record holds, whatever count it gives.
  for (std::uint16_t n = d.u16(); c.requests.size() < n;) {
    RequestRecord& r = c.requests.emplace_back();
    r.code = d.i32();
    r.kind = d.i64();
    r.integer = d.i64();
    r.real_before = d.u64();
    r.real_after = d.u64();
    const std::uint8_t flags = d.u8();
    if ((flags & ~(kRequestTextSet | kRequestRefused)) != 0)
      throw BadPayload{"unknown request flags"};
    r.text_set = (flags & kRequestTextSet) != 0;
    r.refused = (flags & kRequestRefused) != 0;
    r.text = d.text();
  }
  for (std::uint16_t n = d.u16(); c.events.size() < n;) {
    EventRecord& e = c.events.emplace_back();
    const std::uint8_t kind = d.u8();
    if (kind == static_cast<std::uint8_t>(EventKind::kLine)) {
      e.kind = EventKind::kLine;
      e.line = d.text();
    } else if (kind == static_cast<std::uint8_t>(EventKind::kEnd)) {
      e.kind = EventKind::kEnd;
      e.code = d.i32();
    } else if (kind == static_cast<std::uint8_t>(EventKind::kThrew)) {
      e.kind = EventKind::kThrew;
    } else {
      throw BadPayload{"unknown message event"};
    }
  }
  return c;
}

// Unlike a call record, a binding record stores its order and thread at fixed width, so u64 and
// u32 are used here and not var.
BindingRecord ReadBinding(Decoder& d) {
  BindingRecord b;
  b.order = d.u64();
  b.thread = d.u32();
  const std::uint8_t f = d.u8();
  if (f < 1 || f > 3) throw BadPayload{"unknown binding function"};
  b.function = static_cast<BindingFunction>(f);
  b.record_given = d.u8() != 0;
  b.kind = d.i32();
  b.print_handler = d.u8() != 0;
  b.options_handler = d.u8() != 0;
  b.extra_data = d.u8() != 0;
  b.result = d.i32();
  return b;
}

std::string Number(std::uint64_t n) {
  return std::to_string(n);
}

// The reading of one file: the segments met so far and their tables.
class Parser {
 public:
  Parser(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

  // TopFrame advances `at` past what it has read, or returns false to end the reading. Call this
  // once, as the finished trace is moved out at the end.
  Trace Run() {
    std::size_t at = 0;
    while (at < size_) {
      if (!TopFrame(at)) {
        trace_.stopped = true;
        break;
      }
    }
    if (record_ == 0 && !trace_.damage) throw UnreadableTrace("not a SU55 trace: empty file");
    trace_.bytes = trace_.stopped ? stopped_at_ : size_;
    // The message describes the first damage and the rest are just counted: with three damaged
    // places it ends in " (and 2 more)".
    if (trace_.damaged > 1) *trace_.damage += " (and " + Number(trace_.damaged - 1) + " more)";
    return std::move(trace_);
  }

 private:
  // Tables are kept per segment, so equal table ids in two segments do not clash, even when blocks
  // of those segments alternate in the file. The ordinal counts from 1 in the order the headers
  // appear.
  struct SegmentState {
    std::size_t ordinal;
    Tables tables;
  };

  void Damage(std::size_t record, std::uint64_t at, const std::string& what) {
    // Record 0 means that no header has been accepted yet, so there is no trace to return and the
    // damage is thrown. From then on damage is noted and what was read before it is kept.
    if (record == 0) throw UnreadableTrace("not a SU55 trace: " + what);
    if (!trace_.damage)
      trace_.damage = "record " + Number(record) + " at byte " + Number(at) + ": " + what;
    ++trace_.damaged;
  }

  // One frame outside a block, and the body of a block frame. False when the reading ends here.
  bool TopFrame(std::size_t& at) {
    // Set before any check, so that a bad frame leaves this at its first byte. A torn block moves
    // it on to the end of the data that was read.
    stopped_at_ = at;
    const std::size_t left = size_ - at;
    if (left < kFrameHeader) {
      Damage(record_, at, "torn frame (" + Number(left) + " bytes)");
      return false;
    }
    Decoder head(data_ + at, kFrameHeader);
    const std::uint32_t length = head.u32();
    const std::uint32_t crc = head.u32();
    if (length == 0) {
      Damage(record_, at, "impossible frame length 0");
      return false;
    }
    // The header size is taken from `left`, which is known to be at least that large, so the
    // comparison cannot wrap whatever length the frame gives.
    if (left - kFrameHeader < length) {
      Damage(record_, at,
             "torn frame (" + Number(left - kFrameHeader) + " of " + Number(length) + " bytes)");
      return false;
    }
    const unsigned char* payload = data_ + at + kFrameHeader;
    if (Crc32(payload, length) != crc) {
      Damage(record_, at, "checksum mismatch");
      return false;
    }
    Decoder d(payload, length);
    const std::size_t next = at + kFrameHeader + length;
    try {
      const std::uint8_t type = d.u8();
      // Tested before the type is interpreted, so input with a valid frame but no header in front
      // is rejected outright. UnreadableTrace passes the BadPayload handler below and reaches the
      // caller.
      if (record_ == 0 && type != static_cast<std::uint8_t>(RecordType::kHeader))
        throw UnreadableTrace("not a SU55 trace: no header");
      if (type == static_cast<std::uint8_t>(RecordType::kHeader)) {
        Header(d);
        if (d.left() != 0) throw BadPayload{"bytes left over in the record"};
        ++record_;
        at = next;
        return true;
      }
      if (type != static_cast<std::uint8_t>(RecordType::kBlock))
        throw BadPayload{"record type " + Number(type) + " outside a block"};
      const std::uint64_t id = d.u64();
      const std::uint32_t body = d.u32();
      if (d.left() != 0) throw BadPayload{"bytes left over in the record"};
      const auto it = segments_.find(id);
      if (it == segments_.end()) throw BadPayload{"a block of a segment with no header"};
      // A file may end inside a body. The part that is present is still read, so its complete
      // records are kept, and the torn block is reported afterwards. With a body of 1000 bytes and
      // 600 in the file, Block gets 600 and `torn` is true.
      const std::size_t available = std::min<std::size_t>(body, size_ - next);
      if (!Block(it->second, next, available, available < body)) return false;
      if (available < body) {
        stopped_at_ = next + available;
        Damage(record_, at, "torn block (" + Number(available) + " of " + Number(body) + " bytes)");
        return false;
      }
      at = next + body;
      return true;
    } catch (const BadPayload& bad) {
      // Damage in a frame outside a block ends the reading, while a damaged record inside a block
      // is stepped over and its neighbours are still read.
      Damage(record_, at, bad.what);
      return false;
    }
  }

  void Header(Decoder& d) {
    char magic[sizeof kMagic];
    d.bytes(magic, sizeof magic);
    if (std::memcmp(magic, kMagic, sizeof magic) != 0) {
      if (record_ == 0) throw UnreadableTrace("not a SU55 trace: wrong magic");
      throw BadPayload{"wrong magic"};
    }
    const std::uint32_t version = d.u32();
    if (version != kFormatVersion) {
      const std::string what = "trace format version " + Number(version) + " (this reader knows " +
                               Number(kFormatVersion) + ")";
      // Thrown directly because Damage would put "not a SU55 trace" in front, which would mislead
      // for a trace that merely has another version.
      if (record_ == 0) throw UnreadableTrace(what);
      throw BadPayload{what};
    }
    Segment s;
    const std::uint8_t platform = d.u8();
    if (platform != static_cast<std::uint8_t>(Platform::kLinux) &&
        platform != static_cast<std::uint8_t>(Platform::kWindows))
      throw BadPayload{"unknown platform " + Number(platform)};
    s.platform = static_cast<Platform>(platform);
    s.library_version = d.text();
    s.id = d.u64();
    s.process = d.u64();
    const std::uint64_t parent = d.u64();
    s.parent_order = d.u64();
    if (segments_.count(s.id) != 0) throw BadPayload{"a segment starts twice"};
    // A parent of 0 means that the segment was not forked. Otherwise the parent's header must
    // already have been read; the new segment is registered further down, so it cannot name itself
    // as parent.
    if (parent != 0) {
      const auto it = segments_.find(parent);
      if (it == segments_.end()) throw BadPayload{"a segment forked from one with no header"};
      s.parent = it->second.ordinal;
    }
    if (trace_.segments.empty()) trace_.version = version;
    trace_.segments.push_back(s);
    // Taken after the push, so the size is the 1-based ordinal: the first segment gets 1.
    segments_.emplace(s.id, SegmentState{trace_.segments.size(), {}});
  }

  static bool Zeros(const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      if (p[i] != 0) return false;
    return true;
  }

  // The record frames of a block body of `size` bytes from `start`; `torn` when the file ends
  // inside the body. False when the reading ends here.
  bool Block(SegmentState& s, std::size_t start, std::size_t size, bool torn) {
    const std::size_t end = start + size;
    std::size_t at = start;
    while (at < end) {
      const std::size_t left = end - at;
      const unsigned char* p = data_ + at;
      if (left < kFrameHeader) {
        // A tail too short for a frame header is normal when it is all zeros, since that is space
        // in the block that was not written.
        if (Zeros(p, left)) return true;
        if (torn) return true;  // the torn block is named by the caller
        Damage(record_++, at, "torn frame (" + Number(left) + " bytes)");
        return true;
      }
      Decoder head(p, kFrameHeader);
      const std::uint32_t length = head.u32();
      const std::uint32_t crc = head.u32();
      if (length == 0) {
        // A zero length marks the end of the written part, so everything after it must be zero
        // too. Any other byte there means that something was written beyond a gap, and the rest of
        // the block is given up because no frame boundary is known.
        if (Zeros(p, left)) return true;
        Damage(record_++, at, "unwritten bytes before written ones in a block");
        return true;
      }
      if (left - kFrameHeader < length) {
        if (torn) return true;
        Damage(record_++, at,
               "torn frame (" + Number(left - kFrameHeader) + " of " + Number(length) + " bytes)");
        return true;
      }
      const unsigned char* payload = p + kFrameHeader;
      // The number is taken before the checksum is tested, so a damaged record uses one up and the
      // numbers of later records still match their place in the file.
      const std::size_t record = record_++;
      if (Crc32(payload, length) != crc) {
        Damage(record, at, "checksum mismatch");
      } else {
        try {
          Record(s, record, at, payload, length);
        } catch (const BadPayload& bad) {
          Damage(record, at, bad.what);
        }
      }
      // Reached for damaged records as well: the stated length has been checked against the block,
      // so the next frame can be tried.
      at += kFrameHeader + length;
    }
    return true;
  }

  // Decodes one record whose checksum matched. Entries are appended after the whole payload has
  // been consumed, so a BadPayload leaves no half-read entry in the trace. Leftover bytes count as
  // damage, since they show that the layout was not the one assumed.
  void Record(SegmentState& s, std::size_t record, std::size_t at, const unsigned char* payload,
              std::uint32_t length) {
    Decoder d(payload, length);
    const std::uint8_t type = d.u8();
    Place place;
    place.record = record;
    place.byte_offset = at;
    place.frame_bytes = kFrameHeader + length;
    place.segment = s.ordinal;
    if (type == static_cast<std::uint8_t>(RecordType::kTable)) {
      const std::uint32_t id = d.u32();
      const std::uint32_t n = d.u32();
      auto values = std::make_shared<const std::vector<std::uint64_t>>(d.reals(n));
      if (d.left() != 0) throw BadPayload{"bytes left over in the record"};
      if (id == 0) throw BadPayload{"table id 0"};
      // emplace leaves an existing table in place and reports failure, so a repeated id cannot
      // change values that earlier calls refer to.
      if (!s.tables.emplace(id, std::move(values)).second) throw BadPayload{"a table id repeats"};
      ++trace_.tables;
      trace_.table_bytes += place.frame_bytes;
    } else if (type == static_cast<std::uint8_t>(RecordType::kCall)) {
      CallRecord c = ReadCall(d, s.tables);
      if (d.left() != 0) throw BadPayload{"bytes left over in the record"};
      // Overwrites just the Place part of the record. The order and thread that ReadCall decoded
      // are passed through the new Place, or this assignment would lose them.
      static_cast<Place&>(c) = Place{place.record,  place.byte_offset, place.frame_bytes,
                                     place.segment, c.order,           c.thread};
      // A call that disagrees with the catalogue is still added; the text travels with it and does
      // not count as damage.
      c.problem = CheckCall(c);
      trace_.frames_bytes_calls += place.frame_bytes;
      trace_.entries.emplace_back(std::move(c));
    } else if (type == static_cast<std::uint8_t>(RecordType::kBinding)) {
      BindingRecord b = ReadBinding(d);
      if (d.left() != 0) throw BadPayload{"bytes left over in the record"};
      static_cast<Place&>(b) = Place{place.record,  place.byte_offset, place.frame_bytes,
                                     place.segment, b.order,           b.thread};
      trace_.entries.emplace_back(std::move(b));
    } else if (type == static_cast<std::uint8_t>(RecordType::kOmitted)) {
      OmittedRecord o;
      o.order = d.u64();
      o.thread = d.u32();
      o.procedure = d.text();
      o.reason = d.text();
      if (d.left() != 0) throw BadPayload{"bytes left over in the record"};
      static_cast<Place&>(o) = Place{place.record,  place.byte_offset, place.frame_bytes,
                                     place.segment, o.order,           o.thread};
      trace_.entries.emplace_back(std::move(o));
    } else {
      throw BadPayload{"record type " + Number(type) + " inside a block"};
    }
  }

  const unsigned char* data_;
  std::size_t size_;
  std::size_t record_ = 0;
  std::size_t stopped_at_ = 0;
  std::map<std::uint64_t, SegmentState> segments_;
  Trace trace_;
};

std::string Yes(bool recorded) {
  return recorded ? "recorded" : "not recorded";
}

}  // namespace

std::vector<std::uint64_t> Cells::after() const {
  std::vector<std::uint64_t> v(before.begin(), before.end());
  std::size_t k = 0;
  // New values are stored densely in cell order, so k advances on changed cells alone. With before
  // {a, b, c}, cells 0 and 2 changed and changes {x, y}, the result is {x, b, y}.
  for (std::size_t i = 0; i < v.size(); ++i)
    if (is_changed(i)) v[i] = changes[k++];
  return v;
}

std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}
double Real(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

double CallRecord::call_type_value() const {
  return Real(call_type);
}

std::int64_t CallRecord::derivative_element(std::size_t i) const {
  const auto k = static_cast<std::int64_t>(i);
  // Maps the i-th recorded derivative cell to its element index. With kFirstRow and 3 rows, cells
  // 0, 1, 2 stand for elements 0, 3, 6; in a block the two indexes are equal.
  return shape == DerivativeShape::kFirstRow ? k * derivative_rows : k;
}

// A linear search by exact name that returns null when no row matches; CheckCall reports that case
// as a problem.
const cat::ProcedureSpec* RecordedRow(std::string_view name) {
  for (const cat::ProcedureSpec& row : cat::procedures())
    if (row.name == name) return &row;
  return nullptr;
}

// Returns the first disagreement as a phrase, or an empty string when the record fits its row. The
// catalogue works out from the recorded sizes and call type what the call may touch, and the
// recorded counts are compared with that. The lengths of the input and output lists are checked
// first because the loops below index both sides with the same k.
std::string CheckCall(const CallRecord& c) {
  const cat::ProcedureSpec* const p = RecordedRow(c.procedure);
  if (p == nullptr) return "no procedure of this name in the catalogue";
  if (c.inputs.size() != p->inputs.size() || c.outputs.size() != p->outputs.size())
    return Number(c.inputs.size()) + " inputs and " + Number(c.outputs.size()) +
           " outputs where the row has " + Number(p->inputs.size()) + " and " +
           Number(p->outputs.size());
  // Sizes are numbered from 1, and a missing one reads as 0. That matters because call_cells may
  // ask for sizes before the length of the recorded lists has been compared with what the call
  // reads.
  const auto size_of = [](const std::vector<std::int64_t>& sizes, int k) -> std::int64_t {
    return k >= 1 && static_cast<std::size_t>(k) <= sizes.size()
               ? sizes[static_cast<std::size_t>(k - 1)]
               : 0;
  };
  const cat::CallCells cells = cat::call_cells(
      *p, c.call_type_value(), [&](int k) { return size_of(c.input_sizes, k); },
      [&](int k) { return size_of(c.output_sizes, k); }, [&] { return c.derivative_rows; },
      [&] { return c.derivative_columns; });
  if (((c.flags & kFlagCallType) != 0) != cells.call_type)
    return "the call type " + Yes((c.flags & kFlagCallType) != 0) + " where the row " +
           (cells.call_type ? "reads one" : "reads none");
  if (((c.flags & kFlagStatus) != 0) != cells.status)
    return "status " + Yes((c.flags & kFlagStatus) != 0) + " where the call " +
           (cells.status ? "may set it" : "sets none");
  if (((c.flags & kFlagDerivativeSize) != 0) != cells.derivative_dimensions)
    return "derivative dimensions " + Yes((c.flags & kFlagDerivativeSize) != 0) +
           " where the call " +
           (cells.derivative_dimensions ? "writes derivatives" : "writes none");
  // Checked in one direction: a recorded size needs a workspace, but a call that reaches a
  // workspace may lack the size, as the flag is set when it was given.
  if ((c.flags & kFlagWorkspaceSize) != 0 && cells.workspace == 0)
    return "workspace_size recorded where the call reaches no workspace";
  if (c.input_sizes.size() != static_cast<std::size_t>(cells.input_size_elements) ||
      c.output_sizes.size() != static_cast<std::size_t>(cells.output_size_elements))
    return Number(c.input_sizes.size()) + " input sizes and " + Number(c.output_sizes.size()) +
           " output sizes where the call reads " + Number(cells.input_size_elements) + " and " +
           Number(cells.output_size_elements);
  if (!cells.fits) return "more cells than a record holds";
  for (std::size_t k = 0; k < c.inputs.size(); ++k) {
    // A negative count means that the call does not read this input, which differs from 0, an
    // input that is read but has no values.
    const std::int64_t n = cells.inputs[k];
    const InputRecord& in = c.inputs[k];
    const std::string which = "input " + Number(k + 1);
    if (n < 0 && in.mode != InputMode::kNotRead)
      return which + " recorded where the call does not read it";
    if (n >= 0 && in.mode == InputMode::kNotRead)
      return which + " not recorded where the call reads it";
    if (n >= 0 && static_cast<std::int64_t>(in.values.size()) != n)
      return which + " of " + Number(in.values.size()) + " values where its size gives " +
             Number(static_cast<std::uint64_t>(n));
  }
  for (std::size_t k = 0; k < c.outputs.size(); ++k)
    if (static_cast<std::int64_t>(c.outputs[k].cells.size()) != cells.outputs[k])
      return "output " + Number(k + 1) + " of " + Number(c.outputs[k].cells.size()) +
             " cells where the call may write " +
             Number(static_cast<std::uint64_t>(cells.outputs[k]));
  if (static_cast<std::int64_t>(c.workspace.size()) != cells.workspace)
    return Number(c.workspace.size()) + " workspace cells where the call reaches " +
           Number(static_cast<std::uint64_t>(cells.workspace));
  // A call without derivative dimensions must have the shape kNone; otherwise the row's own choice
  // decides between a block and the first row.
  const DerivativeShape shape = !cells.derivative_dimensions ? DerivativeShape::kNone
                                : cells.derivative == cat::DerivativeElements::kBlock
                                    ? DerivativeShape::kBlock
                                    : DerivativeShape::kFirstRow;
  if (c.shape != shape)
    return "derivative shape " + Number(static_cast<unsigned>(c.shape)) + " where the row gives " +
           Number(static_cast<unsigned>(shape));
  if (static_cast<std::int64_t>(c.derivatives.size()) != cells.derivative_cells)
    return Number(c.derivatives.size()) + " derivative cells where the dimensions give " +
           Number(static_cast<std::uint64_t>(cells.derivative_cells));
  return {};
}

Trace ParseTrace(const unsigned char* data, std::size_t size) {
  return Parser(data, size).Run();
}

Trace ReadTrace(const std::filesystem::path& path) {
  const std::string name = path.string();
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error) throw UnreadableTrace("cannot read " + name + ": " + error.message());
  // Tested up front because on Linux fopen can open a directory for reading and the failure would
  // show up later, at the first read, with a less helpful message.
  if (std::filesystem::is_directory(status))
    throw UnreadableTrace("cannot read " + name + ": " + std::strerror(EISDIR));
  // Cleared so that a failed fopen that sets no errno is reported as ENOENT and not with a stale
  // error from an earlier call.
  errno = 0;
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr)
    throw UnreadableTrace("cannot read " + name + ": " +
                          std::strerror(errno != 0 ? errno : ENOENT));
  const bool regular = std::filesystem::is_regular_file(status);
  // A regular file is read up to the size it had when opened (a running host may be appending to
  // it); a device or a pipe up to the bound, and no further than its first bytes when they begin
  // no trace.
  const std::uint64_t limit = regular ? std::filesystem::file_size(path, error) : kMaxStreamBytes;
  std::vector<unsigned char> data;
  unsigned char buffer[1 << 16];
  bool failed = false;
  bool over = false;
  while (data.size() < limit || !regular) {
    const std::size_t wanted =
        regular ? std::min<std::uint64_t>(sizeof buffer, limit - data.size()) : sizeof buffer;
    const std::size_t n = std::fread(buffer, 1, wanted, file);
    // Tested before the buffer is appended, so the data held from a device or pipe does not exceed
    // the bound.
    if (!regular && data.size() + n > kMaxStreamBytes) {
      over = true;
      break;
    }
    data.insert(data.end(), buffer, buffer + n);
    // Needs 17 bytes: 8 of frame header, the type byte and 8 of magic. Until that many have
    // arrived nothing is decided, and a shorter input is left for the parser to judge.
    if (!regular && data.size() >= kFrameHeader + 9 &&
        (data[kFrameHeader] != static_cast<unsigned char>(RecordType::kHeader) ||
         std::memcmp(&data[kFrameHeader + 1], kMagic, sizeof kMagic) != 0)) {
      std::fclose(file);
      throw UnreadableTrace("not a SU55 trace: no header");
    }
    // fread returns less than asked at the end of the input or on an error, and ferror tells the
    // two apart. A regular file that has become shorter simply ends early, and the parser works on
    // what was read.
    if (n < wanted) {
      failed = std::ferror(file) != 0;
      break;
    }
  }
  std::fclose(file);
  if (over)
    throw UnreadableTrace("cannot read " + name + ": more than " + Number(kMaxStreamBytes >> 20) +
                          " MiB, the most a trace read from a " + "device or pipe may hold");
  if (failed) throw UnreadableTrace("cannot read " + name);
  return ParseTrace(data.data(), data.size());
}

}  // namespace su55::trace
