// Aligned text tables and the JSON spelling of REAL values.
#ifndef SU55_TOOLS_TEXT_TABLE_H
#define SU55_TOOLS_TEXT_TABLE_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace su55::tool {

// JSON documents keep their keys in the order they were written.
using Json = nlohmann::ordered_json;

class TextTable {
 public:
  explicit TextTable(std::vector<std::string> header) : header_(std::move(header)) {}
  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  bool empty() const { return rows_.empty(); }
  // Each line starts with `indent` blanks; columns are separated by two blanks, the first column
  // is aligned left and the others right when `numeric` is set.
  std::string render(int indent = 0, bool numeric = false) const;

 private:
  std::vector<std::string> header_;
  std::vector<std::vector<std::string>> rows_;
};

// A REAL as JSON: a number when finite, else the text "nan", "inf" or "-inf".
Json json_real(double value);
// The text of a JSON value, compact (indent < 0) or indented; bytes that are not UTF-8 (from a
// user's text) are replaced rather than refused.
std::string json_text(const Json& value, int indent = -1);

// Lines of the message list: "code | line" for each line of each message.
struct Message;
std::string render_messages(const std::vector<Message>& messages, int indent);

}  // namespace su55::tool

#endif  // SU55_TOOLS_TEXT_TABLE_H
