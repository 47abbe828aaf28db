// The catalogue's texts and names as tests use them: the lines a message prints with values the
// test formats itself, the line of a refused options request, workspace records as long as a
// row's slots with values placed by slot name, and the names of a row's arguments and slots in
// their order, for the tests that pin the positions hosts and stored models rely on.
//
// Headers only, on the catalogue alone, so that test programs which load the library instead of
// linking it, and the command's tests, use the same texts.
#ifndef SU55_TESTS_CATALOGUE_TERMS_H
#define SU55_TESTS_CATALOGUE_TERMS_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "procedure_catalogue.h"

namespace su55::testing {

// The lines message `m` prints: its text with each conversion (%5.0f, %8.4f, %d) replaced by the
// next of `values`, split at its line breaks. The values come formatted by the test, as literals
// where the formatting is under test, so the library's formatting is held to them and never to
// the test platform's own printf. Throws std::invalid_argument when there are more or fewer
// values than conversions.
inline std::vector<std::string> message_lines(const catalogue::MessageSpec& m,
                                              std::initializer_list<std::string_view> values = {}) {
  const std::string_view text = m.text;
  const std::string_view* next = values.begin();
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      lines.emplace_back();
    } else if (text[i] != '%') {
      lines.back() += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '%') {
      lines.back() += '%';
      ++i;
    } else {
      // Flags, width and precision, then the conversion's letter.
      i = text.find_first_not_of("-+ #0123456789.", i + 1);
      if (i == std::string_view::npos || next == values.end())
        throw std::invalid_argument("message_lines: more conversions than values");
      lines.back() += *next++;
    }
  }
  if (next != values.end())
    throw std::invalid_argument("message_lines: more values than conversions");
  return lines;
}

// The line that refuses options request `code` when no options handler is bound.
inline std::string refusal_line(std::int32_t code) {
  return message_lines(catalogue::kRequestRefused, {std::to_string(code)}).at(0);
}

// A workspace record of `p`, as long as its row's slots: every slot `fill` but those given as
// (index, value), the indices from catalogue::slot.
inline std::vector<double> workspace_of(
    const catalogue::ProcedureSpec& p,
    std::initializer_list<std::pair<std::size_t, double>> values = {}, double fill = 0.0) {
  std::vector<double> slots(p.workspace.size(), fill);
  for (const auto& [slot, value] : values) slots.at(slot) = value;
  return slots;
}

// The values of scalar arguments in the order of the arguments, each given with its position
// (from 1, as catalogue::input gives it): element k holds the value of argument k + 1. Throws
// std::invalid_argument unless the positions are 1 to the number of values, each once.
inline std::vector<double> in_argument_order(std::initializer_list<std::pair<int, double>> placed) {
  std::vector<double> values(placed.size());
  std::vector<bool> given(placed.size());
  for (const auto& [position, value] : placed) {
    const std::size_t k = static_cast<std::size_t>(position - 1);
    if (position < 1 || k >= values.size() || given[k])
      throw std::invalid_argument("in_argument_order: each position once, from 1");
    values[k] = value;
    given[k] = true;
  }
  return values;
}

// The names of a row's inputs, outputs or workspace slots, in their order.
template <typename Spec>
std::vector<std::string_view> names(std::span<const Spec> specs) {
  std::vector<std::string_view> out;
  for (const Spec& s : specs) out.push_back(s.name);
  return out;
}
using Names = std::vector<std::string_view>;

}  // namespace su55::testing

#endif  // SU55_TESTS_CATALOGUE_TERMS_H
