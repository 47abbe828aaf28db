// The catalogue's derivative facts that a host builds on, held against the procedures: the
// columns a derivative call writes whatever derivative_columns says, and whether the row depends
// on what the output cells held on entry. Each procedure is called through its exported entry at
// the catalogue's own check points.
#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "procedure_catalogue.h"
#include "support/argument_list.h"
#include "support/linked_procedures.h"
#include "support/named_case.h"

namespace {

using su55::Integer;
using su55::catalogue::ProcedureSpec;
using su55::testing::ArgumentList;
using su55::testing::kUntouched;

su55_procedure* entry(std::string_view name) {
  return su55::testing::linked_procedure(name);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return parts;
}

double number(std::string_view text) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(error == std::errc{} && end == text.data() + text.size()) << text;
  return value;
}

// A check point's input arguments: separated by blanks, the values of a vector by commas.
std::vector<std::vector<double>> arguments(std::string_view point) {
  std::vector<std::vector<double>> args;
  for (std::string_view arg : split(point, ' ')) {
    args.emplace_back();
    for (std::string_view value : split(arg, ',')) args.back().push_back(number(value));
  }
  return args;
}

// The derivative-writing procedures with their check points, one case each.
struct Case {
  const ProcedureSpec* spec;
  std::string_view point;
  std::string name;
};
using su55::testing::PrintTo;

std::vector<Case> cases() {
  std::vector<Case> all;
  for (const ProcedureSpec& p : su55::catalogue::procedures()) {
    if (!p.writes_derivatives()) continue;
    int k = 0;
    for (std::string_view point : p.check_points) {
      all.push_back({&p, point, std::string(p.name) + "_point" + std::to_string(++k)});
    }
  }
  return all;
}

// The argument list of a case: its inputs, one output value per catalogue output (as long as the
// input it follows), a derivative matrix of one row per output value and one column per input
// value, and room for the workspace.
struct Layout {
  ArgumentList args;
  Integer rows = 0;
  Integer columns = 0;
  std::vector<std::vector<double>> inputs;
};

Layout layout(const Case& c) {
  std::vector<std::vector<double>> inputs = arguments(c.point);
  su55::testing::LaidOut laid = su55::testing::lay_out(*c.spec, inputs);
  Layout l{std::move(laid.args), laid.layout.derivative_rows, laid.layout.derivative_columns,
           std::move(inputs)};
  l.args.call_type(3);
  return l;
}

// The last column of a fixed-columns range: "1-3", "1-4 where ...", "1 to nx+ny+1".
Integer last_fixed_column(std::string_view range, const Layout& l) {
  if (range.starts_with("1 to nx+ny+1")) {
    return static_cast<Integer>(l.inputs.at(0).size() + l.inputs.at(1).size() + 1);
  }
  const std::size_t dash = range.find('-');
  EXPECT_EQ(range.substr(0, dash), "1") << range;
  const std::size_t end = range.find(' ', dash);
  return static_cast<Integer>(number(range.substr(dash + 1, end - dash - 1)));
}

class DerivativeFacts : public ::testing::TestWithParam<Case> {};

TEST(DerivativeFacts, EveryProcedureHasAnEntry) {
  for (const ProcedureSpec& p : su55::catalogue::procedures()) {
    EXPECT_NE(entry(p.name), nullptr) << p.name;
  }
}

// With derivative_columns 0 a procedure that follows the column count writes nothing of row 1;
// the fixed columns are written all the same.
TEST_P(DerivativeFacts, FixedColumnsAreWrittenWhateverTheColumnCount) {
  const Case& c = GetParam();
  Layout l = layout(c);
  l.args.derivative_dimensions(l.rows, 0);
  l.args.call(entry(c.spec->name));
  Integer last = 0;
  if (!c.spec->derivative_fixed_columns.empty()) {
    last = last_fixed_column(c.spec->derivative_fixed_columns, l);
    ASSERT_LE(last, l.columns) << "the fixed columns lie inside one column per input value";
  }
  for (Integer j = 1; j <= l.columns; ++j) {
    EXPECT_EQ(l.args.derivative(1, j) != kUntouched, j <= last) << "column " << j;
  }
  EXPECT_TRUE(l.args.guards_intact());
}

// The row is the same whatever the output cells held on entry, unless the catalogue says the
// derivative part reads them; then some check point must show the difference.
TEST(DerivativeFacts, RowsDependOnTheOutputCellsOnlyWhereTheCatalogueSaysSo) {
  for (const ProcedureSpec& p : su55::catalogue::procedures()) {
    if (!p.writes_derivatives()) continue;
    bool differs = false;
    for (std::string_view point : p.check_points) {
      std::vector<double> rows[2];
      const double entry_values[2] = {0.25, 7.5};
      for (int k = 0; k < 2; ++k) {
        Layout l = layout({&p, point, ""});
        for (std::size_t o = 0; o < p.outputs.size(); ++o) {
          l.args.set_output(static_cast<int>(o) + 1, entry_values[k]);
        }
        l.args.call(entry(p.name));
        const auto elements = l.args.derivative_elements();
        rows[k].assign(elements.begin(), elements.end());
      }
      if (rows[0] != rows[1]) differs = true;
      if (!p.derivatives_read_outputs) {
        EXPECT_EQ(rows[0], rows[1]) << p.name << " at " << point;
      }
    }
    if (p.derivatives_read_outputs) {
      EXPECT_TRUE(differs) << p.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CheckPoints, DerivativeFacts, ::testing::ValuesIn(cases()),
                         su55::testing::CaseName{});

}  // namespace
