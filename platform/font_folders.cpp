#include "platform/font_folders.h"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <mutex>
#include <unordered_map>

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
// Only the configuration's files, for where its caches are: never its fonts, which a
// configuration of their own would read (and scan where a cache is stale).
FcConfig* g_cacheConfig = nullptr;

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

bool SystemFontFoldersRedirected() {
  std::lock_guard<std::mutex> hold(g_fontLock);
  return !g_testFolders.empty();
}

bool ReadFontconfigFolderCache(const std::string& folder, std::vector<CachedFontFace>& faces,
                               std::vector<std::string>& subfolders) {
  std::lock_guard<std::mutex> hold(g_fontLock);
  if (!g_cacheConfig) g_cacheConfig = FcInitLoadConfig();
  if (!g_cacheConfig) return false;
  // Loaded only when current: fontconfig compares it with the folder's own times.
  FcCache* cache = FcDirCacheLoad(reinterpret_cast<const FcChar8*>(folder.c_str()), g_cacheConfig, nullptr);
  if (!cache) return false;
  struct Unload {
    FcCache* c;
    ~Unload() { FcDirCacheUnload(c); }
  } unload{cache};
  std::unique_ptr<FcFontSet, FontSetFree> set(FcCacheCopySet(cache));
  if (!set) return false;
  // One entry a file: its named first face where fontconfig has one (index 0 of a
  // variable font is both its default face and the variable font itself).
  std::vector<CachedFontFace> mine;
  std::unordered_map<std::string, size_t> at;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* face = set->fonts[i];
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(face, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
    if (FcPatternGetInteger(face, FC_INDEX, 0, &index) == FcResultMatch && index != 0) continue;
    CachedFontFace out;
    out.file = reinterpret_cast<const char*>(file);
    FcBool isVariable = FcFalse;
    FcChar8 *family = nullptr, *style = nullptr;
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    if (!(FcPatternGetBool(face, FC_VARIABLE, 0, &isVariable) == FcResultMatch && isVariable) &&
        FcPatternGetString(face, FC_FAMILY, 0, &family) == FcResultMatch && family) {
      out.family = reinterpret_cast<const char*>(family);
      if (FcPatternGetString(face, FC_STYLE, 0, &style) == FcResultMatch && style)
        out.style = reinterpret_cast<const char*>(style);
      FcPatternGetInteger(face, FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(face, FC_SLANT, 0, &slant);
      // FreeType's flags: the bold weight itself (not semibold, not black), any slant.
      out.bold = weight == FC_WEIGHT_BOLD;
      out.italic = slant != FC_SLANT_ROMAN;
    }
    auto [where, fresh] = at.emplace(out.file, mine.size());
    if (fresh)
      mine.push_back(std::move(out));
    else if (mine[where->second].family.empty() && !out.family.empty())
      mine[where->second] = std::move(out);
  }
  for (CachedFontFace& f : mine) faces.push_back(std::move(f));
  for (int i = 0; i < FcCacheNumSubdir(cache); ++i)
    if (const FcChar8* sub = FcCacheSubdir(cache, i)) subfolders.emplace_back(reinterpret_cast<const char*>(sub));
  return true;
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
  if (g_cacheConfig) FcConfigDestroy(g_cacheConfig);
  g_cacheConfig = nullptr;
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
// A program's output is its own: the check's count of what it passed over is not printed.
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}
#endif
