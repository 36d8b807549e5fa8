// The note of what a package's last commit put in place, and the check that a request
// for the same version finds it all still there, so that its installation is left out.
//
// The note lies in the user's "Uninstall" folder as "<package>.installed", text lines:
//   Kiverno installed files 1
//   transaction <the records' transaction of that commit>
//   request <MD5 of the request's text>
//   package <identity of the package file installed>
//   definition <identity of the uninstall definition>
//   <identity> <path>        one per file, the path to the end of the line
//   end <the number of files>
// where an identity is IdentityText's five fields. It is read as outside input: any line
// that is not as written, any identity that differs, and the package is installed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "core/exception.h"
#include "core/lock.h"
#include "core/path.h"
#include "io/file.h"
#include "io/file_identity.h"
#include "io/folder_place.h"
#include "io/hash_stream.h"
#include "io/memory_stream.h"
#include "io/outside_file.h"
#include "io/unique_fd.h"
#include "manager/engine/components.h"
#include "manager/engine/package_engine.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"

namespace {

using kv::io::FileIdentity;

constexpr char kHeader[] = "Kiverno installed files 1";
// Far above any package's list of files.
constexpr int64_t kMostNoteBytes = int64_t(16) << 20;

ZString NotePath(const ZString& uninstallFolder, const ZString& packageName) {
  return JoinPath(uninstallFolder, ZString(packageName).Append(".installed"));
}

std::optional<FileIdentity> IdentityOfPath(const ZString& path) {
  const std::string folder = ExtractFilePath(path).ToUtf8();
  const std::string leaf = ExtractFileName(path).ToUtf8();
  if (folder.empty() || leaf.empty()) return std::nullopt;
  ZUniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return std::nullopt;
  return kv::io::IdentityAt(dir.get(), leaf.c_str());
}

std::string IdentityLine(const FileIdentity& id) {
  std::string line;
  for (const std::string& f : kv::io::IdentityText(id)) line.append(line.empty() ? "" : " ").append(f);
  return line;
}

// The five fields at the start of text, and what follows them after one space.
std::optional<FileIdentity> ParseIdentityLine(const std::string& text, std::string* rest) {
  std::vector<std::string> fields;
  size_t at = 0;
  while (fields.size() < 5) {
    const size_t end = text.find(' ', at);
    fields.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) {
      at = text.size();
      break;
    }
    at = end + 1;
  }
  if (rest != nullptr) *rest = at < text.size() ? text.substr(at) : std::string();
  return kv::io::ParseIdentityText(fields, 0);
}

ZString TransactionInRecords(ZManagerModel& model, ZPackage& package) {
  ZLockGuard state(model.stateLock);
  return ZDataItem::OrEmpty(package.state).GetAttributeText(ZHashedKey("Transaction"), ZString());
}

}  // namespace

ZString ZPackageEngine::InstallationRequestText(ZPackage& package) {
  const ZComponentSelection run = RunSelection();
  ZStringArray plugins = package.workList1;
  plugins.SortWith([](const ZString& a, const ZString& b) { return a.CompareRangeNoCase(0, b, 0); });
  ZString text = ZString("version ").Append(package.version);
  for (const ZString& p : plugins) text.Append("\nplugin ").Append(p);
  text.Append("\nformats ")
      .Append(run.formats.vst ? "1" : "0")
      .Append(run.formats.vst3 ? "1" : "0")
      .Append(run.formats.aax ? "1" : "0")
      .Append(run.formats.clap ? "1" : "0")
      .Append(run.applyFormatChanges ? "1" : "0");
  for (const ZString* f : {&run.vstFolder, &run.vst3CustomFolder, &run.clapCustomFolder, &run.userUninstallFolder})
    text.Append("\nfolder ").Append(*f);
  for (const char* key : {"VST64PluginsPath", "VST3CustomPath", "CLAPCustomPath"})
    text.Append("\nsetting ").Append(model.packageSettings.GetAttributeText(ZHashedKey(key), ZString()));
  for (int32_t i = 0; i < model.placeholderValues.Count(); ++i)
    text.Append("\nplace ").Append(model.placeholderValues[i]);
  text.Append("\nkernel ").Append(model.currentPluginVersion);
  return text;
}

void ZPackageEngine::NoteKernelVersion(ZPackage& package) {
  // The kernel is named so in its definition entry (the database's entries are named by path).
  if (ZDataItem::OrEmpty(package.databaseNode)
              .GetAttributeText(ZHashedKey("name"), ZString())
              .CompareRangeNoCase(0, ZString("Kernel"), 0) != 0 &&
      !package.IsUsedByKernel())
    return;
  // The window reads it on the GUI thread; its timer writes the package's state record
  // meanwhile, under the state lock.
  ZString version;
  {
    ZLockGuard state(model.stateLock);
    version = ZDataItem::OrEmpty(package.state).GetAttributeText(ZHashedKey("Version"), ZString()).Mid(0, 5);
  }
  ZLockGuard hold(runContext.status.lock);
  installedVersion = version;
}

void ZPackageEngine::NoteInstalledFiles(ZPackage& package, const ZStringArray& placed) {
  const ZString N = package.GetName();
  const ZString uninstallFolder = RunSelection().userUninstallFolder;
  const ZString note = NotePath(uninstallFolder, N);
  try {
    const ZString transaction = TransactionInRecords(model, package);
    const std::optional<FileIdentity> file = IdentityOfPath(package.localFilePath);
    const std::optional<FileIdentity> definition =
        IdentityOfPath(GetUninstallDefinitionPath(RunSelection(), N, false));
    const std::string request = InstallationRequestText(package).ToUtf8();
    std::string text = std::string(kHeader) + "\ntransaction " + transaction.ToUtf8() + "\nrequest " +
                       Md5Hex(request.data(), int64_t(request.size())).ToUtf8() + "\n";
    bool whole = !transaction.IsEmpty() && file && definition && !placed.IsEmpty();
    if (whole) text += "package " + IdentityLine(*file) + "\ndefinition " + IdentityLine(*definition) + "\n";
    for (int32_t i = 0; whole && i < placed.Count(); ++i) {
      const std::string path = placed[i].ToUtf8();
      const std::optional<FileIdentity> id = IdentityOfPath(placed[i]);
      if (!id || path.find('\n') != std::string::npos) whole = false;
      if (whole) text += IdentityLine(*id) + " " + path + "\n";
    }
    text += "end " + std::to_string(placed.Count()) + "\n";
    if (!whole) {
      // Nothing to prove the next run by: it installs, and an older note must not stand.
      if (ZFile::Exists(note)) ZFile::DeleteInsideFolder(uninstallFolder, ExtractFileName(note));
      return;
    }
    ZFile::CreatePathRecursive(uninstallFolder);
    ZMemoryStream memory;
    memory.Attach(text.data(), int64_t(text.size()));
    // In place at once, without a sync of its own: the next commit point's sync makes it
    // durable, and a note a power cut left cut short is refused.
    ZReplaceRun::Gather direct(nullptr);
    ZUnsyncedSaves unsynced;
    ZFile::SaveStreamSafely(note, memory);
  } catch (const ZException& e) {
    runContext.log.Write(ZString("  Cannot note the installed files of ").Append(N).Append(": ").Append(e.message));
  }
}

namespace {

// A note as NoteInstalledFiles writes it.
struct InstalledNote {
  std::string transaction, requestMd5;
  FileIdentity package, definition;
  std::vector<std::pair<FileIdentity, std::string>> files;  // each with its path
};

// The note of the package, read as outside input: nullopt when it is missing, any line
// is not as written, or a power cut left it cut short.
std::optional<InstalledNote> ReadNote(const ZString& uninstallFolder, const ZString& packageName) {
  std::vector<uint8_t> bytes;
  try {
    const ZString note = NotePath(uninstallFolder, packageName);
    if (!ZFile::Exists(note)) return std::nullopt;
    ReadOutsideFile(note, kMostNoteBytes, bytes);
  } catch (const ZException&) {
    return std::nullopt;
  }
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  std::string line;
  auto next = [&](const char* key) -> std::optional<std::string> {
    if (!std::getline(lines, line)) return std::nullopt;
    const std::string start = std::string(key) + " ";
    if (line.compare(0, start.size(), start) != 0) return std::nullopt;
    return line.substr(start.size());
  };
  if (!std::getline(lines, line) || line != kHeader) return std::nullopt;
  InstalledNote note;
  const std::optional<std::string> transaction = next("transaction");
  const std::optional<std::string> requestMd5 = next("request");
  const std::optional<std::string> file = next("package");
  const std::optional<std::string> definition = next("definition");
  if (!transaction || !requestMd5 || !file || !definition) return std::nullopt;
  note.transaction = *transaction;
  note.requestMd5 = *requestMd5;
  const std::optional<FileIdentity> fileNoted = ParseIdentityLine(*file, nullptr);
  const std::optional<FileIdentity> definitionNoted = ParseIdentityLine(*definition, nullptr);
  if (!fileNoted || !definitionNoted) return std::nullopt;
  note.package = *fileNoted;
  note.definition = *definitionNoted;
  while (std::getline(lines, line)) {
    if (line.compare(0, 4, "end ") == 0) {
      // Cut short by a power cut, a note ends before this line, or within it.
      if (note.files.empty() || line != "end " + std::to_string(note.files.size()) || std::getline(lines, line))
        return std::nullopt;
      return note;
    }
    std::string path;
    const std::optional<FileIdentity> noted = ParseIdentityLine(line, &path);
    if (!noted || path.empty()) return std::nullopt;
    note.files.emplace_back(*noted, path);
  }
  return std::nullopt;
}

}  // namespace

bool ZPackageEngine::InstalledAsNoted(ZPackage& package) {
  if (repairRequested || !package.installed || package.uninstall || package.version.IsEmpty() ||
      package.installedPackageVersion != package.version)
    return false;
  const ZString N = package.GetName();
  const std::optional<InstalledNote> note = ReadNote(RunSelection().userUninstallFolder, N);
  if (!note) return false;
  const ZString recorded = TransactionInRecords(model, package);
  if (recorded.IsEmpty() || note->transaction != recorded.ToUtf8()) return false;
  const std::string request = InstallationRequestText(package).ToUtf8();
  if (note->requestMd5 != Md5Hex(request.data(), int64_t(request.size())).ToUtf8()) return false;
  if (IdentityOfPath(package.localFilePath) != note->package ||
      IdentityOfPath(GetUninstallDefinitionPath(RunSelection(), N, false)) != note->definition)
    return false;
  for (const auto& [noted, path] : note->files)
    if (IdentityOfPath(ZString::FromUtf8(path)) != noted) return false;
  return true;
}

bool ZPackageEngine::NotedByLastCommit(const ZString& packageName, int dirFd, const std::string& leaf,
                                       const FileIdentity& identity) {
  const std::optional<InstalledNote> note = ReadNote(RunSelection().userUninstallFolder, packageName);
  struct stat folder;
  if (!note || ::fstat(dirFd, &folder) != 0) return false;
  for (const auto& [noted, path] : note->files) {
    if (noted != identity || ExtractFileName(ZString::FromUtf8(path)).ToUtf8() != leaf) continue;
    // The noted path's folder is the entry's own, however either was reached.
    ZUniqueFd dir(::open(ExtractFilePath(ZString::FromUtf8(path)).ToUtf8().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (dir.get() >= 0 && ::fstat(dir.get(), &st) == 0 && st.st_dev == folder.st_dev && st.st_ino == folder.st_ino)
      return true;
  }
  return false;
}
