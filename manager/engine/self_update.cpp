#include "manager/engine/self_update.h"

#include <cstdint>

#include "app/questions.h"
#include "core/exception.h"
#include "core/label_marks.h"
#include "core/path.h"
#include "data/standard_folders.h"
#include "io/file.h"
#include "io/memory_stream.h"
#include "manager/engine/download_file.h"
#include "manager/engine/installer_signature.h"
#include "manager/engine/offline_startup.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/helpers/run_context.h"

const char kManagerVersion[] = "03.05";

namespace {

// The dotted parts as numbers; a part that is no number reads as 0.
ZStringArray VersionParts(const ZString& version) {
  ZStringArray parts;
  version.Split(u'.', parts);
  return parts;
}

int64_t PartValue(const ZString& part) {
  int64_t value = 0;
  for (int32_t i = 0; i < part.Length(); ++i) {
    const char16_t c = part[i];
    if (c < u'0' || c > u'9') break;
    value = value * 10 + (c - u'0');
    if (value > (int64_t(1) << 40)) break;
  }
  return value;
}

ZString ManualDownloadHint(ZRunContext& runContext) {
  ZString text("\nPlease download and install ");
  return text.Append(runContext.applicationName)
      .Append(" manually from: ")
      .Append(MarkLabelData(ZString(runContext.webAddress).Append("/downloads")));
}

ZString CannotPerform(ZRunContext& runContext, const ZString& detail) {
  ZString text("Cannot perform ");
  return text.Append(runContext.applicationName)
      .Append(" self update, error: ")
      .Append(detail)
      .Append(ManualDownloadHint(runContext));
}

}  // namespace

bool IsNewerManagerVersion(const ZString& version, const ZString& base) {
  if (version.EqualsNoCase(base)) return false;
  const ZStringArray a = VersionParts(version);
  const ZStringArray b = VersionParts(base);
  const int32_t common = a.Count() < b.Count() ? a.Count() : b.Count();
  for (int32_t i = 0; i < common; ++i) {
    const int64_t x = PartValue(a[i]);
    const int64_t y = PartValue(b[i]);
    if (x != y) return x > y;
  }
  return false;
}

bool IsValidInstallerData(ZStream& stream, const ZString& installerName) {
  stream.Seek(0, ZStream::kFromStart);
  uint8_t head[2] = {0, 0};
  const int64_t got = stream.GetSize() >= 2 ? stream.Read(head, 2) : 0;
  stream.Seek(0, ZStream::kFromStart);
  if (got < 2) return false;
  ZString extension;
  for (int32_t i = installerName.Length() - 1; i >= 0; --i)
    if (installerName[i] == u'.') {
      extension = installerName.Mid(i + 1, installerName.Length() - i - 1);
      break;
    }
  // What this system runs counts as an installer too: an ELF binary or a "#!" script.
  if (extension.EqualsNoCase(ZString("exe")))
    return (head[0] == 'M' && head[1] == 'Z') || (head[0] == '#' && head[1] == '!') ||
           (head[0] == 0x7f && head[1] == 'E');
  if (extension.EqualsNoCase(ZString("zip"))) return head[0] == 'P' && head[1] == 'K';
  return true;
}

ZString ZSelfUpdate::GetAvailableManagerVersion(ZString& name, const ZString& listName) {
  for (ZDataItem* list = versionList.FirstSubItem(); list != nullptr; list = list->Next()) {
    if (!list->Name().EqualsNoCase(ZString("kiverno_installers"))) continue;
    const ZString listTitle = list->GetRequiredAttribute(ZHashedKey("name")).AsString();
    if (!listTitle.EqualsNoCase(listName)) continue;
    ZDataItem* last = list->LastSubItem();
    if (last == nullptr || !last->Name().EqualsNoCase(ZString("kiverno"))) continue;
    const ZString version = last->GetRequiredAttribute(ZHashedKey("version")).AsString();
    const ZString setupName = last->GetRequiredAttribute(ZHashedKey("setupname")).AsString();
    if (!IsNormalizedRelativePath(version) || !IsNormalizedRelativePath(setupName)) {
      ZString text("Invalid ");
      ZException::Throw(text.Append(runContext.applicationName)
                            .Append(" setup name or version in KIVERNODATABASE: ")
                            .Append(setupName)
                            .Append(", ")
                            .Append(version));
    }
    name = setupName;
    return version;
  }
  runContext.log.Write(
      ZString("No corresponding Kiverno version found in KIVERNODATABASE! XML is corrupted. "));
  ZString text("No corresponding ");
  ZException::Throw(
      text.Append(runContext.applicationName).Append(" version found in KIVERNODATABASE! XML is corrupted."));
}

ZString ZSelfUpdate::Download(const ZString& urlPath, ZMemoryStream& target, bool fromServer) {
  ZString error;
  auto transfer = [&] { error = DownloadFile(runContext, urlPath, target, fromServer, nullptr); };
  if (runTransfer)
    runTransfer(transfer);
  else
    transfer();
  return error;
}

bool ZSelfUpdate::Stopping() const {
  return runContext.engineStopRequested.load();
}

void ZSelfUpdate::CheckForSelfUpdate() {
  upToDate = true;
  if (offlineMode) return;
  ZMemoryStream body;
  const ZString error = Download(ZString("/download/KIVERNODATABASE.xml"), body, false);
  if (Stopping()) return;
  if (!error.IsEmpty()) {
    if (!runContext.silentMode) {
      ZString text("Could not download ");
      ShowErrorMessage(
          text.Append(runContext.applicationName)
              .Append(" version list - KIVERNODATABASE.xml.\nPlease check your internet connection.\n\n")
              .Append(MarkLabelText(error)));
    }
    runContext.log.Write(
        ZString("Could not download Kiverno version list - KIVERNODATABASE.xml.\nPlease check your internet "
                "connection.\n\n"));
  } else {
    try {
      body.Seek(0, ZStream::kFromStart);
      versionList.ReadXml(body, false);
      newestManagerVersion = GetAvailableManagerVersion(installerName);
      upToDate = !IsNewerManagerVersion(newestManagerVersion, ZString(kManagerVersion));
    } catch (const ZException& e) {
      upToDate = true;
      runContext.log.Write(
          ZString(
              "Downloaded list of available Kiverno versions is corrupt, self update will not work. Error: ")
              .Append(e.message));
      if (!runContext.silentMode) {
        ZString text("Downloaded list of available ");
        ShowErrorMessage(
            text.Append(runContext.applicationName)
                .Append(" versions is corrupt, self update will not work. It is recommended to reinstall "
                        "this app and send this message to our support. Error: ")
                .Append(MarkLabelText(e.message)));
      }
    }
  }
  runContext.log.Write(
      ZString("\nKiverno update check, is this version up to date? : ").Append(upToDate ? "1" : "0"));
  runContext.log.Write(ZString("\nKiverno installed version: ")
                           .Append(kManagerVersion)
                           .Append(", Kiverno newest version: ")
                           .Append(newestManagerVersion));
  if (upToDate) return;

  bool ask = settings_.GetAttributeInt(ZHashedKey("CheckAutoSelfUpdate"), 1) == 0;
  if (!ask) {
    const ZString failed = settings_.GetAttributeText(ZHashedKey("SelfUpdateFailedVersion"), ZString());
    if (failed.EqualsNoCase(newestManagerVersion)) {
      runContext.log.Write(ZString("Self update to ")
                               .Append(newestManagerVersion)
                               .Append(" failed last time, asking instead of updating automatically."));
      ask = true;
    }
  }
  if (ask) {
    ZString question("A new version ");
    question.Append(newestManagerVersion)
        .Append(" of ")
        .Append(runContext.applicationName)
        .Append(" is available. Would you like to update now ? ");
    if (!AskQuestion(question)) {
      upToDate = true;
      return;
    }
  }
  Update();
}

void ZSelfUpdate::SaveInstaller(const ZString& folder, ZStream& installer, ZStream& signature) {
  if (folder.IsEmpty()) ZException::Throw(ZString("The folder for the installer is not known."));
  const ZString path = JoinPath(folder, installerName);
  // The signature first: an installer never lies there without the proof beside it.
  SaveStreamToFile(InstallerSignaturePath(path), signature);
  SaveStreamToFile(path, installer);
  selfUpdateInstallerPath = path;
  runContext.log.Write(ZString("Kiverno  installer sucesfully copied to: ").Append(path));
}

void ZSelfUpdate::Update() {
  selfUpdateInstallerPath = JoinPath(GetStandardFolder(kFolderDownloads), installerName);
  runContext.log.Write(ZString("Performing Kiverno self update..."));
  ZString progressText("A new version ");
  Questions().Progress(progressText.Append(newestManagerVersion)
                           .Append(" of ")
                           .Append(runContext.applicationName)
                           .Append(" is available. Updating now..."),
                       0, 1);
  ZMemoryStream installer;
  ZMemoryStream signature;
  ZString urlPath("/download/kiverno/");
  urlPath.Append(installerName);
  ZString error = Download(urlPath, installer, true);
  if (!error.IsEmpty()) {
    runContext.log.Write(ZString("Download error: ").Append(error));
  } else if (!IsValidInstallerData(installer, installerName)) {
    error = ZString("The downloaded file is not a valid installer.");
    runContext.log.Write(ZString("Download error: ").Append(error));
  } else {
    error = Download(InstallerSignaturePath(urlPath), signature, true);
    if (!error.IsEmpty()) runContext.log.Write(ZString("Download error: ").Append(error));
  }
  if (Stopping()) {
    Questions().Progress(ZString(), 0, 0);
    upToDate = true;
    return;
  }
  if (!error.IsEmpty()) {
    Questions().Progress(ZString(), 0, 0);
    upToDate = true;
    ShowErrorMessage(CannotPerform(runContext, error));
    return;
  }
  try {
    SaveInstaller(GetStandardFolder(kFolderDownloads), installer, signature);
  } catch (const ZException& first) {
    runContext.log.Write(CannotPerform(runContext, first.message));
    try {
      ZString second = JoinPath(GetStandardFolder(kFolderProfile), ZString("AppData/Local/Temp/"));
      second.Append(runContext.applicationName);
      ZFile::CreatePathRecursive(second);
      SaveInstaller(second, installer, signature);
    } catch (const ZException& e) {
      Questions().Progress(ZString(), 0, 0);
      upToDate = true;
      ShowErrorMessage(CannotPerform(runContext, e.message));
      return;
    }
  }
  Questions().Progress(ZString(), 1, 1);
  Questions().Progress(ZString(), 0, 0);
  const ZString verification = VerifyInstallerFile(runContext, selfUpdateInstallerPath, newestManagerVersion);
  if (!verification.IsEmpty()) {
    runContext.log.Write(ZString("Self update cancelled: ").Append(verification));
    for (const ZString& doomed : {selfUpdateInstallerPath, InstallerSignaturePath(selfUpdateInstallerPath)}) {
      try {
        ZFile::DeleteFile(doomed);
      } catch (const ZException&) {
      }
    }
    upToDate = true;
    ZString text("Cannot perform ");
    ShowErrorMessage(text.Append(runContext.applicationName)
                         .Append(" self update, the downloaded installer failed verification.\n\n")
                         .Append(MarkLabelText(verification))
                         .Append("\n")
                         .Append(ManualDownloadHint(runContext)));
    return;
  }
  runContext.log.Write(ZString("Self update setup verified: ").Append(selfUpdateInstallerPath));
}
