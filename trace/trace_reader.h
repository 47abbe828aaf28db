// Reading a trace file (trace_format.h) into records. A trace is untrusted input, perhaps from
// someone else's run:
//  - every length and count is checked against what is left of its frame before anything is
//    allocated; a frame that is short, has no room for what it says or fails its checksum is
//    damage. Damage outside a block ends the reading (the records before it are kept); a damaged
//    record inside a block is skipped and the reading goes on after it;
//  - each call record is checked against its procedure's catalogue row (the one rule of
//    catalogue/call_cells.h): its flags, sizes, value counts, cells and derivative shape. A record
//    that fails is kept with its `problem` named, and is never laid out or called;
//  - memory stays within a small multiple of the file's size: a table is held once and shared by
//    every record that refers to it, and runs of equal values are expanded only where the cells'
//    own bitmap, held in the file, bounds them.
// The Python reader (python/su55/trace.py) applies the same checks with the same words.
#ifndef SU55_TRACE_TRACE_READER_H
#define SU55_TRACE_TRACE_READER_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "trace_format.h"

namespace su55::catalogue {
struct ProcedureSpec;
}

namespace su55::trace {

// The file cannot be read as a trace at all: no header, another format or version.
class UnreadableTrace : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A list of REALs as 64-bit patterns: a record's own, or a table shared by every record that
// refers to it.
class Values {
 public:
  Values() = default;
  explicit Values(std::shared_ptr<const std::vector<std::uint64_t>> bits, std::uint32_t table = 0)
      : bits_(std::move(bits)), table_(table) {}
  std::size_t size() const { return bits_ ? bits_->size() : 0; }
  bool empty() const { return size() == 0; }
  std::uint64_t operator[](std::size_t i) const { return (*bits_)[i]; }
  const std::uint64_t* begin() const { return bits_ ? bits_->data() : nullptr; }
  const std::uint64_t* end() const { return bits_ ? bits_->data() + bits_->size() : nullptr; }
  std::uint32_t table() const { return table_; }  // the table's id, 0 for a record's own
  const std::vector<std::uint64_t>* shared() const { return bits_.get(); }

 private:
  std::shared_ptr<const std::vector<std::uint64_t>> bits_;
  std::uint32_t table_ = 0;
};

// Cells recorded before a call and after it: the values before, which cells the call changed,
// and the changed cells' values after, in order.
struct Cells {
  Values before;
  std::vector<std::uint8_t> changed;  // bit i % 8 of byte i / 8: cell i changed
  Values changes;

  std::size_t size() const { return before.size(); }
  bool is_changed(std::size_t i) const { return (changed[i / 8] >> (i % 8)) & 1u; }
  // Every cell's value after the call (for one record at a time).
  std::vector<std::uint64_t> after() const;
};

struct InputRecord {
  std::int64_t offset = 0;
  InputMode mode = InputMode::kNotRead;
  Values values;  // its table's when mode is kTable
};

struct OutputRecord {
  std::int64_t offset = 0;
  Cells cells;
};

struct RequestRecord {
  std::int32_t code = 0;
  std::int64_t kind = 0;
  std::int64_t integer = 0;
  std::uint64_t real_before = 0;
  std::uint64_t real_after = 0;
  bool text_set = false;
  bool refused = false;  // no options handler was bound
  std::string text;
};

struct EventRecord {
  EventKind kind = EventKind::kLine;
  std::string line;
  std::int32_t code = 0;
};

// Where a record lies and whose it is.
struct Place {
  std::size_t record = 0;         // position among the file's records, the first header being 0
  std::uint64_t byte_offset = 0;  // where its frame starts
  std::uint64_t frame_bytes = 0;  // its frame's size
  std::size_t segment = 1;        // the segment (from 1, in the order the headers come)
  std::uint64_t order = 0;        // calls and binding calls numbered from 0 as they began
  std::uint32_t thread = 0;
};

struct CallRecord : Place {
  std::string procedure;
  std::uint8_t flags = 0;
  std::uint64_t call_type = 0;  // the REAL's bits
  std::int64_t status_before = 0;
  std::int64_t status_after = 0;
  std::int64_t workspace_size = 0;
  std::int64_t derivative_rows = 0;
  std::int64_t derivative_columns = 0;
  std::vector<std::int64_t> input_sizes;
  std::vector<std::int64_t> output_sizes;
  std::vector<InputRecord> inputs;
  std::vector<OutputRecord> outputs;
  Cells workspace;
  DerivativeShape shape = DerivativeShape::kNone;
  Cells derivatives;
  std::vector<RequestRecord> requests;
  std::vector<EventRecord> events;
  // Empty when the record agrees with its procedure's catalogue row; else what does not, and the
  // record is not replayable.
  std::string problem;

  double call_type_value() const;
  // The element (from 0) of the derivative matrix that derivative cell i stands for.
  std::int64_t derivative_element(std::size_t i) const;
};

struct BindingRecord : Place {
  BindingFunction function = BindingFunction::kInitialize;
  bool record_given = false;
  std::int32_t kind = 0;
  bool print_handler = false;
  bool options_handler = false;  // for RegisterDummyOptionsHandler: a handler was given
  bool extra_data = false;
  std::int32_t result = 0;
};

// A call the tracing library could not record, with the reason it gave.
struct OmittedRecord : Place {
  std::string procedure;
  std::string reason;
};

using Entry = std::variant<CallRecord, BindingRecord, OmittedRecord>;

// One load of the tracing library in a process, or a child a fork made.
struct Segment {
  std::uint64_t id = 0;
  std::uint64_t process = 0;
  std::size_t parent = 0;  // the segment it was forked from (from 1), 0 for none
  std::uint64_t parent_order = 0;
  Platform platform = Platform::kLinux;
  std::string library_version;
};

struct Trace {
  std::uint32_t version = 0;
  std::vector<Segment> segments;
  std::vector<Entry> entries;  // in file order
  std::size_t tables = 0;
  std::size_t table_bytes = 0;
  std::uint64_t bytes = 0;  // where the reading ended: the file's size unless its tail is damaged
  std::uint64_t frames_bytes_calls = 0;
  // What is wrong, where: the first damage, with the count of the others. `stopped` when the
  // damage ended the reading before the end of the file.
  std::optional<std::string> damage;
  std::size_t damaged = 0;
  bool stopped = false;
};

// Reads a trace from memory. Throws UnreadableTrace when the data is no trace.
Trace ParseTrace(const unsigned char* data, std::size_t size);

// The most a trace read from a device or a pipe may hold; a regular file is read whole.
inline constexpr std::uint64_t kMaxStreamBytes = std::uint64_t{1} << 30;
// Reads a trace file; throws UnreadableTrace also when the file cannot be read, and when a
// device or pipe gives no header or more than kMaxStreamBytes.
Trace ReadTrace(const std::filesystem::path& path);

// The catalogue row of the procedure a record names: that exact name, as the tracing library
// records it; null when the catalogue has none.
const catalogue::ProcedureSpec* RecordedRow(std::string_view name);

// What in a call record disagrees with its procedure's catalogue row; empty when nothing does.
std::string CheckCall(const CallRecord& c);

// The 64-bit pattern of a REAL and back.
std::uint64_t Bits(double value);
double Real(std::uint64_t bits);

}  // namespace su55::trace

#endif  // SU55_TRACE_TRACE_READER_H
