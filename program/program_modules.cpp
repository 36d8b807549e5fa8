#include "program/program_modules.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app/module.h"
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
  // Absolute when known: the module's path never goes to the library search.
  const ZString program = ExecutableFromProc();
  if (program.IsEmpty()) {
    why = "the program's own folder is unknown";
    return nullptr;
  }
  const std::string path = ExtractFilePath(program).ToUtf8() + "/" + name;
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
