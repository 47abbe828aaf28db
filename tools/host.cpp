/*
 * Loads a shared library, binds recording print and options handlers into it, and calls its
 * exported procedures as a simulation host would. A Library owns the loaded file and both
 * handlers, and every Instance made from it shares those handlers. An Instance lays out its
 * argument arrays for given input lengths, copies its lasting workspace and output variables into
 * them, makes the call and copies back what the procedure wrote. Writes are detected by filling
 * arrays with one marker NaN and comparing bits afterwards. A caller either uses the full call,
 * which checks and reports everything, or prepares once, writes the inputs and repeats the bare
 * call.
 */
#include "host.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "errors.h"

namespace su55::tool {
namespace {

// What an element of the derivative matrix holds until the procedure writes it: a NaN with a
// payload of its own, told apart from any value a procedure computes by its bits.
constexpr std::uint64_t kUnwrittenBits = 0x7FF8'0000'5355'3535ULL;
// What `status` holds on entry to every call; no procedure sets it.
constexpr std::int64_t kStatusOnEntry = 0;

// Guards the cast in Request: converting a double outside the range of int32 is undefined
// behaviour. 3.0 passes; 2.5, 2147483648.0, NaN and the infinities do not.
bool whole_int32(double value) {
  return std::isfinite(value) && value == std::trunc(value) &&
         value >= std::numeric_limits<std::int32_t>::min() &&
         value <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

// Lines collect in open_ until EndMessage closes them into one message. A null line is kept as an
// empty one, so the line count still matches the calls.
std::int32_t RecordingPrintHandler::PrintLine(const char* line) {
  open_.emplace_back(line != nullptr ? line : "");
  return 0;
}

std::int32_t RecordingPrintHandler::EndMessage(std::int32_t code) {
  done_.push_back(Message{std::move(open_), code});
  // A moved-from vector is valid but its contents are unspecified, so it is cleared before the
  // next message's lines arrive.
  open_.clear();
  return 0;
}

void RecordingPrintHandler::discard() {
  done_.clear();
  open_.clear();
}

// Finished messages come first, in order of arrival. Lines whose EndMessage has not come form a
// last message with no code, and an EndMessage after this starts from an empty list of lines.
std::vector<Message> RecordingPrintHandler::take() {
  std::vector<Message> messages = std::move(done_);
  done_.clear();
  if (!open_.empty()) {
    messages.push_back(Message{std::move(open_), std::nullopt});
    open_.clear();
  }
  return messages;
}

// Splits at the first '=' and then at the first ':' after it, so "7=1:2.5" yields the parts "7",
// "1" and "2.5". Without a colon the value stays unset, and Request then returns the kind without
// touching either result cell.
std::pair<int, Answer> parse_answer(std::string_view text) {
  const std::string what = "answer '" + std::string(text) + "'";
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos)
    throw InputError(what + " is not of the form CODE=KIND:VALUE, CODE=KIND or CODE=refuse");
  const int code = parse_code(text.substr(0, equals), what + ": request code");
  const std::string_view rest = text.substr(equals + 1);
  Answer answer;
  if (rest == "refuse") {
    answer.kind = kNoAnswer;
    return {code, answer};
  }
  const std::size_t colon = rest.find(':');
  // With no colon, `colon` is npos and substr takes the whole rest as the kind.
  answer.kind = parse_code(rest.substr(0, colon), what + ": result kind");
  if (colon != std::string_view::npos) answer.value = parse_real(rest.substr(colon + 1), what);
  return {code, answer};
}

using catalogue::RequestCode;
constexpr std::int32_t request_code(RequestCode code) {
  return static_cast<std::int32_t>(code);
}

std::int32_t HostOptionsHandler::Request(std::int32_t code, std::int32_t* int_result,
                                         double* real_result, const char** /*text_result*/) {
  Answer answer;
  // Overrides are looked up first, so they can replace or refuse even the built-in answers such as
  // the current time.
  if (const auto found = state.overrides.find(code); found != state.overrides.end()) {
    answer = found->second;
  } else if (code == request_code(RequestCode::kCurrentTime)) {
    answer = {kRealAnswer, state.time};
  } else if (code == request_code(RequestCode::kCommunicationInterval)) {
    answer = {kRealAnswer, state.step};
  } else if (code == request_code(RequestCode::kRunMode)) {
    answer = {kIntegerAnswer, state.run_mode};
  } else if (code == request_code(RequestCode::kReset)) {
    answer = {kIntegerAnswer, state.reset};
  } else {
    answer = {kNoAnswer, std::nullopt};
  }
  // The record starts with both cells unset and gains only what is really written below, so it
  // shows exactly what the library was given.
  RequestRecord record{code, answer.kind, std::nullopt, std::nullopt};
  if (answer.value) {
    *real_result = *answer.value;
    record.real = *answer.value;
    // The integer cell is filled according to the value, not the kind: 4.0 goes to both cells,
    // while 2.5 goes to the real cell only and leaves the integer cell as the caller had it.
    if (whole_int32(*answer.value)) {
      *int_result = static_cast<std::int32_t>(*answer.value);
      record.integer = *int_result;
    }
  }
  // With recording off the answers are the same, but the list does not grow during a long run.
  if (recording) records_.push_back(record);
  return answer.kind;
}

std::vector<RequestRecord> HostOptionsHandler::take() {
  std::vector<RequestRecord> records = std::move(records_);
  records_.clear();
  return records;
}

bool DerivativeMatrix::any_written() const {
  for (const auto& e : elements)
    if (e) return true;
  return false;
}

namespace {

// Where the command looks for the library when --library names none, in order. The search
// below and the help text of --library both walk this list.
enum class SearchStep {
  kEnvironment,    // the file SU55_LIBRARY names; when it is set, the search ends there
  kBesideCommand,  // the library's file name in the command's folder, as in a build folder
  kInstallation,   // the library folder of the installation the command belongs to
};
constexpr SearchStep kLibrarySearch[] = {SearchStep::kEnvironment, SearchStep::kBesideCommand,
                                         SearchStep::kInstallation};

// The installed library's path from the command's folder: installed, the command lies in bin/
// and the library in the library folder beside it. Empty where the library lies beside the
// command itself, and the installation step is left out.
#ifdef SU55_INSTALLED_LIBRARY
constexpr std::string_view kInstalledLibrary = SU55_INSTALLED_LIBRARY;
#else
constexpr std::string_view kInstalledLibrary;
#endif

// Both the search and the help text ask this, so a build without an installed path neither tries
// nor mentions the installation step.
bool taken(SearchStep step) {
  return step != SearchStep::kInstallation || !kInstalledLibrary.empty();
}

std::string described(SearchStep step) {
  switch (step) {
    case SearchStep::kEnvironment:
      return "the file the environment variable SU55_LIBRARY names";
    case SearchStep::kBesideCommand:
      return default_library_file_name() + " in the folder of this command";
    case SearchStep::kInstallation:
      break;
  }
  return std::string(kInstalledLibrary) +
         " from that folder (the library folder of the installation)";
}

constexpr std::string_view kNameIt =
    "name the library with --library PATH or the environment variable SU55_LIBRARY";

// `file`, named by `named_by`, when it exists.
std::filesystem::path existing(const std::filesystem::path& file, std::string_view named_by) {
  // The overload taking an error_code does not throw on a system error; it returns false, so a
  // path that cannot be examined is reported as not found.
  std::error_code error;
  if (!std::filesystem::exists(file, error))
    throw InputError("library not found: " + file.string() + " (named by " + std::string(named_by) +
                     ") does not exist; " + std::string(kNameIt));
  return file;
}

// The library to load: `named` when it is given, else the first the search steps find.
std::filesystem::path library_file(const std::filesystem::path& named) {
  // A file named explicitly is final: if it is missing, this throws instead of falling back to
  // another library the user did not ask for.
  if (!named.empty()) return existing(named, "--library");
  std::filesystem::path folder;
  std::string looked;
  for (const SearchStep step : kLibrarySearch) {
    if (!taken(step)) continue;
    if (step == SearchStep::kEnvironment) {
      const char* variable = std::getenv("SU55_LIBRARY");
      // A variable set to the empty string counts as unset, and the search goes on.
      if (variable != nullptr && *variable != '\0') return existing(variable, "SU55_LIBRARY");
      continue;
    }
    // The command's folder is determined only once a step needs it, so a library named by option
    // or environment loads even where that folder is unknown.
    if (folder.empty()) {
      folder = executable_directory();
      if (folder.empty())
        throw InputError("library not found: the folder of this command is unknown; " +
                         std::string(kNameIt));
    }
    // lexically_normal works on the text alone: a folder /a/bin joined with ../lib/x becomes
    // /a/lib/x, which keeps the path readable in messages.
    const std::filesystem::path candidate = step == SearchStep::kBesideCommand
                                                ? folder / default_library_file_name()
                                                : (folder / kInstalledLibrary).lexically_normal();
    std::error_code error;
    if (std::filesystem::exists(candidate, error)) return candidate;
    // Collects the paths that failed, so the final message reads "no A or B".
    looked += (looked.empty() ? "" : " or ") + candidate.string();
  }
  throw InputError("library not found: no " + looked + "; " + std::string(kNameIt));
}

}  // namespace

std::string library_search_text() {
  std::string text = "the shared library to load; without it, ";
  // The separator is empty for the first step taken and ", else " afterwards, so skipped steps
  // leave no stray separator.
  std::string_view separator;
  for (const SearchStep step : kLibrarySearch) {
    if (!taken(step)) continue;
    text += std::string(separator) + described(step);
    separator = ", else ";
  }
  return text;
}

// Throws InputError if the file, the KVInitialize export or the binding fails. The record carries
// the addresses of printer_ and options_, so this object must stay in place while the library can
// still call them.
Library::Library(const std::filesystem::path& path, bool bind_options) {
  library_ = std::make_unique<LoadedLibrary>(library_file(path));
  using Initialize = std::int32_t (*)(DLLInitializationData*);
  const Symbol symbol = library_->find("KVInitialize");
  if (symbol == nullptr)
    throw InputError("library " + library_->path_text() + " does not export KVInitialize");
  DLLInitializationData record{};
  record.kind = 1;
  record.print_handler = &printer_;
  record.options_handler = bind_options ? &options_ : nullptr;
  // Only a return value of 1 counts as accepted.
  if (reinterpret_cast<Initialize>(symbol)(&record) != 1)
    throw InputError("library " + library_->path_text() + " refused the host's binding record");
}

su55_procedure* Library::procedure(const ProcedureSpec& spec) const {
  const std::string name(spec.name);
  const Symbol symbol = library_->find(name.c_str());
  if (symbol == nullptr)
    throw InputError("library " + library_->path_text() + " does not export " + name);
  return reinterpret_cast<su55_procedure*>(symbol);
}

bool reads_outputs_on_entry(const ProcedureSpec& spec) {
  return spec.derivatives_read_outputs;
}

// length_of_input counts inputs from 1, and 0 means a single value. With length_of_input 2 and a
// second input of five numbers, the result is 5. The input it refers to must be present in
// `inputs`.
std::size_t output_length(const ArgumentSpec& spec, const std::vector<InputValue>& inputs) {
  if (spec.length_of_input == 0) return 1;
  return inputs[spec.length_of_input - 1].numbers.size();
}

// Keeps pointers to the library and the spec, so both must outlive the instance. Workspace and
// outputs start at zero, with one value per output until the first call resizes them to the
// layout.
Instance::Instance(Library& library, const ProcedureSpec& spec)
    : library_(&library),
      spec_(&spec),
      procedure_(library.procedure(spec)),
      probe_(reads_outputs_on_entry(spec)),
      workspace_(spec.workspace.size(), 0.0),
      outputs_(spec.outputs.size(), std::vector<double>(1, 0.0)) {}

// A change of lengths rebuilds every argument array, which drops the watched elements and the last
// status and invalidates spans from input(). Watch elements and write inputs after this, not
// before. The workspace and output variables are left alone.
void Instance::prepare(std::span<const std::size_t> input_lengths) {
  std::array<std::size_t, catalogue::kMaxArguments> lengths{};
  for (std::size_t k = 0; k < spec_->inputs.size() && k < input_lengths.size(); ++k)
    lengths[k] = spec_->inputs[k].kind == ValueKind::kVector ? input_lengths[k] : 1;
  // The flag matters for a procedure without inputs: its lengths are all zero, equal to the
  // initial lengths_, and would otherwise pass as already laid out.
  if (prepared_ && lengths == lengths_) return;
  prepared_ = true;
  lengths_ = lengths;
  layout_ = catalogue::layout(*spec_, lengths);
  const catalogue::Layout& l = layout_;
  // Size arrays are never empty, so their addresses are always valid.
  input_sizes_.assign(l.input_sizes.begin(), l.input_sizes.begin() + l.inputs);
  input_offsets_.assign(l.input_offsets.begin(), l.input_offsets.begin() + l.inputs);
  output_sizes_.assign(l.output_sizes.begin(), l.output_sizes.begin() + l.outputs);
  output_offsets_.assign(l.output_offsets.begin(), l.output_offsets.begin() + l.outputs);
  if (input_sizes_.empty()) input_sizes_ = input_offsets_ = {0};
  if (output_sizes_.empty()) output_sizes_ = output_offsets_ = {0};
  // At least one element is kept even where the layout counts none, so data() gives a usable
  // address.
  inputs_.assign(std::max<std::size_t>(l.input_elements, 1), 0.0);
  outputs_array_.assign(std::max<std::size_t>(l.output_elements, 1), 0.0);
  write_map_.assign(outputs_array_.size(), 0.0);
  // The derivative matrix: one row per output value, one column per input value.
  const double marker = std::bit_cast<double>(kUnwrittenBits);
  matrix_.assign(std::max<std::size_t>(l.output_elements * l.input_elements, 1), marker);
  if (probe_) probe_matrix_.assign(matrix_.size(), marker);
  written_.assign(l.output_elements, 0);
  watched_.clear();
  status_.reset();
}

std::span<double> Instance::input(std::size_t k) {
  return {inputs_.data() + layout_.input_start(k),
          static_cast<std::size_t>(layout_.input_sizes[k])};
}

// The characters are copied as raw bytes into the storage of the doubles, with no numeric
// conversion. Text longer than kTextCharacters is cut off.
void Instance::set_text(std::size_t k, std::string_view text) {
  char padded[kTextCharacters];
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, text.data(), std::min(text.size(), sizeof padded));
  std::memcpy(input(k).data(), padded, sizeof padded);
}

void Instance::watch_derivative(std::size_t element) {
  watched_.push_back(element);
}

// Compares bits because a NaN never equals itself, and because a NaN the procedure computed must
// still count as written.
std::optional<double> Instance::derivative(std::size_t element) const {
  if (std::bit_cast<std::uint64_t>(matrix_[element]) == kUnwrittenBits) return std::nullopt;
  return matrix_[element];
}

// Needs a prepared list with its inputs written. Output variables and workspace are copied in, the
// procedure runs on the copies, and the results are copied back.
void Instance::call_prepared(double call_type) {
  const ProcedureSpec& spec = *spec_;
  const double marker = std::bit_cast<double>(kUnwrittenBits);
  // Resizing keeps the values already there and gives new elements zero.
  for (std::size_t k = 0; k < spec.outputs.size(); ++k)
    outputs_[k].resize(static_cast<std::size_t>(output_sizes_[k]), 0.0);
  // The procedure receives these by address, so locals keep it from altering layout_.
  std::int64_t rows = layout_.derivative_rows;
  std::int64_t columns = layout_.derivative_columns;
  std::int64_t workspace_size = static_cast<std::int64_t>(layout_.workspace_length);
  call_workspace_.resize(std::max<std::size_t>(workspace_.size(), 1));
  std::copy(workspace_.begin(), workspace_.end(), call_workspace_.begin());

  // Each output element holds the marker until the procedure writes it, unless the procedure
  // reads the output variables on entry: then it gets their values, and a call before it on a
  // copy of the state, with markers, tells which elements it writes.
  if (probe_) {
    for (std::size_t k = 0, at = 0; k < spec.outputs.size(); ++k) {
      std::copy(outputs_[k].begin(), outputs_[k].end(), outputs_array_.begin() + at);
      at += outputs_[k].size();
    }
    std::fill(write_map_.begin(), write_map_.end(), marker);
    std::fill(probe_matrix_.begin(), probe_matrix_.end(), marker);
    // The first call gets its own workspace, status and size variables, so the state it advances
    // does not reach the real call.
    probe_workspace_ = call_workspace_;
    std::int64_t status = kStatusOnEntry, reserved = 0;
    std::int64_t rows_copy = rows, columns_copy = columns, workspace_size_copy = workspace_size;
    double call = call_type;
    procedure_(inputs_.data(), input_sizes_.data(), write_map_.data(), output_sizes_.data(),
               input_offsets_.data(), output_offsets_.data(), &status, &reserved,
               probe_workspace_.data(), &workspace_size_copy, probe_matrix_.data(), &rows_copy,
               &columns_copy, &call);
  } else {
    std::fill(outputs_array_.begin(), outputs_array_.end(), marker);
  }
  // Drops what the probing call printed and requested, which would otherwise appear twice. It also
  // drops anything left from an earlier call, so a caller must take messages and requests before
  // calling again.
  library_->printer().discard();
  library_->options().discard();
  // Only watched elements are reset here; any other element may still hold a value from an earlier
  // call unless the caller refilled the matrix.
  for (const std::size_t e : watched_) matrix_[e] = marker;

  std::int64_t status = kStatusOnEntry;
  std::int64_t reserved = 0;
  double call = call_type;
  procedure_(inputs_.data(), input_sizes_.data(), outputs_array_.data(), output_sizes_.data(),
             input_offsets_.data(), output_offsets_.data(), &status, &reserved,
             call_workspace_.data(), &workspace_size, matrix_.data(), &rows, &columns, &call);

  // When the outputs went in with real values, the output array has no markers to check, so the
  // probing call's array says which elements were written.
  const std::vector<double>& map = probe_ ? write_map_ : outputs_array_;
  // `at` runs through all outputs end to end: with lengths 1 and 3, the second output takes
  // positions 1 to 3.
  for (std::size_t k = 0, at = 0; k < spec.outputs.size(); ++k) {
    for (std::size_t e = 0; e < outputs_[k].size(); ++e, ++at) {
      const bool written = std::bit_cast<std::uint64_t>(map[at]) != kUnwrittenBits;
      written_[at] = written ? 1 : 0;
      // Skipping unwritten elements keeps the marker NaN out of the output variables.
      if (written) outputs_[k][e] = outputs_array_[at];
    }
  }
  if (status != kStatusOnEntry)
    status_ = status;
  else
    status_.reset();
  // Copies only the real slots; call_workspace_ holds one spare element when the procedure has no
  // workspace.
  std::copy_n(call_workspace_.begin(), workspace_.size(), workspace_.begin());
}

// The count is checked before anything is laid out or called, so a wrong number of inputs leaves
// the instance's state unchanged.
CallResult Instance::call(const std::vector<InputValue>& inputs, double call_type) {
  const ProcedureSpec& spec = *spec_;
  if (inputs.size() != spec.inputs.size())
    throw InputError(std::string(spec.name) + " takes " + std::to_string(spec.inputs.size()) +
                     " inputs, " + std::to_string(inputs.size()) + " given");
  for (std::size_t k = 0; k < inputs.size(); ++k) check_input(spec.inputs[k], inputs[k], spec.name);
  check_lengths(spec, inputs);

  std::array<std::size_t, catalogue::kMaxArguments> lengths{};
  for (std::size_t k = 0; k < inputs.size(); ++k) lengths[k] = inputs[k].numbers.size();
  prepare(lengths);
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    if (spec.inputs[k].kind == ValueKind::kText)
      set_text(k, inputs[k].text);
    else
      std::copy(inputs[k].numbers.begin(), inputs[k].numbers.end(), input(k).begin());
  }
  // Marks the whole matrix, so derivative() is meaningful below for every element without any
  // being watched.
  std::fill(matrix_.begin(), matrix_.end(), std::bit_cast<double>(kUnwrittenBits));
  call_prepared(call_type);

  CallResult result;
  result.written.resize(spec.outputs.size());
  for (std::size_t k = 0; k < spec.outputs.size(); ++k) {
    result.written[k].resize(outputs_[k].size());
    for (std::size_t e = 0; e < outputs_[k].size(); ++e) result.written[k][e] = written(k, e);
  }
  result.outputs = outputs_;
  result.status = status_;
  const std::size_t rows = layout_.output_elements, columns = layout_.input_elements;
  result.derivatives.rows = rows;
  result.derivatives.columns = columns;
  // Sized from the layout and not from matrix_, which keeps one element even when there are no
  // rows or columns.
  result.derivatives.elements.resize(rows * columns);
  for (std::size_t e = 0; e < rows * columns; ++e) result.derivatives.elements[e] = derivative(e);
  result.workspace = workspace_;
  result.messages = library_->printer().take();
  result.requests = library_->options().take();
  return result;
}

}  // namespace su55::tool
