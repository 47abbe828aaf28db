/* A minimal host in C: binds a print handler, asks SU55IF_KRCALC for the ramp coefficient of
 * stage 7 and its derivatives, and prints them. Build it against an installed library:
 *   cc -std=c99 minimal_host.c $(pkg-config --cflags --libs su55) -o minimal_host
 * (with the Debian packages installed, `cc minimal_host.c -lsu55` is enough). */
#include <stdio.h>

#include "su55/host_binding.h"
#include "su55/procedure_args.h"

static int32_t print_line(su55_print_handler* self, const char* line) {
  (void)self;
  printf("message: %s\n", line);
  return 0;
}

static int32_t end_message(su55_print_handler* self, int32_t code) {
  (void)self;
  printf("message code: %d\n", (int)code);
  return 0;
}

int main(void) {
  static const su55_print_handler_ops printer_ops = {print_line, end_message};
  su55_print_handler printer = {&printer_ops};
  DLLInitializationData record = {1, 0, NULL, NULL, NULL};
  /* Four scalar inputs (ramp start, ramp end, feed/product pressure, stage) and one output,
   * each a run of one value; offsets count from 1. */
  double inputs[4] = {1, 2, 3, 7}, output = 0, workspace = 0, derivatives[4] = {0, 0, 0, 0};
  int64_t input_sizes[4] = {1, 1, 1, 1}, input_offsets[4] = {1, 2, 3, 4};
  int64_t output_size = 1, output_offset = 1, status = SU55_STATUS_SUCCESS, reserved = 0;
  int64_t workspace_size = 0, rows = 1, columns = 4;
  double call_type = SU55_CALL_VALUES_AND_DERIVATIVES;

  record.print_handler = &printer;
  if (KVInitialize(&record) != 1) return 1;
  SU55IF_KRCALC(inputs, input_sizes, &output, &output_size, input_offsets, &output_offset, &status,
                &reserved, &workspace, &workspace_size, derivatives, &rows, &columns, &call_type);
  printf("K = %g, status %d\n", output, (int)status);
  printf("dK/dPstart = %g, dK/dPend = %g, dK/dPbound = %g\n", derivatives[0], derivatives[1],
         derivatives[2]);
  return status == SU55_STATUS_SUCCESS ? 0 : 1;
}
