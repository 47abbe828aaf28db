/*
 * Turns text into checked argument values and turns numbers back into text. Parsing runs from a
 * whole argument list down to single numbers, and then each finished value passes the same kind
 * check that values arriving in another form go through. Input that breaks a rule ends in an
 * InputError that names the procedure or argument concerned and usually quotes the text or gives
 * the counts. The writers append to a string the caller owns, and the format functions wrap them
 * for a single value. Nothing here keeps state between calls.
 */
#include "values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "errors.h"

namespace su55::tool {
namespace {

std::string quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

// Changes only ASCII letters and ignores the locale, so the words parse_real compares against
// match the same way everywhere.
std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return result;
}

// The result is a view into the caller's characters, so it must not outlive them. Only spaces and
// tabs go; a line break stays and makes the number parsers refuse the text.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

double parse_real(std::string_view raw, std::string_view what) {
  const std::string_view text = trim(raw);
  const std::string spelled = lower(text);
  // The sign of a NaN is dropped: all three spellings give the same quiet NaN.
  if (spelled == "nan" || spelled == "+nan" || spelled == "-nan")
    return std::numeric_limits<double>::quiet_NaN();
  if (spelled == "inf" || spelled == "+inf" || spelled == "infinity")
    return std::numeric_limits<double>::infinity();
  if (spelled == "-inf" || spelled == "-infinity") return -std::numeric_limits<double>::infinity();
  std::string_view digits = text;
  // std::from_chars accepts a leading minus but no plus, so "+5" is read as "5". A lone "+"
  // becomes empty and is refused below.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double value = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value);
  // Leftover characters are tested before the range, so "1e999x" is reported as not a number and
  // "1e999" as out of range.
  if (digits.empty() || stop != end ||
      (error != std::errc{} && error != std::errc::result_out_of_range))
    throw InputError(std::string(what) + ": " + quoted(raw) + " is not a number");
  if (error == std::errc::result_out_of_range)
    throw InputError(std::string(what) + ": " + quoted(raw) + " is out of the range of a REAL");
  return value;
}

// Reads into a wider type first, so that 2147483648 parses and is then refused by the int limits
// instead of wrapping. A number too long even for long long leaves value at 0, and only the error
// code rejects it. Unlike parse_real, a leading plus is refused.
int parse_code(std::string_view raw, std::string_view what) {
  const std::string_view text = trim(raw);
  long long value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || stop != text.data() + text.size() || error != std::errc{} ||
      value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    throw InputError(std::string(what) + ": " + quoted(raw) + " is not a 32-bit whole number");
  return static_cast<int>(value);
}

// Each comma separates two pieces and no piece is skipped: "1,,2", "1," and an empty text all
// reach parse_real with an empty piece, which throws.
std::vector<double> parse_reals(std::string_view text, std::string_view what) {
  std::vector<double> values;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // Tested before the next piece is parsed, so a list of exactly kMaxVectorValues passes and the
    // list never grows beyond that.
    if (values.size() == kMaxVectorValues)
      throw InputError(std::string(what) + ": more than " + std::to_string(kMaxVectorValues) +
                       " values");
    values.push_back(parse_real(piece, what));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return values;
}

InputValue parse_input(const ArgumentSpec& spec, std::string_view text,
                       std::string_view procedure) {
  const std::string what = std::string(procedure) + " input " + std::string(spec.name);
  InputValue value;
  switch (spec.kind) {
    case ValueKind::kText:
      value.text = std::string(text);
      break;
    case ValueKind::kScalar:
      // parse_real would refuse "1,2" as well, but only as not a number; this message tells the
      // user that a list was given.
      if (text.find(',') != std::string_view::npos)
        throw InputError(what + " takes one value, not a list: " + quoted(text));
      value.numbers = {parse_real(text, what)};
      break;
    case ValueKind::kVector:
      value.numbers = parse_reals(text, what);
      break;
  }
  // For numbers the parsing above has already settled the count; for a text this is the only check
  // of its length and content.
  check_input(spec, value, procedure);
  return value;
}

// Looks only at the member that the kind uses, numbers or text, and ignores the other. It checks
// counts and text content, not the numbers themselves, so NaN and infinities pass.
void check_input(const ArgumentSpec& spec, const InputValue& value, std::string_view procedure) {
  const std::string what = std::string(procedure) + " input " + std::string(spec.name);
  switch (spec.kind) {
    case ValueKind::kText:
      if (value.text.size() > kTextCharacters)
        throw InputError(what + " is a text of at most " + std::to_string(kTextCharacters) +
                         " characters, " + std::to_string(value.text.size()) + " given");
      if (value.text.find('\0') != std::string::npos)
        throw InputError(what + " must not contain a NUL character");
      break;
    case ValueKind::kScalar:
      if (value.numbers.size() != 1)
        throw InputError(what + " takes one value, " + std::to_string(value.numbers.size()) +
                         " given");
      break;
    case ValueKind::kVector:
      if (value.numbers.empty()) throw InputError(what + " needs at least one value");
      if (value.numbers.size() > kMaxVectorValues)
        throw InputError(what + ": more than " + std::to_string(kMaxVectorValues) + " values");
      break;
  }
}

std::string input_names(const ProcedureSpec& spec) {
  std::string names;
  for (const ArgumentSpec& a : spec.inputs)
    names += (names.empty() ? "" : ", ") + std::string(a.name);
  return names.empty() ? "none" : names;
}

// The two positions in the spec count from 1, and 0 in the first means that no lengths have to
// agree. With positions 1 and 3, values[0] and values[2] are compared. The caller must supply one
// value per input, since the indexes are not checked here.
void check_lengths(const ProcedureSpec& spec, const std::vector<InputValue>& values) {
  if (spec.same_length_first == 0) return;
  const auto& a = spec.inputs[spec.same_length_first - 1];
  const auto& b = spec.inputs[spec.same_length_second - 1];
  const std::size_t na = values[spec.same_length_first - 1].numbers.size();
  const std::size_t nb = values[spec.same_length_second - 1].numbers.size();
  if (na != nb)
    throw InputError(std::string(spec.name) + " inputs " + std::string(a.name) + " and " +
                     std::string(b.name) + " must have the same number of values (" +
                     std::to_string(na) + " and " + std::to_string(nb) + " given)");
}

std::vector<InputValue> parse_inputs(const ProcedureSpec& spec,
                                     const std::vector<std::string>& texts) {
  // The count comes first because the loop below indexes spec.inputs by the position of each text,
  // and check_lengths relies on a complete list.
  if (texts.size() != spec.inputs.size())
    throw InputError(std::string(spec.name) + " takes " + std::to_string(spec.inputs.size()) +
                     " input" + (spec.inputs.size() == 1 ? "" : "s") + " (" + input_names(spec) +
                     "), " + std::to_string(texts.size()) + " given");
  std::vector<InputValue> values;
  for (std::size_t k = 0; k < texts.size(); ++k)
    values.push_back(parse_input(spec.inputs[k], texts[k], spec.name));
  check_lengths(spec, values);
  return values;
}

namespace {

// A buffer that holds any of the texts below: the shortest form of a double takes at most 24
// characters, one of at most 17 significant digits fewer.
constexpr std::size_t kNumberText = 32;

// The text of a value that has no digits: "nan", "inf", "-inf"; nullptr for a finite value.
const char* non_finite_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return nullptr;
}

}  // namespace

// Keeps the sign of zero, so -0 is written as "-0" and reads back with the same bits; append_short
// drops it.
void append_exact(std::string& text, double value) {
  if (const char* word = non_finite_text(value)) {
    text += word;
    return;
  }
  char buffer[kNumberText];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  // std::to_chars writes no terminating NUL, so the end of the text has to come from result.ptr.
  text.append(buffer, result.ptr);
}

void append_short(std::string& text, double value, int digits) {
  if (const char* word = non_finite_text(value)) {
    text += word;
    return;
  }
  // -0 compares equal to 0, so both take this branch.
  if (value == 0) {  // no "-0" in tables
    text += '0';
    return;
  }
  // std::to_chars with a precision writes what printf's %.*g writes, without its locale.
  char buffer[kNumberText];
  // The clamp turns a digit count of 0 or less into 1 and one above 17 into 17, which also bounds
  // the text to what the buffer holds. With 6 digits, 1234567 becomes "1.23457e+06".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::general, std::clamp(digits, 1, 17));
  text.append(buffer, result.ptr);
}

// A 64-bit count has at most 20 digits, so the buffer shared with the REAL writers is large
// enough.
void append_whole(std::string& text, std::size_t value) {
  char buffer[kNumberText];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  text.append(buffer, result.ptr);
}

std::string format_exact(double value) {
  std::string text;
  append_exact(text, value);
  return text;
}

std::string format_short(double value, int digits) {
  std::string text;
  append_short(text, value, digits);
  return text;
}

}  // namespace su55::tool
