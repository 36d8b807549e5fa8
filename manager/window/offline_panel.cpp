// The addon settings and offline installation panels: the folders, the creation of
// offline installation data, and its load (also the start-up's continuation after a
// self-update).
#include <vector>

#include "app/questions.h"
#include "core/content_ref.h"
#include "core/label_marks.h"
#include "core/lock.h"
#include "core/path.h"
#include "data/data_item.h"
#include "gui/controls/button.h"
#include "gui/controls/check_box.h"
#include "gui/controls/edit.h"
#include "gui/controls/scroller_container.h"
#include "gui/controls/static_controls.h"
#include "gui/factory/grid_layout.h"
#include "gui/factory/object_layout.h"
#include "gui/lists/list_box.h"
#include "gui/lists/list_item.h"
#include "gui/lists/list_model.h"
#include "gui/window/top_level_window.h"
#include "core/exception.h"
#include "manager/packages/plugin_formats.h"
#include "gui/dialogs/selection_windows.h"
#include "data/data_file.h"
#include "gui/window/gui_settings.h"
#include "io/file.h"
#include "manager/actions/labels.h"
#include "manager/engine/offline_data.h"
#include "manager/engine/package_engine.h"
#include "manager/engine/startup.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/addon_row.h"
#include "manager/packages/install_item.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/pack_installer.h"
#include "manager/packages/package.h"
#include "manager/packages/version_mode.h"
#include "manager/window/addon_list_window.h"
#include "manager/window/event_handlers_p.h"
#include "manager/window/offline_panel.h"
#include "text/formatter.h"

using kv::window_internal::HandlerSet;

namespace {

constexpr uint8_t kOneLine = 24;
// The button's idle caption. Build copies it into offlineDownloadCaption, the start of a run
// replaces it on the button with "Stop download", and OnOfflineRunEnded puts it back.
const char kDownloadCaption[] = "Download offline installation data";

ZContentRef Text(const ZString& text) {
  ZContentRef content;
  ZContentRef::FromText(content, text, kOneLine);
  return content;
}

// Each folder handler reads its path through here, so what the edit shows is what gets stored or
// written.
ZString TextOf(ZPathSelector* field) {
  ZString text;
  field->edit->GetText(text);
  return text;
}

// The length test comes first so that the start given to Mid is never negative.
// "D:/Addons/Vantrosk" has 18 characters, so the 8 from position 10 are compared and match; a path
// of five characters is refused before Mid is called.
bool EndsWithMaker(const ZString& path) {
  const ZString maker("Vantrosk");
  return path.Length() >= maker.Length() && path.Mid(path.Length() - maker.Length(), maker.Length()) == maker;
}

}  // namespace

// ---- the two panels ----------------------------------------------------------------------------

OfflinePanel::OfflinePanel(ZRunContext& run, ZManagerModel& model, ZPackageEngine& engine, ZManagerStartUp& startUp,
                           ZPluginFormats& formats, ZVersionModes& modes)
    : run(run),
      model(model),
      engine(engine),
      startUp(startUp),
      formats(formats),
      modes(modes),
      handlers_(std::make_unique<HandlerSet>()) {}

// With a labelGroup the caption joins that group, without one it gets a label of its own. The
// layout ratio is set after either branch, so a control looks the same whichever way its label was
// made.
void OfflinePanel::AddRowLabel(ZPanel* panel, const ZContentRef& caption, ZControl* control) {
  if (labelGroup != nullptr)
    AddCaptionLabel(panel, caption, control, *labelGroup);
  else
    CreateCaptionLabel(panel, caption, control);
  control->layoutRatio.x = 100;
}

// offlineData_ is freed after this body has run, so the engine's plain pointer has to be cleared
// here first. The comparison leaves the engine alone when it points at data this panel does not
// own.
OfflinePanel::~OfflinePanel() {
  // The worker's offline run points at the data until it is stopped.
  if (engine.offlineData == offlineData_.get()) engine.offlineData = nullptr;
}

// Puts the starting path into the edit before returning. Build connects changeEvent afterwards, so
// filling in the first text cannot run a handler that would save it again.
ZPathSelector* OfflinePanel::AddFolderField(ZPanel* panel, const ZString& caption, const ZString& help,
                                            const ZString& path) {
  auto* field = new ZPathSelector(panel, ZString(), ZString());
  AddRowLabel(panel, Text(caption), field);
  // Nothing can be typed into the edit: a path gets in through the browse button or through
  // SetText in this code. The handlers therefore do not deal with half-typed paths.
  field->edit->SetReadOnly(true);
  field->edit->SetText(path);
  field->selectButton->SetContent(Text(ZString("Browse")));
  field->selectButton->minClientSize.x = 80;
  field->SetHelp(help);
  return field;
}

// Creates both panels from top to bottom and ends by writing the shown Rabbeck path and sample
// root to their files. That writing has to stay last, because SaveSharedGpuSettings may fall back
// to the text of sampleField. The control pointers stored on the way are what the handlers,
// ShowOfflineMode and OnOfflineRunEnded work with later.
void OfflinePanel::Build(ZControl* scrolled) {
  parent = scrolled;
  const ZString appName = run.applicationName;

  addonSettingsPanel = new ZPanel(scrolled, ZString("AddonSettingsPanel"), true);
  addonSettingsPanel->SetCaption(ZString("Addon settings"), 2);
  addonSettingsPanel->layoutBorder.y = 10;
  // Each caption's help lists the help of its panel's controls.
  addonSettingsPanel->help.collectsHelp = true;
  (new ZSideLayout(scrolled, ZSideLayout::kTop))->AddControlAndResetPlacement(addonSettingsPanel);
  downloadFolderField = AddFolderField(
      addonSettingsPanel, ZString("Download to"),
      ZString("<name>Download to</name> specifies the folder to download the addons to. All downloaded addons are "
              "stored in this folder, in a Vantrosk subfolder that ")
          .Append(appName)
          .Append(" always creates for better organization. For this reason, you can set this folder only with the "
                  "browse button. An addon is just a huge file containing all its resources in a highly compressed "
                  "form. Once it has been downloaded, all the resources it holds are installed into the proper "
                  "folders. After that you can delete the addon file, but it is recommended to keep it, just in case "
                  "you need it in the future."),
      run.downloadFolder);
  handlers_->Connect(downloadFolderField->changeEvent, [this](ZEventArgs24*) { OnDownloadFolderChanged(); });

  // This member keeps the last accepted path. OnRabbeckFactoryPathChanged returns the field to it
  // when a new path cannot be written.
  rabbeckFactoryPath = ReadRabbeckConfig();
  rabbeckField = AddFolderField(
      addonSettingsPanel, ZString("Rabbeck factory path"),
      ZString("<name>Rabbeck factory path</name> controls the location of all the Rabbeck data, from samples to "
              "rhythms. Note that some of the Rabbeck addons may require dozens of gigabytes of space. Note for "
              "macOS: you need to specify a folder with sufficient permissions, e.g. "
              "/Users/your_username/Documents/Rabbeck"),
      rabbeckFactoryPath);
  handlers_->Connect(rabbeckField->changeEvent, [this](ZEventArgs24*) { OnRabbeckFactoryPathChanged(); });

  // The sample root: "GPU.xml"'s "SampleRoot", else the default.
  ZString sampleRoot = g_defaultSampleFolder;
  // An unreadable settings file must not stop the panel from being built: the error is logged,
  // sampleRoot keeps the default it was given above, and the field is created all the same.
  try {
    const ZString gpuFile = GuiSettings::FilePath();
    if (ZFile::Exists(gpuFile)) {
      ZDataItem root;
      LoadDataTreeFromFile(root, gpuFile);
      sampleRoot = root.GetAttributeText(ZHashedKey("SampleRoot"), g_defaultSampleFolder);
    }
  } catch (const ZException& e) {
    run.log.Write(ZString("Cannot read the sample path: ").Append(e.message));
  }
  // The root can still be empty here, either because the file holds an empty "SampleRoot" or
  // because the global default itself is empty. GetDefaultSampleFolder is asked in both cases.
  if (sampleRoot.IsEmpty()) sampleRoot = GetDefaultSampleFolder();
  sampleField = AddFolderField(
      addonSettingsPanel, ZString("Quenvar sample path"),
      ZString("<name>Quenvar sample path</name> controls the location of all samples for Quenvar. It is highly "
              "recommended to use a fast SSD drive, so that the sample streaming is quick enough. Note that some of "
              "the Quenvar addons may require dozens of gigabytes of space. Note for macOS: you need to specify a "
              "folder with sufficient permissions, e.g. /Users/your_username/Documents/Samples"),
      sampleRoot);
  handlers_->Connect(sampleField->changeEvent, [this](ZEventArgs24*) { OnQuenvarSamplePathChanged(); });

  offlinePanel = new ZPanel(scrolled, ZString("PluginOfflinePanel"), true);
  offlinePanel->SetCaption(ZString("Offline installation settings"), 2);
  offlinePanel->layoutBorder.y = 10;
  offlinePanel->help.collectsHelp = true;
  offlinePanel->collapse.collapsable = true;
  {
    ZCollapsedState collapsed;
    collapsed.takeValue = true;
    collapsed.value = 1;
    offlinePanel->SetCollapsed(collapsed);
  }
  (new ZSideLayout(scrolled, ZSideLayout::kTop))->AddControlAndResetPlacement(offlinePanel);
  offlineFolderField = AddFolderField(
      offlinePanel, ZString("Download offline installation data to"),
      ZString("<name>Download offline installation data to</name> specifies the folder where all downloaded offline "
              "installation data are saved. By default, it is the same folder as <reference>Download to</reference>. "
              "This lets the offline data and the addons share the same location when transferred to another "
              "computer, saving disk space. If you set a different folder than <reference>Download to</reference>, a "
              "copy of all selected addons is made while downloading the offline installation data."),
      startUp.offlineFolder);
  handlers_->Connect(offlineFolderField->changeEvent, [this](ZEventArgs24*) { OnOfflineFolderChanged(); });

  auto* buttons = new ZSideLayout(offlinePanel, ZSideLayout::kTop);
  // Kept in a member because the button's own content changes during a run and OnOfflineRunEnded
  // needs the idle text again.
  offlineDownloadCaption = ZString(kDownloadCaption);
  auto* download = new ZButton(offlinePanel, ZString("OfflineDownload"), Text(offlineDownloadCaption));
  download->layoutRatio.x = 0;
  download->layoutBorder.y = 8;
  download->SetHelp(ZString("<name>Download offline installation data</name> button creates a complete offline "
                            "installation folder for another computer, containing all packages, the plugins, the "
                            "addons and the ")
                        .Append(appName)
                        .Append(" installer. The folder must be prepared on a computer with an active internet "
                                "connection. The data follow the current <reference>Version mode</reference>: for "
                                "example with version 17.05 the packages match that version, in the "
                                "<value>Latest</value> mode the latest stable packages are included, in the "
                                "<value>Latest + beta</value> mode the latest beta packages as well. Addons such as "
                                "Quenvar Essentials are chosen first with <reference>Addons</reference>. This is the "
                                "first part of the offline installation: copy the folder to an external drive and "
                                "load it on the target computer with <reference>Load offline installation "
                                "data</reference>."));
  // One button both starts and cancels. The handler decides by engine.queue.offlineDataRun and not
  // by the caption, so the caption is there for the user alone.
  handlers_->Connect(download->buttonClickEvent, [this](ZEventArgs32*) { OnDownloadOfflineInstallData(); });
  buttons->AddControlAndResetPlacement(download);
  offlineDownloadButton = download;
  auto* load = new ZButton(offlinePanel, ZString("OfflineLoad"), Text(ZString("Load offline installation data")));
  load->layoutRatio.x = 0;
  load->minClientSize.y = 24;
  load->layoutBorder = {8, 8};
  // Starts disabled, and ShowOfflineMode turns it on while turning off the controls that prepare
  // the data.
  load->SetEnabled(false);
  load->SetHelp(ZString("<name>Load offline installation data</name> button loads the offline installation data "
                        "containing all packages needed for effects, instruments and addons. The folder has to be "
                        "prepared first on a computer with an active internet connection, using "
                        "<reference>Download offline installation data</reference>."));
  handlers_->Connect(load->buttonClickEvent, [this](ZEventArgs32*) { LoadOfflineFolder(); });
  buttons->AddControlAndResetPlacement(load);
  loadOfflineButton = load;

  auto* include = new ZPanel(offlinePanel, ZString("Include"), false);
  // A grid of its own below the buttons' row, so the row lines up with the fields above.
  new ZGridLayout(offlinePanel, 2);
  AddRowLabel(offlinePanel, Text(ZString("Include in offline installation data")), include);
  include->help.helpGroup = true;
  include->help.collectsHelp = true;
  {
    // packageSettings is read and changed under stateLock, here and in SavePackageSetting. The
    // block ends the lock before the check boxes are created.
    ZLockGuard hold(model.stateLock);
    // Without a stored value the PC installer is included and the macOS one is not. Other nonzero
    // numbers are reduced to 1, so a stored 5 gives a state of 1.
    installerStates_[0] = model.packageSettings.GetAttributeInt(ZHashedKey("CheckOffInstallerPC"), 1) != 0 ? 1 : 0;
    installerStates_[1] = model.packageSettings.GetAttributeInt(ZHashedKey("CheckOffInstallerMac"), 0) != 0 ? 1 : 0;
  }
  const char* const names[] = {"InstallerPC", "InstallerMac"};
  const char* const captions[] = {"PC installer", "macOS installer"};
  const char* const platforms[] = {" installer for PC (MS Windows).", " installer for Apple macOS."};
  ZCheckBox* boxes[2] = {nullptr, nullptr};
  for (int32_t i = 0; i < 2; ++i) {
    // Each box is bound to the address of its element in installerStates_, which
    // OfflineInstallerIncluded reads directly. Index 0 is the PC and index 1 macOS, in the names,
    // captions and platforms as well; the order has to stay the same in all of them.
    boxes[i] = new ZCheckBox(include, ZString(names[i]), Text(ZString(captions[i])),
                             ZBoolSource::Bind(&installerStates_[i]));
    boxes[i]->layoutRatio.x = 0;
    boxes[i]->SetHelp(ZString("<name>")
                          .Append(captions[i])
                          .Append("</name> includes the ")
                          .Append(appName)
                          .Append(platforms[i])
                          .Append(" If unchecked, you can download the installer for each platform from our website "
                                  "instead."));
    (new ZSideLayout(include, ZSideLayout::kTop))->AddControlAndResetPlacement(boxes[i]);
  }
  pcInstallerCheckBox = boxes[0];
  macInstallerCheckBox = boxes[1];
  auto* addons = new ZButton(include, ZString("OfflineAddons"), Text(ZString("Addons")));
  addons->layoutRatio.x = 0;
  addons->SetHelp(ZString("<name>Addons</name> button lets you select which addons are included in the offline "
                          "installation data.<p>Pay attention to Quenvar and Rabbeck instruments, as these require the "
                          "essential addons (Quenvar essentials and Rabbeck essentials)."));
  handlers_->Connect(addons->buttonClickEvent, [this](ZEventArgs32*) { OnSelectOfflineAddons(); });
  (new ZSideLayout(include, ZSideLayout::kTop))->AddControlAndResetPlacement(addons);
  offlineAddonsButton = addons;

  // The file always holds the path the window shows; the shared GPU file gets the
  // sample root but never the manager's own GPU choice.
  try {
    // The member holds the path as shown, while the file gets its absolute form.
    // OnRabbeckFactoryPathChanged keeps the same split.
    WriteRabbeckFactoryPath(MakeAbsolutePath(rabbeckFactoryPath));
  } catch (const ZException& e) {
    run.log.Write(ZString("Cannot write the Rabbeck factory path: ").Append(e.message));
  }
  // A separate try, so that a failure with the Rabbeck path does not keep the sample root from
  // being written. Both failures go to the log and not to a message box, and Build completes.
  try {
    SaveSharedGpuSettings();
  } catch (const ZException& e) {
    run.log.Write(ZString("Cannot write the GPU settings: ").Append(e.message));
  }
}

// Preparing data is switched off and loading is switched on. The helper skips a null pointer, so a
// control that was not created does no harm.
void OfflinePanel::ShowOfflineMode() {
  auto enable = [](ZControl* control, bool on) {
    if (control != nullptr) control->SetEnabled(on);
  };
  enable(offlineDownloadButton, false);
  enable(loadOfflineButton, true);
  enable(pcInstallerCheckBox, false);
  enable(macInstallerCheckBox, false);
  enable(offlineAddonsButton, false);
}

// Writes the sample root to the shared file through g_guiSettings, with the GPU choice swapped for
// the duration of the save. An exception from Save passes on to the caller, which logs it in Build
// or shows it in OnQuenvarSamplePathChanged.
void OfflinePanel::SaveSharedGpuSettings() {
  // The value "GPU.xml" held at the start goes back into it, the live one is restored
  // on every path.
  struct Restore {
    // Taken when restore is constructed, so the declaration must stay above the assignment to
    // g_guiSettings.enable. With a live value of 0 and 1 at the start, the file gets 1 and the
    // running manager is back at 0 afterwards, even if Save throws.
    int32_t kept = g_guiSettings.enable;
    ~Restore() { g_guiSettings.enable = kept; }
  } restore;
  g_guiSettings.enable = run.gpuEnabledAtStart;
  // The order of choice is the root currently set, then the text of the field, then the global
  // default if the field does not exist yet.
  ZString root = GetSampleRoot();
  if (root.IsEmpty()) root = sampleField != nullptr ? TextOf(sampleField) : g_defaultSampleFolder;
  // Unlike enable, this value is not put back: the root stays in g_guiSettings after the save.
  g_guiSettings.sampleRoot = root;
  GuiSettings::Save();
}

bool OfflinePanel::OfflineInstallerIncluded(bool mac) const {
  return installerStates_[mac ? 1 : 0] != 0;
}

// ---- the handlers ------------------------------------------------------------------------------

void OfflinePanel::SavePackageSetting(const char* key, const ZString& value) {
  {
    // The lock covers the change to the settings tree and is released at the end of the block,
    // before the documents are saved.
    ZLockGuard hold(model.stateLock);
    model.packageSettings.SetAttribute(ZHashedKey(key), ZVariant(value));
  }
  // A failed save is dropped without a message. The new value is in packageSettings by then, so
  // the running manager goes on with it.
  try {
    model.SaveStateDocuments(1);
  } catch (const ZException&) {
  }
}

// The offline mode message is information and does not stop the change. Picking "D:/Addons" gives
// "D:/Addons/Vantrosk", while picking "D:/Addons/Vantrosk" leaves the path as it is, so choosing
// the same folder again does not nest another subfolder.
void OfflinePanel::OnDownloadFolderChanged() {
  if (model.offlineMode)
    ShowInformationOk(ZString("You have changed addon download folder in offline mode, which is used as source for "
                              "all addons.\nIf you are going to install addons, you need to load offline installation "
                              "data again."));
  ZString folder = TextOf(downloadFolderField);
  if (!EndsWithMaker(folder)) folder = JoinPath(folder, ZString("Vantrosk"));
  run.downloadFolder = folder;
  // The edit gets the extended path, so that the field, run.downloadFolder and the saved
  // "DownloadPath" agree.
  downloadFolderField->edit->SetText(folder);
  SavePackageSetting("DownloadPath", folder);
}

// The path is written before the member takes it over. If the write throws, rabbeckFactoryPath
// still holds the earlier path and the field can be returned to it.
void OfflinePanel::OnRabbeckFactoryPathChanged() {
  try {
    const ZString wanted = TextOf(rabbeckField);
    WriteRabbeckFactoryPath(MakeAbsolutePath(wanted));
    rabbeckFactoryPath = wanted;
  } catch (const ZException& e) {
    rabbeckField->edit->SetText(rabbeckFactoryPath);
    ShowErrorMessage(MarkLabelText(e.message));
  }
}

// SetSampleRoot has to come before the save, because SaveSharedGpuSettings fetches the root
// through GetSampleRoot. When either step throws, the earlier root is set again and shown in the
// field before the message appears.
void OfflinePanel::OnQuenvarSamplePathChanged() {
  const ZString before = GetSampleRoot();
  try {
    SetSampleRoot(MakeAbsolutePath(TextOf(sampleField)));
    SaveSharedGpuSettings();
  } catch (const ZException& e) {
    SetSampleRoot(before);
    sampleField->edit->SetText(before);
    ShowErrorMessage(MarkLabelText(e.message));
  }
}

// startUp.offlineFolder is shared: it is the target of the next preparation and the folder
// LoadOfflineFolder looks at first.
void OfflinePanel::OnOfflineFolderChanged() {
  startUp.offlineFolder = MakeAbsolutePath(TextOf(offlineFolderField));
  SavePackageSetting("OfflineFolderPath", startUp.offlineFolder);
}

// Starts a run when offlineDataRun is 0 and otherwise offers to cancel the one under way. A start
// sets the user's pending addon requests aside, marks the addons chosen for the data and lets the
// worker fetch those first. With none to fetch, the data is requested directly.
void OfflinePanel::OnDownloadOfflineInstallData() {
  if (engine.queue.offlineDataRun == 0) {
    try {
      if (!AskQuestion(ZString("This process takes some time. Do you really want to prepare the folder with offline "
                               "installation data for another machine? Once it's done, you will be notified."),
                       false))
        return;
      ZString folder = startUp.offlineFolder;
      // Up to here there have been only questions, so a refusal leaves the engine, the addon items
      // and the button as they were.
      if (!EnsureOfflineTargetFolder(folder)) return;
      startUp.offlineFolder = folder;
      // The data the worker writes at the end of the run.
      offlineData_ = std::make_unique<ZOfflineData>();
      offlineData_->offlineTargetFolder = folder;
      // The installer choices and the version mode are copied at the start. Ticking a box during
      // the run changes installerStates_ but not the data already being prepared.
      offlineData_->installerPc = OfflineInstallerIncluded(false);
      offlineData_->installerMac = OfflineInstallerIncluded(true);
      offlineData_->newestManagerVersion = startUp.selfUpdate.newestManagerVersion;
      offlineData_->targetVersion = modes.StoredModeText();
      static_cast<ZButton*>(offlineDownloadButton)->SetContent(Text(ZString("Stop download")));
      {
        // The run's settings, the marks on the addon items and the run flag change under one hold
        // of packageListLock. Cancelling takes the same lock, so it cannot meet a half-prepared
        // start.
        ZLockGuard hold(model.packageListLock);
        run.log.Write(ZString("\nOnDownloadOfflineInstallData()"));
        // The engine gets a plain pointer while offlineData_ stays the owner. The object has to
        // outlive the run, and ReportOfflineDataCreated reads the folder and the missing parts
        // from it.
        engine.offlineData = offlineData_.get();
        engine.offlineTargetFolder = folder;
        // Cancelling sets both of these, so they are reset before a new run; otherwise the run
        // would begin with the marks of a cancelled one.
        engine.queue.offlineDataCancelled = false;
        engine.SetStopOfflineDataDownload(false);
        engine.offlineLeftOutFiles.Free();
        engine.offlineAddonNames.Free();
        for (ZInstallItem* item : model.addonItems) {
          // A pending request is remembered in offlineSetAside and its marks are cleared, so it
          // does not mix with the addons fetched for the data. An item with download set becomes
          // set aside with download off; cancelling turns its download and install marks on again.
          if (item->download || item->requested) {
            item->offlineSetAside = true;
            item->download = false;
            item->requested = false;
            item->install = true;
            item->SaveState();
          }
          item->offlineUpdateNode = nullptr;
          // The rows' own requests wait until the preparation has ended.
          if (item->row != nullptr) item->row->EnableActionButton(false);
        }
        // A name counts as found when the lengths are equal and the comparison without regard to
        // case gives 0. This loop runs after the one that clears the marks, so for an addon that
        // was set aside and is also selected, the values set here are the ones that hold.
        for (ZInstallItem* item : model.addonItems)
          for (const ZString& name : offlineAddonSelection)
            if (item->GetName().Length() == name.Length() && item->GetName().CompareRangeNoCase(0, name, 0) == 0) {
              item->download = true;
              // Turned off explicitly because the loop above sets install for the requests it puts
              // aside, and this addon may have been one of them.
              item->install = false;
              item->failedAttempts = 0;
              item->installFailed = false;
              item->SaveState();
              engine.offlineAddonNames.Add(item->GetName());
            }
        engine.offlineAddonCount = engine.offlineAddonNames.Count();
        // The branch follows the addons found, not the names picked: a name whose addon
        // is gone would leave the run waiting for an addon that never comes.
        if (engine.offlineAddonNames.IsEmpty()) {
          // No addon has to arrive first, so the data itself is requested at once, with
          // packageListLock still held.
          engine.RequestOfflineDataDownload();
          return;
        }
        // Set while the marks are held, so that the worker fetches them for the data.
        engine.queue.offlineDataRun = 1;
        engine.packageRetryCount = 0;
        // A transfer under way belongs to a request set aside above: the addons go first.
        ZLockGuard transfer = ZLockGuard::AcquireOrThrow(engine.transfer.lock);
        // transfer.lock is taken while packageListLock is held. Code that needs both should take
        // them in this order, since the reverse could deadlock with this method. The worker is
        // woken after the flags are set, so it finds the new run when it looks.
        engine.transfer.abortRequested = true;
        engine.WakeWorker();
      }
      // Both locks have been released by the end of the block above, so neither is held during the
      // save or the callback.
      model.SaveStateDocuments(0);
      if (enableControls) enableControls(false, true);
    } catch (const ZException& e) {
      ShowErrorMessage(MarkLabelText(e.message));
    }
    return;
  }
  // The question is asked before the lock is taken, so packageListLock is not held while the user
  // thinks it over.
  if (!AskQuestion(ZString("Do you really want to cancel the download of the offline installation data?"), false))
    return;
  ZLockGuard hold(model.packageListLock);
  // The run may have ended while the question was open. Without this second look, the loop below
  // would clear requests that no longer belong to a run.
  if (engine.queue.offlineDataRun == 0) return;
  engine.queue.offlineDataCancelled = true;
  engine.SetStopOfflineDataDownload(true);
  for (ZInstallItem* item : model.addonItems) {
    item->download = false;
    item->requested = false;
    item->offlineUpdateNode = nullptr;
    if (item->row != nullptr) item->row->EnableActionButton(true);
    // The marks were cleared just above for each item, and those set aside at the start get theirs
    // back with a fresh count of attempts. An addon selected merely for the offline data stays
    // unmarked. An item that had requested set comes back with download set.
    if (item->offlineSetAside) {
      item->offlineSetAside = false;
      item->download = true;
      item->install = true;
      item->failedAttempts = 0;
      item->installFailed = false;
    }
    item->SaveState();
  }
  for (ZPackage* package : model.packages) package->CancelRequest();
}

// Replaces the selection as a whole with the rows marked or selected in the window. The names are
// matched with the addon items later, when a run starts.
void OfflinePanel::OnSelectOfflineAddons() {
  try {
    ZStringArray names;
    for (ZInstallItem* item : model.addonItems) names.Add(item->GetName());
    // The window is given the address of each element, so the vector gets its full size here and
    // must not grow while the window exists.
    std::vector<uint8_t> marked(static_cast<size_t>(names.Count()), 0);
    AddonListWindow window(parent != nullptr ? parent->Window() : nullptr, ZString("AddonsSelection"),
                           ZString("Select which addons to download"), true);
    // Rows are added in the order of names, and the loop after the window closes uses one index
    // for the row, its mark and its name. Sorting or filtering the rows would pair marks with the
    // wrong addons.
    for (int32_t i = 0; i < names.Count(); ++i) window.AddItem(names[i], &marked[static_cast<size_t>(i)]);
    // Cleared before the window opens, and the marks start at 0, so the earlier choice is not
    // carried over. Closing without choosing anything leaves no addons selected.
    offlineAddonSelection.Free();
    window.ShowModal();
    // Whatever closed the window, the marked and the selected rows are taken.
    for (int32_t i = 0; i < window.list->GetCount(); ++i)
      if (marked[static_cast<size_t>(i)] != 0 || window.list->GetItem(i)->GetSelected())
        offlineAddonSelection.Add(names[i]);
  } catch (const ZException& e) {
    ShowErrorMessage(MarkLabelText(e.message));
  }
}

// An empty offlineDataMessages means a complete folder; otherwise each entry names a missing part.
// Without data from a run there is nothing to report.
void OfflinePanel::ReportOfflineDataCreated() {
  if (!offlineData_) return;
  const ZString folder = offlineData_->offlineTargetFolder;
  if (offlineData_->offlineDataMessages.IsEmpty()) {
    ZString status;
    AssignFromFormatter(status, ZFormatter("Folder '{0}' containing offline installation data is successfully "
                                           "created!")
                                    .ArgString(MarkLabelData(folder)));
    engine.SetStatusInfo(status, true, 0.0);
    // The folder's name is text, not markup.
    ZString escaped;
    // Working character by character keeps the ampersand of an inserted entity from being escaped
    // again, which successive replacements could do. The name R&D grows from 3 characters to 7.
    for (int32_t i = 0; i < folder.Length(); ++i) {
      if (folder[i] == u'<')
        escaped.Append("&lt;");
      else if (folder[i] == u'>')
        escaped.Append("&gt;");
      else if (folder[i] == u'&')
        escaped.Append("&amp;");
      else
        escaped.Append(folder.Mid(i, 1));
    }
    ZString text;
    AssignFromFormatter(text, ZFormatter("Offline installation data successfully created at: <p><p singleline=1><b>{0}"
                                         "</b><p><p>Copy this folder i.e. to an external drive, and on the target "
                                         "computer, click the <cgreen>Load offline installation data</cgreen> "
                                         "button ")
                                  .ArgString(MarkLabelData(escaped)));
    Questions().AskChoice(text, true, ZString("Ok"), ZString(), ZString(), 1);
    run.log.Write(ZString("Offline folder successfully created!"));
    ZString rule;
    rule.AppendChars(u'=', 289);
    run.log.Write(rule);
    return;
  }
  ZString status;
  AssignFromFormatter(status, ZFormatter("Folder '{0}' containing offline installation data is created, but some parts "
                                         "are missing.")
                                  .ArgString(MarkLabelData(folder)));
  engine.SetStatusInfo(status, true, 0.0);
  ZString list;
  // Each part brings its own leading line break, which is why the message text has none in front
  // of the list. Two missing parts give two lines, each starting with a dash.
  for (const ZString& part : offlineData_->offlineDataMessages) list.Append("\n- ").Append(part);
  ZString text;
  AssignFromFormatter(text, ZFormatter("Offline installation data created at:\n{0}\n\nSome parts are missing:{1}\n\n"
                                       "Please create the offline installation data again to include them.")
                                .ArgString(MarkLabelData(folder))
                                .ArgString(list));
  ShowErrorMessage(text);
  run.log.Write(ZString("Offline folder created, missing:").Append(list));
  offlineData_->offlineDataMessages.Free();
}

// Undoes what the start did to the window: the caption, the action buttons of the rows and the
// controls turned off through enableControls. The download and install marks are left alone;
// cancelling deals with those.
void OfflinePanel::OnOfflineRunEnded() {
  if (offlineDownloadButton != nullptr) static_cast<ZButton*>(offlineDownloadButton)->SetContent(Text(offlineDownloadCaption));
  for (ZInstallItem* item : model.addonItems) {
    if (item->row != nullptr) item->row->EnableActionButton(true);
    item->UpdateRow();
  }
  if (enableControls) enableControls(true, true);
}

// A started self-update closes the window and skips the refresh. Any other result refreshes the
// version list and the shown data, and a result other than kStopped also switches the controls and
// the version mode.
void OfflinePanel::LoadOfflineDataFrom(const ZString& folder) {
  ZOfflineLoadOptions options;
  // The automatic self-update counts as on when the setting has never been stored.
  options.autoSelfUpdate = model.packageSettings.GetAttributeInt(ZHashedKey("CheckAutoSelfUpdate"), 1) != 0;
  ZOfflineLoadResult result = ZOfflineLoadResult::kStopped;
  try {
    result = OnLoadOfflineInstallData(model, folder, options);
  } catch (const ZException& e) {
    // The installer could not be started; the hand-over is written, a later start goes on.
    ShowErrorMessage(MarkLabelText(e.message));
    return;
  }
  if (result == ZOfflineLoadResult::kSelfUpdateStarted) {
    if (closeWindow) closeWindow();
    return;
  }
  if (result == ZOfflineLoadResult::kLoaded)
    engine.SetStatusInfo(ZString("Offline installation data has been successfully loaded."), false, 0.0);
  // A load that stopped after taking the database lists its versions all the same.
  modes.FillVersionModeList();
  // The version list has been filled by now, so the mode is changed against the versions of the
  // loaded database. After a stopped load the controls and the mode stay as they were.
  if (result != ZOfflineLoadResult::kStopped) {
    if (updateOfflineModeControls) updateOfflineModeControls();
    modes.ChangePluginVersionMode();
  }
  if (showLoadedData) showLoadedData();
}

// Refuses to load while an addon is being installed, a plugin operation is pending or offline data
// is being prepared. Otherwise it asks for the folder and passes its absolute form to
// LoadOfflineDataFrom.
void OfflinePanel::LoadOfflineFolder() {
  // The load replaces the records a run works on.
  if (engine.queue.runKind != ZRunKind::kNone || model.installing || model.itemBeingInstalled.load() != nullptr) {
    ShowInformationOk(ZString("Please wait until the current addon installation is finished."));
    return;
  }
  if (engine.queue.offlineDataRun != 0 || formats.IsPackageOperationPending()) {
    ShowInformationOk(ZString("Please wait until the current plugin installation or the download of the offline "
                              "installation data is finished."));
    return;
  }
  ZString path = startUp.offlineFolder;
  // The stored folder is proposed only if it holds the installer database; otherwise the dialog
  // gets an empty path. The work is done on a local copy, so the choice made here does not change
  // startUp.offlineFolder.
  if (!ZFile::Exists(JoinPath(path, ZString("ZINSTALLERDATABASE.zbx")))) path = ZString();
  if (!Questions().ChooseFolder(ZString("Select path with offline installation data"), ZString("LoadOfflineFolder"), path)) return;
  LoadOfflineDataFrom(MakeAbsolutePath(path));
}
