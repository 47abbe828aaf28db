// The rows of a run or a sweep, written as they are made: an aligned table, CSV or JSON. Only
// the table keeps rows, a bounded first block that sizes its columns; messages, which follow the
// rows, are spooled. So the memory a run needs does not grow with its number of rows.
//
// A cell that holds no value says why: the instance was not called in that row, the procedure
// left `status` alone, or it did not write that output value (the output variable keeps its
// value from before the call).
//
//   what              table    CSV            JSON
//   not called        blank    (empty)        null
//   status not set    -        not set        "not set"
//   not written       ~        not written    "not written"
#ifndef SU55_TOOLS_ROW_OUTPUT_H
#define SU55_TOOLS_ROW_OUTPUT_H

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host.h"
#include "output.h"
#include "text_table.h"

namespace su55::tool {

struct Cell {
  enum class Mark { kValue, kNotCalled, kStatusNotSet, kNotWritten } mark = Mark::kNotCalled;
  double value = 0;
};

// What a table shows for a cell that holds no value: "", "-" or "~" (nothing for a value).
std::string_view mark_text(Cell::Mark mark);
// The legend line that follows a table using `marks`, each named with its meaning:
// "(blank: not called; ~: not written, the output variable keeps its value)\n".
std::string mark_legend(std::initializer_list<Cell::Mark> marks);

// The columns of the rows: the row's number and its key value (step and time, or point and the
// swept input), then the shown values; `integral` marks columns of whole numbers (statuses).
struct RowLayout {
  std::string index_label, key_label;
  std::vector<std::string> labels;
  std::vector<bool> integral;
};

class RowWriter {
 public:
  virtual ~RowWriter() = default;
  virtual void row(std::size_t index, double key, const std::vector<Cell>& cells) = 0;
  // A message received in that row from `source` ("ramp (SU55IF_KRCALC)").
  virtual void message(std::size_t index, double key, const std::string& instance,
                       const std::string& procedure, const Message& m) = 0;
  // Writes what follows the rows; the Output is finished by its owner.
  virtual void finish() = 0;
};

// `title` is printed above the table when not empty.
std::unique_ptr<RowWriter> table_writer(Output& out, RowLayout layout, std::string title);
std::unique_ptr<RowWriter> csv_writer(Output& out, RowLayout layout);
// `header` holds the members written before "columns", "rows" and "messages".
std::unique_ptr<RowWriter> json_writer(Output& out, RowLayout layout, Json header);

}  // namespace su55::tool

#endif  // SU55_TOOLS_ROW_OUTPUT_H
