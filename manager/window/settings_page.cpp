/*
 * Builds the page of settings controls, fills it from the start-up folders and the saved
 * attributes, and passes what the user changes on to actions and the package engine. The
 * constructor only wires the objects together; Build makes the controls and has to run before
 * SettingsToSave, which reads the boxes. A change arrives as an event, the handler closes a run
 * that has ended, actions decides, and the result is shown in the control again. The switches
 * share the bytes of states_, while formats holds the folders and format choices that are copied
 * to the engine. Runs asked for by the page go through SettingsRunEngine, which keeps their
 * callback until the engine is idle.
 */
#include "manager/window/settings_page.h"

#include <utility>

#include "core/content_ref.h"
#include "core/lock.h"
#include "data/data_item.h"
#include "data/xml_entities.h"
#include "gui/content/name_tables.h"
#include "gui/controls/button.h"
#include "gui/controls/check_box.h"
#include "gui/controls/edit.h"
#include "gui/controls/scroller_container.h"
#include "gui/controls/static_controls.h"
#include "gui/factory/object_layout.h"
#include "manager/actions/labels.h"
#include "manager/actions/tabbed_panel.h"
#include "gui/dialogs/selection_windows.h"
#include "manager/engine/package_engine.h"
#include "manager/engine/startup.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/actions/tabbed_panel.h"
#include "manager/window/manager_window.h"
#include "text/formatter.h"

namespace {

constexpr uint8_t kOneLine = 24;
// The order of the bound states.
enum : int32_t { kVst = 0, kVst3, kAax, kClap, kFactory, kAutoPlugins, kAutoInstaller, kAutoClear, kGpu };

// A row's panel of switches: its help goes into the help of the panel that holds it.
void GatherHelpInto(ZControl* row) {
  row->help.helpGroup = true;
  row->help.collectsHelp = true;
}

ZContentRef Text(const ZString& text) {
  ZContentRef content;
  ZContentRef::FromText(content, text, kOneLine);
  return content;
}

// A help text with a folder in it: the folder shows as it is, also where the help is
// drawn in capitals.
ZString Fill(const char* pattern, const ZString& value) {
  // The folder is escaped first and marked second, so that the marks themselves are not escaped.
  // The result takes the place of {0} in a pattern that carries markup of its own.
  return ZFormatter(pattern).ArgString(MarkLabelData(EscapeMarkup(value))).Result();
}

}  // namespace

// The label of a row in the panel's two-column grid, as wide as every other label of
// the page.
void SettingsPage::AddRowLabel(ZPanel* panel, const ZString& caption, ZControl* control) {
  AddCaptionLabel(panel, Text(caption), control, labelGroup);
}

// Members are built in the order the header declares them, not in the order of this list. So run
// has to stay declared before formats, formats before actions, and folderComparison and runEngine
// before the overrides that take their addresses. Destruction goes the other way round, which
// removes each override before the object it points to. No control exists yet: the field and box
// pointers stay null until Build.
SettingsPage::SettingsPage(ZManagerModel& owner, ZPackageEngine& packageEngine, ZManagerStartUp& start,
                           ZPanel* pagePanel)
    : model(owner),
      engine(packageEngine),
      startUp(start),
      page(pagePanel),
      formats(owner, run),
      actions(owner, formats, packageEngine),
      folderComparison(packageEngine),
      comparisonOverride(g_pluginFolderComparisonSlot, &folderComparison),
      runEngine(packageEngine),
      runEngineOverride(g_packageRunEngineSlot, &runEngine) {
  // The current folder and the last accepted one start out equal, as no change has been asked for
  // yet.
  formats.vstFolder = formats.lastAcceptedVstFolder = start.vstFolder;
  formats.vst3CustomFolder = start.vst3CustomFolder;
  formats.clapCustomFolder = start.clapCustomFolder;
  // The callback captures this; formats is a member of the page, so the callback held there does
  // not outlive it.
  formats.showFolder = [this](const ZString& formatName, const ZString& folder) { ShowFolder(formatName, folder); };
}

SettingsPage::~SettingsPage() = default;

// The lock is held until the value has been read, because FindAttribute returns a pointer into the
// shared document. A missing attribute gives the fallback, a present one counts as on when it is
// not zero: "CheckCLAP" absent gives false from Build's fallback, 0 gives false and 1 gives true.
bool SettingsPage::SavedState(const char* key, bool fallback) const {
  ZLockGuard hold(model.stateLock);
  const ZVariant* value = model.packageSettings.FindAttribute(ZHashedKey(key));
  return value != nullptr ? value->AsInt() != 0 : fallback;
}

ZPathSelector* SettingsPage::AddFolderField(const ZString& caption, const ZString& help, const ZString& defaultHelp,
                                            void (SettingsPage::*onDefault)(ZEventArgs32*)) {
  // The change event of the field is not connected here: Build does that after it has put in the
  // first text. Only the "Default" button is connected, to the handler the caller names.
  auto* field = new ZPathSelector(settingsPanel, ZString(), ZString());
  AddRowLabel(settingsPanel, caption, field);
  // Read-only stops typing; Build and ShowFolder still set the text from code.
  field->edit->SetReadOnly(true);
  ZContentRef browse;
  ZContentRef::FromTextAndIcon(browse, "Browse", StdIconNames().Find(ZString("search")), kOneLine);
  field->selectButton->SetContent(browse);
  field->selectButton->minClientSize.x = 80;
  field->SetHelp(help);
  auto* reset = new ZButton(field, ZString("Default"), Text(ZString("Default")));
  reset->layoutRatio.x = 0;
  reset->SetHelp(defaultHelp);
  (new ZSideLayout(field, ZSideLayout::kRight))->AddControlAndResetPlacement(reset);
  reset->buttonClickEvent.Connect(this, onDefault);
  return field;
}

ZCheckBox* SettingsPage::AddSwitch(ZPanel* panel, const char* name, const char* caption, const ZString& help) {
  // The names stand in the order of the enum at the top, since the index found here picks the byte
  // in states_. "CLAP" is found at index 3, which is kClap, so its box is bound to states_[3]. A
  // new switch needs a name here, an enum value in the same place, a larger loop bound and a
  // larger states_.
  static const char* const kNames[] = {"VST", "VST3", "AAX", "CLAP", "QNVInstr", "AutoPkgUpdate",
                                       "AutoSelfUpdate", "AutoClearPkgs", "GPU"};
  // A name that is not in the table keeps slot 0, the byte of the VST switch, so the name passed
  // in has to match an entry exactly.
  int32_t slot = 0;
  for (int32_t i = 0; i < 9; ++i)
    if (ZString(kNames[i]) == ZString(name)) slot = i;
  // The box is bound to its byte, which is how OnFormatBox, OnFactoryBox and OnGpuBox can read the
  // new state from states_ without asking the box.
  auto* box = new ZCheckBox(panel, ZString(name), Text(ZString(caption)), ZBoolSource::Bind(&states_[slot]));
  box->layoutRatio.x = 0;
  box->SetHelp(help);
  (new ZSideLayout(panel, ZSideLayout::kTop))->AddControlAndResetPlacement(box);
  return box;
}

// The order matters: controls are made first, folder texts are set before their handlers are
// connected, and the saved states come last, when every box exists. The engine gets its first
// format and factory choices at the end, from the same values the boxes show.
void SettingsPage::Build() {
  const ZString appName = model.runContext.applicationName;
  scroller = new ZScrollerContainer(page, ZString("SettingsScroller"), ZScrollerContainer::kVertical, 3);
  // Nothing on the page uses the wheel itself: it scrolls the page wherever it turns.
  scroller->wheelWithoutModifier = true;
  page->SetClientControl(scroller);
  settingsPanel = new ZPanel(scroller->Panel(), ZString("PluginSettingsPanel"), true);
  settingsPanel->SetCaption(ZString("Plugin settings"), 2);
  settingsPanel->layoutBorder.y = 10;
  // The caption's help lists the help of the panel's rows, the switches' included.
  settingsPanel->help.collectsHelp = true;
  (new ZSideLayout(scroller->Panel(), ZSideLayout::kTop))->AddControlAndResetPlacement(settingsPanel);

  // ---- folders
  const ZString standardVst = actions.StandardVstFolder();
  const ZString defaultVst3 = formats.DefaultVst3Folder();
  const ZString defaultClap = formats.ResolveClapFolder();
  // The folders shown for VST3 and CLAP are kept apart from the custom folders taken from the
  // start-up: the fields show the former, the engine's selection is given the latter in
  // ShowFolder.
  formats.shownVst3Folder = actions.ShownVst3Folder();
  formats.shownClapFolder = actions.ShownClapFolder();
  vstField = AddFolderField(
      ZString("VST plugins directory (64bit)"),
      ZString("<name>VST plugins directory (64bit)</name> specifies the folder where the 64-bit VST plugins are "
              "installed. If you specify an invalid folder, the VST plugins will not be available. When you change it "
              "with VST plugins installed, they are moved to the new folder, after asking.<p>If in doubt, click "
              "<name>Default</name>."),
      Fill("<name>Default</name> sets the VST plugins directory back to the standard folder, {0}.", standardVst),
      &SettingsPage::OnVstDefault);
  vst3Field = AddFolderField(
      ZString("VST3 plugins directory"),
      Fill("<name>VST3 plugins directory</name> specifies the folder where the VST3 plugins are installed. When you "
           "change it with VST3 plugins installed, they are moved to the new folder, after asking, after which you "
           "need to rescan the plugins in your host.<p>Some hosts only scan the standard VST3 folders, so keep the "
           "default one, {0}, unless your host lets you add another folder.",
           defaultVst3),
      Fill("<name>Default</name> sets the VST3 plugins directory back to the standard folder, {0}.", defaultVst3),
      &SettingsPage::OnVst3Default);
  clapField = AddFolderField(
      ZString("CLAP plugins directory"),
      Fill("<name>CLAP plugins directory</name> specifies the folder where the CLAP plugins are installed. When you "
           "change it with CLAP plugins installed, they are moved to the new folder, after asking, after which you "
           "need to rescan the plugins in your host.<p>Some hosts only scan the standard CLAP folders, so keep the "
           "default one, {0}, unless your host lets you add another folder.",
           defaultClap),
      Fill("<name>Default</name> sets the CLAP plugins directory back to the standard folder, {0}.", defaultClap),
      &SettingsPage::OnClapDefault);
  // The texts go in before the change events are connected below, so filling the fields cannot be
  // taken for a folder change by the user.
  vstField->edit->SetText(formats.vstFolder);
  vst3Field->edit->SetText(formats.shownVst3Folder);
  clapField->edit->SetText(formats.shownClapFolder);
  vstField->changeEvent.Connect(this, &SettingsPage::OnVstFolder);
  vst3Field->changeEvent.Connect(this, &SettingsPage::OnVst3Folder);
  clapField->changeEvent.Connect(this, &SettingsPage::OnClapFolder);

  // ---- formats
  const ZDataItem& definition = model.installationDefinition;
  // The host lists come from the installation definition. A missing key gives an empty text, and
  // the help then shows nothing after "is supported by:".
  auto hosts = [&](const char* key) { return definition.GetAttributeText(ZHashedKey(key), ZString()); };
  // Shared by the VST, VST3 and CLAP helps. The AAX help holds the same sentence inside its own
  // literal, so a new wording has to go into both places.
  const ZString closing("<p>With plugins installed, changing it adds or removes this format of all of them, after "
                        "asking.");
  auto* formatPanel = new ZPanel(settingsPanel, ZString("Formats"), false);
  AddRowLabel(settingsPanel, ZString("Audio plugins installation type"), formatPanel);
  GatherHelpInto(formatPanel);
  formatBoxes[kVst] = AddSwitch(formatPanel, "VST", "VST",
                                ZString("<name>VST</name> installs the VST versions of the plugins. You can disable "
                                        "this if you do not need VST plugins.<p>VST is supported by: ")
                                    .Append(hosts("hostsVST"))
                                    .Append(closing));
  formatBoxes[kVst3] = AddSwitch(formatPanel, "VST3", "VST3",
                                 ZString("<name>VST3</name> installs the VST3 versions of the plugins. You can disable "
                                         "this if you do not need VST3 plugins.<p>VST3 is supported by: ")
                                     .Append(hosts("hostsVST3"))
                                     .Append(closing));
  formatBoxes[kAax] = AddSwitch(
      formatPanel, "AAX", "AAX",
      ZString("<name>AAX</name> installs the AAX versions of the plugins. You can disable this if you do not need AAX "
              "plugins.<p>AAX is supported by Pro Tools.<p>On Windows on ARM, the plugins are native ARM64 from "
              "version 18.00, except AAX: the AAX plugins are x64, which Pro Tools runs emulated.<p>With plugins "
              "installed, changing it adds or removes this format of all of them, after asking."));
  formatBoxes[kClap] = AddSwitch(
      formatPanel, "CLAP", "CLAP",
      ZString("<name>CLAP</name> installs the CLAP versions of the plugins. It is off by default, so check it if you "
              "want to use them.<p>CLAP is supported by: ")
          .Append(hosts("hostsCLAP"))
          .Append("<p>CLAP plugins require version 18.00 or newer. With an older <reference>Version mode</reference>, "
                  "it cannot be checked, the CLAP plugins are not installed, and those installed are removed.")
          .Append(closing));
  // Covers VST, VST3 and AAX; CLAP stays 0 from the initializer of states_. These match the
  // fallbacks used for the saved states below, and ShowFormats sets the boxes from those at the
  // end.
  for (int32_t i = kVst; i <= kAax; ++i) states_[i] = 1;
  // Connecting before the saved states are shown is fine, as SetState fires no change event and so
  // does not start a format change.
  for (ZCheckBox* box : formatBoxes) box->changeEvent.Connect(this, &SettingsPage::OnFormatBox);

  // ---- installation switches
  auto* additional = new ZPanel(settingsPanel, ZString("Additional"), false);
  AddRowLabel(settingsPanel, ZString("Additional installation settings"), additional);
  GatherHelpInto(additional);
  factoryBox = AddSwitch(
      additional, "QNVInstr", "Install Quenvar factory instruments",
      ZString("<name>Install Quenvar factory instruments</name> installs the main set of Quenvar instruments, which "
              "Quenvar and the modular plugins that load it (i.e. Ostrix) use. The free Quenvar Player edition does "
              "not need them.<p>With plugins installed, unchecking it removes the instruments and checking it installs "
              "them, both after asking."));
  autoPluginUpdatesBox = AddSwitch(
      additional, "AutoPkgUpdate", "Auto plugin updates",
      ZString("<name>Auto plugin updates</name> applies only to the <value>Latest</value> and <value>Latest + "
              "beta</value> version modes. It has no effect when a specific plugin version is selected. If enabled, "
              "updates are installed automatically without asking you. If disabled, you are asked whether to proceed "
              "with each update."));
  autoInstallerUpdatesBox = AddSwitch(
      additional, "AutoSelfUpdate", "Auto installer updates",
      ZString("<name>Auto installer updates</name> updates ")
          .Append(appName)
          .Append(" itself automatically, without asking you.<p>If disabled, you can choose whether to update ")
          .Append(appName)
          .Append(" to the newest version or not. It is strongly recommended to keep this option enabled, as the "
                  "updates bring all essential bug fixes and security updates to ")
          .Append(appName)
          .Append("."));
  autoClearBox = AddSwitch(
      additional, "AutoClearPkgs", "Auto clear packages",
      ZString("<name>Auto clear packages</name> makes ")
          .Append(appName)
          .Append(" automatically delete installation packages that are no longer used, such as packages of older or "
                  "other versions.<p>Disabling it is useful if you want to compare the behaviour of an older plugin "
                  "version with the current one and don't want to download all the packages again on each version "
                  "change. Otherwise it is recommended to keep this option enabled, which can save a lot of disc "
                  "space."));
  // The three automatic switches get no handler here: nothing has to happen at the click, and
  // SettingsToSave reads their boxes.
  factoryBox->changeEvent.Connect(this, &SettingsPage::OnFactoryBox);

  // ---- the application switch, read at once
  auto* application = new ZPanel(settingsPanel, ZString("Application"), false);
  AddRowLabel(settingsPanel, ZString("Application settings"), application);
  GatherHelpInto(application);
  gpuBox = AddSwitch(
      application, "GPU", "GPU acceleration",
      ZString("<name>GPU acceleration</name> lets ")
          .Append(appName)
          .Append(" draw its window using the graphics card. Disable it if the window is not drawn properly or the "
                  "application crashes, which can happen with outdated graphics drivers. It affects only ")
          .Append(appName)
          .Append(", not the plugins. Changing it requires a restart, so it cannot be changed while an installation "
                  "is in progress."));
  // This state comes from actions, not from SavedState, and SettingsToSave does not carry it. It
  // is written straight into the bound byte before the handler is connected.
  states_[kGpu] = actions.StoredGpuEnabled() ? 1 : 0;
  gpuBox->changeEvent.Connect(this, &SettingsPage::OnGpuBox);

  // ---- the clears
  auto* buttons = new ZSideLayout(settingsPanel, ZSideLayout::kTop);
  clearPluginPackagesButton = new ZButton(settingsPanel, ZString("ClearPluginPackages"),
                                          Text(ZString("Clear plugin packages")));
  clearPluginPackagesButton->layoutRatio.x = 0;
  clearPluginPackagesButton->minClientSize.y = 24;
  clearPluginPackagesButton->layoutBorder.y = 8;
  clearPluginPackagesButton->SetHelp(ZString(
      "<name>Clear plugin packages</name> button deletes ALL plugin installation package files (the package cache). "
      "While it is generally not recommended, as the installer keeps this cache as small as possible, it can be "
      "helpful if you have very limited disk space. Use it after completing the plugin or instrument installation, "
      "when no further installations or updates are expected. Clearing the cache can free up to 700MB of disk space, "
      "but future plugin installations will need to download the necessary packages again."));
  clearPluginPackagesButton->buttonClickEvent.Connect(this, &SettingsPage::OnClearPluginPackages);
  buttons->AddControlAndResetPlacement(clearPluginPackagesButton);
  clearAddonPackagesButton = new ZButton(settingsPanel, ZString("ClearAddonPackages"),
                                         Text(ZString("Clear addon packages")));
  clearAddonPackagesButton->layoutRatio.x = 0;
  clearAddonPackagesButton->minClientSize.y = 24;
  clearAddonPackagesButton->layoutBorder = {8, 8};
  clearAddonPackagesButton->SetHelp(ZString(
      "<name>Clear addon packages</name> button deletes ALL addon installation files from your download folder. Once "
      "your addons are installed, you no longer need these files, so this can free up a significant amount of disk "
      "space. However, if you want to install the addons again later, they will need to be downloaded again."));
  clearAddonPackagesButton->buttonClickEvent.Connect(this, &SettingsPage::OnClearAddonPackages);
  buttons->AddControlAndResetPlacement(clearAddonPackagesButton);

  // ---- the saved states, in their order
  formats.checked.vst = SavedState("CheckVST", true);
  formats.checked.vst3 = SavedState("CheckVST3", true);
  formats.checked.aax = SavedState("CheckAAX", true);
  formats.checked.clap = SavedState("CheckCLAP", false);
  ShowFormats();
  // ShowFormats has just given the engine the same value as its current choice, so the last and
  // the current choice start equal. In silent mode the page leaves lastChecked as it found it.
  if (!model.runContext.silentMode) engine.lastChecked = formats.checked;
  factoryBox->SetState(ZBoolSource::Value(SavedState("CheckQNVInstr", true) ? 1 : 0));
  autoPluginUpdatesBox->SetState(ZBoolSource::Value(SavedState("CheckAutoPkgUpdate", true) ? 1 : 0));
  autoInstallerUpdatesBox->SetState(ZBoolSource::Value(SavedState("CheckAutoSelfUpdate", true) ? 1 : 0));
  autoClearBox->SetState(ZBoolSource::Value(SavedState("CheckAutoClearPkgs", true) ? 1 : 0));
  // Set by hand, because SetState above does not lead to OnFactoryBox, which otherwise keeps the
  // engine's value in step.
  engine.factoryInstruments = factoryBox->GetState() != 0;
}

// Besides showing the boxes, this hands the choice to the engine, so it has to follow each change
// of formats.checked or the two drift apart. Boxes not made yet are skipped, the engine still gets
// the value.
void SettingsPage::ShowFormats() {
  // The order has to match formatBoxes, which is indexed by kVst to kClap.
  const bool states[4] = {formats.checked.vst, formats.checked.vst3, formats.checked.aax, formats.checked.clap};
  for (int32_t i = 0; i < 4; ++i)
    if (formatBoxes[i] != nullptr) formatBoxes[i]->SetState(ZBoolSource::Value(states[i] ? 1 : 0));
  engine.checked = formats.checked;
}

// Needs Build to have run, since the boxes are read without a null check. Of the folders only the
// VST one is put in; the VST3 and CLAP folders are not part of this result.
ZManagerWindowSettings SettingsPage::SettingsToSave() const {
  ZManagerWindowSettings s;
  {
    // The block keeps the lock just for the values read from the shared document; the boxes and
    // formats belong to the page and are read after it is released.
    ZLockGuard hold(model.stateLock);
    const ZDataItem& stored = model.packageSettings;
    s.installedVersion = stored.GetAttributeText(ZHashedKey("InstalledVersion"), ZString());
    s.pluginVersionMode = stored.GetAttributeText(ZHashedKey("TorvanePluginVersion"), ZString());
    // Without a stored value the PC entry is 1 and the Mac entry 0.
    s.checkOffInstallerPc = stored.GetAttributeInt(ZHashedKey("CheckOffInstallerPC"), 1);
    s.checkOffInstallerMac = stored.GetAttributeInt(ZHashedKey("CheckOffInstallerMac"), 0);
  }
  s.checked = formats.checked;
  s.checkQnvInstr = factoryBox->GetState() != 0 ? 1 : 0;
  s.checkAutoPkgUpdate = autoPluginUpdatesBox->GetState() != 0 ? 1 : 0;
  s.checkAutoSelfUpdate = autoInstallerUpdatesBox->GetState() != 0 ? 1 : 0;
  s.checkAutoClearPkgs = autoClearBox->GetState() != 0 ? 1 : 0;
  s.vst64PluginsPath = formats.vstFolder;
  return s;
}

// Called by formats through showFolder. Whichever format is named, all three folders go to the
// engine's selection, so it stays complete. Before Build the fields are null and only the
// selection is updated.
void SettingsPage::ShowFolder(const ZString& formatName, const ZString& folder) {
  // A name other than "VST" and "VST3" means the CLAP field.
  ZPathSelector* field = formatName == ZString("VST") ? vstField : formatName == ZString("VST3") ? vst3Field : clapField;
  // A field that already shows the folder is left alone, so a call made while its own change is
  // being handled does not set the same text again.
  if (field != nullptr && field->edit->Text() != folder) field->edit->SetText(folder);
  engine.selection.vstFolder = formats.vstFolder;
  engine.selection.vst3CustomFolder = formats.vst3CustomFolder;
  engine.selection.clapCustomFolder = formats.clapCustomFolder;
}

void SettingsRunEngine::Start(const ZEngineRequest& request, std::function<void()> finished) {
  // The caller holds the list lock over the marks it made; the lock is recursive.
  ZLockGuard hold(engine_.model.packageListLock);
  // The selection is filled before BeginPackageRun, and under the lock, so that the run begins
  // with the formats of this request. The callback is only stored here; TakeEnded calls it later.
  // There is room for one, so a second Start replaces a callback not yet taken.
  engine_.selection.formats = request.formats;
  engine_.selection.applyFormatChanges = request.applyFormatChanges;
  engine_.BeginPackageRun(request.runKind);
  finished_ = std::move(finished);
}

// Returns false when no callback waits or while the engine's queue still has a run kind. A run
// that was not begun through Start leaves finished_ empty and is therefore not reported.
bool SettingsRunEngine::TakeEnded() {
  if (!finished_ || engine_.queue.runKind != ZRunKind::kNone) return false;
  // The exchange empties finished_ before the callback runs. So the callback is called once, and
  // if it starts a new run, the callback stored by that Start is not wiped out afterwards.
  std::exchange(finished_, nullptr)();
  return true;
}

void SettingsPage::FinishEndedRun() {
  // The page's own record is tested first: without a run in it, TakeEnded is not called and a
  // waiting callback stays where it is. FinishRun follows only after the callback has been run.
  if (run.kind != ZRunKind::kNone && runEngine.TakeEnded()) formats.FinishRun();
}

// ---- handlers ---------------------------------------------------------------------------------

void SettingsPage::OnVstFolder(ZEventArgs24*) {
  // Each handler begins with this call. The end of a run does not call the page, so without it the
  // new change would meet the record of a run that is already over.
  FinishEndedRun();
  // The field shows the new folder by now. If formats settles on another one, it can put that back
  // through showFolder.
  actions.OnVstFolderChange(vstField->edit->Text());
}
void SettingsPage::OnVst3Folder(ZEventArgs24*) {
  FinishEndedRun();
  actions.OnVst3FolderChange(vst3Field->edit->Text());
}
void SettingsPage::OnClapFolder(ZEventArgs24*) {
  FinishEndedRun();
  actions.OnClapFolderChange(clapField->edit->Text());
}
void SettingsPage::OnVstDefault(ZEventArgs32*) {
  FinishEndedRun();
  // No folder is passed: actions chooses the standard one itself, and the field's text plays no
  // part.
  actions.OnVstFolderDefault();
}
void SettingsPage::OnVst3Default(ZEventArgs32*) {
  FinishEndedRun();
  actions.OnVst3FolderDefault();
}
void SettingsPage::OnClapDefault(ZEventArgs32*) {
  FinishEndedRun();
  actions.OnClapFolderDefault();
}

// The sender tells which box was clicked; one that is not a format box changes nothing. Unchecking
// AAX, for example, matches i = 2: states_[2] is 0, checked.aax becomes false, and actions is
// called with format 2.
void SettingsPage::OnFormatBox(ZEventArgs24* args) {
  FinishEndedRun();
  for (int32_t i = 0; i < 4; ++i) {
    if (formatBoxes[i] != args->sender) continue;
    formats.checked.vst = states_[kVst] != 0;
    formats.checked.vst3 = states_[kVst3] != 0;
    formats.checked.aax = states_[kAax] != 0;
    formats.checked.clap = states_[kClap] != 0;
    // The cast relies on ZPluginFormat having the order of formatBoxes. The new choice is already
    // in formats.checked when actions runs.
    actions.OnPluginFormatChange(static_cast<ZPluginFormat>(i));
    // Shows what formats.checked holds after the action, not what was clicked. If actions has set
    // aax back to true, the AAX box is checked again and the engine gets true.
    ShowFormats();
  }
}

void SettingsPage::OnFactoryBox(ZEventArgs24*) {
  FinishEndedRun();
  // The return value is the state to show, which may differ from the one asked for. Unchecking
  // passes false; if true comes back, the box is checked again and the engine keeps the
  // instruments.
  const bool shown = actions.OnQuenvarFactoryInstrumentsChange(states_[kFactory] != 0);
  factoryBox->SetState(ZBoolSource::Value(shown ? 1 : 0));
  engine.factoryInstruments = shown;
}

void SettingsPage::OnGpuBox(ZEventArgs24*) {
  FinishEndedRun();
  // Works as for the factory switch, but nothing goes to the engine: the setting concerns the
  // program's window, not the packages.
  const bool shown = actions.OnGpuAccelerationChange(states_[kGpu] != 0);
  gpuBox->SetState(ZBoolSource::Value(shown ? 1 : 0));
}

void SettingsPage::OnClearPluginPackages(ZEventArgs32*) {
  // Closing an ended run matters here too, so that actions does not take it for one still in
  // progress when the packages are to be deleted.
  FinishEndedRun();
  actions.OnClearPluginPackages();
}

void SettingsPage::OnClearAddonPackages(ZEventArgs32*) {
  FinishEndedRun();
  // The page keeps no state about downloaded files, so nothing has to be shown again afterwards.
  actions.OnClearAddonPackages();
}
