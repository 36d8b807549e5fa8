/*
 * Keeps a presets tree in memory in step with its file on disk. SetSource chooses the file and
 * empties the tree; LoadPresetTree and ReloadPresetTree then record the user path and hand over to
 * ReadTree, which tries that file first and ReadFallback after it. RememberFileState notes the
 * size and time after a read or write, and the next LoadPresetTree compares them to skip needless
 * reading. WritePresetTree saves to the recorded path, so after binding to another source a load
 * has to come before a write.
 */
#include "presets/preset_manager.h"

#include "app/questions.h"
#include "core/exception.h"
#include "core/path.h"
#include "data/data_file.h"
#include "data/load_save.h"
#include "data/standard_folders.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "presets/presets_file.h"
#include "text/formatter.h"

namespace kv::presets_internal {
void CopyFileSafely(const ZString& path, const ZString& copyPath);
}

ZPresetManager::ZPresetManager() {
  recordedTime_.year = 1980;
  recordedTime_.month = 1;
  recordedTime_.day = 1;
}

ZPresetManager::~ZPresetManager() {
  // The window refers to this manager: it goes first.
  if (view_) view_->CloseWindow();
  view_.reset();
}

void ZPresetManager::UpdatePresetButton() {
  if (view_) view_->UpdatePresetButton();
}

// Owner and control are taken over even when the binding is the same; only the tree survives the
// early return. Going from "n" to "N" therefore keeps the loaded presets.
void ZPresetManager::SetSource(ZPresetable* owner, const ZString& name, void* boundControl,
                               const ZString& explicitPath) {
  owner_ = owner;
  boundControl_ = boundControl;
  if (name.EqualsNoCase(name_) && explicitPath.EqualsNoCase(path_)) return;
  // The window's folder items point into the tree.
  if (view_) view_->CloseWindow();
  tree_.Clear();
  tree_.flags &= static_cast<uint8_t>(~kPresetTreeFlag);
  name_ = name;
  path_ = explicitPath;
  fileDamaged_ = false;
}

void ZPresetManager::SetEnvelopeSource(ZPresetable* owner, void* boundControl) {
  SetSource(owner, ZString("zenvelope"), boundControl, ZString());
}

ZString ZPresetManager::GetPresetFileName() const {
  if (!path_.IsEmpty()) return ExtractFileName(path_);
  ZString file = name_;
  return file.Append(".presets");
}

// With an explicit path the factory argument has no effect, so the factory step of ReadFallback
// then looks at the same file again.
ZString ZPresetManager::GetPresetFilePath(bool factory) const {
  if (!path_.IsEmpty()) return path_;
  return factory ? ZModuleDataPaths::GetGlobalDataFilePath(GetPresetFileName())
                 : ZModuleDataPaths::GetDataPath_File_User(GetPresetFileName(), true);
}

ZString ZPresetManager::GetLegacyFileName() const {
  if (!path_.IsEmpty()) return ZString();
  ZString file = name_;
  return file.Append("presets.xml");
}

ZString ZPresetManager::GetLegacyFilePath() const {
  if (!path_.IsEmpty()) return ZString();
  return ZModuleDataPaths::GetDataPath_File_User(GetLegacyFileName(), true);
}

void ZPresetManager::LoadPresetTree() {
  if (!IsBound()) return;
  recordedPath_ = GetPresetFilePath(false);
  // An empty tree is always read again, whatever the recorded size and time say.
  if (tree_.Attributes().Count() > 0 || tree_.SubItemCount() > 0) {
    bool unchanged = false;
    // An exception while asking for size or time leaves unchanged false, so doubt leads to a fresh
    // read.
    try {
      ZDateTime written;
      const int64_t size = ZFile::GetFileSize(recordedPath_);
      ZFile::GetFileTime(recordedPath_, nullptr, &written, nullptr);
      unchanged = size == recordedSize_ && written.ToMicroseconds() == recordedTime_.ToMicroseconds();
    } catch (const ZException&) {
    } catch (...) {
      ReportSystemExceptionIn("LoadXML test cache");
    }
    if (unchanged) return;
  }
  ReadTree(true);
}

void ZPresetManager::ReloadPresetTree() {
  if (!IsBound()) return;
  recordedPath_ = GetPresetFilePath(false);
  ReadTree(false);
}

void ZPresetManager::ReadTree(bool withLegacy) {
  ZString rootName = name_;
  tree_.SetName(rootName.Append("presets"));
  tree_.flags |= kPresetTreeFlag;
  ReadFrom from = ReadFrom::kNothing;
  try {
    LoadDataTreeFromFile(tree_, recordedPath_);
    from = ReadFrom::kUser;
    fileDamaged_ = false;
  } catch (const ZException&) {
    from = ReadFallback(withLegacy);
  }
  // A tree from the factory file is not written here, so reading alone never copies factory
  // presets into the user file. A user file that is already packed gives a count of 0 and is left
  // as it is.
  if (from == ReadFrom::kUser || from == ReadFrom::kLegacy) {
    try {
      // A legacy file is carried over into the presets file; it stays where it is.
      if (PackPresetTree(tree_) > 0 || from == ReadFrom::kLegacy) SaveToFile(tree_, recordedPath_, false);
    } catch (const ZException&) {
      // A failed write is no damage: with the file there, the tree read stays.
      if (!ZFile::Exists(recordedPath_)) ReadFallback(withLegacy);
    }
  }
  tree_.flags |= kPresetTreeFlag;
  RememberFileState();
}

ZPresetManager::ReadFrom ZPresetManager::ReadFallback(bool withLegacy) {
  // A failed load alone does not tell a missing file from an unreadable one; this test does. An
  // unreadable file ends the search, so neither legacy nor factory presets take its place.
  if (ZFile::Exists(recordedPath_)) {
    KeepDamagedFile();
    return ReadFrom::kNothing;
  }
  if (withLegacy) {
    try {
      const ZString legacy = GetLegacyFilePath();
      if (!legacy.IsEmpty()) {
        LoadDataTreeFromFile(tree_, legacy);
        return ReadFrom::kLegacy;
      }
    } catch (const ZException&) {
    }
  }
  try {
    const ZString factory = GetPresetFilePath(true);
    if (ZFile::Exists(factory)) {
      LoadDataTreeFromFile(tree_, factory);
      return ReadFrom::kFactory;
    }
  } catch (const ZException&) {
  }
  return ReadFrom::kNothing;
}

void ZPresetManager::KeepDamagedFile() {
  // What the failed read left must not replace the user's presets unasked.
  tree_.Clear();
  // Set before the copy is tried: even when the copy fails and its exception is swallowed, the
  // next write still has to ask.
  fileDamaged_ = true;
  ZString copy = recordedPath_;
  copy.Append(".corrupt");
  try {
    kv::presets_internal::CopyFileSafely(recordedPath_, copy);
  } catch (const ZException&) {
  }
}

void ZPresetManager::CheckDamagedFileBeforeWrite() {
  if (!fileDamaged_ || !ZFile::Exists(recordedPath_)) return;
  ZString question;
  AssignFromFormatter(question, ZFormatter("The presets file \"{0}\" could not be read; a copy was kept as "
                                           "\"{1}.corrupt\".<p><p>Do you want to replace it with the presets "
                                           "shown now?")
                                    .ArgString(recordedPath_)
                                    .ArgString(recordedPath_));
  // Throwing on No stops WritePresetTree before it saves. The flag stays set, so a later write
  // asks again.
  if (!AskQuestion(question, false, ZString(), false)) {
    ZString message("The presets file could not be read and was left unchanged: ");
    ZException::Throw(message.Append(recordedPath_));
  }
  fileDamaged_ = false;
}

void ZPresetManager::RememberFileState() {
  try {
    recordedSize_ = ZFile::GetFileSize(recordedPath_);
    ZFile::GetFileTime(recordedPath_, nullptr, &recordedTime_, nullptr);
  } catch (const ZException&) {
  } catch (...) {
    ReportSystemExceptionIn("LoadXML test cache");
  }
}

// An exception from the question or the save reaches the caller with the changes still in the
// tree. The state is recorded last, so that the next load does not take this write for a foreign
// change.
void ZPresetManager::WritePresetTree() {
  if (!IsBound()) return;
  tree_.flags |= kPresetTreeFlag;
  PackPresetTree(tree_);
  CheckDamagedFileBeforeWrite();
  SaveToFile(tree_, recordedPath_, false);
  RememberFileState();
}
