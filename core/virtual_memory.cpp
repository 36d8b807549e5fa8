/*
 * Reserves address space with mmap and opens or closes parts of it with mprotect. A locked table
 * maps each reservation's address to its size in bytes; reserving fills it, resizing checks
 * against it and freeing takes the size for munmap from it. Sizes are rounded up to whole pages
 * throughout.
 */
#include "core/virtual_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "core/exception.h"
#include "core/system_info.h"

namespace {

std::mutex& ReservationsLock() {
  // Never deleted, so buffers freed by static destructors at exit still find the lock; the table
  // is kept the same way.
  static std::mutex* m = new std::mutex;
  return *m;
}

// Reservation sizes by address: munmap needs them, and commits are checked
// against them so they never touch another mapping.
std::map<uintptr_t, int64_t>& Reservations() {
  static auto* r = new std::map<uintptr_t, int64_t>;
  return *r;
}

// With pages of 4096 bytes, 5000 becomes 8192, and 0 or less becomes 0.
int64_t RoundToPages(int64_t size) {
  const int64_t page = VirtualMemoryPageSize();
  return size <= 0 ? 0 : (size + page - 1) / page * page;
}

[[noreturn]] void ThrowRealloc(int error) {
  ZString message = "Error reallocating virtual memory: ";
  message.Append(GetErrorText(error));
  ZException::Throw(message, 0);
}

}  // namespace

int64_t VirtualMemoryPageSize() {
  static const int64_t page = [] {
    long p = sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<int64_t>(p) : int64_t{4096};
  }();
  return page;
}

void* VirtualMemoryReserve(int64_t size) {
  if (size <= 0) return nullptr;
  const int64_t bytes = RoundToPages(size);
  // PROT_NONE bars all access, and MAP_NORESERVE sets no swap space aside.
  void* p = mmap(nullptr, static_cast<size_t>(bytes), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  if (p == MAP_FAILED) return nullptr;
  std::lock_guard<std::mutex> hold(ReservationsLock());
  Reservations()[reinterpret_cast<uintptr_t>(p)] = bytes;
  return p;
}

void VirtualMemoryRealloc(void* address, int64_t oldSize, int64_t newSize) {
  const int64_t from = RoundToPages(oldSize);
  const int64_t to = RoundToPages(newSize);
  // Going from 100 to 4000 bytes stays within one page of 4096, so nothing changes and the address
  // is not looked up.
  if (from == to) return;
  {
    std::lock_guard<std::mutex> hold(ReservationsLock());
    auto it = Reservations().find(reinterpret_cast<uintptr_t>(address));
    if (it == Reservations().end() || from > it->second || to > it->second) ThrowRealloc(EINVAL);
  }
  unsigned char* base = static_cast<unsigned char*>(address);
  if (to > from) {
    if (mprotect(base + from, static_cast<size_t>(to - from), PROT_READ | PROT_WRITE) != 0)
      ThrowRealloc(errno);
  } else {
    // Hand the pages back first; a refusal of either step leaves them committed.
    if (mprotect(base + to, static_cast<size_t>(from - to), PROT_NONE) != 0) ThrowRealloc(errno);
    // Drops the contents: pages committed again later read as zero.
    madvise(base + to, static_cast<size_t>(from - to), MADV_DONTNEED);
  }
}

void VirtualMemoryFree(void* address) {
  if (!address) return;
  int64_t bytes;
  {
    std::lock_guard<std::mutex> hold(ReservationsLock());
    auto it = Reservations().find(reinterpret_cast<uintptr_t>(address));
    if (it == Reservations().end()) return;
    bytes = it->second;
    // Erased before munmap. Afterwards another thread could be given the same address, and its new
    // entry would be lost.
    Reservations().erase(it);
  }
  munmap(address, static_cast<size_t>(bytes));
}
