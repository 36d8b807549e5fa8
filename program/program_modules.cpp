#include "program/program_modules.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/module.h"
#include "core/exception.h"
#include "core/path.h"
#include "gui/window/windows.h"

namespace {

class ZX11ModuleFactory final : public ZWindowBackendFactory {
 public:
  std::unique_ptr<ZWindowBackend> CreateBackend() override {
    // Without a display named there is nothing to open it for.
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) return nullptr;
    std::call_once(opened_, [this] {
      std::string why;
      using Entry = ZWindowBackendFactory* (*)();
      auto entry = reinterpret_cast<Entry>(OpenProgramModule("kiverno-x11.so", "kiverno_x11_backend_factory", why));
      factory_ = entry ? entry() : nullptr;
      if (factory_ == nullptr) {
        std::fprintf(stderr, "kiverno: the window backend did not load, windows stay off the display: %s\n",
                     why.c_str());
        why_ = why;
      }
    });
    // The display is there: the window ends on the module's own fault, not on a display's.
    if (factory_ == nullptr)
      ZException::Throw(ZString("The main window's module did not load: ")
                            .Append(ZString::FromUtf8(why_))
                            .Append(". Use /silent to run without one."));
    return factory_->CreateBackend();
  }

 private:
  std::once_flag opened_;
  ZWindowBackendFactory* factory_ = nullptr;
  std::string why_;
};

// Reads exactly n bytes at the offset; false on a short file or a failed read.
bool ReadAt(int fd, void* to, size_t n, off_t at) {
  auto* p = static_cast<char*>(to);
  while (n > 0) {
    const ssize_t got = pread(fd, p, n, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    at += got;
  }
  return true;
}

// Whether [offset, offset + length) lies inside a file of the size, without overflow.
bool Inside(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size - offset;
}

bool PowerOfTwo(uint64_t n) {
  return n != 0 && (n & (n - 1)) == 0;
}

// The loader trusts the program headers: a loaded segment past the file's end faults
// (SIGBUS) at its first touch, and one it must read that lies outside the loaded, readable
// memory (the dynamic section, the notes, the program headers themselves) faults in the
// loader (SIGSEGV). Empty when the file is a whole shared object of this machine's class
// whose headers the loader can follow; else why not.
std::string WholeElfProblem(int fd, uint64_t size) {
  ElfW(Ehdr) header;
  if (!ReadAt(fd, &header, sizeof header, 0)) return "it is cut short (too short for an ELF header)";
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return "it is not an ELF file";
  if (header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
      header.e_ident[EI_DATA] != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB))
    return "it is an ELF file of another machine";
  if (header.e_type != ET_DYN) return "it is not a shared object";
  if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 || header.e_phnum == PN_XNUM)
    return "its program header table is damaged (entry size or count)";
  if (!Inside(header.e_phoff, uint64_t(header.e_phnum) * sizeof(ElfW(Phdr)), size))
    return "it is cut short (its program header table ends past the file's end)";
  if (header.e_shnum != 0 &&
      (header.e_shentsize != sizeof(ElfW(Shdr)) ||
       !Inside(header.e_shoff, uint64_t(header.e_shnum) * sizeof(ElfW(Shdr)), size)))
    return "it is cut short (its section header table ends past the file's end)";
  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  if (!ReadAt(fd, segments.data(), segments.size() * sizeof(ElfW(Phdr)), off_t(header.e_phoff)))
    return "it is cut short (its program header table does not read)";
  const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
  std::vector<const ElfW(Phdr)*> loads;
  for (const ElfW(Phdr)& s : segments) {
    if (s.p_type != PT_LOAD) continue;
    if (!Inside(s.p_offset, s.p_filesz, size)) return "it is cut short (a loaded segment ends past the file's end)";
    if (s.p_filesz > s.p_memsz || s.p_memsz > UINT64_MAX - s.p_vaddr)
      return "a loaded segment's program header is damaged (its sizes)";
    if (!PowerOfTwo(s.p_align) || s.p_align % page != 0 || s.p_offset % s.p_align != s.p_vaddr % s.p_align)
      return "a loaded segment's program header is damaged (its alignment)";
    if (!(s.p_flags & PF_R)) return "a loaded segment's program header is damaged (it cannot be read)";
    // The loader maps one span from the first segment to the last, in order.
    if (!loads.empty() && s.p_vaddr < loads.back()->p_vaddr + loads.back()->p_memsz)
      return "its loaded segments are out of order or overlap";
    loads.push_back(&s);
  }
  if (loads.empty()) return "it has no loaded segment";
  // What the loader reads in memory lies in the file's bytes of one loaded segment (a
  // thread-local segment's zeroed tail lies beyond them).
  const auto mapped = [&](const ElfW(Phdr)& s) {
    if (s.p_filesz > s.p_memsz || !Inside(s.p_offset, s.p_filesz, size)) return false;
    if (s.p_filesz == 0) return true;
    for (const ElfW(Phdr)* l : loads)
      if (s.p_vaddr >= l->p_vaddr && Inside(s.p_vaddr - l->p_vaddr, s.p_filesz, l->p_filesz))
        return s.p_offset >= l->p_offset && s.p_offset - l->p_offset == s.p_vaddr - l->p_vaddr;
    return false;
  };
  int dynamic = 0;
  for (const ElfW(Phdr)& s : segments) {
    switch (s.p_type) {
      case PT_DYNAMIC:
        ++dynamic;
        if (s.p_filesz < sizeof(ElfW(Dyn)) || s.p_filesz % sizeof(ElfW(Dyn)) != 0 || !mapped(s))
          return "its dynamic section's program header is damaged";
        break;
      case PT_PHDR:
        if (s.p_filesz != uint64_t(header.e_phnum) * sizeof(ElfW(Phdr)) || !mapped(s))
          return "its program header table's own program header is damaged";
        break;
      case PT_NOTE:
      case PT_TLS:
      case PT_GNU_EH_FRAME:
      case PT_GNU_PROPERTY:
      case PT_GNU_RELRO:
        if ((s.p_align > 1 && !PowerOfTwo(s.p_align)) || !mapped(s))
          return "a program header is damaged (a segment the loader reads lies outside the loaded ones)";
        break;
      default:
        break;
    }
  }
  if (dynamic != 1) return "its program headers name no single dynamic section";
  // Where the sections say code and data lie, the loaded segments must bring them, with
  // the rights they need: a segment moved, cut or dropped runs other bytes, or none.
  if (header.e_shnum == 0) return {};
  std::vector<ElfW(Shdr)> sections(header.e_shnum);
  if (!ReadAt(fd, sections.data(), sections.size() * sizeof(ElfW(Shdr)), off_t(header.e_shoff)))
    return "it is cut short (its section header table does not read)";
  for (const ElfW(Shdr)& c : sections) {
    if (!(c.sh_flags & SHF_ALLOC) || c.sh_size == 0) continue;
    const bool bare = c.sh_type == SHT_NOBITS;
    // Thread-local zeroes take no room in the segments.
    if (bare && (c.sh_flags & SHF_TLS)) continue;
    const ElfW(Phdr)* in = nullptr;
    for (const ElfW(Phdr)* l : loads)
      if (c.sh_addr >= l->p_vaddr &&
          Inside(c.sh_addr - l->p_vaddr, c.sh_size, bare ? l->p_memsz : l->p_filesz) &&
          (bare || (c.sh_offset >= l->p_offset && c.sh_offset - l->p_offset == c.sh_addr - l->p_vaddr)))
        in = l;
    if (in == nullptr || ((c.sh_flags & SHF_EXECINSTR) && !(in->p_flags & PF_X)) ||
        ((c.sh_flags & SHF_WRITE) && !(in->p_flags & PF_W)))
      return "its program headers do not load its sections as they lie (a segment's offset, size or rights)";
  }
  return {};
}

}  // namespace

void* OpenProgramModule(const char* name, const char* entry, std::string& why) {
  // Absolute when known: the module's path never goes to the library search.
  const ZString program = ExecutableFromProc();
  if (program.IsEmpty()) {
    why = "the program's own folder is unknown";
    return nullptr;
  }
  const std::string path = ExtractFilePath(program).ToUtf8() + "/" + name;
  // The file is checked by its descriptor and loaded through it, so the file checked
  // is the one loaded, whatever the name points at meanwhile.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    why = path + ": " + (errno == ELOOP ? "it is a symbolic link" : std::strerror(errno));
    return nullptr;
  }
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat file {}, own {};
  if (fstat(fd, &file) != 0) {
    why = path + ": " + std::strerror(errno);
    return nullptr;
  }
  // Only root, the program's owner or the user running it could have put it there. The
  // owner is the running program's own: its name may since name another user's file.
  const int self = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  const bool ownerKnown = self >= 0 && fstat(self, &own) == 0;
  if (self >= 0) close(self);
  std::string problem;
  if (!ownerKnown)
    problem = "the running program's owner is unknown";
  else if (!S_ISREG(file.st_mode))
    problem = "it is not a plain file";
  else if (file.st_uid != 0 && file.st_uid != own.st_uid && file.st_uid != geteuid())
    problem = "it belongs to another user (uid " + std::to_string(file.st_uid) + ")";
  else if (file.st_mode & (S_IWGRP | S_IWOTH))
    problem = "users other than its owner may write it";
  else
    problem = WholeElfProblem(fd, uint64_t(file.st_size));
  if (!problem.empty()) {
    why = path + ": not opened, " + problem;
    return nullptr;
  }
  const std::string byDescriptor = "/proc/self/fd/" + std::to_string(fd);
  void* handle = dlopen(byDescriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* e = dlerror();
    why = path + ": " + (e ? e : "does not open");
    return nullptr;
  }
  void* found = dlsym(handle, entry);
  if (found == nullptr) why = path + ": no " + entry + " inside";
  return found;
}

void RegisterX11Module() {
  static ZX11ModuleFactory factory;
  g_windowBackendFactorySlot.Set(&factory);
}
