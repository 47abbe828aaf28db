// Reading values from the command line and scenario files, and writing them back as text.
#ifndef SU55_TOOLS_VALUES_H
#define SU55_TOOLS_VALUES_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue.h"

namespace su55::tool {

// The value of one input argument: numbers, or a text for a text argument.
struct InputValue {
  std::vector<double> numbers;
  std::string text;
  bool operator==(const InputValue&) const = default;
};

// A whole REAL in `text` ("nan", "inf" and "-inf" included); throws InputError naming `what`.
double parse_real(std::string_view text, std::string_view what);
// A whole number that fits a 32-bit request code.
int parse_code(std::string_view text, std::string_view what);
// Comma-separated REALs: at least one, at most kMaxVectorValues.
std::vector<double> parse_reals(std::string_view text, std::string_view what);

// One input argument's value, checked against its kind.
InputValue parse_input(const ArgumentSpec& spec, std::string_view text, std::string_view procedure);
// Checks a value that arrived in another form (a scenario) against its kind.
void check_input(const ArgumentSpec& spec, const InputValue& value, std::string_view procedure);
// Every input argument of a procedure, in order; checks the count and the lengths that must
// agree.
std::vector<InputValue> parse_inputs(const ProcedureSpec& spec,
                                     const std::vector<std::string>& texts);
void check_lengths(const ProcedureSpec& spec, const std::vector<InputValue>& values);

// "Pstart, Pend, Pbound, stage".
std::string input_names(const ProcedureSpec& spec);

// The shortest text that reads back as the same double; "nan", "inf", "-inf".
std::string format_exact(double value);
// A compact form for tables: at most `digits` significant digits (as printf's %.*g writes it).
std::string format_short(double value, int digits = 6);

// The same texts appended to `text`, for writers that keep one buffer for many values.
void append_exact(std::string& text, double value);
void append_short(std::string& text, double value, int digits = 6);
void append_whole(std::string& text, std::size_t value);

}  // namespace su55::tool

#endif  // SU55_TOOLS_VALUES_H
