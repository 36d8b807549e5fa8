// The tour over the main window: its steps over the three pages and the window's
// frame, the Tour button and F1 help's start, and the automatic start after a first
// start once the window is idle and ready for input.
#include <deque>
#include <memory>

#include "app/questions.h"
#include "core/clock.h"
#include "core/exception.h"
#include "core/label_marks.h"
#include "core/lock.h"
#include "data/data_item.h"
#include "gui/controls/button.h"
#include "gui/controls/check_box.h"
#include "gui/controls/edit.h"
#include "gui/controls/progress_bar.h"
#include "gui/controls/scroller_container.h"
#include "gui/controls/static_controls.h"
#include "gui/controls/tab_set.h"
#include "gui/dialogs/tour.h"
#include "gui/dialogs/selection_windows.h"
#include "gui/window/native_window_system.h"
#include "gui/window/windows.h"
#include "manager/actions/manager_button.h"
#include "manager/actions/tabbed_panel.h"
#include "manager/actions/tile_grid.h"
#include "manager/actions/tour_targets.h"
#include "manager/actions/version_mode_control.h"
#include "manager/engine/package_engine.h"
#include "manager/engine/worker.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/window/addons_page.h"
#include "manager/window/manager_tour.h"
#include "manager/window/offline_panel.h"
#include "manager/window/plugins_page.h"
#include "manager/window/settings_page.h"
#include "manager/window/status_strip.h"
#include "text/formatter.h"

namespace kv::window_internal {

// The tour and the pointers its targets read. The pointers are taken from the
// window when the tour starts and keep stable addresses for the targets.
struct TourParts {
  // Destroyed last if members go in reverse order, after held is already gone, so Delete resets it
  // by hand while the addresses given to its targets still hold.
  std::unique_ptr<ZTour> tour;
  // The revealers receive the addresses of this pointer and of the tab and scroller pointers
  // below, not their values. A TourParts therefore has to stay where it is while its tour exists;
  // moving the unique_ptr that owns it does not move the object.
  ZTabSet* tabSet = nullptr;
  ZTabSetTab* pluginTab = nullptr;
  ZTabSetTab* addonsTab = nullptr;
  ZTabSetTab* settingsTab = nullptr;
  ZScrollerContainer* bundlesScroller = nullptr;
  ZScrollerContainer* settingsScroller = nullptr;
  // A deque because push_back leaves the addresses of earlier elements unchanged. A vector would
  // move its elements when it grows, and the targets already built would read freed memory.
  std::deque<ZControl*> held;

  // Stores the pointer in a slot of its own and returns the slot's address. Nothing is merged: a
  // control held twice gets two slots, and a null control gets a slot holding null.
  ZControl** Hold(ZControl* control) {
    held.push_back(control);
    return &held.back();
  }
};

}  // namespace kv::window_internal

using kv::window_internal::TourParts;

namespace {

// Matches by the page's address. A null result is stored in TourParts like any other, and the
// steps are still given the address of that field.
ZTabSetTab* TabOfPage(ZTabSet* tabSet, ZControl* page) {
  if (tabSet == nullptr || page == nullptr) return nullptr;
  for (int32_t i = 0; i < tabSet->Count(); ++i)
    if (ZTabSetTab* tab = tabSet->TabAt(i); tab != nullptr && tab->page == page) return tab;
  return nullptr;
}

// The search starts at the control itself, so a scroller passed in is its own answer. Otherwise
// the nearest scroller up the parent chain wins, and a null control gives null.
ZScrollerContainer* ScrollerAbove(ZControl* control) {
  for (ZControl* c = control; c != nullptr; c = c->Parent())
    if (auto* scroller = dynamic_cast<ZScrollerContainer*>(c)) return scroller;
  return nullptr;
}

// A step's targets and preparations, added in the order the step lists them.
class StepBuilder {
 public:
  // Holds only a reference and a raw pointer, so a copy of the builder goes on adding to the same
  // step. Neither the parts nor the step is owned here.
  StepBuilder(TourParts& parts, ZTourStep* step) : parts_(parts), step_(step) {}
  StepBuilder& Page(ZTabSetTab** tab) {
    step_->revealers.push_back(std::make_unique<ZTabPageRevealer>(&parts_.tabSet, tab));
    return *this;
  }
  // The scroller brought to the step's first target.
  StepBuilder& ScrollTo(ZScrollerContainer** scroller, ZControl* control) {
    // Uses a slot separate from the one Target makes for the same control, so scrolling to a
    // control does not make it a target; the step has to name it in both calls.
    step_->revealers.push_back(std::make_unique<TourTargetScroll>(scroller, parts_.Hold(control)));
    return *this;
  }
  // A control (opened first when it is collapsed).
  StepBuilder& Target(ZControl* control) {
    // The control is not checked for null here, which lets AddSteps chain its calls without
    // branching when a page or panel is absent.
    step_->targets.push_back(std::make_unique<ZCollapsedRevealer>(parts_.Hold(control)));
    return *this;
  }
  template <class T>
  StepBuilder& Targets(const std::vector<T*>& controls) {
    // An empty vector adds nothing, which is how a step does without the check boxes of an absent
    // page.
    for (T* c : controls) Target(c);
    return *this;
  }
  StepBuilder& HeaderButton(const char* name) {
    // Found by its id rather than through a held pointer, since ManagerTourTargets carries no
    // pointers to the header buttons.
    step_->targets.push_back(std::make_unique<TourTargetById>(ZString(name)));
    return *this;
  }

 private:
  TourParts& parts_;
  ZTourStep* step_;
};

}  // namespace

// The run context and the model are kept by reference, so both must outlive this object. No parts
// exist until Start builds them, and until then Current returns null.
ManagerTour::ManagerTour(ZRunContext& run, ZManagerModel& model, ZControl* frame)
    : run_(run), model_(model), frame_(frame) {}

ManagerTour::~ManagerTour() {
  // Ending the tour touches the window's controls, so this object has to be destroyed before they
  // are.
  Delete();
}

void ManagerTour::Start(const ManagerTourTargets& targets) {
  // Cleared before any check, so a start by hand also cancels the waiting automatic tour, even if
  // CanShow then refuses.
  pending = false;
  // The previous tour is ended before CanShow is asked, so a refused start still leaves no tour
  // behind.
  Delete();
  if (!CanShow(targets)) return;
  try {
    // Assigned to the member first because AddSteps works through parts_ and expects the tour in
    // it to exist already.
    parts_ = std::make_unique<TourParts>();
    parts_->tour = std::make_unique<ZTour>(frame_);
    AddSteps(targets);
    {
      // Written once the steps are built and before the first one is shown. An exception in
      // AddSteps leaves the attribute as it was, while one from the tour's own Start leaves it at
      // 1, and CheckPending then starts no automatic tour. The lock covers just this write and is
      // released before the tour starts.
      ZLockGuard hold(model_.stateLock);
      model_.packageSettings.SetAttribute(ZHashedKey("TourVersion"), ZVariant(int32_t(1)));
    }
    parts_->tour->Start(0);
  } catch (const ZException& e) {
    // Drops the partly built tour before the message opens, so Current gives null while the box is
    // up. Exceptions of other types are not caught here.
    Delete();
    ShowErrorMessage(MarkLabelText(e.message));
  }
}

bool ManagerTour::CanShow(const ManagerTourTargets& targets) const {
  // AddSteps uses the tabs and their pages without checking them, so this test has to come first.
  // The other targets may be null.
  return !run_.silentMode && targets.tabs != nullptr && targets.tabs->Pages() != nullptr;
}

void ManagerTour::Delete() {
  // Makes a repeated call, or one before the first Start, do nothing.
  if (!parts_) return;
  // The tour puts back what it revealed while the window's controls still stand.
  std::unique_ptr<TourParts> parts = std::move(parts_);
  // parts_ is already empty at this point, so a call to Current or Delete made during the teardown
  // finds no tour. The slots and pointers live in the local until the function returns, so the
  // targets can still read them while the tour goes.
  parts->tour.reset();
}

ZTour* ManagerTour::Current() const {
  // The pointer stays owned here and is dangling after the next Start or Delete, so callers should
  // ask again rather than keep it.
  return parts_ ? parts_->tour.get() : nullptr;
}

bool ManagerTour::ReadyForTour() const {
  if (frame_ == nullptr) return false;
  // One open owned window is enough to hold the tour back; closed ones that still exist do not
  // count.
  for (ZControl* owned : frame_->OwnedWindows())
    if (owned->isOpen) return false;
  // Without a ZWindows the window system is null too and the next test returns false, so the last
  // line can use windows unchecked.
  ZWindows* windows = ZWindows::Get();
  ZNativeWindowSystemCore* ws = windows != nullptr ? windows->WindowSystem() : nullptr;
  // Not mapped (or minimised): nothing to point at.
  if (ws == nullptr || !ws->HasNativeWindow(frame_) || !frame_->IsNativeWindowVisible() ||
      ws->IsWindowMinimized(frame_))
    return false;
  // A dialog, a popup holding the input, or the pause after a window was hidden.
  if (!frame_->IsInputAllowed() || frame_->FindFocusTarget() != nullptr) return false;
  return !windows->IsInputPaused(ZNowMs());
}

void ManagerTour::CheckPending(bool busy, const ManagerTourTargets& targets) {
  // The usual case on a tick: nothing is waiting, so the clock, the window and the lock are left
  // alone.
  if (!pending) return;
  // An early return here or on busy leaves pending set, so the next tick tries again. The tour
  // waits for a moment when it is due, ready and idle at once.
  if (ZNowMs() < dueMs || !ReadyForTour()) return;
  if (busy) return;
  // From here the automatic start is used up, whether or not the stored version lets the tour run.
  pending = false;
  int32_t version = 0;
  {
    // The lock ends with this block because Start takes the same lock itself to write the
    // attribute.
    ZLockGuard hold(model_.stateLock);
    version = model_.packageSettings.GetAttributeInt(ZHashedKey("TourVersion"), 0);
  }
  // A missing attribute reads as 0 and starts the tour. Start then stores 1, so a later check
  // finds 1 <= 0 false and does nothing.
  if (version <= 0) Start(targets);
}

// Needs parts_ with its tour in place and targets that passed CanShow. The steps are shown in the
// order they are added here.
void ManagerTour::AddSteps(const ManagerTourTargets& targets) {
  TourParts& parts = *parts_;
  ZTour& tour = *parts.tour;
  ManagerTabPages* pages = targets.tabs->Pages();
  PluginsPage* plugins = targets.plugins;
  OfflinePanel* offline = targets.offline;
  StatusStrip* strip = targets.strip;
  // These fields are filled before the tour starts, since the revealers read them through their
  // addresses.
  parts.tabSet = targets.tabs->TabSet();
  parts.pluginTab = TabOfPage(parts.tabSet, pages->pluginPage);
  parts.addonsTab = TabOfPage(parts.tabSet, pages->addonsPage);
  parts.settingsTab = TabOfPage(parts.tabSet, pages->settingsPage);
  // The plug-in page's scroller is found by climbing from the bundles column, while the settings
  // page hands over its own. Either stays null when its page is absent.
  parts.bundlesScroller = plugins ? ScrollerAbove(plugins->bundlesColumn) : nullptr;
  parts.settingsScroller = targets.settings ? targets.settings->scroller : nullptr;
  const ZString name(run_.applicationName);
  auto step = [&](const char* title, const ZString& text) {
    return StepBuilder(parts, tour.AddStep(ZString(title), text));
  };
  // The first control serves as both the scroll goal and the first target; callers chain the
  // remaining targets. The lambda returns a copy of the builder, which still points at the same
  // step.
  auto settingsStep = [&](const char* title, const ZString& text, ZControl* first) {
    return step(title, text).Page(&parts.settingsTab).ScrollTo(&parts.settingsScroller, first).Target(first);
  };

  // The welcome step gets no targets and no revealers, so it points at nothing and asks for no
  // page.
  ZString welcome;
  AssignFromFormatter(welcome, ZFormatter("Welcome to {0}").ArgString(name));
  tour.AddStep(welcome, ZString(name).Append(" installs, updates and uninstalls the plugins and instruments and "
                                             "downloads the Quenvar and Rabbeck addons. This short tour shows its "
                                             "main parts, one at a time. <name>Skip</name> ends it at any time, "
                                             "<name>Tour</name> in the caption starts it again."));
  step("Plugins", ZString("Every plugin and instrument has a tile. A click selects or deselects it for "
                          "installation, and the tile shows whether it is installed. <img icon=www> opens its web "
                          "page."))
      .Page(&parts.pluginTab)
      .Target(plugins ? plugins->tileGrid : nullptr);
  step("Filter & search", ZString("The checkboxes show or hide whole categories of plugins. <name>Search</name> shows "
                                  "only the plugins whose names contain the text, <name>Clear</name> shows all of "
                                  "them again."))
      .Page(&parts.pluginTab)
      .Targets(plugins ? plugins->categoryBoxes : std::vector<ZCheckBox*>())
      .Target(plugins ? plugins->searchEdit : nullptr)
      .Target(plugins ? plugins->clearButton : nullptr);
  step("Selection", ZString("The panel counts the selected plugins and selects many at once: <name>Select all</name>, "
                            "<name>Select none</name> and a button for the plugins of each bundle."))
      .Page(&parts.pluginTab)
      .Target(plugins ? plugins->bundlesPanel : nullptr);
  // The label has no member of its own in the targets, so it is looked up by id below the bundles
  // column, and both the page and the column are checked first.
  ZControl* versionModeLabel = plugins && plugins->bundlesColumn
                                   ? plugins->bundlesColumn->FindControlById(ZString("VersionModeLabel"))
                                   : nullptr;
  ZControl* versionMode = plugins ? plugins->versionModeControl : nullptr;
  // The version mode control is held twice, once as the scroll goal and once as a target; the
  // label is only a target.
  step("Version mode", ZString("<name>Version mode</name> chooses what gets installed: <value>Latest</value>, "
                               "<value>Latest + beta</value>, or a version number, which stays installed until you "
                               "change the mode. Changing it reinstalls all plugins to match. Above it are the "
                               "installed plugin version and the version of this installer."))
      .Page(&parts.pluginTab)
      .ScrollTo(&parts.bundlesScroller, versionMode)
      .Target(versionMode)
      .Target(versionModeLabel);
  step("Install / Change", ZString("<name>Install / Change</name> applies your selection: it installs the selected "
                                   "plugins and uninstalls the installed ones you have deselected, both in one go. "
                                   "<name>Repair installation</name> installs again what is installed, "
                                   "<name>Uninstall all</name> removes everything."))
      .Page(&parts.pluginTab)
      .Target(plugins ? plugins->installChangeButton : nullptr)
      .Target(plugins ? plugins->repairButton : nullptr)
      .Target(plugins ? plugins->uninstallAllButton : nullptr);
  AddonsPage* addons = targets.addons;
  step("Addons", ZString("The Quenvar and Rabbeck addons bring instruments, samples and rhythms. <name>Download & "
                         "Install</name> puts an addon into the download queue, and each one is installed as soon as "
                         "it is downloaded. Click it again to pause or resume. The red tiles are the essentials the "
                         "instruments need."))
      .Page(&parts.addonsTab)
      .Target(addons ? addons->scroller : nullptr);
  step("Filter & install", ZString("The checkboxes show the addons of the plugins you choose. <name>Install all</name> "
                                   "queues all the addons shown, <name>Install manually/3rd party addons</name> "
                                   "installs addon files you already have, also when you drop them onto it, and "
                                   "<name>Uninstall addons</name> lists the installed ones to remove."))
      .Page(&parts.addonsTab)
      .Targets(addons ? addons->filterBoxes : std::vector<ZCheckBox*>())
      .Target(addons ? addons->installAllButton : nullptr)
      .Target(addons ? addons->manualButton : nullptr)
      .Target(addons ? addons->uninstallButton : nullptr);
  SettingsPage* settings = targets.settings;
  // The range constructor copies four pointers, so the 4 must match the length of formatBoxes.
  // With a settings page present the step has five targets: the folder field, then the four boxes.
  settingsStep("Plugin formats",
               ZString("The folder is where the 64-bit VST plugins go. The checkboxes choose the plugin formats to "
                       "install, your host needs only one of them. A change takes effect with the next "
                       "<name>Install / Change</name>."),
               settings ? settings->vstField : nullptr)
      .Targets(settings ? std::vector<ZCheckBox*>(settings->formatBoxes, settings->formatBoxes + 4)
                        : std::vector<ZCheckBox*>());
  settingsStep("Updates",
               ZString("<name>Auto plugin updates</name> installs plugin updates without asking, <name>Auto "
                       "installer updates</name> does the same for this installer. <name>Auto clear packages</name> "
                       "deletes installation packages that are not needed anymore. <name>Install Quenvar factory "
                       "instruments</name> adds the instruments of Quenvar."),
               settings ? settings->autoPluginUpdatesBox : nullptr)
      .Target(settings ? settings->autoInstallerUpdatesBox : nullptr)
      .Target(settings ? settings->autoClearBox : nullptr)
      .Target(settings ? settings->factoryBox : nullptr);
  settingsStep("Application",
               ZString("<name>GPU acceleration</name> draws this window using the graphics card, turn it off if the "
                       "window is not drawn properly. The clear buttons free disk space by deleting the downloaded "
                       "installation files, which then have to be downloaded again when needed."),
               settings ? settings->gpuBox : nullptr)
      .Target(settings ? settings->clearPluginPackagesButton : nullptr)
      .Target(settings ? settings->clearAddonPackagesButton : nullptr);
  // The panel comes from the offline targets, but the tab and scroller come from the settings
  // page, so one can be missing without the other.
  settingsStep("Addon settings",
               ZString("The folders the addons are downloaded to, and where the Rabbeck and Quenvar data go. Some "
                       "addons take dozens of gigabytes, and a fast drive is best for the samples."),
               offline ? offline->addonSettingsPanel : nullptr);
  settingsStep("Offline installation",
               ZString("For a computer without internet: <name>Download offline installation data</name> prepares "
                       "a folder with everything needed, copy it there and use <name>Load offline installation "
                       "data</name>, which works in the offline mode. The checkboxes add the installers to the "
                       "folder, and <name>Addons</name> chooses the addons to include."),
               offline ? offline->offlinePanel : nullptr);
  // No Page call, so this step asks for no tab change and can be shown over whichever page is
  // open.
  step("Progress & close", ZString("The bar shows what is being downloaded and installed. <name>Close</name> ends ")
                               .Append(name)
                               .Append(" and stops what is in progress, addon downloads continue the next time."))
      .Target(strip ? strip->progressBar : nullptr)
      .Target(strip ? strip->statusText : nullptr)
      .Target(targets.closeButton);
  step("Size, help & tour", ZString("<img icon=zoomout> and <img icon=zoomin> make the whole window smaller or "
                                    "larger. Every control explains itself: point at it and press <name>F1</name>, "
                                    "or click <img icon=help>. <name>Tour</name> starts this tour again any time."))
      .HeaderButton("ScaleDown")
      .HeaderButton("ScaleUp")
      .HeaderButton("Tour")
      .HeaderButton("Help");
}
