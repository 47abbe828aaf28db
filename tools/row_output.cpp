/*
 * Writes rows of cells as an aligned table, as CSV or as JSON, each behind the RowWriter interface
 * and made by a factory at the end. The layout given at construction fixes the columns: row
 * number, key, then one per label, and the cells of each row must come in that order. CSV and JSON
 * send their opening text at construction and each row as it arrives, while the table first holds
 * rows to size its columns. The table and JSON spool messages and write them in finish(), which
 * has to come once, after the last row and message.
 */
#include "row_output.h"

#include <algorithm>

#include "values.h"

namespace su55::tool {
namespace {

// Rows the table holds back to size its columns; later rows widen a column only for themselves.
constexpr std::size_t kTableBlock = 1000;

// The cells of rows as text, end to end in one buffer that keeps its capacity, so that a row
// allocates nothing once the first rows have been seen.
class RowTexts {
 public:
  void clear() {
    text_.clear();
    ends_.clear();
  }
  std::string& text() { return text_; }
  // Ends the cell being written.
  void end_cell() { ends_.push_back(text_.size()); }
  std::size_t cells() const { return ends_.size(); }
  // Cell k runs from the end of cell k - 1 to its own end. With "12", "" and "0.5" written, text_
  // is "120.5" and ends_ is {2, 2, 5}, so cell 1 is empty and cell 2 is the 3 characters from
  // offset 2. The view holds until the buffer is next written or cleared.
  std::string_view cell(std::size_t k) const {
    const std::size_t begin = k == 0 ? 0 : ends_[k - 1];
    return std::string_view(text_).substr(begin, ends_[k] - begin);
  }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

// Works in two phases. While holding_ is true, rows gather in block_ and widen widths_;
// flush_block() prints the title, the header and the held rows and ends that phase. After it, each
// row is laid out in row_ and written at once with the widths as they stand.
class TableWriter final : public RowWriter {
 public:
  TableWriter(Output& out, RowLayout layout, std::string title)
      : out_(out), layout_(std::move(layout)), title_(std::move(title)) {
    header_.text() = layout_.index_label;
    header_.end_cell();
    header_.text() += layout_.key_label;
    header_.end_cell();
    for (const std::string& label : layout_.labels) {
      header_.text() += label;
      header_.end_cell();
    }
    // The header is measured first, so a column is at least as wide as its label. From here on the
    // size of widths_ is the number of columns.
    widths_.assign(header_.cells(), 0);
    measure(header_, 0);
  }

  void row(std::size_t index, double key, const std::vector<Cell>& cells) override {
    RowTexts& text = holding_ ? block_ : row_;
    // block_ already holds the earlier rows, so measure() needs the new row's first cell to match
    // its cells with the columns.
    const std::size_t first = text.cells();
    append_whole(text.text(), index);
    text.end_cell();
    append_short(text.text(), key);
    text.end_cell();
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const Cell& cell = cells[c];
      if (cell.mark == Cell::Mark::kValue) {
        if (layout_.integral[c])
          append_exact(text.text(), cell.value);
        else
          append_short(text.text(), cell.value);
      } else {
        // Set for a blank cell too, since the legend also explains blanks.
        marks_ = true;
        text.text() += mark_text(cell.mark);
      }
      text.end_cell();
    }
    if (holding_) {
      measure(block_, first);
      // The row that fills the block is printed with it: the 1000th row triggers the flush and the
      // 1001st takes the other branch.
      if (++held_ >= kTableBlock) flush_block();
    } else {
      line(row_, 0);
      row_.clear();
    }
  }

  // A message can arrive while its row is still held or not yet written, so it goes to the spool;
  // written to out_ it would land among or above the rows.
  void message(std::size_t index, double key, const std::string& instance,
               const std::string& procedure, const Message& m) override {
    std::string text = "  " + layout_.index_label + " " + std::to_string(index) + ", " +
                       layout_.key_label + " " + format_short(key) + ", " + instance +
                       (procedure.empty() ? "" : " (" + procedure + ")") + ":\n";
    text += render_messages({m}, 4);
    messages_.append(text);
  }

  void finish() override {
    // A run shorter than the block is still held here. With no rows at all this prints the title
    // and the header alone.
    if (holding_) flush_block();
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
  // Widens the columns for the row whose cells start at cell `first`.
  void measure(const RowTexts& texts, std::size_t first) {
    for (std::size_t c = 0; first + c < texts.cells() && c < widths_.size(); ++c)
      widths_[c] = std::max(widths_[c], texts.cell(first + c).size());
  }

  void flush_block() {
    if (!title_.empty()) out_.write(title_ + "\n\n");
    line(header_, 0);
    const std::size_t columns = widths_.size();
    // Rows lie end to end with equal numbers of cells, so with 4 columns row 2 starts at cell 8. A
    // row with more or fewer cells than the layout has labels would shift the ones after it.
    for (std::size_t r = 0; r < held_; ++r) line(block_, r * columns);
    holding_ = false;
    block_ = RowTexts();  // the block's memory goes back
  }

  // One aligned line of the row whose cells start at cell `first`: the first column aligned
  // left, the others right, two blanks between columns, no blanks at the end.
  void line(const RowTexts& texts, std::size_t first) {
    line_.clear();
    for (std::size_t c = 0; c < widths_.size(); ++c) {
      const std::string_view cell =
          first + c < texts.cells() ? texts.cell(first + c) : std::string_view();
      // A cell of 4 characters in a column 7 wide gets 3 blanks besides the 2 between columns. A
      // wider cell gets none and pushes the rest of its line to the right; the test also keeps the
      // unsigned subtraction from wrapping.
      const std::size_t pad = widths_[c] > cell.size() ? widths_[c] - cell.size() : 0;
      if (c > 0) {
        line_.append(2 + pad, ' ');
        line_ += cell;
      } else {
        line_ += cell;
        line_.append(pad, ' ');
      }
    }
    while (!line_.empty() && line_.back() == ' ') line_.pop_back();
    line_ += '\n';
    out_.write(line_);
  }

  Output& out_;
  RowLayout layout_;
  std::string title_;
  RowTexts header_;
  std::vector<std::size_t> widths_;
  bool holding_ = true;  // the first rows are held back until they size the columns
  std::size_t held_ = 0;
  RowTexts block_, row_;
  std::string line_;
  bool marks_ = false;
  Spool messages_;
};

// Leaves a plain field as it is and quotes one that holds a comma, a quote or a line break,
// doubling inner quotes: a"b becomes "a""b".
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char ch : text) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return quoted + "\"";
}

// Keeps no rows, just a line buffer that is reused. Key and values go through append_exact, where
// the table uses its short form for the key and for columns that are not integral.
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
  void row(std::size_t index, double key, const std::vector<Cell>& cells) override {
    line_.clear();
    append_whole(line_, index);
    line_ += ',';
    append_exact(line_, key);
    for (const Cell& cell : cells) {
      line_ += ',';
      switch (cell.mark) {
        case Cell::Mark::kValue:
          append_exact(line_, cell.value);
          break;
        // The comma is already out, so the field stays empty and later fields keep their column.
        case Cell::Mark::kNotCalled:
          break;
        case Cell::Mark::kStatusNotSet:
          line_ += "not set";
          break;
        case Cell::Mark::kNotWritten:
          line_ += "not written";
          break;
      }
    }
    line_ += '\n';
    out_.write(line_);
  }
  // The CSV has no place for messages among its columns, so they are dropped here.
  void message(std::size_t, double, const std::string&, const std::string&,
               const Message&) override {}
  void finish() override {}

 private:
  Output& out_;
  RowLayout layout_;
  std::string line_;
};

// Builds one JSON object in pieces: the constructor leaves the "rows" array open, row() adds to
// it, and finish() closes it and adds "messages". Without finish() the text is not a complete
// document.
class JsonWriter final : public RowWriter {
 public:
  JsonWriter(Output& out, RowLayout layout, Json header) : out_(out), layout_(std::move(layout)) {
    std::string text = "{\n";
    // Each header member can end in a comma because "columns" follows in every case.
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
          // The cast makes a whole number of the double, so that a status is written as an
          // integer.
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
    // The separator goes before a row, not after it, since a row cannot know whether another will
    // follow.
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
    // With no rows the array closes on the same line, giving "rows": [].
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
        // Goes on to the next mark of the loop, so a value adds neither text nor separator; with
        // nothing else in the list the legend is empty.
        continue;
    }
    text += (text.empty() ? "(" : "; ") + entry;
  }
  return text.empty() ? text : text + ")\n";
}

// The writers keep a reference to `out`, which must therefore outlive them.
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
