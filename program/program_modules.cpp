#include "program/program_modules.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app/module.h"
#include "gui/window/windows.h"

namespace {

std::string ProgramFolder() {
  const std::string s = ExecutableFromProc().ToUtf8();
  const size_t slash = s.rfind('/');
  return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}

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
      if (factory_ == nullptr)
        std::fprintf(stderr, "kiverno: the window backend did not load, windows stay off the display: %s\n",
                     why.c_str());
    });
    return factory_ ? factory_->CreateBackend() : nullptr;
  }

 private:
  std::once_flag opened_;
  ZWindowBackendFactory* factory_ = nullptr;
};

}  // namespace

void* OpenProgramModule(const char* name, const char* entry, std::string& why) {
  const std::string folder = ProgramFolder();
  if (folder.empty()) {
    why = "the program's own folder is unknown";
    return nullptr;
  }
  const std::string path = folder + name;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* e = dlerror();
    why = e ? e : path + ": does not open";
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
