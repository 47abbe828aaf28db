// `su55 sweep NAME INPUT...`: one scalar input over a range, the others fixed. Each point is one
// call from the same starting state (workspace and output variables as given), so the rows show
// the procedure's response to that input alone: its outputs, its status and, for call types 3
// and 4, the derivative of each output value with respect to the swept input.
#include <cmath>

#include "commands.h"
#include "errors.h"
#include "host.h"
#include "output.h"
#include "report.h"
#include "row_output.h"

namespace su55::tool {
namespace {

// The limit is inclusive: 1000000 points are accepted and 1000001 refused.
constexpr std::size_t kMaxPoints = 1000000;

// `input` is an index into the procedure's inputs. Nothing requires from <= to, so a range such as
// 10:0 sweeps downwards.
struct Range {
  std::size_t input = 0;
  double from = 0, to = 0;
};

// Finds the one input written FROM:TO and reads both ends. It also changes `texts`, so it must run
// before parse_inputs reads them.
Range find_range(const ProcedureSpec& spec, std::vector<std::string>& texts) {
  std::vector<std::size_t> ranges;
  // Text inputs are passed over, because a colon may be part of their value.
  for (std::size_t k = 0; k < texts.size() && k < spec.inputs.size(); ++k)
    if (spec.inputs[k].kind != ValueKind::kText && texts[k].find(':') != std::string::npos)
      ranges.push_back(k);
  if (ranges.size() != 1)
    throw InputError("sweep: give exactly one input as a range FROM:TO (" +
                     std::to_string(ranges.size()) + " given)");
  Range range;
  range.input = ranges.front();
  const ArgumentSpec& a = spec.inputs[range.input];
  const std::string what = std::string(spec.name) + " input " + std::string(a.name);
  // A vector input written with a colon has been counted above, so it is refused here for its kind
  // and not as a missing range.
  if (a.kind != ValueKind::kScalar)
    throw InputError("sweep: " + what + " is a vector; only a scalar input can be swept");
  const std::string& text = texts[range.input];
  // Only the first colon divides the text: for "1:2:3" the start is read from "1" and the end from
  // "2:3".
  const std::size_t colon = text.find(':');
  range.from = parse_real(text.substr(0, colon), what + " range start");
  range.to = parse_real(text.substr(colon + 1), what + " range end");
  // An infinite or NaN end would make the points between the ends infinite or NaN.
  if (!std::isfinite(range.from) || !std::isfinite(range.to))
    throw InputError("sweep: the range of " + what + " must have finite ends");
  // For "0:10" the text becomes "0", one plain number that parse_inputs can read as a scalar. The
  // sweep overwrites that value at each point.
  texts[range.input] = text.substr(0, colon);  // checked with the other inputs
  return range;
}

// Point k of n, the ends exact.
double point_value(const Range& range, std::size_t k, std::size_t n, bool logarithmic) {
  // Both ends are returned as given, since exp(log(x)) need not give back x exactly.
  if (k == 0) return range.from;
  if (k + 1 == n) return range.to;
  // From 0 to 10 with n = 5, point 1 has w = 0.25 and lies at 2.5. The tests above have already
  // returned for n = 1, so n - 1 is not zero here.
  const double w = static_cast<double>(k) / static_cast<double>(n - 1);
  // Equal steps in the logarithm: from 1 to 100 with n = 3, the middle point has w = 0.5 and lies
  // at about 10. Both ends must be positive, which run_sweep checks.
  if (logarithmic) {
    const double a = std::log(range.from), b = std::log(range.to);
    return std::exp(a + w * (b - a));
  }
  return range.from + w * (range.to - range.from);
}

}  // namespace

// The inputs, the range, the point count and the output options are all checked before the library
// is loaded and before a CSV file is opened.
int run_sweep(const SweepOptions& options) {
  const ProcedureSpec& spec = find_procedure(options.name);
  std::vector<std::string> texts = options.inputs;
  if (texts.size() != spec.inputs.size())
    throw InputError(std::string(spec.name) + " takes " + std::to_string(spec.inputs.size()) +
                     " inputs (" + input_names(spec) + "), " + std::to_string(texts.size()) +
                     " given");
  const Range range = find_range(spec, texts);
  std::vector<InputValue> inputs = parse_inputs(spec, texts);
  const int points = parse_code(options.points, "--points");
  if (points < 2 || static_cast<std::size_t>(points) > kMaxPoints)
    throw InputError("--points: expected a whole number from 2 to " + std::to_string(kMaxPoints) +
                     ", found " + options.points);
  const auto n = static_cast<std::size_t>(points);
  // Written as a negated "both positive", so the test covers zero as well as negative ends.
  if (options.logarithmic && !(range.from > 0 && range.to > 0))
    throw InputError("--log: both ends of the range must be greater than 0");
  const PreparedHost prepared = prepare_host(options.host, spec, inputs);
  const bool csv_to_standard_output = options.csv_file && *options.csv_file == "-";
  if (csv_to_standard_output && options.json)
    throw InputError("--csv - and --json would both write standard output; name a file for one");

  Library library(options.host.library, !options.host.no_options_handler);
  library.host() = prepared.state;
  Instance instance(library, spec);
  // Stays null unless a CSV file is named. A named file is written beside the table or JSON, not
  // instead of it.
  std::unique_ptr<Output> csv_file;
  if (options.csv_file && !csv_to_standard_output) csv_file = open_output(*options.csv_file);
  Output& out = standard_output();

  // Columns: every output value, the status, and with derivatives the slope of each output value
  // with respect to the swept input.
  const std::string swept(spec.inputs[range.input].name);
  std::vector<std::size_t> input_lengths;
  for (const InputValue& v : inputs) input_lengths.push_back(v.numbers.size());
  const std::vector<std::string> values = value_labels(spec.outputs, prepared.output_lengths);
  // The swept input's column of the derivative matrix, where the catalogue's layout puts it.
  const std::size_t column = catalogue::layout(spec, input_lengths).input_start(range.input);
  // The call type is a REAL and is cut towards zero here, so 3.7 counts as 3.
  const double truncated = std::trunc(prepared.call_type);
  const bool derivatives = spec.writes_derivatives() && (truncated == 3 || truncated == 4);
  // Labels and `integral` grow in step. With outputs y1 and y2 and swept input x the columns are
  // y1, y2, status, dy1/dx, dy2/dx, and the loop below must fill the cells in that same order.
  RowLayout layout{"point", swept, values, std::vector<bool>(values.size(), false)};
  layout.labels.push_back("status");
  layout.integral.push_back(true);
  if (derivatives)
    for (const std::string& v : values) {
      layout.labels.push_back("d" + v + "/d" + swept);
      layout.integral.push_back(false);
    }

  const std::string scale = options.logarithmic ? "logarithmic" : "linear";
  std::vector<std::unique_ptr<RowWriter>> writers;
  if (options.json) {
    writers.push_back(json_writer(out, layout,
                                  Json{{"procedure", spec.name},
                                       {"call_type", json_real(prepared.call_type)},
                                       {"input", swept},
                                       {"from", json_real(range.from)},
                                       {"to", json_real(range.to)},
                                       {"points", n},
                                       {"scale", scale}}));
  } else if (csv_to_standard_output) {
    writers.push_back(csv_writer(out, layout));
  } else {
    writers.push_back(table_writer(out, layout,
                                   std::string(spec.name) + ", call type " +
                                       format_exact(prepared.call_type) + ": " + swept + " from " +
                                       format_exact(range.from) + " to " + format_exact(range.to) +
                                       ", " + std::to_string(n) + " points, " + scale));
  }
  if (csv_file) writers.push_back(csv_writer(*csv_file, layout));

  std::vector<Cell> cells(layout.labels.size());
  std::string stopped;
  for (std::size_t k = 0; k < n && stopped.empty(); ++k) {
    const double x = point_value(range, k, n, options.logarithmic);
    // The only input value that changes from one point to the next.
    inputs[range.input].numbers[0] = x;
    // Puts the starting state back before each call; without it a point would begin from what the
    // previous call left behind.
    prepared.start(instance);
    const CallResult r = instance.call(inputs, prepared.call_type);
    std::size_t c = 0;
    for (std::size_t o = 0; o < r.outputs.size(); ++o)
      for (std::size_t e = 0; e < r.outputs[o].size(); ++e)
        cells[c++] = r.written[o][e] ? Cell{Cell::Mark::kValue, r.outputs[o][e]}
                                     : Cell{Cell::Mark::kNotWritten, 0};
    cells[c++] = r.status ? Cell{Cell::Mark::kValue, static_cast<double>(*r.status)}
                          : Cell{Cell::Mark::kStatusNotSet, 0};
    if (derivatives)
      for (std::size_t i = 0; i < values.size(); ++i) {
        const std::optional<double>& d = r.derivatives.at(i, column);
        cells[c++] = d ? Cell{Cell::Mark::kValue, *d} : Cell{Cell::Mark::kNotWritten, 0};
      }
    // Messages go out before the row of the point that caused them.
    for (auto& w : writers) {
      for (const Message& m : r.messages) w->message(k, x, std::string(spec.name), "", m);
      w->row(k, x, cells);
    }
    // Tested after the row is written, so the point that stops the sweep is still shown. An unset
    // status never equals 4.
    if (options.host.stop_on_error && r.status == 4)
      stopped = stop_text(spec, " at point " + std::to_string(k) + ", " + swept + " " +
                                    format_exact(x) + ": the sweep stops there");
  }
  // The writers and outputs are finished before StatusStop is thrown, so a stopped sweep still
  // ends its output properly.
  for (auto& w : writers) w->finish();
  if (csv_file) csv_file->finish();
  out.finish();
  if (!stopped.empty()) throw StatusStop(stopped);
  return kExitSuccess;
}

}  // namespace su55::tool
