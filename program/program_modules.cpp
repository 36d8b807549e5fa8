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
#include <cstring>
#include <mutex>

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

// The loader maps each loaded segment as far as its header says: a segment past the
// file's end faults (SIGBUS) at its first touch, in the loader or in a constructor.
// Empty when the file is a whole shared object of this machine's class; else why not.
std::string WholeElfProblem(int fd, uint64_t size) {
  ElfW(Ehdr) header;
  if (!ReadAt(fd, &header, sizeof header, 0)) return "it is cut short (too short for an ELF header)";
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return "it is not an ELF file";
  if (header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
      header.e_ident[EI_DATA] != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB))
    return "it is an ELF file of another machine";
  if (header.e_type != ET_DYN) return "it is not a shared object";
  if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 ||
      !Inside(header.e_phoff, uint64_t(header.e_phnum) * sizeof(ElfW(Phdr)), size))
    return "it is cut short (its program header table ends past the file's end)";
  if (header.e_shnum != 0 &&
      (header.e_shentsize != sizeof(ElfW(Shdr)) ||
       !Inside(header.e_shoff, uint64_t(header.e_shnum) * sizeof(ElfW(Shdr)), size)))
    return "it is cut short (its section header table ends past the file's end)";
  for (uint32_t i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment;
    if (!ReadAt(fd, &segment, sizeof segment, off_t(header.e_phoff + uint64_t(i) * sizeof segment)))
      return "it is cut short (its program header table does not read)";
    if (segment.p_type == PT_LOAD && !Inside(segment.p_offset, segment.p_filesz, size))
      return "it is cut short (a loaded segment ends past the file's end)";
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
  // Only root, the program's owner or the user running it could have put it there.
  const uid_t owner = stat(program.ToUtf8().c_str(), &own) == 0 ? own.st_uid : 0;
  std::string problem;
  if (!S_ISREG(file.st_mode))
    problem = "it is not a plain file";
  else if (file.st_uid != 0 && file.st_uid != owner && file.st_uid != geteuid())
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
