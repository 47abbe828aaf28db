/*
 * Gives the benchmarks a host's side of a call: loaded libraries, entry points, handler objects
 * and argument lists. The entries and both handlers are single shared objects built on first use,
 * and the entries must be filled in before bind() can succeed. An argument list appends values to
 * flat buffers and records offsets and sizes beside them; the accessors undo that arithmetic to
 * find a value again.
 */
#include "host.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>
#include <utility>

#include "procedure_catalogue.h"

namespace su55bench {

SharedLibrary::SharedLibrary(const std::string& path) {
  // RTLD_NOW resolves function references at load, so a missing one fails here and no binding work
  // falls into a timed call. RTLD_LOCAL keeps apart two builds that export the same names.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    error_ = why != nullptr ? why : "cannot be loaded";
  }
}

void* SharedLibrary::symbol(const char* name) const {
  // A null handle must not reach dlsym, since glibc takes it as RTLD_DEFAULT and would search the
  // whole program.
  return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

su55_procedure* Entries::procedure(std::string_view name) const {
  const auto rows = su55::catalogue::procedures();
  for (std::size_t i = 0; i < rows.size() && i < procedures.size(); ++i) {
    if (name == rows[i].name) return procedures[i];
  }
  return nullptr;
}

Entries& entries() {
  static Entries resolved;
  return resolved;
}

using Request = su55::catalogue::RequestCode;
using su55::catalogue::AnswerKind;

constexpr std::int32_t kind(AnswerKind k) {
  return static_cast<std::int32_t>(k);
}

std::int32_t SimulationOptionsHandler::Request(std::int32_t code, std::int32_t* int_result,
                                               double* real_result, const char**) {
  switch (code) {
    case static_cast<std::int32_t>(Request::kRunMode):
      *int_result = 2;
      return kind(AnswerKind::kInteger);
    case static_cast<std::int32_t>(Request::kCurrentTime):
      *real_result = time;
      return kind(AnswerKind::kReal);
    case static_cast<std::int32_t>(Request::kCommunicationInterval):
      *real_result = communication;
      return kind(AnswerKind::kReal);
    case static_cast<std::int32_t>(Request::kReset):
      *int_result = 0;
      return kind(AnswerKind::kInteger);
    default:
      return kind(AnswerKind::kNone);
  }
}

CountingPrintHandler& print_handler() {
  static CountingPrintHandler handler;
  return handler;
}

SimulationOptionsHandler& options_handler() {
  static SimulationOptionsHandler handler;
  return handler;
}

// The handlers are statics, so their addresses stay valid after this returns, while the record
// itself lives only for the call.
bool bind(bool with_options) {
  if (entries().kv_initialize == nullptr) return false;
  DLLInitializationData record{};
  record.kind = 1;
  record.print_handler = &print_handler();
  record.options_handler = with_options ? &options_handler() : nullptr;
  return entries().kv_initialize(&record) == 1;
}

void ArgumentList::add_input(std::span<const double> values) {
  // The offset is taken before the values are appended: from origin 1, a first input of 3 values
  // gets offset 1 and the next gets 4.
  input_offsets_.push_back(static_cast<std::int64_t>(inputs_.size()) + origin_);
  input_sizes_.push_back(static_cast<std::int64_t>(values.size()));
  inputs_.insert(inputs_.end(), values.begin(), values.end());
}

void ArgumentList::add_text_input(std::string_view text, std::size_t length) {
  if (length % sizeof(double) != 0 || text.size() > length) {
    throw std::invalid_argument("text input does not fit its REAL elements");
  }
  std::vector<double> cells(length / sizeof(double));
  std::string padded(text);
  padded.resize(length, ' ');
  // The characters travel as raw bytes, 8 to a double: "Yes" at length 40 becomes 3 letters and 37
  // blanks over 5 elements.
  std::memcpy(cells.data(), padded.data(), length);
  add_input(cells);
}

void ArgumentList::add_output(std::int64_t count, double initial) {
  output_offsets_.push_back(static_cast<std::int64_t>(outputs_.size()) + origin_);
  output_sizes_.push_back(count);
  outputs_.insert(outputs_.end(), static_cast<std::size_t>(count), initial);
}

void ArgumentList::set_workspace(std::vector<double> values) {
  workspace_ = std::move(values);
  workspace_size_ = static_cast<std::int64_t>(workspace_.size());
}

void ArgumentList::set_derivatives(std::int64_t rows, std::int64_t columns) {
  derivatives_.assign(static_cast<std::size_t>(rows * columns), 0.0);
  derivative_rows_ = rows;
  derivative_columns_ = columns;
}

double ArgumentList::output(int k, std::int64_t v) const {
  return outputs_.at(static_cast<std::size_t>(output_offsets_.at(k - 1) - origin_ + v - 1));
}

// Columns lie one after another: with 8 rows, element (2, 3) is at index (3 - 1) * 8 + 1 = 17.
double ArgumentList::derivative(std::int64_t i, std::int64_t j) const {
  return derivatives_.at(static_cast<std::size_t>((j - 1) * derivative_rows_ + (i - 1)));
}

// The pointer holds only until the next input is added, which may move the buffer.
double* ArgumentList::input_values(int k) {
  return inputs_.data() + (input_offsets_.at(k - 1) - origin_);
}

}  // namespace su55bench
