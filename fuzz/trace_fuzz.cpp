// Fuzz target: reading a trace file, which is untrusted input, and replaying what it reads. Any
// bytes either fail as no trace (UnreadableTrace) or read as records, a damaged record skipped
// and named; every call record the reader finds replayable is laid out as a replay lays it out
// and called on the linked library, so that a count, shape or size that would send the procedure
// outside its arrays is found by the sanitizers. Checked besides the sanitizers' own:
//  - reading never throws anything but UnreadableTrace and never reads past the input;
//  - damage is named exactly when a record was damaged, and the reading stops early only at
//    damage; the part read (`bytes`) reads again alone with the same records;
//  - a record's problem is what the catalogue's rule finds, and a replayable record's cells
//    have the counts the rule gives.
//
// Its mutator (libFuzzer's custom mutator) changes a call record field by field, as a crafted
// trace would: the derivative shape, the dimensions, the sizes (negative and huge), inputs made
// "not read" or read, an input turned into a reference to a large table, cell counts, flags,
// the procedure and the call type; the record is written again with its checksums right, so the
// change reaches the checks behind them.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <variant>
#include <vector>

#include "fuzz_support.h"
#include "support/linked_procedures.h"
#include "trace_reader.h"
#include "trace_replay.h"

namespace {

namespace trace = su55::trace;
namespace cat = su55::catalogue;

std::size_t count_calls(const trace::Trace& t) {
  std::size_t n = 0;
  for (const auto& e : t.entries) n += std::holds_alternative<trace::CallRecord>(e) ? 1 : 0;
  return n;
}

// Calls the linked procedure with the arrays a replay lays out for `c`.
void Replay(const trace::CallRecord& c) {
  const cat::ProcedureSpec* spec = trace::RecordedRow(c.procedure);
  su55_procedure* procedure = su55::testing::linked_procedure(c.procedure);
  // A matrix the size a replay still lays out (up to 2^26 elements) would make a fuzzer's run
  // slow, not tell more: the fuzzer replays matrices of up to 2^20.
  if (spec == nullptr || procedure == nullptr || !trace::LayoutProblem(c).empty() ||
      trace::DerivativeExtent(c) > (std::int64_t{1} << 20))
    return;
  trace::Layout l = trace::LayOut(c, *spec);
  SU55_FUZZ_CHECK(l.input_sizes.size() > c.inputs.size() && l.output_offsets.size() >= 1,
                  "the layout has a size and an offset for every argument");
  static su55::fuzz::CheckingPrintHandler printer;
  static su55::fuzz::ScriptedOptionsHandler answers;
  static const bool bound = (su55::fuzz::Bind(&printer, &answers), true);
  (void)bound;
  printer.clear();
  procedure(l.inputs.data(), l.input_sizes.data(), l.outputs.data(), l.output_sizes.data(),
            l.input_offsets.data(), l.output_offsets.data(), &l.status, &l.reserved,
            l.workspace.data(), &l.workspace_size, l.derivatives.data(), &l.rows, &l.columns,
            &l.call_type);
}

// ---- Writing a trace again, for the mutator.

class Out {
 public:
  void u8(std::uint8_t v) { b_.push_back(v); }
  void u16(std::uint16_t v) { put(v, 2); }
  void u32(std::uint32_t v) { put(v, 4); }
  void u64(std::uint64_t v) { put(v, 8); }
  void i64(std::int64_t v) { put(static_cast<std::uint64_t>(v), 8); }
  void var(std::uint64_t v) {
    for (; v >= 0x80; v >>= 7) u8(static_cast<std::uint8_t>(v | 0x80));
    u8(static_cast<std::uint8_t>(v));
  }
  void svar(std::int64_t v) {
    var((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
  }
  void text(const std::string& s) {
    const std::size_t n = std::min<std::size_t>(s.size(), 0xFFFF);
    u16(static_cast<std::uint16_t>(n));
    b_.insert(b_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
  }
  void list(const std::vector<std::uint64_t>& v) {
    if (v.size() >= trace::kTableMinimum) u8(static_cast<std::uint8_t>(trace::ListMode::kValues));
    for (std::uint64_t x : v) u64(x);
  }
  std::vector<std::uint8_t>& bytes() { return b_; }

 private:
  void put(std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) b_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::vector<std::uint8_t> b_;
};

void Frame(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& payload) {
  Out head;
  head.u32(static_cast<std::uint32_t>(payload.size()));
  head.u32(trace::Crc32(payload.data(), payload.size()));
  to.insert(to.end(), head.bytes().begin(), head.bytes().end());
  to.insert(to.end(), payload.begin(), payload.end());
}

void WriteCells(Out& o, const trace::Cells& c) {
  const std::vector<std::uint64_t> before(c.before.begin(), c.before.end());
  o.var(before.size());
  o.list(before);
  for (std::uint8_t b : c.changed) o.u8(b);
  o.list(std::vector<std::uint64_t>(c.changes.begin(), c.changes.end()));
}

// A call record; an input whose values are a table is written as a reference to `table`.
std::vector<std::uint8_t> WriteCall(const trace::CallRecord& c, std::size_t table_input,
                                    std::uint32_t table) {
  Out o;
  o.u8(static_cast<std::uint8_t>(trace::RecordType::kCall));
  o.var(c.order);
  o.var(c.thread);
  o.text(c.procedure);
  o.u8(c.flags);
  if (c.flags & trace::kFlagCallType) o.u64(c.call_type);
  if (c.flags & trace::kFlagStatus) o.svar(c.status_before);
  if (c.flags & trace::kFlagWorkspaceSize) o.svar(c.workspace_size);
  if (c.flags & trace::kFlagDerivativeSize) {
    o.svar(c.derivative_rows);
    o.svar(c.derivative_columns);
  }
  o.u8(static_cast<std::uint8_t>(c.input_sizes.size()));
  for (std::int64_t v : c.input_sizes) o.svar(v);
  o.u8(static_cast<std::uint8_t>(c.output_sizes.size()));
  for (std::int64_t v : c.output_sizes) o.svar(v);
  o.u8(static_cast<std::uint8_t>(c.inputs.size()));
  for (std::size_t k = 0; k < c.inputs.size(); ++k) {
    const trace::InputRecord& in = c.inputs[k];
    o.svar(in.offset);
    if (in.mode == trace::InputMode::kNotRead) {
      o.u8(0);
    } else if (k == table_input) {
      o.u8(static_cast<std::uint8_t>(trace::InputMode::kTable));
      o.u32(table);
    } else {
      o.u8(static_cast<std::uint8_t>(trace::InputMode::kValues));
      o.var(in.values.size());
      for (std::uint64_t v : in.values) o.u64(v);
    }
  }
  if (c.flags & trace::kFlagStatus) o.svar(c.status_after);
  o.u8(static_cast<std::uint8_t>(c.outputs.size()));
  for (const trace::OutputRecord& out : c.outputs) {
    o.svar(out.offset);
    WriteCells(o, out.cells);
  }
  WriteCells(o, c.workspace);
  o.u8(static_cast<std::uint8_t>(c.shape));
  WriteCells(o, c.derivatives);
  o.u16(static_cast<std::uint16_t>(c.requests.size()));
  for (const trace::RequestRecord& r : c.requests) {
    o.u32(static_cast<std::uint32_t>(r.code));
    o.i64(r.kind);
    o.i64(r.integer);
    o.u64(r.real_before);
    o.u64(r.real_after);
    o.u8(static_cast<std::uint8_t>((r.text_set ? 1 : 0) | (r.refused ? 2 : 0)));
    o.text(r.text);
  }
  o.u16(static_cast<std::uint16_t>(c.events.size()));
  for (const trace::EventRecord& e : c.events) {
    o.u8(static_cast<std::uint8_t>(e.kind));
    if (e.kind == trace::EventKind::kLine) o.text(e.line);
    if (e.kind == trace::EventKind::kEnd) o.u32(static_cast<std::uint32_t>(e.code));
  }
  return std::move(o.bytes());
}

// Cells of `n` values before, none changed.
trace::Cells Unchanged(std::size_t n, std::uint64_t value) {
  trace::Cells c;
  c.before = trace::Values(std::make_shared<const std::vector<std::uint64_t>>(n, value));
  c.changed.assign((n + 7) / 8, 0);
  c.changes = trace::Values(std::make_shared<const std::vector<std::uint64_t>>());
  return c;
}

std::int64_t Interesting(std::mt19937_64& random) {
  static const std::int64_t values[] = {-1,
                                        0,
                                        1,
                                        2,
                                        3,
                                        4,
                                        16,
                                        33,
                                        200,
                                        -200,
                                        (std::int64_t{1} << 24) - 1,
                                        std::int64_t{1} << 24,
                                        std::int64_t{1} << 27,
                                        std::int64_t{1} << 31,
                                        std::numeric_limits<std::int64_t>::max(),
                                        std::numeric_limits<std::int64_t>::min()};
  return values[random() % std::size(values)];
}

// One structural change of one call record of the trace in `data`; the trace written again
// (one segment, one block), or empty when there is nothing to change.
std::vector<std::uint8_t> MutateRecord(const std::uint8_t* data, std::size_t size,
                                       std::size_t max_size, std::mt19937_64& random) {
  trace::Trace t;
  try {
    t = trace::ParseTrace(data, size);
  } catch (const trace::UnreadableTrace&) {
    return {};
  }
  std::vector<trace::CallRecord*> calls;
  for (auto& e : t.entries)
    if (auto* c = std::get_if<trace::CallRecord>(&e)) calls.push_back(c);
  if (calls.empty()) return {};
  trace::CallRecord& c = *calls[random() % calls.size()];
  std::size_t table_input = c.inputs.size();
  std::uint32_t table_count = 0;
  const auto some_input = [&]() -> trace::InputRecord* {
    return c.inputs.empty() ? nullptr : &c.inputs[random() % c.inputs.size()];
  };
  switch (random() % 13) {
    case 0:
      c.shape = static_cast<trace::DerivativeShape>(random() % 3);
      break;
    case 1:
      c.flags |= trace::kFlagDerivativeSize;
      c.derivative_rows = Interesting(random);
      break;
    case 2:
      c.flags |= trace::kFlagDerivativeSize;
      c.derivative_columns = Interesting(random);
      break;
    case 3:
      if (c.input_sizes.empty()) c.input_sizes.resize(1 + random() % 2);
      c.input_sizes[random() % c.input_sizes.size()] = Interesting(random);
      break;
    case 4:
      if (c.output_sizes.empty()) c.output_sizes.resize(1);
      c.output_sizes[0] = Interesting(random);
      break;
    case 5:
      if (trace::InputRecord* in = some_input()) {
        in->mode = trace::InputMode::kNotRead;
        in->values = trace::Values();
      }
      break;
    case 6:
      if (trace::InputRecord* in = some_input()) {
        in->mode = trace::InputMode::kValues;
        in->values = Unchanged(random() % 40, trace::Bits(1.5)).before;
      }
      break;
    case 7:
      // A reference to a large table, as long as the input may grow.
      if (!c.inputs.empty()) {
        table_input = random() % c.inputs.size();
        c.inputs[table_input].mode = trace::InputMode::kValues;
        table_count =
            static_cast<std::uint32_t>(std::min<std::size_t>(max_size / 16, 4 + random() % 5000));
      }
      break;
    case 8:
      c.derivatives = Unchanged(random() % 300, 0);
      break;
    case 9:
      if (!c.outputs.empty())
        c.outputs[random() % c.outputs.size()].cells = Unchanged(random() % 20, 0);
      break;
    case 10:
      c.flags ^= static_cast<std::uint8_t>(1u << (random() % 6));
      break;
    case 11:
      c.procedure = std::string(cat::procedures()[random() % cat::procedures().size()].name);
      break;
    default: {
      static const double types[] = {0, 1, 3, 4, 3.9, -0.5, 1e300, std::nan("")};
      c.flags |= trace::kFlagCallType;
      c.call_type = trace::Bits(types[random() % std::size(types)]);
      break;
    }
  }
  std::vector<std::uint8_t> out;
  Out head;
  head.u8(static_cast<std::uint8_t>(trace::RecordType::kHeader));
  for (char ch : trace::kMagic) head.u8(static_cast<std::uint8_t>(ch));
  head.u32(trace::kFormatVersion);
  head.u8(1);
  head.text("fuzz");
  head.u64(1);
  head.u64(1);
  head.u64(0);
  head.u64(0);
  Frame(out, head.bytes());
  std::vector<std::uint8_t> body;
  if (table_input < c.inputs.size()) {
    Out table;
    table.u8(static_cast<std::uint8_t>(trace::RecordType::kTable));
    table.u32(1);
    table.u32(table_count);
    for (std::uint32_t i = 0; i < table_count; ++i) table.u64(trace::Bits(0.5 * i));
    Frame(body, table.bytes());
  }
  for (const trace::CallRecord* call : calls)
    Frame(body, WriteCall(*call, call == &c ? table_input : c.inputs.size(), 1));
  Out block;
  block.u8(static_cast<std::uint8_t>(trace::RecordType::kBlock));
  block.u64(1);
  block.u32(static_cast<std::uint32_t>(body.size()));
  Frame(out, block.bytes());
  out.insert(out.end(), body.begin(), body.end());
  return out.size() <= max_size ? out : std::vector<std::uint8_t>{};
}

}  // namespace

// libFuzzer's own mutation; absent where the target runs as a corpus replay, which never mutates.
extern "C" __attribute__((weak)) std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size,
                                                              std::size_t max_size);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  std::mt19937_64 random(seed);
  if (random() % 3 != 0) {
    const std::vector<std::uint8_t> changed = MutateRecord(data, size, max_size, random);
    if (!changed.empty()) {
      std::memcpy(data, changed.data(), changed.size());
      return changed.size();
    }
  }
  return LLVMFuzzerMutate != nullptr ? LLVMFuzzerMutate(data, size, max_size) : size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  trace::Trace t;
  try {
    t = trace::ParseTrace(data, size);
  } catch (const trace::UnreadableTrace&) {
    return 0;
  }
  SU55_FUZZ_CHECK(t.bytes <= size, "the part read lies within the input");
  SU55_FUZZ_CHECK(t.damage.has_value() == (t.damaged > 0), "damage is named exactly when found");
  SU55_FUZZ_CHECK(!t.stopped || t.damage.has_value(), "the reading stops only at damage");
  SU55_FUZZ_CHECK(t.stopped || t.bytes == size, "a reading that did not stop read everything");
  const trace::Trace again = trace::ParseTrace(data, static_cast<std::size_t>(t.bytes));
  SU55_FUZZ_CHECK(again.entries.size() == t.entries.size(), "the part read holds the same records");
  SU55_FUZZ_CHECK(count_calls(again) == count_calls(t), "the part read holds the same calls");
  for (const auto& e : t.entries) {
    const auto* c = std::get_if<trace::CallRecord>(&e);
    if (c == nullptr) continue;
    SU55_FUZZ_CHECK(c->problem == trace::CheckCall(*c), "a record's problem is the rule's");
    for (const auto& o : c->outputs)
      SU55_FUZZ_CHECK(o.cells.changed.size() == (o.cells.size() + 7) / 8,
                      "an output's bitmap covers its cells");
    if (c->problem.empty()) Replay(*c);
  }
  return 0;
}
