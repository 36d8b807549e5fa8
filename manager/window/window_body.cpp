// The window's frame: the caption's header buttons, the two nested containers, the
// tab set with its three pages, the Close button and the status strip's panel; and
// the pages handed what they need.
#include <memory>

#include "core/content_ref.h"
#include "core/lock.h"
#include "gui/content/name_tables.h"
#include "gui/controls/button.h"
#include "gui/controls/scroller_container.h"
#include "gui/controls/static_controls.h"
#include "gui/controls/tab_set.h"
#include "gui/factory/object_layout.h"
#include "gui/window/header_button.h"
#include "gui/window/style.h"
#include "manager/actions/tabbed_panel.h"
#include "manager/helpers/run_context.h"
#include "manager/engine/package_engine.h"
#include "manager/packages/addon_row.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/pack_installer.h"
#include "manager/packages/plugin_formats.h"
#include "manager/packages/version_mode.h"
#include "manager/window/addons_page.h"
#include "manager/window/event_handlers_p.h"
#include "manager/window/manager_window.h"
#include "manager/window/manager_window_p.h"
#include "manager/window/offline_panel.h"
#include "manager/window/plugin_operations.h"
#include "manager/window/plugins_page.h"
#include "manager/window/settings_page.h"
#include "text/formatter.h"

namespace {

constexpr uint8_t kTextOneLine = 24;

ZContentRef TextContent(const ZString& text, uint8_t alignment = kTextOneLine) {
  ZContentRef content;
  ZContentRef::FromText(content, text, alignment);
  return content;
}

ZContentRef IconContent(const char* name) {
  ZContentRef content;
  ZContentRef::FromIcon(content, StdIconNames().Find(ZString(name)), 0);
  return content;
}

ZHeaderButton* NewHeaderButton(const char* name, const ZContentRef& content, const char* help, uint8_t order,
                               std::function<void()> click) {
  auto* button = new ZHeaderButton();
  button->name = ZString(name);
  button->icon = content;
  button->help = ZString(help);
  // The caption sorts its buttons by this byte, keeping equal ones in adding order.
  button->kind = order;
  button->onClick = std::move(click);
  // The title bar's own buttons are reached by Tab as the window's other controls are.
  button->moreFlags |= ZHeaderButton::kFocusStop;
  return button;
}

}  // namespace

ManagerTabPages* ManagerWindow::Pages() const {
  return tabs_ != nullptr ? tabs_->Pages() : nullptr;
}

void ManagerWindow::BuildControls() {
  BuildTopBar();
  BuildTabs();
  BuildPluginPage();
  BuildAddonsPage();
  // The addons page (Pages()->addonsPage), the status strip (statusPanel_) and the
  // settings page (Pages()->settingsPage) are filled here, in this order.
  BuildSettingsPage();
  BuildOfflinePanel();
  UpdateOfflineModeControls();
}

void ManagerWindow::BuildPluginPage() {
  ManagerTabPages* pages = Pages();
  if (pages == nullptr || pages->pluginPage == nullptr) return;
  plugins_ = std::make_unique<PluginsPage>(runContext_, *model_, *engine_, startUp_, *formats_, *modes_,
                                           pages->pluginPage);
  plugins_->Build();
  // During a run the operations wait; offline the version mode stays off.
  formats_->enableControls = [this](bool enable) {
    plugins_->EnableOperations(enable);
    UpdateOfflineModeControls();
  };
}

namespace {

// Whether the records are the released plug-ins of the definition, in its order, each
// on its own item (a replaced definition leaves none of them).
bool RecordsMatchDefinition(ZManagerModel& model) {
  int32_t index = 0;
  for (ZDataItem* category = model.installationDefinition.FirstSubItem(); category != nullptr;
       category = category->Next()) {
    if (!category->Name().EqualsNoCase(ZString("category"))) continue;
    for (ZDataItem* item = category->FirstSubItem(); item != nullptr; item = item->Next()) {
      if (!item->Name().EqualsNoCase(ZString("item"))) continue;
      if (item->GetAttributeInt(ZHashedKey("released"), 1) == 0) continue;
      if (index >= model.pluginRecords.Count() || model.pluginRecords[index]->definition != item) return false;
      ++index;
    }
  }
  return index == model.pluginRecords.Count();
}

}  // namespace

void ManagerWindow::ShowLoadedData() {
  ManagerTabPages* pages = Pages();
  if (pages == nullptr || pages->pluginPage == nullptr || !plugins_) return;
  if (!RecordsMatchDefinition(*model_)) {
    ZPanel* page = pages->pluginPage;
    // The page as a start from these data builds it: its controls and the records
    // its tiles show go, and are made again from the definition and the plug-in states.
    plugins_.reset();
    operations_->ConnectButtons(nullptr);
    page->SetClientControl(nullptr);
    page->DeleteLayouts();
    const std::vector<ZControl*> children(page->Children().begin(), page->Children().end());
    for (ZControl* child : children) ZControl::Destroy(child);
    {
      ZLockGuard hold(model_->packageListLock);
      model_->pluginRecords.DeleteAll();
      BuildPluginPage();
    }
    operations_->ConnectButtons(plugins_.get());
    UpdateOfflineModeControls();
    page->MeasureChanged();
  }
  // With nothing installed the version text is what the loaded data offer, as after a
  // run that leaves nothing installed: a major version kept from a start without data
  // says nothing about them.
  bool anyInstalled = false;
  for (const ZPluginRecord* record : model_->pluginRecords) anyInstalled = anyInstalled || record->installed;
  if (!anyInstalled) {
    ZLockGuard hold(runContext_.status.lock);
    engine_->installedVersion.Clear();
  }
  ShowStartVersion();
  // The page's new parts change the window's minimal size.
  frame_->placement.minimalSizeValid = false;
  frame_->RelayoutWindow();
}

void ManagerWindow::BuildAddonsPage() {
  ManagerTabPages* pages = Pages();
  if (pages == nullptr || pages->addonsPage == nullptr) return;
  addons_ = std::make_unique<AddonsPage>(*model_, *engine_, pages->addonsPage);
  addons_->Build();
}

void ManagerWindow::BuildSettingsPage() {
  ManagerTabPages* pages = Pages();
  if (pages == nullptr || pages->settingsPage == nullptr) return;
  settings_ = std::make_unique<SettingsPage>(*model_, *engine_, startUp_, pages->settingsPage);
  settings_->actions.closeWindow = [this] {
    if (!QueryClose()) return false;
    Close();
    return true;
  };
  settings_->actions.updateOfflineModeControls = [this] { UpdateOfflineModeControls(); };
  // The last format unchecked: "Uninstall all" without its own question.
  settings_->actions.uninstallAll = [this] { operations_->UninstallAll(false); };
  settings_->Build();
}

void ManagerWindow::BuildOfflinePanel() {
  if (!settings_ || settings_->scroller == nullptr) return;
  offline_->labelGroup = &settings_->labelGroup;
  offline_->Build(settings_->scroller->Panel());
}

std::optional<ZManagerWindowSettings> ManagerWindow::SettingsToSave() {
  if (!settings_) return std::nullopt;
  ZManagerWindowSettings s = settings_->SettingsToSave();
  // What other parts of the window hold now, not what the file held at start: the
  // kernel version the engine installed, the chosen version mode, the offline boxes.
  {
    ZLockGuard hold(model_->runContext.status.lock);
    if (!engine_->installedVersion.IsEmpty()) s.installedVersion = engine_->installedVersion;
  }
  if (modes_ && modes_->list.Count() > 0) s.pluginVersionMode = modes_->StoredModeText();
  if (offline_) {
    s.checkOffInstallerPc = offline_->OfflineInstallerIncluded(false) ? 1 : 0;
    s.checkOffInstallerMac = offline_->OfflineInstallerIncluded(true) ? 1 : 0;
  }
  return s;
}

void ManagerWindow::SelectPage(int32_t index) {
  if (tabs_ != nullptr) tabs_->TabSet()->SetSelection(ZIntSource::Value(index), false);
}

void ManagerWindow::FinishAddonsPage() {
  if (!addons_) return;
  addons_->ApplyAddonFilter();
  // The drum factory path as the addon panel keeps it; the panel replaces it when it changes.
  addons_->actions.rabbeckFactoryPath = ReadRabbeckConfig();
  engine_->showAddonsPage = [this] { SelectPage(1); };
  // A plug-in that starts the manager sends its user to the addons.
  if (runContext_.launchedFromPlugin) SelectPage(1);
  engine_->ProcessAddonsInstallFile();
}

void ManagerWindow::BuildSimpleViewPanel(bool visible) {
  simpleViewPanel_ = new ZPanel(viewHost_, ZString("SimpleView"), false);
  (new ZSideLayout(viewHost_, ZSideLayout::kTop))->AddControlAndResetPlacement(simpleViewPanel_);
  auto* stack = new ZObjectLayout(simpleViewPanel_, ZObjectLayout::kVertical);
  const char* const buttons[][2] = {{"Install QNV", "1. Install Quenvar player"},
                                    {"Install3rdPartyAddons", "2. Install manually/3rd party addons from your computer"}};
  for (const auto& [id, caption] : buttons) {
    auto* button = new ZButton(simpleViewPanel_, ZString(id), TextContent(ZString(caption)));
    button->fontIndex = 6;  // large3
    button->minClientSize.y = 200;
    button->layoutRatio.y = 100;
    // The addons page is built after this panel; a click finds it.
    handlers_->Connect(button->buttonClickEvent, [this](ZEventArgs32*) {
      if (addons_) addons_->handlers.OnInstallAddonFiles();
    });
    stack->AddControlAndResetPlacement(button);
  }
  simpleViewPanel_->SetVisible(visible);
}

void ManagerWindow::BuildTopBar() {
  scaleDownButton_ = NewHeaderButton(
      "ScaleDown", IconContent("zoomout"),
      "<name><img icon=zoomout> Scale down</name> button makes the whole window smaller.", 0,
      [this] { OnScaleDown(); });
  frame_->AddHeaderButton(scaleDownButton_);
  scaleUpButton_ = NewHeaderButton(
      "ScaleUp", IconContent("zoomin"),
      "<name><img icon=zoomin> Scale up</name> button makes the whole window larger.", 0, [this] { OnScaleUp(); });
  frame_->AddHeaderButton(scaleUpButton_);
  frame_->AddHeaderButton(NewHeaderButton(
      "Tour", TextContent(ZString("Tour")),
      "<name>Tour</name> button walks you through the main parts of the window, one at a time.", 20,
      [this] { frame_->StartTour(); }));
  rootContainer_ = new ZPanel(frame_, ZString("RootContainer"), false);
  frame_->SetClientControl(rootContainer_);
  viewHost_ = new ZPanel(rootContainer_, ZString("ViewHost"), false);
  rootContainer_->SetClientControl(viewHost_);
}

void ManagerWindow::BuildTabs() {
  tabs_ = new ManagerTabbedPanel(viewHost_, ZString("KivernoTabs"));
  viewHost_->SetClientControl(tabs_);
  BuildSimpleViewPanel(false);
  ManagerTabPages* pages = tabs_->Pages();
  pages->pluginPage = tabs_->AddPage(ZString("Plugins"), ZString("Plugin installation"));
  pages->addonsPage = tabs_->AddPage(ZString("Quenvar & Rabbeck Addons"), ZString("QNVRabbeckInstallation"));
  pages->settingsPage = tabs_->AddPage(ZString("Settings"), ZString("Settings"));

  closeButton_ = new ZButton(frame_, ZString("Close"), TextContent(ZString("Close")));
  closeButton_->minClientSize.y = 18;
  closeButton_->layoutBorder.y = 8;
  ZString help;
  const ZString name(runContext_.applicationName);
  AssignFromFormatter(help, ZFormatter("<name>Close</name> button closes {0} and stops any download and "
                                       "installation in progress. Addon downloads resume automatically the next "
                                       "time you run {1}.")
                                .ArgString(name)
                                .ArgString(name));
  closeButton_->SetHelp(help);
  (new ZSideLayout(frame_, ZSideLayout::kBottom))->AddControlAndResetPlacement(closeButton_);
  handlers_->Connect(closeButton_->buttonClickEvent, [this](ZEventArgs32*) { OnCloseClicked(); });

  statusPanel_ = new ZPanel(frame_, ZString(), true);
  (new ZSideLayout(frame_, ZSideLayout::kBottom))->AddControlAndResetPlacement(statusPanel_);
}

// ---- handlers -----------------------------------------------------------------------------------

void ManagerWindow::OnCloseClicked() {
  if (!frame_->QueryClose()) return;
  Close();
}

void ManagerWindow::StopTransfers() {
  // A running transfer or MD5 check stops at its next block, so the worker's end does
  // not wait for it: however the window closes (Close, the window manager, a page).
  {
    ZLockGuard hold = ZLockGuard::AcquireOrThrow(engine_->transfer.lock);
    engine_->transfer.abortRequested = true;
  }
  ZLockGuard hold(runContext_.status.lock);
  runContext_.status.abortRequested = true;
}

void ManagerWindow::OnScaleDown() {
  StepScaleFrom(scaleDownButton_, -0.1);
}

void ManagerWindow::OnScaleUp() {
  constexpr uint8_t kAll = zinput::kCtrl | zinput::kShift | zinput::kAlt;
  if ((frame_->GetKeyModifiers() & kAll) != kAll) {
    StepScaleFrom(scaleUpButton_, 0.1);
    return;
  }
  // At most one such window: the one opened before goes first.
  if (styleWindow_ != nullptr) {
    ZControl* old = styleWindow_;
    styleWindow_ = nullptr;
    old->CloseIfOpen();
    ZControl::Destroy(old);
  }
  if (ZStyle* style = frame_->Style()) styleWindow_ = style->CreateConfigurationWindow(frame_);
  if (styleWindow_ == nullptr) return;
  ZControl* opened = styleWindow_;
  // Closed and deleted by its own hand, it is no longer this window's to delete.
  handlers_->Connect(opened->destroyEvent, [this, opened](ZEventArgs24*) {
    if (styleWindow_ == opened) styleWindow_ = nullptr;
  });
  opened->Show();
}
