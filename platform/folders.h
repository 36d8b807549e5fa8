// The Linux homes of the system's standard folders, found in one place so that
// tests can point them at a temporary folder (HOME, XDG_*, TMPDIR and the
// machine-wide root setting).
//
// Paths are UTF-8, absolute, with no trailing "/"; an unknown folder is "".
#pragma once

#include <string>

namespace kvplatform {

// True when the process runs with root rights (what "elevated" means here).
bool IsElevated();

// $HOME, else the password database's home of the user.
std::string HomeDir();
// $XDG_DATA_HOME, else ~/.local/share (per-user application data).
std::string UserDataHome();
// $XDG_CONFIG_HOME, else ~/.config.
std::string UserConfigHome();
// $XDG_CACHE_HOME, else ~/.cache (what is made again when lost).
std::string UserCacheHome();
// An XDG user directory ("DOCUMENTS", "DOWNLOAD", "DESKTOP", "MUSIC", "PICTURES",
// "VIDEOS") from user-dirs.dirs, else ~/<fallback> ("Documents", ...).
std::string UserDir(const std::string& xdgName, const std::string& fallback);
// $TMPDIR, else /tmp.
std::string TempDir();

// The machine-wide application data folder: the setting when one is made (or
// $KIVERNO_MACHINE_ROOT), else /var/lib as root and the user's data home otherwise.
std::string MachineDataHome();
void SetMachineDataHome(const std::string& path);  // "" returns to the default

// Where programs are installed: /opt as root, ~/.local/opt otherwise.
std::string ProgramsHome();

// Plug-in folders of the formats: "VST", "VST3", "CLAP", "AAX".
std::string PluginFolder(const std::string& format);

// Strips trailing "/" (keeping a lone "/").
std::string TrimSlash(std::string path);

}  // namespace kvplatform
