/*
 * Reads the XML logs of installed addons, queues those flagged for uninstalling and deletes the
 * files they list. LoadInstallationLogs fills two parallel arrays, records with the root tag's
 * attributes and file names; Request moves flagged pairs into the queue, and UninstallQueuedAddons
 * takes them out, loads each log in full and hands it to RemoveLoggedFiles. An index must mean the
 * same log in both arrays, so they are changed together. A log is deleted only after a pass in
 * which no entry failed or was refused, which leaves the others for another attempt.
 */
#include "manager/packages/installation_log.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/exception.h"
#include "core/path.h"
#include "data/data_file.h"
#include "data/load_save.h"
#include "data/standard_folders.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "manager/packages/pack_installer.h"

namespace {

const ZHashedKey kName("name");
const ZHashedKey kPluginId("PluginID");
const ZHashedKey kUninstallFlag("uninstallflag");

// How much of a log is searched for its root tag; a tag that does not end within it makes the
// whole log load.
constexpr int64_t kHeaderBytes = 8192;

// Counts the separators: "a" is 0 and "a/b/c" is 2.
int32_t Depth(const ZString& path) {
  int32_t n = 0;
  for (int32_t i = 0; i < path.Length(); ++i) n += path[i] == u'/';
  return n;
}

// The folder a log subitem's entries are relative to; empty when unknown.
ZString FolderOfSubItem(const ZDataItem& log, const ZString& part) {
  if (part.EqualsNoCase(ZString("Samples"))) return GetSampleRoot();
  if (part.EqualsNoCase(ZString("Rabbeck"))) return ReadRabbeckConfig();
  if (part.EqualsNoCase(ZString("Quenvar"))) return GetProductDevicesFolder(ZString("Quenvar"), false);
  if (part.EqualsNoCase(ZString("Ostrix"))) return GetProductDevicesFolder(ZString("Ostrix"), false);
  // "Devices" names no product itself; the log's PluginID decides, with "Quenvar" when it is
  // absent.
  if (part.EqualsNoCase(ZString("Devices")))
    return GetProductDevicesFolder(log.GetAttributeText(kPluginId, ZString("Quenvar")), false);
  return ZString();
}

// Deletes files as they are met but only collects the folders, which have to wait until their
// contents are gone.
void RemoveEntries(const ZDataItem& part, const ZString& folder, ZAddonRemoval& result) {
  std::vector<ZString> folders;
  for (ZDataItem* entry = part.FirstSubItem(); entry != nullptr; entry = entry->Next()) {
    const bool isFile = entry->Name().EqualsNoCase(ZString("file"));
    if (!isFile && !entry->Name().EqualsNoCase(ZString("dir"))) continue;
    // A "\\" from the log is a separator.
    ZString path = entry->Value().AsString();
    // Done before the path is checked, so the check sees the same separators as the deletion.
    path.ReplaceChar('\\', '/');
    // The empty path is the folder itself, which the addon did not make.
    if (path.IsEmpty() && !isFile) continue;
    // An entry is refused before the disk is touched: a file without a path, a part without a
    // folder, or a path that fails the check.
    if (path.IsEmpty() || folder.IsEmpty() || !IsSafeRelativePath(path)) {
      ++result.refused;
      continue;
    }
    if (!isFile) {
      folders.push_back(path);
      continue;
    }
    // A folder where the log has a file is not what was installed.
    if (ZFile::DirectoryExists(JoinPath(folder, path))) {
      ++result.failed;
      continue;
    }
    try {
      ZFile::DeleteInsideFolder(folder, path);
      ++result.filesRemoved;
    } catch (const ZException&) {
      ++result.failed;
    }
  }
  // Deepest first, so "a/b" goes before "a"; folders of equal depth keep the order of the log.
  std::stable_sort(folders.begin(), folders.end(),
                   [](const ZString& a, const ZString& b) { return Depth(a) > Depth(b); });
  for (const ZString& path : folders) {
    // A folder that is already gone counts neither as removed nor as kept.
    if (!ZFile::DirectoryExists(JoinPath(folder, path))) continue;
    try {
      ZFile::DeleteInsideFolder(folder, path);
      ++result.foldersRemoved;
    } catch (const ZException&) {
      // Not counted as a failure: UninstallQueuedAddons leaves this number out of its sum, so a
      // kept folder does not keep the log.
      ++result.foldersKept;
    }
  }
}

}  // namespace

void ZDataItemArray::MoveTo(int32_t index, ZDataItemArray& target) {
  // Checked before either array changes, so a bad index leaves both as they were.
  if (index < 0 || index >= Count()) ZException::Throw(ZString("Index out of range."));
  target.Add((*this)[index]);
  RemoveAt(index, true, true);
}

void ReadInstallationLogHeader(const ZString& path, ZDataItem& item) {
  ZFileStream file(path, ZFileStream::ModeRead);
  ReadInstallationLogHeader(file, item);
}

// Cuts the root tag out of the start of the log and closes it, so that the parser sees one element
// with its attributes and never reads the possibly long list of files.
void ReadInstallationLogHeader(ZStream& stream, ZDataItem& item) {
  std::string bytes(kHeaderBytes, '\0');
  int64_t got = 0;
  stream.Seek(0, ZStream::kFromStart);
  // Read may return less than was asked for, so it is repeated until the buffer is full or the
  // stream ends.
  while (got < kHeaderBytes) {
    const int64_t n = stream.Read(bytes.data() + got, kHeaderBytes - got);
    if (n <= 0) break;
    got += n;
  }
  bytes.resize(static_cast<size_t>(got));
  // The last byte read is never examined, so a tag cut at the end is not taken.
  size_t open = std::string::npos, close = std::string::npos;
  if (bytes.size() >= 2) {
    const size_t last = bytes.size() - 1;
    for (size_t i = 0; i < last; ++i) {
      // Passes over the XML declaration, comments and a document type, which start with "<?" or
      // "<!". Stopping before the last byte keeps the look at i + 1 in range.
      if (bytes[i] == '<' && bytes[i + 1] != '?' && bytes[i + 1] != '!') {
        open = i;
        break;
      }
    }
    if (open != std::string::npos) {
      for (size_t i = open + 1; i < last; ++i) {
        if (bytes[i] == '>') {
          close = i;
          break;
        }
      }
    }
  }
  // No complete tag was found: the whole document is loaded and its subitems dropped, so the
  // caller gets the same shape of item either way.
  if (close == std::string::npos) {
    stream.Seek(0, ZStream::kFromStart);
    Load(item, stream);
    item.RemoveAllSubItems();
    return;
  }
  std::string head = bytes.substr(0, close);
  // The ">" itself was left out of head. <log name="x"> becomes <log name="x"/>, and a tag that
  // already ends in "/" gets just its ">" back.
  head += bytes[close - 1] == '/' ? ">" : "/>";
  ZMemoryStream in;
  in.Attach(head.data(), static_cast<int64_t>(head.size()));
  item.ReadXml(in, false);
}

void LoadInstallationLogs(ZDataItemArray& records, ZStringArray& fileNames) {
  const ZString folder = GetInstallLogPath();
  ZStringArray found;
  ZFile::GetFileListRecursed(false, true, folder, ZString(), false, found, nullptr, nullptr);
  for (int32_t i = 0; i < found.Count(); ++i) {
    const ZString& name = found[i];
    if (!ExtractFileExtension(name).EqualsNoCase(ZString("xml"))) continue;
    auto* record = new ZDataItem();
    try {
      ReadInstallationLogHeader(JoinPath(folder, name), *record);
    } catch (const ZException&) {
      // A log that cannot be read adds to neither array, which keeps their indexes matched.
      delete record;
      continue;
    }
    // A log without a name goes by its file name: "Strings.xml" becomes "Strings".
    if (record->FindAttribute(kName) == nullptr) record->SetAttribute(kName, ZVariant(RemoveFileExtension(name)));
    records.Add(record);
    fileNames.Add(name);
  }
}

int32_t ZAddonUninstallQueue::Request(ZDataItemArray& records, ZStringArray& fileNames) {
  int32_t queued = 0;
  ZLockGuard guard(lock);
  // The index stays put after a move, because the next pair slides into its place.
  for (int32_t i = 0; i < records.Count() && i < fileNames.Count();) {
    const ZVariant* flag = records[i]->FindAttribute(kUninstallFlag);
    // A log whose name is already queued, compared without case, stays in the caller's arrays and
    // is not queued twice.
    if (flag != nullptr && flag->AsInt() != 0 && fileNames_.IndexOfNoCase(fileNames[i]) < 0) {
      records.MoveTo(i, records_);
      fileNames_.Add(fileNames[i]);
      fileNames.RemoveAt(i);
      ++queued;
    } else {
      ++i;
    }
  }
  // Only ever set here, so a call that queues nothing leaves earlier requests pending.
  if (queued > 0) pending_ = true;
  return queued;
}

// Appends to the caller's arrays and empties the queue under a single lock, so a concurrent
// Request falls wholly before or after it and its pending mark is not lost.
void ZAddonUninstallQueue::TakeAll(ZDataItemArray& records, ZStringArray& fileNames) {
  ZLockGuard guard(lock);
  while (records_.Count() > 0) records_.MoveTo(0, records);
  fileNames.AppendAll(fileNames_);
  fileNames_.Free();
  pending_ = false;
}

ZAddonRemoval RemoveLoggedFiles(const ZDataItem& log) {
  ZAddonRemoval result;
  for (ZDataItem* part = log.FirstSubItem(); part != nullptr; part = part->Next()) {
    ZString folder;
    try {
      folder = FolderOfSubItem(log, part->Name());
    } catch (const ZException&) {
      // A folder that cannot be determined is treated like an unknown one, and the remaining parts
      // are still handled.
      folder = ZString();
    }
    if (folder.IsEmpty() && part->FirstSubItem() != nullptr) {
      // A subitem of no known folder (or a bad plug-in id) removes nothing.
      for (ZDataItem* e = part->FirstSubItem(); e != nullptr; e = e->Next()) ++result.refused;
      continue;
    }
    RemoveEntries(*part, folder, result);
  }
  return result;
}

// Returns a count of problems, not of addons: one unreadable log and another with two failed and
// one refused entry give 4.
int32_t UninstallQueuedAddons(ZAddonUninstallQueue& queue) {
  ZDataItemArray records;
  ZStringArray names;
  queue.TakeAll(records, names);
  const ZString folder = GetInstallLogPath();
  int32_t left = 0;
  for (int32_t i = 0; i < names.Count(); ++i) {
    // The name becomes part of a path that is read and later deleted, so it has to pass the check
    // first.
    if (!IsSafeRelativePath(names[i])) {
      ++left;
      continue;
    }
    ZDataItem log;
    try {
      // The queued records hold just the root's attributes; the list of files has to be read from
      // the log again.
      LoadDataTreeFromFile(log, JoinPath(folder, names[i]));
    } catch (const ZException&) {
      ++left;
      continue;
    }
    const ZAddonRemoval removal = RemoveLoggedFiles(log);
    left += removal.failed + removal.refused;
    if (removal.failed + removal.refused == 0) {
      try {
        ZFile::DeleteInsideFolder(folder, names[i]);
      } catch (const ZException&) {
        ++left;
      }
    }
  }
  return left;
}
