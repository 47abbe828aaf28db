// Every procedure called through the layout its catalogue row describes, checked against what the
// row says it writes: each output value when its answer to the call type computes values and
// nothing otherwise; exactly the derivative elements the row names (the whole block, or row 1
// over one column per input value) and only on call types that write derivatives; workspace
// elements within the row's slots and only on calls that compute or initialise; the status
// values the row lists; the messages the row lists and the requests the row names. The library
// is reached by its exported names, as a host reaches it, so a row and its entry cannot drift
// apart unnoticed.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "exported_names.h"
#include "loaded_library.h"
#include "procedure_catalogue.h"
#include "support/argument_list.h"
#include "support/constants.h"
#include "support/handlers.h"

namespace {

namespace cat = su55::catalogue;
using su55::Integer;
using su55::testing::ArgumentList;
using su55::testing::kStatusUntouched;
using su55::testing::kUntouched;
using su55::testing::PrintEvent;
using su55::testing::same_bits;

// One input argument's values: numbers, or a text for a text input.
struct InputValue {
  std::vector<double> numbers;
  std::string text;
};

std::vector<double> numbers(const std::string& token) {
  std::vector<double> values;
  std::stringstream in(token);
  std::string piece;
  while (std::getline(in, piece, ',')) values.push_back(std::stod(piece));
  return values;
}

// The inputs of one point, in the syntax of the command's check points.
std::vector<InputValue> parse_point(const cat::ProcedureSpec& p, std::string_view point) {
  std::vector<InputValue> inputs;
  std::stringstream in{std::string(point)};
  std::string token;
  for (const cat::ArgumentSpec& a : p.inputs) {
    in >> token;
    if (a.kind == cat::ValueKind::kText)
      inputs.push_back({{}, token});
    else
      inputs.push_back({numbers(token), {}});
  }
  return inputs;
}

// A point for every procedure, built from its row alone: three values for a vector (the same
// count for arguments that must match), "Yes" for texts, and small distinct scalars.
std::vector<InputValue> generic_point(const cat::ProcedureSpec& p) {
  std::vector<InputValue> inputs;
  double next = 0.5;
  for (const cat::ArgumentSpec& a : p.inputs) {
    if (a.kind == cat::ValueKind::kText) {
      inputs.push_back({{}, "Yes"});
    } else if (a.kind == cat::ValueKind::kVector) {
      inputs.push_back({{next, next + 1, next + 2}, {}});
      next += 3;
    } else {
      inputs.push_back({{next}, {}});
      next += 0.75;
    }
  }
  return inputs;
}

std::vector<std::vector<InputValue>> points(const cat::ProcedureSpec& p) {
  std::vector<std::vector<InputValue>> all{generic_point(p)};
  for (std::string_view point : p.check_points) all.push_back(parse_point(p, point));
  for (std::string_view point : p.examples) all.push_back(parse_point(p, point));
  return all;
}

// The argument list a host lays out from the row, sized by the catalogue's layout: one run per
// argument (fenced by the test list's guards), outputs as long as the row says, one derivative
// row more than there are output values (so a block and row 1 differ) and one column per input
// value, a workspace of exactly the row's slots.
struct Layout {
  ArgumentList args;
  Integer input_values = 0;
  Integer output_values = 0;
};

Layout lay_out(const cat::ProcedureSpec& p, const std::vector<InputValue>& inputs,
               double call_type) {
  std::vector<std::vector<double>> numbers;
  std::vector<std::string> texts;
  for (const InputValue& v : inputs) {
    numbers.push_back(v.numbers);
    texts.push_back(v.text);
  }
  su55::testing::LaidOut laid = su55::testing::lay_out(p, numbers, texts, 1);
  Layout l{std::move(laid.args), laid.layout.derivative_columns, laid.layout.derivative_rows};
  l.args.call_type(call_type);
  return l;
}

// A message as the print handler received it.
struct Message {
  std::vector<std::string> lines;
  std::int32_t code = 0;
};

std::vector<Message> messages(const std::vector<PrintEvent>& events) {
  std::vector<Message> all(1);
  for (const PrintEvent& e : events) {
    if (e.kind == PrintEvent::Kind::kLine) {
      all.back().lines.push_back(e.line);
    } else {
      all.back().code = e.code;
      all.emplace_back();
    }
  }
  all.pop_back();
  return all;
}

// The literal pieces of a catalogue text line between its conversions (%5.0f, %8.4f, %d).
std::vector<std::string_view> literal_pieces(std::string_view line) {
  std::vector<std::string_view> pieces;
  std::size_t literal = 0;
  for (std::size_t at = line.find('%'); at != std::string_view::npos; at = line.find('%', at + 1)) {
    std::size_t end = at + 1;
    while (end < line.size() &&
           (std::isdigit(static_cast<unsigned char>(line[end])) != 0 || line[end] == '.'))
      ++end;
    if (end < line.size() && (line[end] == 'f' || line[end] == 'd')) {
      pieces.push_back(line.substr(literal, at - literal));
      literal = end + 1;
      at = end;
    }
  }
  pieces.push_back(line.substr(literal));
  return pieces;
}

// True when `printed` is the catalogue line with each conversion replaced by some text.
bool matches_line(std::string_view printed, std::string_view line) {
  const std::vector<std::string_view> pieces = literal_pieces(line);
  if (pieces.size() == 1) return printed == line;
  if (!printed.starts_with(pieces.front()) || !printed.ends_with(pieces.back())) return false;
  std::size_t at = pieces.front().size();
  const std::size_t end = printed.size() - pieces.back().size();
  if (at > end) return false;
  for (std::size_t k = 1; k + 1 < pieces.size(); ++k) {
    const std::size_t found = printed.substr(0, end).find(pieces[k], at);
    if (found == std::string_view::npos) return false;
    at = found + pieces[k].size();
  }
  return true;
}

bool matches(const Message& printed, const cat::MessageSpec& spec) {
  if (printed.code != spec.code) return false;
  std::vector<std::string> lines;
  std::stringstream in{std::string(spec.text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.size() != printed.lines.size()) return false;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!matches_line(printed.lines[i], lines[i])) return false;
  return true;
}

// The hosts a call is made under: one that answers every request the library makes, and one
// that binds a print handler but no options handler, so every request is refused.
enum class Host { kAnswering, kNoOptionsHandler };

struct Expectation {
  const cat::ProcedureSpec* p;
  double call_type;
  Host host;
};

std::string describe(const Expectation& e, std::size_t point) {
  std::ostringstream out;
  out << e.p->name << " call type " << e.call_type << " point " << point
      << (e.host == Host::kAnswering ? " answering host" : " no options handler");
  return out.str();
}

su55::interop::LoadedLibrary& library() {
  static su55::interop::LoadedLibrary loaded(SU55_LIBRARY_FILE_NAME);
  return loaded;
}

void check_call(const Expectation& e, const std::vector<InputValue>& inputs, std::size_t point) {
  SCOPED_TRACE(describe(e, point));
  const cat::ProcedureSpec& p = *e.p;
  auto* procedure = reinterpret_cast<su55_procedure*>(library().address(p.name.data()));
  ASSERT_NE(procedure, nullptr);

  su55::testing::RecordingPrintHandler printer;
  su55::testing::ScriptedOptionsHandler options;
  options.answer(31, {2, std::nullopt, 2.5, std::nullopt});
  options.answer(32, {2, std::nullopt, 0.5, std::nullopt});
  options.answer(18, {1, 2, std::nullopt, std::nullopt});
  options.answer(35, {1, 0, std::nullopt, std::nullopt});
  su55::testing::ScopedBinding binding(&printer, e.host == Host::kAnswering ? &options : nullptr);

  Layout l = lay_out(p, inputs, e.call_type);
  l.args.call(procedure);
  const cat::Answer answer = p.answer(e.call_type);

  EXPECT_TRUE(l.args.guards_intact()) << "wrote outside its runs, or changed an input";

  // Outputs.
  for (std::size_t k = 0; k < p.outputs.size(); ++k) {
    const auto values = l.args.outputs(static_cast<int>(k + 1));
    for (std::size_t i = 0; i < values.size(); ++i) {
      const bool written = !same_bits(values[i], kUntouched);
      EXPECT_EQ(written, cat::computes_values(answer))
          << "output " << p.outputs[k].name << " value " << i + 1;
    }
  }

  // Derivative elements.
  const bool derivatives = cat::writes_derivatives(answer) && p.writes_derivatives();
  for (Integer j = 1; j <= l.input_values; ++j) {
    for (Integer i = 1; i <= l.output_values + 1; ++i) {
      bool expected = derivatives;
      if (p.derivative_elements != cat::DerivativeElements::kBlock) expected &= i == 1;
      EXPECT_EQ(!same_bits(l.args.derivative(i, j), kUntouched), expected)
          << "derivative element (" << i << ", " << j << ")";
    }
  }

  // Workspace: the row's slots, and only when the call computes or initialises.
  const bool may_change = cat::computes_values(answer) || answer == cat::Answer::kInitialise;
  if (!may_change) {
    for (double slot : l.args.workspace()) EXPECT_TRUE(same_bits(slot, 0.0)) << "workspace";
  }

  // Status.
  const Integer status = l.args.status();
  if (p.status_every_call) {
    EXPECT_EQ(status, *p.status_every_call);
  } else if (!p.sets_status() || answer == cat::Answer::kNothing) {
    EXPECT_EQ(status, kStatusUntouched);
  } else {
    // A value the part of the call that ran may set; the entry value unless the values part
    // always sets one.
    bool listed =
        status == kStatusUntouched && !(p.status_every_values_part && cat::computes_values(answer));
    for (const cat::StatusSpec& s : p.statuses) {
      const bool part_ran = s.part == cat::Part::kValues ? cat::computes_values(answer)
                                                         : cat::writes_derivatives(answer);
      listed |= status == s.value && part_ran;
    }
    EXPECT_TRUE(listed) << "status " << status << " is not in the row for this call";
  }

  // Requests: only the row's, and none from a call that does nothing.
  std::set<std::int32_t> named;
  for (const cat::RequestSpec& r : p.requests) named.insert(static_cast<std::int32_t>(r.code));
  for (std::int32_t code : options.requests()) EXPECT_TRUE(named.contains(code)) << code;
  if (answer == cat::Answer::kNothing) {
    EXPECT_TRUE(options.requests().empty());
  }

  // Messages: each one of the row's.
  const std::vector<Message> printed = messages(printer.events());
  if (answer == cat::Answer::kNothing) {
    EXPECT_TRUE(printed.empty());
  }
  for (const Message& m : printed) {
    bool listed = false;
    for (const cat::MessageSpec& spec : p.messages) listed |= matches(m, spec);
    EXPECT_TRUE(listed) << "message with code " << m.code << " starting \""
                        << (m.lines.empty() ? "" : m.lines.front()) << "\" is not in the row";
  }
}

constexpr double kCallTypes[] = {0, 1, 2, 3, 4, 5, -0.5, 3.9, 0.99, su55::testing::kNaN};

class CatalogueLayout : public ::testing::TestWithParam<std::string_view> {};

TEST_P(CatalogueLayout, EveryCallWritesWhatTheRowSays) {
  ASSERT_TRUE(library().loaded()) << library().error();
  const cat::ProcedureSpec* p = cat::find(GetParam());
  ASSERT_NE(p, nullptr);
  const auto all = points(*p);
  for (Host host : {Host::kAnswering, Host::kNoOptionsHandler})
    for (double call_type : kCallTypes)
      for (std::size_t k = 0; k < all.size(); ++k) check_call({p, call_type, host}, all[k], k);
}

std::vector<std::string_view> procedure_names() {
  std::vector<std::string_view> names;
  for (const cat::ProcedureSpec& p : cat::procedures()) names.push_back(p.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Rows, CatalogueLayout, ::testing::ValuesIn(procedure_names()),
                         [](const auto& info) { return std::string(info.param); });

// The rows' statuses and messages are no dead letters: each comes out of some call of the row's
// points under one of the hosts (one whose options handler refuses request 18, and none).
TEST(Catalogue, EveryListedStatusAndMessageOccurs) {
  ASSERT_TRUE(library().loaded()) << library().error();
  for (const cat::ProcedureSpec& p : cat::procedures()) {
    std::vector<bool> message_seen(p.messages.size()), status_seen(p.statuses.size());
    auto* procedure = reinterpret_cast<su55_procedure*>(library().address(p.name.data()));
    ASSERT_NE(procedure, nullptr) << p.name;
    for (Host host : {Host::kAnswering, Host::kNoOptionsHandler}) {
      for (const auto& inputs : points(p)) {
        for (double call_type : {0.0, 3.0, 4.0}) {
          su55::testing::RecordingPrintHandler printer;
          su55::testing::ScriptedOptionsHandler options;
          su55::testing::ScopedBinding binding(&printer,
                                               host == Host::kAnswering ? &options : nullptr);
          Layout l = lay_out(p, inputs, call_type);
          l.args.call(procedure);
          for (const Message& m : messages(printer.events()))
            for (std::size_t k = 0; k < p.messages.size(); ++k)
              if (matches(m, p.messages[k])) message_seen[k] = true;
          for (std::size_t k = 0; k < p.statuses.size(); ++k)
            if (l.args.status() == p.statuses[k].value) status_seen[k] = true;
        }
      }
    }
    for (std::size_t k = 0; k < p.messages.size(); ++k)
      EXPECT_TRUE(message_seen[k]) << p.name << " never prints: " << p.messages[k].text;
    for (std::size_t k = 0; k < p.statuses.size(); ++k)
      EXPECT_TRUE(status_seen[k]) << p.name << " never sets status " << p.statuses[k].value;
  }
}

// The catalogue lists the library's exports: its procedures' rows, then the three binding
// functions of the host contract, and the list the build makes from it holds them in that order.
TEST(Catalogue, ListsTheExports) {
  std::vector<std::string_view> expected;
  for (const cat::ProcedureSpec& p : cat::procedures()) expected.push_back(p.name);
  for (std::string_view binding :
       {"KVInitialize", "GetDLLInitializationData", "RegisterDummyOptionsHandler"})
    expected.push_back(binding);
  const std::vector<std::string_view> listed(std::begin(su55::interop::kExportedNames),
                                             std::end(su55::interop::kExportedNames));
  EXPECT_EQ(listed, expected);
}

// The one layout, case by case: a row and the host's lengths give runs in argument order without
// gaps, from the row's origin; texts take five elements; an output that follows an input's length
// takes it; one derivative row per output value, one column per input element.
struct LayoutCase {
  std::string_view procedure;
  std::vector<std::size_t> lengths;
  Integer origin;
  std::vector<Integer> input_offsets, input_sizes, output_offsets, output_sizes;
  std::size_t workspace_length;
  Integer rows, columns;
};

TEST(Catalogue, LayoutOfARowAndTheHostsLengths) {
  const LayoutCase cases[] = {
      {"SU55IF_TEARSCALAR", {1}, 1, {1}, {1}, {1}, {1}, 0, 1, 1},
      {"SU55IF_TEARVECTOR1D", {3}, 1, {1}, {3}, {1}, {3}, 0, 3, 3},
      {"SU55IF_FRACCALC", {4}, 1, {1}, {4}, {1}, {4}, 0, 4, 4},
      {"SU55IF_CBCSPLN", {4, 4, 1}, 1, {1, 5, 9}, {4, 4, 1}, {1}, {1}, 0, 1, 9},
      {"SU55IF_ATDLY", {}, 1, {1, 2}, {1, 1}, {1}, {1}, 5, 1, 2},
      {"SU55IF_SIMINFO", {}, 1, {}, {}, {1, 2}, {1, 1}, 2, 2, 0},
      {"SU55IF_SPMANW",
       {},
       1,
       {1, 6, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
       {5, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 5},
       {1, 2, 3},
       {1, 1, 1},
       8,
       3,
       24},
      {"PESTHTC", {}, 0, {0, 1, 2, 3, 4, 5, 6, 7}, {1, 1, 1, 1, 1, 1, 1, 1}, {0}, {1}, 0, 1, 8},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.procedure);
    const cat::ProcedureSpec* p = cat::find(c.procedure);
    ASSERT_NE(p, nullptr);
    const cat::Layout l = cat::layout(*p, c.lengths);
    EXPECT_EQ(l.origin, c.origin);
    ASSERT_EQ(l.inputs, c.input_offsets.size());
    ASSERT_EQ(l.outputs, c.output_offsets.size());
    for (std::size_t k = 0; k < l.inputs; ++k) {
      EXPECT_EQ(l.input_offsets[k], c.input_offsets[k]) << "input " << k + 1;
      EXPECT_EQ(l.input_sizes[k], c.input_sizes[k]) << "input " << k + 1;
    }
    for (std::size_t k = 0; k < l.outputs; ++k) {
      EXPECT_EQ(l.output_offsets[k], c.output_offsets[k]) << "output " << k + 1;
      EXPECT_EQ(l.output_sizes[k], c.output_sizes[k]) << "output " << k + 1;
    }
    EXPECT_EQ(l.workspace_length, c.workspace_length);
    EXPECT_EQ(l.derivative_rows, c.rows);
    EXPECT_EQ(l.derivative_columns, c.columns);
  }
}

// The forms in which the kernels print the catalogue's texts, made at compile time: for SuPrintF
// each line break as backslash-n, blank-padded to the buffer's length, the last line ended too
// where the kernel asks; for SuPrint one terminated line.
inline constexpr cat::MessageSpec kTwoLines{-1, "first %d\nsecond", "a test message"};

TEST(Catalogue, KernelTextForms) {
  constexpr auto open = cat::padded_text<kTwoLines>();
  EXPECT_EQ(std::string_view(open.data(), open.size()), "first %d\\nsecond");
  constexpr auto padded = cat::padded_text<kTwoLines, 24, cat::LastLine::kBreak>();
  EXPECT_EQ(std::string_view(padded.data(), padded.size()), "first %d\\nsecond\\n      ");
  constexpr auto line = cat::line_text<kTwoLines>();
  EXPECT_STREQ(line.chars, "first %d\nsecond\n");
  EXPECT_STREQ(cat::kTerminatedText<cat::kSplineInputOutside>.chars,
               std::string(cat::kSplineInputOutside.text).c_str());
}

// The check that holds each row's call-type entries to its rule: every call type named exactly
// once, and the call types of one entry answered alike. Each case is a table a row could carry.
struct CallTypeEntries {
  const char* label;
  std::vector<cat::CallTypeSpec> entries;
  bool agrees;
};

TEST(Catalogue, CallTypeEntriesAgreeWithTheRule) {
  const CallTypeEntries cases[] = {
      {"the value and derivative rows' table",
       {{"0", ""}, {"3", ""}, {"4", ""}, {"1, 2 and any other", ""}},
       true},
      {"a call type left out", {{"0", ""}, {"3", ""}, {"4", ""}, {"1 and any other", ""}}, false},
      {"a call type named twice",
       {{"0", ""}, {"3", ""}, {"4, 0", ""}, {"1, 2 and any other", ""}},
       false},
      {"call types answered differently in one entry",
       {{"0, 3", ""}, {"4", ""}, {"1, 2 and any other", ""}},
       false},
      {"\"any\" beside another entry", {{"any", ""}, {"0", ""}}, false},
      {"a text of another form", {{"0", ""}, {"3", ""}, {"4", ""}, {"1, 2 or others", ""}}, false},
  };
  for (const CallTypeEntries& c : cases)
    EXPECT_EQ(cat::call_types_agree(c.entries, cat::kValueDerivativeRule), c.agrees) << c.label;
  EXPECT_TRUE(cat::call_types_agree(cat::kEveryCallComputes, cat::kEveryCallRule));
  EXPECT_FALSE(cat::call_types_agree(cat::kEveryCallComputes, cat::kInitialiseRule));
}

// The short form of each rule the rows use, as the overview tables show it.
TEST(Catalogue, ShortFormOfTheCallTypeRules) {
  EXPECT_EQ(cat::call_types_answered(cat::kValueDerivativeRule).view(), "0, 3, 4");
  EXPECT_EQ(cat::call_types_answered(cat::kEveryCallRule).view(), "none examined");
  EXPECT_EQ(cat::call_types_answered(cat::kInitialiseRule).view(), "1; any other computes values");
}

}  // namespace
