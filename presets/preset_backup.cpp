// Backup and restore of every presets file below the maker's user data folder.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "app/questions.h"
#include "core/exception.h"
#include "core/label_marks.h"
#include "core/path.h"
#include "data/large_library.h"
#include "data/load_save.h"
#include "data/standard_folders.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "io/unique_fd.h"
#include "presets/preset_commands.h"
#include "presets/preset_manager.h"
#include "presets/presets_merge.h"
#include "text/formatter.h"

namespace {

const ZHashedKey kPath = ZHashedKey::FromLiteral("path");
const char kBackupTitle[] = "Backing up presets";
// Compared with the text of a caught exception in MergeIntoExisting, so it must match the message
// of the merge to the letter. If the two drift apart, trees without names are reported as errors
// and no longer replaced whole.
const char kMergeRefusal[] = "Cannot merge presets without names.";

// Serves both directions: the filter for what is backed up and the check on what may be restored.
// Case is ignored, so "beta.PRESETS" passes.
bool HasPresetsExtension(const ZString& path) {
  return ExtractFileExtension(path).EqualsNoCase(ZString("presets"));
}

ZString Fill1(const char* pattern, const ZString& a) {
  ZString out;
  AssignFromFormatter(out, ZFormatter(pattern).ArgString(a));
  return out;
}

ZString JoinedPaths(const ZStringArray& paths) {
  ZString out;
  for (int32_t i = 0; i < paths.Count(); ++i) {
    if (i > 0) out.Append(", ");
    out.Append(paths[i]);
  }
  return out;
}

// Counts whole files, not bytes: only TaskFinished moves the count, and the calls that carry
// amounts or texts do nothing.
class BackupProgress final : public ZLibraryProgress {
 public:
  explicit BackupProgress(int64_t total) : total_(total) { Questions().Progress(ZString(kBackupTitle), 0, total_); }
  // Runs when the writing throws as well, so the closing report with a total of 0 is sent either
  // way.
  ~BackupProgress() override { Questions().Progress(ZString(kBackupTitle), done_, 0); }
  bool HasAmounts() const override { return true; }
  void Start(int64_t) override {}
  void SetText(const ZString&) override {}
  void AddProgress(int64_t) override {}
  void TaskFinished() override { Questions().Progress(ZString(kBackupTitle), ++done_, total_); }
  void* GetProgressControl() override { return nullptr; }

 private:
  int64_t total_;
  int64_t done_ = 0;
};

// --- confined writes below the root --------------------------------------------------


// The real folder that holds root/relative, made when missing, reached without a link.
ZString ConfinedParent(const ZString& root, const ZString& relative) {
  // A name directly in the root, such as ".presets", has no folder part; then nothing is made and
  // the root itself is opened.
  const ZString folder = ExtractFilePath(relative);
  if (!folder.IsEmpty()) ZFile::CreatePathInsideFolder(root, folder);
  ZUniqueFd fd(folder.IsEmpty() ? ::open(root.ToUtf8().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                         : ZFile::OpenInsideFolder(root, folder, O_RDONLY | O_DIRECTORY, nullptr));
  // The path is asked of the open descriptor, not joined from the strings, so it names the folder
  // that was really reached. An empty path covers both a failed open and a failed lookup.
  ZString real = fd.get() >= 0 ? ZFile::GetFinalPath(fd.get()) : ZString();
  if (real.IsEmpty()) ZException::Throw(Fill1("Could not create path \"{0}\".", JoinPath(root, folder)));
  return real;
}

// The bytes of root/relative, or false when there is no such entry. Anything there
// but a plain file (a link, a folder) is refused.
bool ReadInsideRoot(const ZString& root, const ZString& relative, ZMemoryStream& out) {
  struct stat st;
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before the type check below could
  // refuse it.
  ZUniqueFd fd(ZFile::OpenInsideFolder(root, relative, O_RDONLY | O_NONBLOCK, &st));
  if (fd.get() < 0) return false;
  if (!S_ISREG(st.st_mode)) ZException::Throw(Fill1("\"{0}\" is not a file.", JoinPath(root, relative)));
  // Checked before SetSize, so the file's size cannot ask for more memory than the limit.
  if (st.st_size > kMaxRestoredPresetFile)
    ZException::Throw(Fill1("The presets file \"{0}\" is too large to merge.", JoinPath(root, relative)));
  out.Clear();
  out.SetSize(st.st_size);
  int64_t got = 0;
  while (got < out.GetSize()) {
    // A read may return less than was asked for, so the loop goes on from got. An interrupted read
    // is repeated; an error or an early end leaves got short, and the check after the loop throws.
    const ssize_t n = ::read(fd.get(), out.Data() + got, static_cast<size_t>(out.GetSize() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  if (got != out.GetSize()) ThrowReadError();
  out.Seek(0, ZStream::kFromStart);
  return true;
}

// Replaces root/relative whole: written beside itself, then renamed over it.
void ReplaceInsideRoot(const ZString& root, const ZString& relative, ZMemoryStream& bytes) {
  // The parent folders are made first, so they may remain even when the target is refused below.
  const ZString target = JoinPath(ConfinedParent(root, relative), ExtractFileName(relative));
  struct stat st;
  ZUniqueFd existing(ZFile::OpenInsideFolder(root, relative, O_RDONLY | O_NONBLOCK, &st));
  // A missing target gives a negative descriptor and is simply created; an existing folder or
  // device is refused here.
  if (existing.get() >= 0 && !S_ISREG(st.st_mode))
    ZException::Throw(Fill1("\"{0}\" is not a file.", JoinPath(root, relative)));
  // The caller's stream may stand at its end, as one just written does.
  bytes.Seek(0, ZStream::kFromStart);
  ZFile::SaveStreamSafely(target, bytes);
}

// --- restore -----------------------------------------------------------------------

// The entry's path as it is restored: legacy "presets.xml" names mapped, then
// checked. Empty when the entry must be skipped (its error line is added).
ZString RestoredPath(const ZString& stored, ZString& errors) {
  ZString path = stored;
  // Everything from the match on is replaced: in "Prod/zenvelopepresets.xml" it starts at 14,
  // which gives "Prod/zenvelope.presets", and "Sub/presets.xml" gives "Sub/.presets". A match at 0
  // is left alone, so a bare "presets.xml" fails the extension check below.
  const int32_t legacy = path.FindNoCase(ZString("presets.xml"), 0);
  if (legacy > 0) {
    path = path.Mid(0, legacy);
    path.Append(".presets");
  }
  // The mapped path is checked, not the stored one, because it is the one that will be written.
  // The error line shows the stored path, which is what the backup holds.
  if (!IsSafeEntryPath(path) || !HasPresetsExtension(path)) {
    errors.Append(Fill1("Invalid path \"{0}\" in the backup, the entry was skipped.", ShownEntryPath(stored)))
        .Append("\n");
    return ZString();
  }
  return path;
}

// The entry's bytes, exactly "filesize" of them; false (and an error line) when the
// entry is too large or its data ends early.
bool ReadEntry(ZLargeResourceLibrary& library, const ZDataItem& item, const ZString& path, ZMemoryStream& out,
               ZString& errors) {
  std::unique_ptr<ZLibraryEntryStream> entry = library.OpenEntry(item);
  const int64_t size = entry->GetSize();
  // Refused before SetSize, since the size comes from the backup and would otherwise decide how
  // much is allocated.
  if (size > kMaxRestoredPresetFile) {
    errors.Append(Fill1("The backup entry \"{0}\" is too large, it was skipped.", path)).Append("\n");
    return false;
  }
  out.Clear();
  out.SetSize(size);
  int64_t got = 0;
  try {
    while (got < size) {
      const int64_t n = entry->Read(static_cast<uint8_t*>(out.Data()) + got, size - got);
      if (n <= 0) break;
      got += n;
    }
  } catch (const ZException& e) {
    // A block that cannot be read costs only this entry; the caller goes on with the next one.
    errors.Append(e.message).Append("\n");
    return false;
  }
  // An entry that holds 25 bytes but claims 30 ends the loop with got at 25 and is dropped, so no
  // half-filled buffer is restored.
  if (got != size) {
    errors.Append(Fill1("The backup entry \"{0}\" is damaged, it was skipped.", path)).Append("\n");
    return false;
  }
  out.Seek(0, ZStream::kFromStart);
  return true;
}

// Merges the entry into the existing file; true when the file was written. A damaged
// entry is named and skipped; a damaged file is named and restored over, its old bytes
// kept as its safety copy.
bool MergeIntoExisting(const ZString& root, const ZString& path, ZMemoryStream& entry, ZMemoryStream& current,
                       ZString& errors) {
  // The entry is parsed before anything is written: if it is damaged, the exception leaves both
  // the file and its safety copy as they were, and the caller adds the message to the errors.
  ZDataItem backupTree;
  try {
    Load(backupTree, entry, kMaxRestoredPresetFile);
  } catch (const ZException&) {
    ZException::Throw(Fill1("The backup entry \"{0}\" is damaged, it was skipped.", path));
  }
  entry.Seek(0, ZStream::kFromStart);
  ZDataItem currentTree;
  bool damaged = false;
  try {
    Load(currentTree, current, kMaxRestoredPresetFile);
  } catch (const ZException&) {
    // Only noted here, because the old bytes must be in the safety folder before the file is
    // replaced.
    damaged = true;
  }
  current.Seek(0, ZStream::kFromStart);
  // Comes before every write to the target. If the copy fails, its exception leaves the function
  // with the target unchanged. The copy is made even when the merge then finds nothing to do.
  ReplaceInsideRoot(root, JoinPath(kPresetSafetyFolder, path), current);
  if (damaged) {
    ReplaceInsideRoot(root, path, entry);
    errors.Append(Fill1("\"{0}\" was damaged: it was restored from the backup, its old contents are kept in "
                        "the safety folder.",
                        JoinPath(root, path)))
        .Append("\n");
    return true;
  }
  try {
    // With nothing merged the file is not rewritten, so it keeps its bytes and formatting and does
    // not count as processed.
    if (MergePresetTrees(currentTree, backupTree, 0, PresetMergeMode::kReplaceExisting, false, false) <= 0)
      return false;
    ZMemoryStream xml;
    currentTree.WriteXml(xml, false, false);
    ReplaceInsideRoot(root, path, xml);
    return true;
  } catch (const ZException& e) {
    // Trees that cannot be matched by name are replaced whole by the entry's own bytes. Any other
    // failure, one from saving the merged file included, goes on to the caller.
    if (e.message != ZString(kMergeRefusal)) throw;
    ReplaceInsideRoot(root, path, entry);
    return true;
  }
}

}  // namespace

ZPresetBackupResult WritePresetBackup(const ZString& root, const ZString& path) {
  ZPresetBackupResult result;
  const ZString safety = JoinPath(root, kPresetSafetyFolder);
  ListPath(false, true, root, root, true, result.paths, HasPresetsExtension, [&](const ZString& folder) {
    // Accepted before the link test, so a root that is itself a link is still listed.
    if (folder == root) return true;
    struct stat st;
    // Safety copies would nest one level deeper with every cycle; links lead elsewhere.
    return folder != safety && ::lstat(folder.ToUtf8().c_str(), &st) == 0 && !S_ISLNK(st.st_mode);
  });
  ZDataItem definition(ZString("PresetBackup"));
  for (int32_t i = 0; i < result.paths.Count(); ++i)
    definition.AddSubItem(ZString("file"))->SetAttribute(kPath, ZVariant(result.paths[i]));
  BackupProgress progress(result.paths.Count());
  OpenLibrarySourceFile opener;
  // The library is built inside the callback: an exception from a file that cannot be read passes
  // out through WriteFileSafely, and an older backup at path stays whole.
  ZFile::WriteFileSafely(path, [&](ZFileStream& out) {
    ZLargeResourceLibrary::WriteFiles(root, definition, out, opener, &progress,
                                      kLibraryFilesCompressed | kLibraryDefinitionCompressed | kLibraryZstd, 80);
  });
  result.processed = result.paths.Count();
  return result;
}

// Opening comes before the root is made, so a library refused here leaves the disk as it was. The
// result is the caller's object and keeps what was gathered if an exception ends the restore.
void RestorePresetBackup(const ZString& root, const ZString& path, ZPresetBackupResult& result) {
  ZLargeResourceLibrary library;
  library.Open(path);
  RestorePresetBackup(root, library, result);
}

void RestorePresetBackup(const ZString& root, ZLargeResourceLibrary& library, ZPresetBackupResult& result) {
  // The root must exist before the loop, as entries are opened relative to it.
  ZFile::CreatePathRecursive(root);
  for (ZDataItem* item = library.FirstSubItem(); item != nullptr; item = item->Next()) {
    if (!item->Name().EqualsNoCase(ZString("file"))) continue;
    const ZString stored = item->GetRequiredAttribute(kPath).AsString();
    const ZString mapped = RestoredPath(stored, result.errors);
    if (mapped.IsEmpty()) continue;
    ZMemoryStream entry;
    if (!ReadEntry(library, *item, mapped, entry, result.errors)) continue;
    // From reading the target to saving the merge, a failure is this entry's alone.
    bool exists = true;
    try {
      ZMemoryStream current;
      // If this throws, exists is still true, so the branch below cannot write over a target that
      // was just refused.
      exists = ReadInsideRoot(root, mapped, current);
      if (exists && MergeIntoExisting(root, mapped, entry, current, result.errors)) ++result.processed;
    } catch (const ZException& e) {
      result.errors.Append(e.message).Append("\n");
    }
    if (!exists) {
      // Stands outside the try: a new file that cannot be written ends the whole restore, not just
      // this entry.
      ReplaceInsideRoot(root, mapped, entry);
      ++result.processed;
    }
    // Reached by unchanged and failed targets too, so paths can be longer than processed: two
    // refused targets and one new file give three paths and a count of 1.
    result.paths.Add(mapped);
  }
}

// Each error line brings its own line break, so the single one after {0} already makes a blank
// line.
ZString PresetRestoreReport(const ZPresetBackupResult& result) {
  ZString text;
  if (result.errors.IsEmpty()) {
    AssignFromFormatter(text, ZFormatter("Restore has been successful, processed {0} preset files:\n\n{1}")
                                  .ArgInt(result.processed)
                                  .ArgString(JoinedPaths(result.paths)));
  } else {
    AssignFromFormatter(text, ZFormatter("There have been errors:\n\n{0}\nProcessed {1} preset files:\n\n{2}")
                                  .ArgString(result.errors)
                                  .ArgInt(result.processed)
                                  .ArgString(JoinedPaths(result.paths)));
  }
  return text;
}

void BackupAllPresets() {
  ZFileChoice choice;
  choice.stateName = ZString("BackupPresets");
  choice.title = ZString("Backup presets for all Vantrosk software");
  choice.filterName = ZString("Preset backup files");
  choice.extension = ZString("presetbackup");
  choice.forSaving = true;
  if (!ChooseFileToSaveOrOpen(choice)) return;
  try {
    const ZPresetBackupResult result = WritePresetBackup(GetStandardFolder(kFolderUserData), choice.path);
    ZString text;
    AssignFromFormatter(text, ZFormatter("Backup has been successful, processed {0} preset files:\n\n{1}")
                                  .ArgInt(result.processed)
                                  .ArgString(JoinedPaths(result.paths)));
    ShowMultiLineTextViewer(ZString("Backup"), text);
  } catch (const ZException& e) {
    ShowErrorMessage(MarkLabelText(e.message));
  }
}

void RestoreAllPresets(ZPresetManager& manager, const std::function<void()>& rebuildFolderTree) {
  ZFileChoice choice;
  choice.stateName = ZString("BackupPresets");
  choice.title = ZString("Restore presets from backup for all Vantrosk software");
  choice.filterName = ZString("Preset backup files");
  choice.extension = ZString("presetbackup");
  if (!ChooseFileToSaveOrOpen(choice)) return;
  if (!AskQuestion(ZString("Are you sure you want to replace all preset files for every Vantrosk software with the "
                           "contents of the backup?")))
    return;
  ZPresetBackupResult result;
  try {
    RestorePresetBackup(GetStandardFolder(kFolderUserData), choice.path, result);
    ShowMultiLineTextViewer(ZString("Restore from backup"), PresetRestoreReport(result));
  } catch (const ZException& e) {
    ShowErrorMessage(MarkLabelText(e.message));
  }
  // Also done after a failure, because entries restored before the exception are already on disk.
  // Cancelling or answering no returns earlier and skips it.
  manager.ReloadPresetTree();
  // An empty std::function would throw when called.
  if (rebuildFolderTree) rebuildFolderTree();
}
