// A host written in plain C. It binds a print handler and an options handler made in C (a struct
// whose first member points at a table of functions that take the object first), calls every
// exported procedure with the fourteen-argument list, and checks the outputs, the derivative
// elements, the status, the workspace, the message lines and the requests the library makes.
// Prints one line per failed check and a summary; the exit status is 0 only when all hold.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "su55/host_binding.h"
#include "su55/procedure_args.h"
#include "su55/procedures.h"

// An element the library must leave as it was.
#define UNTOUCHED (-7777.25)
// Procedures that leave their status alone are checked by finding this value still there after the
// call.
#define STATUS_UNTOUCHED (-99)

static int checks = 0;
static int failures = 0;

// A failed check is counted and printed but does not stop the run, so later checks still report.
static void check(int ok, const char* name, const char* what) {
  ++checks;
  if (!ok) {
    ++failures;
    printf("FAILED %s: %s\n", name, what);
  }
}

// ---------------------------------------------------------------------------------------------
// The journal: every line, end of message and request the library makes, in order.

enum event_kind { EVENT_LINE, EVENT_END, EVENT_REQUEST };

// One recorded or expected happening. `text` is borrowed: in a journal it points into that
// journal's own buffer, in an expected list at a string literal.
typedef struct event {
  enum event_kind kind;
  int32_t code;      // the message code or the request code
  const char* text;  // the line, or the name of the asked handler
} event;

// The longest expected list has 11 events. Going past either limit is recorded as an overflow,
// which fails the comparison.
enum { JOURNAL_CAPACITY = 32, TEXT_CAPACITY = 4096 };

// Events point into `text` of the same object, so a journal copied by value would still refer to
// the buffer of the one it was copied from.
typedef struct journal {
  event events[JOURNAL_CAPACITY];
  int count;
  int overflow;
  char text[TEXT_CAPACITY];
  // Bytes of `text` in use, terminators included; the next string starts here.
  size_t used;
} journal;

// Only the counters are reset. Old events and bytes stay in place until overwritten, so event
// pointers taken before a clear must not be used after it.
static void journal_clear(journal* j) {
  j->count = 0;
  j->overflow = 0;
  j->used = 0;
}

// Copies the text, so an event stays readable whatever the caller does with its buffer once the
// handler has returned.
static void journal_add(journal* j, enum event_kind kind, int32_t code, const char* text) {
  const size_t length = strlen(text) + 1;
  // Both limits are tested before anything is written, so an event is stored whole or dropped
  // whole. A string that fills the buffer exactly still fits.
  if (j->count == JOURNAL_CAPACITY || j->used + length > TEXT_CAPACITY) {
    j->overflow = 1;
    return;
  }
  memcpy(j->text + j->used, text, length);
  j->events[j->count].kind = kind;
  j->events[j->count].code = code;
  j->events[j->count].text = j->text + j->used;
  j->used += length;
  ++j->count;
}

// Builds an expected line. The code is 0 because printer_line records 0 for every line, and the
// comparison includes the code.
static event line(const char* text) {
  event e = {EVENT_LINE, 0, text};
  return e;
}
// The empty text matches what printer_end records; a null pointer here would reach strcmp in
// expect_journal.
static event end(int32_t code) {
  event e = {EVENT_END, code, ""};
  return e;
}
// `handler` must equal the `name` of the scripted_options object expected to be asked, since
// options_request records that name as the text.
static event request(const char* handler, int32_t code) {
  event e = {EVENT_REQUEST, code, handler};
  return e;
}

// Compares the whole sequence as a single check. The counts are compared first, so the loop stays
// within both arrays, and `expected` may be NULL when `count` is 0. On a mismatch the recorded
// events are printed.
static void expect_journal(const char* name, const journal* j, const event* expected, int count) {
  int same = !j->overflow && j->count == count;
  for (int i = 0; same && i < count; ++i) {
    const event* got = &j->events[i];
    same = got->kind == expected[i].kind && got->code == expected[i].code &&
           strcmp(got->text, expected[i].text) == 0;
  }
  check(same, name, "lines, ends of message and requests as expected");
  if (!same) {
    for (int i = 0; i < j->count; ++i) {
      printf("  got %d %ld \"%s\"\n", (int)j->events[i].kind, (long)j->events[i].code,
             j->events[i].text);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The handlers, made in C. Each embeds its handler struct as the first member, so the address the
// library passes back is the address of the whole object.

typedef struct journal_printer {
  su55_print_handler base;
  journal* log;
} journal_printer;

// Records the line with code 0, the form that line() builds for the expected lists.
static int32_t printer_line(su55_print_handler* self, const char* text) {
  journal_printer* printer = (journal_printer*)self;
  journal_add(printer->log, EVENT_LINE, 0, text);
  return 0;
}

static int32_t printer_end(su55_print_handler* self, int32_t code) {
  journal_printer* printer = (journal_printer*)self;
  journal_add(printer->log, EVENT_END, code, "");
  return 0;
}

// Filled by position: the line function comes first, the end-of-message function second.
static const su55_print_handler_ops printer_ops = {printer_line, printer_end};

// A scripted reply: `code` selects the request and `kind` is the handler's return value. Both
// `integer` and `real` are delivered whatever the kind.
typedef struct answer {
  int32_t code;
  int32_t kind;
  int32_t integer;
  double real;
} answer;

enum { ANSWER_CAPACITY = 4 };

// Both handler objects write to one journal, and `name` is what tells their requests apart there.
typedef struct scripted_options {
  su55_options_handler base;
  const char* name;
  journal* log;
  answer answers[ANSWER_CAPACITY];
  int count;
} scripted_options;

// Answers from the script by request code; the first entry with that code wins, so the order of
// the entries need not follow the order of the requests.
static int32_t options_request(su55_options_handler* self, int32_t code, int32_t* int_result,
                               double* real_result, const char** text_result) {
  scripted_options* options = (scripted_options*)self;
  // Recorded before the search, so a request the script has no answer for shows in the journal
  // too.
  journal_add(options->log, EVENT_REQUEST, code, options->name);
  (void)text_result;
  for (int i = 0; i < options->count; ++i) {
    if (options->answers[i].code == code) {
      *int_result = options->answers[i].integer;
      *real_result = options->answers[i].real;
      return options->answers[i].kind;
    }
  }
  // No entry matched: the result cells are left as the library passed them.
  return SU55_ANSWER_NONE;
}

static const su55_options_handler_ops options_ops = {options_request};

// Replaces the script. `count` must not exceed ANSWER_CAPACITY; entries left over from a longer
// script lie past `count` and are not searched.
static void set_answers(scripted_options* options, const answer* answers, int count) {
  options->count = count;
  for (int i = 0; i < count; ++i) options->answers[i] = answers[i];
}

// Shared by the printer and both options handlers, which keeps printed lines and requests in one
// common order.
static journal log_;
static journal_printer printer_ = {{&printer_ops}, &log_};
static scripted_options host_ = {{&options_ops}, "host", &log_, {{0, 0, 0, 0.0}}, 0};
static scripted_options dummy_ = {{&options_ops}, "dummy", &log_, {{0, 0, 0, 0.0}}, 0};

// The record is a local that ends with this function, while the handlers it names are static
// objects and outlive every call.
static int32_t bind(su55_print_handler* printer, su55_options_handler* options) {
  DLLInitializationData record = {1, 0, NULL, NULL, NULL};
  record.print_handler = printer;
  record.options_handler = options;
  return KVInitialize(&record);
}

// ---------------------------------------------------------------------------------------------
// One call's argument list. Arguments are laid out one after another; outputs and derivative
// elements start as UNTOUCHED and status as STATUS_UNTOUCHED, so a write shows.

enum {
  // The manual switch test fills the most arguments, 12 inputs, which is why its constants size
  // the argument and workspace arrays.
  MAX_ARGUMENTS = SU55_SPMANW_INPUTS,
  MAX_VALUES = 80,
  MAX_DERIVATIVES = 32,
  MAX_WORKSPACE = SU55_SPMANW_WORKSPACE
};

// Everything one call passes by address. The `_count` fields number the arguments, the `_used`
// fields the elements they occupy, and each argument is found through its entry in the size and
// offset arrays.
typedef struct argument_list {
  // Set by start() before any argument is added, because each offset is worked out at the moment
  // its argument is added.
  int zero_based;
  double inputs[MAX_VALUES];
  int64_t input_sizes[MAX_ARGUMENTS];
  int64_t input_offsets[MAX_ARGUMENTS];
  int input_count;
  int input_used;
  double outputs[MAX_VALUES];
  int64_t output_sizes[MAX_ARGUMENTS];
  int64_t output_offsets[MAX_ARGUMENTS];
  int output_count;
  int output_used;
  int64_t status;
  int64_t reserved;
  double workspace[MAX_WORKSPACE];
  int64_t workspace_size;
  double derivatives[MAX_DERIVATIVES];
  int64_t derivative_rows;
  int64_t derivative_columns;
  double call_type;
} argument_list;

// Call before adding arguments. The workspace is left all zero, so a test that needs a filled
// record or a preset output must write it after this.
static void start(argument_list* a, int zero_based) {
  memset(a, 0, sizeof *a);
  a->zero_based = zero_based;
  for (int i = 0; i < MAX_VALUES; ++i) a->outputs[i] = UNTOUCHED;
  for (int i = 0; i < MAX_DERIVATIVES; ++i) a->derivatives[i] = UNTOUCHED;
  a->status = STATUS_UNTOUCHED;
  // The full capacity is passed whichever procedure is called, not the size that procedure needs.
  a->workspace_size = MAX_WORKSPACE;
}

static void add_input(argument_list* a, const double* values, int count) {
  a->input_sizes[a->input_count] = count;
  // The offset is taken before `input_used` advances. Inputs of 3, 3 and 1 values get offsets 1, 4
  // and 7, or 0, 3 and 6 when counting from 0.
  a->input_offsets[a->input_count] = a->input_used + (a->zero_based ? 0 : 1);
  for (int i = 0; i < count; ++i) a->inputs[a->input_used + i] = values[i];
  a->input_used += count;
  ++a->input_count;
}

// Each value becomes an argument of its own with size 1, not one run of `count` values.
static void add_scalars(argument_list* a, const double* values, int count) {
  for (int i = 0; i < count; ++i) add_input(a, &values[i], 1);
}

// A text input: 40 characters, blank-padded, in the bytes of five REAL elements.
static void add_text(argument_list* a, const char* text) {
  // Holds no terminating zero: the characters are the text followed by blanks. The text must not
  // be longer than this array.
  char padded[SU55_TEXT_CHARACTERS];
  memset(padded, ' ', sizeof padded);
  memcpy(padded, text, strlen(text));
  a->input_sizes[a->input_count] = SU55_TEXT_ELEMENTS;
  a->input_offsets[a->input_count] = a->input_used + (a->zero_based ? 0 : 1);
  // Copies raw bytes into the REAL cells; no numeric conversion takes place.
  memcpy(&a->inputs[a->input_used], padded, sizeof padded);
  a->input_used += SU55_TEXT_ELEMENTS;
  ++a->input_count;
}

// Only reserves the layout. The cells keep what start() put there until the procedure writes them.
static void add_output(argument_list* a, int count) {
  a->output_sizes[a->output_count] = count;
  a->output_offsets[a->output_count] = a->output_used + (a->zero_based ? 0 : 1);
  a->output_used += count;
  ++a->output_count;
}

// Clears the journal, so the events checked afterwards belong to this call alone. Outputs, status
// and workspace are not reset, which lets a test call repeatedly and carry the record from one
// call to the next.
static void call(argument_list* a, su55_procedure* procedure, double call_type, int64_t rows,
                 int64_t columns) {
  a->derivative_rows = rows;
  a->derivative_columns = columns;
  a->call_type = call_type;
  journal_clear(&log_);
  procedure(a->inputs, a->input_sizes, a->outputs, a->output_sizes, a->input_offsets,
            a->output_offsets, &a->status, &a->reserved, a->workspace, &a->workspace_size,
            a->derivatives, &a->derivative_rows, &a->derivative_columns, &a->call_type);
}

// The equality test comes first because equal infinities have a NaN difference, which would fail
// the second test. A tolerance of 0 demands equality, and a NaN result fails at any tolerance.
static int close_to(double got, double expected, double tolerance) {
  return got == expected || fabs(got - expected) <= tolerance;
}

// Makes one check per element, numbered from 1 in the message. The tolerance is absolute, not
// relative to the expected value.
static void expect_array(const char* name, const char* what, const double* got,
                         const double* expected, int count, double tolerance) {
  char text[96];
  for (int i = 0; i < count; ++i) {
    snprintf(text, sizeof text, "%s element %d is %.17g, expected %.17g", what, i + 1, got[i],
             expected[i]);
    check(close_to(got[i], expected[i], tolerance), name, text);
  }
}

static void expect_status(const char* name, const argument_list* a, int64_t expected) {
  char text[64];
  snprintf(text, sizeof text, "status %ld, expected %ld", (long)a->status, (long)expected);
  check(a->status == expected, name, text);
}

// Every output and derivative element past the first `outputs` and `derivatives` is untouched.
static void expect_rest_untouched(const char* name, const argument_list* a, int outputs,
                                  int derivatives) {
  // The leading elements are left to expect_array; passing 0 asserts that the whole group is
  // untouched. Exact comparison works because -7777.25 is represented exactly in binary.
  int intact = 1;
  for (int i = outputs; i < MAX_VALUES; ++i) intact = intact && a->outputs[i] == UNTOUCHED;
  for (int i = derivatives; i < MAX_DERIVATIVES; ++i) {
    intact = intact && a->derivatives[i] == UNTOUCHED;
  }
  check(intact, name, "nothing written past the elements the procedure names");
}

// ---------------------------------------------------------------------------------------------
// The procedures.

static void tear_procedures(void) {
  argument_list a;
  const double x = 2.5;
  // The scalar tear fills the whole matrix, so 2 rows by 2 columns give four ones, not an
  // identity.
  const double block[] = {1, 1, 1, 1};
  const double v[] = {1, 0.5, -3};
  // Three rows by two columns, stored column by column: {1, 0, 0} then {0, 1, 0}. The third row
  // has no diagonal element.
  const double identity[] = {1, 0, 0, 0, 1, 0};

  start(&a, 0);
  add_input(&a, &x, 1);
  add_output(&a, 1);
  call(&a, SU55IF_TEARSCALAR, 4, 2, 2);
  expect_array("SU55IF_TEARSCALAR", "output", a.outputs, &x, 1, 0);
  expect_array("SU55IF_TEARSCALAR", "derivative", a.derivatives, block, 4, 0);
  expect_status("SU55IF_TEARSCALAR", &a, STATUS_UNTOUCHED);
  expect_rest_untouched("SU55IF_TEARSCALAR", &a, 1, 4);

  start(&a, 0);
  add_input(&a, v, 3);
  add_output(&a, 3);
  call(&a, SU55IF_TEARVECTOR1D, SU55_CALL_VALUES_AND_DERIVATIVES, 3, 2);
  expect_array("SU55IF_TEARVECTOR1D", "output", a.outputs, v, 3, 0);
  expect_array("SU55IF_TEARVECTOR1D", "derivative", a.derivatives, identity, 6, 0);
  expect_rest_untouched("SU55IF_TEARVECTOR1D", &a, 3, 6);

  // Initialisation writes nothing.
  start(&a, 0);
  add_input(&a, &x, 1);
  add_output(&a, 1);
  call(&a, SU55IF_TEARSCALAR, SU55_CALL_INITIALISE, 1, 1);
  expect_rest_untouched("SU55IF_TEARSCALAR initialisation", &a, 0, 0);
}

// One ramp coefficient call: four scalar inputs (Pstart, Pend, Pbound, stage), one output, a 1 x 4
// derivative row when the call type asks for one.
typedef struct ramp_case {
  const char* name;
  su55_procedure* procedure;
  const double* inputs;
  double call_type;
  double output;
  double tolerance;
  const double* row;  // the expected derivative row; NULL where the call asks for none
  int64_t status;
  const event* events;
  int event_count;
} ramp_case;

static void ramp_coefficients(void) {
  argument_list a;
  const double rising[] = {1, 2, 3, 1};
  const double between[] = {1, 3, 2, 4};
  const double wrong_side[] = {1, 2, 0.5, 3};
  const double kr2[] = {1, 2, 3, 2};
  // These figures fit K = (Pbound - Pend) / (Pbound - Pstart): for 1, 2, 3 that is 1/2, with
  // slopes 1/4 for Pstart, -1/2 for Pend and 1/4 for Pbound. The stage has no effect.
  const double rising_row[] = {0.25, -0.5, 0.25, 0};
  const double zero_row[] = {0, 0, 0, 0};
  // With K = 0.5 and stage N = 2 the figures fit K - (1 - K)/N = 0.25. The factor 1 + 1/N = 1.5
  // turns the row above into 0.375, -0.75, 0.375, and the stage slope is (1 - K)/N^2 = 0.125.
  const double kr2_row[] = {0.375, -0.75, 0.375, 0.125};
  // With a leading dimension of 2 the single row occupies elements 1, 3, 5 and 7; the gaps between
  // them belong to row 2 and must keep their old content.
  const double row_with_stride[] = {0.25, UNTOUCHED, -0.5, UNTOUCHED, 0.25, UNTOUCHED, 0};
  // Pbound 0.5 lies below Pstart 1. The blank line is an event of its own, giving eight lines and
  // one end of message.
  const event e1[] = {line("ERROR: Pressure specifications for stage     3"),
                      line("are incorrect. The feed/product pressure is"),
                      line("less than the ramp start pressure."),
                      line("  Pstart:   1.0000"),
                      line("  Pend:     2.0000"),
                      line("  Pbound:   0.5000"),
                      line(""),
                      line("Run terminated."),
                      end(-1)};
  // Pbound 2 lies between Pstart 1 and Pend 3: ten lines and one end of message.
  const event warning[] = {line("WARNING: Pressure specifications for stage     4"),
                           line("are incorrect. The feed/product pressure is"),
                           line("either equal to or between the ramp start"),
                           line("and end pressures."),
                           line("  Pstart:   1.0000"),
                           line("  Pend:     3.0000"),
                           line("  Pbound:   2.0000"),
                           line(""),
                           line("A default value of 1 will be used for the"),
                           line("ramp coefficient."),
                           end(2)};
  // KR1CALC gets the same in-between pressures that make KRCALC warn, yet is expected to return 1
  // with a zero row, success and no message. Tolerance 0 marks the outputs expected to be exactly
  // 1.
  const ramp_case cases[] = {
      {"SU55IF_KRCALC", SU55IF_KRCALC, rising, 4, 0.5, 1e-15, rising_row, SU55_STATUS_SUCCESS, NULL,
       0},
      {"SU55IF_KRCALC wrong side", SU55IF_KRCALC, wrong_side, 0, 1, 0, NULL, SU55_STATUS_ERROR, e1,
       9},
      {"SU55IF_KRCALC between", SU55IF_KRCALC, between, 0, 1, 0, NULL, SU55_STATUS_WARNING, warning,
       11},
      {"SU55IF_KR1CALC", SU55IF_KR1CALC, between, 4, 1, 0, zero_row, SU55_STATUS_SUCCESS, NULL, 0},
      {"SU55IF_KR2CALC", SU55IF_KR2CALC, kr2, 4, 0.25, 1e-15, kr2_row, SU55_STATUS_SUCCESS, NULL,
       0},
  };

  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const ramp_case* c = &cases[i];
    // A fresh list for each case, so no output, status or derivative of the previous case can
    // satisfy a check.
    start(&a, 0);
    add_scalars(&a, c->inputs, 4);
    add_output(&a, 1);
    call(&a, c->procedure, c->call_type, 1, 4);
    expect_array(c->name, "output", a.outputs, &c->output, 1, c->tolerance);
    if (c->row != NULL) {
      expect_array(c->name, "derivative", a.derivatives, c->row, 4, c->tolerance);
    }
    expect_status(c->name, &a, c->status);
    expect_journal(c->name, &log_, c->events, c->event_count);
  }

  // The derivative row follows the leading dimension.
  start(&a, 0);
  add_scalars(&a, rising, 4);
  add_output(&a, 1);
  call(&a, SU55IF_KRCALC, 3, 2, 4);
  expect_array("SU55IF_KRCALC rows 2", "derivative", a.derivatives, row_with_stride, 7, 1e-15);
  // Call type 3 asks for derivatives alone, so the output must still be untouched.
  expect_rest_untouched("SU55IF_KRCALC rows 2", &a, 0, 8);
}

static void spline_lookup(void) {
  argument_list a;
  // The natural cubic spline through (0, 0), (1, 1), (2, 0) is 1.5 q - 0.5 q^3 on [0, 1].
  const double x[] = {0, 1, 2};
  const double y[] = {0, 1, 0};
  const double inside = 0.5, outside = 3;
  // At q = 0.5 the cubic gives 0.75 - 0.0625 = 0.6875, and its slope 1.5 - 1.5 q^2 gives 1.125.
  // The slope sits in column 7, after three abscissae and three ordinates whose columns are
  // expected to be 0.
  const double value = 0.6875;
  const double row[] = {0, 0, 0, 0, 0, 0, 1.125};
  const double failed_row[] = {0, 0, 0, 0, 0, 0, 0};
  const event notice[] = {line("  Perturbed input value outside known values"), end(0)};

  start(&a, 0);
  add_input(&a, x, 3);
  add_input(&a, y, 3);
  add_input(&a, &inside, 1);
  add_output(&a, 1);
  call(&a, SU55IF_CBCSPLN, 4, 1, 7);
  expect_array("SU55IF_CBCSPLN", "output", a.outputs, &value, 1, 1e-14);
  // Looser than the 1e-14 allowed for the value, because the derivative comes from a difference
  // scheme.
  expect_array("SU55IF_CBCSPLN", "derivative", a.derivatives, row, 7, 1e-7);
  expect_status("SU55IF_CBCSPLN", &a, STATUS_UNTOUCHED);
  expect_journal("SU55IF_CBCSPLN", &log_, NULL, 0);
  expect_rest_untouched("SU55IF_CBCSPLN", &a, 1, 7);

  // Outside the table no difference scheme fits: the derivative fails with a notice.
  start(&a, 0);
  add_input(&a, x, 3);
  add_input(&a, y, 3);
  add_input(&a, &outside, 1);
  add_output(&a, 1);
  call(&a, SU55IF_CBCSPLN, 3, 1, 7);
  // The failed derivative is still written: all seven elements become 0 instead of keeping the
  // untouched mark.
  expect_array("SU55IF_CBCSPLN outside", "derivative", a.derivatives, failed_row, 7, 0);
  expect_status("SU55IF_CBCSPLN outside", &a, SU55_STATUS_WARNING);
  expect_journal("SU55IF_CBCSPLN outside", &log_, notice, 2);
  expect_rest_untouched("SU55IF_CBCSPLN outside", &a, 0, 7);
}

static void fraction_and_delay(void) {
  argument_list a;
  const double x[] = {1, -3};
  // Each magnitude over the sum of magnitudes: 1/4 and 3/4, so the sign of -3 does not show.
  const double fractions[] = {0.25, 0.75};
  // Clock, switch, expected delay, expected record.
  const double steps[][8] = {{0, 0, 0, 0, 0, 0, 0, 0},
                             {10, 1, 0, 10, 0, 0, 10, 1},
                             {25, 0, 15, 10, 25, 15, 25, 0},
                             {41, 0, 30, 10, 25, 15, 41, 0}};
  const double zero_block[] = {0, 0};

  start(&a, 0);
  add_input(&a, x, 2);
  add_output(&a, 2);
  call(&a, SU55IF_FRACCALC, 3, 1, 2);
  expect_array("SU55IF_FRACCALC", "output", a.outputs, fractions, 2, 1e-15);
  expect_status("SU55IF_FRACCALC", &a, STATUS_UNTOUCHED);
  // Even with call type 3 this procedure is expected to write its outputs and leave the
  // derivatives alone.
  expect_rest_untouched("SU55IF_FRACCALC", &a, 2, 0);

  // Started once for all four steps, because each step depends on the workspace record the
  // previous one left.
  start(&a, 0);
  add_scalars(&a, steps[0], 2);
  add_output(&a, 1);
  // Clock 0 clears the record. At 10 the switch rises. At 25 it falls, giving an interval of 25 -
  // 10 = 15 and an output of 15. At 41 the fall is 16 ago, more than 15, so the output is trunc(31
  // / 15) * 15 = 30.
  for (int i = 0; i < 4; ++i) {
    a.inputs[0] = steps[i][0];
    a.inputs[1] = steps[i][1];
    // Put back by hand, or the status of the previous step could pass for one written by this
    // step.
    a.status = STATUS_UNTOUCHED;
    call(&a, SU55IF_ATDLY, 4, 1, 2);
    expect_array("SU55IF_ATDLY", "output", a.outputs, &steps[i][2], 1, 0);
    // The five elements are rise time, fall time, interval, largest clock and last switch value.
    expect_array("SU55IF_ATDLY", "workspace", a.workspace, &steps[i][3], 5, 0);
    expect_array("SU55IF_ATDLY", "derivative", a.derivatives, zero_block, 2, 0);
    expect_status("SU55IF_ATDLY", &a, SU55_STATUS_SUCCESS);
  }
}

static void simulation_queries(void) {
  argument_list a;
  const answer window[] = {{SU55_REQUEST_COMMUNICATION_INTERVAL, SU55_ANSWER_REAL, 0, 7.5},
                           {SU55_REQUEST_CURRENT_TIME, SU55_ANSWER_REAL, 0, 2.0}};
  // The kind is a plain 0 here and SU55_ANSWER_INTEGER in the script below; both tests expect the
  // integer field as the output.
  const answer run_mode[] = {{SU55_REQUEST_RUN_MODE, 0, 2, 0.0}};
  const answer dummy_mode[] = {{SU55_REQUEST_RUN_MODE, SU55_ANSWER_INTEGER, 5, 0.0}};
  const double siminfo_out[] = {7.5, 1.0};
  // The record moves on by one call: it goes from 0.5 and 1.0 to 1.0 and 2.0, with the answered
  // current time 2.0 entering as the latest.
  const double siminfo_record[] = {1.0, 2.0};
  const double two = 2, five = 5, zero = 0;
  const event siminfo_events[] = {request("host", SU55_REQUEST_COMMUNICATION_INTERVAL),
                                  request("host", SU55_REQUEST_CURRENT_TIME)};
  const event sprmod_events[] = {request("host", SU55_REQUEST_RUN_MODE)};
  // Two messages are expected in this order: the refusal of the request first, then the failure of
  // the procedure that made it.
  const event refused[] = {line("QRV Solver options not available, QRV_RQST_F 18 refused"),
                           end(SU55_MESSAGE_REQUEST_REFUSED),
                           line("F-SPRMOD-Failure in obtaining simulation Run Mode"),
                           end(SU55_MESSAGE_RUN_MODE_FAILURE)};
  const event proxied[] = {request("dummy", SU55_REQUEST_RUN_MODE)};

  set_answers(&host_, window, 2);
  start(&a, 0);
  add_output(&a, 1);
  add_output(&a, 1);
  // Written after start(), which zeroes the workspace.
  a.workspace[SU55_SIMINFO_SLOT_PREVIOUS] = 0.5;
  a.workspace[SU55_SIMINFO_SLOT_LATEST] = 1.0;
  call(&a, SU55IF_SIMINFO, 0, 1, 1);
  expect_array("SU55IF_SIMINFO", "output", a.outputs, siminfo_out, 2, 0);
  expect_array("SU55IF_SIMINFO", "workspace", a.workspace, siminfo_record, 2, 0);
  expect_status("SU55IF_SIMINFO", &a, SU55_STATUS_SUCCESS);
  expect_journal("SU55IF_SIMINFO", &log_, siminfo_events, 2);

  set_answers(&host_, run_mode, 1);
  start(&a, 0);
  add_output(&a, 1);
  call(&a, SU55IF_SPRMOD, 0, 1, 1);
  expect_array("SU55IF_SPRMOD", "output", a.outputs, &two, 1, 0);
  expect_status("SU55IF_SPRMOD", &a, STATUS_UNTOUCHED);
  expect_journal("SU55IF_SPRMOD", &log_, sprmod_events, 1);

  // Without an options handler the request is refused through the print handler.
  check(bind(&printer_.base, NULL) == 1, "KVInitialize", "print handler alone accepted");
  start(&a, 0);
  add_output(&a, 1);
  call(&a, SU55IF_SPRMOD, 0, 1, 1);
  expect_array("SU55IF_SPRMOD refused", "output", a.outputs, &zero, 1, 0);
  expect_status("SU55IF_SPRMOD refused", &a, SU55_STATUS_ERROR);
  expect_journal("SU55IF_SPRMOD refused", &log_, refused, 4);

  // The library's proxy in front: the dummy handler made in C answers.
  set_answers(&dummy_, dummy_mode, 1);
  // Depends on the bind above having left no options handler; the return value 1 is expected for
  // that state.
  check(RegisterDummyOptionsHandler(&dummy_.base) == 1, "RegisterDummyOptionsHandler",
        "returns 1 when no options handler was bound");
  check(GetDLLInitializationData()->options_handler != NULL &&
            GetDLLInitializationData()->options_handler != &dummy_.base,
        "GetDLLInitializationData", "the stored record names the library's proxy");
  start(&a, 0);
  add_output(&a, 1);
  call(&a, SU55IF_SPRMOD, 0, 1, 1);
  expect_array("SU55IF_SPRMOD proxy", "output", a.outputs, &five, 1, 0);
  // The text "dummy" shows that the request travelled through the proxy to the handler made here
  // and not to `host_`.
  expect_journal("SU55IF_SPRMOD proxy", &log_, proxied, 1);

  // Puts `host_` back in place of the proxy, since the tests that follow script their answers on
  // it.
  check(bind(&printer_.base, &host_.base) == 1, "KVInitialize", "both handlers accepted again");
}

static void set_points(void) {
  argument_list a;
  // Limiter: v above hi; the row is formed from the entry value 4 of the output.
  const double limit_in[] = {5, 0, 3};
  const double three = 3;
  const double limit_row[] = {-1, 0, 1};
  // Switch inputs 3 to 11: mode, offset term, manual, automatic, automatic track, track
  // selected, track, selector, signed term.
  const double switch_in[] = {1, 2, 30, 40, 70, 80, 90, 0, 1};
  const double switch_out[] = {39, 40, 70};
  // Listed in the order the requests are expected, though the handler finds answers by code; the
  // order itself is checked by `switch_events`.
  const answer switch_answers[] = {{SU55_REQUEST_CURRENT_TIME, SU55_ANSWER_REAL, 0, 0.25},
                                   {SU55_REQUEST_RESET_FLAG, SU55_ANSWER_REAL, 0, 0.0}};
  const event switch_events[] = {request("host", SU55_REQUEST_CURRENT_TIME),
                                 request("host", SU55_REQUEST_RESET_FLAG)};
  // Dead band: v, a, p, q, x.
  const double band_in[] = {5, 0, 1, 1, 0};
  const double band_record[] = {0, 0, 5, 5, 0, 0};
  // The third element follows the new input 7 while the fourth stays at 5, the value still given
  // out as `held`.
  const double band_after[] = {1, 0, 7, 5, 1, 0};
  const double held = 5;
  const answer band_answers[] = {{SU55_REQUEST_CURRENT_TIME, SU55_ANSWER_REAL, 0, 1.0}};
  const event band_events[] = {request("host", SU55_REQUEST_CURRENT_TIME)};

  start(&a, 0);
  add_scalars(&a, limit_in, 3);
  add_output(&a, 1);
  // Must come after start(), which would otherwise overwrite this entry value with the untouched
  // mark.
  a.outputs[0] = 4;
  call(&a, SU55IF_SPLIM, 4, 1, 3);
  expect_array("SU55IF_SPLIM", "output", a.outputs, &three, 1, 0);
  expect_array("SU55IF_SPLIM", "derivative", a.derivatives, limit_row, 3, 0);
  expect_status("SU55IF_SPLIM", &a, STATUS_UNTOUCHED);
  expect_rest_untouched("SU55IF_SPLIM", &a, 1, 3);

  set_answers(&host_, switch_answers, 2);
  start(&a, 0);
  add_text(&a, "No");
  add_text(&a, "Yes");
  // Each text takes five elements, so the two before these scalars occupy 1 to 10, the nine
  // scalars 11 to 19 and the last text 20 to 24.
  add_scalars(&a, switch_in, 9);
  add_text(&a, "Direct");
  add_output(&a, 1);
  add_output(&a, 1);
  add_output(&a, 1);
  call(&a, SU55IF_SPMANW, 0, 1, 1);
  // The three outputs are separate arguments but lie next to each other, so one comparison covers
  // them all.
  expect_array("SU55IF_SPMANW", "output", a.outputs, switch_out, 3, 0);
  expect_status("SU55IF_SPMANW", &a, STATUS_UNTOUCHED);
  expect_journal("SU55IF_SPMANW", &log_, switch_events, 2);
  expect_rest_untouched("SU55IF_SPMANW", &a, 3, 0);

  set_answers(&host_, band_answers, 1);
  start(&a, 0);
  add_scalars(&a, band_in, 5);
  add_output(&a, 1);
  // Initialisation is expected to fill the workspace only: no request to the host and no output.
  call(&a, SU55IF_SPDBAND, SU55_CALL_INITIALISE, 1, 1);
  expect_array("SU55IF_SPDBAND initialisation", "workspace", a.workspace, band_record, 6, 0);
  expect_journal("SU55IF_SPDBAND initialisation", &log_, NULL, 0);
  expect_rest_untouched("SU55IF_SPDBAND initialisation", &a, 0, 0);
  // Changes the first input alone, without start(), so the value call works on the record just
  // initialised.
  a.inputs[0] = 7;
  call(&a, SU55IF_SPDBAND, 0, 1, 1);
  expect_array("SU55IF_SPDBAND", "output", a.outputs, &held, 1, 0);
  expect_array("SU55IF_SPDBAND", "workspace", a.workspace, band_after, 6, 0);
  expect_journal("SU55IF_SPDBAND", &log_, band_events, 1);
  // call() does not reset the status, so this covers the initialisation and the value call
  // together.
  expect_status("SU55IF_SPDBAND", &a, STATUS_UNTOUCHED);
}

static void heat_transfer(void) {
  argument_list a;
  // The particle's and the wall's coefficient, each from eight scalar inputs. Reference figures
  // quoted to eight significant digits; offsets count from 0.
  const char* const names[] = {"PESTHTC", "PESTHW"};
  su55_procedure* const procedures[] = {PESTHTC, PESTHW};
  const double inputs[][8] = {{1000, 1, 0.5, 1, 1, 1, 0.69168567, 1},
                              {10, 1, 1, 1, 1, 1, 0.99168567, 1}};
  const double expected[] = {20.738389, 6.6302977};

  for (int i = 0; i < 2; ++i) {
    // The only test whose offsets count from 0; the others pass 0 here and count from 1.
    start(&a, 1);
    add_scalars(&a, inputs[i], 8);
    add_output(&a, 1);
    call(&a, procedures[i], 0, 1, 8);
    // The tolerance is half a unit in the last quoted digit of 20.738389.
    expect_array(names[i], "output", a.outputs, &expected[i], 1, 5e-7);
    expect_status(names[i], &a, SU55_STATUS_SUCCESS);
    expect_rest_untouched(names[i], &a, 1, 0);
  }
}

static void binding(void) {
  const unsigned char zeros[32] = {0};
  DLLInitializationData refused = {4, 0, NULL, NULL, NULL};
  // Read before anything is bound; the first check needs the record in its initial state, so this
  // test has to run ahead of the others.
  const DLLInitializationData* stored = GetDLLInitializationData();

  check(stored != NULL && memcmp(stored, zeros, sizeof zeros) == 0, "GetDLLInitializationData",
        "the stored record is all zero before any binding");
  check(bind(&printer_.base, &host_.base) == 1, "KVInitialize", "kind 1 accepted");
  // Given a working print handler, so that the kind is what sets this record apart from an
  // accepted one.
  refused.print_handler = &printer_.base;
  check(KVInitialize(&refused) == 0 && KVInitialize(NULL) == 0, "KVInitialize",
        "kind 4 and a null record refused");
  // Fetched again after the two refusals: the handlers accepted earlier must still be in place,
  // which shows that a refused record replaces nothing.
  stored = GetDLLInitializationData();
  check(stored->kind == 1 && stored->print_handler == &printer_.base &&
            stored->options_handler == &host_.base,
        "GetDLLInitializationData", "the stored record holds the accepted handlers");
}

// binding() goes first because it checks the state before any binding, and it leaves the printer
// and `host_` bound for the tests after it. Each test prints its own failures; the exit status
// reflects the total.
int main(void) {
  binding();
  tear_procedures();
  ramp_coefficients();
  spline_lookup();
  fraction_and_delay();
  simulation_queries();
  set_points();
  heat_transfer();
  printf("c_host: %d checks, %d failed\n", checks, failures);
  return failures == 0 ? 0 : 1;
}
