#include "platform/font_folders.h"

#include <fontconfig/fontconfig.h>

#include <mutex>

#include "platform/folders.h"

namespace kvplatform {
namespace {

std::mutex g_fontLock;
std::vector<std::string> g_testFolders;
bool g_matcherLoaded = false;

}  // namespace

std::vector<std::string> SystemFontFolders() {
  {
    std::lock_guard<std::mutex> hold(g_fontLock);
    if (!g_testFolders.empty()) return g_testFolders;
  }
  return {"/usr/share/fonts", "/usr/local/share/fonts", UserDataHome() + "/fonts", HomeDir() + "/.fonts"};
}

void SetSystemFontFoldersForTesting(const std::vector<std::string>& folders) {
  std::lock_guard<std::mutex> hold(g_fontLock);
  g_testFolders = folders;
}

std::string BestFontMatch(const std::string& family, bool bold, bool italic) {
  if (family.empty()) return "";
  {
    std::lock_guard<std::mutex> hold(g_fontLock);
    g_matcherLoaded = true;
  }
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return "";
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  std::string file;
  // The default configuration is loaded once by the first call and kept.
  if (FcConfigSubstitute(nullptr, pattern, FcMatchPattern)) {
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
      FcChar8* path = nullptr;
      if (result == FcResultMatch && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
        file = reinterpret_cast<const char*>(path);
      FcPatternDestroy(match);
    }
  }
  FcPatternDestroy(pattern);
  return file;
}

void ReleaseFontMatching() {
  std::lock_guard<std::mutex> hold(g_fontLock);
  if (!g_matcherLoaded) return;
  g_matcherLoaded = false;
  FcFini();
}

}  // namespace kvplatform
