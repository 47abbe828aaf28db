// Reading a trace file (trace_format.h) into records. A trace is untrusted input: every length
// and count is checked against what is left of its frame, and a frame that is short, too long
// or fails its checksum ends the reading with the records before it kept and the damage named.
#ifndef SU55_TRACE_TRACE_READER_H
#define SU55_TRACE_TRACE_READER_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "trace_format.h"

namespace su55::trace {

// The file cannot be read as a trace at all: no header, another format or version.
class UnreadableTrace : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Cells recorded before a call and after it, as 64-bit patterns.
struct Cells {
  std::vector<std::uint64_t> before;
  std::vector<std::uint64_t> after;
};

struct InputRecord {
  std::int64_t offset = 0;
  InputMode mode = InputMode::kNotRead;
  std::uint32_t table = 0;  // the table's id when mode is kTable
  std::vector<std::uint64_t> values;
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

struct CallRecord {
  std::size_t record = 0;         // position among the file's frames, the header being 0
  std::uint64_t byte_offset = 0;  // where its frame starts
  std::uint64_t frame_bytes = 0;  // its frame's size
  std::uint64_t order = 0;
  std::uint32_t thread = 0;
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

  double call_type_value() const;
  // The element (from 0) of the derivative matrix that derivative cell i stands for.
  std::int64_t derivative_element(std::size_t i) const;
};

struct BindingRecord {
  std::size_t record = 0;
  std::uint64_t byte_offset = 0;
  std::uint64_t order = 0;
  std::uint32_t thread = 0;
  BindingFunction function = BindingFunction::kInitialize;
  bool record_given = false;
  std::int32_t kind = 0;
  bool print_handler = false;
  bool options_handler = false;  // for RegisterDummyOptionsHandler: a handler was given
  bool extra_data = false;
  std::int32_t result = 0;
};

using Entry = std::variant<CallRecord, BindingRecord>;

struct Trace {
  std::uint32_t version = 0;
  Platform platform = Platform::kLinux;
  std::string library_version;
  std::vector<Entry> entries;  // in file order
  std::size_t tables = 0;
  std::size_t table_bytes = 0;
  std::uint64_t bytes = 0;  // the readable part of the file
  std::uint64_t frames_bytes_calls = 0;
  // Set when the file ends in a torn or damaged frame: what is wrong and where.
  std::optional<std::string> damage;
};

// Reads a trace from memory. Throws UnreadableTrace when the data is no trace.
Trace ParseTrace(const unsigned char* data, std::size_t size);
// Reads a trace file; throws UnreadableTrace also when the file cannot be read.
Trace ReadTrace(const std::filesystem::path& path);

// The 64-bit pattern of a REAL and back.
std::uint64_t Bits(double value);
double Real(std::uint64_t bits);

}  // namespace su55::trace

#endif  // SU55_TRACE_TRACE_READER_H
