// ZPresetManager: the presets of one presettable owner. Bound to a manager name N
// (files N + ".presets" in the user and global data folders, the legacy
// N + "presets.xml") or to an explicit file path; keeps the presets tree in
// memory, rereads it when the file's size or time changed, writes it at once after
// every change, and remembers the current preset by its key.
//
//   ZPresetManager presets;
//   presets.SetSource(&owner, ZString("zenvelope"), nullptr, ZString());
//   presets.StepPreset(nullptr, +1);                       // next preset, applied to owner
//   presets.CreatePreset(nullptr, ZString("Basses/Sub"), true, true);
//
// Pitfalls:
//  - GUI thread only; no lock.
//  - Unbound (no name, no path), every operation returns false or 0 and does nothing.
//  - A user presets file that exists but cannot be read is kept as path + ".corrupt"
//    and is never written over unasked: the next write asks first (a silent run
//    answers No and the write throws).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/datetime.h"
#include "core/string.h"
#include "data/data_item.h"
#include "presets/presetable.h"

// The GUI module's switch that shows the "Randomizer" folders to navigation.
extern std::atomic<bool> g_secretFeatures;

using ZPresetList = std::vector<ZDataItem*>;

// The presets below item in list order: a folder's own presets, then its folders
// sorted by name. topLevel skips "Randomizer" and "Randomizer Multi" unless g_secretFeatures.
void CollectPresetItems(const ZDataItem& item, ZPresetList& list, bool topLevel);
// "Folder~Sub~Name", or "~" and the list index for a preset without a name.
ZString MakePresetKey(const ZDataItem& preset, const ZPresetList& list);
// The list index the key names, or -1.
int32_t FindPresetByKey(const ZDataItem& tree, const ZPresetList& list, const ZString& key);
// Trimmed; first letter upper case; the rest lower case unless it already mixes cases.
ZString CapitalizePresetName(ZString text);

class ZFileStream;
class ZStream;

// What the exchange's answer brought: presets filed, presets older than the last
// exchange, and one error line (ending in a line feed) for every line that failed.
struct ZExchangeTally {
  int32_t added = 0;
  int32_t already = 0;
  ZString errors;
};
// Files the answer's preset lines (hexadecimal data items; empty and "OK" lines
// skipped) whose "ExchangeIndex" is later than previous into folder, without
// "Favourite"; each filed preset is logged when log is given.
ZExchangeTally FileExchangeAnswer(ZStream& answer, ZDataItem& folder, const ZDateTime& previous, ZFileStream* log);

class ZPresetManager;

// The manager's preset bar and presets window, which the preset GUI library makes:
// presets/ reaches them only through this, so a load can refresh the bar.
class ZPresetManagerView {
 public:
  virtual ~ZPresetManagerView() = default;
  // The Presets button's face from the manager's current preset.
  virtual void UpdatePresetButton() = 0;
  // The open presets window, if any, is closed and deleted.
  virtual void CloseWindow() = 0;
  // After settings were loaded into the owner: the bound control measured and laid out again.
  virtual void LayOutBoundControl() = 0;
};

class ZPresetManager {
 public:
  struct CurrentPreset {
    ZString name;
    ZString key;
  };

  ZPresetManager();
  virtual ~ZPresetManager();
  ZPresetManager(const ZPresetManager&) = delete;
  ZPresetManager& operator=(const ZPresetManager&) = delete;

  // Binding to another name or path (compared ignoring case and accents) clears the tree.
  void SetSource(ZPresetable* owner, const ZString& name, void* boundControl, const ZString& explicitPath);
  void SetEnvelopeSource(ZPresetable* owner, void* boundControl);
  bool IsBound() const { return !name_.IsEmpty() || !path_.IsEmpty(); }

  // --- the file ---------------------------------------------------------------------
  ZString GetPresetFileName() const;
  // The user file, or with factory the global one; an explicit path is both.
  ZString GetPresetFilePath(bool factory) const;
  ZString GetLegacyFileName() const;
  // Empty with an explicit path.
  ZString GetLegacyFilePath() const;
  void LoadPresetTree();
  // As LoadPresetTree, always reading and never from the legacy file.
  void ReloadPresetTree();
  void RememberFileState();
  // Packs the tree and saves it to the recorded path (crash-safe).
  void WritePresetTree();

  // --- presets ----------------------------------------------------------------------------
  bool ApplyPresetItem(ZDataItem& preset, void* parentControl);
  // Previous (-1) or next (+1), wrapping.
  bool StepPreset(void* parentControl, int32_t step);
  // A random preset other than the current one when there is another.
  bool LoadPreset(void* parentControl);
  // The index-th preset directly under the root, unpacked with its shared attributes.
  void GetPresetItem(int32_t index, ZDataItem& out);
  ZDataItem* FindTopLevelPreset(int32_t index);
  // Throws "No preset is selected." when the current key names no preset.
  bool SaveCurrentPreset(void* parentControl, bool normaliseName);
  // With splitPath, "A/B/Name" files the preset in folders A and B (made when missing).
  ZString CreatePreset(void* parentControl, const ZString& name, bool splitPath, bool save);
  void AddPresetWithPrompt(void* parentControl, const ZString& defaultName);

  // --- the bar --------------------------------------------------------------------------------
  // New settings for the owner out of its presets ("Randomizer" / "Randomizer Multi"
  // steer it): 0 when the owner's LoadPreset failed, else c (single mode) or c * c
  // (multi mode) for the c presets it drew from.
  int32_t BuildRandomSetting();
  // Through the view; nothing without one.
  void UpdatePresetButton();
  // The manager owns its view (the window closes with it).
  void SetView(std::unique_ptr<ZPresetManagerView> view) { view_ = std::move(view); }
  ZPresetManagerView* View() const { return view_.get(); }

  // --- online preset exchange ---------------------------------------------------------------
  // The maker's web address followed by "/zonlinepresetexchangev11.php".
  static ZString GetExchangeAddress(const ZString& webAddress);
  // Submits preset (none: downloads only) to the server at webAddress, with the
  // user's e-mail address (may be empty), and files the answer's new presets in
  // "ONLINE EXCHANGE"; reports every outcome itself. Returns the presets added.
  int32_t RunOnlineExchange(ZDataItem* preset, void* parentWindow, const ZString& webAddress,
                            const ZString& eMail);
  // The longest preset text sent, the answer kept in memory, and what one received
  // preset may inflate to.
  static constexpr int32_t kExchangeMaxPresetText = 8388608;
  static constexpr int64_t kExchangeMaxAnswer = int64_t(128) << 20;
  static constexpr int64_t kExchangeInflateLimit = int64_t(64) << 20;

  const ZString& Name() const { return name_; }
  ZPresetable* Owner() const { return owner_; }
  ZDataItem& Tree() { return tree_; }
  const ZString& RecordedPath() const { return recordedPath_; }
  CurrentPreset& Current() { return current_; }
  // True while the user file exists but could not be read.
  bool FileDamaged() const { return fileDamaged_; }

  // Fired after a preset was applied (argument: the bound control) and after a
  // random preset was loaded.
  std::function<void(void* boundControl)> presetLoaded;
  std::function<void(ZPresetManager& manager)> randomized;
  // Fired when the settings were changed without a preset becoming current (the
  // randomizer).
  std::function<void(ZPresetManager& manager)> changed;
  // The presets menu's "Edit".
  std::function<void()> editRequested;

  // The Presets button shows the current preset's name.
  bool showName = true;
  // The presets window's caption and the Presets button's text without a current preset.
  ZString windowTitle{"Presets"};
  // "Probability" followed by this is the key of a preset's weight for the randomizer.
  ZString probabilitySuffix;
  void* BoundControl() const { return boundControl_; }

 private:
  enum class ReadFrom { kNothing, kUser, kLegacy, kFactory };
  void ReadTree(bool withLegacy);
  ReadFrom ReadFallback(bool withLegacy);
  void KeepDamagedFile();
  void CheckDamagedFileBeforeWrite();
  void MakeCurrent(ZDataItem& preset, const ZPresetList& list);

  ZString name_;
  ZString path_;
  ZPresetable* owner_ = nullptr;
  void* boundControl_ = nullptr;
  CurrentPreset current_;
  ZDataItem tree_;
  ZString recordedPath_;
  ZDateTime recordedTime_;
  int64_t recordedSize_ = 0;
  bool fileDamaged_ = false;
  std::unique_ptr<ZPresetManagerView> view_;
};
