/*
 * Turns the bytes of a trace into a Trace, one frame after another, checking a frame's length and
 * checksum before any of its fields are decoded. The field readers share one bounds-checked cursor
 * over a single payload, and they report bad content by throwing an internal exception that the
 * frame loop turns into a damage note. Table records fill a map as they pass, and later call
 * records take their values from it, so frames have to be read in file order. Trouble in the first
 * frame means the data is no trace and is thrown to the caller; trouble further on ends the loop.
 */
#include "trace_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace su55::trace {
namespace {

// A frame's payload was cut short or holds an impossible count.
struct BadPayload {
  std::string what;
};

// A cursor over one payload that it does not own, so the bytes must outlive it. A read checks the
// remaining length before it touches memory or moves the cursor.
class Decoder {
 public:
  Decoder(const unsigned char* data, std::size_t size) : p_(data), left_(size) {}
  std::uint8_t u8() { return static_cast<std::uint8_t>(get(1)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(get(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(get(4)); }
  std::uint64_t u64() { return get(8); }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
  std::string text() {
    const std::size_t n = u16();
    need(n);
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    left_ -= n;
    return s;
  }
  // Room for `count` items of `width` bytes, checked before anything is allocated.
  void room(std::uint64_t count, std::uint64_t width) {
    // Dividing avoids the overflow that count * width could have. With 80 bytes left and width 8,
    // a count of 10 passes and 11 throws. Nothing is consumed.
    if (width != 0 && count > left_ / width) throw BadPayload{"a count exceeds its record"};
  }
  void bytes(void* out, std::size_t n) {
    // An empty destination may have a null data pointer, which memcpy must not be given even for
    // zero bytes.
    if (n == 0) return;
    need(n);
    std::memcpy(out, p_, n);
    p_ += n;
    left_ -= n;
  }
  std::size_t left() const { return left_; }

 private:
  void need(std::size_t n) {
    if (n > left_) throw BadPayload{"the record ends early"};
  }
  std::uint64_t get(int width) {
    need(static_cast<std::size_t>(width));
    std::uint64_t v = 0;
    // Assembles the number by shifting, lowest byte first, so the host's byte order does not
    // matter: 34 12 (hex) gives 0x1234.
    for (int i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(p_[i]) << (8 * i);
    p_ += width;
    left_ -= static_cast<std::size_t>(width);
    return v;
  }
  const unsigned char* p_;
  std::size_t left_;
};

using Tables = std::map<std::uint32_t, std::vector<std::uint64_t>>;

// `count` values, inline or, for kTableMinimum or more, perhaps a table reference.
std::vector<std::uint64_t> ReadValues(Decoder& d, const Tables& tables, std::uint32_t count) {
  // The mode byte exists only from kTableMinimum values on. Shorter lists start directly with
  // their values, so changing that constant changes how existing files are parsed.
  if (count >= kTableMinimum) {
    const std::uint8_t mode = d.u8();
    if (mode == static_cast<std::uint8_t>(InputMode::kTable)) {
      const auto it = tables.find(d.u32());
      if (it == tables.end()) throw BadPayload{"a table is referred to before it is stored"};
      if (it->second.size() != count) throw BadPayload{"a table of the wrong length"};
      return it->second;
    }
    if (mode != static_cast<std::uint8_t>(InputMode::kValues))
      throw BadPayload{"unknown value list mode"};
  }
  // A 32-bit count could ask for some 32 GiB, so it is held against the bytes left before the
  // vector is sized.
  d.room(count, 8);
  std::vector<std::uint64_t> values(count);
  for (auto& v : values) v = d.u64();
  return values;
}

// Layout: the cell count, the values before, a bitmap of changed cells, then new values for the
// changed cells alone. With 10 cells the bitmap takes 2 bytes, lowest bit first, so cell 9 is bit
// 1 of byte 1.
Cells ReadCells(Decoder& d, const Tables& tables) {
  Cells c;
  const std::uint32_t n = d.u32();
  // The sum is made in 64 bits because n + 7 can wrap in 32. Once this passes, a payload of at
  // most kMaxPayload bytes keeps n far enough below the limit for the 32-bit sum further down.
  d.room((static_cast<std::uint64_t>(n) + 7) / 8, 1);
  c.before = ReadValues(d, tables, n);
  std::vector<unsigned char> changed((n + 7) / 8);
  d.bytes(changed.data(), changed.size());
  std::uint32_t count = 0;
  for (std::uint32_t i = 0; i < n; ++i) count += (changed[i / 8] >> (i % 8)) & 1u;
  // The number of changed cells, not n, decides here whether a mode byte follows: 2 changes out of
  // 10 have none, 4 have one.
  const std::vector<std::uint64_t> after = ReadValues(d, tables, count);
  c.after = c.before;
  // Unchanged cells keep their earlier value; k steps through the new values only at set bits.
  for (std::uint32_t i = 0, k = 0; i < n; ++i)
    if (changed[i / 8] & (1u << (i % 8))) c.after[i] = after[k++];
  return c;
}

// Fields carry no tags, so the order of these reads is the format itself. The sizes and the call
// type are read whatever the flags say; the flags tell a user of the record whether they mean
// anything.
CallRecord ReadCall(Decoder& d, const Tables& tables) {
  CallRecord c;
  c.order = d.u64();
  c.thread = d.u32();
  c.procedure = d.text();
  c.flags = d.u8();
  c.call_type = d.u64();
  c.status_before = d.i64();
  c.workspace_size = d.i64();
  c.derivative_rows = d.i64();
  c.derivative_columns = d.i64();
  // One-byte counts allow at most 255 elements, so these vectors are sized without a room check
  // first.
  c.input_sizes.resize(d.u8());
  for (auto& v : c.input_sizes) v = d.i64();
  c.output_sizes.resize(d.u8());
  for (auto& v : c.output_sizes) v = d.i64();
  c.inputs.resize(d.u8());
  for (InputRecord& in : c.inputs) {
    in.offset = d.i64();
    const std::uint8_t mode = d.u8();
    if (mode > static_cast<std::uint8_t>(InputMode::kTable)) throw BadPayload{"unknown input mode"};
    in.mode = static_cast<InputMode>(mode);
    // Unlike ReadValues, the mode comes before the count and is there for any length. A table
    // reference has no count and takes the table's own length; the values are copied, since the
    // table map does not outlive the parse.
    if (in.mode == InputMode::kValues) {
      const std::uint32_t n = d.u32();
      d.room(n, 8);
      in.values.resize(n);
      for (auto& v : in.values) v = d.u64();
    } else if (in.mode == InputMode::kTable) {
      in.table = d.u32();
      const auto it = tables.find(in.table);
      if (it == tables.end()) throw BadPayload{"a table is referred to before it is stored"};
      in.values = it->second;
    }
  }
  c.status_after = d.i64();
  c.outputs.resize(d.u8());
  for (OutputRecord& out : c.outputs) {
    out.offset = d.i64();
    out.cells = ReadCells(d, tables);
  }
  c.workspace = ReadCells(d, tables);
  const std::uint8_t shape = d.u8();
  if (shape > static_cast<std::uint8_t>(DerivativeShape::kFirstRow))
    throw BadPayload{"unknown derivative shape"};
  c.shape = static_cast<DerivativeShape>(shape);
  c.derivatives = ReadCells(d, tables);
  c.requests.resize(d.u16());
  for (RequestRecord& r : c.requests) {
    r.code = d.i32();
    r.kind = d.i64();
    r.integer = d.i64();
    r.real_before = d.u64();
    r.real_after = d.u64();
    const std::uint8_t flags = d.u8();
    r.text_set = (flags & kRequestTextSet) != 0;
    r.refused = (flags & kRequestRefused) != 0;
    r.text = d.text();
  }
  c.events.resize(d.u16());
  for (EventRecord& e : c.events) {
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

BindingRecord ReadBinding(Decoder& d) {
  BindingRecord b;
  b.order = d.u64();
  b.thread = d.u32();
  const std::uint8_t f = d.u8();
  // The bounds are the first and last BindingFunction values, so a new function needs the upper
  // one raised.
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

}  // namespace

// Copying the bits keeps apart what a comparison of doubles would not, such as 0.0 and -0.0, and
// preserves NaN patterns.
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
  // With 3 rows, cell 2 of a first-row record is element 6; for a block it is element 2.
  return shape == DerivativeShape::kFirstRow ? k * derivative_rows : k;
}

Trace ParseTrace(const unsigned char* data, std::size_t size) {
  Trace trace;
  std::map<std::uint32_t, std::vector<std::uint64_t>> tables;
  std::size_t at = 0;
  std::size_t record = 0;
  while (at < size) {
    const std::string where = "record " + std::to_string(record) + " at byte " + std::to_string(at);
    // Returns only after the first frame, so each caller must leave the loop itself afterwards.
    auto damaged = [&](const std::string& what) {
      if (record == 0) throw UnreadableTrace("not a SU55 trace: " + what);
      trace.damage = where + ": " + what;
    };
    // The comparisons subtract from size rather than add to at, so a large length cannot overflow
    // them. With 20 bytes left and a length of 16, 12 < 16 marks the frame as torn.
    if (size - at < kFrameHeader) {
      damaged("torn frame (" + std::to_string(size - at) + " bytes)");
      break;
    }
    Decoder head(data + at, kFrameHeader);
    const std::uint32_t length = head.u32();
    const std::uint32_t crc = head.u32();
    if (length > kMaxPayload || length == 0) {
      damaged("impossible frame length " + std::to_string(length));
      break;
    }
    if (size - at - kFrameHeader < length) {
      damaged("torn frame (" + std::to_string(size - at - kFrameHeader) + " of " +
              std::to_string(length) + " bytes)");
      break;
    }
    const unsigned char* payload = data + at + kFrameHeader;
    if (Crc32(payload, length) != crc) {
      damaged("checksum mismatch");
      break;
    }
    Decoder d(payload, length);
    // Only BadPayload is caught below; an UnreadableTrace thrown for the header passes straight to
    // the caller.
    try {
      const std::uint8_t type = d.u8();
      if (record == 0) {
        char magic[sizeof kMagic];
        if (type != static_cast<std::uint8_t>(RecordType::kHeader))
          throw UnreadableTrace("not a SU55 trace: no header");
        d.bytes(magic, sizeof magic);
        if (std::memcmp(magic, kMagic, sizeof magic) != 0)
          throw UnreadableTrace("not a SU55 trace: wrong magic");
        trace.version = d.u32();
        // Checked before the remaining header fields, whose layout another version may have
        // changed.
        if (trace.version != kFormatVersion)
          throw UnreadableTrace("trace format version " + std::to_string(trace.version) +
                                " (this reader knows " + std::to_string(kFormatVersion) + ")");
        trace.platform = static_cast<Platform>(d.u8());
        trace.library_version = d.text();
      } else if (type == static_cast<std::uint8_t>(RecordType::kTable)) {
        const std::uint32_t id = d.u32();
        const std::uint32_t n = d.u32();
        d.room(n, 8);
        std::vector<std::uint64_t> values(n);
        for (auto& v : values) v = d.u64();
        if (!tables.emplace(id, std::move(values)).second) throw BadPayload{"a table id repeats"};
        ++trace.tables;
        trace.table_bytes += kFrameHeader + length;
      } else if (type == static_cast<std::uint8_t>(RecordType::kCall)) {
        CallRecord c = ReadCall(d, tables);
        c.record = record;
        c.byte_offset = at;
        c.frame_bytes = kFrameHeader + length;
        trace.frames_bytes_calls += kFrameHeader + length;
        trace.entries.emplace_back(std::move(c));
      } else if (type == static_cast<std::uint8_t>(RecordType::kBinding)) {
        BindingRecord b = ReadBinding(d);
        b.record = record;
        b.byte_offset = at;
        trace.entries.emplace_back(std::move(b));
      } else {
        throw BadPayload{"unknown record type " + std::to_string(type)};
      }
      if (d.left() != 0) throw BadPayload{"bytes left over in the record"};
    } catch (const BadPayload& bad) {
      damaged(bad.what);
      break;
    }
    // Reached only when the whole frame was accepted, so after damage at still points to the start
    // of the bad frame. Table frames are numbered too: header 0, table 1, call 2.
    at += kFrameHeader + length;
    ++record;
  }
  // Only empty input gets here with no record, because a bad first frame has already thrown.
  if (record == 0 && !trace.damage) throw UnreadableTrace("not a SU55 trace: empty file");
  trace.bytes = at;
  return trace;
}

Trace ReadTrace(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UnreadableTrace("cannot open " + path.string());
  // Stream buffer iterators take every byte, whitespace included. The extra parentheses keep this
  // from being parsed as a function declaration.
  const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  // Without this check a failed read would pass for a shorter file and be reported as a torn
  // frame.
  if (in.bad()) throw UnreadableTrace("cannot read " + path.string());
  return ParseTrace(data.data(), data.size());
}

}  // namespace su55::trace
