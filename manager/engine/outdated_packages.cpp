#include "manager/engine/outdated_packages.h"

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

// Deletes the package's outdated plain files in the folder, each through the
// confined delete; sub-folders are never touched.
void DeleteInFolder(ZRunContext& run, const ZString& folder, const ZPackage& package) {
  if (!ZFile::DirectoryExists(folder)) return;
  ZStringArray doomed;
  {
    ZFileList list;
    ZFile::GetFileList(list, folder, false, true, nullptr);
    ZFileListEntry entry;
    while (ZFile::NextFileListEntry(list, entry))
      if (!entry.folder && IsOutdatedPackageFile(entry.name, package.name, package.version)) doomed.Add(entry.name);
  }
  for (const ZString& name : doomed) {
    try {
      ZFile::DeleteInsideFolder(folder, name);
      run.log.Write(ZString("  Deleted the outdated package file ").Append(JoinPath(folder, name)));
    } catch (const ZException& e) {
      run.log.Write(ZString("  Cannot delete the outdated package file ").Append(name).Append(": ").Append(e.message));
    }
  }
}

}  // namespace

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
  for (ZPackage* package : model.packages) {
    const ZString folder = package->GetLocalFolder(false);
    if (!folder.IsEmpty() && !IsSafeRelativePath(folder)) continue;
    try {
      DeleteInFolder(run, JoinPath(run.userDataFolder, folder), *package);
    } catch (const ZException& e) {
      run.log.Write(ZString("  Cannot list the package folder of ").Append(package->name).Append(": ").Append(e.message));
    }
    try {
      const ZString current = JoinPath(folder, package->GetPackageFileName(package->version).Append(".md5"));
      DeleteInFolder(run, ExtractFilePath(GetMd5ListPath(run, true, current)), *package);
    } catch (const ZException& e) {
      run.log.Write(ZString("  Cannot clear the MD5 lists of ").Append(package->name).Append(": ").Append(e.message));
    }
  }
}
