// How a module gets its style: the style settings file of the module, the
// built-in style first, then the style the settings name, shared through ZWindows.
#include <memory>

#include "app/module.h"
#include "core/exception.h"
#include "core/path.h"
#include "data/data_item.h"
#include "data/load_save.h"
#include "data/resource_library.h"
#include "data/standard_folders.h"
#include "gui/styles/style_creation.h"
#include "gui/styles/textured_style.h"
#include "gui/window/windows.h"
#include "gui/window/windows_module.h"
#include "io/file.h"
#include "io/file_stream.h"

namespace {

const char kSettingsFile[] = "StyleSettingsV13.cfg";

// A missing attribute stays missing in the target instead of becoming an empty one.
void CopyIfPresent(ZDataItem& to, const ZDataItem& from, const char* key) {
  if (const ZVariant* v = from.FindAttribute(ZHashedKey(key))) to.SetAttribute(ZHashedKey(key), *v);
}

// Step 4 of the creation: the module's own style takes the settings, or it gets
// a shared one that matches them.
void ApplyToModule(ZWindowsModule& module, ZDataItem* settings) {
  // A style the module already has is changed in place. Build comes last because it has to see the
  // settings just applied.
  if (ZStyle* style = module.Style()) {
    style->SetOwnerModule(&module);
    style->ApplySettings(settings);
    style->Build(&module);
  } else {
    module.SetStyle(ZWindows::Get()->FindOrCreateStyle(&module, settings));
  }
}

class TexturedStyleBuilder final : public ZStyleBuilder {
 public:
  void BuildStyle(ZWindowsModule& module, ZDataItem* overrides) override { CreateModuleStyle(module, overrides); }
  ZStyle* NewStyle() override { return new ZTexturedStyle(); }
  void OpenStyleSettingsDialog(ZWindowsModule& module, uint8_t defaultChoice) override {
    if (ZStyleDialogOpener* opener = g_styleDialogSlot.Get())
      opener->OpenStyleSettingsDialog(module, defaultChoice);
  }
};

}  // namespace

ZSlot<ZStyleDialogOpener> g_styleDialogSlot;

// ---- the settings file -------------------------------------------------------------

ZString ZWindowsModule::GetStyleSettingsPath(bool perModule) const {
  // With perModule and an executable called Editor the result is Editor/StyleSettingsV13.cfg under
  // the user data folder. Without perModule, or when both the executable and the module have no
  // name, the file lies directly in that folder.
  ZString folder = ZModuleDataPaths::GetDataPath_User(DataFolderName(), false);
  if (perModule) {
    ZString own = ExtractFileBaseName(ExecutablePath());
    if (own.IsEmpty()) own = Name();
    if (!own.IsEmpty()) folder = JoinPath(folder, own);
  }
  return JoinPath(folder, ZString(kSettingsFile));
}

// Returns true when the module wants its own settings but has no file yet, so the shared file is
// read instead; the caller then merges its overrides on top. The status is 1 for the module's own
// file and 0 for the shared one.
bool ZWindowsModule::ReadStyleSettings(ZDataItem& item) {
  ZString path = GetStyleSettingsPath(true);
  bool merge = false;
  if (perModuleStyleSettings && ZFile::PathExists(path)) {
    styleStatus_ = 1;
  } else {
    path = GetStyleSettingsPath(false);
    styleStatus_ = 0;
    merge = perModuleStyleSettings;
  }
  // True here means a plain file that names a style existing only in the new format. It is written
  // back at once, which stores it in the wrapped form.
  if (LoadStyleSettingsFile(item, path)) {
    try {
      WriteStyleSettingsFile(item, path);
    } catch (const ZException&) {
      // The settings read stay in use.
    }
  }
  return merge;
}

bool LoadStyleSettingsTree(ZDataItem& item, ZStream& in) {
  // Outside input: read whole into a scratch tree, under the inflate limit, so
  // that a broken file leaves the item as it was.
  ZDataItem read;
  Load(read, in, kMaxInflatedTree);
  // Assign would replace the name, so it is put back afterwards. A wrapped tree restores even an
  // empty name, which keeps "V18" from becoming the item's name; a plain tree does so only for an
  // item that had one.
  const ZString name = item.Name();
  if (ZDataItem* v18 = read.FindSubItem(ZString("V18"))) {
    item.Assign(*v18);
    item.SetName(name);
    return true;
  }
  item.Assign(read);
  if (!name.IsEmpty()) item.SetName(name);
  return false;
}

// Tells whether the file needs rewriting: a wrapped file never does, a plain one only when its
// style is new-format only.
bool ZWindowsModule::LoadStyleSettingsFile(ZDataItem& item, const ZString& path) {
  ZFileStream file(path, ZFileStream::ModeRead);
  if (LoadStyleSettingsTree(item, file)) return false;
  return IsNewFormatOnlyStyle(item.GetAttributeText(ZHashedKey("Style"), ZString()));
}

void ZWindowsModule::WriteStyleSettingsFile(const ZDataItem& item, const ZString& path) {
  ZFile::CreatePathRecursive(ExtractFilePath(path));
  if (!IsNewFormatOnlyStyle(item.GetAttributeText(ZHashedKey("Style"), ZString()))) {
    item.SaveXmlToFile(path, false);
    return;
  }
  // The top level names "Charcoal", which is what a reader that ignores the sub-item sees; the
  // full settings lie in "V18", where LoadStyleSettingsTree looks first.
  ZDataItem wrapped(item.Name());
  wrapped.SetAttribute(ZHashedKey("Style"), ZVariant(ZString("Charcoal")));
  CopyIfPresent(wrapped, item, "Resize");
  CopyIfPresent(wrapped, item, "EnableUpperCase");
  ZDataItem* v18 = wrapped.AddSubItem(ZString("V18"));
  v18->Assign(item);
  // Assign brings the source's name along, so the name is set again; otherwise FindSubItem would
  // not find the part when loading.
  v18->SetName(ZString("V18"));
  wrapped.SaveXmlToFile(path, false);
}

bool ZWindowsModule::IsNewFormatOnlyStyle(const ZString& name) {
  // The name becomes part of a file path below, so one that fails this check is answered before
  // any path is built.
  if (!IsPlainStyleName(name)) return false;
  ZString folder;
  if (Style())
    Style()->GetStyleFolder(folder);
  else
    folder = JoinPath(GetStandardFolder(kFolderGlobalData), ZString("ZTexturedStyles"));
  // True only when the .zstyle18 file exists alone. With both files present the settings are
  // stored plain.
  return ZFile::PathExists(JoinPath(folder, ZString(name).Append(ZString(".zstyle18")))) &&
         !ZFile::PathExists(JoinPath(folder, ZString(name).Append(ZString(".zstyle"))));
}

void ZWindowsModule::GetStyleConfiguration(ZDataItem& item) {
  item.SetName(ZString("StyleConfiguration"));
  if (Style()) Style()->SaveSettings(&item);
}

void ZWindowsModule::SaveStyleSettings(int32_t perModule) {
  ZDataItem item;
  GetStyleConfiguration(item);
  // A negative argument follows the module's own setting, 0 means the shared file and any other
  // value the module's file.
  const bool own = perModule < 0 ? perModuleStyleSettings : perModule != 0;
  WriteStyleSettingsFile(item, GetStyleSettingsPath(own));
}

// ---- creation ----------------------------------------------------------------------

void CreateModuleStyle(ZWindowsModule& module, ZDataItem* overrides) {
  ZWindows* windows = ZWindows::Get();
  if (ZStyle* current = module.Style()) {
    module.SetStyle(windows->MakeStyleExclusive(current));
  } else {
    ZStyle* made = nullptr;
    try {
      auto library = std::make_unique<ZResourceLibrary>();
      library->Load(BuiltinResourceLibrary().GetResource(ZString("zstyle")).GetStream());
      made = new ZTexturedStyle();
      module.SetStyle(made);
      made->SetOwnerModule(&module);
      windows->AddStyleUser(made);
      // The style takes ownership of the library here. The overrides can be merged only after
      // this, as they go into the definition held by the resources, and must be merged before
      // Build reads it.
      made->SetResources(library.release());
      if (overrides) static_cast<ZTexturedStyle*>(made)->GetResources().Definition().MergeFrom(*overrides);
      made->Build(&module);
      return;
    } catch (const ZException&) {
      // Clearing the module's style makes ApplyToModule look for a shared one instead of
      // configuring the released one.
      if (made) windows->ReleaseStyleUser(made);
      module.SetStyle(nullptr);
    }
  }
  ZDataItem settings;
  try {
    if (module.ReadStyleSettings(settings) && overrides) settings.MergeFrom(*overrides);
    ApplyToModule(module, &settings);
    module.styleSettingsUnread = false;
  } catch (const ZException&) {
    // Second try, with the overrides alone if there are any, else with whatever was read. An
    // exception from this call reaches the caller, and styleSettingsUnread keeps its value.
    module.SetStyleStatus(-1);
    ApplyToModule(module, overrides ? overrides : &settings);
  }
  if (!module.Style())
    ZException::Throw(
        ZString("No style couldn't be created. Ensure you have any fonts installed in your operating system. "
                "Consider reinstalling the software and/or operating system."));
}

ZStyleBuilder& TexturedStyles() {
  // Built on the first call and kept until the program ends, so the pointer in the slot stays
  // valid.
  static TexturedStyleBuilder builder;
  return builder;
}

void RegisterStyles() { g_styleBuilderSlot.Set(&TexturedStyles()); }
