// Temporary definitions so that kernels link before the host services land; replaced by them.
#include "suprint.h"

extern "C" void SuPrint(std::int32_t, const char*, ...) {}
extern "C" void SuPrintF(const std::int64_t*, const char*, const void*, const void*, const void*,
                         const void*, const void*, std::size_t) {}
