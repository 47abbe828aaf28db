// Laying a recorded call out again: the arrays a replay hands the procedure. Only a record the
// reader found replayable (its problem empty, trace_reader.h) and that LayoutProblem accepts is
// laid out, so every count in it agrees with the catalogue's rules and the procedure, called with
// these arrays, reaches nothing outside them. Each input argument holds its recorded values; the
// output, workspace and derivative cells their recorded entry values; every other cell the call is
// handed (outputs and slots it was not to reach, matrix elements between the recorded ones,
// padding after each array) a marker NaN that no procedure computes.
#ifndef SU55_TRACE_TRACE_REPLAY_H
#define SU55_TRACE_TRACE_REPLAY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue_types.h"
#include "trace_reader.h"

namespace su55::trace {

inline constexpr std::uint64_t kMarker = 0x7FF8'0000'5452'4345ULL;
inline constexpr std::size_t kPadding = 4;  // marker cells after every array
// The most derivative-matrix elements a replay lays out for one call.
inline constexpr std::int64_t kMaxLaidOutElements = std::int64_t{1} << 26;

struct Layout {
  std::vector<double> inputs;
  std::vector<std::size_t> input_at;  // where each input argument starts in `inputs`
  std::vector<std::int64_t> input_sizes, output_sizes, input_offsets, output_offsets;
  std::vector<double> outputs;
  std::vector<std::size_t> output_at;     // where each output argument starts in `outputs`
  std::vector<std::size_t> output_cells;  // the cells laid out for each
  std::vector<double> workspace;
  std::vector<double> derivatives;
  std::int64_t status = 0, reserved = 0, workspace_size = 0, rows = 0, columns = 0;
  double call_type = 0;
};

// The derivative-matrix elements a call's recorded cells reach: one past the last.
std::int64_t DerivativeExtent(const CallRecord& c);
// Why a replayable record cannot be laid out here (its matrix is too large), or empty.
std::string LayoutProblem(const CallRecord& c);
// The arrays of a record that is replayable and has no layout problem.
Layout LayOut(const CallRecord& c, const catalogue::ProcedureSpec& spec);

}  // namespace su55::trace

#endif  // SU55_TRACE_TRACE_REPLAY_H
