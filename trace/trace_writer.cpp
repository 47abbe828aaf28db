// The trace file of the tracing library (trace_writer.h): deciding whether to trace, the file,
// its segments and blocks, the table store, thread numbers, fork and unload.
#include "trace_writer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

#include "procedure_catalogue.h"
#include "su55/version.h"

namespace su55::trace {

// The recorder's (recorder.cpp): puts its print handler in front of the host's; at unload,
// releases what its handlers hold; sends the exported names to the recorder while `mask` traces
// anything, else straight to their entry routines.
void BindInterposer();
void ReleaseRecorder();
void Route(std::uint32_t mask);

constinit std::atomic<std::uint32_t> traced_procedures{kUndecided};
constinit std::atomic<std::uint64_t> table_generation{1};

namespace {

namespace cat = su55::catalogue;
static_assert(cat::procedures().size() < 31, "one bit per procedure in the traced mask");

// Blocks grow from the first size to the largest; a record larger than the largest block goes
// to a block of its own.
constexpr std::uint32_t kFirstBlock = 16 << 10;
constexpr std::uint32_t kLargestBlock = 4 << 20;
constexpr std::size_t kSeenLimit = 1 << 16;
constexpr std::size_t kStoreLimit = std::size_t{64} << 20;

// A lock held for a few stores, or for one write to the file (a new block, a record written
// alone, a child's header), and no call out of the library, so a waiter spins, yielding; a fork
// waits for it and both sides release it. A waiter that still finds it held after a while
// sleeps between its tries: the holder may be a thread of lower real-time priority on the same
// processor, which a waiter that only yields would never let run.
class SpinLock {
 public:
  void lock() {
    int tries = 0;
    while (held_.exchange(true, std::memory_order_acquire)) {
      while (held_.load(std::memory_order_relaxed)) {
        if (++tries < kYieldingTries)
          std::this_thread::yield();
        else
          std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    }
  }
  void unlock() { held_.store(false, std::memory_order_release); }

 private:
  static constexpr int kYieldingTries = 1000;
  std::atomic<bool> held_{false};
};

void Say(const std::string& line) {
  std::fputs(("su55 trace: " + line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::uint64_t ProcessId() {
#if defined(_WIN32)
  return GetCurrentProcessId();
#else
  return static_cast<std::uint64_t>(getpid());
#endif
}

// A segment's id: random, so that no two segments of one file share one.
std::uint64_t NewSegmentId() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t x =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  x = Mix(x ^
          static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  x = Mix(x ^ (ProcessId() << 20) ^ counter.fetch_add(1));
  x = Mix(x ^ static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&x)));
  try {
    std::random_device device;
    x = Mix(x ^ (static_cast<std::uint64_t>(device()) << 32) ^ device());
  } catch (...) {
  }
  return x == 0 ? 1 : x;
}

// A hash of the values' bits, four words at a time in four lanes.
std::uint64_t HashValues(const double* values, std::uint32_t count) {
  constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
  std::uint64_t a = count, b = 0x243F6A8885A308D3ull, c = 0x13198A2E03707344ull,
                d = 0xA4093822299F31D0ull;
  std::uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    std::uint64_t w[4];
    std::memcpy(w, values + i, sizeof w);
    a = (a ^ w[0]) * k;
    b = (b ^ w[1]) * k;
    c = (c ^ w[2]) * k;
    d = (d ^ w[3]) * k;
  }
  for (; i < count; ++i) {
    std::uint64_t w;
    std::memcpy(&w, values + i, sizeof w);
    a = (a ^ w) * k;
  }
  return Mix(a ^ (b >> 17) ^ (c << 23) ^ (d >> 41) ^ d);
}

[[maybe_unused]] std::string SystemReason(int error) {
  return std::strerror(error);
}

class Sink {
 public:
  // The sink of the trace `path`, or null (and one line on standard error) when it cannot be.
  static Sink* Open(const char* path);

  bool Emit(FrameBuffer& frame, std::size_t length);
  std::uint32_t TableId(const double* values, std::uint32_t count, TableMemo& memo);
  void Close();
  std::uint32_t ThisThread(ThreadSlot& slot);
  std::uint64_t NextOrder() { return next_order_.fetch_add(1, std::memory_order_relaxed); }

  // Fork: the child makes a segment of its own at its first record.
  void BeforeFork() {
    table_lock_.lock();
    block_lock_.lock();
  }
  void AfterForkInParent() {
    block_lock_.unlock();
    table_lock_.unlock();
  }
  void AfterForkInChild() {
    fork_order_ = next_order_.load();
    fork_pending_.store(true);
    block_lock_.unlock();
    table_lock_.unlock();
  }
  // In a child a fork made: its own file description, segment, blocks and tables.
  SU55_TRACE_OUTLINED void BeginChildSegment();
  bool ForkPending() const { return fork_pending_.load(std::memory_order_acquire); }

 private:
  struct Table {
    std::uint64_t hash;
    std::uint32_t count;
    std::unique_ptr<std::uint64_t[]> bits;
  };
#if !defined(_WIN32)
  struct Block {
    unsigned char* map;
    std::size_t map_bytes;
    unsigned char* body;
    std::uint32_t size;
    std::uint32_t used;
    std::atomic<std::int32_t> writers{0};
  };
#endif

  bool WriteHeader();
  bool WriteAll(const unsigned char* data, std::size_t size);
  SU55_TRACE_OUTLINED bool WriteSingle(FrameBuffer& frame, std::size_t length);
#if !defined(_WIN32)
  void Failed(int error);
#endif
#if !defined(_WIN32)
  SU55_TRACE_OUTLINED Block* NewBlock(std::size_t at_least);
  void Retire(Block* block);
  void Unmap(Block* block);
#endif

#if defined(_WIN32)
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
  bool mapped_ = false;
  std::string path_;
  Block* current_ = nullptr;
  std::vector<Block*> retired_;
  std::uint32_t next_block_ = kFirstBlock;
#endif
  std::uint64_t segment_ = 0;
  std::uint64_t parent_ = 0;
  std::uint64_t parent_order_ = 0;
  std::atomic<std::uint64_t> next_order_{0};
  std::atomic<std::uint32_t> threads_{0};
  std::uint64_t fork_order_ = 0;
  std::atomic<bool> fork_pending_{false};
  bool closed_ = false;
  SpinLock block_lock_;
  SpinLock table_lock_;
  std::unordered_multimap<std::uint64_t, std::uint32_t> tables_;
  std::unordered_set<std::uint64_t> seen_;
  std::vector<Table> stored_;
  std::size_t stored_bytes_ = 0;
};

Sink* sink = nullptr;
bool enabled = false;

// Nothing more is traced: every exported name goes straight to its entry routine.
void EndTracing() {
  traced_procedures.store(0);
  Route(0);
}
// Which segment the thread numbers belong to; a new segment numbers threads afresh.
std::atomic<std::uint64_t> generation{1};

std::uint32_t Sink::ThisThread(ThreadSlot& slot) {
  const std::uint64_t g = generation.load(std::memory_order_relaxed);
  if (slot.generation != g) {
    slot.generation = g;
    slot.number = threads_.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  return slot.number;
}

#if defined(_WIN32)

std::string WindowsReason(DWORD error) {
  char text[256] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, text, sizeof text, nullptr);
  std::string s(text, n);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
  return s.empty() ? "error " + std::to_string(error) : s;
}

// Appends are not whole across processes on every system (Wine's are not), so each is made
// under a lock on one byte far past any trace's end that every process of the run takes; the
// null device takes no lock and needs none.
bool Sink::WriteAll(const unsigned char* data, std::size_t size) {
  OVERLAPPED range{};
  range.Offset = 0xFFFFFFF0u;
  range.OffsetHigh = 0x7FFFFFFFu;
  const bool locked = LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &range) != 0;
  // The null device, which takes no lock, has no end to move to.
  const LARGE_INTEGER zero{};
  bool ok = SetFilePointerEx(handle_, zero, nullptr, FILE_END) != 0 || !locked;
  while (ok && size > 0) {
    const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    ok = WriteFile(handle_, data, piece, &written, nullptr) && written != 0;
    data += written;
    size -= written;
  }
  const DWORD error = GetLastError();
  if (locked) UnlockFileEx(handle_, 0, 1, 0, &range);
  if (!ok) StopTracing("writing the trace failed (" + WindowsReason(error) + ")");
  return ok;
}

#else

void Sink::Failed(int error) {
  StopTracing("writing the trace failed (" +
              (error != 0 ? SystemReason(error) : "nothing written") + ")");
}

bool Sink::WriteAll(const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      StopTracing("writing the trace would block");
      return false;
    }
    if (n <= 0) {
      Failed(n < 0 ? errno : 0);
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

#endif

// Whether the first bytes of an existing file begin a trace of this format: an empty file
// does, as does one another process has just begun.
bool HoldsThisFormat(const unsigned char* head, std::size_t n, std::string& what) {
  if (n == 0) return true;
  if (n < kFrameHeader + 1 + sizeof kMagic + 4 || head[kFrameHeader] != 1 ||
      std::memcmp(head + kFrameHeader + 1, kMagic, sizeof kMagic) != 0) {
    what = "it holds something other than a trace";
    return false;
  }
  std::uint32_t version = 0;
  for (int i = 0; i < 4; ++i)
    version |= static_cast<std::uint32_t>(head[kFrameHeader + 1 + sizeof kMagic + i]) << (8 * i);
  if (version != kFormatVersion) {
    what = "it holds a trace of format version " + std::to_string(version);
    return false;
  }
  return true;
}

Sink* Sink::Open(const char* path) {
  auto refuse = [&](const std::string& why) -> Sink* {
    Say(std::string("cannot trace to ") + path + ": " + why + "; tracing ended");
    return nullptr;
  };
  // The one sink lives in the library's own storage and is never destroyed (a call another
  // thread is making at the unload finds it closed); what it holds on the heap, Close releases.
  alignas(Sink) static unsigned char storage[sizeof(Sink)];
  Sink* const s = new (storage) Sink();
  unsigned char head[kFrameHeader + 1 + sizeof kMagic + 4] = {};
  std::size_t head_bytes = 0;
#if defined(_WIN32)
  s->handle_ =
      CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (s->handle_ == INVALID_HANDLE_VALUE) return refuse(WindowsReason(GetLastError()));
  const DWORD type = GetFileType(s->handle_);
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_CHAR) {
    CloseHandle(s->handle_);
    return refuse("it is a pipe; a trace goes to a file or the null device");
  }
  if (type == FILE_TYPE_DISK) {
    const HANDLE reader =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (reader != INVALID_HANDLE_VALUE) {
      DWORD n = 0;
      if (ReadFile(reader, head, sizeof head, &n, nullptr)) head_bytes = n;
      CloseHandle(reader);
    }
  }
  std::string what;
  if (!HoldsThisFormat(head, head_bytes, what)) {
    CloseHandle(s->handle_);
    return refuse(what + " (remove it, or name another file)");
  }
#else
  struct stat st {};
  const bool exists = ::stat(path, &st) == 0;
  auto kind_of = [](mode_t mode) -> const char* {
    return S_ISDIR(mode) ? "it is a folder"
           : S_ISFIFO(mode) ? "it is a FIFO"
           : S_ISSOCK(mode) ? "it is a socket"
                            : "it is not a regular file";
  };
  const char* const where = "a trace goes to a regular file or a device such as /dev/null";
  if (exists && !S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode))
    return refuse(std::string(kind_of(st.st_mode)) + "; " + where);
  const bool device = exists && S_ISCHR(st.st_mode);
  // Opening never waits: a device that would block is refused at its first write.
  const int common = O_APPEND | O_CLOEXEC | O_NONBLOCK;
  int fd = device ? ::open(path, O_WRONLY | common) : ::open(path, O_RDWR | O_CREAT | common, 0644);
  bool readable = !device;
  if (fd < 0 && !device && errno == EACCES) {
    fd = ::open(path, O_WRONLY | O_CREAT | common, 0644);
    readable = false;
  }
  if (fd < 0) return refuse(SystemReason(errno));
  s->fd_ = fd;
  if (::fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode))) {
    ::close(fd);
    return refuse(std::string(kind_of(st.st_mode)) + "; " + where);
  }
  if (S_ISREG(st.st_mode)) {
    // A regular file never blocks; its content must be a trace this library can add to.
    ::fcntl(fd, F_SETFL, O_APPEND);
    std::string what;
    const ssize_t n = readable ? ::pread(fd, head, sizeof head, 0) : 0;
    head_bytes = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (!readable && st.st_size > 0) head_bytes = 0;  // cannot tell: add to it
    if (!HoldsThisFormat(head, head_bytes, what)) {
      ::close(fd);
      return refuse(what + " (remove it, or name another file)");
    }
    s->mapped_ = readable;
    char* full = ::realpath(path, nullptr);
    s->path_ = full != nullptr ? full : path;
    std::free(full);
  }
#endif
  s->segment_ = NewSegmentId();
  if (!s->WriteHeader()) return nullptr;
  return s;
}

bool Sink::WriteHeader() {
  const std::string_view version = SU55_VERSION_STRING;
  unsigned char frame[kFrameHeader + 1 + sizeof kMagic + 4 + 1 + 2 + 64 + 32];
  Writer w(frame + kFrameHeader);
  w.u8(static_cast<std::uint8_t>(RecordType::kHeader));
  w.bytes(kMagic, sizeof kMagic);
  w.u32(kFormatVersion);
#if defined(_WIN32)
  w.u8(static_cast<std::uint8_t>(Platform::kWindows));
#else
  w.u8(static_cast<std::uint8_t>(Platform::kLinux));
#endif
  w.text(version.substr(0, 64));
  w.u64(segment_);
  w.u64(ProcessId());
  w.u64(parent_);
  w.u64(parent_order_);
  const std::size_t length = static_cast<std::size_t>(w.at() - frame) - kFrameHeader;
  SealFrame(frame, length);
  return WriteAll(frame, kFrameHeader + length);
}

// One record in a block of its own, written with one appending write.
bool Sink::WriteSingle(FrameBuffer& frame, std::size_t length) {
  unsigned char* const record = frame.payload() - kFrameHeader;
  SealFrame(record, length);
  unsigned char* const block = record - kFrameHeader - FrameBuffer::kBlockPayload;
  Writer w(block + kFrameHeader);
  w.u8(static_cast<std::uint8_t>(RecordType::kBlock));
  w.u64(segment_);
  w.u32(static_cast<std::uint32_t>(kFrameHeader + length));
  SealFrame(block, FrameBuffer::kBlockPayload);
  return WriteAll(block, FrameBuffer::kHeadroom + length);
}

#if !defined(_WIN32)

void Sink::Unmap(Block* block) {
  ::munmap(block->map, block->map_bytes);
  delete block;
}

// A block whose writers have all finished is unmapped; one still being written is kept until
// the next block is made.
void Sink::Retire(Block* block) {
  if (block != nullptr) retired_.push_back(block);
  std::vector<Block*> kept;
  for (Block* b : retired_) {
    if (b->writers.load(std::memory_order_acquire) == 0)
      Unmap(b);
    else
      kept.push_back(b);
  }
  retired_.swap(kept);
}

// A block of at least `at_least` bytes appended to the file with one write (so no other
// process's append lands inside it) and mapped; null when it cannot be mapped. Called with the
// block lock held, as is every write to the file description in a mapped trace.
Sink::Block* Sink::NewBlock(std::size_t at_least) {
  std::size_t size = next_block_;
  while (size < at_least) size *= 2;
  if (next_block_ < kLargestBlock) next_block_ *= 2;
  static const unsigned char zeros[1 << 16] = {};
  unsigned char frame[kFrameHeader + FrameBuffer::kBlockPayload];
  Writer w(frame + kFrameHeader);
  w.u8(static_cast<std::uint8_t>(RecordType::kBlock));
  w.u64(segment_);
  w.u32(static_cast<std::uint32_t>(size));
  SealFrame(frame, FrameBuffer::kBlockPayload);
  std::vector<iovec> pieces;
  pieces.push_back({frame, sizeof frame});
  for (std::size_t left = size; left > 0;) {
    const std::size_t n = std::min(left, sizeof zeros);
    pieces.push_back({const_cast<unsigned char*>(zeros), n});
    left -= n;
  }
  ssize_t n;
  do {
    n = ::writev(fd_, pieces.data(), static_cast<int>(pieces.size()));
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof frame + size)) {
    Failed(n < 0 ? errno : ENOSPC);
    return nullptr;
  }
  const off_t end = ::lseek(fd_, 0, SEEK_CUR);
  const off_t body = end - static_cast<off_t>(size);
  const long page = ::sysconf(_SC_PAGESIZE);
  const off_t start = body - body % page;
  const std::size_t map_bytes = static_cast<std::size_t>(end - start);
  void* map = end < 0 ? MAP_FAILED
                      : ::mmap(nullptr, map_bytes, PROT_READ | PROT_WRITE,
                               MAP_SHARED | MAP_POPULATE, fd_, start);
  if (map == MAP_FAILED) {
    mapped_ = false;  // the block stays empty; from now on each record is written
    return nullptr;
  }
  auto* b = new Block;
  b->map = static_cast<unsigned char*>(map);
  b->map_bytes = map_bytes;
  b->body = b->map + (body - start);
  b->size = static_cast<std::uint32_t>(size);
  b->used = 0;
  Retire(current_);
  current_ = b;
  return b;
}

#endif

bool Sink::Emit(FrameBuffer& frame, std::size_t length) {
  if (ForkPending()) BeginChildSegment();
#if !defined(_WIN32)
  const std::size_t n = kFrameHeader + length;
  block_lock_.lock();
  if (closed_ || traced_procedures.load(std::memory_order_relaxed) == 0) {
    block_lock_.unlock();
    return false;
  }
  if (mapped_) {
    Block* b = current_;
    if ((b == nullptr || b->size - b->used < n) && n <= kLargestBlock) {
      b = NewBlock(n);
      // A block whose write failed has ended tracing: nothing more goes to the file.
      if (b == nullptr && traced_procedures.load(std::memory_order_relaxed) == 0) {
        block_lock_.unlock();
        return false;
      }
    }
    if (b != nullptr && b->size - b->used >= n) {
      unsigned char* const at = b->body + b->used;
      b->used += static_cast<std::uint32_t>(n);
      // The length is in place before another record can follow this one, so a reader finds
      // the next frame even when this one is never finished.
      Writer(at).u32(static_cast<std::uint32_t>(length));
      b->writers.fetch_add(1, std::memory_order_relaxed);
      block_lock_.unlock();
      Writer(at + 4).u32(Crc32Copy(at + kFrameHeader, frame.payload(), length));
      b->writers.fetch_sub(1, std::memory_order_release);
      return true;
    }
  }
  const bool written = WriteSingle(frame, length);
  block_lock_.unlock();
  return written;
#else
  const std::lock_guard blocks(block_lock_);
  if (closed_ || traced_procedures.load(std::memory_order_relaxed) == 0) return false;
  return WriteSingle(frame, length);
#endif
}

std::uint32_t Sink::TableId(const double* values, std::uint32_t count, TableMemo& memo) {
  const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(double);
  if (count < kTableMinimum || bytes > kStoreLimit) return 0;
  if (ForkPending()) BeginChildSegment();
  if (count > kMemoValues) {
    // The table this input referred to last on this thread, held by the store while its
    // generation stands (the lock keeps the store from being cleared meanwhile). A short one
    // the caller has compared with the memo's own copy.
    const std::lock_guard lock(table_lock_);
    if (closed_) return 0;
    if (memo.generation == table_generation.load(std::memory_order_relaxed) &&
        memo.count == count && std::memcmp(memo.bits, values, bytes) == 0)
      return memo.id;
  }
  const std::uint64_t hash = HashValues(values, count);
  const std::lock_guard lock(table_lock_);
  if (closed_) return 0;
  const auto remember = [&](const Table& t, std::uint32_t id) {
    memo.generation = table_generation.load(std::memory_order_relaxed);
    memo.bits = t.bits.get();
    memo.count = count;
    memo.id = id;
    if (count <= kMemoValues) std::memcpy(memo.values, t.bits.get(), bytes);
    return id;
  };
  auto [first, last] = tables_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    const Table& t = stored_[it->second - 1];
    if (t.count == count && std::memcmp(t.bits.get(), values, bytes) == 0)
      return remember(t, it->second);
  }
  try {
    if (seen_.insert(hash).second) {
      if (seen_.size() > kSeenLimit) seen_.clear();
      return 0;
    }
    if (stored_bytes_ + bytes > kStoreLimit) return 0;
    const auto id = static_cast<std::uint32_t>(stored_.size() + 1);
    Table t{hash, count, std::make_unique<std::uint64_t[]>(count)};
    std::memcpy(t.bits.get(), values, bytes);
    FrameBuffer frame;
    if (!frame.Reserve(9 + bytes)) return 0;
    Writer w(frame.payload());
    w.u8(static_cast<std::uint8_t>(RecordType::kTable));
    w.u32(id);
    w.u32(count);
    w.reals(values, count);
    if (!Emit(frame, 9 + bytes)) return 0;
    stored_.push_back(std::move(t));
    stored_bytes_ += bytes;
    tables_.emplace(hash, id);
    return remember(stored_.back(), id);
  } catch (...) {
    return 0;  // out of memory: the values go inline
  }
}

void Sink::BeginChildSegment() {
  const std::lock_guard tables(table_lock_);
  const std::lock_guard blocks(block_lock_);
  if (!fork_pending_.load()) return;
  // The flag is cleared last, however this ends: a thread that finds no fork pending (without
  // the locks, as the recorder's memo of a short table does) finds the child's segment, its
  // table generation and its thread numbers complete, never the parent's tables still current.
  struct Done {
    std::atomic<bool>& pending;
    ~Done() { pending.store(false, std::memory_order_release); }
  } done{fork_pending_};
  table_generation.fetch_add(1, std::memory_order_release);
  tables_.clear();
  seen_.clear();
  stored_.clear();
  stored_bytes_ = 0;
  parent_ = segment_;
  parent_order_ = fork_order_;
  segment_ = NewSegmentId();
  threads_.store(0);
  generation.fetch_add(1);
#if !defined(_WIN32)
  // The parent's blocks are its own: the child unmaps them, and appends through a file
  // description of its own, so that its appends and the parent's never share one offset.
  for (Block* b : retired_) Unmap(b);
  retired_.clear();
  if (current_ != nullptr) Unmap(current_);
  current_ = nullptr;
  next_block_ = kFirstBlock;
  if (fd_ >= 0 && !path_.empty()) {
    const std::string own = "/proc/self/fd/" + std::to_string(fd_);
    int fd = ::open(own.c_str(), (mapped_ ? O_RDWR : O_WRONLY) | O_APPEND | O_CLOEXEC);
    if (fd < 0) fd = ::open(path_.c_str(), (mapped_ ? O_RDWR : O_WRONLY) | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
      closed_ = true;
      Say("cannot open the trace again after a fork (" + SystemReason(errno) +
          "); the child is not traced");
      EndTracing();
      return;
    }
    ::close(fd_);
    fd_ = fd;
  }
#endif
  if (!WriteHeader()) closed_ = true;
}

void Sink::Close() {
  const std::lock_guard tables(table_lock_);
  const std::lock_guard blocks(block_lock_);
  if (closed_) return;
  closed_ = true;
  EndTracing();
  table_generation.fetch_add(1, std::memory_order_release);
  // Everything the sink holds on the heap goes, so that an unloaded library leaves nothing.
  decltype(tables_)().swap(tables_);
  decltype(seen_)().swap(seen_);
  decltype(stored_)().swap(stored_);
#if defined(_WIN32)
  CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
#else
  // A block a call is still writing at the unload stays mapped: its writer finishes into it.
  Retire(current_);
  current_ = nullptr;
  if (retired_.empty()) decltype(retired_)().swap(retired_);
  std::string().swap(path_);
  ::close(fd_);
  fd_ = -1;
#endif
}

#if !defined(_WIN32)
void BeforeFork() {
  if (sink != nullptr) sink->BeforeFork();
}
void AfterForkInParent() {
  if (sink != nullptr) sink->AfterForkInParent();
}
void AfterForkInChild() {
  if (sink != nullptr) sink->AfterForkInChild();
}
#endif

// The procedures SU55_TRACE_PROCEDURES names (every one when it is unset or empty). Names are
// separated by anything that cannot be part of one: commas, semicolons, blanks, colons.
std::uint32_t SelectedProcedures() {
  const auto procedures = cat::procedures();
  const std::uint32_t all = (1u << procedures.size()) - 1;
  const char* list = std::getenv("SU55_TRACE_PROCEDURES");
  if (list == nullptr || *list == '\0') return all;
  std::uint32_t mask = 0;
  std::string unknown;
  std::size_t words = 0;
  const std::string_view text = list;
  const auto is_name = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  };
  for (std::size_t at = 0; at < text.size();) {
    if (!is_name(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && is_name(text[end])) ++end;
    const std::string_view word = text.substr(at, end - at);
    ++words;
    if (const cat::ProcedureSpec* spec = cat::find(word)) {
      mask |= 1u << static_cast<std::size_t>(spec - procedures.data());
    } else if (unknown.size() < 200) {
      unknown += (unknown.empty() ? "" : ", ") + std::string(word);
    }
    at = end;
  }
  if (words == 0) {
    Say("SU55_TRACE_PROCEDURES names no procedure; tracing ended");
  } else if (!unknown.empty()) {
    Say("SU55_TRACE_PROCEDURES names no procedure called " + unknown +
        (mask != 0 ? "; tracing the others" : "; tracing ended"));
  }
  return mask;
}

// Unload closes the trace and releases what the tracing library holds. The sink itself stays,
// closed, for a call another thread may still be making.
struct Closer {
  ~Closer() {
    if (sink == nullptr) return;
    sink->Close();
    ReleaseRecorder();
  }
};
Closer closer;

}  // namespace

bool FrameBuffer::Grow(std::size_t bytes) {
  const std::size_t wanted = std::max(bytes, std::min(2 * capacity_, bytes + bytes / 2));
  unsigned char* fresh = new (std::nothrow) unsigned char[kHeadroom + wanted];
  if (fresh == nullptr) return false;
  std::memcpy(fresh, base_, kHeadroom + capacity_);
  heap_.reset(fresh);
  base_ = fresh;
  capacity_ = wanted;
  return true;
}

std::uint32_t DecideTracing() {
  static std::mutex deciding;
  const std::lock_guard lock(deciding);
  std::uint32_t mask = traced_procedures.load();
  if (mask != kUndecided) return mask;
  mask = 0;
#if defined(SU55_TRACE_AVX2)
  avx2_scans = ProcessorRunsAvx2();
#endif
  const char* path = std::getenv("SU55_TRACE");
  if (path != nullptr && *path != '\0') {
    const std::uint32_t selected = SelectedProcedures();
    if (selected != 0) sink = Sink::Open(path);
    if (sink != nullptr) {
      enabled = true;
#if !defined(_WIN32)
      pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
#endif
      BindInterposer();
      mask = selected;
    }
  }
  traced_procedures.store(mask, std::memory_order_release);
  Route(mask);
  return mask;
}

bool TracingEnabled() {
  TracedProcedures();
  return enabled;
}

std::uint32_t ThisThread(ThreadSlot& slot) {
  return sink->ThisThread(slot);
}

std::uint64_t NextOrder() {
  if (sink->ForkPending()) sink->BeginChildSegment();
  return sink->NextOrder();
}

std::uint64_t SegmentGeneration() {
  return generation.load(std::memory_order_relaxed);
}

bool Emit(FrameBuffer& frame, std::size_t length) {
  return sink != nullptr && sink->Emit(frame, length);
}

std::uint32_t StoredTableId(const double* values, std::uint32_t count, TableMemo& memo) {
  return sink != nullptr ? sink->TableId(values, count, memo) : 0;
}

void StopTracing(std::string_view why) {
  if (traced_procedures.exchange(0) != 0) {
    Route(0);
    Say(std::string(why) + "; tracing ended");
  }
}

void NoteOmitted(std::string_view procedure, std::string_view why) {
  static std::atomic<bool> said{false};
  if (!said.exchange(true))
    Say("a call of " + std::string(procedure) + " was not recorded (" + std::string(why) +
        "); the trace names it, and every other call not recorded");
}

}  // namespace su55::trace
