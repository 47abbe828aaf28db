#include "output.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "errors.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace su55::tool {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail_write(const std::string& name, int error_number) {
  throw InputError("cannot write " + name + ": " + system_reason(error_number));
}

class StandardOutput final : public Output {
 public:
  StandardOutput() {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);  // the same bytes on every platform
#endif
  }
  void write(std::string_view text) override {
    if (text.empty()) return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
      fail_write("standard output", errno != 0 ? errno : EIO);
  }
  void finish() override {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
      fail_write("standard output", errno != 0 ? errno : EIO);
  }
  bool is_standard_output() const override {
    return true;
  }
};

// A file written in place (a device or a pipe) or under a temporary name beside its target.
class FileOutput final : public Output {
 public:
  FileOutput(fs::path target, std::string name, bool in_place)
      : target_(std::move(target)), name_(std::move(name)) {
    if (in_place) {
      errno = 0;
      file_ = std::fopen(target_.string().c_str(), "wb");
      if (file_ == nullptr) fail_write(name_, errno != 0 ? errno : EIO);
      return;
    }
    open_temporary();
  }
  ~FileOutput() override {
    if (file_ != nullptr) std::fclose(file_);
    if (!temporary_.empty()) {
      std::error_code ignored;
      fs::remove(temporary_, ignored);
    }
  }

  void write(std::string_view text) override {
    if (text.empty()) return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size())
      fail_write(name_, errno != 0 ? errno : EIO);
  }

  void finish() override {
    errno = 0;
    if (std::fflush(file_) != 0 || std::ferror(file_)) fail_write(name_, errno != 0 ? errno : EIO);
#if !defined(_WIN32)
    // The data reach the disk before the name does, so a crash cannot leave an empty file in
    // place of the old one. A device or pipe has nothing to synchronise.
    if (!temporary_.empty() && fsync(fileno(file_)) != 0) fail_write(name_, errno);
#endif
    std::FILE* file = file_;
    file_ = nullptr;
    errno = 0;
    if (std::fclose(file) != 0) fail_write(name_, errno != 0 ? errno : EIO);
    if (temporary_.empty()) return;
#if defined(_WIN32)
    if (!MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      const std::error_code error(static_cast<int>(GetLastError()), std::system_category());
      throw InputError("cannot write " + name_ + ": " + error.message());
    }
#else
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) fail_write(name_, errno);
#endif
    temporary_.clear();
  }
  bool is_standard_output() const override {
    return false;
  }

 private:
  void open_temporary() {
    const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on "text" + string&&.
    std::string stem = ".";
    stem += target_.filename().string();
    stem += ".tmp";
#if defined(_WIN32)
    for (int attempt = 0; attempt < 100 && file_ == nullptr; ++attempt) {
      const fs::path candidate =
          folder / (stem + std::to_string(_getpid()) + "-" + std::to_string(attempt));
      const int fd = _wopen(candidate.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                            _S_IREAD | _S_IWRITE);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        fail_write(name_, errno);
      }
      file_ = _fdopen(fd, "wb");
      if (file_ == nullptr) {
        const int error = errno;
        _close(fd);
        fail_write(name_, error);
      }
      temporary_ = candidate;
    }
    if (file_ == nullptr) fail_write(name_, EEXIST);
#else
    std::string pattern = (folder / (stem + "XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0) fail_write(name_, errno);
    temporary_ = buffer.data();
    // mkstemp makes the file private; the result gets the permissions of any new file.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
      const int error = errno;
      close(fd);
      fail_write(name_, error);
    }
#endif
  }

  fs::path target_;
  std::string name_;
  fs::path temporary_;
  std::FILE* file_ = nullptr;
};

// A bounded amount of spooled text stays in memory.
constexpr std::size_t kSpoolMemory = std::size_t{1} << 20;

// What a name stands for when it is opened for writing.
struct Identity {
  enum class Kind { kNone, kFile, kFolder, kOther } kind = Kind::kNone;
  bool same_as_standard_output = false;
  bool null_device = false;  // a device that discards what it is given
};

#if defined(_WIN32)
// Opens a file for its identity only (no access to its content).
HANDLE open_for_identity(const fs::path& path) {
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

Identity identify(const fs::path& path, const std::string& name) {
  Identity identity;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (!fs::exists(status)) return identity;
  identity.kind = fs::is_directory(status)      ? Identity::Kind::kFolder
                  : fs::is_regular_file(status) ? Identity::Kind::kFile
                                                : Identity::Kind::kOther;
  HANDLE file = open_for_identity(path);
  if (file == INVALID_HANDLE_VALUE) return identity;
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (GetFileInformationByHandle(file, &a) && out != INVALID_HANDLE_VALUE && out != nullptr &&
      GetFileInformationByHandle(out, &b))
    identity.same_as_standard_output = a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                                       a.nFileIndexHigh == b.nFileIndexHigh &&
                                       a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(file);
  (void)name;
  return identity;
}
#else
// Compares by device and inode, so every name of standard output counts: /dev/stdout,
// /proc/self/fd/1, a link, or the file that standard output was sent to.
Identity identify(const fs::path& path, const std::string& name) {
  Identity identity;
  struct stat target {};
  if (stat(path.c_str(), &target) != 0) {
    if (errno == ENOENT) return identity;  // nothing there yet, or a link to nothing yet
    fail_write(name, errno);
  }
  identity.kind = S_ISDIR(target.st_mode) ? Identity::Kind::kFolder
                  : S_ISREG(target.st_mode) ? Identity::Kind::kFile
                                            : Identity::Kind::kOther;
  struct stat out {};
  identity.same_as_standard_output =
      fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == target.st_dev && out.st_ino == target.st_ino;
  struct stat null {};
  identity.null_device = S_ISCHR(target.st_mode) && stat("/dev/null", &null) == 0 &&
                         S_ISCHR(null.st_mode) && null.st_rdev == target.st_rdev;
  return identity;
}
#endif

// The name that a chain of links ends in (the name itself when it is no link); the end need
// not exist. A chain longer than the system's own limit is refused as the system refuses it.
fs::path link_target(fs::path path, const std::string& name) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) return path;
    const fs::path next = fs::read_symlink(path, error);
    if (error) fail_write(name, error.value());
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  fail_write(name, ELOOP);
}

}  // namespace

Output& standard_output() {
  static StandardOutput out;
  return out;
}

std::unique_ptr<Output> open_output(const std::string& target) {
  if (target.empty()) throw InputError("an output file needs a name (- is standard output)");
  if (target == "-") return std::make_unique<StandardOutput>();
  const fs::path path(target);
  const Identity identity = identify(path, target);
  if (identity.same_as_standard_output && !identity.null_device)
    throw InputError("cannot write " + target +
                     ": it is also the command's standard output, where the two would overwrite "
                     "or run into each other (--csv - writes CSV there instead of the table)");
  if (identity.kind == Identity::Kind::kFolder) fail_write(target, EISDIR);
  // A device or pipe cannot be replaced; it is written in place, through any link to it.
  if (identity.kind == Identity::Kind::kOther)
    return std::make_unique<FileOutput>(path, target, true);
  // A file, or a name of none yet: the file that the name's links lead to is replaced, and a
  // link whose file does not exist yet makes that file.
  return std::make_unique<FileOutput>(link_target(path, target), target, false);
}

Spool::~Spool() {
  if (file_ != nullptr) std::fclose(file_);
}

void Spool::append(std::string_view text) {
  if (text.empty()) return;
  empty_ = false;
  memory_ += text;
  if (memory_.size() < kSpoolMemory) return;
  if (file_ == nullptr) {
    errno = 0;
    file_ = std::tmpfile();
    if (file_ == nullptr)
      throw InputError("cannot make a temporary file for the messages: " +
                       system_reason(errno != 0 ? errno : EIO));
  }
  errno = 0;
  if (std::fwrite(memory_.data(), 1, memory_.size(), file_) != memory_.size())
    throw InputError("cannot write the temporary file of the messages: " +
                     system_reason(errno != 0 ? errno : EIO));
  memory_.clear();
}

void Spool::copy_to(Output& out) {
  if (file_ != nullptr) {
    errno = 0;
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0)
      throw InputError("cannot read the temporary file of the messages: " +
                       system_reason(errno != 0 ? errno : EIO));
    char buffer[1 << 16];
    for (;;) {
      const std::size_t n = std::fread(buffer, 1, sizeof buffer, file_);
      if (n > 0) out.write(std::string_view(buffer, n));
      if (n < sizeof buffer) break;
    }
    if (std::ferror(file_))
      throw InputError("cannot read the temporary file of the messages: " +
                       system_reason(errno != 0 ? errno : EIO));
  }
  out.write(memory_);
}

std::string read_input(const std::string& source, const std::string& what) {
  std::FILE* file = stdin;
  const std::string name = source == "-" ? "standard input" : source;
  auto fail = [&](int error_number) -> void {
    throw InputError("cannot read " + what + " " + name + ": " + system_reason(error_number));
  };
  auto too_large = [&]() -> void {
    throw InputError("cannot read " + what + " " + name + ": larger than " +
                     std::to_string(kMaxInputBytes >> 20) + " MiB, the most a " + what +
                     " may hold");
  };
  if (source.empty()) throw InputError(what + ": an empty file name (- is standard input)");
  if (source == "-") {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
  } else {
    std::error_code error;
    if (fs::is_directory(fs::path(source), error)) fail(EISDIR);
    // A regular file's size is known before it is read; anything else (a device, a pipe) is
    // read up to the bound and no further.
    const std::uintmax_t size = fs::file_size(fs::path(source), error);
    if (!error && size > kMaxInputBytes) too_large();
    errno = 0;
    file = std::fopen(source.c_str(), "rb");
    if (file == nullptr) fail(errno != 0 ? errno : ENOENT);
  }
  std::string text;
  char buffer[1 << 16];
  bool over = false;
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
    if (text.size() + n > kMaxInputBytes) {
      over = true;
      break;
    }
    text.append(buffer, n);
    if (n < sizeof buffer) break;
  }
  const int error_number = errno;
  const bool failed = !over && std::ferror(file) != 0;
  if (file != stdin) std::fclose(file);
  if (over) too_large();
  if (failed) fail(error_number != 0 ? error_number : EIO);
  return text;
}

void close_standard_output() {
  Output& out = standard_output();
  out.finish();
  errno = 0;
  if (std::fclose(stdout) != 0) fail_write("standard output", errno != 0 ? errno : EIO);
}

}  // namespace su55::tool
