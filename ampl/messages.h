// The module's side of the library's messages.
//
// The module holds its own copy of the library (its objects are linked in), and binds that copy
// to a print handler of its own: every line the procedures print is kept on the thread that
// printed it, for the function that made the call to read, and nothing reaches the solver's
// output through the library. A process that also loads the shared library keeps that library's
// binding: the two copies share no state.
//
// A function reads what its call printed and then clears it; every message the procedures the
// module imports print comes with a status other than success, which is when a function reads.
#ifndef SU55_AMPL_MESSAGES_H
#define SU55_AMPL_MESSAGES_H

#include <cstddef>
#include <string_view>

struct AmplExports;

namespace su55::ampl {

// The longest line the library prints, and so the longest line a capture returns.
inline constexpr std::size_t kLineCharacters = 256;

// Binds the module's print handler to its copy of the library (no options handler). Idempotent.
void bind_print_handler() noexcept;

// The first message printed on this thread since the last clear, its lines joined by line breaks
// (without a last one), and that message's first line; both empty when nothing was printed. A
// message longer than the thread's buffer keeps its first lines.
std::string_view captured_message() noexcept;
std::string_view captured_first_line() noexcept;
// The first line of the latest message printed since the last clear (a derivatives part prints
// after its values part).
std::string_view captured_latest_line() noexcept;
void clear_captured() noexcept;

// The text a function hands the solver through arglist::Errmsg: `quote` ('\'' for a derivative
// error, '"' for a Hessian error, 0 for none) and then `text`, cut to fit. The buffer is the
// calling thread's and stays valid until the thread's next call sets another.
char* error_text(char quote, std::string_view text) noexcept;
// The same from a format of the module's own.
char* error_format(const char* format, ...) noexcept
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Shows a warning message of function `function` on the solver's output through the host's
// PrintF, once per distinct text in the process; nothing when the host gives no AmplExports or
// no PrintF. Each line of `text` is shown after the function's name.
void warn_once(const AmplExports* ae, std::string_view function, std::string_view text) noexcept;

}  // namespace su55::ampl

#endif  // SU55_AMPL_MESSAGES_H
