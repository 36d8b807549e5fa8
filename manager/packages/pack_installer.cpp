#include "manager/packages/pack_installer.h"

#include <array>
#include <memory>
#include <mutex>

#include "app/questions.h"
#include "core/exception.h"
#include "core/label_marks.h"
#include "core/label_updater.h"
#include "core/path.h"
#include "data/data_file.h"
#include "data/data_item.h"
#include "data/standard_folders.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/hash_stream.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/packages/format_text.h"
#include "manager/packages/installation_log.h"
#include "manager/packages/tree_access_p.h"
#include "presets/preset_manager.h"
#include "presets/presets_merge.h"
#include "text/formatter.h"

ZSlot<ZGlobalSettingsStore> g_globalSettingsSlot;

using kv::packages_internal::Concat;

namespace {

std::mutex& SampleRootLock() {
  static std::mutex lock;
  return lock;
}

ZString& SampleRootValue() {
  static ZString root;
  return root;
}

ZString Format2(const char* pattern, const ZString& a, const ZString& b) {
  return ZFormatter(pattern).ArgString(a).ArgString(b).Result();
}

const ZHashedKey kType("type");
const ZHashedKey kName("name");
const ZHashedKey kPluginId("PluginID");
const ZHashedKey kPath("Path");

constexpr int64_t kTestBlock = 1048576;

// A digest and size from the pack's checksum file, tested against the pack.
void TestPack(ZAddonDisplay& display, const ZString& packPath, const ZString& checksumPath) {
  ZString digestLine, sizeLine;
  {
    ZFileStream sums(checksumPath, ZFileStream::ModeRead);
    sums.ReadLineOrThrow(digestLine, false);
    sums.ReadLineOrThrow(sizeLine, false);
  }
  digestLine.TrimLeft();
  digestLine.TrimRight();
  const int64_t size = ParseLeadingInteger(sizeLine);
  const ZString text = Format1("Testing pack {0}", ExtractFileName(packPath));
  display.SetText(text, true);
  display.SetWindowProgress(text, 0, size - 1);
  display.SetBarProgress(0, size - 1);

  ZFileStream pack(packPath, ZFileStream::ModeRead);
  const int64_t actual = pack.GetSize();
  if (actual != size)
    ZException::Throw(ZFormatter("Rabbeck pack is corrupt, size should be {0} but is {1}.")
                          .ArgInt(size)
                          .ArgInt(actual)
                          .Result());
  std::unique_ptr<uint8_t[]> block(new uint8_t[kTestBlock]);
  ZMd5Stream md5;
  for (;;) {
    const int64_t n = pack.Read(block.get(), kTestBlock);
    if (n > 0) md5.Write(block.get(), n);
    if (n < kTestBlock) break;
    display.AddProgress(n);
  }
  md5.Finish();
  const ZString computed = md5.GetDigestHex();
  if (!computed.EqualsNoCase(digestLine))
    ZException::Throw(Format2("Rabbeck pack is corrupt, MD5 does not match, should be {0} but is {1}.", digestLine,
                              computed));
}

// The log is a record of what was done: failing to keep it does not undo the
// installation.
void SaveInstallationLog(const ZDataItem& log, const ZString& installedFile) {
  try {
    const ZString name = Concat({ExtractFileName(installedFile), ZString(".xml")});
    if (!IsNormalizedRelativePath(name)) return;
    log.SaveXmlToFile(JoinPath(GetInstallLogPath(), name), false);
  } catch (const ZException&) {
  } catch (...) {
    ZString report = Format1("SYSTEM EXCEPTION! {0}", ZString("Save installation log"));
    (void)report;
  }
}

bool IsPlainName(const ZString& name) {
  return IsNormalizedRelativePath(name);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Displays

void ZQuestionsAddonDisplay::SetText(const ZString& text, bool force) {
  if (status_ != nullptr) status_->SetText(text, force);
}

void ZQuestionsAddonDisplay::SetWindowProgress(const ZString& text, int64_t position, int64_t maximum) {
  if (!windowOpen_) return;
  line_ = text;
  position_ = position;
  maximum_ = maximum < 1 ? 1 : maximum;
  Questions().Progress(line_, position_, maximum_);
}

void ZQuestionsAddonDisplay::SetWindowLine(const ZString& text) {
  if (!windowOpen_) return;
  line_ = text;
  Questions().Progress(line_, position_, maximum_);
}

void ZQuestionsAddonDisplay::AddProgress(int64_t amount) {
  if (!windowOpen_) return;
  position_ += amount;
  Questions().Progress(line_, position_, maximum_);
}

void ZQuestionsAddonDisplay::OpenTemporaryWindow(const ZString& text) {
  windowOpen_ = true;
  line_ = text;
  position_ = 0;
  maximum_ = 1;
  Questions().Progress(line_, position_, maximum_);
}

void ZQuestionsAddonDisplay::CloseTemporaryWindow() {
  if (!windowOpen_) return;
  windowOpen_ = false;
  Questions().Progress(line_, 0, 0);
}

void ZAddonLibraryProgress::Start(int64_t total) {
  display_.SetWindowProgress(ZString(), 0, total < 1 ? 1 : total);
  display_.SetBarProgress(0, total < 1 ? 1 : total);
}

void ZAddonLibraryProgress::SetText(const ZString& text) {
  display_.SetText(text, false);
  display_.SetWindowLine(text);
}

// ---------------------------------------------------------------------------------------------
// Settings and folders

ZString GetSampleRoot() {
  if (ZGlobalSettingsStore* store = g_globalSettingsSlot.Get()) return store->SampleRoot();
  std::lock_guard<std::mutex> guard(SampleRootLock());
  return SampleRootValue();
}

void SetSampleRoot(const ZString& folder) {
  if (ZGlobalSettingsStore* store = g_globalSettingsSlot.Get()) return store->SetSampleRoot(folder);
  std::lock_guard<std::mutex> guard(SampleRootLock());
  SampleRootValue() = folder;
}

const std::array<ZString, 7>& InstrumentGroupNames() {
  static const std::array<ZString, 7> names = {ZString("Envelope"),    ZString("Attack"),
                                               ZString("Note"),        ZString("Controllers"),
                                               ZString("Main controllers"), ZString("Special"),
                                               ZString("Custom")};
  return names;
}

ZString GetDefaultSampleFolder() {
  return PathInSameFolder(GetStandardFolder(kFolderPrograms), ZString("Samples"));
}

int64_t ParseLeadingInteger(const ZString& text) {
  int32_t i = 0;
  bool negative = false;
  if (i < text.Length() && text[i] == u'-') {
    negative = true;
    ++i;
  }
  uint64_t value = 0;
  for (; i < text.Length() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    if (value > (uint64_t(INT64_MAX) - 9) / 10) break;  // past 18 digits the file is no size line
    value = value * 10 + uint64_t(text[i] - u'0');
  }
  return negative ? -int64_t(value) : int64_t(value);
}

ZString ReadRabbeckConfig() {
  try {
    ZDataItem config;
    LoadDataTreeFromFile(config, ZModuleDataPaths::GetDataPath_File_User(ZString("RabbeckConfig.xml"), false));
    if (const ZVariant* path = config.FindAttribute(kPath)) {
      const ZString text = path->AsString();
      if (!text.IsEmpty()) return MakeAbsolutePath(text);
    }
  } catch (const ZException&) {
  }
  // A program files folder just below the root ("/opt") has the root as its parent.
  ZString parent = ExtractFilePath(GetStandardFolder(kFolderPrograms));
  if (parent.IsEmpty()) parent = ZString("/");
  return JoinPath(parent, ZString("Rabbeck"));
}

void WriteRabbeckFactoryPath(const ZString& folder) {
  const ZString file = ZModuleDataPaths::GetDataPath_File_User(ZString("RabbeckConfig.xml"), false);
  ZDataItem config;
  try {
    LoadDataTreeFromFile(config, file);
  } catch (const ZException&) {
    config.Clear();
  }
  config.SetName(ZString("RabbeckConfig"));
  config.SetAttribute(kPath, ZVariant(MakeAbsolutePath(folder)));
  config.SaveXmlToFile(file, false);
}

void EnsureSampleRoot() {
  if (!GetSampleRoot().IsEmpty()) return;
  ShowInformation(ZString(
      "<l1><cgreen>Sample root folder hasn't been selected yet, please do that now.</cgreen></l1><p><p>Sample root "
      "defines the main path for samples and sample banks. By placing all factory content in a single folder the "
      "plugin always knows where the data is, since these may be referenced from various places. It is "
      "recommended to use a high-speed SSD drive for this data for optimal performance."));
  ZString chosen = GetDefaultSampleFolder();
  if (!Questions().ChooseFolder(ZString("Select sample root path"), ZString("SampleRoot"), chosen) || chosen.IsEmpty())
    ZException::Throw(ZString("Sample root folder needs to be specified first."));
  SetSampleRoot(MakeAbsolutePath(chosen));
  try {
    if (ZGlobalSettingsStore* store = g_globalSettingsSlot.Get()) store->SaveGlobalSettings();
  } catch (const ZException& e) {
    ShowErrorMessage(MarkLabelText(e.message));
  }
}

ZString GetProductDevicesFolder(const ZString& pluginId, bool seeded) {
  ZString name;
  if (pluginId.EqualsNoCase(ZString("Quenvar")))
    name = "QuenvarInstruments";
  else if (pluginId.EqualsNoCase(ZString("Ostrix")))
    name = "Vantrosk Ostrix/ActivePresets";
  else if (IsPlainName(pluginId))
    name = Concat({pluginId, ZString("Devices")});
  else
    ZException::Throw(Format1("Invalid plugin id of a product: {0}", pluginId));
  return seeded ? ZModuleDataPaths::GetDataPath_UserSeeded(name) : ZModuleDataPaths::GetDataPath_User(name, false);
}

// ---------------------------------------------------------------------------------------------
// Installers

void InstallRabbeckPack(ZAddonDisplay& display, const ZString& packPath, const ZString& addonName, bool skipTest) {
  try {
    // A published checksum is never passed over: the flag only skips what is not there.
    (void)skipTest;
    const ZString checksumPath = Concat({packPath, ZString(".md5")});
    if (ZFile::Exists(checksumPath)) TestPack(display, packPath, checksumPath);

    const ZString text = Format1("Installing pack {0}", ExtractFileName(packPath));
    display.SetText(text, true);
    display.SetWindowProgress(text, 0, 1);
    display.SetBarProgress(0, 1);

    const ZString factory = ReadRabbeckConfig();
    ZLargeResourceLibrary library;
    library.Open(packPath);
    ZDataItem log("Installation");
    log.SetAttribute(kType, ZVariant(ZString("Rabbeck")));
    log.SetAttribute(kName, ZVariant(addonName));
    ZDataItem* node = log.AddSubItem(ZString("Rabbeck"));
    ZAddonLibraryProgress progress(display);
    library.Extract(factory, &progress, nullptr, node, false);
    SaveInstallationLog(log, packPath);
  } catch (const ZException& e) {
    ZException::Throw(Format2("Error installing pack '{0}'.\n\n{1}", packPath, e.message));
  }
}

void InstallQuenvarProduct(ZPresetManager* presets, const ZString& productPath, ZAddonDisplay& display,
                           const ZString& addonName) {
  EnsureSampleRoot();
  ZLargeResourceLibrary library;
  library.Open(productPath);
  const ZString pluginId = library.GetAttributeText(kPluginId, ZString("Quenvar"));
  const ZString presetsName = Concat({pluginId, ZString(".presets")});
  if (!IsPlainName(presetsName)) ZException::Throw(Format1("Invalid plugin id of a product: {0}", pluginId));
  const ZString presetsFile = ZModuleDataPaths::GetDataPath_File_User(presetsName, false);
  const bool isQuenvar = pluginId.EqualsNoCase(ZString("Quenvar"));
  const ZString devicesFolder = GetProductDevicesFolder(pluginId, false);

  const bool temporaryWindow = !display.HasProgressWindow() && !display.HasLabel() && !display.HasProgressBar();
  if (temporaryWindow) display.OpenTemporaryWindow(ZString("Installing presets"));
  struct CloseWindow {
    ZAddonDisplay& display;
    bool open;
    ~CloseWindow() {
      if (open) display.CloseTemporaryWindow();
    }
  } closer{display, temporaryWindow};

  if (ZDataItem* packaged = library.FindSubItem(ZString("Presets"))) {
    ZDataItem tree;
    // A first installation has no presets file yet: it starts from an empty tree.
    if (ZFile::Exists(presetsFile)) LoadDataTreeFromFile(tree, presetsFile);
    NormalizePresetNames(tree);
    NormalizePresetNames(*packaged);
    MergePresetTrees(tree, *packaged, -1, PresetMergeMode::kAddMissing, false, false);
    tree.SaveToFile(presetsFile, true);
    if (presets != nullptr) presets->LoadPresetTree();
  }

  ZDataItem log("Installation");
  log.SetAttribute(kType, ZVariant(pluginId));
  log.SetAttribute(kName, ZVariant(addonName));
  ZAddonLibraryProgress progress(display);
  if (ZDataItem* devices = library.FindSubItem(ZString("Devices"))) {
    display.SetText(ZString("Installing devices"), false);
    display.SetWindowLine(ZString("Installing devices"));
    // Another product's devices are logged with its id, so that the uninstaller
    // finds them in that product's folder and not in Quenvar's.
    ZDataItem* node = log.AddSubItem(ZString(isQuenvar ? "Quenvar" : "Devices"));
    if (!isQuenvar) log.SetAttribute(kPluginId, ZVariant(pluginId));
    library.Extract(devicesFolder, &progress, devices, node, true);
  }
  if (ZDataItem* samples = library.FindSubItem(ZString("Samples"))) {
    display.SetText(ZString("Installing samples"), false);
    display.SetWindowLine(ZString("Installing samples"));
    ZDataItem* node = log.AddSubItem(ZString("Samples"));
    library.Extract(GetSampleRoot(), &progress, samples, node, false);
  }
  SaveInstallationLog(log, productPath);
}
