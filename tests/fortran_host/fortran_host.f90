! A host written in Fortran from the module su55 alone (su55/su55.f90, generated from the
! catalogue): it binds a print handler and an options handler of its own, made as the module lays
! them out, calls a procedure with derivatives whose input follows two vectors (SU55IF_CBCSPLN),
! one with derivatives and an error message (SU55IF_KRCALC), and two that keep a workspace
! (SU55IF_SPDBAND, and SU55IF_SPMANW with text inputs), and checks the outputs, the derivative
! elements, the status, the workspace slots, the message lines and the requests. Prints one line
! per failed check and a summary; stops with status 1 when a check fails.
module host_handlers
  use su55
  implicit none

  ! A print handler: the library's handler first, the host's own record of the lines after it.
  type, bind(c) :: line_printer
    type(su55_print_handler) :: base
    integer(c_int32_t) :: lines
    integer(c_int32_t) :: messages
    integer(c_int32_t) :: last_code
    character(kind=c_char) :: first_line(256)
  end type line_printer

  ! An options handler answering the current time (a real answer) and the reset flag (an
  ! integer answer), counting the requests.
  type, bind(c) :: clock
    type(su55_options_handler) :: base
    real(c_double) :: time
    integer(c_int32_t) :: requests
  end type clock

  type(su55_print_handler_ops), target, save :: printer_ops
  type(su55_options_handler_ops), target, save :: clock_ops
  type(line_printer), target, save :: printer
  type(clock), target, save :: host_clock

contains

  function print_line(self, line) bind(c) result(ignored)
    type(c_ptr), value :: self
    type(c_ptr), value :: line
    integer(c_int32_t) :: ignored
    type(line_printer), pointer :: me
    character(len=:), allocatable :: text
    integer :: k
    call c_f_pointer(self, me)
    text = su55_c_string(line)
    if (me%lines == 0) then
      me%first_line = ' '
      do k = 1, min(len(text), size(me%first_line))
        me%first_line(k) = text(k:k)
      end do
    end if
    me%lines = me%lines + 1
    ignored = 0
  end function print_line

  function end_message(self, code) bind(c) result(ignored)
    type(c_ptr), value :: self
    integer(c_int32_t), value :: code
    integer(c_int32_t) :: ignored
    type(line_printer), pointer :: me
    call c_f_pointer(self, me)
    me%messages = me%messages + 1
    me%last_code = code
    ignored = 0
  end function end_message

  function request(self, code, int_result, real_result, text_result) bind(c) result(answer_kind)
    type(c_ptr), value :: self
    integer(c_int32_t), value :: code
    integer(c_int32_t), intent(inout) :: int_result
    real(c_double), intent(inout) :: real_result
    type(c_ptr), intent(inout) :: text_result
    integer(c_int32_t) :: answer_kind
    type(clock), pointer :: me
    call c_f_pointer(self, me)
    me%requests = me%requests + 1
    text_result = c_null_ptr
    select case (code)
    case (int(SU55_REQUEST_CURRENT_TIME, c_int32_t))
      real_result = me%time
      answer_kind = int(SU55_ANSWER_REAL, c_int32_t)
    case (int(SU55_REQUEST_RESET_FLAG, c_int32_t))
      int_result = 0
      answer_kind = int(SU55_ANSWER_INTEGER, c_int32_t)
    case default
      answer_kind = int(SU55_ANSWER_NONE, c_int32_t)
    end select
  end function request

  ! The printer's first line as a Fortran string.
  function first_line() result(text)
    character(len=256) :: text
    integer :: k
    do k = 1, 256
      text(k:k) = printer%first_line(k)
    end do
  end function first_line

end module host_handlers

program fortran_host
  use su55
  use host_handlers
  implicit none

  integer :: checks = 0, failures = 0
  type(DLLInitializationData) :: record
  ! One argument list, big enough for every call below.
  real(c_double) :: inputs(32), outputs(4), workspace(8), derivatives(16)
  integer(c_int64_t) :: input_sizes(12), input_offsets(12), output_sizes(3), output_offsets(3)
  integer(c_int64_t) :: status, reserved, workspace_size, rows, columns
  real(c_double) :: call_type
  integer(c_int64_t), parameter :: nx = 3, ny = 3
  integer(c_int64_t) :: k, at

  printer_ops%PrintLine = c_funloc(print_line)
  printer_ops%EndMessage = c_funloc(end_message)
  printer%base%ops = c_loc(printer_ops)
  clock_ops%Request = c_funloc(request)
  host_clock%base%ops = c_loc(clock_ops)
  record%kind = 1
  record%reserved = 0
  record%print_handler = c_loc(printer)
  record%options_handler = c_loc(host_clock)
  record%extra_data = c_null_ptr
  call check(KVInitialize(record) == 1, "KVInitialize accepts the record")

  reserved = 0
  workspace_size = size(workspace, kind=c_int64_t)

  ! SU55IF_CBCSPLN: the natural spline through (0, 0), (1, 1), (2, 0) is 1.5 q - 0.5 q^3 on
  ! [0, 1]: at q = 0.5 the value 0.6875 and the slope 1.125, in the column after both tables.
  input_sizes(1:3) = [nx, ny, 1_c_int64_t]
  input_offsets(1:3) = [SU55_CBCSPLN_ORIGIN, SU55_CBCSPLN_ORIGIN + nx, &
                        SU55_CBCSPLN_ORIGIN + nx + ny]
  inputs(1:7) = [0.0_c_double, 1.0_c_double, 2.0_c_double, 0.0_c_double, 1.0_c_double, &
                 0.0_c_double, 0.5_c_double]
  output_sizes(1) = 1
  output_offsets(1) = SU55_CBCSPLN_ORIGIN
  rows = SU55_CBCSPLN_OUTPUT_ELEMENTS
  columns = su55_cbcspln_input_elements(nx, ny)
  derivatives = -1.0_c_double
  status = SU55_STATUS_SUCCESS
  call_type = real(SU55_CALL_VALUES_AND_DERIVATIVES, c_double)
  call SU55IF_CBCSPLN(inputs, input_sizes, outputs, output_sizes, input_offsets, output_offsets, &
                      status, reserved, workspace, workspace_size, derivatives, rows, columns, &
                      call_type)
  call check(abs(outputs(SU55_CBCSPLN_OUT_VALUE) - 0.6875_c_double) < 1e-14_c_double, &
             "CBCSPLN value")
  call check(abs(derivatives(su55_derivative_element(SU55_CBCSPLN_OUT_VALUE_ROW, &
                 su55_cbcspln_in_q_column(nx, ny), rows)) - 1.125_c_double) < 1e-7_c_double, &
             "CBCSPLN derivative in column nx + ny + 1")
  call check(all(derivatives(1:nx + ny) == 0.0_c_double), "CBCSPLN table columns are 0")
  call check(derivatives(columns + 1) == -1.0_c_double, "CBCSPLN writes no more columns")
  call check(status == SU55_STATUS_SUCCESS .and. printer%lines == 0, "CBCSPLN status, no message")

  ! SU55IF_KRCALC with call type 4: (Pend - Pbound) / (Pstart - Pbound) and its derivative row;
  ! then the wrong side of a rising ramp: status 4 and an eight-line error message.
  call scalars_one_after_another(SU55_KRCALC_INPUTS, SU55_KRCALC_ORIGIN)
  inputs(SU55_KRCALC_IN_PSTART) = 1.0_c_double
  inputs(SU55_KRCALC_IN_PEND) = 2.0_c_double
  inputs(SU55_KRCALC_IN_PBOUND) = 3.0_c_double
  inputs(SU55_KRCALC_IN_STAGE) = 7.0_c_double
  rows = SU55_KRCALC_OUTPUT_ELEMENTS
  columns = SU55_KRCALC_INPUT_ELEMENTS
  call SU55IF_KRCALC(inputs, input_sizes, outputs, output_sizes, input_offsets, output_offsets, &
                     status, reserved, workspace, workspace_size, derivatives, rows, columns, &
                     call_type)
  call check(outputs(SU55_KRCALC_OUT_K) == 0.5_c_double .and. status == SU55_STATUS_SUCCESS, &
             "KRCALC value and status")
  call check(derivatives(su55_derivative_element(SU55_KRCALC_OUT_K_ROW, &
                 SU55_KRCALC_IN_PBOUND_COLUMN, rows)) == 0.25_c_double, "KRCALC dK/dPbound")
  inputs(SU55_KRCALC_IN_PBOUND) = 0.5_c_double
  call_type = real(SU55_CALL_VALUES, c_double)
  call SU55IF_KRCALC(inputs, input_sizes, outputs, output_sizes, input_offsets, output_offsets, &
                     status, reserved, workspace, workspace_size, derivatives, rows, columns, &
                     call_type)
  call check(status == SU55_STATUS_ERROR .and. outputs(SU55_KRCALC_OUT_K) == 1.0_c_double, &
             "KRCALC wrong side: status 4, the default 1")
  call check(printer%lines == 8 .and. printer%messages == 1 .and. &
             printer%last_code == SU55_MESSAGE_RAMP_ERROR, &
             "KRCALC's error: eight lines and one end of message with its code, to the printer")
  call check(first_line() == "ERROR: Pressure specifications for stage     7", &
             "KRCALC's first line")

  ! SU55IF_SPDBAND: initialised with v = 5, then a step (time 1) with v = 7 and x inside the
  ! band [a - p, a + q] = [-1, 1]: the output is the held 5, the workspace keeps v in last_v.
  call scalars_one_after_another(SU55_SPDBAND_INPUTS, SU55_SPDBAND_ORIGIN)
  inputs(SU55_SPDBAND_IN_V) = 5.0_c_double
  inputs(SU55_SPDBAND_IN_A) = 0.0_c_double
  inputs(SU55_SPDBAND_IN_P) = 1.0_c_double
  inputs(SU55_SPDBAND_IN_Q) = 1.0_c_double
  inputs(SU55_SPDBAND_IN_X) = 0.0_c_double
  workspace = 0.0_c_double
  workspace_size = SU55_SPDBAND_WORKSPACE
  host_clock%time = 1.0_c_double
  host_clock%requests = 0
  call_type = real(SU55_CALL_INITIALISE, c_double)
  call SU55IF_SPDBAND(inputs, input_sizes, outputs, output_sizes, input_offsets, output_offsets, &
                      status, reserved, workspace, workspace_size, derivatives, rows, columns, &
                      call_type)
  call check(workspace(SU55_SPDBAND_SLOT_HELD_NUMBER) == 5.0_c_double .and. &
             host_clock%requests == 0, "SPDBAND initialisation holds v, asks nothing")
  inputs(SU55_SPDBAND_IN_V) = 7.0_c_double
  call_type = real(SU55_CALL_VALUES, c_double)
  call SU55IF_SPDBAND(inputs, input_sizes, outputs, output_sizes, input_offsets, output_offsets, &
                      status, reserved, workspace, workspace_size, derivatives, rows, columns, &
                      call_type)
  call check(outputs(SU55_SPDBAND_OUT_Y) == 5.0_c_double, "SPDBAND holds the value inside")
  call check(workspace(SU55_SPDBAND_SLOT_LAST_V_NUMBER) == 7.0_c_double .and. &
             workspace(SU55_SPDBAND_SLOT_LAST_TIME_NUMBER) == 1.0_c_double .and. &
             workspace(SU55_SPDBAND_SLOT_INSIDE_NUMBER) == 1.0_c_double, &
             "SPDBAND's slots by number")
  call check(host_clock%requests == 1, "SPDBAND asks for the time once")

  ! SU55IF_SPMANW, three text options in the bytes of five REALs each: no clamp, tracking,
  ! "Direct"; mode 1 gives value = value1 and offset = value - offset_term + signed_term.
  at = SU55_SPMANW_ORIGIN
  do k = 1, SU55_SPMANW_INPUTS
    input_offsets(k) = at
    if (k == SU55_SPMANW_IN_CLAMP .or. k == SU55_SPMANW_IN_TRACKING .or. &
        k == SU55_SPMANW_IN_ACTION) then
      input_sizes(k) = SU55_TEXT_ELEMENTS
    else
      input_sizes(k) = 1
    end if
    at = at + input_sizes(k)
  end do
  inputs(input_offsets(SU55_SPMANW_IN_CLAMP):input_offsets(SU55_SPMANW_IN_CLAMP) + 4) = &
      su55_text("No")
  inputs(input_offsets(SU55_SPMANW_IN_TRACKING):input_offsets(SU55_SPMANW_IN_TRACKING) + 4) = &
      su55_text("Yes")
  inputs(input_offsets(SU55_SPMANW_IN_ACTION):input_offsets(SU55_SPMANW_IN_ACTION) + 4) = &
      su55_text("Direct")
  inputs(input_offsets(SU55_SPMANW_IN_MODE)) = 1.0_c_double
  inputs(input_offsets(SU55_SPMANW_IN_OFFSET_TERM)) = 2.0_c_double
  inputs(input_offsets(SU55_SPMANW_IN_VALUE0)) = 30.0_c_double
  inputs(input_offsets(SU55_SPMANW_IN_VALUE1)) = 40.0_c_double
  inputs(input_offsets(SU55_SPMANW_IN_SECOND1)) = 70.0_c_double
  inputs(input_offsets(SU55_SPMANW_IN_SECOND0A)) = 80.0_c_double
  inputs(input_offsets(SU55_SPMANW_IN_SECOND0B)) = 90.0_c_double
  inputs(input_offsets(SU55_SPMANW_IN_SELECTOR)) = 0.0_c_double
  inputs(input_offsets(SU55_SPMANW_IN_SIGNED_TERM)) = 1.0_c_double
  do k = 1, SU55_SPMANW_OUTPUTS
    output_sizes(k) = 1
    output_offsets(k) = SU55_SPMANW_ORIGIN + k - 1
  end do
  workspace = 0.0_c_double
  workspace_size = SU55_SPMANW_WORKSPACE
  call SU55IF_SPMANW(inputs, input_sizes, outputs, output_sizes, input_offsets, output_offsets, &
                     status, reserved, workspace, workspace_size, derivatives, rows, columns, &
                     call_type)
  call check(outputs(SU55_SPMANW_OUT_OFFSET) == 39.0_c_double .and. &
             outputs(SU55_SPMANW_OUT_VALUE) == 40.0_c_double .and. &
             outputs(SU55_SPMANW_OUT_SECOND) == 70.0_c_double, "SPMANW's outputs")
  call check(workspace(SU55_SPMANW_SLOT_MARKER_NUMBER) == 999.0_c_double, "SPMANW's marker")

  print '(a, i0, a, i0, a)', "fortran host: ", checks - failures, " of ", checks, " checks hold"
  if (failures /= 0) stop 1

contains

  ! Input arguments 1 to `count`, one value each, one after the other from the offset `origin`.
  subroutine scalars_one_after_another(count, origin)
    integer(c_int64_t), intent(in) :: count, origin
    integer(c_int64_t) :: j
    do j = 1, count
      input_sizes(j) = 1
      input_offsets(j) = origin + j - 1
    end do
  end subroutine scalars_one_after_another

  subroutine check(holds, what)
    logical, intent(in) :: holds
    character(len=*), intent(in) :: what
    checks = checks + 1
    if (.not. holds) then
      failures = failures + 1
      print '(a, a)', "FAILED ", what
    end if
  end subroutine check

end program fortran_host
