/*
 * Keeps the process-wide library state and the module registry inside it, and starts and stops the
 * subsystems that modules rely on. GetModule builds a module through the factory, the ZModule
 * constructor starts the subsystems, and Initialize then finds the executable and its resources.
 * At the end the registry is cleared before the subsystems stop.
 */
#include "app/module.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <pthread.h>
#include <utility>
#include <vector>

#include "core/exception.h"
#include "core/path.h"
#include "core/thread.h"
#include "core/thread_pool.h"
#include "data/large_library.h"
#include "dsp/kernel_table.h"
#include "io/file.h"
#include "io/http.h"
#include "io/memory_stream.h"

namespace {

struct LibraryState {
  ZLock registryLock;
  ZThreadPool pools[3];
  ZResourceLibrary builtin;
  const void* carried = nullptr;
  size_t carriedSize = 0;
  bool started = false;
  std::vector<std::pair<ZString, ZModule*>> modules;
  ZModuleFactory factory = nullptr;
  std::unique_ptr<ZLibraryStateObject> elementRegistry;
};

// Built on first use, so a static initialiser in another file can already store the resource block
// or the factory.
LibraryState& State() {
  static LibraryState state;
  return state;
}

}  // namespace

ZString ExecutableFromProc() {
  std::string buffer(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return ZString();
  // readlink writes no terminating zero, so its count sets the length.
  buffer.resize(static_cast<size_t>(n));
  return MakeAbsolutePath(ZString::FromUtf8(buffer));
}

ZSlot<ZModuleLibraryPart> g_fontLibrarySlot;

void ZConsole::WriteLine(const ZString& text) {
  // Works on a copy, because Append changes the string it is called on.
  ZString line = text;
  Write(line.Append("\n"));
}

void ZConsole::Write(const ZString& text) {
  if (!attached_) return;
  const std::string bytes = WithoutLabelMarks(text).ToUtf8();
  fwrite(bytes.data(), 1, bytes.size(), stdout);
  // Flushed at once, so output sent to a pipe or file does not wait in the buffer.
  fflush(stdout);
}

ZModule::ZModule() : documentWord_("Doc") {
  kvdsp::DispatchLevel();  // chooses the kernels' code paths for this processor
  StartZLibrarySubSystems();
  // Fonts start after the subsystems, so they can use them.
  if (ZModuleLibraryPart* fonts = g_fontLibrarySlot.Get()) fonts->StartWithModule();
  mainThreadId_ = static_cast<uint64_t>(pthread_self());
}

ZModule::~ZModule() {
  if (ZModuleLibraryPart* fonts = g_fontLibrarySlot.Get()) fonts->StopWithModule();
}

void ZModule::SetName(const ZString& name) {
  if (&name != &name_) name_ = name;
}

void ZModule::Initialize() {
  ZGuardedCall("ZModule::Initialize", [&] {
    executablePath_ = ExecutableFromProc();
    // A name set earlier is kept. Initialize runs twice for the program's module, from GetModule
    // and from RunProgram, and the second call finds the name filled.
    if (dataFolderName_.IsEmpty()) dataFolderName_ = ExtractFileBaseName(executablePath_);
    ZResourceLibrary& builtin = BuiltinResourceLibrary();
    if (builtin.ResourceCount() > 0) return;
    const ZString file = ChangeFileExtension(executablePath_, ZString("zrf"));
    if (!executablePath_.IsEmpty() && ZFile::PathExists(file)) builtin.LoadFile(file);
  });
}

void CarryBuiltinResourceBlock(const void* bytes, size_t size) {
  // Just the address is stored, so the bytes must stay in place.
  State().carried = bytes;
  State().carriedSize = size;
}

ZResourceLibrary& BuiltinResourceLibrary() {
  return State().builtin;
}

ZThreadPool& LibraryThreadPool(int32_t number) {
  // Pools count from 1; a number outside 1 to 3, such as 0 or 7, gives the first pool.
  return State().pools[number >= 1 && number <= 3 ? number - 1 : 0];
}

ZLibraryStateObject* ElementRegistrySlot() {
  // The slot keeps ownership: the pointer ends with the next fill or with the stop.
  return State().elementRegistry.get();
}

void FillElementRegistrySlot(std::unique_ptr<ZLibraryStateObject> registry) {
  State().elementRegistry = std::move(registry);
}

void StartZLibrarySubSystems() {
  LibraryState& s = State();
  if (s.started) return;
  if (s.carried != nullptr && s.carriedSize > 0) {
    ZMemoryStream block;
    block.Attach(s.carried, static_cast<int64_t>(s.carriedSize));
    s.builtin.LoadInPlace(block);
  }
  s.pools[0].SetPriority(ZThread::kNormal);
  s.pools[1].SetPriority(ZThread::kTimeCritical);
  s.pools[2].SetPriority(ZThread::kAboveNormal);
  SetLibraryPackingPool(&s.pools[0]);
  InitHttpLibrary();
  s.started = true;
  // Last: from here on other threads may post events, so the global lock is taken.
  SetLibraryActive(true);
}

void StopZLibrarySubSystems() {
  LibraryState& s = State();
  // First: the teardown below runs on this thread alone, unlocked.
  SetLibraryActive(false);
  // Cleared so that a module created later starts the subsystems again.
  s.started = false;
  for (ZThreadPool& pool : s.pools) {
    // Workers end before their queues are freed, since they take work from them.
    pool.StopWorkers();
    pool.FreeQueues();
  }
  s.builtin.Clear();
  s.elementRegistry.reset();
  StopHttpLibrary();
}

void SetModuleFactory(ZModuleFactory factory) {
  State().factory = factory;
}

ZModule* GetModule(const ZString& name) {
  LibraryState& s = State();
  ZLockGuard guard(s.registryLock);
  for (auto& [key, module] : s.modules)
    if (key.EqualsNoCase(name)) return module;
  ZModule* module = s.factory != nullptr ? s.factory(name) : nullptr;
  if (module == nullptr) {
    module = new ZModule();
    module->SetName(name);
  }
  // Registered before Initialize, so a lookup of the same name from there finds this module
  // instead of creating another.
  s.modules.emplace_back(name, module);
  module->Initialize();
  return module;
}

void ClearModuleRegistry() {
  std::vector<std::pair<ZString, ZModule*>> modules;
  {
    ZLockGuard guard(State().registryLock);
    // Emptied under the lock but deleted outside it, so module destructors run without holding the
    // registry lock.
    modules.swap(State().modules);
  }
  for (auto& entry : modules) delete entry.second;
}
