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
// file (a device such as /dev/null, a pipe) is written in place, since it cannot be replaced.
// Throws InputError for an empty name, a folder, or a temporary file that cannot be made.
std::unique_ptr<Output> open_output(const std::string& target);

// The command's standard output.
Output& standard_output();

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

// The whole content of a file, or of standard input for "-"; throws InputError "cannot read
// WHAT NAME: REASON".
std::string read_input(const std::string& source, const std::string& what);

}  // namespace su55::tool

#endif  // SU55_TOOLS_OUTPUT_H
