#include "io/mapped_stream.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "core/exception.h"
#include "io/file_p.h"

using kv::io_internal::ErrnoText;
using kv::io_internal::FormatMessage;
using kv::io_internal::ToSystemPath;

namespace {

// A read of a page that a truncation took away raises SIGBUS. The copy runs
// with a recovery point; the handler jumps back to it for faults inside the view
// being read and passes every other signal on to the handler before ours.
struct RecoveryPoint {
  sigjmp_buf jump;
  const unsigned char* begin;
  const unsigned char* end;
};

// Volatile: the copy is a built-in that provably never reads the slot, so the
// optimiser would otherwise drop the store before it, and the handler, which the
// compiler cannot see run in the middle of the copy, would never find the point.
thread_local RecoveryPoint* volatile t_recovery = nullptr;
struct sigaction g_previous;

void OnBus(int sig, siginfo_t* info, void* context) {
  RecoveryPoint* r = t_recovery;
  const unsigned char* at = static_cast<const unsigned char*>(info->si_addr);
  if (r && at >= r->begin && at < r->end) siglongjmp(r->jump, 1);
  if (g_previous.sa_flags & SA_SIGINFO) {
    if (g_previous.sa_sigaction) {
      g_previous.sa_sigaction(sig, info, context);
      return;
    }
  } else if (g_previous.sa_handler != SIG_IGN && g_previous.sa_handler != SIG_DFL) {
    g_previous.sa_handler(sig);
    return;
  }
  // Default action: restore it and raise the signal again. A fault would recur on return
  // anyway, but a signal that was sent (kill, raise) would be lost.
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallBusHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = OnBus;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGBUS, &sa, &g_previous);
  });
}

// Out of line, so the recovery point lives exactly as long as the copy.
__attribute__((noinline)) bool GuardedCopy(void* to, const unsigned char* from, size_t n,
                                           const unsigned char* viewBegin, const unsigned char* viewEnd) {
  RecoveryPoint r;
  r.begin = viewBegin;
  r.end = viewEnd;
  // The mask is not saved (a call of its own per read): the handler runs with the mask
  // of the copy, as it blocks nothing more (SA_NODEFER, an empty sa_mask).
  if (sigsetjmp(r.jump, 0) != 0) {
    t_recovery = nullptr;
    return false;
  }
  t_recovery = &r;
  // The fences keep the point's fields and the copy on their side of the slot's stores.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_recovery = nullptr;
  return true;
}

[[noreturn]] void ThrowMapError(const char* pattern, const ZString& name, int err) {
  throw ZException(ZString(), FormatMessage(ZString(pattern), {MarkLabelData(name), ErrnoText(err)}), 0);
}

}  // namespace

ZMappedFileStream::~ZMappedFileStream() {
  Close();
}

void ZMappedFileStream::Open(const ZString& path) {
  Close();
  name = path;
  std::string sys;
  if (!ToSystemPath(path, &sys))
    ThrowMapError("Could not open file {0} for mapping. Error: {1}", name, EINVAL);
  // Without waiting: a FIFO would hold the opening until a writer came.
  int fd = ::open(sys.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) ThrowMapError("Could not open file {0} for mapping. Error: {1}", name, errno);
  fileHandle = fd;
  Map();
}

void ZMappedFileStream::Open(const ZString& path, int fd) {
  Close();
  name = path;
  fileHandle = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (fileHandle < 0) ThrowMapError("Could not open file {0} for mapping. Error: {1}", name, errno);
  Map();
}

void ZMappedFileStream::Map() {
  const int fd = fileHandle;
  struct stat st;
  if (::fstat(fd, &st) != 0)
    ThrowMapError("Could not retrieve size of file {0} for mapping. Error: {1}", name, errno);
  if (S_ISDIR(st.st_mode)) ThrowMapError("Could not open file {0} for mapping. Error: {1}", name, EISDIR);
  if (!S_ISREG(st.st_mode)) ThrowMapError("Could not open file {0} for mapping. Error: {1}", name, EINVAL);
  size = st.st_size;
  // Nothing can be mapped of an empty file.
  if (size <= 0) ThrowMapError("Could not create file mapping for {0}. Error: {1}", name, EINVAL);
  InstallBusHandler();
  void* p = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) ThrowMapError("Could not map file {0} to memory. Error: {1}", name, errno);
  view = static_cast<const unsigned char*>(p);
}

void ZMappedFileStream::Close() {
  if (view) {
    ::munmap(const_cast<unsigned char*>(view), static_cast<size_t>(size));
    view = nullptr;
  }
  if (fileHandle >= 0) {
    ::close(fileHandle);
    fileHandle = -1;
  }
  name = ZString();
}

int64_t ZMappedFileStream::Read(void* buffer, int64_t count) {
  if (count < 0) throw ZException(ZString(), ZString("Trying to read a block of negative size."), 0);
  // Closed: size and position survive, the view does not.
  if (!view) return 0;
  int64_t n = count < size - position ? count : size - position;
  if (n < 1) return 0;
  if (!GuardedCopy(buffer, view + position, static_cast<size_t>(n), view, view + size)) ThrowReadError();
  position += n;
  return n;
}

void ZMappedFileStream::Seek(int64_t offset, int32_t origin) {
  position = ClampedSeekTarget(offset, origin, position, size);
}
