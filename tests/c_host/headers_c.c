// The public headers as a C host sees them: they compile as C99 and as C11 with every warning,
// the record takes handlers made in C, and each exported name has the type the headers give.
#include "su55/host_binding.h"
#include "su55/procedure_args.h"
#include "su55/procedures.h"

static int32_t print_line(su55_print_handler* self, const char* line) {
  (void)self;
  return line != NULL;
}
static int32_t end_message(su55_print_handler* self, int32_t code) {
  (void)self;
  return code;
}
static int32_t request(su55_options_handler* self, int32_t code, int32_t* int_result,
                       double* real_result, const char** text_result) {
  (void)self;
  (void)int_result;
  (void)real_result;
  (void)text_result;
  return code;
}

// Both functions are placed by position; their parameter lists differ, so a swapped order would be
// a type mismatch the compiler reports.
static const su55_print_handler_ops print_ops = {print_line, end_message};
static const su55_options_handler_ops options_ops = {request};

// sizeof does not evaluate its operand, so a const object's member may be named in a constant
// expression. With 8-byte pointers the table must be 16 bytes.
SU55_STATIC_ASSERT(sizeof(su55_print_handler_ops) == 2 * sizeof(print_ops.PrintLine),
                   print_table_has_two_slots);
SU55_STATIC_ASSERT(sizeof(su55_options_handler_ops) == sizeof(options_ops.Request),
                   options_table_has_one_slot);
SU55_STATIC_ASSERT(SU55_CALL_VALUES_AND_DERIVATIVES == 4 && SU55_STATUS_ERROR == 4,
                   codes_as_documented);

int32_t su55_bind_c_handlers(void);
int32_t su55_bind_c_handlers(void) {
  // Static storage keeps the handlers alive after the return, while the record pointing to them is
  // local and ends with the call.
  static su55_print_handler printer = {&print_ops};
  static su55_options_handler options = {&options_ops};
  DLLInitializationData record = {1, 0, NULL, NULL, NULL};
  // No cast is used, so an entry whose declared type does not fit su55_procedure draws a
  // diagnostic; nothing in the array is called.
  su55_procedure* procedures[] = {
      SU55IF_TEARSCALAR, SU55IF_TEARVECTOR1D, SU55IF_KRCALC,  SU55IF_KR1CALC, SU55IF_KR2CALC,
      SU55IF_CBCSPLN,    SU55IF_FRACCALC,     SU55IF_ATDLY,   SU55IF_SIMINFO, SU55IF_SPRMOD,
      SU55IF_SPLIM,      SU55IF_SPMANW,       SU55IF_SPDBAND, PESTHTC,        PESTHW};
  // These two initialisations hold the signatures to their declarations in the same way.
  DLLInitializationData* (*stored)(void) = GetDLLInitializationData;
  int32_t (*dummy)(su55_options_handler*) = RegisterDummyOptionsHandler;
  record.print_handler = &printer;
  record.options_handler = &options;
  (void)procedures;
  (void)stored;
  (void)dummy;
  return KVInitialize(&record);
}

/* The header's numbering: slots numbered from 1 with their indices from 0 under both names, size
   elements named by their array under the earlier name too, and the derivative columns after
   vector inputs and the derivative element as functions of the lengths. */
SU55_STATIC_ASSERT(SU55_SPDBAND_SLOT_HELD_NUMBER == SU55_SPDBAND_SLOT_HELD_INDEX + 1 &&
                       SU55_SPDBAND_SLOT_HELD == SU55_SPDBAND_SLOT_HELD_INDEX,
                   slot_numbers_and_indices);
SU55_STATIC_ASSERT(SU55_FRACCALC_IN_X_SIZE_ELEMENT == SU55_FRACCALC_IN_X_OUTPUT_SIZES_ELEMENT &&
                       SU55_CBCSPLN_IN_Y_SIZE_ELEMENT == SU55_CBCSPLN_IN_Y_INPUT_SIZES_ELEMENT,
                   size_elements_by_array);
SU55_STATIC_ASSERT(SU55_CBCSPLN_IN_X_COLUMN == 1 && SU55_CBCSPLN_IN_Y_COLUMN(6) == 7 &&
                       SU55_CBCSPLN_IN_Q_COLUMN(6, 6) == 13 &&
                       SU55_CBCSPLN_INPUT_ELEMENTS(6, 6) == 13,
                   columns_after_vectors);
SU55_STATIC_ASSERT(SU55_DERIVATIVE_ELEMENT(SU55_KRCALC_OUT_K_ROW, SU55_KRCALC_IN_PBOUND_COLUMN,
                                           5) == 11,
                   derivative_element);
