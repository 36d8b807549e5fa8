// Sections: confined places; recoveries; the walk of one target folder (files,
// folders); InstallFileItems.
#include "manager/engine/file_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/datetime.h"
#include "core/label_updater.h"
#include "core/path.h"
#include "data/data_file.h"
#include "data/data_item.h"
#include "data/large_library.h"
#include "data/load_save.h"
#include "data/standard_folders.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/folder_place.h"
#include "io/memory_stream.h"
#include "io/unique_fd.h"
#include "manager/engine/definition_p.h"
#include "manager/engine/install_transaction.h"
#include "manager/helpers/run_context.h"
#include "presets/preset_file_merge.h"
#include "presets/presets_merge.h"
#include "text/formatter.h"
#include "text/units.h"

using namespace kv::engine_internal;

// {0} is the file's path and {1} the error text. The button names in the text have to match the
// labels that HandleOpenForWriteFailure passes to Ask.
const char RewriteFileDialogText[] =
    "<b>Could not rewrite file</b><p><p singleline=1>{0}<p><p>Make sure all applications have been closed. Try "
    "switching off your DAW or restarting your computer and trying again.<p><p>Click <cred>Try again</cred> to "
    "retry installing the file.<p>Click <cred>Ignore</cred> to continue without installing the file.<p>Click "
    "<cred>Cancel</cred> to abort the installation.<p><p>Consider cancelling the installation and running the "
    "installer and installation again. You can also try to use the repair installaton function. If it won't "
    "help, please contact our support.<p><p><i>Error: {1}";
// Filled like the text above; CheckExistingPresetFile supplies the buttons, whose answers 1, 2 and
// 3 follow their order.
const char CorruptPresetDialogText[] =
    "<b>Preset file seems to be corrupt</b><p><p singleline=1>{0}<p><p>Click <cred>Rewrite</cred> to replace it "
    "with the new one. That will destroy any presets that you have created in it.<p>Click <cred>Ignore</cred> to "
    "continue without installing the file.<p>Click <cred>Cancel</cred> to abort the installation.<p><p><i>Error: "
    "{1}";

namespace {

// Bytes asked for in one read of a package entry. FileOperationContext::copyBuffer must hold at
// least this many, since Merge and Write read straight into it.
constexpr int32_t kCopyBlock = 1048576;

void Log(const FileOperationContext& c, const ZString& text) {
  if (c.run != nullptr) c.run->log.Write(text);
}
void Log(const FileOperationContext& c, std::initializer_list<ZString> parts) {
  if (c.run != nullptr) c.run->log.Write(Concat(parts));
}

// A context without a run counts as not silent, so failures go the way of the dialogs, or of Ask's
// fallback where there is no dialog either.
bool Silent(const FileOperationContext& c) {
  return c.run != nullptr && c.run->silentMode;
}

[[noreturn]] void Cancelled() {
  ZException::Throw(ZString("Installation has been cancelled"));
}

// Gives, for example, Could not delete file "/a/b". followed by the system's text for err. The
// error comes in as an argument because errno may change before the text is built.
ZString SystemMessage(const char* what, const ZString& path, int err) {
  return Concat(
      {ZString(what), ZString(" \""), path, ZString("\". "), ZString::FromUtf8(std::strerror(err))});
}

// ---- Confined places ------------------------------------------------------------------

// Thrown for an entry whose place leads out of the target folder.
struct Refused {
  // Refused does not derive from ZException, so the handlers that turn a ZException into a retry
  // or a note let it pass. Walk::Items and Walk::Retry turn it into a ZException that ends the
  // operation.
  ZString message;
};

// False when a folder on the way is missing; a place that leads out of the target
// folder is refused for that entry alone.
bool LocateEntry(ZFolderCache& cache, const ZString& base, const ZString& relative, ZFolderPlace& place) {
  // A ZException from the lookup, whatever its cause, becomes Refused and keeps its message; a
  // missing folder is reported by the return value instead.
  try {
    return cache.Locate(base, relative, place);
  } catch (const ZException& e) {
    throw Refused{e.message};
  }
}

// The folders on the way to path that are not there, outermost first.
void NoteMissingFolders(ZInstallTransaction& transaction, const ZString& path) {
  // Climbs from path to the first folder that exists. With /a present and path /a/b/c it collects
  // /a/b/c and /a/b, and the second loop reports them in reverse, so a parent is noted before its
  // child.
  std::vector<ZString> missing;
  for (ZString p = path; !p.IsEmpty() && p != ZString("/") && !ZFile::PathExists(p); p = ExtractFilePath(p))
    missing.push_back(p);
  for (size_t i = missing.size(); i-- > 0;) transaction.CreatingFolder(missing[i]);
}

// Creates the folders of relative below base (base too, which is the caller's own),
// up to 10 attempts; a refusal is not retried.
void CreateFolders(ZInstallTransaction* transaction, const ZString& base, const ZString& relative) {
  // Noted before the first attempt: once the folders are made, NoteMissingFolders would find
  // nothing missing and the transaction would not learn of them.
  if (transaction != nullptr) NoteMissingFolders(*transaction, relative.IsEmpty() ? base : JoinPath(base, relative));
  // Ten failures with pauses of 100 ms take about a second, after which the function returns
  // without an error. Walk::File notices the missing folder by locating the place again.
  for (int32_t attempt = 0; attempt < 10; ++attempt) {
    try {
      if (!ZFile::DirectoryExists(base)) ZFile::CreatePathRecursive(base);
      if (!relative.IsEmpty()) ZFile::CreatePathInsideFolder(base, relative);
      return;
    } catch (const ZException& e) {
      // The refusal is recognised by its wording, so this text has to stay in step with the
      // message of the file layer.
      if (e.message.Find(ZString("a link leads elsewhere")) >= 0) throw Refused{e.message};
    }
    ZSleepMs(100);
  }
}

// Removes the leaf: a bundle folder with everything in it, else a file or link.
void DeleteLeaf(const ZFolderPlace& place, bool bundle) {
  // A place that is already empty counts as deleted. The leaf is examined first because a bundle
  // may be a folder, which unlinkat without AT_REMOVEDIR does not remove.
  struct stat st;
  if (!place.Stat(&st)) return;
  if (bundle && S_ISDIR(st.st_mode)) {
    // The tree is deleted by path and not through the open folder, so the path is asked for again
    // here; an empty one is reported as a missing entry.
    ZString final = place.FinalPath();
    if (final.IsEmpty()) ZException::Throw(SystemMessage("Could not delete", place.path, ENOENT));
    ZFile::DeleteDirectoryTree(final);
    return;
  }
  // ENOENT means that the file went away after the Stat above, which is the wanted result.
  if (::unlinkat(place.dir, place.leaf.c_str(), 0) != 0 && errno != ENOENT) {
    // Saved at once, since building the message may itself change errno.
    const int err = errno;
    ZException::Throw(SystemMessage("Could not delete file", place.path, err), err);
  }
}

// ---- Status -----------------------------------------------------------------------------

void ShowStatus(FileOperationContext& c, const char* what, const ZString& path) {
  if (Silent(c) || c.statusLabel == nullptr) return;
  c.statusLabel->SetTextAndProgress(Concat({ZString(what), path}), 0.0, 1.0, c.progressStart, false, 0);
}

int32_t Ask(FileOperationContext& c, const ZString& text, const char* b1, const char* b2, const char* b3,
            int32_t fallback) {
  // Without a dialog callback the fallback is the answer at once. The callers differ: a failed
  // write falls back to 3 and cancels, a corrupt presets file falls back to 2 and is left alone.
  if (!c.showMessage) return fallback;
  return c.showMessage(text, true, ZString(b1), ZString(b2), ZString(b3), fallback);
}

void ErrorLines(const FileOperationContext& c, const ZString& path, const ZException& e) {
  // The lines go to stdout without their label marks and to the log as they are.
  ZString lines[3] = {ZString("ERROR: Could not rewrite file!"), Concat({ZString("File: "), path}),
                      Concat({ZString("Details: "), e.message})};
  for (const ZString& l : lines) std::fprintf(stdout, "%s\n", WithoutLabelMarks(l).ToUtf8().c_str());
  // Flushed because stdout is buffered when it leads into a pipe or a file, and the error should
  // be visible while the run goes on.
  std::fflush(stdout);
  for (const ZString& l : lines) Log(c, l);
}

// An optionally negative decimal number up to the first other character; 0 without digits.
int64_t LeadingInteger(const ZString& text) {
  // "-12ab" gives -12, and both "" and "ab" give 0, so a missing filesize attribute reads as size
  // 0.
  int32_t i = 0;
  const bool negative = text.Length() > 0 && text[0] == u'-';
  if (negative) i = 1;
  int64_t value = 0;
  // The bound is tested before each step: a value below 2^58 times ten plus nine still fits into
  // 63 bits, so a long row of digits ends the loop instead of overflowing.
  for (; i < text.Length() && text[i] >= u'0' && text[i] <= u'9' && value < (int64_t(1) << 58); ++i)
    value = value * 10 + (text[i] - u'0');
  return negative ? -value : value;
}

ZString Formatted(const char* pattern, const ZString& a, const ZString& b) {
  ZString text;
  AssignFromFormatter(text, ZFormatter(pattern).ArgString(a).ArgString(b));
  return text;
}

}  // namespace

// ---- Recoveries ---------------------------------------------------------------------

bool MoveLockedFileAside(const FileOperationContext& c, const ZString& path) {
  // Renames a busy file within its own folder, which frees its name for the new file while
  // programs keep the old one open. True means the name is free, even when the renamed file could
  // not be deleted; false means the file is still where it was.
  const ZString folder = ExtractFilePath(path), name = ExtractFileName(path);
  // For Gate.so the names tried are Gate.so.kvnold, Gate.so.kvnold1 and so on up to
  // Gate.so.kvnold19.
  for (int32_t i = 0; i < 20; ++i) {
    ZString aside = Concat({name, ZString(".kvnold"), i == 0 ? ZString() : Num(i)});
    ZString asidePath = JoinPath(folder, aside);
    try {
      // Clears a leftover of an earlier run from this name. The failure needs no handling here,
      // because the check below moves on to the next number when the leftover is still there.
      ZFile::DeleteInsideFolder(folder, aside);
    } catch (const ZException&) {
    }
    if (ZFile::PathExists(asidePath)) continue;
    try {
      // A failed rename ends the search: the loop looks for a free name, and another number would
      // not help a file that cannot be renamed.
      ZFile::RenameInsideFolder(folder, name, aside);
    } catch (const ZException& e) {
      Log(c, {ZString("    ERROR: Could not move the file aside to "), asidePath, ZString(", "), e.message});
      return false;
    }
    // Programs holding the file keep it open under its new name; the name itself can go.
    try {
      ZFile::DeleteInsideFolder(folder, aside);
    } catch (const ZException&) {
    }
    Log(c, {ZString("    The file is in use, moved it aside to "), asidePath,
            ZString(". Applications holding it use the new one after a restart.")});
    return true;
  }
  Log(c, {ZString("    ERROR: Could not move the locked file "), path,
          ZString(" aside, too many old copies are still in use.")});
  return false;
}

void NoteFileNotRemoved(FileOperationContext& c, const ZString& path, int err, const ZString& text) {
  // The path is listed for every error, but a busy file gets no entry in removalErrors, so that
  // list holds the failures with another cause than use by a program.
  c.filesNotRemoved.Add(path);
  if (err != EBUSY && err != ETXTBSY) c.removalErrors.push_back({path, text});
}

// The system's error number of a failure of the file layer, else the exception's code.
static int SystemErrorOf(const ZException& e) {
  const ZSystemError* system = dynamic_cast<const ZSystemError*>(&e);
  return system != nullptr ? system->error : e.code;
}

void NoteFileNotInstalled(FileOperationContext& c, const ZString& path, int err, const ZString& text) {
  c.filesNotInstalled.Add(path);
  // The last field tells whether the file was in use. Callers without a system error pass 0, which
  // gives false.
  c.installErrors.push_back({path, text, err == EBUSY || err == ETXTBSY});
}

void HandleDeleteFailure(FileOperationContext& c, const ZString& path, const ZException& e) {
  // Only a file the system calls busy is one in use, worth moving aside.
  const int err = SystemErrorOf(e);
  const bool busy = err == EBUSY || err == ETXTBSY;
  // A file moved aside counts as removed: it is neither noted nor logged as an error.
  if (busy && c.moveAsideLockedFiles && MoveLockedFileAside(c, path)) return;
  NoteFileNotRemoved(c, path, err, e.message);
  Log(c, {ZString("    ERROR: Could not delete file "), path, ZString(". "), e.message});
}

// Decides what follows a failed write: true means try again, false means go on without the file,
// and an exception ends the operation. attempt is the caller's retry counter for silent runs; null
// means that a silent run does not retry. The counter must start at 0 for each file, as the error
// lines are printed at 0.
bool HandleOpenForWriteFailure(FileOperationContext& c, const ZString& path, bool existing, int32_t* attempt,
                               const ZException& e) {
  // An existing font that cannot be overwritten is left as it is, without a question or a note.
  if (existing && Is(ExtractFileExtension(path), "ttf")) return false;
  const int err = SystemErrorOf(e);
  if (Silent(c)) {
    // Retries fail alike (a full disk stays full): the error is told once per file.
    if (attempt == nullptr || *attempt == 0) ErrorLines(c, path, e);
    if (attempt == nullptr) {
      NoteFileNotInstalled(c, path, err, e.message);
      return false;
    }
    // The counter rises from 0 to 19 with half a second between tries, so the twentieth failure,
    // about 9.5 seconds after the first, ends the operation.
    if (*attempt >= 19) {
      ZException::Throw(Concat({ZString("Could not rewrite file "), path, ZString(". Details: "), e.message}));
    }
    ZSleepMs(500);
    ++*attempt;
    return true;
  }
  // The fallback is 3, so a run that is not silent but has no dialog cancels here instead of
  // trying forever.
  int32_t answer = Ask(c, Formatted(RewriteFileDialogText, path, e.message), "Try again", "Ignore", "Cancel", 3);
  if (answer == 2) {
    Log(c, ZString("    File could NOT been created. Ignoring."));
    NoteFileNotInstalled(c, path, err, e.message);
    return false;
  }
  if (answer == 3) {
    Log(c, ZString("    File could NOT been created. Terminating."));
    Cancelled();
  }
  // Answer 1, and whatever else is neither 2 nor 3, means another try.
  return true;
}

// True means that the merge may go ahead: there is no file, or the one there loads. False means
// that a damaged file stays and the caller must not write over it. Cancelling throws.
bool CheckExistingPresetFile(FileOperationContext& c, const ZString& path) {
  for (;;) {
    ZString k = path;
    // Without a file at path the check turns to a second name, built by putting presets.xml in the
    // place of the extension.
    if (!ZFile::PathExists(k)) k = Concat({RemoveFileExtension(path), ZString("presets.xml")});
    if (!ZFile::PathExists(k)) return true;
    // A file that cannot be opened or read is no damaged one: the error passes on and
    // ends the package's step, the file as it is; only bytes read that do not load are.
    std::vector<uint8_t> bytes;
    struct stat st;
    if (!ReadPresetFileBytes(k, bytes, &st)) return true;
    ZString error;
    try {
      ZDataItem tree;
      ZMemoryStream in;
      in.Attach(bytes.data(), int64_t(bytes.size()));
      Load(tree, in);
      return true;
    } catch (const ZException& e) {
      error = e.message;
    }
    // A silent run answers 2, so it never deletes a presets file of the user, however damaged.
    int32_t answer =
        Silent(c) ? 2
                  : Ask(c, Formatted(CorruptPresetDialogText, k, error), "Rewrite", "Ignore", "Cancel", 2);
    if (answer == 1) {
      Log(c, {ZString("    Existing presets file "), k, ZString(" is corrupt, rewriting it. "), error});
      try {
        ZFile::DeleteFile(k);
        // Back to the start: with the damaged file gone the second name gets its check too, and
        // when neither is left the result is true.
        continue;
      } catch (const ZException& e) {
        Log(c, {ZString("    ERROR: Cannot delete "), k, ZString(". "), e.message});
      }
    } else if (answer == 3) {
      Log(c, {ZString("    Existing presets file "), k, ZString(" is corrupt. Terminating. "), error});
      Cancelled();
    }
    // Reached by Ignore and also by a Rewrite whose delete failed; in both cases the file is still
    // there.
    Log(c, {ZString("    ERROR: Existing presets file "), k, ZString(" is corrupt, leaving it as it is. "),
            error});
    return false;
  }
}

// ---- The walk of one target folder ----------------------------------------------------

bool IsValidItemName(ZString name) {
  // One leading ^ is taken off the local copy before the other checks, so "^" and "^." are refused
  // just like "" and ".". The caller's name keeps its mark.
  if (name.IsEmpty()) return false;
  if (name[0] == u'^') name.Remove(0, 1);
  if (name.IsEmpty() || name == ".") return false;
  return IsSafeRelativePath(name);
}

namespace {

// Variant plug-ins and the base plug-in whose files they use.
const char* const kItemVariants[][2] = {{"ReverbX", "Reverb"}, {"ChorusST", "Chorus"}, {"GateS", "Gate"}};
// File names with these extensions are written over an existing file even where the item is not
// rewritable.
const char* const kAlwaysWrittenExtensions[] = {"zActivePreset", "zDevice", "zRig", "zBox"};

// Carries one definition tree into one target folder. Items goes through the entries of a level
// and hands each to File or Folder, and Folder calls Items again for the level below. New files
// are first gathered as temporaries in a run and get their names in Flush, so a step that deletes,
// edits or relies on a file in its place must call Flush first.
struct Walk {
  FileOperationContext& c;
  FileOperationOptions& o;
  ZString base;  // the target folder handed to PerformFileOperations
  ZFolderCache folders;
  // The files written since the last Flush, waiting for their renames; an
  // installation's commit holds them instead.
  using Pending = FileOperationContext::PendingWrite;
  // run and pending belong together: a failure's index in the run is a position in this list, so a
  // file added to one must be added to the other, in the same order.
  ZReplaceRun run;
  std::vector<Pending> pending;
  // Run and Waiting switch on the same condition. With a commit set, files of several target
  // folders gather in one run, which outlives this walk.
  ZReplaceRun& Run() { return c.commit != nullptr ? *c.commit : run; }
  std::vector<Pending>& Waiting() { return c.commit != nullptr ? c.committing : pending; }

  void Items(const ZString& relFolder, ZDataItem& item, bool rewritable);
  void File(const ZString& relFolder, ZDataItem& e, const ZString& relName, const ZString& name, bool disabled,
            const ZString& op, bool rewritable);
  void Folder(const ZString& relFolder, ZDataItem& e, const ZString& relName, const ZString& name, bool disabled,
              const ZString& op, bool rewritable);
  // With rel, the new file joins the run (its place is located by rel again for a retry).
  void Write(const ZFolderPlace& place, ZDataItem& e, const ZDateTime& time, bool exists, bool rewritable,
             const ZString* rel);
  // Puts the run's files in their places; one that fails there is written again alone.
  void Flush();
  // Writes each failed file of a finished run again alone.
  void Retry(std::vector<Pending>& done, const std::vector<ZReplaceRun::Failure>& failures);
  void Merge(const ZFolderPlace& place, ZDataItem& e, const ZDateTime& time);
  // The user's presets file could not be read: the package's step fails, the file stays.
  [[noreturn]] void Unreadable(const ZPresetFileUnreadable& e) {
    // The bare throw passes on the exception being handled, so this may be called from within a
    // catch block only.
    Log(c, {ZString("    ERROR: "), e.message});
    throw;
  }
  void FixUps(const ZFolderPlace& place);
  bool Disabled(const ZString& path) const;
  ZString PathOf(const ZString& rel) const { return rel.IsEmpty() ? base : JoinPath(base, rel); }
};

// Tells whether item detection leaves this path out. The path passes when it contains an enabled
// item followed by the postfix: with item "Gate" and postfix ".vst3", /plug/Gate.vst3 passes and
// /plug/Chorus.vst3 is disabled. With detection on and no enabled items, everything is disabled.
bool Walk::Disabled(const ZString& path) const {
  if (!o.detectItems) return false;
  for (int32_t i = 0; i < c.enabledItems.Count(); ++i) {
    ZString s = Concat({c.enabledItems[i], o.detectItemsPostfix});
    if (!o.detectItemsNoMBPostfix) {
      if (path.Find(s) >= 0) return false;
      continue;
    }
    ZString t = s;
    // Looks at the end of item and postfix joined: "ReverbMB" with an empty postfix is searched
    // for as "Reverb".
    if (s.Length() >= 2 && s[s.Length() - 2] == u'M' && s[s.Length() - 1] == u'B') t = s.Mid(0, s.Length() - 2);
    // A variant is searched for under its base plug-in's name, so an enabled "GateS" also lets the
    // files of "Gate" through.
    for (const auto& pair : kItemVariants)
      if (s.EqualsNoCase(ZString(pair[0]))) t = ZString(pair[1]);
    if (path.Find(t) >= 0) return false;
  }
  return true;
}

// Handles one level of the tree; relFolder is its place below base, empty at the top. rewritable
// can turn false on the way down but not true again, so a protected folder protects what is in it.
void Walk::Items(const ZString& relFolder, ZDataItem& item, bool rewritable) {
  if (rewritable) rewritable = item.GetAttributeFlag(ZHashedKey("rewritable"), true);
  // An uninstall leaves the whole subtree alone when it is protected or its uninstall attribute is
  // 0. The attribute is read by its low byte, with 1 where it is missing.
  if (o.uninstall && ((item.GetAttributeInt64(ZHashedKey("uninstall"), 1) & 0xff) == 0 || !rewritable))
    return;
  for (ZDataItem* e = item.FirstSubItem(); e != nullptr; e = e->Next()) {
    const bool isFile = Is(e->Name(), "file");
    if (!isFile && !Is(e->Name(), "dir")) continue;
    ZString name = Required(*e, "name");
    // An entry without a name takes the last part of its parent's path. TreeHasFile follows the
    // same rule, and the two have to agree.
    if (name.IsEmpty()) name = ExtractFileName(Required(item, "path"));
    const ZString original = name;
    if (o.extensionSources.Count() > 0) {
      ZString x = ExtractFileExtension(name);
      // The first matching pair wins: with the source "so" and the target "vst3", Gate.so is
      // installed as Gate.vst3. Folders go through the same change.
      for (int32_t j = 0; j < o.extensionSources.Count(); ++j) {
        if (o.extensionSources[j].EqualsNoCase(x)) {
          name = ChangeFileExtension(name, o.extensionTargets[j]);
          break;
        }
      }
    }
    const ZString folder = PathOf(relFolder);
    // Both the name from the data and the one after the extension change are checked before any
    // path is used for work on the disk.
    if (!IsValidItemName(name) || !IsValidItemName(original)) {
      // Data from outside never names a place outside the target: such data is damaged
      // or hostile, and the operation ends.
      const ZString text = Concat({ZString("Invalid file name "), name, ZString(" in the installation data of "),
                                   folder, ZString(".")});
      Log(c, text);
      ZException::Throw(text);
    }
    const ZString relName = relFolder.IsEmpty() ? name : JoinPath(relFolder, name);
    const bool disabled = Disabled(JoinPath(folder, name));
    const ZString op = Required(*e, "op");
    try {
      if (isFile)
        File(relFolder, *e, relName, name, disabled, op, rewritable);
      else
        Folder(relFolder, *e, relName, name, disabled, op, rewritable);
    } catch (const Refused& r) {
      // Turned into a ZException here. The outer levels of Items catch Refused alone, so the
      // message is logged once and the exception ends the walk.
      Log(c, {ZString("    "), r.message});
      ZException::Throw(r.message);
    }
  }
}

// Handles one file entry in one of three ways: it deletes the file, passes over it while still
// counting it, or writes or merges it. relName is its place below base. The cheap exits come
// first, so folders are made only for a file that is really to be written.
void Walk::File(const ZString&, ZDataItem& e, const ZString& relName, const ZString& name, bool disabled,
                const ZString& op, bool rewritable) {
  ZString path = PathOf(relName);
  Log(c, {ZString("FILE \""), path, ZString("\" operation "), op});
  if (o.uninstall || Is(op, "delete")) {
    // An earlier entry may have written this same file into the run. Without the flush the delete
    // would miss it, and the later rename would bring it back.
    Flush();
    Log(c, {ZString("    Trying to delete "), path});
    if (disabled) {
      Log(c, ZString("    Omitting because disabled"));
    } else {
      if (o.uninstall) {
        ShowStatus(c, "Uninstalling ", path);
      } else {
        ZString text;
        AssignFromFormatter(text, ZFormatter("deleting file {0} ({1} of {2})")
                                      .ArgString(path)
                                      .ArgInt(c.doneFiles)
                                      .ArgInt(c.totalFiles));
        Log(c, text);
      }
      ZFolderPlace place;
      // A protected file is not deleted, and a missing one needs no work; both still count as done
      // below.
      if (rewritable && LocateEntry(folders, base, relName, place) && place.Exists()) {
        Log(c, {ZString("    Deleting file "), path});
        // A bundle goes as a whole, by its outer name, although installing writes a single file
        // deep inside it.
        const bool bundle = Is(ExtractFileExtension(path), "aaxplugin");
        // Deleting would take the user's own presets along, so any other file with "presets" in
        // its name stays.
        if (!bundle && Contains(name, "presets")) {
          Log(c, ZString("    Not deleting the file, since it is a presets file"));
          if (c.moveAsideLockedFiles) c.presetsLeftInOldFolders.Add(path);
        } else {
          try {
            if (c.transaction != nullptr) {
              // With a transaction the file is moved aside instead of deleted, which allows an
              // undo to put it back; without one it goes at once.
              c.transaction->MoveAside(place.dir, place.leaf, path);
              // Its folder's removal goes to the disk with the commit's renames.
              if (c.commit != nullptr) c.commit->Touch(place.dir);
            } else
              DeleteLeaf(place, bundle);
          } catch (const ZJournalFailure&) {
            throw;  // nothing may go that the journal does not hold
          } catch (const ZException& ex) {
            // An ordinary failure is noted and the walk goes on to the next entry.
            HandleDeleteFailure(c, path, ex);
          }
        }
      }
    }
    // Counted whatever came of the file, because doneFiles runs towards a total that includes it.
    ++c.doneFiles;
    return;
  }
  // Other operations, such as "leave", need no work; InstallFileItems leaves "leave" out of its
  // totals as well.
  if (!Is(op, "create") && !Is(op, "update")) return;
  if (disabled) {
    Log(c, {ZString("    Omitting file "), path, ZString(" because disabled")});
    // The entry is opened just for its size, so that the progress also moves past files that are
    // left out. A size that cannot be read counts as 0.
    std::unique_ptr<ZLibraryEntryStream> entry = c.library->OpenEntry(e);
    int64_t size = 0;
    try {
      size = entry->GetSize();
    } catch (const ZException&) {
    }
    c.doneBytes += size;
    ++c.doneFiles;
    return;
  }
  ++c.filesTaken;
  // The date a file gets when its entry has no time attribute.
  ZDateTime time;
  time.year = 1980;
  time.month = 1;
  time.day = 1;
  if (e.FindAttribute(ZHashedKey("time")) != nullptr) {
    time.Parse(e.GetAttributeText(ZHashedKey("time"), ZString()));
  } else {
    Log(c, {ZString("    File "), path, ZString(" does NOT include time!")});
  }
  ZString rel = relName;
  // The file belongs inside the bundle: Gate.aaxplugin becomes
  // Gate.aaxplugin/Contents/x64/Gate.aaxplugin, or Win32 in place of x64 when the path contains
  // (x86). From here on rel and path mean that inner file.
  if (Is(ExtractFileExtension(path), "aaxplugin")) {
    ZString bundleName = ExtractFileName(path);
    ZString arch(path.FindNoCase(ZString("(x86)")) >= 0 ? "Win32" : "x64");
    rel = JoinPath(JoinPath(JoinPath(rel, ZString("Contents")), arch), bundleName);
    path = PathOf(rel);
  }
  ZFolderPlace place;
  bool located = LocateEntry(folders, base, rel, place);
  struct stat st;
  // exists stays false when a folder on the way is missing, as place has not been set to a usable
  // folder then.
  bool exists = located && place.Stat(&st);
  const bool isPresets = Is(ExtractFileExtension(path), "presets");
  // A file with the same time and size is taken for the one already installed and is not written
  // again. Presets files are left out of this shortcut, since they hold the user's changes and go
  // to the merge.
  if (exists && !isPresets) {
    int64_t seconds = 0, nanoseconds = 0;
    DateTimeToFileTime(time, &seconds, &nanoseconds);
    // Whole seconds are compared; the fraction plays no part.
    if (st.st_mtim.tv_sec == seconds) {
      int64_t expected = LeadingInteger(e.GetAttributeText(ZHashedKey("filesize"), ZString()));
      // Anything but a plain file counts as -1, so a link or folder does not pass for a file of
      // the expected size.
      int64_t current = S_ISREG(st.st_mode) ? int64_t(st.st_size) : -1;
      Log(c, {ZString("    File "), path, ZString(" has identical timestamp ("), time.ToText(),
              ZString("). Ignoring.")});
      if (expected == current) {
        ++c.doneFiles;
        c.doneBytes += expected;
        ShowStatus(c, "Installing ", path);
        // The unchanged file belongs to the package as much as a written one, so it is listed too.
        if (c.placedFiles != nullptr) c.placedFiles->Add(path);
        return;
      }
      Log(c, {ZString("        Note: file size is not matching, installed "), Num(expected),
              ZString(", current "), Num(current), ZString(". Proceeding with installation.")});
    }
  } else if (!located) {
    Log(c, {ZString("    Creating directory "), ExtractFilePath(path)});
    CreateFolders(c.transaction, base, ExtractFilePath(rel));
    // Located again because the first lookup ended at the missing folder. This one also tells
    // whether CreateFolders succeeded, since it reports no failure itself.
    located = LocateEntry(folders, base, rel, place);
    exists = located && place.Stat(&st);
  }
  if (!located) {
    Log(c, {ZString("ERROR: File not open! "), path});
    NoteFileNotInstalled(c, path, 0, Concat({ZString("Could not open the folder of "), path, ZString(".")}));
    return;
  }
  // These kinds are written also where the folder keeps its files; one that is there
  // is still the user's, kept aside and put back like any other.
  bool alwaysWritten = false;
  for (const char* x : kAlwaysWrittenExtensions) alwaysWritten = alwaysWritten || Is(ExtractFileExtension(name), x);
  bool merge = false;
  // A name with the extension "presets" is merged even when there is no file yet; a name
  // containing "presets.xml" is merged only into an existing file and otherwise written like any
  // other.
  if (o.mergePresets) merge = (exists && Contains(name, "presets.xml")) || Is(ExtractFileExtension(name), "presets");
  Log(c, {ZString("    File exists="), Num(exists), ZString(" rewritable="), Num(rewritable),
          ZString(" mergepresets="), Num(merge)});
  // Repairs the files already on the disk, so the merge that follows works on the repaired
  // presets.
  FixUps(place);
  if (merge) {
    // The later write of the file wins; the run's other files may wait.
    if (Run().Holds(place)) Flush();
    Merge(place, e, time);
  } else {
    // Passing rel lets the file join the run, so it may not be in its place yet when Write
    // returns.
    Write(place, e, time, exists, rewritable || alwaysWritten, &rel);
  }
  if (c.placedFiles != nullptr) c.placedFiles->Add(path);
}

// Repairs for presets files recognised by name, done before the package's own file is written. An
// ordinary failure here is logged and the installation goes on; a journal failure passes through.
void Walk::FixUps(const ZFolderPlace& place) {
  const ZString fileName = ZString::FromUtf8(place.leaf);
  struct stat st;
  if (fileName.Find(ZString("Quenvar.presets")) >= 0 && place.Stat(&st) && S_ISREG(st.st_mode)) {
    // The file is read and saved at its place below, so a version waiting in the run has to be
    // there first.
    Flush();
    Log(c, {ZString("    Fixing presets file "), place.path});
    ZString final = place.FinalPath();
    ZDataItem tree;
    bool loaded = false;
    try {
      ZFileStream in(final, ZFileStream::ModeRead);
      Load(tree, in);
      loaded = true;
    } catch (const ZException&) {
      // A file that does not load is not saved either; the check before the merge decides what
      // becomes of it.
      Log(c, {ZString("    Cannot load "), place.path});
    }
    if (loaded) {
      try {
        if (MergePresetDirectoryInto(tree, ZString("X "), ZString("XTD"))) {
          // The old file is kept before the save replaces it. The order matters: after the save
          // there would be no old file left to keep.
          if (c.transaction != nullptr) c.transaction->KeepAside(place.dir, place.leaf, place.path);
          SaveToFile(tree, final, true);
          Log(c, {ZString("    Presets file fixed: "), place.path});
        } else {
          Log(c, {ZString("    Nothing to fix in presets file: "), place.path});
        }
      } catch (const ZJournalFailure&) {
        throw;
      } catch (const ZException& e) {
        Log(c, {ZString("ERROR: "), e.message});
      }
    }
  }
  // Here the name has to begin with this text, while the test above accepts it anywhere.
  if (fileName.Find(ZString("FilterTable.presets")) == 0) {
    Flush();
    // This removal and the edit of the user's file below have a try block each, so a failure of
    // one does not keep the other from its turn.
    try {
      ZString old = ZModuleDataPaths::GetGlobalDataFilePath(ZString("QNVFilterTable.presets"));
      if (ZFile::PathExists(old)) ZFile::DeleteDirectoryTree(old);
    } catch (const ZException& e) {
      Log(c, {ZString("ERROR: "), e.message});
    }
    try {
      ZString user = ZModuleDataPaths::GetDataPath_File_User(ZString("QNVFilterTable.presets"), false);
      if (ZFile::PathExists(user)) {
        ZDataItem tree;
        LoadDataTreeFromFile(tree, user);
        ZStringArray names;
        names.Add(ZString("Basic shapes"));
        names.Add(ZString("Complex"));
        names.Add(ZString("Special"));
        // The user's file is saved only when one of the three directories was really removed.
        if (RemovePresetDirectories(tree, names)) {
          SaveToFile(tree, user, true);
          Log(c, {ZString("    Presets file fixed: "), user});
        } else {
          Log(c, {ZString("    Nothing to fix in presets file: "), user});
        }
      }
    } catch (const ZException& e) {
      Log(c, {ZString("ERROR: "), e.message});
    }
  }
}

// Merges the package's presets into the file in place. The entry is read into memory first, so a
// damaged package fails before anything on the disk is touched and a repeated attempt need not
// read it again.
void Walk::Merge(const ZFolderPlace& place, ZDataItem& e, const ZDateTime& time) {
  ZMemoryStream data;
  int64_t size = 0;
  {
    std::unique_ptr<ZLibraryEntryStream> entry = c.library->OpenEntry(e);
    for (;;) {
      int64_t n = entry->Read(c.copyBuffer.get(), kCopyBlock);
      if (n <= 0) break;
      data.Write(c.copyBuffer.get(), n);
      size += n;
    }
  }
  // present holds for all attempts below and chooses between keeping the old file and announcing a
  // new one.
  struct stat st;
  const bool present = place.Stat(&st);
  if (present && !S_ISREG(st.st_mode)) {
    // A link or a folder in the place of the presets file is not merged into.
    const ZString text = Concat({place.path, ZString(" is no plain file, the presets are not merged.")});
    Log(c, {ZString("    "), text});
    NoteFileNotInstalled(c, place.path, 0, text);
  } else if ([&] {
               // The wrapper exists for the unreadable file, which is logged and ends the step. A
               // plain false means that the damaged file stays and the merge is skipped.
               try {
                 return CheckExistingPresetFile(c, place.path);
               } catch (const ZPresetFileUnreadable& ex) {
                 Unreadable(ex);
               }
             }()) {
    for (;;) {
      try {
        // A failed attempt may have read part of the data, so each attempt starts at its
        // beginning.
        data.Seek(0, ZStream::kFromStart);
        ZString report;
        ZString target = place.FinalPath();
        if (target.IsEmpty()) target = place.path;
        // The transaction learns of the file and of its backup copy before MergePresetFile changes
        // either, for an undo can restore just what was noted.
        if (c.transaction != nullptr) {
          if (present) {
            c.transaction->KeepAside(place.dir, place.leaf, place.path);
            // The merge leaves a copy of the old file beside it.
            struct stat b;
            const std::string backup = place.leaf + "backup";
            const ZString backupPath = Concat({place.path, ZString("backup")});
            if (::fstatat(place.dir, backup.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0)
              c.transaction->KeepAside(place.dir, backup, backupPath);
            else
              c.transaction->Creating(backupPath);
          } else {
            c.transaction->Creating(place.path);
          }
        }
        // The state before the merge, compared afterwards to find out which of the two files was
        // replaced.
        struct stat was, wasBackup;
        const std::string backupLeaf = place.leaf + "backup";
        const bool had = ::fstatat(place.dir, place.leaf.c_str(), &was, AT_SYMLINK_NOFOLLOW) == 0;
        const bool hadBackup = ::fstatat(place.dir, backupLeaf.c_str(), &wasBackup, AT_SYMLINK_NOFOLLOW) == 0;
        MergePresetFile(c.presetManager, target, data, time, report);
        if (c.transaction != nullptr) {
          // A file the merge put in place itself is the run's own from now on.
          auto note = [&](const std::string& leaf, bool existed, const struct stat& before) {
            // A file that was not there, or that has another inode or device now, was put in place
            // by the merge and is reported as made. The same inode means that the old entry is
            // still the one in place.
            struct stat now;
            if (::fstatat(place.dir, leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                (!existed || now.st_ino != before.st_ino || now.st_dev != before.st_dev))
              c.transaction->Made(place.dir, leaf, now, ZReplaceRun::kPlaced);
          };
          note(place.leaf, had, was);
          note(backupLeaf, hadBackup, wasBackup);
        }
        if (!report.IsEmpty()) {
          report.ReplaceAll(ZString("\n"), ZString("\n    "), true);
          Log(c, {ZString("    "), report});
        }
        break;
      } catch (const ZJournalFailure&) {
        throw;
      } catch (const ZPresetFileUnreadable& ex) {
        Unreadable(ex);
      } catch (const ZException& ex) {
        // Without a counter a silent run notes the file at the first failure and goes on.
        // Otherwise the user may choose another try, which repeats the loop.
        if (!HandleOpenForWriteFailure(c, place.path, false, nullptr, ex)) break;
      }
    }
  }
  // Counted also when the merge was skipped, so that the progress still reaches its total.
  ++c.doneFiles;
  c.doneBytes += size;
  ShowStatus(c, "Installing ", place.path);
}

// Files a run can hold: the run's end costs two syncs of the file system, so runs are
// long; its files hold no descriptors, only their names.
constexpr int32_t kRunFiles = 16384;

void Walk::Flush() {
  if (Run().Count() == 0) return;
  // The renames replace entries the journal names: it is on the disk first.
  if (c.commit != nullptr && c.transaction != nullptr) c.transaction->SyncJournal();
  // The list is taken out before the run finishes. Retry works on this copy, and the waiting list
  // is already empty for the next run, even if Retry throws.
  std::vector<Pending> done;
  done.swap(Waiting());
  Retry(done, Run().Finish());
}

// done must be the list that was gathered along with the run, as the failures point into it by
// index. A negative index stands for the run as a whole and ends the operation.
void Walk::Retry(std::vector<Pending>& done, const std::vector<ZReplaceRun::Failure>& failures) {
  for (const ZReplaceRun::Failure& f : failures) {
    if (f.index < 0) {
      // The renames did not reach the disk: nothing after them may count on them.
      const ZString text = Concat({ZString("Cannot put the installed files on the disk. "),
                                   ZString::FromUtf8(std::strerror(f.error))});
      Log(c, {ZString("ERROR: "), text});
      ZException::Throw(text);
    }
    Pending& p = done[size_t(f.index)];
    // Write counted the file when its temporary was complete and counts it again below. A file of
    // 500 bytes is therefore taken back here, one file and 500 bytes, before the second try.
    --c.doneFiles;
    c.doneBytes -= p.bytes;
    // A cache of its own: the places the caller holds stay good.
    ZFolderCache retry;
    ZFolderPlace place;
    bool located = false;
    try {
      located = LocateEntry(retry, p.base, p.rel, place);
    } catch (const Refused& r) {
      // Retry also runs from the commit, with no Items above it to turn a Refused into a
      // ZException.
      ZException::Throw(r.message);
    }
    // The entry's own base is used, because a commit gathers files of several target folders and
    // this walk's base may be empty.
    const ZString path = p.rel.IsEmpty() ? p.base : JoinPath(p.base, p.rel);
    if (!located) {
      Log(c, {ZString("ERROR: File not open! "), path});
      NoteFileNotInstalled(c, path, 0,
                           Concat({ZString("Could not open the folder of "), path, ZString(".")}));
      continue;
    }
    // rewritable is true because that was settled when the file was first written. The null rel
    // makes the file replace its target directly instead of joining a run again.
    Write(place, *p.entry, p.time, p.exists, true, nullptr);
  }
}

// Writes one entry of the package. With rel it becomes a temporary of the run, renamed in Flush;
// without rel it replaces the target at once. Failures of the target may be retried, while
// failures of the package end the operation.
void Walk::Write(const ZFolderPlace& place, ZDataItem& e, const ZDateTime& time, bool exists, bool rewritable,
                 const ZString* rel) {
  if (exists && !rewritable) return;
  Log(c, {ZString("    Rewriting file "), place.path});
  if (rel != nullptr && Run().Holds(place)) Flush();  // the later entry wins
  // Noted once, before the first attempt, so the journal knows of the file before anything
  // replaces it.
  if (c.transaction != nullptr) {
    if (exists)
      c.transaction->KeepAside(place.dir, place.leaf, place.path);
    else
      c.transaction->Creating(place.path);
  }
  // Lives outside the loop: it limits the tries of this file and keeps the error from being
  // printed at each of them.
  int32_t attempt = 0;
  for (;;) {
    bool reading = false;  // a failure while reading the package ends the operation
    int64_t written = 0;
    try {
      // Called anew for each attempt and opens the entry afresh, so a retry starts again at the
      // first byte. reading is true while the package is opened or read and false while the target
      // is written, which tells the handler below whose failure it has.
      const std::function<void(ZStream&)> write = [&](ZStream& out) {
            Log(c, ZString("    File successfully created"));
            reading = true;
            std::unique_ptr<ZLibraryEntryStream> entry = c.library->OpenEntry(e);
            Log(c, {ZString("    Writing file "), Num(entry->GetSize())});
            for (;;) {
              ShowStatus(c, "Installing ", place.path);
              reading = true;
              const int64_t n = entry->Read(c.copyBuffer.get(), kCopyBlock);
              reading = false;
              if (n <= 0) break;
              out.Write(c.copyBuffer.get(), n);
              written += n;
              c.doneBytes += n;
            }
          };
      if (rel != nullptr)
        Run().Add(place, write, time);
      else
        ZFile::ReplaceInsideFolder(place.dir, ZString::FromUtf8(place.leaf), write, time, place.path);
    } catch (const ZJournalFailure&) {
      throw;
    } catch (const ZException& ex) {
      if (reading) {
        // The package itself is damaged: the operation ends, the old file stays.
        Log(c, {ZString("ERROR: "), ex.message});
        throw;
      }
      // Takes back what this attempt added: if 2 MiB were written before the disk failed, the
      // progress goes back by 2 MiB before the next try.
      c.doneBytes -= written;
      if (!HandleOpenForWriteFailure(c, place.path, exists, &attempt, ex)) {
        Log(c, ZString("ERROR: File not open!"));
        return;
      }
      continue;
    }
    // For a file of the run this counts the finished temporary, not the rename; Retry corrects the
    // count when the rename fails.
    ++c.doneFiles;
    Log(c, ZString("    Success, closing the file"));
    if (rel != nullptr) {
      // The pending entry keeps a pointer to e, so the definition tree must stay alive and in
      // place until the run is flushed or committed.
      Waiting().push_back(Pending{&e, base, *rel, time, exists, written});
      if (Run().Count() >= kRunFiles) Flush();
    }
    return;
  }
}

// Handles one folder entry: makes the folder where asked, lets Items work on its contents, and
// removes it on uninstall or delete. The contents come before the removal, since a folder has to
// be empty to go.
void Walk::Folder(const ZString& relFolder, ZDataItem& e, const ZString& relName, const ZString& name,
                  bool disabled, const ZString& op, bool rewritable) {
  const ZString path = PathOf(relName);
  Log(c, {ZString("DIRECTORY \""), path, ZString("\" operation "), op});
  // While ignoreSubdirs is set, a folder without a dot in its name is left out and its contents go
  // straight into the parent: Extra/a.txt lands as a.txt. A folder with a dot, such as Gate.vst3,
  // keeps its inner structure, so the option is switched off for its contents and restored
  // afterwards.
  const uint8_t kept = o.ignoreSubdirs;
  if (kept) {
    Log(c, ZString("    IgnoreSubDirs active"));
    if (name.Find(ZString(".")) < 0) {
      // relFolder is passed on instead of relName, which is what drops this level from the path.
      Items(relFolder, e, rewritable);
      return;
    }
    o.ignoreSubdirs = 0;
  }
  if (!o.uninstall && Is(op, "create")) {
    Log(c, {ZString("    Creating directory "), path});
    if (disabled)
      Log(c, ZString("    Omitting because disabled"));
    else
      CreateFolders(c.transaction, base, relName);
  }
  Log(c, {ZString("    processing subobjects of "), path});
  Items(relName, e, rewritable);
  if (!o.uninstall && !Is(op, "delete")) {
    o.ignoreSubdirs = kept;
    return;
  }
  if (!o.uninstall) {
    ZString text;
    AssignFromFormatter(
        text, ZFormatter("deleting directory {0} ({1} of {2})").ArgString(path).ArgInt(c.doneFiles).ArgInt(c.totalFiles));
    Log(c, text);
  } else {
    ShowStatus(c, "Uninstalling ", path);
  }
  Log(c, {ZString("    Deleting directory "), path});
  // Files still waiting for this folder take their places first, so a folder that is still needed
  // is not empty and stays.
  Flush();
  ZFolderPlace place;
  // A folder that still holds files stays.
  if (LocateEntry(folders, base, relName, place)) ::unlinkat(place.dir, place.leaf.c_str(), AT_REMOVEDIR);
  // The cache may still hold the folder just removed, so later lookups start afresh.
  folders.Forget();
  o.ignoreSubdirs = kept;
}

}  // namespace

// Applies the whole tree below item to targetFolder. options is used as working state during the
// walk, so the caller sets its per-target fields anew before each call.
void PerformFileOperations(FileOperationContext& context, ZString targetFolder, ZDataItem& item, bool rewritable,
                           FileOperationOptions& options) {
  // On the way out by an exception the run's files still go in (the run's destructor);
  // their failures are left.
  Walk walk{context, options, targetFolder, {}, {}, {}};
  walk.Items(ZString(), item, rewritable);
  // With a commit the files go on waiting beyond this call, until FlushPendingFiles, a flush
  // within a later walk or CommitPackagesTogether puts them in place.
  if (context.commit == nullptr) walk.Flush();
}

// Puts the files gathered so far in place before the commit is due. Without a commit there is
// nothing to do, because PerformFileOperations has flushed its own run.
void FlushPendingFiles(FileOperationContext& context) {
  if (context.commit == nullptr) return;
  FileOperationOptions options;
  // An empty base is enough, since each waiting entry carries its own.
  Walk walk{context, options, ZString(), {}, {}, {}};
  walk.Flush();
}

namespace {

// The steps of CommitPackagesTogether: the journals to the disk, then between and after
// the runs it puts in place (each package's files, then its documents, the records last;
// run 2k is package k's files).
struct TogetherCommit {
  FileOperationContext& context;
  std::vector<PackageCommit>& packages;

  static bool Failed(const PackageCommit& p) { return p.failure != nullptr || !p.whole; }

  // Whether run goes in, after the failures of the run before it.
  bool Proceed(size_t run, const std::vector<ZReplaceRun::Failure>& before) {
    // With two packages the runs are 0 files A, 1 documents A, 2 files B, 3 documents B and 4
    // records. Before run 2 the outcome of A's documents is judged, before run 3 the failed files
    // of B are retried, and before run 4 the documents of B are judged.
    const size_t at = run / 2;
    if (run > 0 && run % 2 == 0) AfterDocuments(at, before);
    // The records go in only if every package is whole; one failure holds them back for all.
    if (at == packages.size()) {
      bool all = true;
      for (PackageCommit& p : packages) all = all && !Failed(p);
      return all;
    }
    PackageCommit& p = packages[at];
    // Once a package has failed, its remaining runs are held back, while the packages after it
    // still get their turn.
    if (Failed(p)) return false;
    Enter(p);
    return run % 2 == 0 ? RemoveMoved(p) : Retry(p, before);
  }

  // The run before package at was a package's documents: one not in place, or renames of
  // the packages so far that did not reach the disk, and those packages are not whole.
  void AfterDocuments(size_t at, const std::vector<ZReplaceRun::Failure>& before) {
    bool lost = false;
    for (const ZReplaceRun::Failure& f : before) lost = lost || f.index < 0;
    ZString why;
    for (const ZReplaceRun::Failure& f : before)
      if (f.index < 0) {
        why = Concat({ZString("Cannot put the installed files on the disk. "),
                      ZString::FromUtf8(std::strerror(f.error))});
        Log(context, {ZString("ERROR: "), why});
      }
    // at is at least 1 here, as the caller comes only with an even run above 0. An ordinary
    // failure touches package at - 1; a lost rename touches all from 0, because it puts every
    // earlier rename in doubt.
    for (size_t i = lost ? 0 : at - 1; i < at; ++i)
      if (lost || !before.empty()) {
        packages[i].whole = false;
        // The disk's words are the package's failure, not a failed save of its records.
        if (lost && packages[i].failure == nullptr)
          packages[i].failure = std::make_exception_ptr(ZException(ZString(), why, 0));
      }
  }

  // The package whose run is being renamed, with the walk's context as its own was.
  void Enter(PackageCommit& p) {
    // Retry and the notes work through the context, so without this switch a file would be read
    // from another package's library and noted in another package's transaction.
    context.transaction = p.transaction;
    context.library = p.library;
    context.placedFiles = p.placedFiles;
  }

  // The journal is on the disk with the temporaries: the entries it moved aside go. A
  // journal that cannot be put on the disk ends the step before any of them.
  bool RemoveMoved(PackageCommit& p) {
    if (p.transaction == nullptr) return true;
    try {
      // An entry that cannot be deleted is noted and does not stop the package; an exception does,
      // and is kept as the package's failure so that the other packages go on.
      for (const auto& [path, err] : p.transaction->RemoveMoved()) {
        const ZString text = SystemMessage("Could not delete file", path, err);
        Log(context, {ZString("    ERROR: "), text});
        NoteFileNotRemoved(context, path, err, text);
      }
    } catch (...) {
      p.failure = std::current_exception();
      return false;
    }
    return true;
  }

  // Every journal goes to the disk with the temporaries of its file system, in one sync
  // for all, before any entry is renamed or removed; a package whose journal cannot ends
  // its step here. The file system synced, if any.
  std::optional<dev_t> SyncJournals() {
    std::optional<dev_t> synced;
    for (PackageCommit& p : packages) {
      if (p.transaction == nullptr || !p.transaction->Active()) continue;
      try {
        const dev_t device = p.transaction->SyncWithFileSystem(synced);
        // The first device synced is handed to the packages that follow and, as the result, to
        // FinishTogether, so they can tell that its file system is done.
        if (!synced) synced = device;
      } catch (...) {
        p.failure = std::current_exception();
      }
    }
    return synced;
  }

  // A document that did not go in place leaves its package not whole. A presets file the
  // user saved while the run held its commit: the user's stays, and the package is not
  // installed over it.
  void AfterDocumentsPlaced(PackageCommit& p, const std::vector<ZReplaceRun::Failure>& failures) {
    if (failures.empty()) return;
    p.whole = false;
    for (const ZReplaceRun::Failure& f : failures) {
      if (f.error != ZReplaceRun::kReplacedMeanwhile) continue;
      // Unnoted, the undo takes the save for a file it cannot tell, and the package is
      // marked for a repair instead: nothing is lost either way.
      if (p.transaction != nullptr) try {
          p.transaction->Yield(WithoutLabelMarks(f.name));
        } catch (const ZJournalFailure&) {
        }
      // The first failure is kept, as the one that names the cause.
      if (p.failure != nullptr) continue;
      const ZString text = Concat({f.name, ZString(" was changed by another program during the installation; it is "
                                                   "left as it is, and the package is installed again the next "
                                                   "time to merge its presets into it.")});
      Log(context, {ZString("ERROR: "), text});
      p.failure = std::make_exception_ptr(ZException(ZString(), text, 0));
    }
  }

  // Records whose renames did not reach the disk: every package fails in the disk's words.
  void AfterRecordsPlaced(const std::vector<ZReplaceRun::Failure>& failures) {
    // Only a failure of the run as a whole marks the packages. That of a single record shows in
    // the result of CommitPackagesTogether.
    for (const ZReplaceRun::Failure& f : failures)
      if (f.index < 0) {
        const ZString why =
            Concat({ZString("Cannot put the records on the disk. "), ZString::FromUtf8(std::strerror(f.error))});
        Log(context, {ZString("ERROR: "), why});
        for (PackageCommit& p : packages)
          if (p.failure == nullptr) p.failure = std::make_exception_ptr(ZException(ZString(), why, 0));
      }
  }

  // Before the package's documents: its files that failed to go in place are tried
  // again; it is whole when none is left out.
  bool Retry(PackageCommit& p, const std::vector<ZReplaceRun::Failure>& before) {
    // The count is compared with the one after the retries: a file given up on adds an entry
    // without an exception, and that alone makes the package not whole.
    const int32_t notInstalled = context.filesNotInstalled.Count();
    try {
      FileOperationOptions options;
      Walk walk{context, options, ZString(), {}, {}, {}};
      // before holds the failures of this package's files, whose indexes point into committing.
      walk.Retry(p.committing, before);
    } catch (...) {
      p.failure = std::current_exception();
    }
    p.whole = p.failure == nullptr && context.filesNotInstalled.Count() == notInstalled;
    return p.whole;
  }
};

}  // namespace

// Puts several packages in place as one step. The outcome of each is left in its whole and failure
// fields; the return value speaks for the records, when there are any.
bool CommitPackagesTogether(FileOperationContext& context, std::vector<PackageCommit>& packages, ZReplaceRun* records) {
  // The runs in their order: each package's files, then its documents; the records last.
  std::vector<ZReplaceRun*> runs;
  for (PackageCommit& p : packages) {
    runs.push_back(p.files);
    runs.push_back(p.documents);
    p.whole = true;
    p.failure = nullptr;
  }
  if (records != nullptr) runs.push_back(records);
  // The context stops gathering here: the runs are about to be finished, and nothing may join them
  // any more.
  context.commit = nullptr;
  TogetherCommit commit{context, packages};
  const std::optional<dev_t> synced = commit.SyncJournals();
  const auto failures = ZReplaceRun::FinishTogether(
      runs, [&commit](size_t run, const std::vector<ZReplaceRun::Failure>& before) { return commit.Proceed(run, before); },
      synced);
  // The failures come back one list per run, so the documents of package i are at 2 * i + 1.
  for (size_t i = 0; i < packages.size(); ++i) commit.AfterDocumentsPlaced(packages[i], failures[2 * i + 1]);
  context.transaction = nullptr;
  context.placedFiles = nullptr;
  // Without records the result is true whatever became of the packages, so the caller has to look
  // at each package's own fields.
  if (records == nullptr) return true;
  commit.AfterRecordsPlaced(failures.back());
  bool all = failures.back().empty();
  for (PackageCommit& p : packages) all = all && !TogetherCommit::Failed(p);
  return all;
}

// ---- InstallFileItems -----------------------------------------------------------------

ZString InstalledComponentsPath() {
  return ZModuleDataPaths::GetDataPath_File_User(ZString("InstallerComponents.xml"), false);
}

namespace {

// Keeps ASCII letters and digits: "Gate Content 2.1" becomes "GateContent21". Names that differ
// just in other characters share a key, and a name without any gives an empty key, which is
// neither looked up nor saved.
ZString RecordKey(const ZString& name) {
  ZString key;
  for (int32_t i = 0; i < name.Length(); ++i) {
    char16_t ch = name[i];
    if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9'))
      key.AppendChars(ch, 1);
  }
  return key;
}

// Whether the definition's own file tree holds a file at the relative path.
bool TreeHasFile(const ZDataItem& item, const ZString& prefix, const ZString& wanted) {
  // Builds the relative paths as Walk::Items does, but passes over an invalid name instead of
  // failing. A file "setup" in the folder "tools" matches the wanted path "tools/setup".
  for (ZDataItem* e = item.FirstSubItem(); e != nullptr; e = e->Next()) {
    const bool isFile = Is(e->Name(), "file");
    if (!isFile && !Is(e->Name(), "dir")) continue;
    ZString name = e->GetAttributeText(ZHashedKey("name"), ZString());
    if (name.IsEmpty()) name = ExtractFileName(item.GetAttributeText(ZHashedKey("path"), ZString()));
    if (!IsValidItemName(name)) continue;
    ZString rel = prefix.IsEmpty() ? name : JoinPath(prefix, name);
    if (isFile ? rel == wanted : TreeHasFile(*e, rel, wanted)) return true;
  }
  return false;
}

// Runs one "execute" child; its exit code, or -1 when it was refused.
int32_t RunProgram(const FileOperationContext& c, const ZDataItem& root, const ZString& folder,
                   const ZDataItem& child) {
  // The definition may write the path with backslashes; they become slashes before the checks, so
  // that the checks see the path that is really used.
  ZString rel = child.Value().AsString();
  rel.ReplaceAll(ZString("\\"), ZString("/"), true);
  ZString path = JoinPath(folder, rel);
  // Only a file that the package's own tree names may be run, not something else that happens to
  // lie in the target folder.
  if (rel.IsEmpty() || !IsSafeRelativePath(rel) || !TreeHasFile(root, ZString(), rel)) {
    Log(c, {ZString("Not executing "), path, ZString(": the package did not install it.")});
    return -1;
  }
  {
    struct stat st;
    // One descriptor serves the check for a plain file and the change of mode, so both concern the
    // same file. The owner always gets the execute bit, group and others where they may read: 0644
    // becomes 0755 and 0600 becomes 0700.
    ZUniqueFd fd;
    try {
      fd.reset(ZFile::OpenInsideFolder(folder, rel, O_RDONLY, &st));
    } catch (const ZException& e) {
      Log(c, {ZString("Not executing "), path, ZString(": "), e.message});
      return -1;
    }
    if (fd.get() < 0 || !S_ISREG(st.st_mode)) {
      Log(c, {ZString("Not executing "), path, ZString(": the package did not install it.")});
      return -1;
    }
    // Package files carry no modes: the program the definition names may run.
    ::fchmod(fd.get(), (st.st_mode & 07777) | S_IXUSR | ((st.st_mode & S_IRGRP) ? S_IXGRP : 0) |
                           ((st.st_mode & S_IROTH) ? S_IXOTH : 0));
  }
  ZStringArray arguments;
  ZString params = child.GetAttributeText(ZHashedKey("params"), ZString());
  // Cut at spaces, so a single argument cannot hold a space itself.
  if (!params.IsEmpty()) params.Split(u' ', arguments);
  Log(c, {ZString("Executing "), path});
  int32_t code = ZFile::Execute(path, &arguments, ExtractFilePath(path), true, false);
  ZString text;
  AssignFromFormatter(text, ZFormatter("Return value {0}").ArgInt(code));
  Log(c, text);
  return code;
}

void CreateTarget(FileOperationContext& c, const ZDataItem& item) {
  // currentpath is asked for even when createpath is off, so an enabled target without one shows
  // here and not halfway through the files.
  ZString path = Required(item, "currentpath");
  if (!item.GetAttributeFlag(ZHashedKey("createpath"), true)) return;
  if (c.transaction != nullptr) NoteMissingFolders(*c.transaction, path);
  ZFile::CreatePathRecursive(path);
}

void LogProgress(const FileOperationContext& c, const char* pattern, int64_t bytes, int32_t files,
                 const ZString* name) {
  ZString text;
  // The pattern has to match the arguments: with a name {0} is the name and the numbers start at
  // {1}; without one they start at {0}.
  ZFormatter f(pattern);
  if (name != nullptr) f.ArgString(*name);
  AssignFromFormatter(text, f.ArgInt(bytes).ArgString(FormatByteSize(bytes)).ArgInt(files));
  Log(c, text);
}

}  // namespace

// Works in two passes. The first counts files and bytes and makes the target folders, so the
// progress has its totals; the second performs the operations for the root's own folder and then
// for each enabled copy. Each target receives the same file tree.
void InstallFileItems(FileOperationContext& c, ZDataItem& root, ZLargeResourceLibrary* library, void* presetManager,
                      ZLabelUpdater* statusLabel, bool uninstall) {
  c.library = library;
  c.presetManager = presetManager;
  c.statusLabel = statusLabel;
  c.totalBytes = c.doneBytes = 0;
  c.totalFiles = c.doneFiles = 0;

  int64_t bytes = 0;
  int32_t files = 0;
  ZTreeIterator it;
  it.Begin(root);
  while (it.Next()) {
    ZDataItem& f = *it.Current();
    if (!Is(f.Name(), "file")) continue;
    // An uninstall counts every file, as it deletes by the tree whatever the entry's operation
    // says.
    if (uninstall) {
      ++files;
      continue;
    }
    ZString op = Required(f, "op");
    ZString text;
    AssignFromFormatter(text, ZFormatter("  file {0} op {1}")
                                  .ArgString(f.GetAttributeText(ZHashedKey("name"), ZString()))
                                  .ArgString(op));
    Log(c, text);
    if (Is(op, "leave")) continue;
    ++files;
    if (Is(op, "create") || Is(op, "update")) {
      int64_t size = f.GetRequiredAttribute(ZHashedKey("filesize")).AsInt64();
      bytes += size;
      Log(c, {ZString("  size "), Num(size)});
    }
  }
  const ZString rootName = root.GetAttributeText(ZHashedKey("name"), ZString());
  LogProgress(c, "Checking file item {0} done, size {1} ({2}), files {3}", bytes, files, &rootName);
  const bool rootEnabled = root.GetAttributeFlag(ZHashedKey("enabled"), false);
  if (rootEnabled) {
    if (!uninstall) CreateTarget(c, root);
    // The tree counts once per target: 10 files of 5 MB in all, for the root and two enabled
    // copies, give totals of 30 files and 15 MB.
    c.totalBytes += bytes;
    c.totalFiles += files;
  }
  for (ZDataItem* copy = root.FirstSubItem(); copy != nullptr; copy = copy->Next()) {
    if (!Is(copy->Name(), "copy")) continue;
    Log(c, {ZString("Checking copy "), copy->GetAttributeText(ZHashedKey("name"), ZString()),
         ZString(", path "), copy->GetAttributeText(ZHashedKey("path"), ZString())});
    // A copy not served here is never performed, so its folder is not made either.
    if (!copy->GetAttributeFlag(ZHashedKey("enabled"), false) ||
        !copy->GetAttributeFlag(ZHashedKey("windows"), true))
      continue;
    if (!uninstall) CreateTarget(c, *copy);
    Log(c, ZString("  copy enabled"));
    c.totalBytes += bytes;
    c.totalFiles += files;
  }
  LogProgress(c, "Current total size {0} ({1}), files {2}", c.totalBytes, c.totalFiles, nullptr);
  Log(c, ZString("Performing installation"));
  // Leaves before any file is touched when the whole package is marked to stay on uninstall.
  if (uninstall && !root.GetAttributeFlag(ZHashedKey("uninstall"), true)) return;

  FileOperationOptions options;
  // allowall overrides detection, and Disabled then lets every path through.
  options.detectItems = root.GetAttributeFlag(ZHashedKey("detectitems"), false) &&
                        !root.GetAttributeFlag(ZHashedKey("allowall"), false);
  if (options.detectItems) {
    options.detectItemsPostfix = root.GetAttributeText(ZHashedKey("detectitemspostfix"), ZString());
    options.detectItemsNoMBPostfix =
        uint8_t(root.GetAttributeInt64(ZHashedKey("detectitemsnoMBpostfix"), 0) & 0xff);
  }

  if (rootEnabled) {
    const ZString name = root.GetAttributeText(ZHashedKey("name"), ZString());
    const bool onlyOnce = root.GetAttributeFlag(ZHashedKey("onlyonce"), false);
    const ZString key = RecordKey(name);
    ZDataItem record("InstalledComponents");
    if (onlyOnce) {
      try {
        // Loaded into a tree of its own, so that a file that fails halfway leaves no remains in
        // record. Without a readable file the record starts empty and the component is installed.
        ZDataItem loaded;
        LoadDataTreeFromFile(loaded, InstalledComponentsPath());
        record.SwapContents(loaded);
        record.SetName(ZString("InstalledComponents"));
      } catch (const ZException&) {
        record.Clear();
        record.SetName(ZString("InstalledComponents"));
      }
      const ZVariant* done = key.IsEmpty() ? nullptr : record.FindAttribute(ZHashedKey(key));
      // A component already recorded ends the function here, its copies included.
      if (done != nullptr && done->AsInt() != 0) return;
    }
    const ZString folder = Required(root, "currentpath");
    Log(c, ZString());
    ZString dashes;
    dashes.AppendChars(u'-', 57);
    Log(c, dashes);
    Log(c, {ZString("INITIATING INSTALL TO "), folder});
    Log(c, dashes);
    ZString text;
    // The divisor is at least 1, so a package without bytes shows 0 instead of dividing by zero;
    // 50 of 200 bytes show 25.
    AssignFromFormatter(text, ZFormatter("  Currently done {0} of {1} ({2} of {3}), {4}%")
                                  .ArgInt(c.doneBytes)
                                  .ArgInt(c.totalBytes)
                                  .ArgString(FormatByteSize(c.doneBytes))
                                  .ArgString(FormatByteSize(c.totalBytes))
                                  .ArgInt(c.doneBytes * 100 / (c.totalBytes > 1 ? c.totalBytes : 1)));
    Log(c, text);
    AssignFromFormatter(text, ZFormatter("  Files done {0} of {1}").ArgInt(c.doneFiles).ArgInt(c.totalFiles));
    Log(c, text);
    if (options.detectItems) {
      ZString joined;
      for (int32_t i = 0; i < c.enabledItems.Count(); ++i) {
        if (i > 0) joined.Append(";");
        joined.Append(c.enabledItems[i]);
      }
      Log(c, {ZString("   Items enabled to : "), joined});
      Log(c, {ZString("   Detect items postfix : "), options.detectItemsPostfix});
    }
    options.uninstall = uninstall ? 1 : 0;
    options.ignoreSubdirs = uint8_t(root.GetAttributeInt64(ZHashedKey("ignoresubdirs"), 0) & 0xff);
    // A target folder with a dot anywhere in its path keeps the subfolders, whatever the attribute
    // says.
    if (folder.Find(ZString(".")) >= 0) options.ignoreSubdirs = 0;
    options.mergePresets = root.GetAttributeFlag(ZHashedKey("mergepresets"), true) ? 1 : 0;
    PerformFileOperations(c, folder, root, root.GetAttributeFlag(ZHashedKey("rewritable"), true), options);
    if (!uninstall) {
      bool success = true;
      for (ZDataItem* child = root.FirstSubItem(); child != nullptr; child = child->Next()) {
        if (!Is(child->Name(), "execute")) continue;
        // The program runs from its place, not from its temporary.
        FlushPendingFiles(c);
        int32_t code = RunProgram(c, root, folder, *child);
        // The listed codes count as success. Any other, including the -1 of a program that was
        // refused, leaves the component unrecorded, so a later installation does it again.
        if (code != 0 && code != 1638 && code != 1641 && code != 3010) success = false;
      }
      if (onlyOnce && success && !key.IsEmpty()) {
        ZVariant one;
        one.SetInt8(1);
        record.SetAttribute(ZHashedKey(key), one);
        // A record that cannot be saved is no failure of the installation; the component is then
        // simply not known as done the next time.
        try {
          // In place at once: the next component reads it.
          ZReplaceRun::Gather direct(nullptr);
          SaveXmlToFile(record, InstalledComponentsPath(), false);
        } catch (const ZException&) {
        }
      }
    } else if (root.GetAttributeFlag(ZHashedKey("createpath"), true)) {
      Log(c, {ZString("Deleting directory "), folder});
      try {
        ZFile::RemoveDirectory(folder);
      } catch (const ZException&) {
      }
    }
  }

  for (ZDataItem* copy = root.FirstSubItem(); copy != nullptr; copy = copy->Next()) {
    if (!Is(copy->Name(), "copy")) continue;
    // The same conditions as in the counting pass above; if the two differed, the progress would
    // not end at its total.
    if (!copy->GetAttributeFlag(ZHashedKey("enabled"), false) ||
        !copy->GetAttributeFlag(ZHashedKey("windows"), true))
      continue;
    if (uninstall && !copy->GetAttributeFlag(ZHashedKey("uninstall"), true)) continue;
    const ZString folder = Required(*copy, "currentpath");
    options.uninstall = uninstall ? 1 : 0;
    options.ignoreSubdirs = uint8_t(copy->GetAttributeInt64(ZHashedKey("ignoresubdirs"), 0) & 0xff);
    if (folder.Find(ZString(".")) >= 0) options.ignoreSubdirs = 0;
    options.mergePresets = copy->GetAttributeFlag(ZHashedKey("mergepresets"), true) ? 1 : 0;
    // options is shared by all copies, so the lists are emptied here; otherwise the extension
    // changes of one copy would also apply to the next.
    options.extensionSources = ZStringArray();
    options.extensionTargets = ZStringArray();
    for (ZDataItem* x = copy->FirstSubItem(); x != nullptr; x = x->Next()) {
      if (!Is(x->Name(), "extension")) continue;
      // Source and target are added in pairs, since Walk::Items uses one index for both lists.
      options.extensionSources.Add(Required(*x, "src"));
      options.extensionTargets.Add(Required(*x, "dst"));
    }
    // The files come from the root's tree; the copy supplies just the folder, the extension
    // changes and its flags.
    PerformFileOperations(c, folder, root, copy->GetAttributeFlag(ZHashedKey("rewritable"), true),
                          options);
    // The folder is removed only where both the root and the copy allow its creation, and a
    // failure to remove it is ignored.
    if (uninstall && root.GetAttributeFlag(ZHashedKey("createpath"), true) &&
        copy->GetAttributeFlag(ZHashedKey("createpath"), true)) {
      try {
        ZFile::RemoveDirectory(folder);
      } catch (const ZException&) {
      }
    }
  }
}
