// Strict reading of JSON documents that people write by hand: every value keeps the line and
// column where it starts, so that an error can point at it. Duplicate keys, numbers beyond the
// range of a REAL and nesting deeper than kMaxJsonDepth are errors; nothing is copied
// recursively, so no document can exhaust the stack.
#ifndef SU55_TOOLS_JSON_READER_H
#define SU55_TOOLS_JSON_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace su55::tool {

// Arrays and objects nest at most this deep (the document itself is depth 1).
inline constexpr std::size_t kMaxJsonDepth = 64;

struct TextPosition {
  std::size_t line = 1, column = 1;  // both from 1; columns count bytes
};

struct JsonMember;

struct JsonNode {
  enum class Type { kNull, kBoolean, kNumber, kText, kArray, kObject };
  Type type = Type::kNull;
  TextPosition at;
  bool boolean = false;
  double number = 0;
  bool integral = false;  // a number written without fraction or exponent
  std::string text;
  std::vector<JsonNode> items;      // kArray
  std::vector<JsonMember> members;  // kObject, in document order

  bool is_number() const { return type == Type::kNumber; }
  bool is_text() const { return type == Type::kText; }
  bool is_array() const { return type == Type::kArray; }
  bool is_object() const { return type == Type::kObject; }
  // The member named `key`, or null.
  const JsonNode* find(std::string_view key) const;
  // "a number", "a text", "a list", ...
  std::string type_name() const;
};

struct JsonMember {
  std::string key;
  TextPosition key_at;
  JsonNode value;
};

// Parses `text`; throws InputError "ORIGIN: line L, column C: ..." for a syntax error, a
// duplicate key, a number beyond a REAL or nesting deeper than kMaxJsonDepth.
JsonNode parse_json_document(std::string_view text, const std::string& origin);

// "line L, column C".
std::string position_text(const TextPosition& at);

}  // namespace su55::tool

#endif  // SU55_TOOLS_JSON_READER_H
