#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "core/array.h"
#include "core/exception.h"
#include "core/path.h"
#include "io/file.h"
#include "io/file_p.h"
#include "io/http.h"

extern char** environ;

using kv::io_internal::FormatMessage;
using kv::io_internal::ThrowSystemError;
using kv::io_internal::ToSystemPath;

namespace {

const char kExecuteFailed[] = "Could not execute file \"{0}\".";

// The scheme of an address ("https" of "https://..."), lower-cased; empty for
// anything that is no address.
std::string SchemeOf(const std::string& t) {
  size_t colon = t.find(':');
  if (colon == std::string::npos || colon == 0) return "";
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    char c = t[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return "";
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return scheme;
}

// Starts a program with an argument vector; the working folder changes in the
// child only. Returns the spawn's error (0 on success).
int Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
          bool searchPath, pid_t* pid) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  int err = searchPath ? posix_spawnp(pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                       : posix_spawn(pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return err;
}

int32_t Finish(pid_t pid, bool wait) {
  if (!wait) {
    // Nobody waits for it, yet it must not linger as a zombie.
    std::thread([pid] {
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return static_cast<int32_t>(pid);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

int32_t ZFile::Execute(ZString target, const ZStringArray* arguments, const ZString& workingFolder, bool wait,
                       bool shellOnly) {
  std::string program, folder;
  if (!ToSystemPath(target, &program) || !ToSystemPath(workingFolder, &folder))
    ThrowSystemError(ZString(kExecuteFailed), {target}, EINVAL);
  const std::string scheme = SchemeOf(program);
  // An address is never started as a program, whatever lies at a path of
  // that spelling.
  if (!shellOnly && scheme.empty()) {
    std::vector<std::string> args{program};
    if (arguments)
      for (int32_t i = 0; i < arguments->Count(); ++i) args.push_back((*arguments)[i].ToUtf8());
    pid_t pid;
    const int err = Spawn(program, args, folder, false, &pid);
    if (err == 0) return Finish(pid, wait);
    // Marked as a program but of no format this system runs (a script without its
    // "#!" line, another system's binary): opening it as a document would hide why.
    if (err == ENOEXEC) ThrowSystemError(ZString(kExecuteFailed), {target}, err);
  }

  std::vector<std::string> opener;
  if (scheme == "http" || scheme == "https") {
    opener = {"xdg-open", program};
  } else if (scheme == "mailto") {
    opener = {"xdg-email", program};
  } else if (scheme.empty()) {
    // A relative target lies in the working folder, as for the direct start.
    ZString where = target;
    if (!workingFolder.IsEmpty() && !target.IsEmpty() && target[0] != '/')
      where = JoinPath(MakeAbsolutePath(workingFolder), target);
    // Absolute, so that no name is taken for an option of the opener.
    std::string document = MakeAbsolutePath(where).ToUtf8();
    struct stat st;
    if (::stat(document.c_str(), &st) != 0) ThrowSystemError(ZString(kExecuteFailed), {target}, errno);
    opener = {"xdg-open", document};
  } else {
    ThrowSystemError(ZString(kExecuteFailed), {target}, EPROTONOSUPPORT);
  }
  pid_t pid;
  int err = Spawn(opener[0], opener, folder, true, &pid);
  if (err == ENOENT) {
    // The desktop's opener is what is missing, not the target: name it.
    ZString pattern(kExecuteFailed);
    ZException::Throw(FormatMessage(pattern.Append(" The program \"{1}\" that opens it is not installed."),
                                    {MarkLabelData(target), MarkLabelData(ZString::FromUtf8(opener[0]))}));
  }
  if (err != 0) ThrowSystemError(ZString(kExecuteFailed), {target}, err);
  int32_t code = Finish(pid, wait);
  return wait ? code : 0;
}

bool ZFile::ExecuteWWW(const ZString& address, ZString* error) {
  const auto refuse = [error](const char* why) {
    if (error) *error = ZString(why);
    return false;
  };
  if (address.IsEmpty()) return refuse("The address is empty.");
  std::string a;
  if (!ToSystemPath(address, &a)) return refuse("The address is no text of this system.");
  std::string scheme = SchemeOf(a);
  if (scheme != "http" && scheme != "https") return refuse("Only http and https addresses are opened.");
  try {
    Execute(address, nullptr, ZString(), false, true);
    return true;
  } catch (const ZException& e) {
    if (error) *error = e.message;
    return false;
  } catch (...) {
    ReportSystemExceptionIn("ZFile::ExecuteWWW");
    return refuse("The opener failed.");
  }
}

void ZFile::ExecuteMail(const ZString& address, const ZString& subject) {
  // Percent-encodes everything but unreserved characters (and "@" and "+" in the
  // address), so neither part can add header fields or attachments.
  ZString uri("mailto:");
  uri.Append(UrlEncode(address, "-._~@+"));
  if (!subject.IsEmpty()) {
    uri.Append("?subject=");
    uri.Append(UrlEncode(subject, "-._~"));
  }
  ZGuardedCall("ZFile::ExecuteMail", [&] { Execute(uri, nullptr, ZString(), false, true); });
}
