// Kernels of the pressure-ramp coefficient procedures.
//
// Inputs in order: ramp start pressure, ramp end pressure, feed/product pressure, stage number
// (for the third kernel, a parameter of its formula). One output, the ramp K; its
// derivatives with respect to the four inputs go to row 1 of the derivative matrix.
#ifndef SU55_MODELS_RAMP_H
#define SU55_MODELS_RAMP_H

#include <cstdint>

extern "C" {

// The coefficient (Pend - Pbound) / (Pstart - Pbound). A feed/product pressure on the wrong side
// of the ramp is an error (status 4); one on or between the ramp's end points is a warning
// (status 2). Both fall back to 1 and print a message.
void SU55_KRCALC(const double* Pstart, const double* Pend, const double* Pbound,
                 const double* stage, double* K, std::int64_t* status, double* derivatives,
                 const std::int64_t* derivative_rows, const std::int64_t* derivative_columns,
                 const std::int64_t* call_type);

// The same coefficient and errors; a feed/product pressure on or between the end points falls
// back to 1 silently, with status 1.
void SU55_KR1CALC(const double* Pstart, const double* Pend, const double* Pbound,
                  const double* stage, double* K, std::int64_t* status, double* derivatives,
                  const std::int64_t* derivative_rows, const std::int64_t* derivative_columns,
                  const std::int64_t* call_type);

// The variant whose fourth input enters the formula; checks nothing and prints nothing.
void SU55_KR2CALC(const double* Pstart, const double* Pend, const double* Pbound,
                  const double* shape, double* K, std::int64_t* status, double* derivatives,
                  const std::int64_t* derivative_rows, const std::int64_t* derivative_columns,
                  const std::int64_t* call_type);

}  // extern "C"

#endif  // SU55_MODELS_RAMP_H
