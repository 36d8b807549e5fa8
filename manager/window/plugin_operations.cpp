// The plug-in operations and the start-up's update check.
#include <algorithm>

#include "app/questions.h"
#include "core/content_ref.h"
#include "core/exception.h"
#include "core/label_marks.h"
#include "core/lock.h"
#include "core/path.h"
#include "data/data_item.h"
#include "data/xml_entities.h"
#include "gui/content/content.h"
#include "gui/content/rich_text.h"
#include "gui/controls/button.h"
#include "gui/controls/scroller_container.h"
#include "gui/controls/static_controls.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/layout.h"
#include "gui/window/top_level_window.h"
#include "io/file.h"
#include "manager/engine/old_versions.h"
#include "manager/engine/outdated_packages.h"
#include "manager/engine/package_engine.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/addon_actions.h"
#include "manager/packages/install_item.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/pack_installer.h"
#include "manager/packages/package.h"
#include "manager/packages/plugin_formats.h"
#include "manager/packages/version_mode.h"
#include "manager/window/event_handlers_p.h"
#include "manager/window/plugin_operations.h"
#include "manager/window/plugins_page.h"
#include "text/formatter.h"

namespace {

// Fills {0} with a and {1} with b.
ZString Format2(const char* pattern, const ZString& a, const ZString& b) {
  ZString text;
  AssignFromFormatter(text, ZFormatter(pattern).ArgString(a).ArgString(b));
  return text;
}

ZStringArray NameArray(const std::vector<ZString>& names) {
  ZStringArray array;
  for (const ZString& name : names) array.Add(name);
  return array;
}

// Opens one box per notice, so it is called after the package list's lock is released.
void ShowNotices(const ZStringArray& notices) {
  for (const ZString& notice : notices) ShowInformation(notice);
}

}  // namespace

// Up to 12 names one per paragraph with their notes; more in one paragraph.
void AppendNameListMarkup(ZString& markup, const ZString& heading, const ZStringArray& names,
                          const ZStringArray& notes) {
  // An empty list adds no heading either, so callers can pass their lists unchecked.
  if (names.IsEmpty()) return;
  ZString count;
  AssignFromFormatter(count, ZFormatter("{0}").ArgInt(names.Count()));
  markup.Append("<p><p><b>").Append(heading).Append(" (").Append(count).Append(")</b>");
  // 12 names give 12 paragraphs, 13 give one paragraph joined by commas. The notes are left out of
  // the long form.
  if (names.Count() <= 12) {
    for (int32_t i = 0; i < names.Count(); ++i) {
      markup.Append("<p>").Append(EscapeMarkup(names[i]));
      // Notes match names by index and may be fewer. Names are escaped as plain text, while the
      // heading and the notes go in as markup.
      if (i < notes.Count() && !notes[i].IsEmpty())
        markup.Append(" <alpha value=128>").Append(notes[i]).Append("</alpha>");
    }
    return;
  }
  markup.Append("<p>");
  for (int32_t i = 0; i < names.Count(); ++i) {
    if (i > 0) markup.Append(", ");
    markup.Append(EscapeMarkup(names[i]));
  }
}

// ---- the operation buttons -------------------------------------------------------------------

PluginOperations::PluginOperations(ZRunContext& run, ZManagerModel& model, ZPackageEngine& engine,
                                   ZVersionModes& modes, ZControl* frame)
    : run_(run),
      model_(model),
      engine_(engine),
      modes_(modes),
      frame_(frame),
      handlers_(std::make_unique<kv::window_internal::HandlerSet>()) {}

// Defaulted here and not in the header, where HandlerSet is merely declared and unique_ptr could
// not delete it.
PluginOperations::~PluginOperations() = default;

void PluginOperations::ConnectButtons(PluginsPage* page) {
  page_ = page;
  if (page == nullptr) return;
  const struct {
    ZButton* button;
    void (PluginOperations::*handler)();
  } buttons[] = {{page->installChangeButton, &PluginOperations::OnInstallChangeClicked},
                 {page->repairButton, &PluginOperations::OnRepairClicked},
                 {page->uninstallAllButton, &PluginOperations::OnUninstallAllClicked}};
  for (const auto& b : buttons)
    if (b.button != nullptr) {
      // Copied, because the lambda outlives this table and must not refer to its entries.
      auto handler = b.handler;
      handlers_->Connect(b.button->buttonClickEvent, [this, handler](ZEventArgs32*) { (this->*handler)(); });
    }
}

// ---- Install / Change ----------------------------------------------------------------------

void PluginOperations::OnInstallChangeClicked() {
  InstallOrChange(false, false);
}

// Goes through stages, any of which may end the call: confirm removals, clean up old major
// versions, offer required packs, check the plug-in folders, then request the package changes.
// With repair, installed plug-ins count for the pack offers too. Silent runs skip the questions
// and the folder checks and report their end through the engine instead of a box.
void PluginOperations::InstallOrChange(bool repair, bool redownload) {
  ZManagerModel& model = model_;
  ZPackageEngine& engine = engine_;
  const bool silent = run_.silentMode;
  try {
    // Asked only while no run is under way. A No has already selected the tiles again, so there is
    // nothing left to do here.
    if (engine.queue.runKind == ZRunKind::kNone && !silent && !ConfirmUninstallOfUnselected()) return;
    if (CleanUpOldMajorVersions(model, oldInstallationsToNote, repair)) return;
    // A run already under way takes no second request.
    if (engine.queue.runKind != ZRunKind::kNone) return;

    bool anySelected = false, anyInstalled = false;
    // The names are gathered first and offered after the loop, so no question opens while the
    // records are being walked.
    ZStringArray offers;
    for (ZPluginRecord* record : model.pluginRecords) {
      // A record without a tile counts as not selected, whatever its flag says.
      const bool selected = record->hasTile && record->selected;
      anySelected = anySelected || selected;
      anyInstalled = anyInstalled || record->installed;
      if (!silent && selected && (!record->installed || repair)) offers.Add(record->name);
    }
    for (const ZString& name : offers) OfferRequiredPack(name);

    // Nothing selected has two meanings: with nothing installed it is a mistake to report, with
    // something installed it is a request to remove everything, handled next.
    if (!anySelected && !anyInstalled && !silent) {
      ShowErrorMessage(ZString("No plugin or instrument is selected for install!\nYou have to select some i.e. by "
                               "clicking its image or using some bundle."));
      return;
    }
    if (!anySelected && anyInstalled && !silent) {
      bool marked = false;
      {
        ZLockGuard hold(model.packageListLock);
        // One qualifying package is enough to go ahead. MarkPackagesForUninstall is called once
        // for the whole list, hence the break.
        for (ZPackage* package : model.packages) {
          if (!engine.IsPackageToUninstall(*package)) continue;
          engine.MarkPackagesForUninstall();
          marked = true;
          break;
        }
        if (!marked) {
          run_.log.Write(
              ZString("Install/change: nothing to uninstall, uninstall all keeps every package installed."));
          engine.ShowNothingToUninstall();
        }
      }
      // The engine gathers its texts while the lock is held; they are shown here, after the block
      // has released it.
      ShowNotices(engine.TakeRequestNotices());
      return;
    }
    if (!silent) {
      ZPackageRun run;
      ZPluginFormats formats(model, run);
      formats.checked = engine.checked;
      formats.vstFolder = engine.selection.vstFolder;
      const ZString& version = model.currentPluginVersion;
      // With CLAP as the sole format and a version that lacks it, there would be nothing to
      // install, so this ends before any folder is checked.
      if (engine.IsClapOnlyUnsupported()) {
        run_.log.Write(ZString("Install/change: CLAP is the only plugin format checked, kernel ")
                                  .Append(version)
                                  .Append(" does not support it."));
        // The message shows the first five characters of the version limit, so a limit of the form
        // 12.34.56 would read 12.34.
        ShowErrorMessage(Format2("CLAP is the only plugin format checked, but CLAP plugins require version {0} or "
                                 "newer, and the plugin version is {1}. Check another plugin format.",
                                 ZString(kClapVersionLimit).Mid(0, 5), version));
        return;
      }
      if (engine.checked.vst) {
        if (!formats.CheckVst64Folder()) return;
        run_.log.Write(ZString("Install/change: VST64 folder OK"));
      }
      if (engine.checked.vst3 && !formats.CheckFolderUsable(engine.selection.vst3CustomFolder, ZString("VST3")))
        return;
      // The CLAP folder matters only when the version has CLAP. With VST3 and CLAP checked on a
      // version without CLAP, a bad CLAP folder does not stop the VST3 installation.
      if (engine.checked.clap && !IsVersionWithoutClap(version) &&
          !formats.CheckFolderUsable(engine.selection.clapCustomFolder, ZString("CLAP")))
        return;
    }

    bool requested = false;
    {
      // The marks and the run kind are set under one lock, so whoever takes the lock next finds
      // both or neither.
      ZLockGuard hold(model.packageListLock);
      requested = engine.RequestPackageChanges(repair, redownload);
      if (requested) engine.BeginPackageRun(ZRunKind::kInstall);
    }
    ShowNotices(engine.TakeRequestNotices());
    if (requested) return;
    run_.log.Write(ZString("Install/change: Nothing new to install / change."));
    // Without a window nobody would close a box, so the engine is told directly that the run is
    // over.
    if (silent) {
      engine.OnPackageOperationsFinished();
      return;
    }
    {
      // No run will follow, so records still flagged for installation are reset here and their
      // tiles redrawn; otherwise they would go on showing a pending request.
      ZLockGuard hold(model.packageListLock);
      for (ZPluginRecord* record : model.pluginRecords) {
        if (!record->installRequested) continue;
        record->installRequested = false;
        record->uninstallRequested = false;
        if (engine.updateTile) engine.updateTile(*record);
      }
    }
    ShowInformation(ZString("Nothing to install or uninstall.\nAll selected plugins are installed correctly."));
  } catch (const ZException& e) {
    // The exception ends here in both modes: a silent run is aborted with the message, otherwise
    // the user reads it in a box.
    if (silent)
      engine.AbortPackageOperation(e.message);
    else
      ShowErrorMessage(MarkLabelText(e.message));
  }
}

bool PluginOperations::ConfirmUninstallOfUnselected() {
  ZManagerModel& model = model_;
  bool anySelected = false;
  ZStringArray names;
  for (ZPluginRecord* record : model.pluginRecords) {
    // Without a tile the user had no way to select the plug-in, so it must not count as
    // deselected.
    if (!record->hasTile) continue;
    if (record->selected)
      anySelected = true;
    else if (record->installed)
      names.Add(record->name);
  }
  // With A selected and installed and B installed but not selected, names holds B alone. A new
  // plug-in that is merely selected adds no name, and an empty list needs no question.
  if (names.IsEmpty()) return true;
  ZString question;
  // With a selection the removals are a subset and are named one by one; without one everything
  // goes, and the count says enough.
  if (anySelected) {
    question = "These installed plugins are not selected, so they will be uninstalled:\n\n";
    for (int32_t i = 0; i < names.Count(); ++i) {
      if (i > 0) question.Append(", ");
      question.Append(names[i]);
    }
  } else {
    AssignFromFormatter(question, ZFormatter("No plugin is selected, so all {0} installed plugins will be uninstalled.")
                                      .ArgInt(names.Count()));
  }
  question.Append("\n\nDo you want to continue?");
  if (AskQuestion(question, false)) return true;
  // Uses the same test as the gathering loop above, so exactly the plug-ins named in the question
  // get selected again and the next click does not ask about them.
  for (ZPluginRecord* record : model.pluginRecords) {
    if (!record->hasTile || !record->installed || record->selected) continue;
    if (page_ != nullptr) {
      // No to the removals selects the tiles again as a click does.
      page_->SelectTile(*record);
    } else {
      record->selected = true;
      if (engine_.updateTile) engine_.updateTile(*record);
    }
  }
  ZControl::UpdateLayout(frame_);
  return false;
}

void PluginOperations::OfferRequiredPack(ZString pluginName) {
  // Two plug-ins depend on an essential pack; the comparison ignores case.
  if (!pluginName.EqualsNoCase(ZString("Quenvar")) && !pluginName.EqualsNoCase(ZString("Rabbeck"))) return;
  ZManagerModel& model = model_;
  for (int32_t i = 0; i < model.addonItems.Count(); ++i) {
    ZInstallItem& item = *model.addonItems[i];
    // Packs that are installed, requested or already marked for download are passed over, so a
    // second click does not ask again for a pack accepted before.
    if (!item.IsEssential() || item.installed || item.requested || item.download) continue;
    if (!AskQuestion(Format2("{0} plugin requires pack ({1}) in order to work properly. Do you want to install it now?",
                             pluginName, item.GetVisualName()),
                     false))
      continue;
    ZAddonActions actions(model);
    actions.rabbeckFactoryPath = ReadRabbeckConfig();
    // Leaves the pack unmarked when the content paths are not usable, and offers no further pack.
    // The installation of the plug-in itself goes on in the caller.
    if (!actions.CheckAddonContentPaths(i)) return;
    // The marks are all this does; no download starts here. The counter and the failure flag are
    // cleared so that earlier failed attempts do not count against the new request.
    item.download = true;
    item.failedAttempts = 0;
    item.installFailed = false;
    // Installed once fetched, also after an earlier fetch for the offline data only.
    item.install = true;
    item.SaveState();
  }
}

// ---- Repair and Uninstall all ---------------------------------------------------------------

void PluginOperations::OnRepairClicked() {
  bool anyInstalled = false;
  // A single installed record is enough; repair acts on what is there and does not need a
  // selection.
  for (const ZPluginRecord* record : model_.pluginRecords) anyInstalled = anyInstalled || record->installed;
  if (!anyInstalled) {
    ShowErrorMessage(ZString("No plugins or instruments are installed; there is nothing to repair in this installation!"));
    return;
  }
  const bool offline = model_.offlineMode;
  // The PKG folder decides what can be reused. If it exists, an offline repair takes the packages
  // from it, and an online one lets the user choose. If it is missing, everything has to be
  // downloaded, which offline mode cannot do.
  if (ZFile::PathExists(JoinPath(run_.userDataFolder, ZString("PKG")))) {
    if (offline) {
      InstallOrChange(true, false);
      return;
    }
    const int32_t answer = Questions().AskChoice(ZString("Do you want to re-download all the installation packages?"),
                                                 false, ZString("Yes"), ZString("No"), ZString("Cancel"), 3);
    // 1 downloads again, 2 repairs from the packages at hand, and any other answer, such as
    // Cancel, does nothing.
    if (answer == 1) InstallOrChange(true, true);
    if (answer == 2) InstallOrChange(true, false);
    return;
  }
  if (offline) {
    ShowErrorMessage(ZString("No installation packages were found, please load the offline installation data again!"));
    return;
  }
  if (AskQuestion(ZString("No installation packages were found. All packages must be re-downloaded. Do you want to "
                          "continue with the repair?"),
                  true))
    InstallOrChange(true, true);
}

void PluginOperations::OnUninstallAllClicked() {
  UninstallAll(true);
}

// Serves the button and the command line. In uninstall mode no question or box is shown, confirm
// has no effect, and closeWithoutShowing tells the caller that nothing is left to do. Otherwise
// the method marks packages and returns; the removal itself happens later.
void PluginOperations::UninstallAll(bool confirm) {
  ZManagerModel& model = model_;
  ZPackageEngine& engine = engine_;
  const bool uninstallMode = run_.uninstallMode;
  if (uninstallMode) {
    if (engine.queue.runKind != ZRunKind::kNone) return;
  } else {
    bool repair = false;
    if (CleanUpOldMajorVersions(model, oldInstallationsToNote, repair)) return;
    if (engine.queue.runKind != ZRunKind::kNone) return;
  }
  // The packages decide here, not the plug-in records, because the two can disagree; the part
  // after this block deals with that.
  bool anyPackageInstalled = false;
  for (const ZPackage* package : model.packages) anyPackageInstalled = anyPackageInstalled || package->installed;
  if (anyPackageInstalled) {
    bool qualifies = false;
    // Installed packages may all be of a kind the engine keeps. That case must end here, since a
    // run without a marked package would have nothing to do.
    for (ZPackage* package : model.packages) qualifies = qualifies || engine.IsPackageToUninstall(*package);
    if (!qualifies) {
      run_.log.Write(ZString("Nothing to uninstall, uninstall all keeps every package installed."));
      if (uninstallMode) {
        run_.log.Write(ZString("Exitting the app."));
        closeWithoutShowing = true;
      } else {
        engine.ShowNothingToUninstall();
        ShowNotices(engine.TakeRequestNotices());
      }
      return;
    }
    // Asked before the lock is taken, so the package list is not blocked while the user thinks.
    if (confirm && !uninstallMode && !AskQuestion(ZString("Do you want to uninstall all plugins?"), false)) return;
    {
      ZLockGuard hold(model.packageListLock);
      engine.MarkPackagesForUninstall();
      // Set under the same lock as the marks, so the flag is up before anyone who takes the lock
      // can find them.
      uninstallAllRunning.exchange(true);
    }
    return;
  }
  run_.log.Write(ZString("Error: No pkg is installed and attempting to uninstall some plugin!"));
  bool anyMarked = false;
  // No package is installed, so a record that still says installed is out of date. It is corrected
  // along with its pending requests, and the tile follows.
  for (ZPluginRecord* record : model.pluginRecords) {
    if (!record->installed) continue;
    anyMarked = true;
    record->installed = record->installRequested = record->uninstallRequested = false;
    if (engine.updateTile) engine.updateTile(*record);
  }
  if (uninstallMode) {
    run_.log.Write(ZString("Maybe the plugins have been completely uninstalled by Kiverno with GUI and later is "
                                  "someone attempting to uninstall plugin(s) silently, i.e. via RORizar app. Exitting "
                                  "the app."));
    closeWithoutShowing = true;
    return;
  }
  // The records agreed with the packages, so nothing was changed and nothing needs saving. A
  // silent run leaves just the log line.
  if (!anyMarked) {
    const ZString text("Nothing to uninstall, you have to install some plugin first!");
    if (!run_.silentMode) ShowErrorMessage(text);
    run_.log.Write(text);
    return;
  }
  try {
    model.SaveStateDocuments(2);
  } catch (const ZException&) {
    // The records stay in memory and reach the file with the next save.
  }
  ZControl::UpdateLayout(frame_);
}

// ---- the update check -------------------------------------------------------------------------

bool PluginOperations::CheckForUpdates() {
  ZManagerModel& model = model_;
  ZPackageEngine& engine = engine_;
  const bool silent = run_.silentMode;
  // The version mode: the list's selection, else the stored text.
  ZString modeText;
  bool manual = false, beta = false;
  // The last two entries of the list are the latest version and the latest with beta; those before
  // them are fixed versions. With 5 entries, index 4 is beta, 3 is the latest, and 0 to 2 are
  // manual. A list shorter than 2 cannot hold this layout, so the stored text is read instead.
  if (modes_.list.Count() >= 2) {
    const int32_t n = modes_.list.Count();
    if (silent && engine.roRizarMode) {
      // This mode overrides the user's choice with the latest version. Both indices move together,
      // so the list shows no uncommitted change.
      modes_.selectedIndex = modes_.committedIndex = n - 2;
    }
    // Keeps an index out of range from reading past the list: -1 becomes 0, and 7 of 5 entries
    // becomes 4.
    const int32_t index = std::clamp(modes_.selectedIndex, 0, n - 1);
    modeText = modes_.list[index];
    manual = index < n - 2;
    beta = index == n - 1;
  } else {
    // A missing or empty setting means the latest version. Any text other than the two named modes
    // is taken as a version number, so it counts as manual.
    modeText = model.packageSettings.GetAttributeText(ZHashedKey("TorvanePluginVersion"), ZString("Latest"));
    if (modeText.IsEmpty()) modeText = "Latest";
    beta = modeText.EqualsNoCase(ZString("Latest + beta"));
    manual = !beta && !modeText.EqualsNoCase(ZString("Latest"));
    if (silent && engine.roRizarMode) {
      modeText = "Latest";
      manual = beta = false;
    }
  }
  const ZString manualVersion = manual ? modeText : ZString();
  const bool available = engine.FindPackageUpdates(beta && !engine.roRizarMode);
  run_.log.Write(ZString("Plugin version is set to: ").Append(modeText));

  const bool offline = model.offlineMode;
  // A missing attribute reads as 1, so automatic updates are on until they are switched off.
  const bool autoUpdates = model.packageSettings.GetAttributeInt(ZHashedKey("CheckAutoPkgUpdate"), 1) != 0;
  // Ends the check without an update run: the engine is told which version to keep, and the false
  // is passed on as this method's result.
  auto keep = [&] {
    engine.KeepPackageVersions(manualVersion);
    return false;
  };
  if (available && manual && offline) return keep();
  if (!available) {
    // The result is not returned at once, because the notice about new plug-ins still has to
    // follow.
    keep();
    if (!silent) NotifyNewPlugins();
    return false;
  }
  if (silent && manual) {
    run_.log.Write(ZString("Silent install: the manual version ").Append(manualVersion).Append(" is kept, no update."));
    return keep();
  }
  if (!silent) {
    // Offline with a manual version has returned above, so offline here means a latest mode. Those
    // updates are announced without a question, as are automatic ones. A manual version is kept,
    // and with automatic updates off the user decides.
    if (offline || (autoUpdates && !manual)) {
      ShowUpdateNotice(false, ZStringArray(), ZStringArray());
      run_.log.Write(ZString("Performing package update"));
    } else if (manual) {
      return keep();
    } else if (ShowUpdateNotice(true, ZStringArray(), ZStringArray())) {
      run_.log.Write(ZString("Performing package update"));
    } else {
      return keep();
    }
  }

  // The update run of the installed plug-ins.
  bool vstUsable = true;
  // An unusable VST folder does not stop an update as it stops an installation; it just takes VST
  // out of the formats. A silent run checks the folder even when VST is not checked.
  if (engine.checked.vst || silent) {
    ZPackageRun run;
    ZPluginFormats formats(model, run);
    formats.vstFolder = engine.selection.vstFolder;
    vstUsable = formats.CheckVst64Folder();
    run_.log.Write(
        ZString(vstUsable ? "Update: VST64 folder OK" : "Update: VST64 folder not set, disabling VST."));
  }
  ZFormatSet formats;
  if (silent) {
    // A silent run ignores the check boxes and uses a fixed set, in which the first entry also
    // needs a usable VST folder.
    formats = {vstUsable && !engine.roRizarMode, true, !engine.roRizarMode, false};
  } else {
    formats = engine.checked;
    formats.vst = formats.vst && vstUsable;
  }
  // Taken after the last notice and held to the return, so the run is set up as a whole before the
  // list is free again.
  ZLockGuard hold(model.packageListLock);
  engine.StartUpdateRun(formats, !silent && vstUsable, manualVersion,
                        silent ? ZRunKind::kUpdateThenInstall : ZRunKind::kUpdate);
  return true;
}

namespace {

// The standard icons of the notice's buttons: cancel, and the one of "Update now".
constexpr int32_t kLaterIcon = 46, kUpdateIcon = 38;

// The help window with the notice and its own button row: "Later" and, when asked,
// "Update now" (result 3).
bool ShowNoticeWindow(ZControl* owner, const ZString& markup, const ZString& title, bool ask) {
  // Builds on the general information window, whose close button becomes "Later". The extra button
  // exists only when a question is asked.
  ZContentRef content;
  ZContent& writable = content.MakeWritable();
  SetRichText(writable, markup);
  auto* window = new ZControl(nullptr, ZString("help"));
  CreateInformationViewer(window, owner, content, title, ZString("help"), false, ZContentRef(), ZContentRef());
  window->flags.autoSaveState = false;
  ZButton* close = nullptr;
  // The viewer does not hand out its close button, so it is looked up among the children by its
  // modal value.
  for (ZControl* c : window->Children())
    if (auto* b = dynamic_cast<ZButton*>(c); b && b->modalValue == ZDialogRows::kClose) close = b;
  if (close != nullptr) {
    close->SetContent(ZDialogRows::MakeIconTextContent(ZString("Later"), kLaterIcon, 24));
    // The new button goes into the close button's own row, at index 0 and so ahead of "Later".
    // Without that row the notice still shows, but offers no update.
    if (ask && close->ownerLayout != nullptr) {
      auto* update =
          new ZButton(window, ZString("UpdateNow"), ZDialogRows::MakeIconTextContent(ZString("Update now"), kUpdateIcon, 24));
      // ShowModal returns the modal value of the button that closed the window, which is how the
      // last line recognises "Update now".
      update->modalValue = 3;
      update->minClientSize.y = 24;
      close->ownerLayout->InsertControlAt(0, update);
    }
  }
  // Destroys the window on every way out, also when ShowModal throws.
  struct Teardown {
    ZControl* window;
    ~Teardown() { ZControl::Destroy(window); }
  } teardown{window};
  return window->ShowModal() == 3 && ask;
}

}  // namespace

bool PluginOperations::ShowUpdateNotice(bool ask, const ZStringArray& names, const ZStringArray& notes) {
  ZString markup("<b>A new version of the installed plugins is available.</b><p>");
  markup.Append(ask ? "Would you like to update them now?" : "Updating now!");
  // New plug-ins are reported along with the update and then forgotten, so NotifyNewPlugins does
  // not announce them a second time.
  if (page_ != nullptr) {
    AppendNameListMarkup(markup, ZString("New plugins"), NameArray(page_->newPluginNames), ZStringArray());
    page_->newPluginNames.clear();
  }
  AppendNameListMarkup(markup, ZString("Updated plugins"), names, notes);
  // During start-up the frame may not be open yet; the notice then stands without an owner.
  return ShowNoticeWindow(frame_->isOpen ? frame_ : nullptr, markup, ZString("Update available"), ask);
}

void PluginOperations::NotifyNewPlugins() {
  if (page_ == nullptr || page_->newPluginNames.empty()) return;
  ZString markup("<b>New plugins have been released since you last used this manager.</b>");
  AppendNameListMarkup(markup, ZString("New plugins"), NameArray(page_->newPluginNames), ZStringArray());
  // Cleared before the window opens, so the names are announced once, however the window is
  // closed.
  page_->newPluginNames.clear();
  ShowNoticeWindow(frame_->isOpen ? frame_ : nullptr, markup, ZString("New plugins"), false);
}
