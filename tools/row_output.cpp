/*
 * Turns rows of marked cells into text in three formats behind one interface. The caller sends
 * rows and messages in any interleaving and then calls finish once; messages are spooled or
 * dropped, so they do not split the rows. The CSV and JSON writers send their header from the
 * constructor and each row at once, while the table writer sends nothing until its first block is
 * full or finish is called. Writers keep a reference to the caller's Output, which must outlive
 * them.
 */
#include "row_output.h"

#include <algorithm>

#include "values.h"

namespace su55::tool {
namespace {

// Rows the table holds back to size its columns; later rows widen a column only for themselves.
constexpr std::size_t kTableBlock = 1000;

std::string integral_text(double value) {
  return format_exact(value);
}

// Works in two phases told apart by block_: while it is set, rows are kept and widen the columns;
// once it is null, the widths are fixed and rows go straight out.
class TableWriter final : public RowWriter {
 public:
  TableWriter(Output& out, RowLayout layout, std::string title)
      : out_(out), layout_(std::move(layout)), title_(std::move(title)) {
    header_ = {layout_.index_label, layout_.key_label};
    header_.insert(header_.end(), layout_.labels.begin(), layout_.labels.end());
    // Widths start from the labels, so no column is narrower than its heading.
    widths_.assign(header_.size(), 0);
    measure(header_);
  }

  void row(std::size_t index, double key, const std::vector<Cell>& cells) override {
    std::vector<std::string> text{std::to_string(index), format_short(key)};
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const Cell& cell = cells[c];
      switch (cell.mark) {
        case Cell::Mark::kValue:
          text.push_back(layout_.integral[c] ? integral_text(cell.value)
                                             : format_short(cell.value));
          break;
        case Cell::Mark::kNotCalled:
        case Cell::Mark::kStatusNotSet:
        case Cell::Mark::kNotWritten:
          marks_ = true;
          text.emplace_back(mark_text(cell.mark));
          break;
      }
    }
    if (block_ != nullptr) {
      measure(text);
      block_->push_back(std::move(text));
      // The 1000th row triggers the flush after it is measured, so its widths still count; row
      // 1001 is the first to bypass the block.
      if (block_->size() >= kTableBlock) flush_block();
    } else {
      line(text);
    }
  }

  // Only spooled here, since rows may still follow. The heading reads like "step 3, time 0.5, ramp
  // (P):", without the brackets when procedure is empty.
  void message(std::size_t index, double key, const std::string& instance,
               const std::string& procedure, const Message& m) override {
    std::string text = "  " + layout_.index_label + " " + std::to_string(index) + ", " +
                       layout_.key_label + " " + format_short(key) + ", " + instance +
                       (procedure.empty() ? "" : " (" + procedure + ")") + ":\n";
    text += render_messages({m}, 4);
    messages_.append(text);
  }

  // A table shorter than one block is still held at this point, so it is flushed before the
  // legend. The legend names all three marks even when only one occurred.
  void finish() override {
    if (block_ != nullptr) flush_block();
    if (marks_)
      out_.write(mark_legend(
          {Cell::Mark::kNotCalled, Cell::Mark::kStatusNotSet, Cell::Mark::kNotWritten}));
    if (messages_.empty()) {
      out_.write("\nmessages: none\n");
      return;
    }
    out_.write("\nmessages (code | line)\n");
    messages_.copy_to(out_);
  }

 private:
  void measure(const std::vector<std::string>& row) {
    for (std::size_t c = 0; c < row.size() && c < widths_.size(); ++c)
      widths_[c] = std::max(widths_[c], row[c].size());
  }

  // Prints the title and headings ahead of the first row, even when there are no rows. The reset
  // frees the block and switches row() to direct output.
  void flush_block() {
    if (!title_.empty()) out_.write(title_ + "\n\n");
    line(header_);
    for (const auto& row : *block_) line(row);
    block_.reset();
  }

  // Aligns the first column left and the others right, two spaces apart: widths 4 and 4 with "1"
  // and "0.5" give "1", six spaces, "0.5". A cell wider than its column is written whole and
  // shifts the rest of its line. Spaces left by blank last cells are removed.
  void line(const std::vector<std::string>& row) {
    std::string text;
    for (std::size_t c = 0; c < widths_.size(); ++c) {
      const std::string& cell = c < row.size() ? row[c] : std::string();
      const std::string pad(widths_[c] > cell.size() ? widths_[c] - cell.size() : 0, ' ');
      if (c > 0) text += "  ";
      text += c > 0 ? pad + cell : cell + pad;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out_.write(text + "\n");
  }

  Output& out_;
  RowLayout layout_;
  std::string title_;
  std::vector<std::string> header_;
  std::vector<std::size_t> widths_;
  std::unique_ptr<std::vector<std::vector<std::string>>> block_ =
      std::make_unique<std::vector<std::vector<std::string>>>();
  bool marks_ = false;
  Spool messages_;
};

// Quotes a field only if it holds a comma, quote or line break, and doubles inner quotes: a"b
// becomes "a""b".
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char ch : text) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return quoted + "\"";
}

class CsvWriter final : public RowWriter {
 public:
  CsvWriter(Output& out, RowLayout layout) : out_(out), layout_(std::move(layout)) {
    std::string header = csv_field(layout_.index_label) + "," + csv_field(layout_.key_label);
    for (const std::string& label : layout_.labels) {
      header += ',';  // not "," + field: g++ 12 at -O3 warns falsely (-Wrestrict) on that form
      header += csv_field(label);
    }
    out_.write(header + "\n");
  }
  // Key and values use the exact format, unlike the table's reals. The fixed words hold no comma
  // or quote, so they skip csv_field.
  void row(std::size_t index, double key, const std::vector<Cell>& cells) override {
    std::string text = std::to_string(index) + "," + format_exact(key);
    for (const Cell& cell : cells) {
      text += ",";
      switch (cell.mark) {
        case Cell::Mark::kValue:
          text += format_exact(cell.value);
          break;
        case Cell::Mark::kNotCalled:
          break;
        case Cell::Mark::kStatusNotSet:
          text += "not set";
          break;
        case Cell::Mark::kNotWritten:
          text += "not written";
          break;
      }
    }
    out_.write(text + "\n");
  }
  // Messages have no place among the columns and are dropped.
  void message(std::size_t, double, const std::string&, const std::string&,
               const Message&) override {}
  void finish() override {}

 private:
  Output& out_;
  RowLayout layout_;
};

class JsonWriter final : public RowWriter {
 public:
  JsonWriter(Output& out, RowLayout layout, Json header) : out_(out), layout_(std::move(layout)) {
    std::string text = "{\n";
    // Each header member ends with a comma because "columns" follows, so an empty header works
    // too.
    for (const auto& [key, value] : header.items())
      text += "  " + json_text(Json(key)) + ": " + json_text(value) + ",\n";
    Json columns = Json::array({layout_.index_label, layout_.key_label});
    for (const std::string& label : layout_.labels) columns.push_back(label);
    text += "  \"columns\": " + json_text(columns) + ",\n  \"rows\": [";
    out_.write(text);
  }
  void row(std::size_t index, double key, const std::vector<Cell>& cells) override {
    Json row = Json::array({index, json_real(key)});
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const Cell& cell = cells[c];
      switch (cell.mark) {
        case Cell::Mark::kValue:
          if (layout_.integral[c])
            row.push_back(static_cast<std::int64_t>(cell.value));
          else
            row.push_back(json_real(cell.value));
          break;
        case Cell::Mark::kNotCalled:
          row.push_back(nullptr);
          break;
        case Cell::Mark::kStatusNotSet:
          row.push_back("not set");
          break;
        case Cell::Mark::kNotWritten:
          row.push_back("not written");
          break;
      }
    }
    // The separator goes before a row, not after it, so the last row leaves no trailing comma.
    out_.write((rows_ == 0 ? "\n    " : ",\n    ") + json_text(row));
    ++rows_;
  }
  void message(std::size_t index, double key, const std::string& instance,
               const std::string& /*procedure*/, const Message& m) override {
    Json one = {{layout_.index_label, index},
                {layout_.key_label, json_real(key)},
                {"instance", instance},
                {"code", m.code ? Json(*m.code) : Json(nullptr)},
                {"lines", m.lines}};
    messages_.append((messages_.empty() ? "\n    " : ",\n    ") + json_text(one));
  }
  void finish() override {
    // With no rows the array closes at once as "[]"; otherwise the bracket goes on its own line.
    out_.write(rows_ == 0 ? "],\n  \"messages\": [" : "\n  ],\n  \"messages\": [");
    const bool any = !messages_.empty();
    messages_.copy_to(out_);
    out_.write(any ? "\n  ]\n}\n" : "]\n}\n");
  }

 private:
  Output& out_;
  RowLayout layout_;
  std::size_t rows_ = 0;
  Spool messages_;
};

}  // namespace

std::string_view mark_text(Cell::Mark mark) {
  switch (mark) {
    case Cell::Mark::kStatusNotSet:
      return "-";
    case Cell::Mark::kNotWritten:
      return "~";
    case Cell::Mark::kValue:
    case Cell::Mark::kNotCalled:
      break;
  }
  return "";
}

// Value marks are skipped, and if nothing else is left the result is empty, with no brackets or
// newline. kNotCalled and kStatusNotSet give "(blank: not called; -: status not set)" and a
// newline.
std::string mark_legend(std::initializer_list<Cell::Mark> marks) {
  std::string text;
  for (Cell::Mark mark : marks) {
    std::string entry;
    switch (mark) {
      case Cell::Mark::kNotCalled:
        entry = "blank: not called";
        break;
      case Cell::Mark::kStatusNotSet:
        entry = std::string(mark_text(mark)) + ": status not set";
        break;
      case Cell::Mark::kNotWritten:
        entry = std::string(mark_text(mark)) + ": not written, the output variable keeps its value";
        break;
      case Cell::Mark::kValue:
        continue;
    }
    text += (text.empty() ? "(" : "; ") + entry;
  }
  return text.empty() ? text : text + ")\n";
}

std::unique_ptr<RowWriter> table_writer(Output& out, RowLayout layout, std::string title) {
  return std::make_unique<TableWriter>(out, std::move(layout), std::move(title));
}

std::unique_ptr<RowWriter> csv_writer(Output& out, RowLayout layout) {
  return std::make_unique<CsvWriter>(out, std::move(layout));
}

std::unique_ptr<RowWriter> json_writer(Output& out, RowLayout layout, Json header) {
  return std::make_unique<JsonWriter>(out, std::move(layout), std::move(header));
}

}  // namespace su55::tool
