#include "platform/folders.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

namespace kvplatform {
namespace {

std::mutex g_lock;
std::string g_machineHome;

std::string Env(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

// XDG only honours absolute values; anything else falls back to the default.
std::string AbsEnv(const char* name) {
  std::string v = Env(name);
  return (!v.empty() && v[0] == '/') ? TrimSlash(v) : "";
}

}  // namespace

std::string TrimSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool IsElevated() {
  return geteuid() == 0;
}

// The user who asked for the elevation (pkexec, sudo), when this process runs
// elevated for somebody else: their folders are the ones the run is about.
static const passwd* InvokingUser() {
  if (!IsElevated()) return nullptr;
  for (const char* name : {"PKEXEC_UID", "SUDO_UID"}) {
    std::string v = Env(name);
    if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 9) continue;
    const uid_t uid = static_cast<uid_t>(std::stoul(v));
    if (uid == 0) return nullptr;
    if (const passwd* pw = getpwuid(uid); pw && pw->pw_dir && pw->pw_dir[0] == '/') return pw;
  }
  return nullptr;
}

std::string HomeDir() {
  if (const passwd* pw = InvokingUser()) return TrimSlash(pw->pw_dir);
  std::string home = AbsEnv("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return TrimSlash(pw->pw_dir);
  return "/";
}

std::string UserDataHome() {
  std::string v = AbsEnv("XDG_DATA_HOME");
  return v.empty() ? HomeDir() + "/.local/share" : v;
}

std::string UserConfigHome() {
  std::string v = AbsEnv("XDG_CONFIG_HOME");
  return v.empty() ? HomeDir() + "/.config" : v;
}

std::string UserCacheHome() {
  std::string v = AbsEnv("XDG_CACHE_HOME");
  return v.empty() ? HomeDir() + "/.cache" : v;
}

std::string UserDir(const std::string& xdgName, const std::string& fallback) {
  // Lines look like XDG_DOCUMENTS_DIR="$HOME/Documents".
  std::ifstream in(UserConfigHome() + "/user-dirs.dirs");
  std::string key = "XDG_" + xdgName + "_DIR=";
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (value.compare(0, 5, "$HOME") == 0) value = HomeDir() + value.substr(5);
    if (!value.empty() && value[0] == '/') return TrimSlash(value);
  }
  return HomeDir() + "/" + fallback;
}

std::string TempDir() {
  std::string v = AbsEnv("TMPDIR");
  return v.empty() ? "/tmp" : v;
}

std::string MachineDataHome() {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_machineHome.empty()) return g_machineHome;
  }
  std::string v = AbsEnv("KIVERNO_MACHINE_ROOT");
  if (!v.empty()) return v;
  return IsElevated() ? "/var/lib" : UserDataHome();
}

void SetMachineDataHome(const std::string& path) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_machineHome = path.empty() ? "" : TrimSlash(path);
}

std::string ProgramsHome() {
  return IsElevated() ? "/opt" : HomeDir() + "/.local/opt";
}

std::string PluginFolder(const std::string& format) {
  bool root = IsElevated();
  if (format == "VST") return root ? "/usr/local/lib/vst" : HomeDir() + "/.vst";
  if (format == "VST3") return root ? "/usr/local/lib/vst3" : HomeDir() + "/.vst3";
  if (format == "CLAP") return root ? "/usr/local/lib/clap" : HomeDir() + "/.clap";
  // No Linux host loads AAX; its files still get a home of their own.
  if (format == "AAX") return UserDataHome() + "/Vantrosk/AAX";
  return "";
}

}  // namespace kvplatform
