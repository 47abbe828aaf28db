// The document is read by the JSON library's event parser, which keeps its own state on the heap,
// so nesting costs no stack. The library reports no positions for values; a cursor that follows
// the events through the text finds where each token starts. The parser has checked the syntax
// of every token before it reports it, so the cursor only has to skip, never to judge.
#include "json_reader.h"

#include <cmath>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "errors.h"

namespace su55::tool {
namespace {

using Parsed = nlohmann::json;

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {
    if (text_.starts_with("\xEF\xBB\xBF"))
      offset_ = 3;  // a byte order mark, which the parser skips
  }

  // The start of the next token; the cursor moves past it.
  TextPosition next_token() {
    while (offset_ < text_.size() && is_separator(text_[offset_])) advance();
    const TextPosition start = at_;
    if (offset_ >= text_.size()) return start;
    const char first = text_[offset_];
    if (first == '"') {
      advance();
      while (offset_ < text_.size() && text_[offset_] != '"') {
        if (text_[offset_] == '\\') advance();
        advance();
      }
      advance();
    } else if (first == '{' || first == '}' || first == '[' || first == ']') {
      advance();
    } else {
      while (offset_ < text_.size() && !is_separator(text_[offset_]) && text_[offset_] != '{' &&
             text_[offset_] != '}' && text_[offset_] != '[' && text_[offset_] != ']' &&
             text_[offset_] != '"')
        advance();
    }
    return start;
  }

  // The start of the next token, without moving.
  TextPosition peek_token() {
    Cursor copy = *this;
    return copy.next_token();
  }

 private:
  static bool is_separator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ':';
  }
  void advance() {
    if (offset_ >= text_.size()) return;
    if (text_[offset_] == '\n') {
      ++at_.line;
      at_.column = 1;
    } else {
      ++at_.column;
    }
    ++offset_;
  }

  std::string_view text_;
  std::size_t offset_ = 0;
  TextPosition at_;
};

// Builds the tree from the parser's events.
class TreeBuilder final : public nlohmann::json_sax<Parsed> {
 public:
  TreeBuilder(std::string_view text, const std::string& origin) : cursor_(text), origin_(origin) {}

  bool null() override { return value(JsonNode::Type::kNull); }
  bool boolean(bool b) override {
    if (!value(JsonNode::Type::kBoolean)) return false;
    last_->boolean = b;
    return true;
  }
  bool number_integer(number_integer_t n) override { return number(static_cast<double>(n), true); }
  bool number_unsigned(number_unsigned_t n) override {
    return number(static_cast<double>(n), true);
  }
  bool number_float(number_float_t n, const string_t& /*text*/) override {
    return number(n, false);
  }
  bool string(string_t& s) override {
    if (!value(JsonNode::Type::kText)) return false;
    last_->text = std::move(s);
    return true;
  }
  bool binary(binary_t& /*b*/) override { return fail(cursor_.next_token(), "binary data"); }

  bool start_object(std::size_t /*elements*/) override {
    if (!open(JsonNode::Type::kObject)) return false;
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& k) override {
    const TextPosition at = cursor_.next_token();
    JsonNode& object = *stack_.back();
    if (!keys_.back().insert(k).second) {
      for (const JsonMember& m : object.members)
        if (m.key == k)
          return fail(at, "duplicate key '" + k + "' (first at " + position_text(m.key_at) + ")");
    }
    object.members.push_back(JsonMember{std::move(k), at, JsonNode{}});
    return true;
  }
  bool end_object() override {
    cursor_.next_token();
    keys_.pop_back();
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t /*elements*/) override { return open(JsonNode::Type::kArray); }
  bool end_array() override {
    cursor_.next_token();
    stack_.pop_back();
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& e) override {
    if (e.id == 406) {  // a number that overflows a double
      const TextPosition at = cursor_.peek_token();
      return fail(at, "a number beyond the range of a REAL");
    }
    // The library's own text names the line and column; drop its "[json.exception...] " tag.
    std::string what = e.what();
    if (const std::size_t close = what.find("] ");
        what.starts_with("[json.") && close != std::string::npos)
      what = what.substr(close + 2);
    error_ = origin_ + ": " + what;
    return false;
  }

  JsonNode take(bool parsed) {
    if (!parsed || !error_.empty()) {
      throw InputError(error_.empty() ? origin_ + ": not a JSON document" : error_);
    }
    return std::move(root_);
  }

 private:
  bool fail(const TextPosition& at, const std::string& what) {
    if (error_.empty()) error_ = origin_ + ": " + position_text(at) + ": " + what;
    return false;
  }

  // A new node in the open array or object (or the document itself).
  JsonNode* place(JsonNode::Type type, const TextPosition& at) {
    JsonNode* node = nullptr;
    if (stack_.empty()) {
      node = &root_;
    } else if (stack_.back()->is_array()) {
      node = &stack_.back()->items.emplace_back();
    } else {
      node = &stack_.back()->members.back().value;
    }
    node->type = type;
    node->at = at;
    return node;
  }

  bool value(JsonNode::Type type) {
    last_ = place(type, cursor_.next_token());
    return true;
  }

  bool number(double n, bool integral) {
    const TextPosition at = cursor_.next_token();
    if (!std::isfinite(n)) return fail(at, "a number beyond the range of a REAL");
    last_ = place(JsonNode::Type::kNumber, at);
    last_->number = n;
    last_->integral = integral;
    return true;
  }

  bool open(JsonNode::Type type) {
    const TextPosition at = cursor_.next_token();
    if (stack_.size() >= kMaxJsonDepth)
      return fail(
          at, "lists and objects nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    stack_.push_back(place(type, at));
    return true;
  }

  Cursor cursor_;
  const std::string& origin_;
  JsonNode root_;
  JsonNode* last_ = nullptr;
  // The open arrays and objects. A node's address is stable while it is open: only its own
  // children are added until it closes.
  std::vector<JsonNode*> stack_;
  std::vector<std::unordered_set<std::string>> keys_;  // the keys of each open object
  std::string error_;
};

}  // namespace

const JsonNode* JsonNode::find(std::string_view key) const {
  for (const JsonMember& m : members)
    if (m.key == key) return &m.value;
  return nullptr;
}

std::string JsonNode::type_name() const {
  switch (type) {
    case Type::kNull:
      return "null";
    case Type::kBoolean:
      return boolean ? "true" : "false";
    case Type::kNumber:
      return "a number";
    case Type::kText:
      return "a text";
    case Type::kArray:
      return "a list";
    case Type::kObject:
      return "an object";
  }
  return "a value";
}

std::string position_text(const TextPosition& at) {
  return "line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
}

JsonNode parse_json_document(std::string_view text, const std::string& origin) {
  TreeBuilder builder(text, origin);
  const bool parsed = Parsed::sax_parse(text.begin(), text.end(), &builder);
  return builder.take(parsed);
}

}  // namespace su55::tool
