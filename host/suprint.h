// The two by-reference entries into the host services that kernels call, and the message routine
// they are built on. These have C linkage so their names are plain, but they are not exported.
#ifndef SU55_HOST_SUPRINT_H
#define SU55_HOST_SUPRINT_H

#include <cstddef>
#include <cstdint>

extern "C" {

// Formats one message into the message line; every value argument is passed by address.
void SuPrint(std::int32_t code, const char* format, ...);

// By-reference entry: `format` is a blank-padded text of `format_length` characters and exactly
// five value references follow.
void SuPrintF(const std::int64_t* code, const char* format, const void* value1, const void* value2,
              const void* value3, const void* value4, const void* value5,
              std::size_t format_length);

// Asks the bound options handler for request `*request_code`.
void QRV_RQST_F(const std::int64_t* request_code, std::int64_t* int_result, double* real_result,
                char* text_result, std::int64_t* result_kind, std::size_t text_length);

}  // extern "C"

#endif  // SU55_HOST_SUPRINT_H
