// The installers of the two instrument products' addon files, run by the worker
// once a file is downloaded: a drum pack of Rabbeck (type word "rabbeckpack") and a
// product file of Quenvar ("zproduct"). Both are large resource libraries; the
// installers pick where each part goes, merge presets instead of overwriting them,
// report progress through the window's addon display and write the installation
// log ("InstalledProducts/<file name>.xml") from which the addon is uninstalled.
//
//   ZQuestionsAddonDisplay display(&statusLine);
//   InstallRabbeckPack(display, packPath, ZString("Vintage Kit"), false);
//   InstallQuenvarProduct(nullptr, productPath, display, ZString("Strings"));
//
// Pitfalls:
//  - A pack's ".md5" file, when it lies beside the pack, is always checked: a pack
//    that fails the size or digest test is not touched further.
//  - The product's plug-in id comes from the file: it names folders and files only
//    after it passed the plain-name check.
//  - The sample root prompt runs from the worker; it goes through the question
//    interface (a silent run cancels it, which fails the installation).
#pragma once

#include <array>
#include <cstdint>

#include "core/slot.h"
#include "core/string.h"
#include "data/large_library.h"

class ZDataItem;
class ZLabelUpdater;
class ZPresetManager;

// The window's addon status display as the installers drive it: its label (set
// through ZLabelUpdater, safe from the worker), and its optional progress window
// and progress bar.
class ZAddonDisplay {
 public:
  virtual ~ZAddonDisplay() = default;
  virtual bool HasLabel() const = 0;
  virtual bool HasProgressWindow() const = 0;
  virtual bool HasProgressBar() const = 0;
  // The label's text.
  virtual void SetText(const ZString& text, bool force) = 0;
  // The window's first line with position and maximum of its bar 0 (when there is one).
  virtual void SetWindowProgress(const ZString& text, int64_t position, int64_t maximum) = 0;
  virtual void SetWindowLine(const ZString& text) = 0;
  virtual void SetBarProgress(int64_t position, int64_t maximum) = 0;
  // Added to the window's bar 0 and to the progress bar.
  virtual void AddProgress(int64_t amount) = 0;
  // A progress window for one installation, shown without a modal loop, then closed.
  virtual void OpenTemporaryWindow(const ZString& text) = 0;
  virtual void CloseTemporaryWindow() = 0;
  // What a presets merge reports to; never null.
  virtual void* ProgressControl() = 0;
};

// The display of headless runs: the label through a ZLabelUpdater (may be null),
// the temporary window through the question interface's progress report.
class ZQuestionsAddonDisplay final : public ZAddonDisplay {
 public:
  explicit ZQuestionsAddonDisplay(ZLabelUpdater* status = nullptr) : status_(status) {}
  bool HasLabel() const override { return status_ != nullptr; }
  bool HasProgressWindow() const override { return windowOpen_; }
  bool HasProgressBar() const override { return false; }
  void SetText(const ZString& text, bool force) override;
  void SetWindowProgress(const ZString& text, int64_t position, int64_t maximum) override;
  void SetWindowLine(const ZString& text) override;
  void SetBarProgress(int64_t, int64_t) override {}
  void AddProgress(int64_t amount) override;
  void OpenTemporaryWindow(const ZString& text) override;
  void CloseTemporaryWindow() override;
  void* ProgressControl() override { return this; }

 private:
  ZLabelUpdater* status_;
  bool windowOpen_ = false;
  ZString line_;
  int64_t position_ = 0;
  int64_t maximum_ = 0;
};

// The framework's global settings (the sample root among them), registered by the
// window system's settings, which hold the one sample root value. Without one the
// sample root is kept here and nothing is saved.
class ZGlobalSettingsStore {
 public:
  virtual ~ZGlobalSettingsStore() = default;
  virtual ZString SampleRoot() = 0;
  virtual void SetSampleRoot(const ZString& folder) = 0;
  virtual void SaveGlobalSettings() = 0;
};
extern ZSlot<ZGlobalSettingsStore> g_globalSettingsSlot;

// The global setting "SampleRoot": the folder that receives all sample content.
ZString GetSampleRoot();
void SetSampleRoot(const ZString& folder);
// Where the sample root prompt starts: "Samples" beside the programs folder.
ZString GetDefaultSampleFolder();

// Installs a drum pack into the drum factory folder; every failure becomes
// "Error installing pack '<path>'.\n\n<reason>".
void InstallRabbeckPack(ZAddonDisplay& display, const ZString& packPath, const ZString& addonName, bool skipTest);

// Installs a product file: presets merged into "<plugin id>.presets", devices into
// the product's devices folder, samples into the sample root. presets (may be null)
// reloads its tree afterwards.
void InstallQuenvarProduct(ZPresetManager* presets, const ZString& productPath, ZAddonDisplay& display,
                           const ZString& addonName);

// The drum factory folder from "RabbeckConfig.xml"; "Rabbeck" beside the programs
// folder when the file or its "Path" is missing.
ZString ReadRabbeckConfig();
void WriteRabbeckFactoryPath(const ZString& folder);

// Asks for the sample root when it is empty; throws "Sample root folder needs to be
// specified first." when none was chosen.
void EnsureSampleRoot();

// The product's devices folder under the user data folder (created). Throws for a
// plug-in id that is not a plain name.
ZString GetProductDevicesFolder(const ZString& pluginId, bool seeded);

// The groups of an instrument's parameters, in the order they are shown.
const std::array<ZString, 7>& InstrumentGroupNames();

// The leading integer of a text: an optional "-", then digits up to the first other
// character; 0 without digits.
int64_t ParseLeadingInteger(const ZString& text);

// The extraction's progress target over an addon display.
class ZAddonLibraryProgress final : public ZLibraryProgress {
 public:
  explicit ZAddonLibraryProgress(ZAddonDisplay& display) : display_(display) {}
  bool HasAmounts() const override { return display_.HasProgressWindow() || display_.HasProgressBar(); }
  void Start(int64_t total) override;
  void SetText(const ZString& text) override;
  void AddProgress(int64_t amount) override { display_.AddProgress(amount); }
  void* GetProgressControl() override { return display_.ProgressControl(); }

 private:
  ZAddonDisplay& display_;
};
