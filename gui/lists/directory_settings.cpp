/*
 * Loads small stored trees under size limits and takes a folder's font and priority from them.
 * ReadDirectorySettings goes through LoadBoundedTreeFile and LoadBoundedTreeBytes to
 * ApplyDirectorySettings. Errors raised while reading or parsing end in ZGuardedCall and reach the
 * caller as false.
 */
#include "gui/lists/directory_settings.h"

#include <vector>

#include "core/exception.h"
#include "core/path.h"
#include "data/data_item.h"
#include "data/load_save.h"
#include "gui/content/name_tables.h"
#include "io/file.h"
#include "io/outside_file.h"
#include "io/memory_stream.h"

void ApplyDirectorySettings(const ZDataItem& tree, ZDirectorySettings& settings) {
  if (const ZVariant* font = tree.FindAttribute(ZHashedKey("font"))) {
    int32_t index = FontNames().Find(font->AsString());
    // An unknown font name gives index 0, while a missing attribute leaves the field as it was.
    settings.fontIndex = index < 0 ? 0 : index;
  }
  if (const ZVariant* priority = tree.FindAttribute(ZHashedKey("priority")))
    settings.priority = priority->AsBool() ? 1 : 0;
}

bool LoadBoundedTreeBytes(const uint8_t* data, int64_t size, ZDataItem& tree, int64_t maxSize, int64_t maxInflated) {
  tree.Clear();
  if (size < 0 || size > maxSize) return false;
  // Set only when LoadTree returns, so it stays false if parsing throws, and a partly filled tree
  // is then cleared.
  bool loaded = false;
  ZGuardedCall("Load directory settings", [&] {
    ZMemoryStream memory;
    memory.Attach(data, size);
    loaded = LoadTree(tree, memory, maxInflated);
  });
  if (!loaded) tree.Clear();
  return loaded;
}

bool LoadBoundedTreeFile(const ZString& path, ZDataItem& tree, int64_t maxSize, int64_t maxInflated) {
  tree.Clear();
  std::vector<uint8_t> bytes;
  bool read = ZGuardedCall("Load directory settings", [&] {
    // A missing file takes the same way out as a failed read.
    if (!ZFile::PathExists(path)) throw ZException(ZString(), ZString(), 0);
    ReadOutsideFile(path, maxSize, bytes);
  });
  return read && LoadBoundedTreeBytes(bytes.data(), static_cast<int64_t>(bytes.size()), tree, maxSize, maxInflated);
}

bool ReadDirectorySettings(const ZString& folder, ZDirectorySettings& settings) {
  ZDataItem tree;
  if (!LoadBoundedTreeFile(JoinPath(folder, ZString(kDirectorySettingsFileName)), tree, kMaxDirectorySettingsSize,
                           kMaxDirectorySettingsInflated))
    return false;
  // Reached only after a complete load.
  ApplyDirectorySettings(tree, settings);
  return true;
}
