// A C program built against an installed package with only its compile and link flags (from
// pkg-config): it binds a print handler made in C, calls two procedures and checks the results,
// the message it receives and the version the headers state. Its argument is the version the
// package's metadata gives; the exit status is 0 when everything agrees.
#include <stdio.h>
#include <string.h>

#include "su55/host_binding.h"
#include "su55/procedure_args.h"
#include "su55/procedures.h"
#include "su55/version.h"

typedef struct counting_printer {
  su55_print_handler base;
  int lines;
  int32_t last_code;
  char first[260];
} counting_printer;

static int32_t print_line(su55_print_handler* self, const char* line) {
  counting_printer* printer = (counting_printer*)self;
  if (printer->lines++ == 0) snprintf(printer->first, sizeof printer->first, "%s", line);
  return 0;
}

static int32_t end_message(su55_print_handler* self, int32_t code) {
  ((counting_printer*)self)->last_code = code;
  return 0;
}

static const su55_print_handler_ops printer_ops = {print_line, end_message};

// Calls a procedure whose inputs are scalars, one after the other from offset `origin` on, and
// which has one output.
static double call(su55_procedure* procedure, int64_t origin, double* inputs, int count,
                   double call_type, int64_t* status, double* derivatives, int64_t columns) {
  int64_t sizes[8], offsets[8], output_size = 1, output_offset = origin, reserved = 0;
  int64_t workspace_size = 0, rows = 1;
  double output = 0, workspace = 0;
  for (int i = 0; i < count; ++i) {
    sizes[i] = 1;
    offsets[i] = i + origin;
  }
  procedure(inputs, sizes, &output, &output_size, offsets, &output_offset, status, &reserved,
            &workspace, &workspace_size, derivatives, &rows, &columns, &call_type);
  return output;
}

int main(int argc, char** argv) {
  counting_printer printer = {{&printer_ops}, 0, 0, ""};
  DLLInitializationData record = {1, 0, NULL, NULL, NULL};
  double tear_in[SU55_TEARSCALAR_INPUT_ELEMENTS] = {2.5};
  double ramp_in[SU55_KRCALC_INPUT_ELEMENTS] = {1, 2, 0.5, 3};
  double derivatives[SU55_KRCALC_OUTPUT_ELEMENTS * SU55_KRCALC_INPUT_ELEMENTS] = {0, 0, 0, 0};
  int64_t status = 0;
  int failed = 0;

  record.print_handler = &printer.base;
  if (argc != 2 || strcmp(argv[1], SU55_VERSION_STRING) != 0) {
    printf("FAILED: the headers state version %s, the package %s\n", SU55_VERSION_STRING,
           argc == 2 ? argv[1] : "(none given)");
    failed = 1;
  }
  if (KVInitialize(&record) != 1 || GetDLLInitializationData()->print_handler != &printer.base) {
    printf("FAILED: the record was not accepted\n");
    failed = 1;
  }
  if (call(SU55IF_TEARSCALAR, SU55_TEARSCALAR_ORIGIN, tear_in, SU55_TEARSCALAR_INPUTS,
           SU55_CALL_VALUES_AND_DERIVATIVES, &status, derivatives,
           SU55_TEARSCALAR_INPUT_ELEMENTS) != 2.5 ||
      derivatives[0] != 1.0) {
    printf("FAILED: SU55IF_TEARSCALAR\n");
    failed = 1;
  }
  if (call(SU55IF_KRCALC, SU55_KRCALC_ORIGIN, ramp_in, SU55_KRCALC_INPUTS, SU55_CALL_VALUES,
           &status, derivatives, SU55_KRCALC_INPUT_ELEMENTS) != 1.0 ||
      status != SU55_STATUS_ERROR || printer.lines != 8 ||
      printer.last_code != SU55_MESSAGE_RAMP_ERROR ||
      strcmp(printer.first, "ERROR: Pressure specifications for stage     3") != 0) {
    printf("FAILED: SU55IF_KRCALC gave status %ld and %d lines\n", (long)status, printer.lines);
    failed = 1;
  }
  if (!failed) printf("c consumer: su55 %s, procedures and print handler agree\n", argv[1]);
  return failed;
}
