// `su55 check [NAME...]`: the derivatives a procedure writes for call type 3, compared with
// central differences of its call-type-0 values.
//
// Each input value x is moved by h = 1e-6 * max(1, |x|) either way; an element passes when
// |derivative - difference quotient| <= 1e-6 * max(1, |difference quotient|). Elements that are
// by design not the slope of the values are reported as such and not compared.
#include <cmath>
#include <sstream>
#include <string>

#include "catalogue.h"
#include "commands.h"
#include "errors.h"
#include "host.h"
#include "report.h"
#include "text_table.h"
#include "values.h"

namespace su55::tool {
namespace {

// Checks a procedure's derivatives numerically and reports the result as text or JSON. run_check
// resolves the names and parses the points before it loads the library, then gives each procedure
// that writes derivatives its own Checker. Checker::check takes one derivative call and one value
// call at the point, then two value calls per input value, and sorts each matrix element into
// compared, explained by a note, or mismatched. These calls share one Instance, whose workspace
// and outputs are zeroed before each of them. A PointResult carries the outcome back, and only its
// mismatches affect the exit status.
constexpr double kRelativeStep = 1e-6;
constexpr double kTolerance = 1e-6;
// A one-sided quotient is only first-order accurate.
constexpr double kOneSidedTolerance = 1e-4;

// The outcome of one point.
struct PointResult {
  // Both errors mean something only when compared is true; the report prints "-" or null
  // otherwise.
  double abs_error = 0, rel_error = 0;
  // The "-" also serves check() as the mark that no error has been recorded yet.
  std::string worst_input = "-";
  bool compared = false;
  // A single entry here makes the whole point count as failed, while notes only explain and never
  // fail it.
  std::vector<std::string> mismatches;
  std::vector<std::string> notes;
};

// Adds a note once and keeps first-come order. The same reason can come up for many matrix
// elements, and by_design relies on which note is first.
void note(PointResult& r, const std::string& text) {
  if (std::find(r.notes.begin(), r.notes.end(), text) == r.notes.end()) r.notes.push_back(text);
}

// Joins the output variables in order, so index i in the result is the matrix row i and the label
// row_labels[i].
std::vector<double> flat(const std::vector<std::vector<double>>& parts) {
  std::vector<double> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class Checker {
 public:
  Checker(Library& library, const ProcedureSpec& spec) : spec_(spec), instance_(library, spec) {}

  // Every call starts from a zero workspace and zero output variables, so the values depend on
  // the inputs alone.
  CallResult call(const std::vector<InputValue>& inputs, double call_type) {
    std::fill(instance_.workspace().begin(), instance_.workspace().end(), 0.0);
    for (auto& o : instance_.outputs()) std::fill(o.begin(), o.end(), 0.0);
    return instance_.call(inputs, call_type);
  }

  PointResult check(const std::vector<InputValue>& inputs) {
    PointResult r;
    // This result is still read after all the later calls on the same instance, so it must not
    // depend on the instance's current contents.
    const CallResult derivative = call(inputs, 3);
    const CallResult base = call(inputs, 0);
    const std::vector<double> f0 = flat(base.outputs);
    std::vector<std::size_t> lengths;
    for (const InputValue& v : inputs) lengths.push_back(v.numbers.size());
    std::vector<std::size_t> output_lengths;
    for (const auto& o : base.outputs) output_lengths.push_back(o.size());
    const std::vector<std::string> column_labels = value_labels(spec_.inputs, lengths);
    const std::vector<std::string> row_labels = value_labels(spec_.outputs, output_lengths);

    // Must run before the element loop: by_design recognises this case by finding this text as the
    // first note.
    if (spec_.derivatives == Derivatives::kFormulaAtErrors && base.status == 4)
      note(r, "by design: the formula's slopes where the value is the error default 1");

    // Counts values across all inputs, not within one, because a vector input takes one matrix
    // column per element. Inputs of lengths 6, 6 and 1 give columns 0 to 12.
    std::size_t column = 0;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      for (std::size_t e = 0; e < inputs[k].numbers.size(); ++e, ++column) {
        const double x = inputs[k].numbers[e];
        // The step grows with the value but never drops below 1e-6: x = 250 gives h = 2.5e-4,
        // while x = 0.2 gives 1e-6.
        const double h = kRelativeStep * std::max(1.0, std::fabs(x));
        std::vector<InputValue> up = inputs, down = inputs;
        up[k].numbers[e] = x + h;
        down[k].numbers[e] = x - h;
        const std::vector<double> fu = flat(call(up, 0).outputs);
        const std::vector<double> fd = flat(call(down, 0).outputs);
        for (std::size_t i = 0; i < f0.size(); ++i) {
          const std::optional<double>& d = derivative.derivatives.at(i, column);
          const std::string element = row_labels[i] + " by " + column_labels[column];
          // Tested before by_design, which dereferences the element; an unwritten element is
          // therefore a mismatch even where a zero would be expected.
          if (!d) {
            r.mismatches.push_back(element + " not written");
            continue;
          }
          if (by_design(r, inputs, derivative, k, *d, element)) continue;
          const double central = (fu[i] - fd[i]) / (2 * h);
          if (!std::isfinite(central)) {
            note(r, "values not finite here: not compared");
            continue;
          }
          const double error = std::fabs(*d - central);
          // The tolerance is absolute for slopes up to 1 and relative above: a quotient of 250
          // allows an error of 2.5e-4.
          const double scale = std::max(1.0, std::fabs(central));
          const double largest = std::max(std::fabs(*d), std::fabs(central));
          // Reported only, not used to pass or fail. The guard avoids 0/0 when both slopes are
          // zero.
          const double relative = largest > 0 ? error / largest : 0.0;
          r.compared = true;
          // Written as a negated <= so that a NaN derivative fails instead of slipping through.
          if (!(error <= kTolerance * scale)) {
            const double forward = (fu[i] - f0[i]) / h, backward = (f0[i] - fd[i]) / h;
            const bool one_sided = std::fabs(*d - forward) <= kOneSidedTolerance * scale ||
                                   std::fabs(*d - backward) <= kOneSidedTolerance * scale;
            // The two one-sided slopes must also differ, which shows a real kink. For |x| at 0
            // they are 1 and -1 and the central quotient is 0, so a derivative of 1 is accepted
            // with a note.
            if (one_sided && std::fabs(forward - backward) > kTolerance * scale) {
              note(r, "on a boundary of the values: matches a one-sided slope");
              continue;
            }
            r.mismatches.push_back(element + ": " + format_short(*d, 8) + " against " +
                                   format_short(central, 8));
          }
          // The first test records an element even when its error is exactly 0. Elements accepted
          // as one-sided never get here.
          if (r.worst_input == "-" || error > r.abs_error) {
            r.abs_error = error;
            r.worst_input = column_labels[column];
          }
          r.rel_error = std::max(r.rel_error, relative);
        }
      }
    }
    return r;
  }

 private:
  // Handles an element that is by design not the slope of the values; true when it did.
  bool by_design(PointResult& r, const std::vector<InputValue>& inputs, const CallResult& result,
                 std::size_t argument, double d, const std::string& element) {
    // Returns true whether or not d is zero, since the element is settled either way: a note for
    // zero, a mismatch for anything else.
    auto expect_zero = [&](const std::string& why) {
      if (d != 0)
        r.mismatches.push_back(element + ": " + format_short(d, 8) + " where " + why);
      else
        note(r, "by design: " + why);
      return true;
    };
    switch (spec_.derivatives) {
      case Derivatives::kZeroMatrix:
        return expect_zero(
            "the matrix is zero by definition (the output moves only in steps and at a fall)");
      case Derivatives::kZeroTableColumns:
        // Only the last input is compared with the quotients; those before it are the table. With
        // inputs x, y and q, arguments 0 and 1 must be zero.
        if (argument + 1 < spec_.inputs.size()) return expect_zero("the table columns are zero");
        if (result.status == 2) return expect_zero("no slope outside the table (status 2)");
        return false;
      case Derivatives::kChordWhenLimited: {
        const double v = inputs[0].numbers[0], lo = inputs[1].numbers[0], hi = inputs[2].numbers[0];
        // Only the column of the limited value is exempt, and only outside the limits, as with v =
        // 6, lo = 1.2, hi = 5.5. The columns of lo and hi are still compared.
        if (argument == 0 && (lo > v || v > hi)) {
          note(r, "by design: chord slope of the limited value");
          return true;
        }
        return false;
      }
      case Derivatives::kFormulaAtErrors:
        // Skips the whole matrix at such a point, so it ends up as not compared.
        return r.notes.size() > 0 && r.notes.front().starts_with("by design: the formula");
      case Derivatives::kUnit:
      case Derivatives::kIdentity:
      case Derivatives::kSlopes:
      case Derivatives::kNone:
        break;
    }
    return false;
  }

  // Held by reference, so the spec must outlive the Checker.
  const ProcedureSpec& spec_;
  Instance instance_;
};

std::vector<std::string> split_words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

}  // namespace

// Fills out with the full report and returns kExitCheckFailed if any point has a mismatch. Unknown
// names and misplaced points throw InputError before the library is loaded.
int run_check(const CheckOptions& options, std::string& out) {
  std::vector<const ProcedureSpec*> specs;
  for (const std::string& name : options.names) specs.push_back(&find_procedure(name));
  if (specs.empty())
    for (const ProcedureSpec& p : catalogue())
      if (p.writes_derivatives()) specs.push_back(&p);
  if (!options.points.empty() && specs.size() != 1)
    throw InputError("--point needs exactly one procedure to check");
  // Every point is read before anything is called.
  std::vector<std::vector<std::vector<InputValue>>> points;
  // Builds one list per procedure, so points[s] belongs to specs[s] and keeps the order of the
  // texts it was parsed from.
  for (const ProcedureSpec* p : specs) {
    std::vector<std::vector<InputValue>> list;
    if (!options.points.empty()) {
      for (const std::string& text : options.points)
        list.push_back(parse_inputs(*p, split_words(text)));
    } else {
      for (std::string_view text : p->check_points)
        list.push_back(parse_inputs(*p, split_words(std::string(text))));
    }
    points.push_back(std::move(list));
  }

  Library library(options.library);
  out =
      "derivatives of call type 3 against central differences of call type 0: step 1e-06 * "
      "max(1, |x|), tolerance 1e-06 * max(1, |difference quotient|)\n";
  Json doc;
  doc["relative_step"] = kRelativeStep;
  doc["tolerance"] = kTolerance;
  doc["procedures"] = Json::array();
  std::size_t checked = 0, total_points = 0, failed = 0;
  for (std::size_t s = 0; s < specs.size(); ++s) {
    const ProcedureSpec& spec = *specs[s];
    out += "\n" + std::string(spec.name) + "\n";
    Json entry = {{"procedure", spec.name}, {"writes_derivatives", spec.writes_derivatives()}};
    entry["points"] = Json::array();
    // Reached only for procedures named by the user, as the default selection leaves these out.
    if (!spec.writes_derivatives()) {
      out += "  writes no derivatives: nothing to check\n";
      doc["procedures"].push_back(entry);
      continue;
    }
    ++checked;
    Checker checker(library, spec);
    TextTable table({"point", "worst input", "abs error", "rel error", "result"});
    for (std::size_t k = 0; k < points[s].size(); ++k) {
      const PointResult r = checker.check(points[s][k]);
      ++total_points;
      std::string result;
      if (!r.mismatches.empty()) {
        // Counts points, not elements; the table shows the first mismatch and how many more there
        // are.
        ++failed;
        result = "MISMATCH " + r.mismatches.front();
        if (r.mismatches.size() > 1)
          result += " (and " + std::to_string(r.mismatches.size() - 1) + " more)";
      } else {
        // Left empty when nothing was compared, so that the notes alone form the result text.
        result = r.compared ? "ok" : "";
      }
      for (const std::string& n : r.notes) result += (result.empty() ? "" : "; ") + n;
      const std::string text =
          options.points.empty() ? std::string(spec.check_points[k]) : options.points[k];
      table.add({text, r.compared ? r.worst_input : "-",
                 r.compared ? format_short(r.abs_error, 2) : "-",
                 r.compared ? format_short(r.rel_error, 2) : "-", result});
      Json point = {{"point", text},
                    {"result", !r.mismatches.empty() ? "mismatch"
                               : r.compared          ? "ok"
                                                     : "not compared"}};
      point["worst_input"] = r.compared ? Json(r.worst_input) : Json(nullptr);
      point["abs_error"] = r.compared ? json_real(r.abs_error) : Json(nullptr);
      point["rel_error"] = r.compared ? json_real(r.rel_error) : Json(nullptr);
      point["mismatches"] = r.mismatches;
      point["notes"] = r.notes;
      entry["points"].push_back(point);
    }
    out += table.render(2);
    doc["procedures"].push_back(entry);
  }
  out += "\ncheck: " + std::to_string(checked) + (checked == 1 ? " procedure, " : " procedures, ") +
         std::to_string(total_points) + " points, " + std::to_string(failed) +
         (failed == 1 ? " point" : " points") + " with a mismatch\n";
  doc["summary"] = {
      {"procedures", checked}, {"points", total_points}, {"points_with_mismatch", failed}};
  // Replaces the text report built above rather than adding to it.
  if (options.json) out = json_text(doc, 2) + "\n";
  return failed == 0 ? kExitSuccess : kExitCheckFailed;
}

}  // namespace su55::tool
