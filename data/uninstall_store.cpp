/*
 * Answers whether a program has an entry in the uninstall store, and what one value of it is, by
 * loading the XML store files on each query. HasEntry and ReadValue both go through InStores,
 * which tries the machine's file before the user's and stops at the first entry its callback
 * accepts.
 */
#include "data/uninstall_store.h"

#include "data/data_file.h"
#include "data/data_item.h"
#include "data/load_save.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "platform/folders.h"

namespace {

ZString StoreIn(const std::string& home) {
  return ZString::FromUtf8(home + "/Vantrosk/UninstallStore.xml");
}

// The entry of the program in one store file, read into `root`; null when the
// file is missing or unreadable (a damaged store only hides its entries).
ZDataItem* FindEntry(ZDataItem& root, const ZString& path, const ZString& program) {
  if (!ZFile::Exists(path)) return nullptr;
  try {
    LoadDataTreeFromFile(root, path);
  } catch (const ZException&) {
    return nullptr;
  }
  static const ZHashedKey kName("name");
  for (ZDataItem* p = root.FirstSubItem(); p; p = p->Next())
    if (p->Name().EqualsNoCase(ZString("Program")) &&
        p->GetAttributeText(kName, ZString()).EqualsNoCase(program))
      return p;
  return nullptr;
}

// A false from fn moves on to the next store, so a value missing from the machine's entry can
// still come from the user's. The entry lives in root, which is destroyed after each pass, so fn
// must not keep a pointer to it.
template <typename Fn>
bool InStores(const ZString& program, Fn&& fn) {
  ZString machine = ZUninstallStoreFile::MachineStorePath(), user = ZUninstallStoreFile::UserStorePath();
  for (const ZString* path : {&machine, &user}) {
    if (path == &user && user == machine) break;
    ZDataItem root;
    if (ZDataItem* entry = FindEntry(root, *path, program); entry && fn(*entry)) return true;
  }
  return false;
}

}  // namespace

ZString ZUninstallStoreFile::MachineStorePath() {
  return StoreIn(kvplatform::MachineDataHome());
}
ZString ZUninstallStoreFile::UserStorePath() {
  return StoreIn(kvplatform::UserDataHome());
}

bool ZUninstallStoreFile::HasEntry(const ZString& program) {
  return InStores(program, [](ZDataItem&) { return true; });
}

bool ZUninstallStoreFile::ReadValue(const ZString& program, const ZString& valueName, ZString* value) {
  ZHashedKey key(valueName);
  return InStores(program, [&](ZDataItem& entry) {
    // GetCachedAttribute takes no key, so it must directly follow the HasAttribute call for the
    // wanted one.
    if (!entry.HasAttribute(key)) return false;
    *value = entry.GetCachedAttribute().AsString();
    return true;
  });
}

void RegisterUninstallStoreReader() {
  // Static, because the slot is given a plain pointer that must stay valid after this call.
  static ZUninstallStoreFile reader;
  g_uninstallStoreSlot.Set(&reader);
}
