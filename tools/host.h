// The stand-in host: the loaded library with the host's own print and options handlers bound,
// and procedure instances that keep their workspace and output variables between calls.
#ifndef SU55_TOOLS_HOST_H
#define SU55_TOOLS_HOST_H

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue.h"
#include "library_loader.h"
#include "su55/host_binding.h"
#include "su55/procedure_args.h"
#include "values.h"

namespace su55::tool {

// One message as the print handler received it: its lines, then the code EndMessage gave.
struct Message {
  std::vector<std::string> lines;
  std::optional<std::int32_t> code;  // unset for lines still waiting for their message's end
};

class RecordingPrintHandler final : public PrintHandler {
 public:
  std::int32_t PrintLine(const char* line) override;
  std::int32_t EndMessage(std::int32_t code) override;
  // The messages received since the last call, lines still open included.
  std::vector<Message> take();
  // Whether any line or message has been received since the last take() or discard().
  bool empty() const { return done_.empty() && open_.empty(); }
  void discard();

 private:
  std::vector<Message> done_;
  std::vector<std::string> open_;
};

// How the options handler answers one request code: a result kind, and a value written to the
// real cell and, when it is a whole number, to the integer cell. Kind -1 is no answer.
struct Answer {
  std::int32_t kind = static_cast<std::int32_t>(catalogue::AnswerKind::kReal);
  std::optional<double> value;
};

// Parses "CODE=KIND:VALUE", "CODE=KIND" or "CODE=refuse".
std::pair<int, Answer> parse_answer(std::string_view text);

// One request the library made and what it was told.
struct RequestRecord {
  std::int32_t code = 0;
  std::int32_t kind = static_cast<std::int32_t>(catalogue::AnswerKind::kNone);
  std::optional<std::int32_t> integer;
  std::optional<double> real;
};

// The host's facts about the running simulation, and the answers they give: the current time,
// the step (the communication interval), the run mode and the reset flag, each to the catalogue's
// request for it; any code can be overridden, and codes without an answer get no answer.
struct HostState {
  double time = 0;
  double step = 0;
  double run_mode = 0;
  double reset = 0;
  std::map<int, Answer> overrides;
};

// The result kinds the stand-in host gives, the catalogue's: a real answer, an integer one, and
// no answer.
inline constexpr std::int32_t kRealAnswer = static_cast<std::int32_t>(catalogue::AnswerKind::kReal);
inline constexpr std::int32_t kIntegerAnswer =
    static_cast<std::int32_t>(catalogue::AnswerKind::kInteger);
inline constexpr std::int32_t kNoAnswer = static_cast<std::int32_t>(catalogue::AnswerKind::kNone);

class HostOptionsHandler final : public QRVOptionsHandler {
 public:
  std::int32_t Request(std::int32_t code, std::int32_t* int_result, double* real_result,
                       const char** text_result) override;
  HostState state;
  // The requests received since the last take() or discard(), when `recording`.
  std::vector<RequestRecord> take();
  void discard() { records_.clear(); }
  bool recording = true;

 private:
  std::vector<RequestRecord> records_;
};

// The derivative matrix after a call; an element the procedure did not write is unset.
struct DerivativeMatrix {
  std::size_t rows = 0, columns = 0;
  std::vector<std::optional<double>> elements;  // column-major
  const std::optional<double>& at(std::size_t row, std::size_t column) const {
    return elements[column * rows + row];
  }
  bool any_written() const;
};

struct CallResult {
  // Per output argument: the output variables after the call. An element the procedure did not
  // write keeps its value from before the call, as the host's variable does.
  std::vector<std::vector<double>> outputs;
  std::vector<std::vector<bool>> written;  // per element of `outputs`: written by this call
  std::optional<std::int64_t> status;      // unset when the procedure left it alone
  DerivativeMatrix derivatives;
  std::vector<double> workspace;  // after the call
  std::vector<Message> messages;
  std::vector<RequestRecord> requests;
};

// The help text of --library: where the library is looked for, in the order the search takes.
std::string library_search_text();

class Library {
 public:
  // Loads the library and binds the host's handlers through KVInitialize; `bind_options` false
  // leaves the options handler unbound. An empty `path` means the library named by the
  // environment variable SU55_LIBRARY, else the one beside the command (or in the library folder
  // of the installation the command belongs to).
  Library(const std::filesystem::path& path, bool bind_options = true);

  // The exported procedure; throws InputError naming it when the library does not export it.
  su55_procedure* procedure(const ProcedureSpec& spec) const;

  HostState& host() { return options_.state; }
  RecordingPrintHandler& printer() { return printer_; }
  HostOptionsHandler& options() { return options_; }
  const std::string& path_text() const { return library_->path_text(); }

 private:
  std::unique_ptr<LoadedLibrary> library_;
  RecordingPrintHandler printer_;
  HostOptionsHandler options_;
};

// One use of a procedure in the host's model: its workspace and its output variables live from
// one call to the next. The argument list is laid out once for the input lengths of a call and
// kept: a call with the same lengths only writes its inputs into it, so a run's calls allocate
// nothing.
class Instance {
 public:
  Instance(Library& library, const ProcedureSpec& spec);
  const ProcedureSpec& spec() const { return *spec_; }

  // Checks the inputs, lays the argument list out for their lengths, calls the procedure and
  // reports the call in full.
  CallResult call(const std::vector<InputValue>& inputs, double call_type);

  // Lays the argument list out, as the catalogue does, for vector inputs of these lengths
  // (element k for input argument k; scalars and texts ignore theirs). Nothing is done when the
  // list is already laid out for them.
  void prepare(std::span<const std::size_t> input_lengths);
  const catalogue::Layout& layout() const { return layout_; }
  // The elements of input argument k in the prepared list, to be written before each call.
  std::span<double> input(std::size_t k);
  // Writes a text input's characters into its elements, blank-padded (at most kTextCharacters).
  void set_text(std::size_t k, std::string_view text);
  // Marks an element of the derivative matrix (from 0, column-major) unwritten before every
  // call, so that derivative() tells whether the call wrote it.
  void watch_derivative(std::size_t element);
  // One call on the prepared list with the inputs as written: the output variables and the
  // workspace take what the procedure wrote, and written(), status() and derivative() say what
  // it did. Lines and requests stay with the library's handlers for the caller to take.
  void call_prepared(double call_type);
  // Whether the last call wrote value `element` of output argument `output`.
  bool written(std::size_t output, std::size_t element) const {
    return written_[layout_.output_start(output) + element] != 0;
  }
  // The status the last call set; unset when the procedure left it alone.
  const std::optional<std::int64_t>& status() const { return status_; }
  // A watched element of the derivative matrix after the last call; unset when not written.
  std::optional<double> derivative(std::size_t element) const;

  // The workspace: exactly as many slots as the procedure uses.
  std::vector<double>& workspace() { return workspace_; }
  const std::vector<double>& workspace() const { return workspace_; }
  // The output variables' current values, per output argument; resized to the lengths the
  // layout gives at each call.
  std::vector<std::vector<double>>& outputs() { return outputs_; }
  const std::vector<std::vector<double>>& outputs() const { return outputs_; }

 private:
  Library* library_;
  const ProcedureSpec* spec_;
  su55_procedure* procedure_;
  bool probe_;  // the procedure reads its output variables on entry
  std::vector<double> workspace_;
  std::vector<std::vector<double>> outputs_;

  // The prepared argument list, for the input lengths `lengths_`.
  bool prepared_ = false;
  std::array<std::size_t, catalogue::kMaxArguments> lengths_{};
  catalogue::Layout layout_{};
  std::vector<std::int64_t> input_sizes_, input_offsets_, output_sizes_, output_offsets_;
  std::vector<double> inputs_, outputs_array_, write_map_, matrix_, probe_matrix_;
  std::vector<double> call_workspace_, probe_workspace_;
  std::vector<std::size_t> watched_;
  // What the last call did.
  std::vector<unsigned char> written_;
  std::optional<std::int64_t> status_;
};

// Whether a procedure reads its output variables' values on entry, so that they must hold the
// host's values during the call.
bool reads_outputs_on_entry(const ProcedureSpec& spec);

// Number of values output argument `spec` has for these inputs.
std::size_t output_length(const ArgumentSpec& spec, const std::vector<InputValue>& inputs);

}  // namespace su55::tool

#endif  // SU55_TOOLS_HOST_H
