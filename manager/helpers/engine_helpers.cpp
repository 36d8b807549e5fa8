/*
 * Turns names and addresses from outside into checked values and tells whether a folder can take
 * plug-ins. Path comparisons go through Normalized and then compare text, so PathsEqual serves
 * both AreSameFolders and the system folder test in ValidatePluginFolder. A refusal reaches the
 * caller in different ways: GetMd5ListPath throws, while the folder checks return false, with the
 * reason in an optional message or in the run's log. ValidatePluginFolder judges the path alone;
 * whether the place exists and takes files is answered by CheckDriveAvailable and
 * TestFolderWriteAccess, which a caller has to ask separately.
 */
#include "manager/helpers/engine_helpers.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cctype>
#include <string>

#include "core/array.h"
#include "core/exception.h"
#include "core/path.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/stream.h"
#include "manager/helpers/run_context.h"
#include "platform/folders.h"
#include "text/formatter.h"

namespace {

// A null out is skipped, so a caller that wants just the verdict can pass null.
void SetOptionalMessage(ZString* out, const ZString& text) {
  if (out != nullptr && out != &text) *out = text;
}

ZString FromUtf8(const std::string& s) {
  return ZString::FromUtf8(s);
}

// Path with "/" separators, absolute, without a trailing "/".
ZString Normalized(const ZString& path) {
  return MakeAbsolutePath(path);
}

// TestFolderWriteAccess counts on a ZException from here to learn that the folder refuses new
// files.
void CreateEmptyFile(const ZString& path) {
  ZFileStream out(path, ZFileStream::ModeWrite | ZFileStream::ModeCreate);
  out.Close();
}

}  // namespace

ZString ForceHttpsUrl(ZString address) {
  const int32_t at = address.FindNoCase(ZString("://"));
  if (at >= 0) address.Remove(0, at + 3);
  ZString result("https://");
  result.Append(address);
  return result;
}

ZString GetMd5ListPath(ZRunContext& runContext, bool isPackage, ZString name) {
  // A "\" from the server's data is a separator here.
  name.ReplaceChar('\\', '/');
  // Tested after the replacement, so "\abs.md5" is refused as the absolute path "/abs.md5".
  if (name.IsEmpty() || !IsSafeRelativePath(name)) {
    ZString message("Invalid path of an MD5 list: ");
    message.Append(name);
    ZException::Throw(message);
  }
  ZString folder = JoinPath(JoinPath(runContext.productDataFolder, ZString("MD5")),
                            ZString(isPackage ? "Packages" : "Addons"));
  // Subfolders in the name are kept: "a\b.md5" of an addon ends as MD5/Addons/a/b.md5.
  return JoinPath(folder, name);
}

bool PathsEqual(const ZString& a, const ZString& b) {
  // Settled before Normalized, so an empty path is not made absolute and then matched with a real
  // folder.
  if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() && b.IsEmpty();
  return Normalized(a) == Normalized(b);
}

bool AreSameFolders(ZRunContext& runContext, const ZString& a, const ZString& b) {
  // Equal text is enough even when the folder does not exist; for differing names both must exist,
  // since the test below needs an inode of each.
  if (PathsEqual(a, b)) return true;
  if (!ZFile::DirectoryExists(a) || !ZFile::DirectoryExists(b)) return false;
  // One folder under two names (a link, a bind mount) is one device and inode: nothing
  // is written into either to tell, so a kill leaves nothing in the plug-in folders.
  struct stat sa, sb;
  if (::stat(Normalized(a).ToUtf8().c_str(), &sa) != 0 || ::stat(Normalized(b).ToUtf8().c_str(), &sb) != 0) {
    runContext.log.Write(ZString("Cannot compare the folders ").Append(a).Append(" and ").Append(b).Append(": ").Append(
        ZString::FromUtf8(std::strerror(errno))));
    return true;
  }
  // Inode numbers are unique only within one file system, so the device has to match too. stat
  // follows links, which is why a link shows the numbers of its target.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsNormalizedRelativePath(const ZString& name) {
  if (name.IsEmpty() || name == ".") return false;
  if (!IsSafeRelativePath(name)) return false;
  // IsSafeRelativePath lets subfolders such as "a/b" through, so separators are refused here.
  for (int32_t i = 0; i < name.Length(); ++i)
    if (name[i] == '/' || name[i] == '\\') return false;
  return true;
}

// Runs from the general to the particular: empty, dot parts, shape, then system folders. The first
// refusal sets the message; on success the message is left untouched.
bool ValidatePluginFolder(const ZString& folder, ZString* message) {
  if (folder.IsEmpty()) {
    SetOptionalMessage(message, ZString("No folder is specified."));
    return false;
  }
  const ZString path = Normalized(folder);
  ZStringArray parts;
  path.Split('/', parts);
  // Normalized leaves ".." in place, and the comparisons below match text, so a path like
  // "/opt/x/.." would pass them although it leads to "/opt".
  for (const ZString& part : parts) {
    if (part == "." || part == "..") {
      SetOptionalMessage(message, ZString("The folder must not contain \".\" or \"..\"."));
      return false;
    }
  }
  // A subfolder of the root on this machine: not the root itself, not a network
  // path ("//server/...").
  if (path.Length() < 2 || path[0] != '/' || path[1] == '/') {
    SetOptionalMessage(message,
                       ZString("The folder must be a subfolder on a local drive, for example D:/Plugins/VST3."));
    return false;
  }
  const ZString programs = FromUtf8(kvplatform::ProgramsHome());
  const ZString home = FromUtf8(kvplatform::HomeDir());
  // These depend on the machine and the user, so they are asked for on each call, unlike the fixed
  // list below.
  const ZString systemFolders[] = {
      programs,
      JoinPath(programs, ZString("Common Files")),
      FromUtf8(kvplatform::MachineDataHome()),
      ExtractFilePath(home),
      home,
      JoinPath(FromUtf8(kvplatform::UserDataHome()), ZString("Vantrosk")),
  };
  // The system's own folders; plug-in folders below some of them (/usr/local/lib/vst3)
  // are the standard ones.
  static const char* const kSystemFolders[] = {"/usr",  "/usr/lib", "/usr/local", "/usr/local/lib", "/usr/share",
                                               "/etc",  "/bin",     "/sbin",       "/lib",           "/lib64",
                                               "/boot", "/proc",    "/sys",        "/dev",           "/run",
                                               "/var",  "/var/lib", "/tmp",        "/opt",           "/home",
                                               "/root", "/srv",     "/mnt",        "/media"};
  for (const char* system : kSystemFolders) {
    if (PathsEqual(path, ZString(system))) {
      SetOptionalMessage(message,
                         ZString("This system folder cannot be used, please choose or create a subfolder in it."));
      return false;
    }
  }
  // Whole paths are compared, not prefixes: the home folder itself is refused, while a folder
  // inside it passes.
  for (const ZString& system : systemFolders) {
    if (!system.IsEmpty() && PathsEqual(path, system)) {
      SetOptionalMessage(message,
                         ZString("This system folder cannot be used, please choose or create a subfolder in it."));
      return false;
    }
  }
  return true;
}

bool CheckDriveAvailable(const ZString& folder, ZString* message) {
  const ZString path = Normalized(folder);
  // The search starts at 1 to skip the leading "/": for "/tmp/x/y" it finds 4 and top is "/tmp". A
  // path with no further "/" is its own top folder.
  int32_t end = path.Find(ZString("/"), 1);
  const ZString top = end < 0 ? path : path.Mid(0, end);
  if (ZFile::DirectoryExists(top)) return true;
  ZString text;
  AssignFromFormatter(text, ZFormatter("The drive {0} is not available.").ArgString(top));
  SetOptionalMessage(message, text);
  return false;
}

bool TestFolderWriteAccess(ZRunContext& runContext, const ZString& folder) {
  // A missing folder has nothing to refuse a file, so it counts as passed; true therefore does not
  // prove that the folder exists.
  if (!ZFile::DirectoryExists(folder)) {
    ZString line("Access test: Path does not exist (skipping): ");
    line.Append(folder);
    runContext.log.Write(line);
    return true;
  }
  try {
    const ZString probe = JoinPath(Normalized(folder), ZString("disc_access_test.tmp"));
    CreateEmptyFile(probe);
    // Another manager checking this folder at the same moment uses the same name and
    // may take the file away first, or write it again: only a file that stays and
    // cannot be removed means no access.
    for (int32_t attempt = 0;; ++attempt) {
      try {
        ZFile::DeleteFile(probe);
        break;
      } catch (const ZException&) {
        // The file being gone is all that is wanted, whoever removed it.
        if (!ZFile::Exists(probe)) break;
        // Attempts count from 0, so the 101st failed delete is passed on to the outer catch, which
        // logs the failure and returns false.
        if (attempt == 100) throw;
      }
    }
  } catch (const ZException&) {
    ZString line("Access test FAILED: ");
    line.Append(folder);
    runContext.log.Write(line);
    return false;
  }
  ZString line("Access test OK: ");
  line.Append(folder);
  runContext.log.Write(line);
  return true;
}

// Judges by at most the first 63 bytes: after a byte order mark and blanks, the text must begin
// with "<" and hold no HTML marker.
bool LooksLikeHtml(ZStream& stream) {
  stream.Seek(0, 0);
  if (stream.GetSize() <= 4) return true;
  unsigned char bytes[63];
  const int64_t got = stream.Read(bytes, sizeof bytes);
  // Rewound before the result is looked at, so each return below leaves the stream at 0 for the
  // parser that may follow.
  stream.Seek(0, 0);
  if (got <= 0) return true;
  int64_t at = 0;
  // The UTF-8 byte order mark is skipped, otherwise a list starting with it would fail the "<"
  // test at the end.
  if (got >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) at = 3;
  while (at < got && (bytes[at] == 9 || bytes[at] == 10 || bytes[at] == 13 || bytes[at] == 32)) ++at;
  std::string sample;
  for (; at < got && bytes[at] != 0; ++at) sample.push_back(static_cast<char>(bytes[at]));
  if (sample.empty()) return true;
  std::string lower = sample;
  // The parameter is unsigned char because std::tolower is undefined for negative values, which
  // bytes above 127 can be as plain char.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // Searched anywhere in the sample, so a page that opens with an XML declaration is caught too:
  // after the 21 characters of <?xml version="1.0"?> an "<html" still lies within the 63 bytes.
  if (lower.find("<!doctype") != std::string::npos || lower.find("<html") != std::string::npos) return true;
  return sample[0] != '<';
}
