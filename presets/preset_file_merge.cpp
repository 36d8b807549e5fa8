#include "presets/preset_file_merge.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "app/questions.h"
#include "core/exception.h"
#include "core/number_text.h"
#include "core/path.h"
#include "data/data_file.h"
#include "data/large_library.h"
#include "data/load_save.h"
#include "data/zbx.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/folder_place.h"
#include "io/memory_stream.h"
#include "io/unique_fd.h"
#include "presets/presets_file.h"
#include "presets/presets_merge.h"
#include "text/formatter.h"

namespace kv::presets_internal {

constexpr int64_t kCopyBlock = 1 << 20;

// Puts bytes at path through a temporary of its own that carries the time before its
// rename: joined to the ZReplaceRun a ZReplaceRun::Gather names (renamed at that run's
// commit, so a rollback finds the user's file as it was, times included), else in place
// at once. Nothing is ever set on the file that is there now.
void SaveWithTime(const ZString& path, ZStream& bytes, const ZDateTime& time) {
  const std::string folder = ExtractFilePath(path).ToUtf8();
  ZUniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0)
    ZException::Throw(ZString("Could not create file ").Append(path).Append(". ").Append(
        ZString::FromUtf8(std::strerror(errno))));
  bytes.Seek(0, ZStream::kFromStart);
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kCopyBlock]);
  const auto write = [&](ZStream& out) {
    for (;;) {
      const int64_t n = bytes.Read(buffer.get(), kCopyBlock);
      if (n <= 0) break;
      out.Write(buffer.get(), n);
    }
  };
  const ZString leaf = ExtractFileName(path);
  if (ZReplaceRun* run = ZReplaceRun::Gathering())
    run->Add(dir.get(), leaf, write, time, path);
  else
    ZFile::ReplaceInsideFolder(dir.get(), leaf, write, time, path);
}

// The file's bytes to copyPath with the file's own modification time, as a rename of
// the file would leave them.
void CopyFileSafely(const ZString& path, const ZString& copyPath) {
  ZDateTime written;
  ZFile::GetFileTime(path, nullptr, &written, nullptr);
  ZFileStream in(path, ZFileStream::ModeRead);
  SaveWithTime(copyPath, in, written);
}

}  // namespace kv::presets_internal

using namespace kv::presets_internal;

void AppendLine(ZString& text, const ZString& line) {
  if (!text.IsEmpty()) text.Append("\n");
  text.Append(line);
}

namespace {

ZString WithMessage(const char* prefix, const ZException& e) {
  ZString line(prefix);
  return line.Append(e.message);
}

// Whether the user's file holds the package's bytes already. Decided by the bytes, never
// by the file's time: a time says nothing of what the file holds, and a time that a
// taken-back update left would keep its presets out for good.
bool IsUnchanged(const ZString& target, ZStream& source) {
  ZFileStream existing(target, ZFileStream::ModeRead);
  const bool same = existing.GetSize() == source.GetSize() && existing.CompareContents(source) == 0;
  source.Seek(0, ZStream::kFromStart);
  return same;
}

ZString LegacyPathOf(const ZString& target) {
  ZString legacy = RemoveFileExtension(target);
  return legacy.Append("presets.xml");
}

ZString DamagedFileQuestion(const ZString& target, const ZString& message) {
  ZString text;
  AssignFromFormatter(
      text, ZFormatter("<b>Preset file seems to be corrupt<b><p><p>{0}<p><p>Do you want to rewrite it? That will "
                       "destroy any presets that you have created. <p>If you select <cred>No</cred>, the "
                       "installation will abort. <p>If you select <cred>Ignore</cred>, the installation will "
                       "continue without creating the file.</b><p><p>Error: {1}")
                .ArgString(target)
                .ArgString(message));
  return text;
}

// Equal as text: a number read back from XML is the same value as the one the merge set.
// A tree that has no text (a root without a name) is taken as changed.
bool SameTree(const ZDataItem& a, const ZDataItem& b) {
  ZMemoryStream first, second;
  try {
    a.WriteXml(first, false, true);
    b.WriteXml(second, false, true);
  } catch (const ZException&) {
    return false;
  }
  return first.GetSize() == second.GetSize() && std::memcmp(first.Data(), second.Data(), size_t(first.GetSize())) == 0;
}

std::u16string Folded(const ZString& text) {
  std::u16string out = text.ToU16();
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return out;
}

// A preset by where it lies, its name and its content: two that differ in any of these
// are two presets for the user.
std::u16string PresetIdentity(const std::u16string& at, const ZDataItem& preset) {
  std::u16string key = at;
  key.append(u"\n").append(preset.GetAttributeText(presets_keys::kName, ZString()).ToU16()).append(u"\n");
  try {
    key.append(GetPresetContentKey(preset).ToU16());
  } catch (const ZException&) {
    key.append(ToText(preset).ToU16());
  }
  return key;
}

void CollectPresets(const ZDataItem& level, const std::u16string& at, std::set<std::u16string>& presets) {
  for (const ZDataItem* c = level.FirstSubItem(); c != nullptr; c = c->Next()) {
    if (IsPresetItem(*c)) presets.insert(PresetIdentity(at, *c));
    if (IsDirectoryItem(*c))
      CollectPresets(*c, at + u'/' + Folded(c->GetAttributeText(presets_keys::kDirectoryName, ZString())), presets);
  }
}

// Copies the presets of from that holds lacks into into, each into the folder of its
// path (made when missing); how many.
int32_t AddLacking(const ZDataItem& from, ZDataItem& into, const std::u16string& at,
                   const std::set<std::u16string>& holds) {
  int32_t added = 0;
  for (const ZDataItem* c = from.FirstSubItem(); c != nullptr; c = c->Next()) {
    if (IsPresetItem(*c) && holds.count(PresetIdentity(at, *c)) == 0) {
      into.AddSubItem(c->Name())->Assign(*c);
      ++added;
    }
    if (!IsDirectoryItem(*c)) continue;
    const ZString name = c->GetAttributeText(presets_keys::kDirectoryName, ZString());
    const std::u16string path = at + u'/' + Folded(name);
    ZDataItem* folder = nullptr;
    for (ZDataItem* d = into.FirstSubItem(); d != nullptr && folder == nullptr; d = d->Next())
      if (IsDirectoryItem(*d) && Folded(d->GetAttributeText(presets_keys::kDirectoryName, ZString())) == Folded(name))
        folder = d;
    ZDataItem made;
    made.Assign(*c);
    made.RemoveAllSubItems();
    const int32_t inner = AddLacking(*c, folder != nullptr ? *folder : made, path, holds);
    if (inner > 0 && folder == nullptr) into.AddSubItem(made.Name())->Assign(made);
    added += inner;
  }
  return added;
}

// The tree as the data tree saves a file (ZBX, or XML when its switch asks for it).
void SaveTree(const ZDataItem& tree, const ZString& path, const ZDateTime& time) {
  ZMemoryStream memory;
  if (g_disableZbx.load(std::memory_order_relaxed))
    tree.WriteXml(memory, false, false);
  else
    WriteZbx(tree, memory, false);
  SaveWithTime(path, memory, time);
}

// The backup of the user's file before a merge writes it. An older backup that holds
// presets the file lacks (the user's own versions that an update replaced) is never
// replaced by one without them: they are added to the new backup. One that cannot be
// read stays as it is, and the new backup takes the first free numbered name.
void SaveBackup(const ZString& targetPath, const ZDataItem& current, ZString& report) {
  ZString backup = targetPath;
  backup.Append("backup");
  if (!ZFile::PathExists(backup)) {
    CopyFileSafely(targetPath, backup);
    return;
  }
  ZDataItem older;
  bool readable = ZFile::Exists(backup);
  if (readable) {
    try {
      LoadDataTreeFromFile(older, backup);
    } catch (const ZException&) {
      readable = false;
    }
  }
  if (!readable) {
    for (int32_t n = 1; n <= 1000; ++n) {
      ZString numbered = backup;
      numbered.Append(IntToString(n));
      if (ZFile::PathExists(numbered)) continue;
      AppendLine(report, ZString("The older backup cannot be read and stays; this one is ").Append(numbered));
      CopyFileSafely(targetPath, numbered);
      return;
    }
    ZException::Throw(ZString("No free name for a backup beside ").Append(backup));
  }
  std::set<std::u16string> holds;
  CollectPresets(current, std::u16string(), holds);
  ZDataItem merged;
  merged.Assign(current);
  const int32_t kept = AddLacking(older, merged, std::u16string(), holds);
  if (kept == 0) {
    CopyFileSafely(targetPath, backup);
    return;
  }
  AppendLine(report, ZString("Presets of the older backup kept in it: ").Append(IntToString(kept)));
  if (merged.Name().IsEmpty()) merged.SetName(ZString("XML"));
  SaveTree(merged, backup, ZDateTime::NowUtc());
}

// A copy, not a merge: it carries the time it was written, as any new file does.
int32_t WriteSourceWhole(const ZString& target, ZStream& source) {
  SaveWithTime(target, source, ZDateTime::NowUtc());
  return kPresetFileCopied;
}

}  // namespace

int32_t MergePresetFile(void* parentWindow, const ZString& targetPath, ZStream& source,
                        const ZDateTime& sourceTime, ZString& report) {
  return MergePresetFileWithMode(parentWindow, targetPath, source, sourceTime, report,
                                 PresetMergeMode::kReplaceExisting);
}

int32_t MergePresetFileWithMode(void* /*parentWindow*/, const ZString& targetPath, ZStream& source,
                                const ZDateTime& sourceTime, ZString& report, PresetMergeMode mode) {
  try {
    if (IsUnchanged(targetPath, source)) {
      report = ZString("Omitting because unchanged.");
      return 0;
    }
  } catch (const ZException& e) {
    AppendLine(report, WithMessage("COMPARISON ERROR: ", e));
    source.Seek(0, ZStream::kFromStart);
  }

  ZDataItem target;
  const bool targetExists = ZFile::Exists(targetPath);
  const ZString legacy = LegacyPathOf(targetPath);
  // A failed write (a full disk) is the caller's error, not a damaged file to rewrite.
  if (!targetExists && !ZFile::Exists(legacy)) return WriteSourceWhole(targetPath, source);
  try {
    LoadDataTreeFromFile(target, targetExists ? targetPath : legacy);
  } catch (const ZException& e) {
    // A silent run keeps the user's file and goes on.
    const int32_t answer = Questions().AskChoice(DamagedFileQuestion(targetPath, e.message), true,
                                                 ZString("Yes"), ZString("No"), ZString("Ignore"), 3);
    if (answer == 1) {
      AppendLine(report, ZString("Couldn't load existing presets. Rewriting."));
      if (targetExists) {
        ZString copy = targetPath;
        CopyFileSafely(targetPath, copy.Append(".corrupt"));
      }
      return WriteSourceWhole(targetPath, source);
    }
    if (answer == 2) ZException::Throw(WithMessage("Couldn't load existing presets. Terminating. ", e));
    AppendLine(report, ZString("Couldn't load existing presets. Ignoring."));
    return 0;
  }

  // The file as the user has it: what the merge is compared with, and what the backup keeps.
  ZDataItem loaded;
  loaded.Assign(target);
  ZDataItem package;
  source.Seek(0, ZStream::kFromStart);
  package.Load(source);

  if (!report.IsEmpty()) report.Append("\n\n");
  report.Append("Merging.");

  ZDataItem* result = &target;
  int32_t count = 0;
  try {
    if (ExtractFileName(targetPath).FindNoCase(ZString("StyleSettings_")) >= 0) {
      AppendLine(report, ZString("Style settings -> inverted merging"));
      NormalizePresetNames(target);
      NormalizePresetNames(package);
      // The package's presets are the base; of the user's only those the package
      // lacks are added, so an update does not pile up copies. The count is what
      // the user's file gains, so an update that brings nothing writes nothing.
      ZDataItem trialUser, trialPackage;
      trialUser.Assign(target);
      trialPackage.Assign(package);
      count = MergePresetTrees(trialUser, trialPackage, -1, PresetMergeMode::kAddMissing, false, true);
      MergePresetTrees(package, target, 0, PresetMergeMode::kAddMissing, false, true);
      result = &package;
    } else {
      NormalizePresetNames(target);
      NormalizePresetNames(package);
      count = MergePresetTrees(target, package, 0, mode, false, false);
    }
  } catch (const ZException& e) {
    AppendLine(report, WithMessage("Cannot merge: ", e));
    return -1;
  }

  AppendLine(report, ZString("Returned count: ").Append(IntToString(count)));
  if (count <= 0) return count;
  // Presets replaced by equal ones (a reinstall of the same version): nothing changes,
  // so nothing is written and the backup stays as it is.
  if (SameTree(loaded, *result)) {
    report = ZString("Omitting because unchanged.");
    return 0;
  }

  AppendLine(report, ZString("Saving backup"));
  if (targetExists) {
    // A copy, not a rename: the user's file stays at its path until the new one
    // replaces it in one step.
    // Without its backup the user's file is not replaced: what the merge replaces in it
    // would be lost.
    try {
      SaveBackup(targetPath, loaded, report);
    } catch (const ZException& e) {
      ZException::Throw(ZString("The backup of the presets file ")
                            .Append(targetPath)
                            .Append(" cannot be saved, the file is left as it is: ")
                            .Append(e.message));
    }
  }

  AppendLine(report, ZString("Saving new file ").Append(targetPath));
  if (result->Name().IsEmpty()) result->SetName(ZString("XML"));
  SaveTree(*result, targetPath, sourceTime);

  AppendLine(report, ZString("Added presets : ").Append(IntToString(count)));
  return count;
}

namespace {

class PresetFileMerger final : public ZPresetMerger {
 public:
  void MergePresetFile(void* progressControl, const ZString& targetPath, ZMemoryStream& source,
                       const ZDateTime& time, const ZString&) override {
    ZString report;  // the extraction drops it
    ::MergePresetFile(progressControl, targetPath, source, time, report);
  }
};

}  // namespace

void RegisterPresetMerger() {
  static PresetFileMerger merger;
  g_presetMergerSlot.Set(&merger);
}
