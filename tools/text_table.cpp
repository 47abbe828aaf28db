/*
 * Lays out rows of text in aligned columns and turns REAL values, JSON values and message lists
 * into text. A table is rendered in two passes, since a column's width must be known before the
 * first line is written.
 */
#include "text_table.h"

#include <algorithm>
#include <cmath>

#include "host.h"

namespace su55::tool {

std::string TextTable::render(int indent, bool numeric) const {
  std::vector<std::size_t> widths(header_.size(), 0);
  auto measure = [&](const std::vector<std::string>& row) {
    // The header fixes the number of columns: further cells of a longer row are dropped, and a
    // shorter row is filled with blanks.
    for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c)
      widths[c] = std::max(widths[c], row[c].size());
  };
  measure(header_);
  for (const auto& row : rows_) measure(row);
  std::string out;
  auto line = [&](const std::vector<std::string>& row) {
    std::string text(static_cast<std::size_t>(indent), ' ');
    for (std::size_t c = 0; c < widths.size(); ++c) {
      const std::string& cell = c < row.size() ? row[c] : std::string();
      const std::string pad(widths[c] - cell.size(), ' ');
      if (c > 0) text += "  ";
      text += (numeric && c > 0) ? pad + cell : cell + pad;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out += text + "\n";
  };
  line(header_);
  for (const auto& row : rows_) line(row);
  return out;
}

Json json_real(double value) {
  // JSON numbers have no spelling for NaN or the infinities.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return value;
}

std::string json_text(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string render_messages(const std::vector<Message>& messages, int indent) {
  std::string out;
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  for (const Message& m : messages) {
    // A message without a code is shown as "open".
    const std::string code = m.code ? std::to_string(*m.code) : "open";
    for (const std::string& line : m.lines) out += pad + code + " | " + line + "\n";
    if (m.lines.empty()) out += pad + code + " | (a message without lines)\n";
  }
  return out;
}

}  // namespace su55::tool
