#include "platform/font_folders.h"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <mutex>

#include "platform/folders.h"

namespace kvplatform {
namespace {

std::mutex g_fontLock;
std::vector<std::string> g_testFolders;
bool g_matcherLoaded = false;

struct FontSetFree {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};

// One family and style's faces in fontconfig's order, kept until ReleaseFontMatching
// (or the end of the process, for a run that never calls it).
struct FallbackOrder {
  std::string family;
  bool bold = false;
  bool italic = false;
  std::unique_ptr<FcFontSet, FontSetFree> faces;
};
std::vector<FallbackOrder> g_fallbackOrders;

FcFontSet* SortedFaces(const std::string& family, bool bold, bool italic) {
  for (const FallbackOrder& o : g_fallbackOrders)
    if (o.family == family && o.bold == bold && o.italic == italic) return o.faces.get();
  FcFontSet* faces = nullptr;
  if (FcPattern* pattern = FcPatternCreate()) {
    if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (FcConfigSubstitute(nullptr, pattern, FcMatchPattern)) {
      FcDefaultSubstitute(pattern);
      FcResult result = FcResultNoMatch;
      faces = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    }
    FcPatternDestroy(pattern);
  }
  g_fallbackOrders.push_back({family, bold, italic, std::unique_ptr<FcFontSet, FontSetFree>(faces)});
  return faces;
}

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

FontFileFace FallbackFontFor(const std::string& family, uint32_t code, bool bold, bool italic) {
  std::lock_guard<std::mutex> hold(g_fontLock);
  g_matcherLoaded = true;
  FcFontSet* faces = SortedFaces(family, bold, italic);
  if (!faces) return {};
  for (int i = 0; i < faces->nfont; ++i) {
    FcPattern* face = faces->fonts[i];
    FcCharSet* chars = nullptr;
    FcBool scalable = FcFalse, color = FcFalse;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetCharSet(face, FC_CHARSET, 0, &chars) != FcResultMatch || !FcCharSetHasChar(chars, code))
      continue;
    // Colour emoji faces come in fixed bitmap sizes: they cannot take the font's size.
    if (FcPatternGetBool(face, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) continue;
    if (FcPatternGetBool(face, FC_COLOR, 0, &color) == FcResultMatch && color) continue;
    if (FcPatternGetString(face, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
    FcPatternGetInteger(face, FC_INDEX, 0, &index);
    return {reinterpret_cast<const char*>(file), index};
  }
  return {};
}

void ReleaseFontMatching() {
  std::lock_guard<std::mutex> hold(g_fontLock);
  g_fallbackOrders.clear();
  if (!g_matcherLoaded) return;
  g_matcherLoaded = false;
  FcFini();
}

}  // namespace kvplatform

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps a few blocks of its own configuration parse that FcFini does not
// give back, seen once the CJK fonts' configuration is installed: not ours to free.
// The leak check's stacks end in fontconfig itself (it has no frame pointers), so
// they are told by that library.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif
