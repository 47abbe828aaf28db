// Temporary definitions so that kernels link before the host services land; replaced by them.
#include "suprint.h"

extern "C" void SuPrint(std::int32_t, const char*, ...) {}
extern "C" void SuPrintF(const std::int64_t*, const char*, const void*, const void*, const void*,
                         const void*, const void*, std::size_t) {}
extern "C" void QRV_RQST_F(const std::int64_t*, std::int64_t* int_result, double* real_result,
                           char*, std::int64_t* result_kind, std::size_t) {
  *int_result = 0;
  *real_result = 0.0;
  *result_kind = -1;
}
