/*
 * Holds the process-wide settings and carries them to and from the attributes of one data item. A
 * table names each attribute with its kind and the field behind it, and Exchange walks that table
 * in either direction. Only values that differ from the defaults are written, and an absent
 * attribute reads back as its default. Save loads the present file, runs Exchange over it in write
 * mode and stores the result, so attributes outside the table survive. Two table entries have no
 * field and are handled by name.
 */
#include "gui/window/gui_settings.h"

#include <algorithm>

#include "core/path.h"
#include "core/system_info.h"
#include "data/data_file.h"
#include "data/data_item.h"
#include "data/standard_folders.h"
#include "data/zbx.h"
#include "io/file.h"

ZGuiSettings g_guiSettings;
ZString g_defaultSampleFolder;

namespace {

enum class Kind { kInt, kBool };

// The field pointer matching kind is set and the other is null. "SampleRoot" and "DisableZBX" have
// both null, so Exchange must catch them by key before it uses a field pointer.
struct Entry {
  const char* key;
  Kind kind;
  int32_t ZGuiSettings::*intField;
  bool ZGuiSettings::*boolField;
};

// In the order the file is read and new attributes are appended.
const Entry kEntries[] = {
    {"Enable", Kind::kInt, &ZGuiSettings::enable, nullptr},
    {"HDPI", Kind::kBool, nullptr, &ZGuiSettings::hdpi},
    {"FPS", Kind::kInt, &ZGuiSettings::fps, nullptr},
    {"EnablePluginKeyboardInput", Kind::kBool, nullptr, &ZGuiSettings::enablePluginKeyboardInput},
    {"EnableScrollingWithoutCtrl", Kind::kBool, nullptr, &ZGuiSettings::enableScrollingWithoutCtrl},
    {"ForwardPluginKeyboardInput", Kind::kBool, nullptr, &ZGuiSettings::forwardPluginKeyboardInput},
    {"PluginSleepOnSilence", Kind::kBool, nullptr, &ZGuiSettings::pluginSleepOnSilence},
    {"CheckForUpdates", Kind::kBool, nullptr, &ZGuiSettings::checkForUpdates},
    {"SaturationAntialiasing", Kind::kBool, nullptr, &ZGuiSettings::saturationAntialiasing},
    {"SamplePreloadingLength", Kind::kInt, &ZGuiSettings::samplePreloadingLength, nullptr},
    {"SampleMaxMemory", Kind::kInt, &ZGuiSettings::sampleMaxMemory, nullptr},
    {"SampleMinimizeSize", Kind::kBool, nullptr, &ZGuiSettings::sampleMinimizeSize},
    {"DisableZBX", Kind::kBool, nullptr, nullptr},
    {"ParallelLoadingThreads", Kind::kInt, &ZGuiSettings::parallelLoadingThreads, nullptr},
    {"RealtimeThreads", Kind::kInt, &ZGuiSettings::realtimeThreads, nullptr},
    {"SampleRoot", Kind::kInt, nullptr, nullptr},
    {"TabletMode", Kind::kBool, nullptr, &ZGuiSettings::tabletMode},
    {"UsePerformanceCores", Kind::kBool, nullptr, &ZGuiSettings::usePerformanceCores},
    {"Colorize", Kind::kBool, nullptr, &ZGuiSettings::colorize},
    {"ColorizePanels", Kind::kBool, nullptr, &ZGuiSettings::colorizePanels},
    {"DefaultCollapsePluginToolbar", Kind::kBool, nullptr, &ZGuiSettings::defaultCollapsePluginToolbar},
    {"SilenceWhenBusy", Kind::kBool, nullptr, &ZGuiSettings::silenceWhenBusy},
    {"RightClickDefault", Kind::kBool, nullptr, &ZGuiSettings::rightClickDefault},
    {"StoreResampledFiles", Kind::kBool, nullptr, &ZGuiSettings::storeResampledFiles},
};

// The two thread counts depend on the machine, so they replace the initializers of the struct. A
// file without these attributes can thus give other values on another computer.
ZGuiSettings Defaults() {
  ZGuiSettings d;
  int32_t processors = GetProcessorCount();
  d.parallelLoadingThreads = GuiSettings::DefaultParallelLoadingThreads(processors);
  d.realtimeThreads = GuiSettings::DefaultRealtimeThreads(processors);
  return d;
}

void ExchangeSampleRoot(bool write, ZDataItem& item) {
  ZHashedKey key("SampleRoot");
  ZString& value = g_guiSettings.sampleRoot;
  if (write) {
    // Paths compare exactly on this system.
    if (value == g_defaultSampleFolder)
      item.RemoveAttribute(key);
    else
      item.SetAttribute(key, ZVariant(value));
  } else {
    const ZVariant* v = item.FindAttribute(key);
    value = v ? v->AsString() : g_defaultSampleFolder;
  }
  // Runs in both modes. On a write the item has already received the text as it was, and only the
  // global becomes absolute here.
  if (!value.IsEmpty()) value = MakeAbsolutePath(value);
  // A stored folder that no longer exists falls back to the default on reading. The default itself
  // is not checked for existence.
  if (!write && !value.IsEmpty() && !ZFile::DirectoryExists(value)) value = g_defaultSampleFolder;
}

}  // namespace

// Leaves two processors free from 5 upwards: 4 gives 2, 5 gives 3, 8 gives 6.
int32_t GuiSettings::DefaultParallelLoadingThreads(int32_t processors) { return processors < 5 ? 2 : processors - 2; }

// The same rule with a floor of 4: 6 processors give 4, 7 give 5.
int32_t GuiSettings::DefaultRealtimeThreads(int32_t processors) { return processors < 7 ? 4 : processors - 2; }

void GuiSettings::Exchange(int32_t mode, ZDataItem& item) {
  bool write = (mode & 1) != 0;
  ZGuiSettings defaults = Defaults();
  for (const Entry& e : kEntries) {
    ZHashedKey key(e.key);
    // Must come before the kind is looked at: the entry says kInt but its intField is null.
    if (std::string_view(e.key) == "SampleRoot") {
      ExchangeSampleRoot(write, item);
      continue;
    }
    bool isZbx = std::string_view(e.key) == "DisableZBX";
    if (e.kind == Kind::kInt) {
      int32_t& field = g_guiSettings.*(e.intField);
      int32_t def = defaults.*(e.intField);
      if (write) {
        if (field == def)
          item.RemoveAttribute(key);
        else
          item.SetAttribute(key, ZVariant(field));
      } else {
        const ZVariant* v = item.FindAttribute(key);
        field = v ? v->AsInt() : def;
      }
      continue;
    }
    // The ZBX switch is an atomic outside ZGuiSettings, and its entry has a null boolField.
    // Testing isZbx first keeps that pointer from being used, here and in the line below.
    bool current = isZbx ? g_disableZbx.load() : g_guiSettings.*(e.boolField);
    bool def = isZbx ? false : defaults.*(e.boolField);
    if (write) {
      if (current == def)
        item.RemoveAttribute(key);
      else
        item.SetAttribute(key, ZVariant(int32_t(current ? 1 : 0)));
    } else {
      const ZVariant* v = item.FindAttribute(key);
      bool value = v ? v->AsBool() : def;
      if (isZbx)
        g_disableZbx.store(value);
      else
        g_guiSettings.*(e.boolField) = value;
    }
  }
}

// Exchange does not touch these keys, so a write leaves their attributes as they stand in the
// item.
void GuiSettings::ReadExtraKeys(ZDataItem& item) {
  auto read = [&](const char* key) {
    const ZVariant* v = item.FindAttribute(ZHashedKey(key));
    return v ? v->AsInt() : 0;
  };
  g_guiSettings.doc = read("Doc");
  g_guiSettings.compatibilityCheck = read("CompatibilityCheck");
  g_guiSettings.secretFeatures = read("SecretFeatures");
  g_guiSettings.testFeatures = read("TestFeatures");
  g_guiSettings.toolbarAlways = read("ToolbarAlways");
}

ZString GuiSettings::FilePath() { return ZModuleDataPaths::GetDataPath_File_User("GPU.xml", true); }

void GuiSettings::Save() {
  ZString path = FilePath();
  ZDataItem root;
  try {
    LoadDataTreeFromFile(root, path);
  } catch (...) {
    // Whatever a failed load left in root is swapped out, so the file is then written from an
    // empty item holding just the settings that differ from their defaults.
    ZDataItem fresh;
    root.SwapContents(fresh);
    root.SetName(ZString("GPU"));
  }
  Exchange(1, root);
  root.SaveXmlToFile(path, false);
}

// The clamp also keeps the division from hitting zero: 40 gives 25 ms, 0 gives 1000, 5000 gives 1.
int32_t GuiSettings::TimerInterval() { return 1000 / std::clamp(g_guiSettings.fps, 1, 1000); }
