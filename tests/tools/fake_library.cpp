// A stand-in for the library with a deliberately wrong derivative: its SU55IF_TEARSCALAR copies
// the input but reports a slope of 2. The derivative checker must reject it. It exports only
// that procedure and KVInitialize, so every other procedure is missing from it.
#include <cstdint>

#if defined(_WIN32)
#define FAKE_EXPORT __declspec(dllexport)
#else
#define FAKE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

FAKE_EXPORT std::int32_t KVInitialize(void* /*record*/) {
  return 1;
}

FAKE_EXPORT void SU55IF_TEARSCALAR(double* inputs, std::int64_t* /*input_sizes*/, double* outputs,
                                   std::int64_t* /*output_sizes*/, std::int64_t* input_offsets,
                                   std::int64_t* output_offsets, std::int64_t* /*status*/,
                                   std::int64_t* /*reserved*/, double* /*workspace*/,
                                   std::int64_t* /*workspace_size*/, double* derivatives,
                                   std::int64_t* derivative_rows, std::int64_t* derivative_columns,
                                   double* call_type) {
  const double type = *call_type;
  if (type == 0 || type == 4) outputs[output_offsets[0] - 1] = inputs[input_offsets[0] - 1];
  if ((type == 3 || type == 4) && *derivative_rows > 0 && *derivative_columns > 0)
    derivatives[0] = 2.0;
}

}  // extern "C"
