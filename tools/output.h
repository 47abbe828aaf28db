// Where the command's results go: standard output, or a file that appears only when it is
// complete. A file is written beside its target under a temporary name and renamed over the
// target once every byte is written and flushed, so a failure never leaves half a file (or
// destroys the old one). Every write is checked, and a failure ends the command with the
// system's reason.
#ifndef SU55_TOOLS_OUTPUT_H
#define SU55_TOOLS_OUTPUT_H

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace su55::tool {

class Output {
 public:
  virtual ~Output() = default;
  // Throws InputError "cannot write NAME: REASON".
  virtual void write(std::string_view text) = 0;
  // Flushes and checks everything written; a file takes its target's name.
  virtual void finish() = 0;
  virtual bool is_standard_output() const = 0;
};

// Standard output for "-", else the file `target`. A target that exists and is not a regular
// file (a device such as /dev/null, a pipe) is written in place, since it cannot be replaced. A
// target that is a link, or a chain of them, has the file at its end written (made when it does
// not exist yet); the links stay. A target that is the command's standard output as well (the
// same device and inode under any name: /dev/stdout, /proc/self/fd/1, a link, the file standard
// output was sent to) is refused, since the two would overwrite or run into each other; the
// null device alone, which keeps nothing, may be both. Throws InputError for an empty name, a
// folder, such a target, or a temporary file that cannot be made.
std::unique_ptr<Output> open_output(const std::string& target);

// The command's standard output.
Output& standard_output();
// Flushes and closes standard output, checking both (a file system may report a failed write
// only when the file is closed). Nothing may be written to standard output afterwards.
void close_standard_output();

// Text kept for later (the messages of a run, which follow its table): in memory up to a
// bounded size, then in a temporary file, so that its size does not limit the run.
class Spool {
 public:
  Spool() = default;
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  ~Spool();
  void append(std::string_view text);
  bool empty() const { return empty_; }
  void copy_to(Output& out);

 private:
  std::string memory_;
  std::FILE* file_ = nullptr;
  bool empty_ = true;
};

// The most bytes read_input reads: a scenario of a million table points fits.
inline constexpr std::size_t kMaxInputBytes = std::size_t{16} << 20;

// The whole content of a file, or of standard input for "-", of at most kMaxInputBytes (a
// device such as /dev/zero or a pipe is read no further); throws InputError "cannot read WHAT
// NAME: REASON", or "cannot read WHAT NAME: larger than 16 MiB, the most a WHAT may hold".
std::string read_input(const std::string& source, const std::string& what);

}  // namespace su55::tool

#endif  // SU55_TOOLS_OUTPUT_H
