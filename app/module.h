// ZModule: the application module, whose life is the program's. Its constructor
// starts the framework's library subsystems (ZLibraryState), Initialize finds the
// executable and the resource library beside it, Run is the program's work; the
// entry (app/entry.h) creates it through GetModule and deletes it after the run.
//
//   ZModule* module = GetModule(ZString());   // created by the registered factory
//   module->Initialize();
//   int32_t code = module->Run();
//
// The data-path operations of the module (GetDataPath_User and the rest) are
// data/standard_folders.h's ZModuleDataPaths, called there by every library; a
// module's own files pass its DataFolderName().
//
// Pitfalls:
//  - The built-in resource library is the block the program carries
//    (CarryBuiltinResourceBlock, called by a static initialiser of the program);
//    only when it is empty does Initialize read "<executable>.zrf" beside it.
//  - GetModule holds the registry lock while it creates the module: a module's
//    constructor may call GetModule again on the same thread, not on another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/array.h"
#include "core/lock.h"
#include "core/slot.h"
#include "core/string.h"
#include "data/resource_library.h"
#include "data/standard_folders.h"

class ZThreadPool;

// The module's console: standard output in UTF-8. It shows nothing until
// attached (a run started by a store client never attaches it).
class ZConsole {
 public:
  void Attach() { attached_ = true; }
  bool IsAttached() const { return attached_; }
  void WriteLine(const ZString& text);
  void Write(const ZString& text);

 private:
  bool attached_ = false;
};

class ZModule {
 public:
  ZModule();
  virtual ~ZModule();
  ZModule(const ZModule&) = delete;
  ZModule& operator=(const ZModule&) = delete;

  virtual void SetName(const ZString& name);
  // Sets the executable path and the data-folder name, and loads the resource
  // library file beside the executable when the built-in one is empty. Never
  // throws.
  virtual void Initialize();
  // The program's work; the exit code.
  virtual int32_t Run() { return 0; }

  const ZString& Name() const { return name_; }
  const ZString& ExecutablePath() const { return executablePath_; }
  const ZString& DataFolderName() const { return dataFolderName_; }
  void SetDataFolderName(const ZString& name) { dataFolderName_ = name; }
  uint64_t MainThreadId() const { return mainThreadId_; }
  ZStringArray& Arguments() { return arguments_; }
  const ZStringArray& Arguments() const { return arguments_; }
  ZConsole& Console() { return console_; }
  const ZString& DocumentWord() const { return documentWord_; }

 private:
  ZString name_;
  ZString executablePath_;
  ZString dataFolderName_;
  uint64_t mainThreadId_ = 0;
  ZStringArray arguments_;
  ZConsole console_;
  ZString documentWord_;
};

// ---- The library state ----

// A library that starts with every module and stops with it; the font library
// registers itself in g_fontLibrarySlot when it is linked in.
class ZModuleLibraryPart {
 public:
  virtual void StartWithModule() = 0;
  virtual void StopWithModule() = 0;

 protected:
  ~ZModuleLibraryPart() = default;
};
extern ZSlot<ZModuleLibraryPart> g_fontLibrarySlot;

// Records the resource library block the executable carries; call before the
// first module is created.
void CarryBuiltinResourceBlock(const void* bytes, size_t size);

// The running program's own file (/proc/self/exe), absolute; empty when unknown.
ZString ExecutableFromProc();
// The built-in resource library (empty when nothing is carried and no file was
// found beside the executable).
ZResourceLibrary& BuiltinResourceLibrary();
// The framework's three thread pools (1: packing of large resource libraries).
ZThreadPool& LibraryThreadPool(int32_t number);
// An object that a later library keeps in the library state; its class belongs to
// that library. The element registry of the GUI's definitions is one.
class ZLibraryStateObject {
 public:
  virtual ~ZLibraryStateObject() = default;
};
// The element registry's slot: empty from the start until filled, emptied (the
// registry deleted) by StopZLibrarySubSystems.
ZLibraryStateObject* ElementRegistrySlot();
// Takes ownership; replaces (and deletes) what the slot held.
void FillElementRegistrySlot(std::unique_ptr<ZLibraryStateObject> registry);
// The module's text table: texts by key (help pieces such as "F_Expressions"), keys
// compared without regard to case. This program carries no built-in pairs, so it
// holds only what the program sets.
class ZTextTable {
 public:
  // The stored text, empty when the key has none.
  ZString Find(const ZString& key) const;
  void Set(const ZString& key, const ZString& text);
  // The text with every reference "{{{key}}}" replaced by that key's own text; an
  // unknown key, or one that would refer back to a text being expanded, gives empty.
  ZString GetText(const ZString& key) const;

 private:
  ZString Expand(const ZString& key, std::vector<ZString>& chain) const;
  mutable ZLock lock_;
  std::vector<std::pair<ZString, ZString>> entries_;
};
// The library state's one table.
ZTextTable& ModuleTextTable();
// Starts the library state (once; the first module's constructor calls it).
void StartZLibrarySubSystems();
// Stops what the start started; a second call finds everything stopped.
void StopZLibrarySubSystems();

// ---- The module registry ----

using ZModuleFactory = ZModule* (*)(const ZString& name);
// The factory of the program's module (a plain ZModule without one).
void SetModuleFactory(ZModuleFactory factory);
// The module registered under the name (case ignored), created, registered and
// initialised when there is none. Never null.
ZModule* GetModule(const ZString& name);
// Deletes every registered module.
void ClearModuleRegistry();
