// `su55 trace stats|show` and `su55 replay`.
//
// A replayed call is laid out afresh from its record: each input argument's recorded values, the
// output, workspace and derivative cells with their recorded entry values, the recorded sizes,
// status and call type, and the binding the call met (an options handler bound or not). Every
// other cell the call is handed holds a marker NaN. Requests are answered as recorded, lines are
// collected, and after the call every cell is compared bit for bit with the record: recorded
// cells with their recorded values after the call, marker cells with the marker.
#include "trace_command.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include "catalogue.h"
#include "errors.h"
#include "host.h"
#include "library_loader.h"
#include "text_table.h"
#include "trace_reader.h"
#include "values.h"

namespace su55::tool {
namespace {

using trace::CallRecord;
using trace::Cells;
using trace::EventKind;
using trace::EventRecord;
using trace::Trace;

// Compared by its bits, since a NaN is unequal even to itself.
constexpr std::uint64_t kMarker = 0x7FF8'0000'5452'4345ULL;  // a NaN no procedure computes
// A write up to four cells past the outputs, the workspace or the derivatives lands in these
// cells, where compare_untouched reports it.
constexpr std::size_t kPadding = 4;                          // marker cells after every array
// Limits each printed list on its own; the counts and the exit code still take in all the
// differences.
constexpr std::size_t kListedDifferences = 20;

// The text needs 19 characters: "0x", 16 digits and the closing null.
std::string hex(std::uint64_t bits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016" PRIx64, bits);
  return text;
}

// The bits stand beside the number because two NaNs can read alike and still differ in the
// comparison.
std::string value_text(std::uint64_t bits) {
  return format_exact(trace::Real(bits)) + " (" + hex(bits) + ")";
}

// Turns a trace that cannot be read at all into an InputError naming the file. A trace damaged
// part of the way through comes back with `damage` set and the records before the damage.
Trace read_or_throw(const std::string& file) {
  try {
    return trace::ReadTrace(file);
  } catch (const trace::UnreadableTrace& e) {
    throw InputError(std::string("unreadable trace ") + file + ": " + e.what());
  }
}

std::string call_label(const CallRecord& c) {
  return "record " + std::to_string(c.record) + " (call " + std::to_string(c.order) + ", thread " +
         std::to_string(c.thread) + ") " + c.procedure;
}

// A record without a call type gives "-", which run_stats then counts as a group of its own.
std::string truncated_call_type(const CallRecord& c) {
  if (!(c.flags & trace::kFlagCallType)) return "-";
  return format_exact(c.call_type_value());
}

// ---- Replay.

constexpr std::int32_t kRefusedCode = -1610547201;

// The requests of the call being replayed, and the binding each met: a request the library
// refused (no options handler bound) is refused again, the options handler being unbound just
// before it and bound again after its refusal message, as a host that rebinds meanwhile did.
struct RequestScript {
  // Points into the record being replayed, so that record must outlive the call. It is null until
  // the first Replayer::expect.
  const std::vector<trace::RequestRecord>* requests = nullptr;
  std::size_t next = 0;
  std::vector<std::int32_t> asked;  // the codes the options handler was asked
  std::function<void(bool)> bind_options;

  // False once the script has run out, so a request beyond the recorded ones changes no binding.
  bool next_refused() const {
    return requests != nullptr && next < requests->size() && (*requests)[next].refused;
  }
  // After a request: the binding the next one met.
  void advance() {
    // After the last recorded request the binding stays as it is; the next call's expect sets it
    // afresh.
    ++next;
    if (requests != nullptr && next < requests->size()) bind_options(!next_refused());
  }
};

// Answers the requests of one call as they were answered when it was recorded.
class ReplayOptionsHandler final : public QRVOptionsHandler {
 public:
  explicit ReplayOptionsHandler(RequestScript& script) : script_(script) {}
  std::int32_t Request(std::int32_t code, std::int32_t* int_result, double* real_result,
                       const char** text_result) override {
    // Noted before the code is compared with the script, so a request the record does not hold
    // still shows up in replay_call.
    script_.asked.push_back(code);
    const std::vector<trace::RequestRecord>* requests = script_.requests;
    std::size_t i = script_.next;
    // A request that does not match is answered with -1 and the script stays where it is: if 5 is
    // recorded next and 6 is asked, a later request for 5 is still answered from its record.
    if (requests == nullptr || i >= requests->size() || (*requests)[i].code != code) return -1;
    // `r` is a copy, so moving the script on does not disturb the answer. The binding for the next
    // request is set here, while this one is still being answered.
    const trace::RequestRecord r = (*requests)[i];
    script_.advance();
    *int_result = static_cast<std::int32_t>(r.integer);
    // The integer and the real are written whatever the kind of the answer; the text pointer is
    // written only when the record says that it was set.
    const double after = trace::Real(r.real_after);
    std::memcpy(real_result, &after, sizeof after);
    // Kept in a member because the caller reads the characters after this function has returned.
    // They stay valid until the next matching request.
    text_ = r.text;
    if (r.text_set) *text_result = text_.c_str();
    return static_cast<std::int32_t>(r.kind);
  }

 private:
  RequestScript& script_;
  std::string text_;
};

// What a host's print handler threw when the call was recorded.
struct RecordedThrow {};

// Collects the printed lines and message ends in the form the trace uses for them, so that
// replay_call can compare the two lists entry by entry.
class EventPrintHandler final : public PrintHandler {
 public:
  explicit EventPrintHandler(RequestScript& script) : script_(script) {}
  std::int32_t PrintLine(const char* line) override {
    // A null line is kept as an empty one.
    events.push_back({EventKind::kLine, line != nullptr ? line : "", 0});
    throw_if_recorded();
    return 0;
  }
  std::int32_t EndMessage(std::int32_t code) override {
    events.push_back({EventKind::kEnd, {}, code});
    // A refused request does not reach the options handler, so the end of its refusal message is
    // what moves the script past it. This comes before the possible throw, so the script has moved
    // on even if the handler throws here.
    if (code == kRefusedCode && script_.next_refused()) script_.advance();
    throw_if_recorded();
    return 0;
  }
  // The call's recorded events: where the host's handler threw, this one throws too.
  void expect(const std::vector<EventRecord>* recorded) {
    // Only the pointer is kept, so the recorded events must outlive the call. Clearing the list
    // drops the events of the call before.
    recorded_ = recorded;
    events.clear();
  }
  std::vector<EventRecord> events;

 private:
  // Called right after an event has been added, so the size of the list is the index of the event
  // that should follow. With a recorded line and then a throw, the size after the line is 1 and
  // recorded event 1 is the throw.
  void throw_if_recorded() {
    const std::size_t at = events.size();
    if (recorded_ != nullptr && at < recorded_->size() &&
        (*recorded_)[at].kind == EventKind::kThrew) {
      // The throw is noted before it happens, so that it takes its place in the comparison as
      // well.
      events.push_back({EventKind::kThrew, {}, 0});
      throw RecordedThrow{};
    }
  }
  RequestScript& script_;
  const std::vector<EventRecord>* recorded_ = nullptr;
};

// One disagreement, as text ready to print. When a call cannot be replayed, `replayed` holds the
// reason; in the results of check_call it holds the central difference or the expected zero.
struct Difference {
  std::string call;
  std::string cell;
  std::string recorded;
  std::string replayed;
};

// The arrays of one replayed call.
struct Layout {
  // All inputs lie end to end in one array and all outputs in another, and the offset arrays say
  // where each argument starts, counted from the procedure's origin. `output_at` gives the same
  // starts for the outputs counted from 0, for use in this code.
  std::vector<double> inputs;
  std::vector<std::int64_t> input_sizes, output_sizes, input_offsets, output_offsets;
  std::vector<double> outputs;
  std::vector<std::size_t> output_at;  // where each output argument starts in `outputs`
  std::vector<double> workspace;
  std::vector<double> derivatives;
  std::int64_t status = 0, reserved = 0, workspace_size = 0, rows = 0, columns = 0;
  double call_type = 0;
};

double marker() {
  return trace::Real(kMarker);
}

void put(std::vector<double>& v, std::size_t at, std::uint64_t bits) {
  v[at] = trace::Real(bits);
}

// Holds the library together with the handlers it calls back. Both handlers move the one script
// on: the options handler past answered requests, the print handler past refused ones. A call
// needs layout first, then expect on the printer and on this object, then call. The object must
// stay where it was made, since `bind_options` captures `this` and the handlers hold references to
// the script.
class Replayer {
 public:
  explicit Replayer(const std::string& library_path)
      : library_(library_path), printer_(script_), answers_(script_) {
    script_.bind_options = [this](bool options) { bind(options); };
    // Opened by the path that library_ settled on, to reach KVInitialize directly and bind the
    // handlers of this class.
    loaded_ = std::make_unique<LoadedLibrary>(library_.path_text());
    initialize_ =
        reinterpret_cast<std::int32_t (*)(DLLInitializationData*)>(loaded_->find("KVInitialize"));
    // Starts with both handlers bound; recorded bindings and the calls themselves change that
    // later.
    bind(true);
  }

  const std::string& path_text() const { return library_.path_text(); }

  // The binding the call met.
  void bind(bool options) {
    // Nothing is done when the library already has the wanted binding, so bind can be called
    // before each call and after each request without initializing again.
    if (bound_options_ && *bound_options_ == options) return;
    DLLInitializationData record{};
    record.kind = 1;
    record.print_handler = &printer_;
    record.options_handler = options ? &answers_ : nullptr;
    initialize_(&record);
    bound_options_ = options;
  }

  // Repeats a recorded KVInitialize call so that its result can be compared. The handlers passed
  // are this object's own; only whether an options handler was given comes from the record.
  std::int32_t initialize(const trace::BindingRecord& b) {
    // The recorded call may leave a binding that neither state of bind describes, such as one made
    // without a record. Forgetting the known state makes the next bind initialize again.
    bound_options_.reset();
    if (!b.record_given) return initialize_(nullptr);
    DLLInitializationData record{};
    record.kind = b.kind;
    record.print_handler = &printer_;
    record.options_handler = b.options_handler ? &answers_ : nullptr;
    return initialize_(&record);
  }

  // Builds the arrays for one call from its record. When a size does not fit the catalogue it adds
  // a difference and may return with the layout only partly filled, so a caller must see that
  // `diffs` is still empty before it passes the layout to a procedure.
  Layout layout(const CallRecord& c, const ProcedureSpec& spec, std::vector<Difference>& diffs) {
    Layout l;
    const std::int64_t origin = spec.origin;
    // A trace is untrusted: every run must be as long as the catalogue's size rules make it for
    // the recorded sizes, or the procedure would reach outside the arrays laid out here.
    auto not_replayable = [&](const std::string& what) {
      diffs.push_back({call_label(c), what, "as recorded", "not replayable"});
    };
    // Holds a count for each input, including those that were not read, because an output may take
    // its length from an input and the width of the derivative matrix is their sum.
    std::vector<std::int64_t> input_counts;
    for (std::size_t k = 0; k < c.inputs.size(); ++k) {
      const std::optional<std::int64_t> n = rule_count(spec.inputs[k], c);
      input_counts.push_back(n.value_or(0));
      // An input that was not read has no recorded values to hold against the rule.
      if (c.inputs[k].mode == trace::InputMode::kNotRead) continue;
      if (!n || *n != static_cast<std::int64_t>(c.inputs[k].values.size())) {
        not_replayable("input " + std::to_string(k + 1) + " of " +
                       std::to_string(c.inputs[k].values.size()) + " values");
        return l;
      }
    }
    for (const trace::InputRecord& in : c.inputs) {
      // The start of an input is the number of values before it plus the origin: inputs of 1, 3
      // and 2 values with origin 1 start at 1, 2 and 5.
      l.input_offsets.push_back(static_cast<std::int64_t>(l.inputs.size()) + origin);
      for (std::uint64_t v : in.values) l.inputs.push_back(trace::Real(v));
    }
    l.inputs.resize(l.inputs.size() + kPadding, marker());
    l.input_sizes = c.input_sizes;
    l.output_sizes = c.output_sizes;
    // Each size array gets at least one element more than there are arguments, filled with 0. A
    // longer recorded array keeps its length.
    l.input_sizes.resize(std::max<std::size_t>(l.input_sizes.size(), c.inputs.size() + 1), 0);
    l.output_sizes.resize(std::max<std::size_t>(l.output_sizes.size(), c.outputs.size() + 1), 0);
    for (std::size_t k = 0; k < c.outputs.size(); ++k) {
      const trace::OutputRecord& out = c.outputs[k];
      const ArgumentSpec& a = spec.outputs[k];
      // `length_of_input` counts from 1, and 0 or less means that the output's own size rule
      // applies. With 2, the output is as long as the second input.
      std::optional<std::int64_t> n =
          a.length_of_input > 0 ? std::optional<std::int64_t>(
                                      input_counts[static_cast<std::size_t>(a.length_of_input - 1)])
                                : rule_count(a, c);
      const auto recorded = static_cast<std::int64_t>(out.cells.before.size());
      // An output with no recorded cells passes here whatever its length, as its place is filled
      // with markers below.
      if (!n || (recorded != 0 && recorded != *n)) {
        not_replayable("output " + std::to_string(k + 1) + " of " + std::to_string(recorded) +
                       " values");
        return l;
      }
      l.output_at.push_back(l.outputs.size());
      l.output_offsets.push_back(static_cast<std::int64_t>(l.outputs.size()) + origin);
      for (std::uint64_t v : out.cells.before) l.outputs.push_back(trace::Real(v));
      // An output the call was not to reach gets marker cells.
      if (recorded == 0)
        l.outputs.resize(l.outputs.size() + static_cast<std::size_t>(*n), marker());
    }
    l.outputs.resize(l.outputs.size() + kPadding, marker());
    // With no arguments the offset arrays still have one element, so that the procedure is given a
    // pointer to something.
    l.input_offsets.resize(std::max<std::size_t>(l.input_offsets.size(), 1), origin);
    l.output_offsets.resize(std::max<std::size_t>(l.output_offsets.size(), 1), origin);
    // Covers the larger of the catalogue's and the recorded workspace. The whole array starts as
    // markers and the recorded cells are then laid over its beginning.
    l.workspace.assign(std::max(spec.workspace.size(), c.workspace.before.size()) + kPadding,
                       marker());
    for (std::size_t i = 0; i < c.workspace.before.size(); ++i)
      put(l.workspace, i, c.workspace.before[i]);
    // A record that lacks the size falls back on the catalogue's.
    l.workspace_size = (c.flags & trace::kFlagWorkspaceSize)
                           ? c.workspace_size
                           : static_cast<std::int64_t>(spec.workspace.size());
    l.rows = c.derivative_rows;
    l.columns = c.derivative_columns;
    // Row 1 spans at least one column per input value, whatever derivative_columns says.
    std::int64_t values = 0;
    for (std::int64_t n : input_counts) values += n;
    constexpr std::int64_t kLargest = std::int64_t{1} << 26;
    // Tested before the product is formed: with both sides below 2^26, rows times columns stays
    // below 2^52 and cannot overflow 64 bits.
    const bool sane = l.rows >= 0 && l.columns >= 0 && l.rows < kLargest && l.columns < kLargest;
    // With 2 rows, 1 stated column and 3 input values this gives 2 * 3 = 6 cells.
    std::int64_t cells = sane ? l.rows * std::max(l.columns, values) : 0;
    // A recorded element may lie beyond that size. Elements count from 0, so element 7 needs at
    // least 8 cells.
    for (std::size_t i = 0; i < c.derivatives.before.size(); ++i)
      cells = std::max(cells, c.derivative_element(i) + 1);
    if (!sane || cells > kLargest || values > kLargest) {
      diffs.push_back({call_label(c), "derivative matrix",
                       std::to_string(l.rows) + " x " + std::to_string(l.columns),
                       "not replayable"});
      cells = 0;
    }
    l.derivatives.assign(static_cast<std::size_t>(cells) + kPadding, marker());
    for (std::size_t i = 0; i < c.derivatives.before.size(); ++i)
      put(l.derivatives, static_cast<std::size_t>(c.derivative_element(i)),
          c.derivatives.before[i]);
    // The entry value is laid in first, so a procedure that leaves the status alone ends with that
    // value, as it did when recorded.
    l.status = c.status_before;
    l.call_type = (c.flags & trace::kFlagCallType) ? c.call_type_value() : 0.0;
    return l;
  }

  // The number of values the catalogue's size rule gives an argument with the recorded sizes;
  // none when the record lacks the size or it is out of reason.
  static std::optional<std::int64_t> rule_count(const ArgumentSpec& a, const CallRecord& c) {
    using su55::catalogue::SizeArray;
    using su55::catalogue::ValueKind;
    if (a.kind == ValueKind::kScalar) return 1;
    if (a.kind == ValueKind::kText)
      return static_cast<std::int64_t>(su55::catalogue::kTextElements);
    // Output arguments can take their size from the input sizes as well, so the array is chosen by
    // the rule and not by the kind of argument.
    const std::vector<std::int64_t>& sizes =
        a.size_from.array == SizeArray::kInputSizes ? c.input_sizes : c.output_sizes;
    const auto e = static_cast<std::size_t>(a.size_from.element);
    // Elements count from 1. An argument without a size rule, or one whose element lies past the
    // recorded sizes, is taken as a single value.
    if (a.size_from.array == SizeArray::kNone || e < 1 || e > sizes.size()) return 1;
    const std::int64_t n = sizes[e - 1];
    // A negative size counts as no values, and one above 2^24 gives no count, which layout turns
    // into "not replayable" before an array is sized by it.
    if (n < 0) return 0;
    if (n > (std::int64_t{1} << 24)) return std::nullopt;
    return n;
  }

  // Everything goes by pointer, the single numbers too, so the procedure changes `l` in place. A
  // caller that needs the entry state must copy the layout first.
  void call(su55_procedure* procedure, Layout& l) {
    procedure(l.inputs.data(), l.input_sizes.data(), l.outputs.data(), l.output_sizes.data(),
              l.input_offsets.data(), l.output_offsets.data(), &l.status, &l.reserved,
              l.workspace.data(), &l.workspace_size, l.derivatives.data(), &l.rows, &l.columns,
              &l.call_type);
  }

  su55_procedure* procedure(const ProcedureSpec& spec) { return library_.procedure(spec); }
  EventPrintHandler& printer() { return printer_; }
  // Readies the answers to a call's requests and the binding its first request met.
  void expect(const CallRecord& c) {
    script_.requests = &c.requests;
    script_.next = 0;
    script_.asked.clear();
    // With recorded requests, the first one decides: a refused one means that no options handler
    // was bound when it was made. Without any, the flag in the record is the only evidence.
    bind(c.requests.empty() ? (c.flags & trace::kFlagOptionsBound) != 0
                            : !c.requests.front().refused);
  }
  const std::vector<std::int32_t>& asked() const { return script_.asked; }

 private:
  Library library_;
  std::unique_ptr<LoadedLibrary> loaded_;
  std::int32_t (*initialize_)(DLLInitializationData*) = nullptr;
  // Declared before the two handlers, which hold references to it and are therefore destroyed
  // first.
  RequestScript script_;
  EventPrintHandler printer_;
  ReplayOptionsHandler answers_;
  std::optional<bool> bound_options_;
};

// Compares one unbroken run of cells starting at `first`. `replayed` must hold at least `first`
// plus the number of recorded cells, which layout provides for.
void compare_cells(const std::string& call, const std::string& what, const Cells& recorded,
                   const std::vector<double>& replayed, std::size_t first,
                   std::vector<Difference>& diffs) {
  for (std::size_t i = 0; i < recorded.after.size(); ++i) {
    // Comparing bits makes equal NaNs agree and tells 0 from -0, which comparing numbers would
    // not.
    const std::uint64_t got = trace::Bits(replayed[first + i]);
    if (got != recorded.after[i])
      diffs.push_back({call, what + "[" + std::to_string(i + 1) + "]",
                       value_text(recorded.after[i]), value_text(got)});
  }
}

// Cells the record does not hold must still hold what was put there.
void compare_untouched(const std::string& call, const std::string& what,
                       const std::vector<double>& before, const std::vector<double>& after,
                       const std::vector<bool>& recorded, std::vector<Difference>& diffs) {
  // `before`, `after` and `recorded` run in step, one entry per cell of the whole array, so the
  // marker cells at its end are covered as well.
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (recorded[i]) continue;
    if (trace::Bits(before[i]) != trace::Bits(after[i]))
      diffs.push_back({call,
                       what + " element " + std::to_string(i + 1) + " (not written when traced)",
                       value_text(trace::Bits(before[i])), value_text(trace::Bits(after[i]))});
  }
}

std::string event_text(const EventRecord& e) {
  if (e.kind == EventKind::kThrew) return "the print handler threw";
  return e.kind == EventKind::kLine ? "line \"" + e.line + "\""
                                    : "end of message, code " + std::to_string(e.code);
}

// Replays one call and returns all that differs from its record; an empty list means agreement.
// When the procedure is unknown, its arguments do not match or its arrays cannot be laid out, it
// returns before anything is called.
std::vector<Difference> replay_call(Replayer& r, const CallRecord& c) {
  std::vector<Difference> diffs;
  const std::string label = call_label(c);
  const ProcedureSpec* spec = su55::catalogue::find(c.procedure);
  if (spec == nullptr) {
    diffs.push_back({label, "procedure", c.procedure, "not in this command's catalogue"});
    return diffs;
  }
  // layout uses the record's argument positions to index the catalogue's arguments, so the counts
  // must agree before it runs.
  if (c.inputs.size() != spec->inputs.size() || c.outputs.size() != spec->outputs.size()) {
    diffs.push_back({label, "arguments",
                     std::to_string(c.inputs.size()) + " inputs, " +
                         std::to_string(c.outputs.size()) + " outputs",
                     "the catalogue's differ"});
    return diffs;
  }
  Layout l = r.layout(c, *spec, diffs);
  if (!diffs.empty()) return diffs;
  // The state on entry, taken before the procedure changes the layout. compare_untouched needs it
  // for the cells that the record does not hold.
  const Layout entry = l;
  // Both calls to expect must come before the procedure runs: this one empties the event list, the
  // next one resets the requests and the binding.
  r.printer().expect(&c.events);
  r.expect(c);
  r.call(r.procedure(*spec), l);

  for (std::size_t k = 0; k < c.outputs.size(); ++k)
    compare_cells(label, "output " + std::to_string(k + 1), c.outputs[k].cells, l.outputs,
                  l.output_at[k], diffs);
  // Marks the cells already compared with the record. What stays unmarked, the padding included,
  // must be as it was on entry.
  std::vector<bool> known(l.outputs.size(), false);
  for (std::size_t k = 0; k < c.outputs.size(); ++k)
    for (std::size_t i = 0; i < c.outputs[k].cells.after.size(); ++i)
      known[l.output_at[k] + i] = true;
  compare_untouched(label, "outputs", entry.outputs, l.outputs, known, diffs);

  if (l.status != c.status_after)
    diffs.push_back({label, "status", std::to_string(c.status_after), std::to_string(l.status)});

  compare_cells(label, "workspace", c.workspace, l.workspace, 0, diffs);
  // Recorded workspace cells start at the first slot, so the marks cover the beginning and the
  // markers after them are checked for being unchanged.
  known.assign(l.workspace.size(), false);
  for (std::size_t i = 0; i < c.workspace.after.size(); ++i) known[i] = true;
  compare_untouched(label, "workspace", entry.workspace, l.workspace, known, diffs);

  known.assign(l.derivatives.size(), false);
  for (std::size_t i = 0; i < c.derivatives.after.size(); ++i) {
    // Recorded derivative cells can lie anywhere in the matrix, so each is looked up by its
    // element number and compare_cells, which takes a run, does not serve here.
    const auto at = static_cast<std::size_t>(c.derivative_element(i));
    known[at] = true;
    const std::uint64_t got = trace::Bits(l.derivatives[at]);
    if (got != c.derivatives.after[i])
      diffs.push_back({label, "derivatives element " + std::to_string(at + 1),
                       value_text(c.derivatives.after[i]), value_text(got)});
  }
  compare_untouched(label, "derivatives", entry.derivatives, l.derivatives, known, diffs);

  const std::vector<EventRecord>& got = r.printer().events;
  // Going to the longer of the two lists makes a missing or an extra event count as a difference.
  const std::size_t n = std::max(got.size(), c.events.size());
  for (std::size_t i = 0; i < n; ++i) {
    const bool same = i < got.size() && i < c.events.size() && got[i].kind == c.events[i].kind &&
                      got[i].line == c.events[i].line && got[i].code == c.events[i].code;
    if (same) continue;
    diffs.push_back({label, "message event " + std::to_string(i + 1),
                     i < c.events.size() ? event_text(c.events[i]) : "none",
                     i < got.size() ? event_text(got[i]) : "none"});
    // Only the first differing event is reported, since one event too many or too few shifts all
    // those after it.
    break;
  }
  // The requests a handler answered (the refused ones show in the messages).
  std::vector<std::int32_t> answered;
  // Refused requests are left out because they do not reach the options handler and so cannot
  // appear in `asked`.
  for (const trace::RequestRecord& q : c.requests)
    if (!q.refused) answered.push_back(q.code);
  const std::vector<std::int32_t>& asked = r.asked();
  const std::size_t m = std::max(asked.size(), answered.size());
  for (std::size_t i = 0; i < m; ++i) {
    if (i < asked.size() && i < answered.size() && asked[i] == answered[i]) continue;
    diffs.push_back({label, "answered request " + std::to_string(i + 1),
                     i < answered.size() ? "code " + std::to_string(answered[i]) : "none",
                     i < asked.size() ? "code " + std::to_string(asked[i]) : "none"});
    // Stops at the first difference for the same reason as the events do.
    break;
  }
  return diffs;
}

// The derivative elements of a call against central differences of call type 0 at its recorded
// point, with the step and tolerance of `su55 check`.
std::vector<Difference> check_call(Replayer& r, const CallRecord& c) {
  std::vector<Difference> diffs;
  const ProcedureSpec* spec = su55::catalogue::find(c.procedure);
  if (spec == nullptr || c.derivatives.after.empty() || c.shape == trace::DerivativeShape::kNone)
    return diffs;
  constexpr double kRelativeStep = 1e-6, kTolerance = 1e-6, kOneSidedTolerance = 1e-4;
  const std::string label = call_label(c);
  std::vector<Difference> ignored;
  // A trial layout, made only to learn whether the record can be laid out.
  r.layout(c, *spec, ignored);
  if (!ignored.empty()) return diffs;  // not replayable: replay has said so
  // Calls the procedure at the given point with call type 0 and returns its output values in one
  // run, with its status. It works on a copy, as the call type is replaced.
  auto values_at = [&](const CallRecord& point) {
    CallRecord v = point;
    // Without the flag layout would ignore the call type in the record.
    v.flags |= trace::kFlagCallType;
    v.call_type = trace::Bits(0.0);
    Layout l = r.layout(v, *spec, ignored);
    r.printer().expect(&v.events);
    r.expect(v);
    r.call(r.procedure(*spec), l);
    std::vector<double> f;
    for (std::size_t k = 0; k < v.outputs.size(); ++k)
      for (std::size_t i = 0; i < std::max<std::size_t>(v.outputs[k].cells.before.size(), 1); ++i)
        f.push_back(l.outputs[l.output_at[k] + i]);
    return std::make_pair(f, l.status);
  };
  // The values at the recorded point itself, needed for the one-sided differences further down.
  const auto [f0, status0] = values_at(c);
  const std::int64_t rows = c.derivative_rows;
  std::size_t column = 0;
  for (std::size_t k = 0; k < c.inputs.size(); ++k) {
    const ArgumentSpec& a = spec->inputs[k];
    // A text takes a single column however many values hold its characters, and it has no
    // derivative to check.
    if (a.kind == su55::catalogue::ValueKind::kText) {
      ++column;
      continue;
    }
    for (std::size_t e = 0; e < c.inputs[k].values.size(); ++e, ++column) {
      const double x = trace::Real(c.inputs[k].values[e]);
      // The step grows with the size of the input: 1e-6 for values up to 1 in size, 0.002 for
      // 2000.
      const double h = kRelativeStep * std::max(1.0, std::fabs(x));
      CallRecord up = c, down = c;
      up.inputs[k].values[e] = trace::Bits(x + h);
      down.inputs[k].values[e] = trace::Bits(x - h);
      const std::vector<double> fu = values_at(up).first, fd = values_at(down).first;
      for (std::size_t i = 0; i < f0.size(); ++i) {
        // The matrix is stored column by column and elements count from 0: with 3 rows, column 2
        // and output value 1 give 2 * 3 + 1 = 7.
        const std::int64_t element =
            static_cast<std::int64_t>(column) * rows + static_cast<std::int64_t>(i);
        std::optional<double> d;
        // Elements that the record does not hold leave `d` empty and are passed over.
        for (std::size_t j = 0; j < c.derivatives.after.size(); ++j)
          if (c.derivative_element(j) == element) d = trace::Real(c.derivatives.after[j]);
        if (!d) continue;
        using P = su55::catalogue::DerivativePattern;
        const std::string cell = "d output " + std::to_string(i + 1) + " / d " +
                                 std::string(a.name) + "[" + std::to_string(e + 1) + "]";
        // Under this pattern the inputs before the last one are the table's, and their columns are
        // expected to be zero.
        const bool table_column =
            spec->derivatives == P::kZeroTableColumns && k + 1 < c.inputs.size();
        // Here a recorded value other than exact zero is a difference, and no central difference
        // is consulted.
        if (spec->derivatives == P::kZeroMatrix || table_column ||
            (spec->derivatives == P::kZeroTableColumns && c.status_after == 2)) {
          if (*d != 0) diffs.push_back({label, cell, format_short(*d, 8), "0 by design"});
          continue;
        }
        // Under this pattern, a point where call type 0 itself ends with status 4 gives no values
        // to compare the derivative with.
        if (spec->derivatives == P::kFormulaAtErrors && status0 == 4) continue;
        // Under this pattern the second and third inputs are the limits of the first. With limits
        // 0 and 10 and a first input of 12, the recorded derivative is not held against the local
        // slope.
        if (spec->derivatives == P::kChordWhenLimited && k == 0) {
          const double lo = trace::Real(c.inputs[1].values[0]);
          const double hi = trace::Real(c.inputs[2].values[0]);
          if (lo > x || x > hi) continue;
        }
        const double central = (fu[i] - fd[i]) / (2 * h);
        // An output that is NaN or infinite on either side leaves no slope to compare with.
        if (!std::isfinite(central)) continue;
        // The tolerance is relative for slopes above 1 in size and absolute below: a slope of 500
        // allows 5e-4, a slope of 0.01 allows 1e-6.
        const double scale = std::max(1.0, std::fabs(central));
        if (std::fabs(*d - central) <= kTolerance * scale) continue;
        // At a kink the central difference is the slope of neither side. For |x| at 0 the forward
        // slope is 1, the backward -1 and the central 0, so a recorded 1 is accepted: it matches
        // one side, and the sides differ by more than the tolerance.
        const double forward = (fu[i] - f0[i]) / h, backward = (f0[i] - fd[i]) / h;
        const bool one_sided = std::fabs(*d - forward) <= kOneSidedTolerance * scale ||
                               std::fabs(*d - backward) <= kOneSidedTolerance * scale;
        if (one_sided && std::fabs(forward - backward) > kTolerance * scale) continue;
        diffs.push_back({label, cell + " against central difference", format_short(*d, 8),
                         format_short(central, 8)});
      }
    }
  }
  return diffs;
}

// Goes through the entries in trace order with a single Replayer, so that a binding is in force
// for the calls recorded after it. The report is returned in `out`, and a difference of either
// kind makes the result kExitCheckFailed.
int run_replay(const TraceVerbs& v, std::string& out) {
  const Trace t = read_or_throw(v.replay_file);
  Replayer r(v.library);
  std::vector<Difference> diffs, check_diffs;
  std::size_t calls = 0, differing = 0, checked = 0;
  for (const trace::Entry& entry : t.entries) {
    if (const auto* b = std::get_if<trace::BindingRecord>(&entry)) {
      // Only KVInitialize calls are repeated; records of the other binding functions are passed
      // over.
      if (b->function != trace::BindingFunction::kInitialize) continue;
      const std::int32_t got = r.initialize(*b);
      if (got != b->result) {
        ++differing;
        diffs.push_back({"record " + std::to_string(b->record) + " KVInitialize", "result",
                         std::to_string(b->result), std::to_string(got)});
      }
      continue;
    }
    const CallRecord& c = std::get<CallRecord>(entry);
    ++calls;
    std::vector<Difference> d = replay_call(r, c);
    // Counts a call once, however many of its cells differ.
    if (!d.empty()) ++differing;
    diffs.insert(diffs.end(), d.begin(), d.end());
    // Calls without recorded derivative cells are not counted as checked.
    if (v.check && !c.derivatives.after.empty()) {
      ++checked;
      std::vector<Difference> e = check_call(r, c);
      check_diffs.insert(check_diffs.end(), e.begin(), e.end());
    }
  }
  std::ostringstream o;
  if (t.damage) o << "trace damaged: " << *t.damage << "; the records before it were replayed\n";
  o << "replayed " << calls << " calls of " << v.replay_file << " against " << r.path_text() << ": "
    << (differing == 0 ? "all agree bit for bit" : std::to_string(differing) + " differ") << "\n";
  std::size_t listed = 0;
  for (const Difference& d : diffs) {
    // Prints the first 20 and then the number left over: with 25 differences the last line says 5
    // more.
    if (listed++ == kListedDifferences) {
      o << "  ... " << diffs.size() - kListedDifferences << " more differences\n";
      break;
    }
    o << "  " << d.call << ": " << d.cell << ": recorded " << d.recorded << ", replayed "
      << d.replayed << "\n";
  }
  if (v.check) {
    o << "derivatives of " << checked << " calls against central differences: "
      << (check_diffs.empty() ? "all agree" : std::to_string(check_diffs.size()) + " differ")
      << "\n";
    listed = 0;
    for (const Difference& d : check_diffs) {
      if (listed++ == kListedDifferences) break;
      o << "  " << d.call << ": " << d.cell << ": recorded " << d.recorded << ", central "
        << d.replayed << "\n";
    }
  }
  out = o.str();
  return diffs.empty() && check_diffs.empty() ? kExitSuccess : kExitCheckFailed;
}

// ---- trace stats and trace show.

Json reals(const std::vector<std::uint64_t>& bits) {
  Json v = Json::array();
  for (std::uint64_t b : bits) v.push_back(json_real(trace::Real(b)));
  return v;
}

// The reverse of json_real: "inf" and "-inf" become infinities, and anything else that is not a
// number becomes NaN.
double number(const Json& j) {
  if (j.is_number()) return j.get<double>();
  const std::string t = j.is_string() ? j.get<std::string>() : "nan";
  return t == "inf" ? INFINITY : t == "-inf" ? -INFINITY : NAN;
}

// An input that was not read becomes null, which show_call prints as "(not read)". An argument the
// catalogue does not know is given as plain numbers.
Json input_json(const ArgumentSpec* a, const trace::InputRecord& in) {
  if (in.mode == trace::InputMode::kNotRead) return nullptr;
  if (a != nullptr && a->kind == su55::catalogue::ValueKind::kText) {
    // Each value holds 8 characters, the first in its lowest byte, so 2 values make a text of 16.
    // Shifting the bits gives the same order on any machine.
    std::string text(in.values.size() * 8, ' ');
    for (std::size_t i = 0; i < in.values.size(); ++i)
      for (int b = 0; b < 8; ++b) text[i * 8 + b] = static_cast<char>(in.values[i] >> (8 * b));
    return text;
  }
  const Json v = reals(in.values);
  // A scalar is given as a bare value and not as a list of one.
  if (a != nullptr && a->kind == su55::catalogue::ValueKind::kScalar && v.size() == 1) return v[0];
  return v;
}

std::string value_list(const Json& j) {
  if (j.is_null()) return "-";
  if (j.is_string()) return "\"" + j.get<std::string>() + "\"";
  if (!j.is_array()) return format_exact(number(j));
  std::string s;
  // Elements go through number() because json_real stores the non-finite ones as texts.
  for (const auto& x : j) s += (s.empty() ? "" : ",") + format_exact(number(x));
  return s;
}

// The one description of a call that all three forms of `trace show` start from. The table and CSV
// forms read it back by key, so a renamed key must be changed there as well.
Json call_json(const CallRecord& c) {
  const ProcedureSpec* spec = su55::catalogue::find(c.procedure);
  Json j;
  j["record"] = c.record;
  j["call"] = c.order;
  j["thread"] = c.thread;
  j["procedure"] = c.procedure;
  j["call_type"] =
      (c.flags & trace::kFlagCallType) ? json_real(c.call_type_value()) : Json(nullptr);
  Json inputs = Json::array();
  for (std::size_t k = 0; k < c.inputs.size(); ++k) {
    // Null when the catalogue lacks the procedure or has fewer arguments than the record. The
    // argument is then named by its position, so such a call can still be shown.
    const ArgumentSpec* a = spec && k < spec->inputs.size() ? &spec->inputs[k] : nullptr;
    Json in;
    in["name"] = a ? std::string(a->name) : "input " + std::to_string(k + 1);
    in["offset"] = c.inputs[k].offset;
    in["value"] = input_json(a, c.inputs[k]);
    if (c.inputs[k].mode == trace::InputMode::kTable) in["table"] = c.inputs[k].table;
    inputs.push_back(in);
  }
  j["inputs"] = inputs;
  Json outputs = Json::array();
  for (std::size_t k = 0; k < c.outputs.size(); ++k) {
    const ArgumentSpec* a = spec && k < spec->outputs.size() ? &spec->outputs[k] : nullptr;
    Json o;
    o["name"] = a ? std::string(a->name) : "output " + std::to_string(k + 1);
    o["offset"] = c.outputs[k].offset;
    o["before"] = reals(c.outputs[k].cells.before);
    o["value"] = reals(c.outputs[k].cells.after);
    outputs.push_back(o);
  }
  j["outputs"] = outputs;
  j["status_before"] = c.status_before;
  j["status"] = c.status_after;
  // The workspace keys are left out when nothing was recorded; show_call asks for them with
  // contains().
  if (!c.workspace.after.empty()) {
    j["workspace_before"] = reals(c.workspace.before);
    j["workspace"] = reals(c.workspace.after);
  }
  if (c.shape != trace::DerivativeShape::kNone) {
    j["derivative_rows"] = c.derivative_rows;
    j["derivative_columns"] = c.derivative_columns;
    Json d = Json::array();
    for (std::size_t i = 0; i < c.derivatives.after.size(); ++i) {
      const std::int64_t element = c.derivative_element(i);
      // At least 1, since it is a divisor below. Elements count from 0 and the printed rows and
      // columns from 1: with 3 rows, element 7 is row 2, column 3.
      const std::int64_t rows = std::max<std::int64_t>(c.derivative_rows, 1);
      Json e;
      e["row"] = element % rows + 1;
      e["column"] = element / rows + 1;
      e["value"] = json_real(trace::Real(c.derivatives.after[i]));
      d.push_back(e);
    }
    j["derivatives"] = d;
  }
  Json messages = Json::array();
  Json lines = Json::array();
  // Lines gather until a message end closes them with its code. A recorded throw adds nothing
  // here.
  for (const EventRecord& e : c.events) {
    if (e.kind == EventKind::kLine) {
      lines.push_back(e.line);
    } else if (e.kind == EventKind::kEnd) {
      messages.push_back(Json{{"lines", lines}, {"code", e.code}});
      lines = Json::array();
    }
  }
  // Lines after the last message end form a message without a code, which render_messages marks as
  // "open".
  if (!lines.empty()) messages.push_back(Json{{"lines", lines}, {"code", nullptr}});
  j["messages"] = messages;
  Json requests = Json::array();
  for (const trace::RequestRecord& r : c.requests)
    requests.push_back(Json{{"code", r.code},
                            {"kind", r.kind},
                            {"integer", r.integer},
                            {"real", json_real(trace::Real(r.real_after))}});
  j["requests"] = requests;
  j["options_handler"] = (c.flags & trace::kFlagOptionsBound) != 0;
  return j;
}

// Quotes a field only when it holds a comma, a quote or a line feed, and doubles the quotes inside
// it, so that a reader can tell them from the closing one.
std::string csv_field(std::string s) {
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char ch : s) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return q + "\"";
}

// One call as `su55 call` reports one: inputs, outputs, status, derivatives, messages, requests.
std::string show_call(const CallRecord& c) {
  const Json j = call_json(c);
  std::ostringstream o;
  o << call_label(c) << ", call type " << truncated_call_type(c) << "\n";
  TextTable inputs({"name", "offset", "value"});
  for (const auto& in : j["inputs"])
    inputs.add({in["name"].get<std::string>(), std::to_string(in["offset"].get<std::int64_t>()),
                in["value"].is_null() ? "(not read)" : value_list(in["value"])});
  if (!inputs.empty()) o << "inputs\n" << inputs.render(2);
  TextTable outputs({"name", "offset", "before", "value"});
  // Outputs for which no cells were recorded are left out of the table.
  for (const auto& out : j["outputs"])
    if (!out["value"].empty())
      outputs.add({out["name"].get<std::string>(),
                   std::to_string(out["offset"].get<std::int64_t>()), value_list(out["before"]),
                   value_list(out["value"])});
  if (!outputs.empty()) o << "outputs\n" << outputs.render(2);
  o << "status: " << c.status_after;
  if (c.status_after == c.status_before) o << " (as on entry)";
  o << "\n";
  if (j.contains("workspace"))
    o << "workspace: " << value_list(j["workspace_before"]) << " -> " << value_list(j["workspace"])
      << "\n";
  if (j.contains("derivatives") && !j["derivatives"].empty()) {
    TextTable d({"row", "column", "value"});
    for (const auto& x : j["derivatives"])
      d.add({std::to_string(x["row"].get<std::int64_t>()),
             std::to_string(x["column"].get<std::int64_t>()), format_exact(number(x["value"]))});
    o << "derivatives (" << c.derivative_rows << " x " << c.derivative_columns << ")\n"
      << d.render(2, true);
  }
  // Turned back into Message objects so that render_messages lays them out.
  std::vector<Message> messages;
  for (const auto& m : j["messages"]) {
    Message message;
    for (const auto& line : m["lines"]) message.lines.push_back(line.get<std::string>());
    if (!m["code"].is_null()) message.code = m["code"].get<std::int32_t>();
    messages.push_back(std::move(message));
  }
  if (messages.empty())
    o << "messages: none\n";
  else
    o << "messages (code | line)\n" << render_messages(messages, 2);
  if (j["requests"].empty()) {
    o << "requests: none\n";
  } else {
    TextTable r({"code", "kind", "integer", "real"});
    for (const auto& x : j["requests"])
      r.add({std::to_string(x["code"].get<int>()), std::to_string(x["kind"].get<std::int64_t>()),
             std::to_string(x["integer"].get<std::int64_t>()), format_exact(number(x["real"]))});
    o << "requests" << ((c.flags & trace::kFlagOptionsBound) ? "" : " (no options handler bound)")
      << "\n"
      << r.render(2, true);
  }
  o << "\n";
  return o.str();
}

// Writes the trace in one of three forms. When both --json and --csv are given, JSON is written.
int run_show(const TraceVerbs& v, std::string& out) {
  const Trace t = read_or_throw(v.show_file);
  std::ostringstream o;
  if (v.show_json) {
    Json doc;
    doc["format_version"] = t.version;
    doc["platform"] = t.platform == trace::Platform::kWindows ? "windows" : "linux";
    doc["library_version"] = t.library_version;
    Json calls = Json::array(), bindings = Json::array();
    for (const trace::Entry& e : t.entries) {
      if (const auto* c = std::get_if<CallRecord>(&e)) {
        calls.push_back(call_json(*c));
      } else {
        const auto& b = std::get<trace::BindingRecord>(e);
        // Indexed by the numeric value of the binding function, so the order must follow the
        // enumerators; the empty name fills place 0.
        static const char* const names[] = {"", "KVInitialize", "GetDLLInitializationData",
                                            "RegisterDummyOptionsHandler"};
        bindings.push_back(Json{{"record", b.record},
                                {"call", b.order},
                                {"thread", b.thread},
                                {"function", names[static_cast<int>(b.function)]},
                                {"kind", b.kind},
                                {"result", b.result}});
      }
    }
    doc["calls"] = calls;
    doc["bindings"] = bindings;
    doc["damage"] = t.damage ? Json(*t.damage) : Json(nullptr);
    o << json_text(doc, 2) << "\n";
  } else if (v.show_csv) {
    o << "record,call,thread,procedure,call_type,inputs,outputs,status,derivatives,messages,"
         "requests\n";
    for (const trace::Entry& e : t.entries) {
      const auto* c = std::get_if<CallRecord>(&e);
      // Rows are for calls only, so binding records are passed over.
      if (c == nullptr) continue;
      const Json j = call_json(*c);
      std::string ins, outs, ders, msgs, reqs;
      for (const auto& in : j["inputs"]) ins += (ins.empty() ? "" : " ") + value_list(in["value"]);
      for (const auto& out : j["outputs"])
        outs += (outs.empty() ? "" : " ") + value_list(out["value"]);
      if (j.contains("derivatives"))
        for (const auto& d : j["derivatives"])
          ders += (ders.empty() ? "" : " ") + format_exact(number(d["value"]));
      // The lines of all messages are joined into one field, without their codes.
      for (const auto& m : j["messages"])
        for (const auto& line : m["lines"])
          msgs += (msgs.empty() ? "" : " | ") + line.get<std::string>();
      // A request is written as code=kind:real, so code 12 answered with kind 2 and 0.5 reads
      // 12=2:0.5.
      for (const auto& r : j["requests"])
        reqs += (reqs.empty() ? "" : " ") + std::to_string(r["code"].get<int>()) + "=" +
                std::to_string(r["kind"].get<std::int64_t>()) + ":" +
                format_exact(number(r["real"]));
      o << c->record << "," << c->order << "," << c->thread << "," << c->procedure << ","
        << truncated_call_type(*c) << "," << csv_field(ins) << "," << csv_field(outs) << ","
        << c->status_after << "," << csv_field(ders) << "," << csv_field(msgs) << ","
        << csv_field(reqs) << "\n";
    }
  } else {
    for (const trace::Entry& e : t.entries) {
      if (const auto* b = std::get_if<trace::BindingRecord>(&e)) {
        static const char* const names[] = {"", "KVInitialize", "GetDLLInitializationData",
                                            "RegisterDummyOptionsHandler"};
        o << "record " << b->record << " (call " << b->order << ", thread " << b->thread << ") "
          << names[static_cast<int>(b->function)] << ": result " << b->result << "\n";
        continue;
      }
      const CallRecord& c = std::get<CallRecord>(e);
      o << show_call(c);
    }
    if (t.damage) o << "trace damaged: " << *t.damage << "\n";
  }
  out = o.str();
  return kExitSuccess;
}

// Starts with the minimum above the maximum, so `min <= max` holds only once a finite value has
// been seen. The reports use that test to tell an empty range.
struct Range {
  double min = INFINITY, max = -INFINITY;
  std::size_t non_finite = 0, outside = 0;
};

// Gathers the figures in one pass over the trace, grouped by procedure name, and then writes them
// as JSON or as text.
int run_stats(const TraceVerbs& v, std::string& out) {
  const Trace t = read_or_throw(v.file);
  struct Stats {
    std::size_t calls = 0, messages = 0, requests = 0, bytes = 0, non_finite_outputs = 0;
    std::map<std::string, std::size_t> call_types, statuses;
    std::map<std::int32_t, std::size_t> codes;
    std::vector<Range> inputs;
  };
  std::map<std::string, Stats> by;
  std::size_t bindings = 0;
  for (const trace::Entry& e : t.entries) {
    const auto* c = std::get_if<CallRecord>(&e);
    if (c == nullptr) {
      ++bindings;
      continue;
    }
    Stats& s = by[c->procedure];
    const ProcedureSpec* spec = su55::catalogue::find(c->procedure);
    ++s.calls;
    s.bytes += c->frame_bytes;
    ++s.call_types[truncated_call_type(*c)];
    ++s.statuses[std::to_string(c->status_after)];
    s.requests += c->requests.size();
    for (const EventRecord& ev : c->events)
      if (ev.kind == EventKind::kEnd) {
        ++s.messages;
        ++s.codes[ev.code];
      }
    // Grows to the largest number of inputs seen for this procedure and keeps the ranges gathered
    // so far.
    s.inputs.resize(std::max(s.inputs.size(), c->inputs.size()));
    for (std::size_t k = 0; k < c->inputs.size(); ++k) {
      const ArgumentSpec* a = spec && k < spec->inputs.size() ? &spec->inputs[k] : nullptr;
      // The values of a text are packed characters, and reading them as numbers would spoil the
      // range.
      if (a && a->kind == su55::catalogue::ValueKind::kText) continue;
      for (std::uint64_t b : c->inputs[k].values) {
        const double x = trace::Real(b);
        Range& r = s.inputs[k];
        // Counted apart so that the minimum and maximum stay finite; these values are not tested
        // against the intended range either.
        if (!std::isfinite(x)) {
          ++r.non_finite;
          continue;
        }
        r.min = std::min(r.min, x);
        r.max = std::max(r.max, x);
        if (a && a->range) {
          const auto& g = *a->range;
          // `exclusive` applies to both ends: with a minimum of 0, a value of exactly 0 is outside
          // when it is set and inside when it is not.
          const bool low = g.min && (g.exclusive ? x <= *g.min : x < *g.min);
          const bool high = g.max && (g.exclusive ? x >= *g.max : x > *g.max);
          if (low || high) ++r.outside;
        }
      }
    }
    // Counts single values, so one call can add several.
    for (const auto& o : c->outputs)
      for (std::uint64_t b : o.cells.after)
        if (!std::isfinite(trace::Real(b))) ++s.non_finite_outputs;
  }
  std::ostringstream o;
  if (v.json) {
    Json doc;
    doc["bytes"] = t.bytes;
    doc["tables"] = t.tables;
    doc["table_bytes"] = t.table_bytes;
    doc["bindings"] = bindings;
    doc["damage"] = t.damage ? Json(*t.damage) : Json(nullptr);
    Json procs = Json::object();
    for (const auto& [name, s] : by) {
      Json p;
      p["calls"] = s.calls;
      p["call_types"] = s.call_types;
      p["statuses"] = s.statuses;
      p["messages"] = s.messages;
      p["requests"] = s.requests;
      // `s.calls` is at least 1, because an entry in `by` is made only when a call is met.
      p["bytes_per_call"] = static_cast<double>(s.bytes) / static_cast<double>(s.calls);
      p["non_finite_outputs"] = s.non_finite_outputs;
      Json ins = Json::array();
      const ProcedureSpec* spec = su55::catalogue::find(name);
      for (std::size_t k = 0; k < s.inputs.size(); ++k) {
        const Range& r = s.inputs[k];
        Json in;
        in["name"] = spec && k < spec->inputs.size() ? std::string(spec->inputs[k].name) : "";
        // An input without a finite value has no minimum or maximum, and null takes their place.
        in["min"] = r.min <= r.max ? Json(r.min) : Json(nullptr);
        in["max"] = r.min <= r.max ? Json(r.max) : Json(nullptr);
        in["non_finite"] = r.non_finite;
        in["outside_intended_range"] = r.outside;
        ins.push_back(in);
      }
      p["inputs"] = ins;
      procs[name] = p;
    }
    doc["procedures"] = procs;
    o << json_text(doc, 2) << "\n";
  } else {
    std::size_t calls = 0;
    for (const auto& [name, s] : by) calls += s.calls;
    o << v.file << ": " << calls << " calls, " << bindings << " binding calls, " << t.bytes
      << " bytes (" << t.tables << " tables, " << t.table_bytes << " bytes)";
    // Left out for a trace without calls, where the average would divide by zero.
    if (calls > 0) o << ", " << t.frames_bytes_calls / calls << " bytes per call record";
    o << "\n";
    if (t.damage) o << "trace damaged: " << *t.damage << "\n";
    for (const auto& [name, s] : by) {
      o << name << ": " << s.calls << " calls; call types";
      for (const auto& [k, n] : s.call_types) o << " " << k << " x" << n;
      o << "; status";
      for (const auto& [k, n] : s.statuses) o << " " << k << " x" << n;
      o << "; " << s.messages << " messages";
      for (const auto& [k, n] : s.codes) o << " (code " << k << " x" << n << ")";
      o << "; " << s.requests << " requests; " << s.bytes / s.calls << " bytes per call";
      if (s.non_finite_outputs) o << "; " << s.non_finite_outputs << " non-finite outputs";
      o << "\n";
      const ProcedureSpec* spec = su55::catalogue::find(name);
      for (std::size_t k = 0; k < s.inputs.size(); ++k) {
        const Range& r = s.inputs[k];
        // Leaves out inputs for which nothing was counted, such as texts and inputs that were not
        // read.
        if (!(r.min <= r.max) && r.non_finite == 0) continue;
        const ArgumentSpec* a = spec && k < spec->inputs.size() ? &spec->inputs[k] : nullptr;
        o << "  " << (a ? std::string(a->name) : "input " + std::to_string(k + 1)) << ": "
          << (r.min <= r.max ? format_short(r.min) + " to " + format_short(r.max) : "-");
        if (a && a->range) {
          const auto& g = *a->range;
          const char* const low = g.exclusive ? "> " : ">= ";
          const char* const high = g.exclusive ? "< " : "<= ";
          o << " (intended";
          if (g.min) o << " " << low << format_short(*g.min);
          if (g.max) o << " " << high << format_short(*g.max);
          o << ", " << r.outside << " outside)";
        }
        if (r.non_finite) o << ", " << r.non_finite << " non-finite";
        o << "\n";
      }
    }
  }
  out = o.str();
  return kExitSuccess;
}

}  // namespace

// Declares the subcommands and ties their options to the fields of `v`. CLI11 writes to those
// fields while parsing, so `v` must outlive the parse.
void add_trace_verbs(CLI::App& app, TraceVerbs& v) {
  v.trace = app.add_subcommand("trace", "read a trace written by the tracing library");
  // `trace` needs exactly one of its own subcommands.
  v.trace->require_subcommand(1);
  v.stats = v.trace->add_subcommand(
      "stats", "per procedure: calls, call types, statuses, messages, input ranges");
  v.stats->add_option("trace", v.file, "the trace file")->required();
  v.stats->add_flag("--json", v.json, "machine-readable output");
  v.show = v.trace->add_subcommand("show",
                                   "every recorded call: inputs, outputs, status, "
                                   "derivatives, messages and requests");
  v.show->add_option("trace", v.show_file, "the trace file")->required();
  v.show->add_flag("--json", v.show_json, "machine-readable output");
  v.show->add_flag("--csv", v.show_csv, "one CSV row per call");
  v.replay = app.add_subcommand(
      "replay",
      "call every recorded call again from its recorded state and compare bit for bit (exit 0 "
      "all agree, 1 a call differs, 2 unreadable trace)");
  v.replay->add_option("trace", v.replay_file, "the trace file")->required();
  v.replay->add_option("--library", v.library,
                       "the shared library to replay against (default: $SU55_LIBRARY, else the "
                       "one beside this command)");
  v.replay->add_flag("--check", v.check,
                     "also compare each recorded derivative with central differences at its "
                     "recorded point");
  // Lets leftover arguments through the parse, so that run_trace_verbs can refuse those of `stats`
  // and `show` with a message of its own.
  for (CLI::App* a : {v.trace, v.stats, v.show, v.replay}) a->allow_extras();
}

// To be called after the parse, as it picks the command by which subcommand was parsed. Leftover
// arguments are refused before a trace is opened, and kExitUsage is returned when none of the
// three was given.
int run_trace_verbs(const TraceVerbs& v, std::string& out) {
  for (const CLI::App* a : {v.stats, v.show})
    if (a->parsed() && !a->remaining().empty())
      throw InputError("unexpected argument '" + a->remaining().front() + "' for su55 trace " +
                       a->get_name() + " (see su55 trace " + a->get_name() + " --help)");
  if (v.replay->parsed()) return run_replay(v, out);
  if (v.stats->parsed()) return run_stats(v, out);
  if (v.show->parsed()) return run_show(v, out);
  return kExitUsage;
}

}  // namespace su55::tool
