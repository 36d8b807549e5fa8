#include "presets/preset_file_merge.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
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
#include "io/hash_stream.h"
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
void SaveWithTime(const ZString& path, ZStream& bytes, const ZDateTime& time,
                  const ZReplaceRun::Expected* expected = nullptr) {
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
    run->Add(dir.get(), leaf, write, time, path, expected);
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

// Bytes read from a file to copyPath with that file's modification time (st), as a
// rename of the file would leave them.
void SaveCopy(const std::vector<uint8_t>& bytes, const struct stat& st, const ZString& copyPath,
              const ZReplaceRun::Expected* expected = nullptr) {
  ZMemoryStream memory;
  memory.Attach(bytes.data(), int64_t(bytes.size()));
  SaveWithTime(copyPath, memory, ZFile::TimeOf(st.st_mtim), expected);
}

}  // namespace kv::presets_internal

using namespace kv::presets_internal;

bool ReadPresetFileBytes(const ZString& path, std::vector<uint8_t>& bytes, struct stat* st) {
  bytes.clear();
  const std::string sys = path.ToUtf8();
  const auto unreadable = [&](const char* what, int err) {
    throw ZPresetFileUnreadable(ZString(what).Append(path).Append(". ").Append(ZString::FromUtf8(std::strerror(err))),
                                err);
  };
  // Not waiting for a FIFO's writer: anything but a regular file is refused below.
  ZUniqueFd fd(::open(sys.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return false;
    unreadable("Could not open the presets file ", errno);
  }
  if (::fstat(fd.get(), st) != 0) unreadable("Could not read the presets file ", errno);
  if (!S_ISREG(st->st_mode)) unreadable("Could not read the presets file ", EINVAL);
  if (st->st_size > kMaxTreeMemory) unreadable("Could not read the presets file ", EFBIG);
  bytes.resize(size_t(st->st_size));
  size_t have = 0;
  for (;;) {
    // Past the size it had, a small read tells the end (or a file that grew meanwhile,
    // read on within the bound) without making room for it first.
    uint8_t more[4096];
    const bool past = have == bytes.size();
    const ssize_t n = past ? ::read(fd.get(), more, sizeof more) : ::read(fd.get(), bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) unreadable("Could not read the presets file ", errno);
    if (n == 0) break;
    if (past) {
      if (int64_t(have) + n > kMaxTreeMemory) unreadable("Could not read the presets file ", EFBIG);
      bytes.insert(bytes.end(), more, more + n);
    }
    have += size_t(n);
  }
  bytes.resize(have);
  // What the identity at the commit is compared with: the file as it was when read whole.
  if (::fstat(fd.get(), st) != 0) unreadable("Could not read the presets file ", errno);
  return true;
}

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
bool IsUnchanged(const std::vector<uint8_t>& existing, ZStream& source) {
  ZMemoryStream memory;
  memory.Attach(existing.data(), int64_t(existing.size()));
  const bool same = memory.GetSize() == source.GetSize() && memory.CompareContents(source) == 0;
  source.Seek(0, ZStream::kFromStart);
  return same;
}

void LoadBytes(ZDataItem& tree, const std::vector<uint8_t>& bytes) {
  ZMemoryStream memory;
  memory.Attach(bytes.data(), int64_t(bytes.size()));
  Load(tree, memory);
}

// The tree as presets files hold it: an empty value and only presets and folders below;
// a tree of anything else (the user's notes as XML) is no presets backup.
bool IsPresetsTree(const ZDataItem& tree) {
  if (!tree.Value().AsString().IsEmpty()) return false;
  for (const ZDataItem* c = tree.FirstSubItem(); c != nullptr; c = c->Next())
    if (!IsPresetItem(*c) && !IsDirectoryItem(*c)) return false;
  return true;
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

// A tree's text by its digest and length: equal as text, a number read back from XML is
// the same value as the one the merge set. Hashed as it is written, so that a large file
// is not held as text twice. Empty when the tree has no text (a root without a name).
class TextDigest final : public ZStream {
 public:
  void Write(const void* bytes, int64_t count) override {
    md5_.Write(bytes, count);
    length_ += count;
  }
  static std::optional<std::pair<std::string, int64_t>> Of(const ZDataItem& tree) {
    TextDigest d;
    try {
      tree.WriteXml(d, false, true);
    } catch (const ZException&) {
      return std::nullopt;
    }
    d.md5_.Finish();
    return std::make_pair(d.md5_.GetDigestHex().ToUtf8(), d.length_);
  }

 private:
  ZMd5Stream md5_;
  int64_t length_ = 0;
};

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

// Held by digest: a preset's identity holds its packed settings as text.
std::string Digest(const std::u16string& identity) {
  return Md5Hex(identity.data(), int64_t(identity.size() * sizeof(char16_t))).ToUtf8();
}

void CollectPresets(const ZDataItem& level, const std::u16string& at, std::set<std::string>& presets) {
  for (const ZDataItem* c = level.FirstSubItem(); c != nullptr; c = c->Next()) {
    if (IsPresetItem(*c)) presets.insert(Digest(PresetIdentity(at, *c)));
    if (IsDirectoryItem(*c))
      CollectPresets(*c, at + u'/' + Folded(c->GetAttributeText(presets_keys::kDirectoryName, ZString())), presets);
  }
}

// Copies the presets of from that holds lacks into into, each into the folder of its
// path (made when missing); how many.
int32_t AddLacking(const ZDataItem& from, ZDataItem& into, const std::u16string& at,
                   const std::set<std::string>& holds) {
  int32_t added = 0;
  for (const ZDataItem* c = from.FirstSubItem(); c != nullptr; c = c->Next()) {
    if (IsPresetItem(*c) && holds.count(Digest(PresetIdentity(at, *c))) == 0) {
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
void WriteTree(const ZDataItem& tree, ZMemoryStream& memory) {
  if (g_disableZbx.load(std::memory_order_relaxed))
    tree.WriteXml(memory, false, false);
  else
    WriteZbx(tree, memory, false);
}

void SaveTree(const ZDataItem& tree, const ZString& path, const ZDateTime& time,
              const ZReplaceRun::Expected* expected = nullptr) {
  ZMemoryStream memory;
  WriteTree(tree, memory);
  SaveWithTime(path, memory, time, expected);
}

// The backup of the user's file (its bytes as read, user; its status, st) before a merge
// writes it. An older backup that holds presets the file lacks (the user's own versions
// that an update replaced) is never replaced by one without them: they are added to the
// new backup. One that is no presets backup (damaged, or another file under its name)
// is kept under the first free numbered name, and the new backup takes its place.
void SaveBackup(const ZString& targetPath, const std::vector<uint8_t>& user, const struct stat& st,
                ZString& report) {
  ZString backup = targetPath;
  backup.Append("backup");
  // Each name is written only while it holds what was read there (or nothing).
  const ZReplaceRun::Expected none = ZReplaceRun::Expected::Absent();
  if (!ZFile::PathExists(backup)) {
    SaveCopy(user, st, backup, &none);
    return;
  }
  ZDataItem older;
  ZReplaceRun::Expected olderFile;
  bool readable = ZFile::Exists(backup);
  if (readable) {
    std::vector<uint8_t> olderBytes;
    struct stat olderStatus;
    if (!ReadPresetFileBytes(backup, olderBytes, &olderStatus)) {
      SaveCopy(user, st, backup, &none);
      return;
    }
    olderFile = ZReplaceRun::Expected::Of(olderStatus);
    try {
      // Bytes of no stored form (random bytes, plain text) are no tree at all, though
      // the general loader takes them for an empty one.
      ZMemoryStream memory;
      memory.Attach(olderBytes.data(), int64_t(olderBytes.size()));
      if (!olderBytes.empty() && olderBytes[0] == '$')
        Load(older, memory);
      else
        readable = LoadTree(older, memory);
      readable = readable && IsPresetsTree(older);
    } catch (const ZException&) {
      readable = false;
    }
    if (!readable) {
      older.Clear();
      for (int32_t n = 1; n <= 1000; ++n) {
        ZString numbered = backup;
        numbered.Append(IntToString(n));
        if (ZFile::PathExists(numbered)) continue;
        AppendLine(report, ZString("The older backup is no presets backup and is kept as ").Append(numbered));
        SaveCopy(olderBytes, olderStatus, numbered, &none);
        SaveCopy(user, st, backup, &olderFile);
        return;
      }
      ZException::Throw(ZString("No free name to keep the older backup ").Append(backup));
    }
  } else {
    // A folder at the backup's name stays where it is; the new backup takes a number.
    for (int32_t n = 1; n <= 1000; ++n) {
      ZString numbered = backup;
      numbered.Append(IntToString(n));
      if (ZFile::PathExists(numbered)) continue;
      AppendLine(report, ZString("The older backup cannot be read and stays; this one is ").Append(numbered));
      SaveCopy(user, st, numbered, &none);
      return;
    }
    ZException::Throw(ZString("No free name for a backup beside ").Append(backup));
  }
  // The user's presets as read, with the older backup's that they lack.
  ZDataItem merged;
  LoadBytes(merged, user);
  std::set<std::string> holds;
  CollectPresets(merged, std::u16string(), holds);
  const int32_t kept = AddLacking(older, merged, std::u16string(), holds);
  older.Clear();
  if (kept == 0) {
    merged.Clear();
    SaveCopy(user, st, backup, &olderFile);
    return;
  }
  AppendLine(report, ZString("Presets of the older backup kept in it: ").Append(IntToString(kept)));
  if (merged.Name().IsEmpty()) merged.SetName(ZString("XML"));
  SaveTree(merged, backup, ZDateTime::NowUtc(), &olderFile);
}

// A copy, not a merge: it carries the time it was written, as any new file does.
int32_t WriteSourceWhole(const ZString& target, ZStream& source, const ZReplaceRun::Expected* expected) {
  SaveWithTime(target, source, ZDateTime::NowUtc(), expected);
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
  // The user's file is read once: what is compared, merged and backed up is what the
  // commit finds again at the path, or the new file does not replace it.
  std::vector<uint8_t> user;
  struct stat st;
  const bool targetExists = ReadPresetFileBytes(targetPath, user, &st);
  const ZReplaceRun::Expected expected = targetExists ? ZReplaceRun::Expected::Of(st) : ZReplaceRun::Expected::Absent();
  if (targetExists) {
    if (IsUnchanged(user, source)) {
      report = ZString("Omitting because unchanged.");
      return 0;
    }
  } else {
    AppendLine(report, ZString("COMPARISON ERROR: File \"")
                           .Append(targetPath)
                           .Append("\" could not be opened. Make sure that it exists.\nError: \"")
                           .Append(ZString::FromUtf8(std::strerror(ENOENT)))
                           .Append("\"."));
  }
  source.Seek(0, ZStream::kFromStart);

  ZDataItem target;
  const ZString legacy = LegacyPathOf(targetPath);
  std::vector<uint8_t> legacyBytes;
  struct stat legacyStatus;
  const bool legacyExists = !targetExists && ReadPresetFileBytes(legacy, legacyBytes, &legacyStatus);
  // A failed write (a full disk) is the caller's error, not a damaged file to rewrite.
  if (!targetExists && !legacyExists) return WriteSourceWhole(targetPath, source, &expected);
  try {
    LoadBytes(target, targetExists ? user : legacyBytes);
  } catch (const ZException& e) {
    // A silent run has no one to answer: it keeps the user's file and goes on.
    const bool silent = g_questionsSlot.Get() == nullptr;
    const int32_t answer = silent ? 3
                                  : Questions().AskChoice(DamagedFileQuestion(targetPath, e.message), true,
                                                          ZString("Yes"), ZString("No"), ZString("Ignore"), 3);
    if (answer == 1) {
      AppendLine(report, ZString("Couldn't load existing presets. Rewriting."));
      if (targetExists) {
        ZString copy = targetPath;
        SaveCopy(user, st, copy.Append(".corrupt"));
      }
      return WriteSourceWhole(targetPath, source, &expected);
    }
    if (answer == 2) ZException::Throw(WithMessage("Couldn't load existing presets. Terminating. ", e));
    AppendLine(report, ZString("Couldn't load existing presets. Ignoring."));
    return 0;
  }
  legacyBytes.clear();
  legacyBytes.shrink_to_fit();

  // The file as the user has it, by its text: what the merge is compared with.
  const auto before = TextDigest::Of(target);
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
  if (before && before == TextDigest::Of(*result)) {
    report = ZString("Omitting because unchanged.");
    return 0;
  }
  // The new file as it is saved is all that is kept of the trees while the backup is
  // made, which may load an older backup and the user's file once more.
  if (result->Name().IsEmpty()) result->SetName(ZString("XML"));
  ZMemoryStream merged;
  WriteTree(*result, merged);
  package.Clear();
  target.Clear();

  AppendLine(report, ZString("Saving backup"));
  if (targetExists) {
    // A copy, not a rename: the user's file stays at its path until the new one
    // replaces it in one step.
    // Without its backup the user's file is not replaced: what the merge replaces in it
    // would be lost.
    try {
      SaveBackup(targetPath, user, st, report);
    } catch (const ZException& e) {
      ZException::Throw(ZString("The backup of the presets file ")
                            .Append(targetPath)
                            .Append(" cannot be saved, the file is left as it is: ")
                            .Append(e.message));
    }
    user.clear();
    user.shrink_to_fit();
  }

  AppendLine(report, ZString("Saving new file ").Append(targetPath));
  SaveWithTime(targetPath, merged, sourceTime, &expected);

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
