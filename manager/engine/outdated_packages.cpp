/*
 * Deletes the downloaded package files and MD5 lists whose version is not the package's current
 * one. The calling thread first notes two folders for a package, its own and the one of its MD5
 * lists; several threads then list these folders, and the calling thread deletes and logs in the
 * packages' order. A Listing is touched by one thread at a time, so the shared index is all that
 * needs to be atomic. The listings keep pointers to the packages, which must stay alive and
 * unchanged until the end.
 */
#include "manager/engine/outdated_packages.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "core/exception.h"
#include "core/path.h"
#include "io/file.h"
#include "io/file_list.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"

namespace {

// A version as the server writes them: letters, digits, "." and "-". No "_", so that
// package "A" never claims the files of package "A_B".
bool IsVersionText(const ZString& text) {
  if (text.IsEmpty()) return false;
  for (int32_t i = 0; i < text.Length(); ++i) {
    const char16_t c = text[i];
    const bool ok = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'.' ||
                    c == u'-';
    if (!ok) return false;
  }
  return true;
}

bool EndsWith(const ZString& text, const ZString& end) {
  return text.Length() >= end.Length() && text.Mid(text.Length() - end.Length(), end.Length()) == end;
}

// A folder of one package and the outdated plain files it holds (sub-folders are never
// touched), listed beside the others' folders: a start meets a thousand packages.
struct Listing {
  ZString folder;
  const ZPackage* package = nullptr;
  const char* cannot = "";  // how a failure is said, before the package's name
  ZStringArray doomed;
  ZString error;
  bool failed = false;
};

// Runs on threads where an escaping exception would end the process, so failures are stored in the
// listing and logged later. A listing that fails halfway may hold some names already, but the
// deletion skips failed listings whole.
void List(Listing& l) noexcept {
  if (l.failed) return;
  try {
    if (!ZFile::DirectoryExists(l.folder)) return;
    ZFileList list;
    ZFile::GetFileList(list, l.folder, false, true, nullptr);
    ZFileListEntry entry;
    while (ZFile::NextFileListEntry(list, entry))
      if (!entry.folder && IsOutdatedPackageFile(entry.name, l.package->name, l.package->version))
        l.doomed.Add(entry.name);
  } catch (const ZException& e) {
    l.failed = true;
    l.error = e.message;
  } catch (...) {
    l.failed = true;
    l.error = ZString("Out of memory");
  }
}

void ListSideBySide(std::vector<Listing>& listings) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < listings.size(); i = next++) List(listings[i]);
  };
  std::vector<std::thread> threads;
  // hardware_concurrency may return 0 when the number is not known; the clamp makes that 1, and
  // then only the calling thread works.
  const size_t most = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  // One more thread for every 16 listings begun beyond the first 16: 40 listings start two (16 and
  // 32 are below 40, 48 is not), 16 or fewer start none.
  for (size_t i = 1; i < most && i * 16 < listings.size(); ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // refused (a process limit): fewer threads list them
    }
  }
  work();
  for (std::thread& t : threads) t.join();
}

}  // namespace

// With package "A" and current version "1.3", "A_1.2.pkgm.md5" loses ".md5", then "A_" and
// ".pkgm", and the "1.2" left over makes it outdated. Versions are compared as text for equality
// only, so a newer one is outdated too.
bool IsOutdatedPackageFile(const ZString& entryName, const ZString& packageName, const ZString& currentVersion) {
  ZString rest = entryName;
  if (EndsWith(rest, ZString(".md5"))) rest = rest.Mid(0, rest.Length() - 4);
  const ZString prefix = ZString(packageName).Append("_");
  const ZString suffix(".pkgm");
  if (packageName.IsEmpty() || rest.Length() <= prefix.Length() + suffix.Length()) return false;
  if (!(rest.Mid(0, prefix.Length()) == prefix) || !EndsWith(rest, suffix)) return false;
  const ZString version = rest.Mid(prefix.Length(), rest.Length() - prefix.Length() - suffix.Length());
  return IsVersionText(version) && !(version == currentVersion);
}

void DeleteOutdatedPackageFiles(ZManagerModel& model) {
  ZRunContext& run = model.runContext;
  std::vector<Listing> listings;
  for (ZPackage* package : model.packages) {
    const ZString folder = package->GetLocalFolder(false);
    // An empty folder is let through and means the user data folder itself. A path that fails the
    // check leaves out the package's MD5 folder as well.
    if (!folder.IsEmpty() && !IsSafeRelativePath(folder)) continue;
    Listing files;
    files.folder = JoinPath(run.userDataFolder, folder);
    files.package = package;
    files.cannot = "  Cannot list the package folder of ";
    listings.push_back(std::move(files));
    Listing lists;
    lists.package = package;
    lists.cannot = "  Cannot clear the MD5 lists of ";
    try {
      const ZString current = JoinPath(folder, package->GetPackageFileName(package->version).Append(".md5"));
      lists.folder = ExtractFilePath(GetMd5ListPath(run, true, current));
    } catch (const ZException& e) {
      // Kept in the listing instead of logged here, so that the message appears in the package's
      // turn.
      lists.failed = true;
      lists.error = e.message;
    }
    listings.push_back(std::move(lists));
  }
  ListSideBySide(listings);
  // Deleted and said in the packages' order.
  for (const Listing& l : listings) {
    if (l.failed) {
      run.log.Write(ZString(l.cannot).Append(l.package->name).Append(": ").Append(l.error));
      continue;
    }
    for (const ZString& name : l.doomed) {
      try {
        ZFile::DeleteInsideFolder(l.folder, name);
        run.log.Write(ZString("  Deleted the outdated package file ").Append(JoinPath(l.folder, name)));
      } catch (const ZException& e) {
        run.log.Write(ZString("  Cannot delete the outdated package file ").Append(name).Append(": ").Append(e.message));
      }
    }
  }
}
