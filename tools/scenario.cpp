// Reading a scenario into a run plan. Every error names the place in the document (line and
// column, and the path of keys) and what is wrong there.
#include "scenario.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "errors.h"

namespace su55::tool {
namespace {

// What a value is, for "expected ..., found ...".
std::string found(const JsonNode& j) {
  // A text is quoted in full so that the error shows what was written; other values are named by
  // their type.
  if (j.is_text()) return "the text \"" + j.text + "\"";
  return j.type_name();
}

// Checks and converts single values of the document. Each method takes a node and its path of keys
// and either returns the value or throws through fail(), so callers need no error path of their
// own. References it returns point into the document tree and hold as long as that does.
class Reader {
 public:
  explicit Reader(std::string origin) : origin_(std::move(origin)) {}

  // Being [[noreturn]] matters: number() and output_index(), among others, end in a call to fail()
  // without a return after it.
  [[noreturn]] void fail(const TextPosition& at, const std::string& where,
                         const std::string& what) const {
    throw InputError(origin_ + ": " + position_text(at) + ": " + where + ": " + what);
  }
  [[noreturn]] void fail(const JsonNode& j, const std::string& where,
                         const std::string& what) const {
    fail(j.at, where, what);
  }

  // A REAL: a JSON number, or one of the texts "nan", "inf", "-inf" (which JSON cannot write as
  // numbers).
  double number(const JsonNode& j, const std::string& where) const {
    if (j.is_number()) return j.number;
    if (j.is_text()) {
      // Lowered by hand for ASCII letters, so "NaN" and "INF" match the words below whatever the
      // locale.
      std::string word = j.text;
      for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      // The words are tested before parse_real() sees the text, so a quoted number such as "1.5"
      // is refused and not quietly converted.
      if (word == "nan" || word == "+nan" || word == "-nan" || word == "inf" || word == "+inf" ||
          word == "-inf" || word == "infinity" || word == "+infinity" || word == "-infinity")
        return parse_real(word, where);
      fail(j, where,
           "expected a number, found the text \"" + j.text +
               "\" (numbers are written without quotes; only \"nan\", \"inf\" and \"-inf\" are "
               "texts)");
    }
    fail(j, where, "expected a number, found " + found(j));
  }

  // Unlike number(), this refuses the texts "nan" and "inf". Times, steps and counts go through
  // here, so the later comparisons and roundings need not deal with them.
  double finite(const JsonNode& j, const std::string& where) const {
    if (!j.is_number()) fail(j, where, "expected a number, found " + found(j));
    return j.number;  // the reader refuses numbers beyond a REAL
  }

  // A whole number from `low` to `high`.
  double whole(const JsonNode& j, const std::string& where, double low, double high) const {
    const double value = finite(j, where);
    // The limits are whole, so they are shown as integers: std::to_string of the double 1 would
    // read "1.000000".
    auto text = [](double v) { return std::to_string(static_cast<long long>(v)); };
    // A value with a fraction differs from its truncation: 2.5 against 2. The range test matters
    // to callers too, since they cast the result to an integer type.
    if (value != std::trunc(value) || value < low || value > high)
      fail(j, where,
           "expected a whole number from " + text(low) + " to " + text(high) + ", found " +
               format_exact(value));
    return value;
  }

  // One value or a list of them; a single value gives a vector of one. The result is never empty,
  // which lets callers use its size as a length. Errors within a list name the element, counted
  // from 0 as in the path of keys.
  std::vector<double> numbers(const JsonNode& j, const std::string& where) const {
    if (!j.is_array()) return {number(j, where)};
    if (j.items.empty()) fail(j, where, "expected at least one value, found an empty list");
    if (j.items.size() > kMaxVectorValues)
      fail(j, where, "more than " + std::to_string(kMaxVectorValues) + " values");
    std::vector<double> values;
    for (std::size_t i = 0; i < j.items.size(); ++i)
      values.push_back(number(j.items[i], where + "[" + std::to_string(i) + "]"));
    return values;
  }

  const std::string& text(const JsonNode& j, const std::string& where) const {
    if (!j.is_text()) fail(j, where, "expected a text, found " + found(j));
    return j.text;
  }

  // A text that is shown as part of a line of the table (an instance name, a column label): a
  // control character (a line feed, a NUL, a tab, ...) would break the table's rows.
  const std::string& shown_text(const JsonNode& j, const std::string& where,
                                const char* what) const {
    const std::string& t = text(j, where);
    for (std::size_t k = 0; k < t.size(); ++k) {
      // Taken as unsigned because a plain char may be signed, and then the bytes of non-ASCII
      // letters would be negative and count as control characters. The position in the error
      // counts from 1: in "ab", tab, "c" the tab is byte 3.
      const auto byte = static_cast<unsigned char>(t[k]);
      if (byte < 0x20 || byte == 0x7F)
        fail(j, where,
             "'" + t + "': " + what + " holds a control character (at byte " +
                 std::to_string(k + 1) + "); the table shows it as part of a line");
    }
    return t;
  }

  const JsonNode& object(const JsonNode& j, const std::string& where) const {
    if (!j.is_object()) fail(j, where, "expected an object, found " + found(j));
    return j;
  }

  const JsonNode& list(const JsonNode& j, const std::string& where) const {
    if (!j.is_array()) fail(j, where, "expected a list, found " + found(j));
    return j;
  }

  // Refuses keys other than `allowed`, so that a misspelt key is not silently ignored.
  void only_keys(const JsonNode& j, const std::string& where,
                 std::initializer_list<std::string_view> allowed) const {
    for (const JsonMember& m : j.members)
      if (std::find(allowed.begin(), allowed.end(), m.key) == allowed.end()) {
        std::string known;
        for (std::string_view k : allowed) known += (known.empty() ? "" : ", ") + std::string(k);
        fail(m.key_at, where, "unknown key '" + m.key + "' (known: " + known + ")");
      }
  }

 private:
  std::string origin_;
};

// The argument or workspace slot called `name` among `items`: spelt exactly, else in another
// letter case, as the Python package matches them; npos when there is none.
template <class Item>
std::size_t find_named(std::span<const Item> items, std::string_view name) {
  // The exact spelling is sought through the whole list before letter case is ignored. With items
  // "k" and "K", the name "K" must find the second, which a single pass ignoring case would miss.
  for (std::size_t k = 0; k < items.size(); ++k)
    if (items[k].name == name) return k;
  for (std::size_t k = 0; k < items.size(); ++k)
    if (catalogue::detail::same_ignoring_case(items[k].name, name)) return k;
  return std::string_view::npos;
}

// The instances' names and procedures, in the order of the document. Both vectors share one index,
// which is also the instance's index in Scenario::instances and the one that sources and columns
// carry.
struct Names {
  std::vector<std::string> instances;
  std::vector<const ProcedureSpec*> procedures;

  std::size_t instance(const Reader& r, const JsonNode& j, const std::string& name,
                       const std::string& where) const {
    const auto found = std::find(instances.begin(), instances.end(), name);
    if (found == instances.end()) r.fail(j, where, "no instance is named '" + name + "'");
    return static_cast<std::size_t>(found - instances.begin());
  }
};

// "instance.name" or "instance.name[k]" (k from 1): the instance, the rest and the element.
struct Reference {
  std::size_t instance;
  std::string member;
  // Counted from 0, although the text counts from 1; empty when the whole output is meant.
  std::optional<std::size_t> element;
};

// Takes a trailing "[k]" (k from 1) off `member` and gives k - 1; `text` is the whole reference,
// for errors.
std::optional<std::size_t> take_index(const Reader& r, const JsonNode& j, const std::string& where,
                                      const std::string& text, std::string& member) {
  const std::size_t open = member.find('[');
  if (open == std::string::npos) return std::nullopt;
  // A bracket must run to the end of the member. In "K[2]" the bracket is at 1, so the index is
  // the 4 - 1 - 2 = 1 character from position 2; the member becomes "K" and the result is 1.
  if (member.back() != ']') r.fail(j, where, "'" + text + "': missing ']'");
  const std::string index = member.substr(open + 1, member.size() - open - 2);
  int k = 0;
  try {
    k = parse_code(index, "index");
  } catch (const InputError&) {
    // The error of parse_code() is replaced by one that carries the place in the document and the
    // whole reference.
    r.fail(j, where, "'" + text + "': the index must be a whole number");
  }
  if (k < 1) r.fail(j, where, "'" + text + "': the index counts values from 1");
  member.resize(open);
  return static_cast<std::size_t>(k - 1);
}

// "instance.member": the instance and the rest, as written.
std::pair<std::size_t, std::string> instance_member(const Reader& r, const Names& names,
                                                    const JsonNode& j, const std::string& where) {
  const std::string& text = r.text(j, where);
  // The cut is at the first dot. Instance names cannot hold one, so the rest may:
  // "ramp.workspace.x" gives the instance "ramp" and the member "workspace.x".
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos)
    r.fail(j, where, "'" + text + "' is not of the form instance.output");
  return {names.instance(r, j, text.substr(0, dot), where), text.substr(dot + 1)};
}

Reference reference(const Reader& r, const Names& names, const JsonNode& j,
                    const std::string& where) {
  auto [instance, member] = instance_member(r, names, j, where);
  Reference ref{instance, std::move(member), std::nullopt};
  // Shortens ref.member in place, so that it is a bare name when it is looked up.
  ref.element = take_index(r, j, where, j.text, ref.member);
  return ref;
}

// " (slots: a, b, ...)": the workspace slots of a procedure, for errors about its workspace.
std::string slot_list(const ProcedureSpec& p) {
  std::string known;
  for (const SlotSpec& s : p.workspace) known += (known.empty() ? "" : ", ") + std::string(s.name);
  return known.empty() ? std::string(" (no slots)") : " (slots: " + known + ")";
}

// The position of the named output in the procedure's list, or an error that lists the outputs
// there are.
std::size_t output_index(const Reader& r, const JsonNode& j, const ProcedureSpec& p,
                         const std::string& name, const std::string& where) {
  if (const std::size_t k = find_named(p.outputs, name); k != std::string_view::npos) return k;
  std::string known;
  for (const ArgumentSpec& o : p.outputs)
    known += (known.empty() ? "" : ", ") + std::string(o.name);
  r.fail(j, where, std::string(p.name) + " has no output '" + name + "' (outputs: " + known + ")");
}

// Reads any value that may change with time: a constant, "time", a step or linear function of
// points, or another instance's output. `length` is settled here for constants and points; for an
// output it must wait until every output's length is known, in resolve_lengths() or host_value().
Source source(const Reader& r, const Names& names, const JsonNode& j, ValueKind kind,
              const std::string& where) {
  Source s;
  s.at = j.at;
  // A text argument is taken first, so that for it the word "time" is a plain text and not the
  // clock.
  if (kind == ValueKind::kText) {
    s.constant.text = r.text(j, where);
    return s;
  }
  // Has to come before numbers(), which would refuse "time" as a text that is not a number.
  if (j.is_text() && j.text == "time") {
    s.kind = Source::Kind::kTime;
    return s;
  }
  // Whatever is not an object is a constant, including the texts for NaN and infinity, which
  // numbers() accepts.
  if (!j.is_object()) {
    s.constant.numbers = r.numbers(j, where);
    s.length = s.constant.numbers.size();
    return s;
  }
  // Exactly one member, so that the front key alone decides the kind of function.
  if (j.members.size() != 1)
    r.fail(j, where, "a function has exactly one of the keys step, linear, output");
  const std::string& key = j.members.front().key;
  const JsonNode& body = j.members.front().value;
  const std::string at = where + "." + key;
  if (key == "output") {
    const Reference ref = reference(r, names, body, at);
    s.kind = Source::Kind::kOutput;
    s.instance = ref.instance;
    // Names holds every instance already, so the output may belong to an instance that stands
    // later in the document, or to the instance being read.
    s.output = output_index(r, body, *names.procedures[ref.instance], ref.member, at);
    s.element = ref.element;
    return s;
  }
  if (key != "step" && key != "linear")
    r.fail(j.members.front().key_at, where,
           "unknown function '" + key + "' (step, linear or output)");
  s.kind = key == "step" ? Source::Kind::kStep : Source::Kind::kLinear;
  if (!body.is_array() || body.items.empty())
    r.fail(body, at, "expected a list of [time, value] points");
  for (std::size_t i = 0; i < body.items.size(); ++i) {
    const JsonNode& p = body.items[i];
    const std::string point = at + "[" + std::to_string(i) + "]";
    if (!p.is_array() || p.items.size() != 2) r.fail(p, point, "expected [time, value]");
    const double time = r.finite(p.items[0], point + "[0]");
    // Equal times are allowed, which lets two points stand at one time: [1, 0] followed by [1, 5]
    // passes, [1, 0] followed by [0.5, 5] does not.
    if (!s.points.empty() && time < s.points.back().first)
      r.fail(p.items[0], point + "[0]", "the times of the points must not decrease");
    s.points.emplace_back(time, r.numbers(p.items[1], point + "[1]"));
    if (s.points.back().second.size() != s.points.front().second.size())
      r.fail(p.items[1], point + "[1]",
             "every point must carry as many values as the first (" +
                 std::to_string(s.points.front().second.size()) + ")");
  }
  // All points carry as many values as the first, and the list is not empty, so the first gives
  // the length.
  s.length = s.points.front().second.size();
  return s;
}

AnswerSource answer_source(const Reader& r, const Names& names, const JsonNode& j,
                           const std::string& where) {
  AnswerSource a;
  if (j.is_text() && j.text == "refuse") {
    // A refusal is carried as kind -1 with no value.
    a.kind = -1;
    return a;
  }
  if (!j.is_object())
    r.fail(j, where, "expected {\"kind\": K, \"value\": V} or \"refuse\", found " + found(j));
  r.only_keys(j, where, {"kind", "value"});
  if (const JsonNode* kind = j.find("kind"))
    a.kind =
        static_cast<std::int32_t>(r.whole(*kind, where + ".kind", -2147483648.0, 2147483647.0));
  if (const JsonNode* value = j.find("value")) {
    a.value = source(r, names, *value, ValueKind::kScalar, where + ".value");
    // An output's length is not known yet, so that case is let through here; read_host() checks it
    // later with host_value().
    if (a.value->length != 1 && a.value->kind != Source::Kind::kOutput)
      r.fail(*value, where + ".value", "an answer is one value");
  }
  return a;
}

// The plan of one column as written; a whole vector output (or input, for a derivative) becomes
// one column per value later.
struct ColumnRequest {
  std::string label;
  bool labelled = false;
  std::size_t instance = 0;
  ColumnPlan::What what = ColumnPlan::What::kOutput;
  std::size_t index = 0;
  std::optional<std::size_t> element;
  // Null for a default column. Such a column names no element either, and the checks that read
  // node->at run only for a named element or a derivative, both of which come from a written
  // column.
  const JsonNode* node = nullptr;
  std::string where;
  std::size_t input = 0;  // kDerivative
  std::optional<std::size_t> input_element;
};

// A column of the default set: the whole output `index`, or the status, of an instance.
ColumnRequest column_of(std::size_t instance, ColumnPlan::What what, std::size_t index) {
  ColumnRequest c;
  c.instance = instance;
  c.what = what;
  c.index = index;
  return c;
}

// "dNAME" or "dNAME[k]", one side of a derivative "instance.dOUTPUT/dINPUT": the name and the
// element.
std::pair<std::string, std::optional<std::size_t>> derivative_side(const Reader& r,
                                                                   const JsonNode& j,
                                                                   const std::string& where,
                                                                   std::string side) {
  // The letter alone is not enough: at least one character of a name must follow the d.
  if (side.size() < 2 || side.front() != 'd')
    r.fail(j, where,
           "'" + j.text +
               "': a derivative is written instance.dOUTPUT/dINPUT, as ramp.dK/dPbound (dy[k] and "
               "dx[k] for one value of a vector)");
  side.erase(0, 1);
  // Once the d is gone, "dK[2]" is "K[2]", which gives the name K and element 1. The whole column
  // text is passed along for the errors.
  const std::optional<std::size_t> element = take_index(r, j, where, j.text, side);
  return {side, element};
}

// The derivative column "instance.dOUTPUT/dINPUT": of an output of a procedure that writes
// derivatives with respect to one of its numeric inputs.
void derivative_column(const Reader& r, const Names& names, const JsonNode& j,
                       const std::string& where, ColumnRequest& c) {
  const auto [instance, member] = instance_member(r, names, j, where);
  const ProcedureSpec& p = *names.procedures[instance];
  const std::size_t slash = member.find('/');
  // In "ramp.dK/dPbound" the member is "dK/dPbound" and the slash is at 2, giving the sides "dK"
  // and "dPbound". The caller has already found a slash after the first dot, so `slash` is a real
  // position.
  const auto [output, output_element] = derivative_side(r, j, where, member.substr(0, slash));
  const auto [input, input_element] = derivative_side(r, j, where, member.substr(slash + 1));
  if (!p.writes_derivatives()) r.fail(j, where, std::string(p.name) + " writes no derivatives");
  c.what = ColumnPlan::What::kDerivative;
  c.instance = instance;
  c.index = output_index(r, j, p, output, where);
  c.element = output_element;
  c.input = find_named(p.inputs, input);
  if (c.input == std::string_view::npos)
    r.fail(j, where,
           std::string(p.name) + " has no input '" + input + "' (" + input_names(p) + ")");
  if (p.inputs[c.input].kind == ValueKind::kText)
    r.fail(j, where,
           std::string(p.name) + " input " + std::string(p.inputs[c.input].name) +
               " is a text, which has no derivative");
  // Not checked against the input's length yet, which may follow another instance's output;
  // derivative_columns() does that.
  c.input_element = input_element;
}

// Reads a column as a bare reference or as an object with a label and a value. It settles the
// instance, the kind and the name, while lengths, elements and final labels are left to
// make_columns().
ColumnRequest column(const Reader& r, const Names& names, const JsonNode& j,
                     const std::string& where) {
  ColumnRequest c;
  c.where = where;
  const JsonNode* value = &j;
  if (j.is_object()) {
    r.only_keys(j, where, {"label", "value"});
    value = j.find("value");
    if (value == nullptr) r.fail(j, where, "a column needs a value");
    if (const JsonNode* label = j.find("label")) {
      c.label = r.shown_text(*label, where + ".label", "a label");
      c.labelled = true;
    }
  }
  c.node = value;
  // No output or slot name holds a '/': a member with one is a derivative.
  if (value->is_text() && value->text.find('.') != std::string::npos &&
      value->text.find('/', value->text.find('.')) != std::string::npos) {
    derivative_column(r, names, *value, where, c);
    return c;
  }
  const Reference ref = reference(r, names, *value, where);
  const ProcedureSpec& p = *names.procedures[ref.instance];
  c.instance = ref.instance;
  c.element = ref.element;
  // "status" and the prefix "workspace." are tested before the outputs, so an output with such a
  // name could not be reached from a column.
  if (ref.member == "status") {
    c.what = ColumnPlan::What::kStatus;
  } else if (ref.member.starts_with("workspace.")) {
    c.what = ColumnPlan::What::kWorkspace;
    // The 10 characters of "workspace." are cut off, leaving the slot's name.
    const std::string slot = ref.member.substr(10);
    c.index = find_named(p.workspace, slot);
    if (c.index == std::string_view::npos)
      r.fail(*value, where,
             std::string(p.name) + " has no workspace slot '" + slot + "'" + slot_list(p));
  } else {
    c.index = output_index(r, *value, p, ref.member, where);
  }
  if (c.element && c.what != ColumnPlan::What::kOutput)
    r.fail(*value, where, "only an output has values to index");
  return c;
}

// The number of values of every output of every instance: the length of the input it follows,
// which may be another instance's output. Resolved without recursion, since chains of instances
// may be long.
void resolve_lengths(const Reader& r, std::vector<InstancePlan>& plans,
                     const std::vector<std::string>& where) {
  // kVisiting marks an output that waits on the stack for the length of another.
  enum State : unsigned char { kUnknown, kVisiting, kKnown };
  std::vector<std::vector<State>> state(plans.size());
  for (std::size_t i = 0; i < plans.size(); ++i) {
    state[i].assign(plans[i].procedure->outputs.size(), kUnknown);
    plans[i].output_lengths.assign(plans[i].procedure->outputs.size(), 0);
  }
  for (std::size_t i0 = 0; i0 < plans.size(); ++i0) {
    for (std::size_t k0 = 0; k0 < state[i0].size(); ++k0) {
      std::vector<std::pair<std::size_t, std::size_t>> stack{{i0, k0}};
      while (!stack.empty()) {
        const auto [i, k] = stack.back();
        // Outputs settled by an earlier chain are met again by the two outer loops and dropped
        // here, so each length is worked out once.
        if (state[i][k] == kKnown) {
          stack.pop_back();
          continue;
        }
        const ArgumentSpec& spec = plans[i].procedure->outputs[k];
        // 0 means that the output follows no input and has one value. Other numbers count the
        // inputs from 1, hence the - 1 below.
        if (spec.length_of_input == 0) {
          plans[i].output_lengths[k] = 1;
          state[i][k] = kKnown;
          stack.pop_back();
          continue;
        }
        const Source& s = plans[i].inputs[static_cast<std::size_t>(spec.length_of_input - 1)];
        // The chain ends at anything but a whole output. A single element counts as 1 whatever the
        // length of the vector it comes from, so an instance may feed one value of its own output
        // back without a circle.
        if (s.kind != Source::Kind::kOutput || s.element) {
          plans[i].output_lengths[k] = s.kind == Source::Kind::kOutput ? 1 : s.length;
          state[i][k] = kKnown;
          stack.pop_back();
          continue;
        }
        if (state[s.instance][s.output] == kKnown) {
          plans[i].output_lengths[k] = plans[s.instance].output_lengths[s.output];
          state[i][k] = kKnown;
          stack.pop_back();
          continue;
        }
        // The second test catches an output that follows itself directly: its own state is still
        // kUnknown here, since it is marked only below. Without this check a circle would push
        // entries without end.
        if (state[s.instance][s.output] == kVisiting || (s.instance == i && s.output == k))
          r.fail(s.at,
                 where[i] + ".inputs." +
                     std::string(
                         plans[i]
                             .procedure->inputs[static_cast<std::size_t>(spec.length_of_input - 1)]
                             .name),
                 "the number of values of this input depends on itself");
        // The entry stays on the stack below the one it waits for. When it is on top again that
        // length is known and is copied.
        state[i][k] = kVisiting;
        stack.emplace_back(s.instance, s.output);
      }
    }
  }
  // Safe to read by now, as the loops above have settled every output. Later checks can then use
  // s.length for an input of any kind.
  for (InstancePlan& plan : plans)
    for (Source& s : plan.inputs)
      if (s.kind == Source::Kind::kOutput)
        s.length = s.element ? 1 : plans[s.instance].output_lengths[s.output];
}

// Checks a reference to one value of an output against the output's length.
void check_element(const Reader& r, const std::vector<InstancePlan>& plans, const TextPosition& at,
                   const std::string& where, std::size_t instance, std::size_t output,
                   std::size_t element) {
  const std::size_t length = plans[instance].output_lengths[output];
  // `element` counts from 0 and the message from 1: element 3 of an output with 3 values is
  // reported as value 4.
  if (element >= length)
    r.fail(at, where,
           "value " + std::to_string(element + 1) + " of " + plans[instance].name + "." +
               std::string(plans[instance].procedure->outputs[output].name) + ", which has " +
               std::to_string(length) + (length == 1 ? " value" : " values"));
}

// The sizes the procedure's description asks of its inputs, now that every length is known.
void check_input_lengths(const Reader& r, const InstancePlan& plan, const std::string& where) {
  const ProcedureSpec& p = *plan.procedure;
  for (std::size_t k = 0; k < p.inputs.size(); ++k) {
    const ArgumentSpec& a = p.inputs[k];
    const Source& s = plan.inputs[k];
    const std::string at = where + ".inputs." + std::string(a.name);
    if (a.kind == ValueKind::kText) {
      // check_input() knows nothing of the document, so its error is thrown again with the place
      // and the path.
      try {
        check_input(a, s.constant, p.name);
      } catch (const InputError& e) {
        r.fail(s.at, at, e.what());
      }
      continue;
    }
    if (a.kind == ValueKind::kScalar && s.length != 1)
      r.fail(s.at, at,
             std::string(p.name) + " input " + std::string(a.name) + " takes one value, " +
                 std::to_string(s.length) + " given");
    if (s.length > kMaxVectorValues)
      r.fail(s.at, at, "more than " + std::to_string(kMaxVectorValues) + " values");
  }
  // The two positions count from 1, and 0 in the first means that the procedure asks for no equal
  // lengths. The error is placed at the second input of the pair.
  if (p.same_length_first != 0) {
    const auto first = static_cast<std::size_t>(p.same_length_first - 1);
    const auto second = static_cast<std::size_t>(p.same_length_second - 1);
    const Source& a = plan.inputs[first];
    const Source& b = plan.inputs[second];
    if (a.length != b.length)
      r.fail(b.at, where + ".inputs." + std::string(p.inputs[second].name),
             std::string(p.name) + " inputs " + std::string(p.inputs[first].name) + " and " +
                 std::string(p.inputs[second].name) + " must have the same number of values (" +
                 std::to_string(a.length) + " and " + std::to_string(b.length) + " given)");
  }
}

// The step nearest to time t within half a step, if any.
std::optional<std::size_t> step_at(const Scenario& scenario, double t) {
  // With start 0 and step 0.5, time 1.2 gives round(2.4) = 2; step 2 is at 1.0, and 0.2 is within
  // the half step of 0.25. The result stays a double until it is clamped, since a far-off time
  // could not be cast to an index.
  const double k = std::round((t - scenario.start) / scenario.step);
  const double last = static_cast<double>(scenario.steps - 1);
  const double centre = std::clamp(k, 0.0, last);
  // The neighbours are tried as well, because the division can round to the wrong side of a
  // boundary; the decision rests on the distance to the step's actual time.
  for (double candidate : {centre, centre - 1, centre + 1}) {
    if (candidate < 0 || candidate > last) continue;
    const auto index = static_cast<std::size_t>(candidate);
    if (std::fabs(t - step_time(scenario, index)) <= scenario.step / 2) return index;
  }
  return std::nullopt;
}

bool within(const Scenario& scenario, const InstancePlan& plan, double t) {
  // Both ends are included, with a small allowance for rounding. Step 3 of a run from 0 by 0.1
  // falls at 0.30000000000000004, and `until` 0.3 must still take it in.
  const double tolerance = 1e-9 * scenario.step;
  if (plan.from && t < *plan.from - tolerance) return false;
  if (plan.until && t > *plan.until + tolerance) return false;
  return true;
}

// Refuses `at`, `from` and `until` that select no step of the run.
void check_selection(const Reader& r, const Scenario& scenario, const InstancePlan& plan,
                     const JsonNode& j, const std::string& where) {
  const std::string range = "the run's steps are at " + format_exact(scenario.start) + " to " +
                            format_exact(step_time(scenario, scenario.steps - 1)) + ", every " +
                            format_exact(scenario.step);
  // plan.from is set only when the key was there, so find() cannot give null here.
  if (plan.from && plan.until && *plan.from > *plan.until)
    r.fail(j.find("from")->at, where + ".from",
           "from " + format_exact(*plan.from) + " is after until " + format_exact(*plan.until));
  bool any = false;
  if (const JsonNode* at = j.find("at")) {
    // Goes through the document's own list and not plan.at, which is sorted, so that the index in
    // an error is the one that was written. read_selection() has already made sure that the items
    // are numbers.
    for (std::size_t k = 0; k < at->items.size(); ++k) {
      const double t = at->items[k].number;
      const std::optional<std::size_t> step = step_at(scenario, t);
      if (!step)
        r.fail(at->items[k], where + ".at[" + std::to_string(k) + "]",
               "time " + format_exact(t) + " is no step of the run (" + range + ")");
      // Every time must be a step of the run, but it is enough that one of them lies within `from`
      // and `until`.
      any = any || within(scenario, plan, step_time(scenario, *step));
    }
    if (!any) r.fail(*at, where + ".at", "no time of the list lies within from and until");
    return;
  }
  // The steps are evenly spaced: the first step at or after `from` lies within one step of
  // this guess, and the selection holds a step exactly when that one is not after `until`.
  double guess = 0;
  // With start 0, step 0.5 and `from` 1.2, ceil(2.4) = 3, the step at 1.5. An `until` of 1.4 would
  // leave no step, as step 2 at 1.0 comes too early.
  if (plan.from) guess = std::ceil((*plan.from - scenario.start) / scenario.step);
  guess = std::clamp(guess, 0.0, static_cast<double>(scenario.steps - 1));
  for (double k : {guess - 1, guess, guess + 1})
    if (k >= 0 && k < static_cast<double>(scenario.steps) &&
        within(scenario, plan, step_time(scenario, static_cast<std::size_t>(k))))
      return;
  // Without either limit step 0 passes the loop above, so at least one of the two keys exists here
  // and the node is not null.
  const JsonNode* node = plan.from ? j.find("from") : j.find("until");
  r.fail(*node, where + (plan.from ? ".from" : ".until"),
         "from and until select no step (" + range + ")");
}

// The document's `time`: start, step and number of steps.
void read_time(const Reader& r, const JsonNode& doc, Scenario& scenario) {
  const JsonNode* time = doc.find("time");
  if (time == nullptr) r.fail(doc, "the document", "missing 'time'");
  r.object(*time, "time");
  r.only_keys(*time, "time", {"start", "step", "steps", "unit"});
  if (const JsonNode* start = time->find("start")) scenario.start = r.finite(*start, "time.start");
  if (const JsonNode* unit = time->find("unit"))
    scenario.time_unit = r.shown_text(*unit, "time.unit", "a unit");
  const JsonNode* step = time->find("step");
  const JsonNode* steps = time->find("steps");
  if (step == nullptr || steps == nullptr) r.fail(*time, "time", "needs 'step' and 'steps'");
  scenario.step = r.finite(*step, "time.step");
  // Also rules out zero, by which the search for a step would divide.
  if (!(scenario.step > 0)) r.fail(*step, "time.step", "must be greater than 0");
  // At least 1, so that steps - 1 cannot wrap below zero in the code that asks for the last step.
  scenario.steps =
      static_cast<std::size_t>(r.whole(*steps, "time.steps", 1, static_cast<double>(kMaxSteps)));
  // Start and step can each be finite while their combination overflows. The times run in one
  // direction, so checking the last one covers those between.
  if (!std::isfinite(step_time(scenario, scenario.steps - 1)))
    r.fail(*step, "time", "the time of the last step is beyond the range of a REAL");
}

// The document's `instances`: a list of at least one.
const JsonNode& instance_list(const Reader& r, const JsonNode& doc) {
  const JsonNode* list = doc.find("instances");
  if (list == nullptr) r.fail(doc, "the document", "missing 'instances'");
  if (!list->is_array() || list->items.empty())
    r.fail(*list, "instances", "expected a list of at least one instance");
  return *list;
}

// Every instance's name and procedure, read before anything else of an instance, since inputs
// and columns may refer to any instance, before or after their own.
struct InstanceNames : Names {
  std::vector<std::string> places;  // "instances[i] (name)", for errors
};

InstanceNames read_instance_names(const Reader& r, const JsonNode& list) {
  InstanceNames names;
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    const JsonNode& j = list.items[i];
    const std::string where = "instances[" + std::to_string(i) + "]";
    r.object(j, where);
    const JsonNode* name_node = j.find("name");
    const JsonNode* procedure = j.find("procedure");
    if (name_node == nullptr || procedure == nullptr)
      r.fail(j, where, "an instance needs a name and a procedure");
    const std::string& name = r.shown_text(*name_node, where + ".name", "a name");
    // References are cut at the first '.' and at '[', so a name with one of these could not be
    // referred to. A '/' is allowed, which is why column() looks for it after the dot.
    if (name.empty() || name.find_first_of(".[]") != std::string::npos)
      r.fail(*name_node, where + ".name",
             "'" + name + "' must be non-empty without '.', '[' or ']'");
    // A second instance of the same name could not be reached, since the search by name stops at
    // the first.
    if (std::find(names.instances.begin(), names.instances.end(), name) != names.instances.end())
      r.fail(*name_node, where + ".name", "a second instance named '" + name + "'");
    names.instances.push_back(name);
    names.places.push_back(where + " (" + name + ")");
    try {
      // The address is kept in the plan and used throughout the run, so find_procedure() must
      // return a reference to something that lasts that long.
      names.procedures.push_back(&find_procedure(r.text(*procedure, where + ".procedure")));
    } catch (const InputError& e) {
      r.fail(*procedure, where + ".procedure", e.what());
    }
  }
  return names;
}

// An instance's `inputs`, by position as a list or by name as an object: one source each.
std::vector<Source> read_inputs(const Reader& r, const Names& names, const ProcedureSpec& p,
                                const JsonNode& j, const std::string& where) {
  std::vector<Source> sources;
  const JsonNode* inputs = j.find("inputs");
  if (inputs == nullptr || inputs->is_array()) {
    const std::size_t given = inputs == nullptr ? 0 : inputs->items.size();
    // Missing `inputs` counts as an empty list, so a procedure without inputs may leave the key
    // out. For any other the error is raised here, and the loop below does not touch a null
    // pointer.
    if (given != p.inputs.size())
      r.fail(inputs == nullptr ? j : *inputs, where + ".inputs",
             std::string(p.name) + " takes " + std::to_string(p.inputs.size()) + " inputs (" +
                 input_names(p) + "), " + std::to_string(given) + " given");
    for (std::size_t k = 0; k < p.inputs.size(); ++k)
      sources.push_back(source(r, names, inputs->items[k], p.inputs[k].kind,
                               where + ".inputs[" + std::to_string(k) + "]"));
    return sources;
  }
  r.object(*inputs, where + ".inputs");
  // Names in any letter case, as the Python package takes them.
  std::vector<const JsonMember*> given(p.inputs.size(), nullptr);
  for (const JsonMember& m : inputs->members) {
    const std::size_t k = find_named(p.inputs, m.key);
    if (k == std::string_view::npos)
      r.fail(m.key_at, where + ".inputs",
             std::string(p.name) + " has no input '" + m.key + "' (" + input_names(p) + ")");
    // Two different keys can mean one input when letter case is ignored, for example "k" and "K".
    // The error quotes both as written.
    if (given[k] != nullptr)
      r.fail(m.key_at, where + ".inputs",
             "input " + std::string(p.inputs[k].name) + " is given twice, as '" + given[k]->key +
                 "' and as '" + m.key + "'");
    given[k] = &m;
  }
  for (std::size_t k = 0; k < p.inputs.size(); ++k) {
    const std::string key(p.inputs[k].name);
    if (given[k] == nullptr) r.fail(*inputs, where + ".inputs", "missing input '" + key + "'");
    sources.push_back(
        source(r, names, given[k]->value, p.inputs[k].kind, where + ".inputs." + key));
  }
  return sources;
}

// An instance's starting `workspace`, zeros when not given.
std::vector<double> read_workspace(const Reader& r, const ProcedureSpec& p, const JsonNode& j,
                                   const std::string& where) {
  const JsonNode* workspace = j.find("workspace");
  if (workspace == nullptr) return std::vector<double>(p.workspace.size(), 0.0);
  if (p.workspace.empty())
    r.fail(*workspace, where + ".workspace", std::string(p.name) + " uses no workspace");
  // numbers() would also take a single value, so the list is asked for first: even one slot is
  // written as a list.
  r.list(*workspace, where + ".workspace");
  std::vector<double> values = r.numbers(*workspace, where + ".workspace");
  // Checked for an exact match, since the values go to the slots by position.
  if (values.size() != p.workspace.size())
    r.fail(*workspace, where + ".workspace",
           std::string(p.name) + " has " + std::to_string(p.workspace.size()) +
               " workspace slots, " + std::to_string(values.size()) + " given" + slot_list(p));
  return values;
}

// An instance's `at`, `from` and `until`, which must select a step of the run.
void read_selection(const Reader& r, const Scenario& scenario, InstancePlan& plan,
                    const JsonNode& j, const std::string& where) {
  if (const JsonNode* at = j.find("at")) {
    r.list(*at, where + ".at");
    if (at->items.empty()) r.fail(*at, where + ".at", "an empty list selects no step");
    for (std::size_t k = 0; k < at->items.size(); ++k)
      plan.at.push_back(r.finite(at->items[k], where + ".at[" + std::to_string(k) + "]"));
    // instance_due() moves forward through this list with a cursor and relies on rising order.
    // Repeated times may stay.
    std::sort(plan.at.begin(), plan.at.end());
  }
  if (const JsonNode* from = j.find("from")) plan.from = r.finite(*from, where + ".from");
  if (const JsonNode* until = j.find("until")) plan.until = r.finite(*until, where + ".until");
  // Comes last, as it needs plan.from and plan.until set and reads the numbers checked above. The
  // run's start, step and number of steps must already be in `scenario`.
  check_selection(r, scenario, plan, j, where);
}

// One instance as written: everything but what depends on other instances' output lengths.
InstancePlan read_instance(const Reader& r, const InstanceNames& names, const Scenario& scenario,
                           const JsonNode& j, std::size_t i) {
  const std::string& where = names.places[i];
  // read_instance_names() has already established that this node is an object.
  r.only_keys(
      j, where,
      {"name", "procedure", "inputs", "call_type", "workspace", "outputs", "at", "from", "until"});
  InstancePlan plan;
  plan.name = names.instances[i];
  plan.procedure = names.procedures[i];
  const ProcedureSpec& p = *plan.procedure;
  plan.inputs = read_inputs(r, names, p, j, where);
  if (const JsonNode* call_type = j.find("call_type")) {
    plan.call_type = source(r, names, *call_type, ValueKind::kScalar, where + ".call_type");
    // A constant or a function of time can be checked at once; an output's length is not known at
    // this point.
    if (plan.call_type.kind != Source::Kind::kOutput && plan.call_type.length != 1)
      r.fail(*call_type, where + ".call_type", "a call type is one value");
  } else {
    // Call type 0 when none is given, held as a list of one constant like any other scalar.
    plan.call_type.constant.numbers = {0.0};
  }
  plan.workspace = read_workspace(r, p, j, where);
  read_selection(r, scenario, plan, j, where);
  return plan;
}

// The starting values of an instance's output variables: zeros of each output's length, or
// the instance's `outputs`, each of that length.
void read_starting_outputs(const Reader& r, InstancePlan& plan, const JsonNode& j,
                           const std::string& where) {
  const ProcedureSpec& p = *plan.procedure;
  // Every output gets a vector of its full length first, so that a plan without `outputs` is
  // complete. This needs the lengths from resolve_lengths().
  for (std::size_t k = 0; k < p.outputs.size(); ++k)
    plan.outputs.emplace_back(plan.output_lengths[k], 0.0);
  const JsonNode* o = j.find("outputs");
  if (o == nullptr) return;
  r.list(*o, where + ".outputs");
  if (o->items.size() != p.outputs.size())
    r.fail(*o, where + ".outputs",
           "expected the starting values of the " + std::to_string(p.outputs.size()) +
               " outputs, " + std::to_string(o->items.size()) + " given");
  for (std::size_t k = 0; k < o->items.size(); ++k) {
    const std::string at = where + ".outputs[" + std::to_string(k) + "]";
    std::vector<double> values = r.numbers(o->items[k], at);
    // A vector needs a starting value for each element; a single number is not spread over them.
    if (values.size() != plan.output_lengths[k])
      r.fail(o->items[k], at,
             std::string(p.name) + " output " + std::string(p.outputs[k].name) + " has " +
                 std::to_string(plan.output_lengths[k]) +
                 (plan.output_lengths[k] == 1 ? " value, " : " values, ") +
                 std::to_string(values.size()) + " given");
    plan.outputs[k] = std::move(values);
  }
}

// What can be checked of instance i once every output's length is known: the values its
// inputs and call type take from other outputs, its inputs' sizes, its starting outputs.
void check_planned_instance(const Reader& r, std::vector<InstancePlan>& plans, std::size_t i,
                            const JsonNode& j, const std::string& where) {
  InstancePlan& plan = plans[i];
  const ProcedureSpec& p = *plan.procedure;
  auto check_source = [&](const Source& s, const std::string& at) {
    // Only a reference to one element can miss. Checked before the sizes, so that a wrong index is
    // reported as such.
    if (s.kind == Source::Kind::kOutput && s.element)
      check_element(r, plans, s.at, at, s.instance, s.output, *s.element);
  };
  for (std::size_t k = 0; k < plan.inputs.size(); ++k)
    check_source(plan.inputs[k], where + ".inputs." + std::string(p.inputs[k].name));
  check_source(plan.call_type, where + ".call_type");
  if (plan.call_type.kind == Source::Kind::kOutput && plan.call_type.length != 1)
    r.fail(plan.call_type.at, where + ".call_type", "a call type is one value");
  check_input_lengths(r, plan, where);
  read_starting_outputs(r, plan, j, where);
}

// A value of the host's: one value, which may follow an instance's output.
Source host_value(const Reader& r, const Names& names, const Scenario& scenario, const JsonNode& j,
                  const std::string& where) {
  Source s = source(r, names, j, ValueKind::kScalar, where);
  if (s.kind == Source::Kind::kOutput) {
    // Host values are not among the inputs that resolve_lengths() fills in, so the length is taken
    // from the instance's output here. That works because the host is read after the lengths are
    // known.
    s.length = s.element ? 1 : scenario.instances[s.instance].output_lengths[s.output];
    if (s.element)
      check_element(r, scenario.instances, s.at, where, s.instance, s.output, *s.element);
  }
  if (s.length != 1) r.fail(j, where, "expected one value");
  return s;
}

// The document's `host`: the run mode, the reset flag and answers to request codes.
void read_host(const Reader& r, const Names& names, const JsonNode& doc, Scenario& scenario) {
  // Set before the early return: without a `host` both still hold one constant value, which the
  // run evaluates at each step.
  scenario.run_mode.constant.numbers = {0.0};
  scenario.reset.constant.numbers = {0.0};
  const JsonNode* host = doc.find("host");
  if (host == nullptr) return;
  r.object(*host, "host");
  r.only_keys(*host, "host", {"run_mode", "reset", "answers"});
  if (const JsonNode* run_mode = host->find("run_mode"))
    scenario.run_mode = host_value(r, names, scenario, *run_mode, "host.run_mode");
  if (const JsonNode* reset = host->find("reset"))
    scenario.reset = host_value(r, names, scenario, *reset, "host.reset");
  const JsonNode* answers = host->find("answers");
  if (answers == nullptr) return;
  r.object(*answers, "host.answers");
  for (const JsonMember& m : answers->members) {
    const std::string where = "host.answers." + m.key;
    int code = 0;
    try {
      code = parse_code(m.key, "request code");
    } catch (const InputError&) {
      r.fail(m.key_at, where, "'" + m.key + "' is not a request code");
    }
    // The parsed numbers are compared and not the keys, so two spellings of one code count as a
    // second answer.
    if (scenario.answers.contains(code))
      r.fail(m.key_at, where, "a second answer to request " + std::to_string(code));
    AnswerSource a = answer_source(r, names, m.value, where);
    // The value is read a second time because answer_source() cannot judge an output's length.
    // This reading checks it and replaces the first.
    if (a.value) a.value = host_value(r, names, scenario, *m.value.find("value"), where + ".value");
    scenario.answers[code] = std::move(a);
  }
}

// The document's `columns` as written, or without them every output and the status of every
// procedure that sets one.
std::vector<ColumnRequest> read_column_requests(const Reader& r, const Names& names,
                                                const JsonNode& doc, const Scenario& scenario) {
  std::vector<ColumnRequest> requests;
  // A list that is present is taken as it stands: an empty one gives no columns, not the default
  // set.
  if (const JsonNode* columns = doc.find("columns")) {
    r.list(*columns, "columns");
    for (std::size_t c = 0; c < columns->items.size(); ++c)
      requests.push_back(column(r, names, columns->items[c], "columns[" + std::to_string(c) + "]"));
    return requests;
  }
  for (std::size_t i = 0; i < scenario.instances.size(); ++i) {
    const ProcedureSpec& p = *scenario.instances[i].procedure;
    // Outputs come in the procedure's order and the status after them, instance by instance.
    for (std::size_t k = 0; k < p.outputs.size(); ++k)
      requests.push_back(column_of(i, ColumnPlan::What::kOutput, k));
    if (!p.statuses.empty()) requests.push_back(column_of(i, ColumnPlan::What::kStatus, 0));
  }
  return requests;
}

// The values a column of `length` values shows: the one named (checked), or every value of a
// vector, or the one value of a scalar.
std::vector<std::size_t> shown_elements(std::optional<std::size_t> element, std::size_t length) {
  // A named element is passed through unchanged, so the caller has to check it against the length
  // beforehand.
  if (element) return {*element};
  std::vector<std::size_t> all(length);
  for (std::size_t e = 0; e < length; ++e) all[e] = e;
  return all;
}

// The columns of one derivative request: a value of a vector output or input that is not named
// gives one column per value, labelled with its index.
void derivative_columns(const Reader& r, const ColumnRequest& c, Scenario& scenario) {
  const InstancePlan& instance = scenario.instances[c.instance];
  const ProcedureSpec& p = *instance.procedure;
  const ArgumentSpec& out = p.outputs[c.index];
  const ArgumentSpec& in = p.inputs[c.input];
  const std::size_t out_length = instance.output_lengths[c.index];
  const std::size_t in_length = instance.inputs[c.input].length;
  if (c.element)
    check_element(r, scenario.instances, c.node->at, c.where, c.instance, c.index, *c.element);
  if (c.input_element && *c.input_element >= in_length)
    r.fail(c.node->at, c.where,
           "value " + std::to_string(*c.input_element + 1) + " of input " + std::string(in.name) +
               " of " + instance.name + ", which has " + std::to_string(in_length) +
               (in_length == 1 ? " value" : " values"));
  const std::vector<std::size_t> rows = shown_elements(c.element, out_length);
  const std::vector<std::size_t> columns = shown_elements(c.input_element, in_length);
  // Caps what one request can add: two whole vectors multiply, so 200 values by 300 would ask for
  // 60000 columns.
  if (rows.size() * columns.size() > kMaxVectorValues)
    r.fail(c.node->at, c.where,
           "'" + c.node->text + "' gives " + std::to_string(rows.size() * columns.size()) +
               " columns (" + std::to_string(rows.size()) + " values of " + std::string(out.name) +
               " by " + std::to_string(columns.size()) + " of " + std::string(in.name) +
               "), more than " + std::to_string(kMaxVectorValues) + "; name one value, as d" +
               std::string(out.name) + "[k]/d" + std::string(in.name));
  // Goes by the declared kind and not by the length, so a vector that happens to have one value is
  // still labelled [1].
  const bool out_indexed = out.kind == ValueKind::kVector;
  const bool in_indexed = in.kind == ValueKind::kVector;
  auto index = [](std::size_t e) { return "[" + std::to_string(e + 1) + "]"; };
  // The output's value varies slowest. For 2 outputs and 3 inputs the columns run [1]/[1],
  // [1]/[2], [1]/[3], then [2]/[1] and so on.
  for (const std::size_t row : rows)
    for (const std::size_t column : columns) {
      std::string label;
      // A label of the user's gets an index just for a side that was spread over its values; with
      // both spread, "slope" becomes "slope[1][2]". A label made here carries the index of every
      // vector, named or not.
      if (c.labelled) {
        label = c.label;
        if (out_indexed && !c.element) label += index(row);
        if (in_indexed && !c.input_element) label += index(column);
      } else {
        label = instance.name + ".d" + std::string(out.name) + (out_indexed ? index(row) : "") +
                "/d" + std::string(in.name) + (in_indexed ? index(column) : "");
      }
      // The place in the derivative matrix is not set here. It depends on the argument layout, so
      // the run works it out with derivative_element() when the instances are prepared.
      ColumnPlan plan;
      plan.label = label;
      plan.instance = c.instance;
      plan.what = ColumnPlan::What::kDerivative;
      plan.index = c.index;
      plan.element = row;
      plan.input = c.input;
      plan.input_element = column;
      scenario.columns.push_back(std::move(plan));
    }
}

// The table's columns, labels made: a whole vector output becomes one column per value.
void make_columns(const Reader& r, const std::vector<ColumnRequest>& requests, Scenario& scenario) {
  // One request may add several columns, so the number and order of columns follow from this loop.
  // Each `continue` below goes on to the next request; only outputs leave the switch.
  for (const ColumnRequest& c : requests) {
    const InstancePlan& instance = scenario.instances[c.instance];
    const ProcedureSpec& p = *instance.procedure;
    const std::string base = instance.name + ".";
    switch (c.what) {
      case ColumnPlan::What::kStatus:
        scenario.columns.push_back({c.labelled ? c.label : base + "status", c.instance, c.what});
        continue;
      case ColumnPlan::What::kWorkspace:
        scenario.columns.push_back(
            {c.labelled ? c.label : base + std::string(p.workspace[c.index].name), c.instance,
             c.what, c.index});
        continue;
      case ColumnPlan::What::kDerivative:
        derivative_columns(r, c, scenario);
        continue;
      case ColumnPlan::What::kOutput:
        break;
    }
    const std::string name = base + std::string(p.outputs[c.index].name);
    const std::size_t length = instance.output_lengths[c.index];
    if (c.element) {
      // node is valid here, since only a written column can name an element.
      check_element(r, scenario.instances, c.node->at, c.where, c.instance, c.index, *c.element);
      scenario.columns.push_back(
          {c.labelled ? c.label : name + "[" + std::to_string(*c.element + 1) + "]", c.instance,
           c.what, c.index, *c.element});
    } else if (p.outputs[c.index].kind != ValueKind::kVector) {
      scenario.columns.push_back({c.labelled ? c.label : name, c.instance, c.what, c.index, 0});
    } else {
      // Spread over the values even when labelled: "y" on a vector of 3 gives "y[1]", "y[2]" and
      // "y[3]".
      for (std::size_t e = 0; e < length; ++e)
        scenario.columns.push_back(
            {(c.labelled ? c.label : name) + "[" + std::to_string(e + 1) + "]", c.instance, c.what,
             c.index, e});
    }
  }
}

}  // namespace

// The matrix is stored one input value after another, each with derivative_rows entries, one per
// output value. With 2 rows, output value 1 and input value 2 (both counted from 0) meet at 2 * 2
// + 1 = 5. The column must hold elements already checked against the lengths.
std::size_t derivative_element(const catalogue::Layout& layout, const ColumnPlan& column) {
  const std::size_t row = layout.output_start(column.index) + column.element;
  const std::size_t input_value = layout.input_start(column.input) + column.input_element;
  return input_value * static_cast<std::size_t>(layout.derivative_rows) + row;
}

// Computed from the start each time and not by adding up steps, so that rounding errors do not
// grow along the run and every caller gets the same time for step k.
double step_time(const Scenario& scenario, std::size_t k) {
  return scenario.start + static_cast<double>(k) * scenario.step;
}

// Says whether the instance is called at time t. The cursor belongs to one instance, starts at 0
// and only moves forward, so the calls must come with rising times. An empty `at` means every step
// within `from` and `until`.
bool instance_due(const Scenario& scenario, const InstancePlan& plan, double t,
                  std::size_t& cursor) {
  if (!within(scenario, plan, t)) return false;
  if (plan.at.empty()) return true;
  const double half = scenario.step / 2;
  // Passes the times that lie more than half a step behind. With step 1 and `at` {2, 2.3, 5}, t =
  // 2 matches at once; at t = 3 both 2 and 2.3 are passed, 5 is still ahead, and the answer is no.
  // Steps refused by within() leave the cursor behind, and this loop catches up.
  while (cursor < plan.at.size() && plan.at[cursor] < t &&
         !(std::fabs(plan.at[cursor] - t) <= half))
    ++cursor;
  return cursor < plan.at.size() && std::fabs(plan.at[cursor] - t) <= half;
}

// Reads the document in an order set by what each part needs. The time comes first because
// selections are checked against the steps, and all names come before any instance so that
// references may point forward. Lengths are resolved once all inputs are read; the sizes, the
// host's values and the columns depend on them. The first error throws, so a plan that is returned
// has passed every check.
Scenario parse_scenario(const std::string& text, const std::string& origin) {
  const Reader r(origin);
  const JsonNode doc = parse_json_document(text, origin);
  r.object(doc, "the document");
  r.only_keys(doc, "the document", {"title", "time", "host", "instances", "columns"});
  Scenario scenario;
  if (const JsonNode* title = doc.find("title")) scenario.title = r.text(*title, "title");
  read_time(r, doc, scenario);
  const JsonNode& list = instance_list(r, doc);
  const InstanceNames names = read_instance_names(r, list);
  for (std::size_t i = 0; i < list.items.size(); ++i)
    scenario.instances.push_back(read_instance(r, names, scenario, list.items[i], i));
  // Has to stand between the two loops: it needs the inputs of all instances, and
  // check_planned_instance() needs every length.
  resolve_lengths(r, scenario.instances, names.places);
  for (std::size_t i = 0; i < scenario.instances.size(); ++i)
    check_planned_instance(r, scenario.instances, i, list.items[i], names.places[i]);
  read_host(r, names, doc, scenario);
  // The requests point into `doc`, so they are turned into columns while it is still alive; the
  // finished columns hold no such pointers.
  make_columns(r, read_column_requests(r, names, doc, scenario), scenario);
  return scenario;
}

}  // namespace su55::tool
